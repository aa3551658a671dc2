// The library's process-wide state and the functions its parts share.
//
// Locking: one library lock (recursive) guards the card record, the card
// state and the per-card detection state. Every entry into the library (a
// public call, a message of the notification window, the listener thread's
// own entry into Suspended) holds it through a LibraryEntry. Notifications
// raised meanwhile are queued and sent when the outermost entry of the thread
// has released the lock, so no client code ever runs under it and a reader on
// another thread always copies a whole record.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/DetectionMethod.h"
#include "carddetect/Veskor.h"
#include "platform/core/WinTypes.h"

struct HDEVNOTIFY__;

namespace veskor {

// Detection events: what a device notification was about.
enum DetectionEvent : DWORD {
  DetEvUnknown = 0,
  DetEvComPortDevIfArrived = 0x1,
  DetEvModemDevIfArrived = 0x2,
  DetEvUsbIfArrived = 0x4,
  DetEvSerEnumBusEnumIfArrived = 0x8,
  DetEvNetworkDevIfArrived = 0x10,
  DetEvDeviceNodeArrived = 0x20,
  DetEvPortArrived = 0x40,
  DetEvScReaderIfArrived = 0x80,
  DetEvDeviceNodeChanged = 0x80000000u,
};

// Per-card state, cleared with the card information.
struct CardContext {
  int dbIndex = -1;
  DWORD modemNode = 0;
  DWORD appPortNode = 0;
  DWORD app2PortNode = 0;
  DWORD dbgPortNode = 0;
  DWORD wwanNode = 0;
  DWORD readerNode = 0;
  DWORD gpsControlNode = 0;
  DWORD gpsDataNode = 0;
  bool finalPortOpened = false;
  // The application port this user may not open (the port's name; empty:
  // none), told once in the log.
  std::u16string portWithoutPermission;
  std::u16string hardwareId;
  std::u16string symbolicLink;
  BOOL needsSpecialHandling = FALSE;
  bool subdevicesExamined = false;
  bool allChildrenActive = false;
  bool readerLookedFor = false;
  bool busDeviceLookedFor = false;
  bool fakeRemovalTested = false;  // the first removal query has been answered
  DetectionMethod modem;
  DetectionMethod appPort;
  DetectionMethod app2Port;
  DetectionMethod dbgPort;
};

// Timer ids of the notification window.
enum VkTimer : UINT_PTR {
  TimerDetectionTimeout = 1,
  TimerPolling = 2,
  TimerWakeupPolling = 3,
  TimerWakeupTimeout = 4,
  TimerReplugTimeout = 5,
};
inline constexpr int kTimerCount = 5;

inline constexpr DWORD kDetectionTimeoutMs = 300000;
inline constexpr DWORD kPollingMs = 1000;
inline constexpr DWORD kWakeupTimeoutMs = 10000;
inline constexpr DWORD kWakeupTimeoutSpecialMs = 60000;
inline constexpr DWORD kReplugTimeoutMs = 35000;

// Private messages of the notification window.
inline constexpr UINT WM_VK_CHECK_STATE = 0x8000;
inline constexpr UINT WM_VK_GRAB_MUTEX = 0x8001;
inline constexpr UINT WM_VK_CE_DEVICE_CHANGED = 0x8002;
inline constexpr UINT WM_VK_RUN_CALLBACK = 0x8003;
inline constexpr UINT WM_VK_MB_ARRIVAL = 0x8004;
inline constexpr UINT WM_VK_MB_CHANGE = 0x8005;

struct LibraryState {
  VkCardInfo info{};
  CardContext card;
  // Kept across resets.
  bool initialized = false;
  HWND listenerWindow = nullptr;
  UINT listenerMessage = 0;
  VkEventCallback callback = nullptr;
  bool wakingUp = false;
  DWORD replugNode = 0;
  // The card whose application port this user may not open (its device node;
  // 0: none), kept while that card stays plugged, so that the user is told
  // after the detection timeout too.
  bool portDenied = false;
  DWORD portDeniedNode = 0;
  DWORD initThreadId = 0;
  // Card database.
  std::vector<VkCardDbRecord> db;
  int osIndex = kOsIndexUnknown;
  HMODULE dbModule = nullptr;
  bool dbModuleKnown = false;
  // Notification window.
  HWND window = nullptr;
  void* notifications[6] = {};
  bool timerRunning[kTimerCount + 1] = {};
};

LibraryState& Lib();
std::recursive_mutex& LibMutex();

// Holds the library lock for one entry; the outermost entry of a thread sends
// the notifications queued meanwhile after releasing it.
class LibraryEntry {
 public:
  LibraryEntry();
  ~LibraryEntry();
  LibraryEntry(const LibraryEntry&) = delete;
  LibraryEntry& operator=(const LibraryEntry&) = delete;
};

// Sends a notification (mode 0 window, 1 callback, other both, callback
// first); inside a library entry it is queued for the entry's end and the
// result is 0. Otherwise the result is the window's for mode 0, the
// callback's for mode 1, and for both the callback's when it is not 0, else
// the window's. The callback's: 0 (none registered, called on the
// initialising thread, or posted to the notification window), 21 when another
// thread has no notification window to post to, or the posting error. The
// window's: 0 (none registered, or posted), 6 when the listener window no
// longer exists, or the posting error. Results never change the state.
DWORD VkSendNotification(int mode, DWORD reason);

const VkCardDbRecord* CurrentCard();  // the card's database record, or null

// State machine (card information and state).
void VkResetCardInfo();
void VkSetCardState(LONG state, DWORD reason);
void VkChangeCardState(LONG state, DWORD reason);
void VkStopCard(DWORD reason);
void VkCheckActualState(DWORD reason);
const char16_t* CardStateName(LONG state);

// Card database.
DWORD InitializeCardDb(HMODULE module);
DWORD VkReleaseCardDb();
int VkFindGenericMbRecord();

// Detection engine.
bool DetectAnyCard();
bool DetectSmartCardReader();
// The sub-detections one detection step runs.
struct DetectionSteps {
  bool modem = false;
  bool appPortMux = false;    // the application port of a card with one of its own (capability 0x1)
  bool appPortNoMux = false;  // the modem's port as the application port (no capability 0x1)
  bool wwan = false;
  bool reader = false;
  bool app2 = false;
  bool dbg = false;
  bool gps = false;
  bool operator==(const DetectionSteps&) const = default;
};
// What the polling timer runs, and what a device event runs, for the card's
// detection methods and event masks.
DetectionSteps StepsForPolling(const CardContext& card);
DetectionSteps StepsForEvent(const CardContext& card, DWORD event);
bool VkDetectionStep(const DetectionSteps& steps, DWORD reason);
bool VkDetectionStepAll(DWORD reason);
bool VkDetectionStepPolling();
// Records whether the card's application port is refused to this user
// (`node`: the card's device node); a change tells the listeners.
void VkSetPortDenied(bool denied, DWORD node = 0);
bool VkRunDetectionForEvent(DWORD event);

// Notification window.
DWORD InitializeNotificationWindow();
DWORD VkReleaseNotificationWindow();
void VkStartTimer(UINT_PTR id);
void VkStopTimer(UINT_PTR id);
void VkStopAllTimers();

// Listener thread and exclusive use.
DWORD VkStartListenerThread();
void VkStopListenerThread(DWORD ms);
BOOL VkCheckSuspensionRequest();
BOOL VkIsForeignSuspensionPending();
DWORD VkGrabExclusiveMutex(DWORD timeoutMs);
DWORD VkReleaseExclusiveMutex();
BOOL VkIsExclusiveMode();
void VkSetListenerDutyWaitForSuspendAndMutex();

// Mobile Broadband (the updater's build only; the connection manager's build
// has none of it).
#ifdef VK_UPDATER_BUILD
HRESULT VkMbnInitialize(int genericIndex);
DWORD VkMbnUninitialize();
HRESULT UpdateMbDevices();
BOOL VkIsMbDevicePresent(const std::u16string& id);
BOOL VkDetectMbDevice(DWORD reason);
#endif

// Copies text into a record field, cut to 259 characters.
void SetName(WCHAR (&field)[VK_NAME_CHARS], const std::u16string& text);

}  // namespace veskor
