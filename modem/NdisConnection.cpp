// The network-adapter connection (see NdisConnection.h). Flow of a call on a
// card with the wide-area call capability:
//   Connect: guards -> Connecting -> context -> authentication ->
//   AT_OWANCALL=1,1,1 -> data-call timer
//   timer: AT_OWANCALL? up -> timer stopped -> driver CONNECT
//   monitor: driver state 1 with an address -> Connected
// Other cards: Connect sends the driver CONNECT after the context.
#include "modem/NdisConnection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "modem/AdapterConnection.h"
#include "modem/Communicator.h"
#include "modem/DataOperations.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/files/Files.h"
#include "platform/net/IpHelper.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace GSM {
namespace {

// Drives the adapter driver through one control handle and turns the state it reports into the
// device's connection state. Init comes first: it opens the handle, adjusts the driver's
// configuration and starts the monitor thread. Connect and the data-call poll only send requests;
// the state becomes Connected in CheckNdisState, which both the monitor and Disconnect run. The
// flags connecting_ and internalDisconnect_ tell that check which falls back to idle are expected
// and which are to be reported. Exit and the destructor end the thread before they close the
// handle.
constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
constexpr HRESULT kNotConnected = CxMakeLibraryError(CX_E_NOT_CONNECTED);
constexpr DWORD kWanCallCapability = CardDriverCapabilities72SeriesNaming;  // 0x200

using adapter::FromWin32;
using adapter::FromOem;
using adapter::Oem;
using adapter::PutField;

}  // namespace

NdisConnection::NdisConnection(Device& device) : device_(device), handle_(INVALID_HANDLE_VALUE) {}

// The thread runs this class's Run and uses its members, so it has to be ended here, while they
// still exist. The handle goes last because a check in progress may still be using it.
NdisConnection::~NdisConnection() {
  StopAndWait();
  CloseHandleOnce();
}

ConnectionState NdisConnection::MapState(DWORD driverState) {
  return adapter::MapDriverState(driverState, adapter::Driver::kNdis);
}

// The device state is tested first, so the capability bits count only once a card has been found.
// The answer is worked out anew on each call and can change when the card goes.
bool NdisConnection::HasWanCall() {
  return device_.GetDeviceState() >= DeviceStateFound &&
         (device_.CardInfo().cardDriverCapabilities & kWanCallCapability) != 0;
}

// Works on one copy of the card record, so that the state and the stack type belong to the same
// moment.
bool NdisConnection::IsIcera() {
  const VkCardInfo card = device_.CardInfo();
  return card.State == CardStateStarted && card.StackType == 5;
}

HRESULT NdisConnection::Guards(bool goingDownCounts) { return adapter::RequestGuards(device_, goingDownCounts); }

// The lock is held for the whole driver call, so CloseHandleOnce cannot close the handle under a
// running request. Requests therefore run one at a time, and a slow one holds up the others. The
// mutex is not recursive: do not call this with handleLock_ held.
HRESULT NdisConnection::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  std::lock_guard<std::mutex> guard(handleLock_);
  if (handle_ == INVALID_HANDLE_VALUE) return CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED);
  DWORD count = 0;
  if (!DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, &count, nullptr)) {
    return FromWin32(GetLastError());
  }
  if (returned != nullptr) *returned = count;
  return S_OK;
}

// May be called at any time and more than once: the handle is reset under the lock, so a second
// call finds nothing to close and a later Request gets CX_E_DEVICE_NOT_INITIALIZED.
void NdisConnection::CloseHandleOnce() {
  std::lock_guard<std::mutex> guard(handleLock_);
  if (handle_ == INVALID_HANDLE_VALUE) return;
  XLogEx(XLOG_DETAIL, u"Cx: Closing NDIS handle...");
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  XLogEx(XLOG_DETAIL, u"Cx: NDIS handle has been closed");
}

// ---------------------------------------------------------------------------
// Life cycle

HRESULT NdisConnection::Init() {
  interfaceIndex_.store(0);
  {
    std::lock_guard<std::mutex> guard(checkLock_);
    // The pair 0/0 is the starting point for the change test in CheckNdisState: a first driver
    // answer of 0/0 counts as no change and leaves the connection state alone.
    lastState_ = 0;
    lastReason_ = 0;
  }
  const VkCardInfo card = device_.CardInfo();
  // Model 0 stands for no card: the name stays empty and Init ends with CX_E_NO_NDIS_DEVICE before
  // an open handle is touched.
  std::u16string name = card.Model != 0 ? std::u16string(CxFieldText(card.DedicatedWwanPortName)) : std::u16string();
  if (name.empty()) return CxMakeLibraryError(CX_E_NO_NDIS_DEVICE);
  // Adds the device prefix only where it is missing: "WHNDIS1" becomes "\\.\WHNDIS1", and a name
  // that already has it is used as it is.
  if (name.rfind(u"\\\\.\\", 0) != 0) name = u"\\\\.\\" + name;
  CloseHandleOnce();
  {
    // No read or write access is asked for, since the handle serves device control requests only.
    // It is kept in a local first, so a failed open leaves handle_ invalid.
    HANDLE handle = CreateFileW(name.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FromWin32(GetLastError());
    std::lock_guard<std::mutex> guard(handleLock_);
    handle_ = handle;
  }
  XLogEx(XLOG_DETAIL, u"Cx: NDIS device opened with the name %s", name.c_str());
  // Done before the monitor starts. From here on each failure has to close the handle again, so
  // that a failed Init leaves nothing open.
  if (const HRESULT hr = AdjustPollingEntries(); FAILED(hr)) {
    CloseHandleOnce();
    return hr;
  }
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    // If the id stays empty, CheckNdisState accepts the driver's connected state without looking
    // for an address.
    adapterId_ = card.Model != 0 ? Oem(CxFieldText(card.WwanNicNetCfgInstanceId), 63) : std::string();
  }
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    // Has to come before Start: after an earlier Stop the flag is still true, and the new thread
    // would leave its loop at the first wait.
    stop_ = false;
  }
  try {
    Start();
  } catch (const CxException& e) {
    CloseHandleOnce();
    return e.Code();
  }
  internalDisconnect_.store(false);
  connecting_.store(false);
  device_.SetConnectionState(ConnectionStateDisconnected);
  return S_OK;
}

// Hangs up with the context polling skipped, which saves up to ten rounds of waiting on an Icera
// card. The result of Disconnect does not matter, because the state is set to Disconnected below
// anyway. Without hangUp this method does not set the connection state.
void NdisConnection::Exit(bool hangUp) {
  if (hangUp && device_.GetConnectionState() != ConnectionStateDisconnected) Disconnect(true);
  // The monitor may be inside a request: it ends first, then the handle goes.
  StopAndWait();
  CloseHandleOnce();
  if (hangUp) device_.SetConnectionState(ConnectionStateDisconnected);
  connecting_.store(false);
  internalDisconnect_.store(false);
  interfaceIndex_.store(0);
}

BOOL NdisConnection::Stop() {
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    // Set under the lock so that the monitor cannot test the flag, miss the change and then sleep
    // through the notification.
    stop_ = true;
  }
  stopCv_.notify_all();
  return TRUE;
}

void NdisConnection::Run() {
  XLogEx(XLOG_DETAIL, u"Cx: NdisConnection status monitor thread 0x%x has started", GetCurrentThreadId());
  // The first check runs at once instead of after the first 200 ms. The argument only marks the
  // caller in the log line: 0 is the polling loop, 1 is this first check or Disconnect.
  CheckNdisState(1);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stopLock_);
      // Stop ends this wait early. The lock is released before the next check, because
      // CheckNdisState takes stopLock_ itself when the adapter has gone and would otherwise block
      // for good.
      platform::time::WaitUntil(lock, stopCv_, platform::time::DeadlineAfter(kPollMs), [&] { return stop_; });
      if (stop_) break;
    }
    CheckNdisState(0);
  }
  XLogEx(XLOG_DETAIL, u"Cx: NdisConnection status monitor thread 0x%x has ended", GetCurrentThreadId());
}

// ---------------------------------------------------------------------------
// The driver's configuration

HRESULT NdisConnection::AdjustPollingEntries() {
  // The driver takes its configuration as one block, so it is read whole, changed in place and
  // written back whole. That keeps the fields this method does not know.
  std::vector<BYTE> block(whndis::kConfigSize);
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_CONFIG, nullptr, 0, block.data(),
                                 static_cast<DWORD>(block.size()));
      FAILED(hr)) {
    return hr;
  }
  bool changed = false;
  for (std::size_t i = 0; i < whndis::kConfigPollingEntries; ++i) {
    BYTE* entry = block.data() + whndis::kConfigPollingOffset + i * whndis::kConfigPollingEntrySize;
    // The length is bounded by the entry size, since an entry that fills its field has no
    // terminator.
    const std::string text(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry),
                                                                           whndis::kConfigPollingEntrySize));
    // A prefix is enough here: an entry that starts with this query is blanked, whatever follows
    // it. The other entry below has to match exactly, as its text is extended and not removed.
    if (text.compare(0, 8, "AT+CREG?") == 0) {
      std::memset(entry, 0, whndis::kConfigPollingEntrySize);
      changed = true;
    } else if (text == "AT+CGREG?^0,1~0,5~") {
      // Registration reports are on: the answers lead with 1 instead of 0.
      PutField(entry, 0, whndis::kConfigPollingEntrySize, text + "1,1~1,5~");
      changed = true;
    }
  }
  // On a configuration adjusted earlier nothing matches any more: the first entry is blank and the
  // second now reads "AT+CGREG?^0,1~0,5~1,1~1,5~". A repeated Init therefore neither extends it
  // twice nor writes it again.
  if (!changed) return S_OK;
  return Request(whndis::IOCTL_WH_NDIS_SET_CONFIG, block.data(), static_cast<DWORD>(block.size()), nullptr, 0);
}

HRESULT NdisConnection::GetCredentials(WCHAR* userName, DWORD userLength, WCHAR* password, DWORD passwordLength) {
  if (userName == nullptr || password == nullptr || userLength == 0 || passwordLength == 0) return kInvalid;
  std::vector<BYTE> block(whndis::kConfigSize);
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_CONFIG, nullptr, 0, block.data(),
                                 static_cast<DWORD>(block.size()));
      FAILED(hr)) {
    return hr;
  }
  const std::u16string user = FromOem(block.data() + whndis::kConfigUserOffset, whndis::kCredentialSize);
  const std::u16string secret = FromOem(block.data() + whndis::kConfigPasswordOffset, whndis::kCredentialSize);
  // The length is capped at the longest stored credential plus its terminator, however large a
  // buffer the caller claims to have.
  CxTextOut(userName, std::min<DWORD>(userLength, whndis::kCredentialSize + 1), user);
  CxTextOut(password, std::min<DWORD>(passwordLength, whndis::kCredentialSize + 1), secret);
  std::fill(block.begin(), block.end(), 0);
  return S_OK;
}

HRESULT NdisConnection::SetCredentials(LPCWSTR userName, LPCWSTR password) {
  // Reads the current block first, so that the polling entries and the other settings survive the
  // write. A null name or password leaves its field cleared.
  std::vector<BYTE> block(whndis::kConfigSize);
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_CONFIG, nullptr, 0, block.data(),
                                 static_cast<DWORD>(block.size()));
      FAILED(hr)) {
    return hr;
  }
  // The whole field is cleared before the copy, or a shorter name would be followed by the tail of
  // the old one.
  std::memset(block.data() + whndis::kConfigUserOffset, 0, whndis::kCredentialSize);
  if (userName != nullptr) {
    PutField(block.data(), whndis::kConfigUserOffset, whndis::kCredentialSize, Oem(userName, 39));
  }
  std::memset(block.data() + whndis::kConfigPasswordOffset, 0, whndis::kCredentialSize);
  if (password != nullptr) {
    PutField(block.data(), whndis::kConfigPasswordOffset, whndis::kCredentialSize, Oem(password, 39));
  }
  const HRESULT hr =
      Request(whndis::IOCTL_WH_NDIS_SET_CONFIG, block.data(), static_cast<DWORD>(block.size()), nullptr, 0);
  std::fill(block.begin(), block.end(), 0);
  return hr;
}

// ---------------------------------------------------------------------------
// Connecting

HRESULT NdisConnection::DevIoConnect(const std::u16string& userName, const std::u16string& password) {
  XLogEx(XLOG_DETAIL, u"Cx: NDIS DevIO connect");
  // The dial string names context 1, the same one Connect gives its access point to; the two have
  // to stay in step. S_OK means that the driver took the request, not that the connection is up.
  std::vector<BYTE> request = adapter::ConnectRequest(whndis::kConnectRequestSize, "ATDT*99***1#", userName, password);
  const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GPRS_CONNECT, request.data(), static_cast<DWORD>(request.size()),
                             nullptr, 0);
  std::fill(request.begin(), request.end(), 0);
  XLogEx(XLOG_DETAIL, u"Cx: IOCTL_WH_NDIS_GPRS_CONNECT has finished");
  return hr;
}

HRESULT NdisConnection::Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) {
  if (const HRESULT hr = Guards(true); FAILED(hr)) return hr;
  // Only Disconnected lets a new attempt through, so a connection that is up or still being taken
  // down gets the same answer as one being set up.
  if (device_.GetConnectionState() != ConnectionStateDisconnected) return CxMakeLibraryError(CX_E_ALREADY_CONNECTING);
  const std::u16string user = userName != nullptr ? userName : u"";
  const std::u16string secret = password != nullptr ? password : u"";
  // Every argument is checked before the first command goes out: one refused
  // halfway would leave the context changed and a call to take down again.
  HRESULT checked = accessPoint != nullptr ? CheckAccessPoint(accessPoint) : S_OK;
  if (SUCCEEDED(checked) && HasWanCall()) {
    checked = CheckPacketDataAuthentication(device_, authenticate != FALSE ? 1 : 0, userName, password);
  }
  if (SUCCEEDED(checked)) checked = adapter::CheckConnectCredentials(user, secret);
  if (FAILED(checked)) return checked;
  XLogEx(XLOG_DETAIL, u"Cx: NDIS connect");
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    totals_ = {};
  }
  // Set before the state turns to Connecting. In the other order the monitor could see Connecting
  // without the flag and report the driver's idle state as a dropped connection.
  connecting_.store(true);
  device_.SetConnectionState(ConnectionStateConnecting);

  // Without an access point the context stays as it is: a step not taken
  // has not failed.
  HRESULT hr = accessPoint != nullptr ? SetAccessPoint(device_, 1, accessPoint) : S_OK;
  if (HasWanCall()) {
    if (SUCCEEDED(hr)) hr = SetPacketDataAuthentication(device_, authenticate != FALSE ? 1 : 0, userName, password);
    {
      std::lock_guard<std::mutex> guard(dataLock_);
      // Kept for CheckDataCallState, which sends the driver's connect request later from the
      // timer, when the caller's strings may be gone.
      userName_ = user;
      password_ = secret;
    }
    if (SUCCEEDED(hr)) hr = SetWanDataCall(device_, true);
    if (SUCCEEDED(hr)) {
      Communicator& communicator = device_.GetCommunicator();
      // The commands above can take a while, so the library is checked once more before the timer
      // starts. A failure here goes on to the undo steps at the end.
      hr = device_.LibraryGuard();
      if (SUCCEEDED(hr)) {
        if (!communicator.IsTimerRunning(kDataCallTimer)) {
          communicator.StartTimer(kDataCallTimer, false);
          XLogEx(XLOG_DETAIL, u"Cx: Data call state polling has started");
        }
        // The attempt is still under way: the state stays Connecting until the timer finds the
        // call up and the driver reports it.
        return S_OK;
      }
    }
  } else if (SUCCEEDED(hr)) {
    hr = DevIoConnect(user, secret);
  }
  if (SUCCEEDED(hr)) return S_OK;
  // Undo it without reporting this failure a second time through the monitor.
  internalDisconnect_.store(true);
  Disconnect(false);
  // Disconnect can return early from its guards and leave the state at Connecting, and the next
  // Connect would then be refused. The caller gets the error that stopped the attempt, not the
  // result of this Disconnect.
  if (device_.GetConnectionState() != ConnectionStateDisconnected) {
    device_.SetConnectionState(ConnectionStateDisconnected);
  }
  connecting_.store(false);
  internalDisconnect_.store(false);
  return hr;
}

void NdisConnection::CheckDataCallState() {
  INT state = 0;
  // A failed query is handled like state 0, so an attempt whose progress cannot be read is ended
  // and not polled for ever.
  if (const HRESULT hr = QueryWanDataCall(device_, &state); FAILED(hr)) {
    XLogEx(XLOG_ERROR,
           u"Cx: NdisConnection::CheckDataCallState(): Checking data call state failed with 0x%x, forcing 'disconnected' state",
           hr);
    state = 0;
  }
  Communicator& communicator = device_.GetCommunicator();
  switch (state) {
    case 0:
      Disconnect(false);
      break;
    case 1: {
      // The timer goes first, so that the driver is asked to connect once and not again on the
      // next tick. The state test after it covers a disconnect that came in while the query was
      // running.
      if (communicator.IsTimerRunning(kDataCallTimer)) communicator.StopTimer(kDataCallTimer);
      if (!HasWanCall() || device_.GetConnectionState() != ConnectionStateConnecting) break;
      std::u16string user, secret;
      {
        // The credentials are copied out so that dataLock_ is not held during the driver request.
        std::lock_guard<std::mutex> guard(dataLock_);
        user = userName_;
        secret = password_;
      }
      if (const HRESULT hr = DevIoConnect(user, secret); FAILED(hr)) {
        XLogEx(XLOG_ERROR, u"Cx: NdisConnection::CheckDataCallState(): NDIS DevIoConnect failed with 0x%x", hr);
        communicator.PostError(ErrorTypeNdis, hr);
        // Reported once: the disconnect that follows is this connection's own.
        internalDisconnect_.store(true);
        Disconnect(false);
        internalDisconnect_.store(false);
      }
      break;
    }
    case 3:
      communicator.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
      internalDisconnect_.store(true);
      Disconnect(false);
      internalDisconnect_.store(false);
      break;
    default:
      break;  // still being set up
  }
}

HRESULT NdisConnection::Disconnect(bool skipContextPolling) {
  // No port-busy guard here: on a single-port card every call would make
  // the connection impossible to end.
  if (const HRESULT hr = CommonGuards(device_, Device::kInitialized); FAILED(hr)) return hr;
  const ConnectionState state = device_.GetConnectionState();
  // Disconnecting is refused as well, so a second call cannot repeat the steps while the first is
  // still at work.
  if (state != ConnectionStateConnecting && state != ConnectionStateConnected) return kNotConnected;

  XLogEx(XLOG_DETAIL, u"Cx: NDIS disconnect");
  // Remembered now because the next lines overwrite the state, and two later steps depend on it.
  const bool wasConnecting = state == ConnectionStateConnecting;
  connecting_.store(false);
  device_.SetConnectionState(ConnectionStateDisconnecting);
  Communicator& communicator = device_.GetCommunicator();
  if (communicator.IsTimerRunning(kDataCallTimer)) {
    communicator.StopTimer(kDataCallTimer);
    XLogEx(XLOG_DETAIL, u"Cx: Data call state polling has stopped");
  }
  // Only a call still being set up is stopped by command; an established one is left to the driver
  // request below. A failure is logged and the driver is still told to disconnect.
  if (wasConnecting && HasWanCall()) {
    if (const HRESULT hr = SetWanDataCall(device_, false); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: NdisConnection::Disconnect(): Stopping data call failed with 0x%x", hr);
    }
  }
  // This result is what the caller gets, whatever the polling and the state check after it find.
  const HRESULT result = Request(whndis::IOCTL_WH_NDIS_GPRS_DISCONNECT, nullptr, 0, nullptr, 0);
  XLogEx(XLOG_DETAIL, u"Cx: IOCTL_WH_NDIS_GPRS_DISCONNECT has finished");

  if (IsIcera() && HasWanCall() && !skipContextPolling) {
    XLogEx(XLOG_DETAIL, u"Cx: Icera polling for the context to be fully deactivated");
    // Ten rounds with 200 ms between them wait at most 2 s, plus the time of the queries. The loop
    // ends early when the call is gone, a query fails or the device is going down.
    for (int round = 0; round < 10; ++round) {
      INT call = 0;
      if (const HRESULT hr = QueryWanDataCall(device_, &call); FAILED(hr)) {
        XLogEx(XLOG_ERROR,
               u"Cx: NdisConnection::Disconnect(): Checking data call state failed with 0x%x, forcing 'disconnected' state",
               hr);
        break;
      }
      if (call == 0 || device_.IsGoingDown()) break;
      Sleep(200);
    }
    // Set here because CheckNdisState holds back this very change on an Icera card. It also
    // applies when the call has not reached 0 after the last round.
    device_.SetConnectionState(ConnectionStateDisconnected);
  }
  CheckNdisState(1);
  // If the driver never left idle during the attempt, its pair has not changed and the check above
  // returns early. Without this line the state would stay at Disconnecting.
  if (wasConnecting) device_.SetConnectionState(ConnectionStateDisconnected);
  return result;
}

// ---------------------------------------------------------------------------
// The state check (monitor and disconnect)

void NdisConnection::CheckNdisState(INT caller) {
  // Held for the whole check, so that the monitor and Disconnect cannot both act on the same
  // change. Disconnect runs this check itself and so must not be called from in here.
  std::lock_guard<std::mutex> guard(checkLock_);
  whndis::DriverState answer{};
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &answer, sizeof answer); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: NdisConnection::CheckNdisState(): GetNdisState failed with 0x%x", hr);
    if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
      // The adapter went away.
      {
        // Only the flag is set: this may be the monitor thread, which cannot wait for its own end.
        std::lock_guard<std::mutex> stopGuard(stopLock_);
        stop_ = true;
      }
      device_.OnPortGone(ERROR_ACCESS_DENIED);
    }
    return;
  }
  DWORD state = answer.state;
  DWORD reason = answer.reason;
  // The steps below run on a change of state or reason, not on each poll, so an error is posted
  // once and not five times a second.
  if (state == lastState_ && reason == lastReason_) return;
  XLogEx(XLOG_DETAIL, u"Cx: NDIS(%d) state=%d reason=%d", caller, static_cast<INT>(state), static_cast<INT>(reason));

  bool adapterKnown = false;
  {
    std::lock_guard<std::mutex> dataGuard(dataLock_);
    // Read in its own short scope, because HasValidIpAddress takes dataLock_ again.
    adapterKnown = !adapterId_.empty();
  }
  if (state == whndis::kStateConnected && adapterKnown) {
    bool valid = false;
    if (const HRESULT hr = HasValidIpAddress(&valid); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"NdisConnection::CheckNdisState(): Could not query the validity of the device's IP address (0x%x)",
             hr);
      // If the address cannot be queried, the driver's word is taken; otherwise a failing query
      // would keep the connection from ever being reported as up.
      valid = true;
    }
    // Only an accepted pair is remembered. While the address is missing the old pair stays in
    // place, so the next poll sees a change again and repeats the test.
    if (valid) {
      lastState_ = state;
      lastReason_ = reason;
    } else {
      // Not Connected before the adapter has an address.
      state = lastState_;
      reason = lastReason_;
    }
  } else {
    lastState_ = state;
    lastReason_ = reason;
  }

  const ConnectionState mapped = MapState(state);
  // Once the driver has left idle the grace period is over, and a later return to idle counts as a
  // real one.
  if (mapped != ConnectionStateDisconnected) connecting_.store(false);
  // These pairs can appear before the driver has begun the attempt, so they leave the state at
  // Connecting. For example 0/1 ends the check here, while 0/0 goes on to the tests below.
  if (connecting_.load() && ((state == 0 && reason == 1) || (state == 2 && (reason == 0 || reason == 1)))) return;

  const ConnectionState current = device_.GetConnectionState();
  Communicator& communicator = device_.GetCommunicator();
  if (current != ConnectionStateDisconnected && state == whndis::kStateFailed) {
    XLogEx(XLOG_ERROR, u"Cx: NDIS connection failed with reason %d", static_cast<INT>(reason));
    // The driver's reason goes into the low bits of the error code. This branch does not look at
    // internalDisconnect_, so a failure state is reported during the connection's own disconnect
    // too.
    communicator.PostError(ErrorTypeNdis, static_cast<HRESULT>(adapter::kFacilityConnection | reason));
  } else if (!device_.IsDisconnectRequested() && !internalDisconnect_.load() && current == ConnectionStateConnecting &&
             (mapped == ConnectionStateDisconnecting || mapped == ConnectionStateDisconnected)) {
    XLogEx(XLOG_ERROR, u"Cx: NDIS connection silently disconnected during connecting phase, assuming a failure");
    communicator.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
  }
  // On these cards the driver can be idle before the context is gone. Disconnect polls for that
  // and sets the final state itself.
  if (IsIcera() && current == ConnectionStateDisconnecting && mapped == ConnectionStateDisconnected) return;
  device_.SetConnectionState(mapped);
}

HRESULT NdisConnection::HasValidIpAddress(bool* valid) {
  std::string id;
  {
    // The id is copied so that the address lookup runs without the lock.
    std::lock_guard<std::mutex> guard(dataLock_);
    id = adapterId_;
  }
  return adapter::HasValidIpAddress(id, u"NdisConnection", valid);
}

// ---------------------------------------------------------------------------
// Statistics, interface, receive window

HRESULT NdisConnection::GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) {
  if (const HRESULT hr = Guards(true); FAILED(hr)) return hr;
  // Only Disconnected is refused, so figures can also be read while connecting or disconnecting.
  if (device_.GetConnectionState() == ConnectionStateDisconnected) return kNotConnected;
  whndis::Statistics stats{};
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_STATISTICS, nullptr, 0, &stats, sizeof stats); FAILED(hr)) {
    return hr;
  }
  // Taken after the driver has answered, so the lock covers only the totals, which Connect resets
  // for each new call.
  std::lock_guard<std::mutex> guard(dataLock_);
  totals_.Fold(stats.bytesSent, stats.bytesReceived, stats.duration, bytesSent, bytesReceived, duration);
  return S_OK;
}

HRESULT NdisConnection::GetInterfaceIndex(DWORD* index) {
  return adapter::InterfaceIndex(device_, interfaceIndex_, index);
}

HRESULT NdisConnection::SetTcpWindowSize(DWORD size) {
  // There are no guards here: an open handle is all it needs, and without one Request returns
  // CX_E_DEVICE_NOT_INITIALIZED.
  return Request(whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW, &size, sizeof size, nullptr, 0);
}

}  // namespace GSM
