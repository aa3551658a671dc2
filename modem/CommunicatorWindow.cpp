/*
 * Brings work from other threads onto the thread that owns a hidden window and carries it out
 * there. Create makes the window and registers it with card detection; the Post methods queue
 * messages, and WindowProc passes them to Handle, which calls the client's callbacks or the
 * device. Heap records travel as pointers in lParam, so a path that does not deliver one has to
 * free it. Timers are held as wished-for states in timers_, which ApplyTimer turns into real
 * timers on the window's thread. Destroy undoes Create, and Create itself calls it when card
 * detection cannot be set up.
 */
#include "modem/CommunicatorWindow.h"

#include "modem/Device.h"
#include "modem/DeviceOperations.h"
#include "modem/MessageOperations.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/threads/Threads.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

constexpr const char16_t* kClassName = u"CorvexLibWindowClass";
constexpr const char16_t* kWindowTitle = u"Corvex Library Communicator Window";

// The pair behind a WM_LIBRARY_ERROR message. The error callback gets the two values and not the
// pointer, so unlike an event record this one stays the window's to free, even after delivery.
struct ErrorRecord {
  HRESULT primary;
  HRESULT secondary;
};

// The default serves kCellTypeTimer; the callers of ApplyTimer have already limited the identifier
// to 1 to 3.
UINT TimerPeriod(UINT_PTR timer) {
  switch (timer) {
    case kSimPollingTimer: return 1500;
    case kDataCallTimer: return 1000;
    default: return 5000;
  }
}

// The value itself is the index, so the order of the names must follow the library's reason
// numbers.
const char16_t* ReasonName(DWORD reason) {
  static constexpr const char16_t* kNames[] = {u"VkEventReasonInitialization", u"VkEventReasonListenerRegistered",
                                               u"VkEventReasonStandby",        u"VkEventReasonWakeUp",
                                               u"VkEventReasonCardEvent",      u"VkEventReasonSuspension"};
  return reason < 6 ? kNames[reason] : u"<unknown VkEventReason>";
}

}  // namespace

CommunicatorWindow::~CommunicatorWindow() = default;

bool CommunicatorWindow::CarriesRecord(DWORD event) {
  return event == EventLogicalSmsMessageArrived || event == EventTemporaryPhysicalSmsMessageArrived ||
         event == EventSmsStatusReportArrived || event == EventUssdResultArrived;
}

// Accepts any message and does nothing for those without a record, so a queue can be drained
// through it blindly. In a WM_LIBRARY_EVENT, wParam is the event number and decides the matter:
// outside the four events of CarriesRecord, lParam is a plain value that must not be released.
void CommunicatorWindow::FreeRecord(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_LIBRARY_EVENT && CarriesRecord(static_cast<DWORD>(wParam))) || message == WM_LIBRARY_ERROR) {
    XRelease(reinterpret_cast<LPVOID>(lParam));
  }
}

bool CommunicatorWindow::OnWindowThread() const { return GetCurrentThreadId() == threadId_; }

// May be called again while the window exists: the window is kept, the callbacks are replaced, and
// card detection is left alone if it is already registered. The thread of the first call becomes
// the window's thread and has to run a message loop, or nothing that is posted gets handled.
HRESULT CommunicatorWindow::Create(HINSTANCE instance, CxEventCallback eventCallback, CxErrorCallback errorCallback,
                                   CardLayer& cardLayer) {
  cardLayer_ = &cardLayer;
  if (window_.load() == nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CommunicatorWindow::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // an existing registration is used as it is
    HWND hwnd = CreateWindowExW(0, kClassName, kWindowTitle, 0, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) {
      // Read before UnregisterClassW, which may overwrite the thread's last error.
      const DWORD error = GetLastError();
      UnregisterClassW(kClassName, instance);
      return CxResultFromWin32(error);
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_.store(hwnd);
    threadId_ = GetCurrentThreadId();
  }
  instance_ = instance;
  SetCallbacks(eventCallback, errorCallback);
  if (cardDetectionRegistered_) return S_OK;
  VkResult rc = cardLayer.Initialize(instance);
  if (rc != 0) {
    XLogEx(XLOG_ERROR, u"Cx: CommunicatorWindow::InitCardDetection(): Could not initialize Veskor (0x%x)", rc);
  } else {
    rc = cardLayer.RegisterListener(window_.load(), WM_CARD_DETECTION_EVENT);
    if (rc != 0) {
      XLogEx(XLOG_ERROR, u"Cx: CommunicatorWindow::InitCardDetection(): Could not register Veskor listener (0x%x)",
             rc);
      // Balances the Initialize that succeeded. Destroy would not do it, because
      // cardDetectionRegistered_ is still false.
      cardLayer.Shutdown();
    } else {
      cardDetectionRegistered_ = true;
    }
  }
  if (rc != 0) {
    Destroy();
    return CxResultFromWin32(rc);
  }
  return S_OK;
}

// Each part checks its own state, so this also works after a Create that got only halfway, and a
// second call finds nothing left to undo.
void CommunicatorWindow::Destroy() {
  if (cardDetectionRegistered_ && cardLayer_ != nullptr) {
    if (const VkResult rc = cardLayer_->UnregisterListener(); rc != 0) {
      XLogEx(XLOG_ERROR, u"Cx: Could not unregister Veskor listener (0x%x)", rc);
    }
    if (const VkResult rc = cardLayer_->Shutdown(); rc != 0) {
      XLogEx(XLOG_INFO, u"Cx: Veskor shut down but an error occured (0x%x)", rc);
    } else {
      XLogEx(XLOG_INFO, u"Cx: Veskor shut down");
    }
    cardDetectionRegistered_ = false;
  }
  RegisterPortNotification(nullptr);
  // Taking the handle out first makes posts that look for the window from now on fail with
  // CX_E_NOT_INITIALIZED, before the queue is emptied below.
  HWND hwnd = window_.exchange(nullptr);
  if (hwnd != nullptr) {
    // Timer identifiers start at 1; slot 0 of the array stays unused.
    for (UINT_PTR timer = 1; timer < timers_.size(); ++timer) {
      timers_[timer].store(false);
      KillTimer(hwnd, timer);
    }
    // Posts that got in before the window went: their records are ours.
    MSG msg;
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) FreeRecord(msg.message, msg.wParam, msg.lParam);
    DestroyWindow(hwnd);
    UnregisterClassW(kClassName, instance_);
  }
  threadId_ = 0;
  instance_ = nullptr;
  SetCallbacks(nullptr, nullptr);
}

void CommunicatorWindow::SetCallbacks(CxEventCallback eventCallback, CxErrorCallback errorCallback) {
  eventCallback_.store(eventCallback);
  errorCallback_.store(errorCallback);
}

HRESULT CommunicatorWindow::PostEvent(DWORD event, UINT_PTR parameter) {
  HWND hwnd = window_.load();
  HRESULT hr = S_OK;
  if (hwnd == nullptr) {
    hr = CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  } else if (!PostMessageW(hwnd, WM_LIBRARY_EVENT, event, static_cast<LPARAM>(parameter))) {
    hr = CxResultFromWin32(GetLastError());
  }
  // Comes after GetLastError has been read, since releasing memory may change that value. The
  // caller must not touch the record after a failure.
  if (FAILED(hr)) FreeRecord(WM_LIBRARY_EVENT, event, static_cast<LPARAM>(parameter));
  return hr;
}

HRESULT CommunicatorWindow::PostError(DWORD type, HRESULT primary) {
  HWND hwnd = window_.load();
  if (hwnd == nullptr) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  // Allocated only once a window is known to exist, so the return above has nothing to free.
  auto* record = static_cast<ErrorRecord*>(XAlloc(sizeof(ErrorRecord)));
  if (record == nullptr) return CxMakeLibraryError(CX_E_CANNOT_DIAL);
  *record = ErrorRecord{primary, 0};
  if (!PostMessageW(hwnd, WM_LIBRARY_ERROR, type, reinterpret_cast<LPARAM>(record))) {
    const HRESULT hr = CxResultFromWin32(GetLastError());
    XRelease(record);
    return hr;
  }
  return S_OK;
}

HRESULT CommunicatorWindow::PostInternal(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = window_.load();
  if (hwnd == nullptr) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  if (!PostMessageW(hwnd, message, wParam, lParam)) return CxResultFromWin32(GetLastError());
  return S_OK;
}

void CommunicatorWindow::StartTimer(UINT_PTR timer, bool immediateTick) {
  if (timer == 0 || timer >= timers_.size()) return;
  // The wish is stored before the window's thread is told, so that ApplyTimer finds the new value
  // when the message arrives.
  timers_[timer].store(true);
  HWND hwnd = window_.load();
  if (hwnd == nullptr) return;
  if (OnWindowThread()) {
    ApplyTimer(timer);
    // Goes through the queue, so the first tick runs from the message loop and not inside this
    // call.
    if (immediateTick) PostMessageW(hwnd, WM_TIMER, timer, 0);
  } else {
    // Timers belong to the window's thread: it starts this one.
    PostMessageW(hwnd, WM_TIMER_CHANGE, timer, immediateTick ? 1 : 0);
  }
}

void CommunicatorWindow::StopTimer(UINT_PTR timer) {
  if (timer == 0 || timer >= timers_.size()) return;
  timers_[timer].store(false);
  HWND hwnd = window_.load();
  if (hwnd == nullptr) return;
  if (OnWindowThread()) {
    ApplyTimer(timer);
  } else {
    // The 0 only means that no immediate tick is wanted; whether the timer starts or stops is read
    // from timers_.
    PostMessageW(hwnd, WM_TIMER_CHANGE, timer, 0);
  }
}

bool CommunicatorWindow::IsTimerRunning(UINT_PTR timer) const {
  return timer != 0 && timer < timers_.size() && timers_[timer].load();
}

// Must run on the window's thread. If another thread asks for a start and then a stop before
// either message is handled, the flag is already false for both, so both end in KillTimer and the
// timer does not start in between. SetTimer on a running timer replaces it, so a repeated start
// begins the period anew.
void CommunicatorWindow::ApplyTimer(UINT_PTR timer) {
  HWND hwnd = window_.load();
  if (hwnd == nullptr) return;
  // The latest wish wins, whatever order the requests came in.
  if (timers_[timer].load()) {
    SetTimer(hwnd, timer, TimerPeriod(timer), nullptr);
  } else {
    KillTimer(hwnd, timer);
  }
}

// Drops the earlier registration first, so at most one port is watched at a time. Null or
// INVALID_HANDLE_VALUE just ends the watch. Handle recognises the port's removal query by the
// registration handle kept here.
void CommunicatorWindow::RegisterPortNotification(HANDLE port) {
  if (portNotification_ != nullptr) {
    UnregisterDeviceNotification(portNotification_);
    portNotification_ = nullptr;
  }
  portHandle_ = nullptr;
  HWND hwnd = window_.load();
  if (port == nullptr || port == INVALID_HANDLE_VALUE || hwnd == nullptr) return;
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof filter;
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = port;
  portNotification_ = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (portNotification_ == nullptr) {
    XLogEx(XLOG_ERROR, u"Cx: Cx: RegisterDeviceNotification for file handles failed with 0x%x.", GetLastError());
  } else {
    portHandle_ = port;
  }
}

LRESULT CommunicatorWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CommunicatorWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The pointer is still null for messages that Windows sends during CreateWindowExW, before
  // Create has stored it.
  if (self == nullptr) {
    FreeRecord(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(hwnd, message, wParam, lParam);
}

LRESULT CommunicatorWindow::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      break;
    case WM_TIMER_CHANGE: {
      const auto timer = static_cast<UINT_PTR>(wParam);
      if (timer == 0 || timer >= timers_.size()) break;
      ApplyTimer(timer);
      // The flag is read again because a stop may have been asked for after this start was posted.
      if (lParam != 0 && timers_[timer].load()) OnTimer(timer);
      break;
    }
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVICEQUERYREMOVE && lParam != 0) {
        const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(lParam);
        // Broadcast structures share their leading fields, so the type can be read before the rest
        // is taken as a handle broadcast. Comparing the registration handle leaves out queries
        // that are not about the watched port.
        if (broadcast->dbch_devicetype == DBT_DEVTYP_HANDLE && portNotification_ != nullptr &&
            broadcast->dbch_hdevnotify == portNotification_) {
          if (cardLayer_ != nullptr && cardLayer_->IsFirstInsertionsFakeRemoval()) {
            XLogEx(XLOG_DETAIL, u"Cx: Fake card removal request has arrived, ignoring it...");
            return BROADCAST_QUERY_DENY;
          }
          XLogEx(XLOG_DETAIL, u"Cx: Card removal request has arrived, stopping...");
          // Done before answering, because Windows waits for the reply before it goes on with the
          // removal; TRUE agrees to it.
          if (device_ != nullptr) device_->Exit(true);
          return TRUE;
        }
      }
      break;
    case WM_CARD_DETECTION_EVENT:
      OnCardEvent(static_cast<DWORD>(wParam));
      break;
    case WM_LIBRARY_EVENT:
      // Loaded once, so that a SetCallbacks on another thread cannot make the pointer null between
      // the test and the call. From the call on, a record in lParam belongs to the client.
      if (CxEventCallback callback = eventCallback_.load()) {
        callback(static_cast<DWORD>(wParam), static_cast<UINT_PTR>(lParam));
      } else {
        // Nobody takes the record: it is ours to free.
        FreeRecord(message, wParam, lParam);
      }
      break;
    case WM_LIBRARY_ERROR: {
      const auto* record = reinterpret_cast<const ErrorRecord*>(lParam);
      if (record != nullptr) {
        if (CxErrorCallback callback = errorCallback_.load()) {
          callback(static_cast<DWORD>(wParam), record->primary, record->secondary);
        }
        FreeRecord(message, wParam, lParam);
      }
      break;
    }
    case WM_PORT_GONE:
      if (device_ != nullptr) device_->Exit(true);
      break;
    case WM_ENABLE_EX_ERRORS:
      OnEnableExtendedErrors();
      break;
    case WM_PDP_CONTEXT_CHANGED:
      XLogEx(XLOG_DETAIL, u"Cx: PDP context got %s", lParam != 0 ? u"activated" : u"deactivated");
      if (device_ != nullptr) device_->SetPdpContextActive(lParam != 0);
      break;
    case WM_CS_REGISTRATION_CHANGED:
      if (device_ != nullptr) {
        auto state = static_cast<NetworkState>(wParam);
        device_->ApplyVirtualHomeNetwork(state);
        device_->SetCsState(state);
        const VoiceState voice = device_->GetVoiceState();
        // Registration moves the voice state only between NotReady and Disconnected; any other
        // voice state is left as it is. For example, Disconnected becomes NotReady when the new
        // network state is neither registered nor roaming.
        if (voice == VoiceStateNotReady || voice == VoiceStateDisconnected) {
          const bool registered = state == NetworkStateRegistered || state == NetworkStateRegisteredRoaming;
          device_->SetVoiceState(registered ? VoiceStateDisconnected : VoiceStateNotReady);
        }
      }
      break;
    case WM_PS_REGISTRATION_CHANGED:
      if (device_ != nullptr) {
        auto state = static_cast<NetworkState>(wParam);
        device_->ApplyVirtualHomeNetwork(state);
        device_->SetPsAttachState(state);
      }
      break;
    case WM_NEW_SMS_INDEX:
      if (device_ != nullptr) OnNewSmsIndex(*device_, static_cast<INT>(wParam));
      break;
    default:
      break;
  }
  // Messages handled above get here as well, except the port's removal query, whose answer must
  // not be replaced by the default one.
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CommunicatorWindow::OnTimer(UINT_PTR timer) {
  // KillTimer does not take back WM_TIMER messages that are already queued, so a tick can still
  // arrive after a stop; the flag drops it.
  if (device_ == nullptr || !timers_[timer].load()) return;
  switch (timer) {
    case kSimPollingTimer: {
      BOOL ready = FALSE;
      const HRESULT hr = device_->GetPlatform().IsSimReady(&ready);
      if (FAILED(hr)) {
        // A busy port is not logged as an error: while the timer runs, the next tick asks again
        // 1500 ms later.
        if (hr != CxMakeLibraryError(CX_E_PORT_BUSY)) {
          XLogEx(XLOG_ERROR, u"Cx: Querying SIM state failed with 0x%x during SIM polling", hr);
        }
      } else if (ready) {
        device_->SetSimState(SimStateInitialized, false, false);
      }
      break;
    }
    case kDataCallTimer: {
      const VkCardInfo card = device_->CardInfo();
      Connection& active = device_->ActiveConnection();
      // The comparison relies on the order of the device states: DeviceStateFound and every higher
      // value let the poll through.
      if (active.GetKind() == Connection::Kind::kNdis && device_->GetDeviceState() >= DeviceStateFound &&
          (card.cardDriverCapabilities & CardDriverCapabilities72SeriesNaming) != 0) {
        active.PollDataCall();
      }
      break;
    }
    case kCellTypeTimer:
      device_->PollCellType();
      break;
    default:
      break;
  }
}

// The reason only selects the log texts here. UpdateCardState gets the number unchanged, including
// one that ReasonName does not know.
void CommunicatorWindow::OnCardEvent(DWORD reason) {
  XLogEx(XLOG_DETAIL, u"Cx: Card detection event arrived, reason is %s", ReasonName(reason));
  if (reason == VkEventReasonWakeUp) XLogEx(XLOG_DETAIL, u"Cx: Gathering access to COM port after waking up...");
  if (reason == VkEventReasonStandby) XLogEx(XLOG_DETAIL, u"Cx: Releasing COM port before going standby...");
  if (device_ != nullptr) device_->UpdateCardState(reason);
}

// Works only on an initialized device whose connection is fully up or fully down and whose port is
// free; otherwise it returns with nothing sent and does not arrange another try. The steps do not
// depend on each other: a failure is logged, as a posted message has no caller to report to, and
// the next step still runs.
void CommunicatorWindow::OnEnableExtendedErrors() {
  if (device_ == nullptr || device_->GetDeviceState() != DeviceStateInitialized) return;
  const ConnectionState connection = device_->GetConnectionState();
  if (connection != ConnectionStateConnected && connection != ConnectionStateDisconnected) return;
  if (device_->IsPortBusy()) return;
  if (const HRESULT hr = device_->GetPlatform().EnableExtendedErrorReporting(); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: CxEnableExtendedErrorReporting() initiated by WM_ENABLE_EX_ERRORS failed with 0x%x", hr);
  }
  if (const HRESULT hr = EnableRegistrationEvents(*device_); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: CxEnableRegistrationEvents() initiated by WM_ENABLE_EX_ERRORS failed with 0x%x", hr);
  }
  const VkCardInfo card = device_->CardInfo();
  if (card.State == CardStateStarted && (card.StackType == 4 || card.StackType == 5)) {
    if (const HRESULT hr = SetCharacterSet(*device_); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: CxSetCharacterSet() initiated by WM_ENABLE_EX_ERRORS failed with 0x%x", hr);
    }
  }
}

}  // namespace GSM
