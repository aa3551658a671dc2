// The hidden notification window: device and power events, the five timers,
// and the requests other threads post to the initialising thread.
#include <cstring>

#include "carddetect/internal/VkState.h"
#include "platform/core/Format.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "carddetect/DeviceHelpers.h"

namespace veskor {
namespace {

constexpr const char16_t* kClassName = u"VeskorNotificationWindowClass";

// Ties a device interface class to its name in the log and to the detection event its arrival
// causes. The same rows serve registration and, in VkGetDetectionEvent, the way back from class to
// event.
struct Registration {
  const GUID* cls;
  const char16_t* what;
  DWORD event;
};
// The size 6 is repeated in the loop of InitializeNotificationWindow, which stores one handle per
// row in s.notifications; change all of them together.
const Registration kRegistrations[6] = {
    {&GUID_DEVINTERFACE_COMPORT, u"COM ports", DetEvComPortDevIfArrived},
    {&GUID_DEVINTERFACE_MODEM, u"modems", DetEvModemDevIfArrived},
    {&GUID_DEVINTERFACE_SERENUM_BUS_ENUMERATOR, u"serenum bus enumeration", DetEvSerEnumBusEnumIfArrived},
    {&GUID_DEVINTERFACE_USB_DEVICE, u"USB devices", DetEvUsbIfArrived},
    {&GUID_NDIS_LAN_CLASS, u"network devices", DetEvNetworkDevIfArrived},
    {&GUID_DEVINTERFACE_SMARTCARD_READER, u"smart card readers", DetEvScReaderIfArrived},
};

// started is formatted with the period as an int, and texts without a placeholder ignore it. The
// two failure texts take one error code.
struct TimerTexts {
  const char16_t* started;
  const char16_t* stopped;
  const char16_t* startFailed;
  const char16_t* stopFailed;
};

// The rows are indexed by timer id, so their order must follow the timer constants. Row 0 is a
// filler, because ids start at 1, and also catches an id above kTimerCount.
const TimerTexts& Texts(UINT_PTR id) {
  static const TimerTexts texts[kTimerCount + 1] = {
      {},
      {u"Vk: Detection timeout timer started with %d msec timeout", u"Vk: Detection timeout timer stopped",
       u"Vk: StartDetectionTimeoutTimer(): Warning, creating the detection timeout timer failed with 0x%x",
       u"Vk: StopDetectionTimeoutTimer(): Warning, could not stop detection timeout timer, err=0x%x"},
      {u"Vk: Polling timer started with 1 sec frequency", u"Vk: Polling timer stopped",
       u"Vk: StartPollingTimer(): Warning, creating the polling timer failed with 0x%x",
       u"Vk: StopPollingTimer(): Warning, could not stop the polling timer, err=0x%x"},
      {u"Vk: Wakeup polling timer started with 1 sec frequency", u"Vk: Wakeup polling timer stopped",
       u"Vk: StartWakeupPollingTimer(): Warning, creating the wakeup polling timer failed with 0x%x",
       u"Vk: StopWakeupPollingTimer(): Warning, could not stop wakeup polling timer, err=0x%x"},
      {u"Vk: Wakeup timeout timer started with %d msec timeout", u"Vk: Wakeup timeout timer stopped",
       u"Vk: StartWakeupTimeoutTimer(): Warning, creating the wakeup timeout timer failed with 0x%x",
       u"Vk: StopWakeupTimeoutTimer(): Warning, could not stop wakeup timeout timer, err=0x%x"},
      {u"Vk: Replug timeout timer started with %d msec timeout", u"Vk: Replug timeout timer stopped",
       u"Vk: StartReplugTimeoutTimer(): Warning, creating the replug timeout timer failed with 0x%x",
       u"Vk: StopReplugTimeoutTimer(): Warning, could not stop replug timeout timer, err=0x%x"},
  };
  return texts[id <= kTimerCount ? id : 0];
}

// The wakeup timeout depends on the current card, so it is worked out at each start. Without a
// current card the normal value applies.
DWORD TimerPeriod(UINT_PTR id) {
  switch (id) {
    case TimerDetectionTimeout: return kDetectionTimeoutMs;
    case TimerWakeupTimeout: {
      const VkCardDbRecord* card = CurrentCard();
      return card != nullptr && Lib().card.needsSpecialHandling ? kWakeupTimeoutSpecialMs : kWakeupTimeoutMs;
    }
    case TimerReplugTimeout: return kReplugTimeoutMs;
    default: return kPollingMs;
  }
}

// The header is only the common front part of several structures, so dbch_devicetype must be
// checked before the cast. An interface class that is not in the table gives DetEvUnknown.
DWORD VkGetDetectionEvent(const DEV_BROADCAST_HDR* header) {
  if (header == nullptr) return DetEvUnknown;
  switch (header->dbch_devicetype) {
    case DBT_DEVTYP_DEVNODE: return DetEvDeviceNodeArrived;
    case DBT_DEVTYP_PORT: return DetEvPortArrived;
    case DBT_DEVTYP_DEVICEINTERFACE: {
      const auto* di = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
      for (const Registration& r : kRegistrations) {
        if (di->dbcc_classguid == *r.cls) return r.event;
      }
      return DetEvUnknown;
    }
    default: return DetEvUnknown;
  }
}

void VkLogDetectionEvent(DWORD event) {
  const char16_t* name = u"Unknown!";
  switch (event) {
    case DetEvUnknown: name = u"DetEvUnknown"; break;
    case DetEvComPortDevIfArrived: name = u"DetEvComPortDevIfArrived"; break;
    case DetEvModemDevIfArrived: name = u"DetEvModemDevIfArrived"; break;
    case DetEvUsbIfArrived: name = u"DetEvUsbIfArrived"; break;
    case DetEvSerEnumBusEnumIfArrived: name = u"DetEvSerEnumBusEnumIfArrived"; break;
    case DetEvNetworkDevIfArrived: name = u"DetEvNetworkDevIfArrived"; break;
    case DetEvDeviceNodeArrived: name = u"DetEvDeviceNodeArrived"; break;
    case DetEvPortArrived: name = u"DetEvPortArrived"; break;
    case DetEvScReaderIfArrived: name = u"DetEvScReaderIfArrived"; break;
    case DetEvDeviceNodeChanged: name = u"DetEvDeviceNodeChanged"; break;
    default: break;
  }
  XLogEx(XLOG_DETAIL, u"Vk: DetectionEvent is %s", name);
}

bool SameNameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Compares the remembered device nodes with the system and stops the card when its own node, or in
// the Started state its WWAN node, is gone. A node of 0 means none is known and is not tested. A
// stop ends the check, because the card data read before it may no longer hold.
void VkCheckRemovals() {
  LibraryState& s = Lib();
  CardContext& c = s.card;
  if (s.info.Model != 0 && !c.allChildrenActive && s.info.DevNode != 0) {
    // Subdevices can appear after the card itself, so this is asked again on each device event
    // until it is true.
    c.allChildrenActive = VkAreSubdevicesReady(s.info.DevNode, s.info.Model);
  }
  // With no node to watch, the removal could not be noticed later, so the denial is dropped at
  // once.
  if (s.portDenied && (s.portDeniedNode == 0 || !IsDeviceNodeActive(s.portDeniedNode, true))) {
    XLogEx(XLOG_DETAIL, u"Vk: The card whose port this user may not open has been removed");
    VkSetPortDenied(false);
  }
  const LONG state = s.info.State;
  if ((state == CardStateStarting || state == CardStateStarted) && s.info.DevNode != 0 &&
      !IsDeviceNodeActive(s.info.DevNode, true)) {
    VkStopCard(VkEventReasonCardEvent);
    return;
  }
  if (state == CardStateStarted && c.wwanNode != 0 && !IsDeviceNodeActive(c.wwanNode, true)) {
    VkStopCard(VkEventReasonCardEvent);
    return;
  }
  if (s.info.Model != 0) {
    // Only logged: a subdevice going away is caught by the card's own node.
    if (c.modemNode != 0) IsDeviceNodeActive(c.modemNode, true);
    if ((s.info.cardDriverCapabilities & CardDriverCapabilitiesMultiplexing) != 0 && c.appPortNode != 0) {
      IsDeviceNodeActive(c.appPortNode, true);
    }
    if (c.dbgPortNode != 0) IsDeviceNodeActive(c.dbgPortNode, true);
    if (c.app2PortNode != 0) IsDeviceNodeActive(c.app2PortNode, true);
    if (c.gpsControlNode != 0) IsDeviceNodeActive(c.gpsControlNode, true);
    if (c.gpsDataNode != 0) IsDeviceNodeActive(c.gpsDataNode, true);
  }
  if (s.replugNode != 0 && !IsDeviceNodeActive(s.replugNode, true)) {
    // The node going away is the first half of a replug. The timeout is no longer needed, since
    // the returning card is announced by an arrival event.
    s.replugNode = 0;
    XLogEx(XLOG_DETAIL, u"Vk: Current repluggable card has been removed");
    VkStopTimer(TimerReplugTimeout);
  }
}

// The WWAN node is remembered before VkStopCard, while the card data is still there.
void VkOnStandby() {
  LibraryState& s = Lib();
  if (s.info.Family == 7 && s.card.wwanNode != 0) {
    s.replugNode = s.card.wwanNode;
    XLogEx(XLOG_DETAIL, u"Vk: Current card will be replugged, storing its WWAN NIC device node 0x%x", s.replugNode);
  }
  VkStopCard(VkEventReasonStandby);
  // Set on the way into standby: from here until VkOnResume, arrival events do not start a
  // detection.
  s.wakingUp = true;
}

// The flag is cleared first so that arrivals count again. The replug timer starts only if the card
// was not found and its old node has not been seen to vanish; the timer then forces another check.
void VkOnResume() {
  LibraryState& s = Lib();
  s.wakingUp = false;
  VkCheckActualState(VkEventReasonWakeUp);
  if (s.replugNode != 0 && s.info.State == CardStateStopped) {
    VkStartTimer(TimerReplugTimeout);
  }
}

// lParam points to a structure only for some events, so the arrival and removal branches test it
// for null. DBT_DEVNODES_CHANGED carries no details, hence the general removal check and
// detection.
void OnDeviceChange(WPARAM wParam, LPARAM lParam) {
  LibraryState& s = Lib();
  XLogEx(XLOG_DETAIL, u"Vk: WM_DEVICECHANGE: wParam=0x%x", static_cast<unsigned>(wParam));
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  switch (wParam) {
    case DBT_DEVNODES_CHANGED:
      XLogEx(XLOG_DETAIL, u"Vk: DetectionEvent is %s", u"DetEvDeviceNodeChanged");
      VkCheckRemovals();
      VkRunDetectionForEvent(DetEvDeviceNodeChanged);
      return;
    case DBT_DEVICEARRIVAL: {
      if (header == nullptr) return;
      XLogEx(XLOG_DETAIL, u"Vk: DBT_DEVICEARRIVAL with device type %d", static_cast<int>(header->dbch_devicetype));
      if (header->dbch_devicetype == DBT_DEVTYP_PORT) {
        XLogEx(XLOG_DETAIL, u"Vk: Port %s arrived", reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header)->dbcp_name);
      } else if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        XLogEx(XLOG_DETAIL, u"Vk: Device interface %s arrived",
               reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name);
      }
      const DWORD event = VkGetDetectionEvent(header);
      VkLogDetectionEvent(event);
      // Removals come before detection, so that a card that has gone is cleared and Model can be 0
      // for the test below. They are also checked while the system is still waking up.
      VkCheckRemovals();
      if (s.wakingUp) {
        XLogEx(XLOG_DETAIL, u"Vk: ... device arrival event is ignored before complete system wake up");
        return;
      }
      if (s.info.Model == 0 && DetectAnyCard()) {
        VkChangeCardState(CardStateStarting, VkEventReasonCardEvent);
      }
      VkRunDetectionForEvent(event);
      return;
    }
    case DBT_DEVICEREMOVECOMPLETE: {
      if (header == nullptr) return;
      XLogEx(XLOG_DETAIL, u"Vk: DBT_DEVICEREMOVECOMPLETE with device type %d (size=%d)",
             static_cast<int>(header->dbch_devicetype), static_cast<int>(header->dbch_size));
      const DWORD type = header->dbch_devicetype;
      // Device node removals count only on these systems and handle removals only on the others.
      // With osIndex 5, for example, a DBT_DEVTYP_DEVNODE removal returns here without a check.
      const bool win9x = s.osIndex == 2 || s.osIndex == 3;
      if (!(type == DBT_DEVTYP_PORT || type == DBT_DEVTYP_DEVICEINTERFACE || (type == DBT_DEVTYP_DEVNODE && win9x) ||
            (type == DBT_DEVTYP_HANDLE && !win9x))) {
        return;
      }
      VkCheckRemovals();
      if (type == DBT_DEVTYP_PORT) {
        XLogEx(XLOG_DETAIL, u"Vk: Port %s removed", reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header)->dbcp_name);
      } else if (type == DBT_DEVTYP_DEVICEINTERFACE) {
        const std::u16string link = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name;
        XLogEx(XLOG_DETAIL, u"Vk: Device interface %s removed", link.c_str());
        // Catches a main device whose interface has gone although VkCheckRemovals still found its
        // node active. If that check has already stopped the card, the state test fails and it is
        // not stopped twice.
        if (s.info.State >= CardStateStarting && s.info.State != CardStateSuspended &&
            !s.card.symbolicLink.empty() && SameNameNoCase(s.card.symbolicLink, link)) {
          XLogEx(XLOG_DETAIL, u"Vk: Symbolic link of the main device has been removed, resetting device state");
          VkStopCard(VkEventReasonCardEvent);
        }
      }
      return;
    }
    default:
      return;
  }
}

// The port name of a device path ("\\.\COM7" -> "COM7").
std::u16string PortNameOf(const std::u16string& path) {
  // The prefix is four characters long. A path without it, or shorter than it, compares unequal
  // and is returned unchanged.
  const std::u16string prefix = u"\\\\.\\";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// Runs on the window's thread for a message from VkPostCeDeviceChanged. With port 7 gone, a stored
// path of \\.\COM7: loses its prefix and then its colon, and COM7 matches, so the card is stopped.
// A port that appears matters only in the Stopped state.
void OnCeDeviceChanged(WPARAM port, LPARAM appeared) {
  LibraryState& s = Lib();
  XLog(u"Vk: CeDeviceChanged event: COM%d has %s", static_cast<int>(port), appeared ? u"appeared" : u"disappeared");
  if (!appeared && (s.info.State == CardStateStarting || s.info.State == CardStateStarted)) {
    // The application port is kept as a device path; compare its port name
    // with the port that went, whichever way the client wrote it.
    const std::u16string gone = platform::Format(u"COM%d", static_cast<int>(port));
    std::u16string current = PortNameOf(s.info.ApplicationPortName);
    if (!current.empty() && current.back() == u':') current.pop_back();
    if (SameNameNoCase(current, gone)) {
      XLog(u"Vk: Application port has been removed");
      VkChangeCardState(CardStateStopped, VkEventReasonCardEvent);
    }
  } else if (appeared && s.info.State == CardStateStopped) {
    VkCheckActualState(VkEventReasonCardEvent);
  }
}

void OnTimer(UINT_PTR id) {
  LibraryState& s = Lib();
  switch (id) {
    case TimerDetectionTimeout:
      XLogEx(XLOG_DETAIL, u"Vk: Detection timed out, cancelling...");
      VkChangeCardState(CardStateStopped, VkEventReasonCardEvent);
      return;
    case TimerPolling:
      XLogEx(XLOG_DETAIL, u"Vk: polling timer event");
      VkDetectionStepPolling();
      return;
    case TimerWakeupPolling:
      XLogEx(XLOG_DETAIL, u"Vk: Wakeup polling timer event");
      VkDetectionStepAll(VkEventReasonWakeUp);
      return;
    case TimerWakeupTimeout:
      XLogEx(XLOG_DETAIL, u"Vk: Wakeup check timed out, cancelling...");
      VkChangeCardState(CardStateStopped, VkEventReasonWakeUp);
      return;
    case TimerReplugTimeout:
      XLogEx(XLOG_DETAIL, u"Vk: Replug timeout timer event");
      // SetTimer repeats until it is killed, so this one-time timeout has to stop itself.
      VkStopTimer(TimerReplugTimeout);
      if (s.replugNode != 0) {
        XLogEx(XLOG_DETAIL,
               u"Vk: Repluggable card was not replugged within a reasonable time after standby, assuming "
               u"non-powered down USB, checking system...");
        // Forgotten before the check, so that the same node cannot start another replug wait.
        s.replugNode = 0;
        VkCheckActualState(VkEventReasonCardEvent);
      }
      return;
    default:
      return;
  }
}

// Runs on the thread that created the window, as messages are dispatched there. Except for the
// client's callback, the work is done inside a LibraryEntry scope. Handled messages also go on to
// DefWindowProcW, which supplies the result.
LRESULT NotificationWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_VK_RUN_CALLBACK) {
    // Outside the library lock: this is the client's code.
    auto callback = reinterpret_cast<VkEventCallback>(lParam);
    if (callback != nullptr) callback(static_cast<DWORD>(wParam));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  {
    LibraryEntry entry;
    LibraryState& s = Lib();
    // Handled before the test for Suspended, because this is the message with which the listener
    // ends a suspension. The messages in the switch below are dropped while suspended.
    if (msg == WM_VK_CHECK_STATE) {
      VkCheckActualState(VkEventReasonSuspension);
    } else if (s.info.State != CardStateSuspended) {
      switch (msg) {
        case WM_DEVICECHANGE:
          OnDeviceChange(wParam, lParam);
          break;
        case WM_POWERBROADCAST:
          XLogEx(XLOG_DETAIL, u"Vk: WM_POWERBROADCAST, wParam=0x%x", static_cast<unsigned>(wParam));
          if (wParam == PBT_APMSUSPEND) VkOnStandby();
          else if (wParam == PBT_APMRESUMESUSPEND) VkOnResume();
          break;
        case WM_TIMER:
          OnTimer(wParam);
          break;
        case WM_VK_GRAB_MUTEX:
          // A timeout of 0 keeps the window from blocking. If another instance was quicker, the
          // listener goes back to watching both the event and the mutex.
          if (VkGrabExclusiveMutex(0) != ERROR_SUCCESS) VkSetListenerDutyWaitForSuspendAndMutex();
          break;
        case WM_VK_CE_DEVICE_CHANGED:
          OnCeDeviceChanged(wParam, lParam);
          break;
#ifdef VK_UPDATER_BUILD
        case WM_VK_MB_ARRIVAL:
          if (s.osIndex >= 7) {
            // The list is refreshed even when the arrival is then ignored, so that the check after
            // wake-up finds it current.
            UpdateMbDevices();
            if (s.wakingUp) {
              XLogEx(XLOG_DETAIL, u"Vk: ... MB device arrival event is ignored before complete system wake up");
            } else if (s.info.State == CardStateStopped) {
              VkCheckActualState(VkEventReasonCardEvent);
            }
          }
          break;
        case WM_VK_MB_CHANGE:
          if (s.osIndex >= 7) {
            UpdateMbDevices();
            // Applies only to cards driven through the Mobile Broadband API, whose id is one of
            // the listed ones. Other cards are not expected in that list, so their absence must
            // not stop them.
            if (s.info.State == CardStateStarted &&
                (s.info.cardDriverCapabilities & CardDriverCapabilitiesMbApi) != 0 &&
                !VkIsMbDevicePresent(s.info.WwanNicNetCfgInstanceId)) {
              VkChangeCardState(CardStateStopped, VkEventReasonCardEvent);
            }
          }
          break;
#endif
        default:
          break;
      }
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// id must lie between 1 and kTimerCount, since it indexes timerRunning directly. A running timer
// is killed first, so a restart begins a full period and a failed SetTimer leaves no old timer
// behind.
void VkStartTimer(UINT_PTR id) {
  LibraryState& s = Lib();
  const TimerTexts& t = Texts(id);
  if (s.timerRunning[id]) {
    s.timerRunning[id] = false;
    if (s.window != nullptr) KillTimer(s.window, id);
  }
  if (s.window == nullptr) {
    XLogEx(XLOG_WARNING, t.startFailed, static_cast<DWORD>(ERROR_NOT_READY));
    return;
  }
  const DWORD period = TimerPeriod(id);
  if (SetTimer(s.window, id, period, nullptr) == 0) {
    XLogEx(XLOG_WARNING, t.startFailed, GetLastError());
    return;
  }
  s.timerRunning[id] = true;
  XLogEx(XLOG_DETAIL, t.started, static_cast<int>(period));
}

// The flag is cleared before the kill, so a failure does not leave the timer marked as running.
// KillTimer does not remove a WM_TIMER already in the queue, so OnTimer may still run once after
// this.
void VkStopTimer(UINT_PTR id) {
  LibraryState& s = Lib();
  const TimerTexts& t = Texts(id);
  if (!s.timerRunning[id]) {
    return;
  }
  s.timerRunning[id] = false;
  if (s.window == nullptr) {
    XLogEx(XLOG_WARNING, t.stopFailed, static_cast<DWORD>(ERROR_NOT_READY));
    return;
  }
  if (!KillTimer(s.window, id)) {
    XLogEx(XLOG_WARNING, t.stopFailed, GetLastError());
    return;
  }
  XLogEx(XLOG_DETAIL, t.stopped);
}

void VkStopAllTimers() {
  for (UINT_PTR id = 1; id <= kTimerCount; ++id) VkStopTimer(id);
}

// Must run on the thread that will pump messages for the window. On failure, whatever was made so
// far is left for VkReleaseNotificationWindow, which tests each handle.
DWORD InitializeNotificationWindow() {
  LibraryState& s = Lib();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &NotificationWindowProc;
  wc.hInstance = reinterpret_cast<HINSTANCE>(s.dbModule);
  wc.lpszClassName = kClassName;
  // An existing class is accepted, as it may still be registered from an earlier start in the same
  // process.
  if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeNotificationWindow(): Registering/creating notification window failed with 0x%x.",
           error);
    return error;
  }
  // A top-level window without the visible style. A message-only window would not do, because
  // broadcasts such as WM_POWERBROADCAST do not reach it.
  s.window = CreateWindowExW(0, kClassName, u"Veskor Notification Window", 0, 0, 0, 1, 1, nullptr, nullptr,
                             reinterpret_cast<HINSTANCE>(s.dbModule), nullptr);
  if (s.window == nullptr) {
    // Saved before logging, which could change the last error.
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeNotificationWindow(): Registering/creating notification window failed with 0x%x.",
           error);
    return error;
  }
  for (int i = 0; i < 6; ++i) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = *kRegistrations[i].cls;
    s.notifications[i] = RegisterDeviceNotificationW(s.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (s.notifications[i] == nullptr) {
      const DWORD error = XGetLastError();
      XLogEx(XLOG_ERROR, u"Vk: InitializeNotificationWindow(): RegisterDeviceNotification for %s failed with 0x%x.",
             kRegistrations[i].what, error);
      return error;
    }
  }
  XLogEx(XLOG_INFO, u"Vk: Notification window initialized");
  return ERROR_SUCCESS;
}

// The timers go first, because KillTimer needs the window. DestroyWindow works only on the thread
// that created the window, so this must run there too.
DWORD VkReleaseNotificationWindow() {
  LibraryState& s = Lib();
  VkStopAllTimers();
  if (s.window != nullptr) {
    DestroyWindow(s.window);
    s.window = nullptr;
  }
  // Comes after DestroyWindow, since a class cannot be unregistered while one of its windows
  // exists.
  UnregisterClassW(kClassName, reinterpret_cast<HINSTANCE>(s.dbModule));
  for (void*& n : s.notifications) {
    if (n != nullptr) {
      UnregisterDeviceNotification(n);
      n = nullptr;
    }
  }
  XLogEx(XLOG_INFO, u"Vk: Notification window released");
  return ERROR_SUCCESS;
}

}  // namespace veskor

// Tells the library that a COM port appeared or disappeared; the work happens
// on the notification window's thread.
void VkPostCeDeviceChanged(DWORD port, BOOL appeared) {
  // May be called on any thread: the handle is copied under the lock and the message is posted
  // after it is released. Without a window the event is dropped.
  HWND window;
  {
    std::lock_guard<std::recursive_mutex> lock(veskor::LibMutex());
    window = veskor::Lib().window;
  }
  if (window != nullptr) {
    // The port travels in wParam and appeared, reduced to 1 or 0, in lParam, which is how
    // OnCeDeviceChanged reads them.
    PostMessageW(window, veskor::WM_VK_CE_DEVICE_CHANGED, port, appeared ? 1 : 0);
  }
}
