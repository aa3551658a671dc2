// Shared pieces of the device tests: a card layer and a communicator that
// record what the device asks of them, connections that record their calls,
// a device that counts received bytes, and a driver of virtual time for
// exchanges between the device and the simulated modem.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modem/CardLayer.h"
#include "modem/Communicator.h"
#include "modem/Connection.h"
#include "modem/CommunicatorWindow.h"
#include "modem/Device.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/time/Clock.h"
#include "support/XMemory.h"
#include "tools/modemsim/at/AtModem.h"

namespace GSM::testing_support {

using namespace std::chrono_literals;

inline std::string UniqueLinkName(const char* stem) {
  static std::atomic<int> counter{0};
  return std::string(stem) + std::to_string(counter++);
}

// A started card of the maker's with a separate application port at `port`.
inline VkCardInfo StartedCard(const std::u16string& port, LONG model = 0x1000,
                              DWORD caps = CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing) {
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  info.State = CardStateStarted;
  info.Model = model;
  info.StackType = 0;
  info.WwanCap = 1;
  info.cardDriverCapabilities = caps;
  info.PortType = CardApplicationPortTypeSerial;
  CxTextOut(info.ApplicationPortName, VK_NAME_CHARS, port);
  return info;
}

class FakeCardLayer : public CardLayer {
 public:
  // What VkGetCardInfo answers: 55 (no card) until a card is set.
  void SetCard(const VkCardInfo& info) {
    std::lock_guard<std::mutex> guard(lock_);
    info_ = info;
    result_ = 0;
  }
  void SetNoCard() {
    std::lock_guard<std::mutex> guard(lock_);
    info_ = VkCardInfo{};
    result_ = 55;
  }
  void SetCardState(LONG state) {
    std::lock_guard<std::mutex> guard(lock_);
    info_.State = state;
  }
  // The device state seen when the suspension was acknowledged (-1: never).
  std::function<INT()> observeAtAck;
  std::vector<INT> acknowledgements;
  BOOL fakeRemoval = FALSE;
  HWND listener = nullptr;
  UINT listenerMessage = 0;
  int initializeCalls = 0;
  int shutdownCalls = 0;
  VkResult initializeResult = 0;

  VkResult Initialize(HMODULE) override {
    ++initializeCalls;
    return initializeResult;
  }
  VkResult Shutdown() override {
    ++shutdownCalls;
    return 0;
  }
  VkResult RegisterListener(HWND window, UINT message) override;
  VkResult UnregisterListener() override {
    listener = nullptr;
    return 0;
  }
  VkResult GetCardInfo(VkCardInfo* info) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (result_ != 0) return result_;
    *info = info_;
    return 0;
  }
  VkResult AcknowledgeSuspension() override {
    acknowledgements.push_back(observeAtAck ? observeAtAck() : -1);
    return 0;
  }
  BOOL IsFirstInsertionsFakeRemoval() override { return fakeRemoval; }
  BOOL IsApplicationPortDenied() override { return portDenied.load() ? TRUE : FALSE; }
  // Whether this user may not open the card's application port.
  std::atomic<bool> portDenied{false};
  // Posts a card event to the registered listener, as card detection does.
  void Notify(DWORD reason);

 private:
  std::mutex lock_;
  VkCardInfo info_{};
  VkResult result_ = 55;
};

// Records events, internal posts and timers; frees records like the window.
class RecordingCommunicator : public Communicator {
 public:
  struct Post {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  ~RecordingCommunicator() override {
    for (const Post& post : Posts()) {
      if (post.message == WM_LIBRARY_EVENT && CommunicatorWindow::CarriesRecord(static_cast<DWORD>(post.wParam))) {
        XFree(reinterpret_cast<LPVOID>(post.lParam));
      }
    }
  }
  bool IsInitialized() const override { return initialized; }
  HRESULT PostEvent(DWORD event, UINT_PTR parameter) override {
    return Record(WM_LIBRARY_EVENT, event, static_cast<LPARAM>(parameter));
  }
  HRESULT PostError(DWORD type, HRESULT primary) override {
    return Record(WM_LIBRARY_ERROR, type, primary);
  }
  HRESULT PostInternal(UINT message, WPARAM wParam, LPARAM lParam) override {
    return Record(message, wParam, lParam);
  }
  void StartTimer(UINT_PTR timer, bool immediate) override {
    std::lock_guard<std::mutex> guard(lock_);
    timers_[timer] = true;
    if (immediate) ++immediateTicks;
  }
  void StopTimer(UINT_PTR timer) override {
    std::lock_guard<std::mutex> guard(lock_);
    timers_[timer] = false;
  }
  bool IsTimerRunning(UINT_PTR timer) const override {
    std::lock_guard<std::mutex> guard(lock_);
    return timers_[timer];
  }
  void RegisterPortNotification(HANDLE) override {}

  std::vector<Post> Posts() {
    std::lock_guard<std::mutex> guard(lock_);
    return posts_;
  }
  std::vector<DWORD> Events() {
    std::vector<DWORD> events;
    for (const Post& post : Posts()) {
      if (post.message == WM_LIBRARY_EVENT) events.push_back(static_cast<DWORD>(post.wParam));
    }
    return events;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Post& post : posts_) {
      if (post.message == WM_LIBRARY_EVENT && CommunicatorWindow::CarriesRecord(static_cast<DWORD>(post.wParam))) {
        XFree(reinterpret_cast<LPVOID>(post.lParam));
      }
    }
    posts_.clear();
  }
  bool WaitForPosts(std::size_t n, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Posts().size() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

  bool initialized = true;
  int immediateTicks = 0;

 private:
  HRESULT Record(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock_);
    posts_.push_back(Post{message, wParam, lParam});
    return S_OK;
  }
  mutable std::mutex lock_;
  std::vector<Post> posts_;
  bool timers_[4] = {};
};

class RecordingConnection : public Connection {
 public:
  explicit RecordingConnection(Kind kind, std::vector<std::string>& calls) : kind_(kind), calls_(calls) {}
  Kind GetKind() const override { return kind_; }
  HRESULT Init() override {
    calls_.push_back(Name() + ".Init");
    return initResult;
  }
  void Exit(bool force) override { calls_.push_back(Name() + (force ? ".Exit(force)" : ".Exit")); }
  HRESULT Connect(LPCWSTR, LPCWSTR, LPCWSTR, BOOL) override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT GetStatistics(ULONGLONG*, ULONGLONG*, ULONGLONG*) override { return S_OK; }
  HRESULT SetTcpWindowSize(DWORD size) override {
    calls_.push_back(Name() + ".Window " + std::to_string(size));
    return S_OK;
  }
  void PollDataCall() override {}
  HRESULT initResult = S_OK;

 private:
  std::string Name() const {
    return kind_ == Kind::kRas ? "ras" : kind_ == Kind::kNdis ? "ndis" : "bcm";
  }
  Kind kind_;
  std::vector<std::string>& calls_;
};

// The device with its unsolicited handler open to tests.
class TestDevice : public Device {
 public:
  using Device::Device;
  using Device::HandleUnsolicited;
  // The receiver thread calls into the device: it ends here, as the device's
  // own destructor ends it, but while the object is still whole.
  ~TestDevice() override {
    if (GetDeviceState() > DeviceStateNotFound) Exit(true);
    StopAndWait();
    Close();
  }
};

// Runs fn on the calling thread (so that a message loop pumped there is the
// window's) while another thread lets virtual time pass as QuietStep allows,
// with a real pause after each step so that a thread being started (whose
// start is awaited with a time-out) gets to run. `baseline`: the bytes the
// device had received from other modems before.
template <class Fn>
auto DriveDevice(modemsim::AtModem& sim, Device& device, Fn&& fn, std::uint64_t baseline = 0,
                 platform::time::Ms step = 50) {
  std::atomic<bool> done{false};
  std::thread driver([&] {
    while (!done.load()) {
      const platform::time::Ms by = QuietStep(sim, [&] { return device.BytesReceived() - baseline; }, step);
      if (by == 0 || done.load()) continue;
      platform::time::Advance(by);
      std::this_thread::sleep_for(1ms);
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& driver;
    ~Join() {
      done.store(true);
      driver.join();
    }
  } join{done, driver};
  return fn();
}

// The commands a modem that knows the start-up answers; tests add rows for
// what they look at (the most recently added row wins).
inline constexpr const char* kStartUpScript =
    "AT                 OK\n"
    "ATE0               OK\n"
    "AT+CMEE=1          OK\n"
    "AT+CGMR            REV 1.0|OK\n"
    "AT+CSCS=*          OK\n"
    "AT_OSQI=1          OK\n"
    "AT_OEANT=1         OK\n"
    "AT_OPCMENABLE?     _OPCMENABLE: 0|OK\n"
    "AT+CGREG=1         OK\n"
    "AT+CGREG?          +CGREG: 1,1|OK\n"
    "AT+CREG=1          OK\n"
    "AT+CREG?           +CREG: 1,1|OK\n"
    "AT_OCTI=1          OK\n"
    "AT_OCTI?           _OCTI: 1,3|OK\n"
    "AT+CIMI            262019876543210|OK\n"
    "AT_OWIND=1         OK\n"
    "AT_OIDLETEXT=1     OK\n"
    "AT_OIDLETEXT?      _OIDLETEXT: 0,\"Home\"|OK\n"
    "AT_OHSPACAT?       _OHSPACAT: 8,2|OK\n"
    "AT+CPIN?           +CPIN: READY|OK\n"
    "AT+CNMI=*          OK\n"
    "AT_OBLS            _OBLS: 1,1,1|OK\n"
    "AT+CPBS=\"SM\"       OK\n"
    "AT+CPBR=?          +CPBR: (1-250),40,16|OK\n";

}  // namespace GSM::testing_support
