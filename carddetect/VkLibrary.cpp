// Life cycle, listener registration, notification, the card state machine and
// the card database load.
//
// VkInitialize: database -> listener thread -> notification window ->
// Mobile Broadband (updater's build, Windows 7 on) -> state check.
// VkShutdown undoes it in the opposite order.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "carddetect/internal/VkState.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/files/Resources.h"
#include "platform/threads/Threads.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"

namespace veskor {

LibraryState& Lib() {
  static LibraryState state;
  return state;
}

// Recursive because entries nest: VkInitialize holds one while VkCheckActualState opens another on
// the same thread, which a plain mutex could not allow.
std::recursive_mutex& LibMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

// Names no recipient. Flush looks up the listeners at delivery, so one removed after queueing is
// not told.
struct PendingNotification {
  int mode;
  DWORD reason;
};

thread_local int tEntryDepth = 0;
// Per thread, so an outermost entry sends what its own thread raised, in the order it was raised.
thread_local std::vector<PendingNotification> tPending;

// After a direct call ERROR_SUCCESS means the callback has returned; after a post it means only
// that the message was queued.
DWORD NotifyCallback(DWORD reason, VkEventCallback callback, DWORD initThread, HWND window) {
  if (callback == nullptr) return ERROR_SUCCESS;
  XLogEx(XLOG_DETAIL, u"Vk: Sending notification via callback, reason=%d", static_cast<int>(reason));
  if (GetCurrentThreadId() == initThread) {
    callback(reason);
    return ERROR_SUCCESS;
  }
  // Any other thread hands the call to the initialising thread's window.
  if (window == nullptr || !IsWindow(window)) return ERROR_NOT_READY;
  if (!PostMessageW(window, WM_VK_RUN_CALLBACK, reason, reinterpret_cast<LPARAM>(callback))) return GetLastError();
  return ERROR_SUCCESS;
}

DWORD NotifyWindow(DWORD reason, HWND listener, UINT message) {
  if (listener == nullptr) return ERROR_SUCCESS;
  XLogEx(XLOG_DETAIL, u"Vk: Sending notification via window, reason=%d", static_cast<int>(reason));
  // A listener destroyed without unregistering is simply not told.
  if (!IsWindow(listener)) return ERROR_INVALID_HANDLE;
  if (!PostMessageW(listener, message, reason, 0)) return GetLastError();
  return ERROR_SUCCESS;
}

// The results of the last notification.
DWORD Flush(const std::vector<PendingNotification>& pending) {
  DWORD result = ERROR_SUCCESS;
  for (const PendingNotification& n : pending) {
    VkEventCallback callback;
    HWND listener;
    UINT message;
    DWORD initThread;
    HWND window;
    {
      // The recipients are copied under the lock and called after its release, since a callback
      // may enter the library or block. Reading them afresh for each notification lets a callback
      // that changes the listeners affect the next one.
      std::lock_guard<std::recursive_mutex> lock(LibMutex());
      callback = Lib().callback;
      listener = Lib().listenerWindow;
      message = Lib().listenerMessage;
      initThread = Lib().initThreadId;
      window = Lib().window;
    }
    const DWORD byCallback = n.mode != 0 ? NotifyCallback(n.reason, callback, initThread, window) : ERROR_SUCCESS;
    const DWORD byWindow = n.mode != 1 ? NotifyWindow(n.reason, listener, message) : ERROR_SUCCESS;
    if (n.mode == 0) {
      result = byWindow;
    } else if (n.mode == 1) {
      result = byCallback;
    } else {
      result = byCallback != ERROR_SUCCESS ? byCallback : byWindow;
    }
  }
  return result;
}

void StartStartingTimers(DWORD reason) {
  LibraryState& s = Lib();
  if (reason == VkEventReasonWakeUp) {
    VkStartTimer(TimerWakeupPolling);
    VkStartTimer(TimerWakeupTimeout);
    return;
  }
  VkStartTimer(TimerDetectionTimeout);
  // Every subdevice looked for by polling needs the timer: a card whose
  // secondary or debug port alone is polled for would otherwise stay in
  // Starting when it arrives after the library's first look.
  if (s.card.modem.method == DetMethodDefaultPolling ||
      IsPollingMethod(DetectionKind::AppPort, s.card.appPort.method) ||
      s.card.app2Port.method == DetMethodDefaultPolling || s.card.dbgPort.method == DetMethodDefaultPolling) {
    VkStartTimer(TimerPolling);
  }
}

}  // namespace

LibraryEntry::LibraryEntry() {
  LibMutex().lock();
  ++tEntryDepth;
}

// Inner entries only unlock. For the outermost, the depth reaches 0 and the queue is emptied
// before Flush, so a callback that calls the library opens a new outermost entry and sends its own
// notifications without repeating these.
LibraryEntry::~LibraryEntry() {
  --tEntryDepth;
  if (tEntryDepth > 0) {
    LibMutex().unlock();
    return;
  }
  std::vector<PendingNotification> pending = std::move(tPending);
  tPending.clear();
  LibMutex().unlock();
  Flush(pending);
}

DWORD VkSendNotification(int mode, DWORD reason) {
  if (tEntryDepth > 0) {
    tPending.push_back({mode, reason});
    return ERROR_SUCCESS;
  }
  return Flush({{mode, reason}});
}

// Zeroing the whole field ends the text and leaves no tail of a longer earlier name in the record
// that VkGetCardInfo copies out as bytes. A text of 300 characters keeps its first 259.
void SetName(WCHAR (&field)[VK_NAME_CHARS], const std::u16string& text) {
  const std::size_t n = std::min(text.size(), VK_NAME_CHARS - 1);
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), n, field);
}

// The pointer leads into the database vector, so it goes stale when the database is cleared or
// reloaded. The check covers -1 (no card) as well as an index past the end.
const VkCardDbRecord* CurrentCard() {
  const LibraryState& s = Lib();
  if (s.card.dbIndex < 0 || static_cast<std::size_t>(s.card.dbIndex) >= s.db.size()) {
    return nullptr;
  }
  return &s.db[static_cast<std::size_t>(s.card.dbIndex)];
}

const char16_t* CardStateName(LONG state) {
  switch (state) {
    case CardStateStopped: return u"Stopped";
    case CardStateStopping: return u"Stopping";
    case CardStateStarting: return u"Starting";
    case CardStateStarted: return u"Started";
    case CardStateSuspended: return u"Suspended";
    default: return u"Unknown";
  }
}

// State is zeroed too, so a caller that needs another state sets it afterwards. The listeners and
// the port refusal lie outside these two members and survive.
void VkResetCardInfo() {
  LibraryState& s = Lib();
  std::memset(&s.info, 0, sizeof(s.info));
  s.card = CardContext{};
}

// Does not compare with the present state: a repeated call notifies again. The timers belong to
// Starting, and entering any other state stops them.
void VkSetCardState(LONG state, DWORD reason) {
  LibraryState& s = Lib();
  s.info.State = state;
  XLogEx(XLOG_DETAIL, u"Vk: Card state changed to %s", CardStateName(state));
  if (state == CardStateStopped) {
    // Both builds reset before the client hears of it, so whoever reads the
    // record on being told reads an empty one.
    VkResetCardInfo();
  }
  VkSendNotification(2, reason);
  if (state == CardStateStarting) {
    StartStartingTimers(reason);
  } else {
    VkStopAllTimers();
  }
}

void VkChangeCardState(LONG state, DWORD reason) {
  if (Lib().info.State != state) {
    VkSetCardState(state, reason);
  }
}

void VkStopCard(DWORD reason) {
  VkResetCardInfo();
  Lib().info.State = CardStateStopped;
  XLogEx(XLOG_DETAIL, u"Vk: Card state changed to %s", u"Stopped");
  VkSendNotification(2, reason);
  VkStopAllTimers();
}

// Empties the record and rebuilds the state from the devices present. The reset itself sends
// nothing. Inside VkInitialize this entry is nested, so its notifications wait for the outer one.
void VkCheckActualState(DWORD reason) {
  LibraryEntry entry;
  const char16_t* when = reason == VkEventReasonInitialization ? u"at startup..."
                         : reason == VkEventReasonWakeUp       ? u"after wake-up..."
                         : reason == VkEventReasonSuspension   ? u"after suspension..."
                                                               : u"";
  XLogEx(XLOG_DETAIL, u"Vk: Checking actual state of the system %s", when);
  VkResetCardInfo();
  XLogEx(XLOG_DETAIL, u"Vk: Card state has been silently set to CardStateStopped");
  if (VkCheckSuspensionRequest()) {
    VkChangeCardState(CardStateSuspended, reason);
    return;
  }
  bool found = false;
  if (DetectAnyCard()) {
    found = true;
    // Starting is set before the step runs, so that a state reached by the step comes later and is
    // not overwritten.
    VkChangeCardState(CardStateStarting, reason);
    VkDetectionStepAll(reason);
  }
#ifdef VK_UPDATER_BUILD
  if (Lib().osIndex >= 7 && VkDetectMbDevice(reason)) {
    found = true;
    VkChangeCardState(CardStateStarted, reason);
  }
#endif
  if (!found) {
    XLogEx(XLOG_DETAIL, u"Vk: No supported card detected");
    // The silent reset has already made the state Stopped, so VkChangeCardState would send
    // nothing; this direct notification tells the listeners that no card is left. At
    // initialisation nothing is sent.
    if (reason != VkEventReasonInitialization) {
      VkSendNotification(2, reason);
    }
  }
}

// ---- Card database ------------------------------------------------------------

DWORD InitializeCardDb(HMODULE module) {
  LibraryState& s = Lib();
  s.db.clear();
  const bool custom = module != nullptr;
  // The module outlives VkReleaseCardDb: after a load from a given module, a later call with null
  // reads that same module again, not the program's own.
  if (module != nullptr) {
    s.dbModule = module;
    s.dbModuleKnown = true;
  } else if (!s.dbModuleKnown) {
    s.dbModule = nullptr;  // the program's own module
    s.dbModuleKnown = true;
  }
  HRSRC res = FindResourceW(s.dbModule, MAKEINTRESOURCEW(101), u"VK_DATA");
  if (res == nullptr) {
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeCardDb(): FindResource failed with 0x%x", error);
    return error;
  }
  HGLOBAL loaded = LoadResource(s.dbModule, res);
  if (loaded == nullptr) {
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeCardDb(): LoadResource failed with 0x%x", error);
    return error;
  }
  const void* text = LockResource(loaded);
  if (text == nullptr) {
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeCardDb(): LockResource failed with 0x%x", error);
    return error;
  }
  const DWORD size = SizeofResource(s.dbModule, res);
  if (size == 0) {
    const DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: InitializeCardDb(): SizeOfResource failed with 0x%x", error);
    return error;
  }
  s.osIndex = VkGetOsIndex();
  if (s.osIndex == kOsIndexUnknown) {
    XLogEx(XLOG_ERROR, u"Vk: InitializeCardDb(): Could not determine OS type");
    return ERROR_NOT_READY;
  }
  XLogEx(XLOG_DETAIL, u"Vk: Loading resources from resource 0x%x (%s)",
         static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(s.dbModule)), custom ? u"custom" : u"EXE");
  ReadCardDb(static_cast<const char*>(text), size, s.osIndex, s.db);
  platform::devices::SetCardLayouts(VkCardLayouts(s.db));
  return ERROR_SUCCESS;
}

// Failure paths call this without checking how far the load got. The remembered module stays.
DWORD VkReleaseCardDb() {
  Lib().db.clear();
  platform::devices::SetCardLayouts({});
  XLogEx(XLOG_INFO, u"Vk: Card information database released");
  return ERROR_SUCCESS;
}

int VkFindGenericMbRecord() {
  const LibraryState& s = Lib();
  if (s.osIndex < 7) {
    return -1;
  }
  for (std::size_t i = 0; i < s.db.size(); ++i) {
    if (s.db[i].Model == CardModelGenericMobileBroadband && s.db[i].Supported) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace veskor

using namespace veskor;

// A repeated call succeeds without looking at its module. Each failure releases what was set up
// before it and leaves initialized false, so the call can be tried again.
VkResult VkInitialize(HMODULE module) {
  LibraryState& s = Lib();
  {
    LibraryEntry entry;
    if (s.initialized) {
      return ERROR_SUCCESS;
    }
    XLog(u"Vk: Veskor v%x.%x (%s static library, loglevel=%d)", 1, 0, u"Unicode", static_cast<int>(XGetLogLevel()));
    DWORD rc = InitializeCardDb(module);
    if (rc != ERROR_SUCCESS) {
      VkReleaseCardDb();
      return rc;
    }
    platform::devices::SetDeviceEventLog(
        [](const std::string& line) { XLogEx(XLOG_ERROR, u"Vk: %S", line.c_str()); });
    s.wakingUp = false;
    s.replugNode = 0;
  }
  // The listener thread starts and stops without the library lock, which it
  // takes itself when it enters Suspended.
  DWORD rc = VkStartListenerThread();
  if (rc != ERROR_SUCCESS) {
    LibraryEntry entry;
    VkReleaseCardDb();
    return rc;
  }
  {
    LibraryEntry entry;
    rc = InitializeNotificationWindow();
    if (rc != ERROR_SUCCESS) {
      VkReleaseNotificationWindow();
    }
  }
  if (rc != ERROR_SUCCESS) {
    // Called with the lock free: the listener thread may be waiting for the lock to enter
    // Suspended, and holding it here would keep that thread from ending within the wait.
    VkStopListenerThread(1000);
    LibraryEntry entry;
    VkReleaseCardDb();
    return rc;
  }
  // This entry lasts until the return, so no other thread enters between the state check and
  // initialized becoming true, and queued notifications go out after that.
  LibraryEntry entry;
#ifdef VK_UPDATER_BUILD
  if (s.osIndex > 6) {
    const int generic = VkFindGenericMbRecord();
    const HRESULT hr = VkMbnInitialize(generic);
    if (SUCCEEDED(hr)) {
      XLogEx(XLOG_DETAIL, u"Vk: Mobile Broadband detection successfully initialized %s third-party support",
             generic >= 0 ? u"with" : u"without");
    } else {
      XLogEx(XLOG_ERROR, u"Vk: Initializing Mobile Broadband detection failed with 0x%x", static_cast<DWORD>(hr));
    }
  }
#endif
  // Set before the state check, because delivery compares it with the current thread to choose
  // between a direct call and a post.
  s.initThreadId = GetCurrentThreadId();
  VkCheckActualState(VkEventReasonInitialization);
  s.initialized = true;
  return ERROR_SUCCESS;
}

VkResult VkShutdown() {
  LibraryState& s = Lib();
  {
    LibraryEntry entry;
    if (!s.initialized) {
      return ERROR_SUCCESS;
    }
#ifdef VK_UPDATER_BUILD
    if (s.osIndex > 6) {
      VkMbnUninitialize();
    }
#endif
    // Flush reads the listener when the entry ends, so window notifications queued during this
    // block find no recipient.
    s.listenerWindow = nullptr;
    s.listenerMessage = 0;
    VkResetCardInfo();
    s.portDenied = false;
    s.portDeniedNode = 0;
    VkReleaseNotificationWindow();
  }
  VkStopListenerThread(1000);
  LibraryEntry entry;
  const DWORD rc = VkReleaseCardDb();
  // A program in exclusive mode keeps the mutex, so its exclusive use outlasts the shutdown.
  if (!VkIsExclusiveMode()) {
    VkReleaseExclusiveMutex();
  }
  s.initThreadId = 0;
  s.initialized = false;
  return rc;
}

VkResult VkRegisterListener(HWND window, UINT message) {
  {
    LibraryEntry entry;
    if (!Lib().initialized) {
      return ERROR_NOT_READY;
    }
    Lib().listenerWindow = window;
    Lib().listenerMessage = message;
  }
  // The result is dropped: registration succeeds even when the window is already gone. A null
  // window removes the listener and posts nothing.
  NotifyWindow(VkEventReasonListenerRegistered, window, message);
  return ERROR_SUCCESS;
}

VkResult VkUnregisterListener() {
  LibraryEntry entry;
  if (!Lib().initialized) {
    return ERROR_NOT_READY;
  }
  Lib().listenerWindow = nullptr;
  Lib().listenerMessage = 0;
  return ERROR_SUCCESS;
}

// On the initialising thread the callback runs before this function returns, so the client must be
// ready for it by then. Null removes the callback, and no notification follows.
VkResult VkRegisterListenerCallback(VkEventCallback callback) {
  DWORD initThread;
  HWND window;
  {
    LibraryEntry entry;
    if (!Lib().initialized) {
      return ERROR_NOT_READY;
    }
    Lib().callback = callback;
    initThread = Lib().initThreadId;
    window = Lib().window;
  }
  NotifyCallback(VkEventReasonListenerRegistered, callback, initThread, window);
  return ERROR_SUCCESS;
}

VkResult VkGetCardInfo(VkCardInfo* info) {
  LibraryEntry entry;
  const LibraryState& s = Lib();
  if (!s.initialized) {
    return ERROR_NOT_READY;
  }
  if (info == nullptr || !VkIsValidCardInfoSize(info->cbSize)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  // A suspended library has no model to report, yet its record is returned, so the client can tell
  // suspension from an absent card.
  if (s.info.State != CardStateSuspended && s.info.Model == CardModelNone) {
    return ERROR_DEV_NOT_EXIST;
  }
  const DWORD n = std::min(info->cbSize, VkCardInfoMaxSize);
  std::memcpy(info, &s.info, n);
  // The copy has overwritten the caller's cbSize with the record's own value, so the number of
  // bytes written is put back.
  info->cbSize = n;
  return ERROR_SUCCESS;
}

BOOL VkIsApplicationPortDenied() {
  LibraryEntry entry;
  const LibraryState& s = Lib();
  return s.initialized && s.portDenied ? TRUE : FALSE;
}
