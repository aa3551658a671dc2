// The simulated network adapter driver (see AdapterDriver.h).
#include "tools/modemsim/at/AdapterDriver.h"

#include <cstring>

#include "platform/core/WinError.h"
#include "platform/time/Clock.h"

namespace modemsim {
namespace {

// Nothing fires when this time is over: the first Advance that sees 100 ms gone since phaseAt_
// makes the driver idle.
constexpr unsigned kDisconnectMs = 100;
// The adapter's address while its call is up (also context 1's).
constexpr const char* kAddress = "10.64.0.2";

// Copies the characters without a terminator and without a bounds check: the block must already
// reach offset + text.size(), and the byte after the text must already be zero where one is
// wanted.
void PutText(std::vector<std::uint8_t>& block, std::size_t offset, const std::string& text) {
  std::memcpy(block.data() + offset, text.data(), text.size());
}

// Reads a fixed-width text field up to its first zero byte. A field filled to its last byte has no
// terminator, so the length is capped at size.
std::string TextAt(const std::vector<BYTE>& block, std::size_t offset, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(block.data() + offset);
  return std::string(p, strnlen(p, size));
}

// Copies the bytes of value as they lie in memory, so T must be trivially copyable. The resize
// also sets the answer's length.
template <class T>
void Answer(std::vector<BYTE>& out, const T& value) {
  out.resize(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
}

// A data call that is already up counts as service whatever psStat says.
bool PacketService(const ModemState& s) {
  return s.network.psStat == 1 || s.network.psStat == 5 || s.data.wanCall == 1;
}

}  // namespace

AdapterDriver::AdapterDriver(AtModem& modem, std::u16string deviceName, std::u16string instanceId)
    : modem_(modem), instanceId_(std::move(instanceId)), config_(whndis::kConfigSize) {
  // A recognisable pattern (3, 10, 17, ... up to 255 at i = 36, then 6) shows whether a client
  // hands back the bytes it does not own unchanged.
  for (std::size_t i = 0; i < config_.size(); ++i) config_[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  // These two areas are cleared after the pattern is laid down, which also gives the entries
  // written below their terminating zeros.
  std::memset(config_.data() + whndis::kConfigUserOffset, 0, 2 * whndis::kCredentialSize);
  std::memset(config_.data() + whndis::kConfigPollingOffset, 0,
              whndis::kConfigPollingEntries * whndis::kConfigPollingEntrySize);
  PutText(config_, whndis::kConfigPollingOffset, "AT+CREG?^0,1~0,5~");
  PutText(config_, whndis::kConfigPollingOffset + whndis::kConfigPollingEntrySize, "AT+CGREG?^0,1~0,5~");
  PutText(config_, whndis::kConfigPollingOffset + 2 * whndis::kConfigPollingEntrySize, "AT+CSQ^");
  // The callback captures this, so the driver must stay at its address while the server exists;
  // the deleted copy operations keep to that.
  server_ = std::make_unique<platform::devices::ControlDeviceServer>(
      std::move(deviceName),
      [this](DWORD code, const std::vector<BYTE>& in, DWORD outSize, std::vector<BYTE>& out) {
        return OnRequest(code, in, outSize, out);
      });
}

// The server goes before the members that its callback reaches through this.
AdapterDriver::~AdapterDriver() { server_.reset(); }

void AdapterDriver::ServeBroadcomPort(std::string line) {
  broadcom_ = true;
  server_->SetLine(std::move(line));
}

bool AdapterDriver::Start() { return server_->Start() != FALSE; }

// One-shot: the next CONNECT of a valid size returns the error and resets it. Passing
// ERROR_SUCCESS withdraws a refusal not yet used.
void AdapterDriver::RefuseNextConnect(DWORD error) {
  std::lock_guard<std::mutex> guard(lock_);
  refusal_ = error;
}

// Changes the driver's own phase and leaves the modem's wanCall and context 1 as they are.
void AdapterDriver::DropCall() {
  std::lock_guard<std::mutex> guard(lock_);
  Enter(Phase::kIdle);
  phaseAt_ = platform::time::Now();
}

void AdapterDriver::HoldNextConnect(whndis::DriverState pair, unsigned ms) {
  std::lock_guard<std::mutex> guard(lock_);
  pendingHold_ = pair;
  pendingHoldMs_ = ms;
}

// Nothing here takes the denial back. It applies to device requests; a direct call of State() or
// the other accessors still answers.
void AdapterDriver::DenyRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  denied_ = true;
}

void AdapterDriver::SetLinkListener(std::function<void(const std::string& address)> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  linkListener_ = std::move(listener);
}

// Reports just the edges into and out of kConnected, so connecting to failed is silent. The
// listener runs with lock_ held and must not call a locking method of this object, since
// std::mutex is not recursive. Callers set phaseAt_ themselves.
void AdapterDriver::Enter(Phase phase) {
  const bool wasUp = phase_ == Phase::kConnected;
  phase_ = phase;
  const bool up = phase_ == Phase::kConnected;
  if (wasUp != up && linkListener_) linkListener_(up ? kAddress : "");
}

// Kept until a CONNECT is accepted, which copies it to failReason_ and clears it; 0 means no
// forced failure.
void AdapterDriver::FailNextConnect(std::uint32_t reason) {
  std::lock_guard<std::mutex> guard(lock_);
  pendingFailure_ = reason;
}
// The delay is read at each look at the clock, so a new value also affects a call that is already
// connecting.
void AdapterDriver::SetConnectDelay(unsigned ms) {
  std::lock_guard<std::mutex> guard(lock_);
  connectDelayMs_ = ms;
}
void AdapterDriver::SetCounters(std::uint32_t sent, std::uint32_t received) {
  std::lock_guard<std::mutex> guard(lock_);
  sent_ = sent;
  received_ = received;
}
std::vector<std::uint8_t> AdapterDriver::Config() {
  std::lock_guard<std::mutex> guard(lock_);
  return config_;
}
// Brings the block to kConfigSize, cutting a longer one and padding a shorter one with zeros, so
// that GET_CONFIG can rely on the size. Not counted in configWrites_.
void AdapterDriver::SetConfig(std::vector<std::uint8_t> block) {
  std::lock_guard<std::mutex> guard(lock_);
  block.resize(whndis::kConfigSize);
  config_ = std::move(block);
}
std::uint32_t AdapterDriver::TcpWindow() {
  std::lock_guard<std::mutex> guard(lock_);
  return tcpWindow_;
}
int AdapterDriver::Connects() {
  std::lock_guard<std::mutex> guard(lock_);
  return connects_;
}
int AdapterDriver::Disconnects() {
  std::lock_guard<std::mutex> guard(lock_);
  return disconnects_;
}
int AdapterDriver::ConfigWrites() {
  std::lock_guard<std::mutex> guard(lock_);
  return configWrites_;
}
std::string AdapterDriver::LastDial() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastDial_;
}
std::string AdapterDriver::LastUser() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastUser_;
}
std::string AdapterDriver::LastPassword() {
  std::lock_guard<std::mutex> guard(lock_);
  return lastPassword_;
}

// Brings the phase up to date first, then turns it into the pair a client sees.
whndis::DriverState AdapterDriver::State() {
  std::lock_guard<std::mutex> guard(lock_);
  Advance();
  const std::uint64_t now = platform::time::Now();
  switch (phase_) {
    case Phase::kIdle: return {broadcom_ ? 0u : whndis::kStateDisconnected, 0};
    case Phase::kConnecting: {
      // Without a hold holdMs_ is 0 and this is false, so a stale hold_ does no harm.
      if (now - phaseAt_ < holdMs_) return hold_;
      // Cannot wrap below zero, as the hold is known to be over here.
      const std::uint64_t elapsed = now - phaseAt_ - holdMs_;
      // With the default 300 ms the state is 3 up to 149 ms and 4 from 150 ms on.
      if (!broadcom_) return {elapsed < connectDelayMs_ / 2 ? 3u : 4u, 0};
      // The Broadcom driver splits the delay in thirds: with 300 ms it shows 2 before 100 ms, 3
      // before 200 ms, then 4 with the reason, which is 0 for a call that will succeed.
      if (elapsed < connectDelayMs_ / 3) return {2u, 0};
      if (elapsed < 2 * connectDelayMs_ / 3) return {3u, 0};
      return {4u, failReason_};
    }
    case Phase::kConnected: return {whndis::kStateConnected, 0};
    case Phase::kDisconnecting: return {whndis::kStateDisconnecting, 0};
    case Phase::kFailed: return {whndis::kStateFailed, failReason_};
  }
  return {whndis::kStateDisconnected, 0};
}

// Takes at most one step per call and stamps it with the time of the look, not the time it was
// due. A 300 ms call first looked at after 1000 ms counts as connected from 1000 ms.
void AdapterDriver::Advance() {
  const std::uint64_t now = platform::time::Now();
  if (phase_ == Phase::kConnecting && now - phaseAt_ >= holdMs_ + connectDelayMs_) {
    if (failReason_ != 0) {
      Enter(Phase::kFailed);
    } else {
      Enter(Phase::kConnected);
      connectedAt_ = now;
      modem_.WithState([](ModemState& s) {
        s.data.wanCall = 1;
        // Indexing creates context 1 if the modem has none yet.
        PdpContext& ctx = s.data.contexts[1];
        ctx.active = true;
        ctx.address = kAddress;
      });
    }
    phaseAt_ = now;
  } else if (phase_ == Phase::kConnected) {
    // A call ended on the modem's side is noticed here, at the next look. Using find keeps the
    // check from creating the context.
    const bool active = modem_.WithState([](ModemState& s) {
      auto it = s.data.contexts.find(1);
      return it != s.data.contexts.end() && it->second.active && s.network.fun == 1;
    });
    if (!active) {
      Enter(Phase::kIdle);
      phaseAt_ = now;
    }
  } else if (phase_ == Phase::kDisconnecting && now - phaseAt_ >= kDisconnectMs) {
    Enter(Phase::kIdle);
    phaseAt_ = now;
  }
}

DWORD AdapterDriver::OnRequest(DWORD code, const std::vector<BYTE>& in, DWORD outSize, std::vector<BYTE>& out) {
  {
    // The guard has its own scope because State() below takes lock_ again.
    std::lock_guard<std::mutex> guard(lock_);
    if (denied_) return ERROR_ACCESS_DENIED;
  }
  switch (code) {
    case whndis::IOCTL_WH_NDIS_GET_STATE: {
      if (outSize < sizeof(whndis::DriverState)) return ERROR_INSUFFICIENT_BUFFER;
      Answer(out, State());
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GPRS_CONNECT: {
      if (in.size() != whndis::kConnectRequestSize && in.size() != whndis::kBroadcomConnectRequestSize) {
        return ERROR_INVALID_PARAMETER;
      }
      const bool service = modem_.WithState([](ModemState& s) { return PacketService(s); });
      std::lock_guard<std::mutex> guard(lock_);
      // A call whose context has since gone inactive must become idle first, or the request would
      // be answered with ERROR_BUSY.
      Advance();
      // Tested before the busy check and before anything is recorded, so a refused request leaves
      // the count and the last credentials alone.
      if (refusal_ != ERROR_SUCCESS) {
        const DWORD error = refusal_;
        refusal_ = ERROR_SUCCESS;
        return error;
      }
      // A CONNECT while disconnecting or failed is accepted and starts a new call.
      if (phase_ == Phase::kConnecting || phase_ == Phase::kConnected) return ERROR_BUSY;
      ++connects_;
      lastDial_ = TextAt(in, whndis::kConnectDialOffset, whndis::kConnectDialSize);
      lastUser_ = TextAt(in, whndis::kConnectUserOffset, whndis::kCredentialSize);
      lastPassword_ = TextAt(in, whndis::kConnectPasswordOffset, whndis::kCredentialSize);
      // A forced reason wins over the service check; without one, missing service gives 30.
      // Advance takes 0 as success.
      failReason_ = pendingFailure_ != 0 ? pendingFailure_ : service ? 0 : 30;
      pendingFailure_ = 0;
      hold_ = pendingHold_;
      holdMs_ = pendingHoldMs_;
      // Clearing the time is enough to make the hold one-shot.
      pendingHoldMs_ = 0;
      Enter(Phase::kConnecting);
      phaseAt_ = platform::time::Now();
      if (in.size() == whndis::kBroadcomConnectRequestSize) out.assign(whndis::kBroadcomAnswerSize, 0);
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GPRS_DISCONNECT: {
      {
        std::lock_guard<std::mutex> guard(lock_);
        Advance();
        ++disconnects_;
        // Cancelling a call still being set up also passes through kDisconnecting. In the other
        // phases, a second DISCONNECT included, the driver is idle at once.
        if (phase_ == Phase::kConnected || phase_ == Phase::kConnecting) {
          Enter(Phase::kDisconnecting);
        } else {
          Enter(Phase::kIdle);
        }
        phaseAt_ = platform::time::Now();
        failReason_ = 0;
      }
      // Runs after lock_ is released, and clears the modem's call data even when the driver had no
      // call up.
      modem_.WithState([](ModemState& s) {
        s.data.wanCall = 0;
        auto it = s.data.contexts.find(1);
        if (it != s.data.contexts.end()) {
          it->second.active = false;
          it->second.address.clear();
        }
      });
      // Goes by the room the caller offers, whereas CONNECT goes by the size of its input.
      if (outSize >= whndis::kBroadcomAnswerSize) out.assign(whndis::kBroadcomAnswerSize, 0);
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GET_STATISTICS: {
      if (outSize < sizeof(whndis::Statistics)) return ERROR_INSUFFICIENT_BUFFER;
      std::lock_guard<std::mutex> guard(lock_);
      Advance();
      whndis::Statistics stats{};
      stats.bytesSent = sent_;
      stats.bytesReceived = received_;
      stats.duration = phase_ == Phase::kConnected ? static_cast<std::uint32_t>(platform::time::Now() - connectedAt_) : 0;
      Answer(out, stats);
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GET_CONFIG: {
      if (outSize < whndis::kConfigSize) return ERROR_INSUFFICIENT_BUFFER;
      std::lock_guard<std::mutex> guard(lock_);
      out.assign(config_.begin(), config_.end());
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_SET_CONFIG: {
      if (in.size() != whndis::kConfigSize) return ERROR_INVALID_PARAMETER;
      std::lock_guard<std::mutex> guard(lock_);
      config_.assign(in.begin(), in.end());
      ++configWrites_;
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID: {
      if (outSize < whndis::kInstanceIdBytes) return ERROR_INSUFFICIENT_BUFFER;
      out.assign(whndis::kInstanceIdBytes, 0);
      // Two bytes per UTF-16 unit: 10 units fill 20 bytes and the rest stays zero. A longer id is
      // cut at kInstanceIdBytes.
      std::memcpy(out.data(), instanceId_.data(), std::min(instanceId_.size() * 2, whndis::kInstanceIdBytes));
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW: {
      if (in.size() != sizeof(std::uint32_t)) return ERROR_INVALID_PARAMETER;
      std::lock_guard<std::mutex> guard(lock_);
      std::memcpy(&tcpWindow_, in.data(), sizeof tcpWindow_);
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace modemsim
