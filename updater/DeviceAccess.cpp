/*
 * Connects the updater's page threads to card detection, which reports changes through a window
 * message or a callback. A change notice ends in OnCardStateChanged, which renews the shared card
 * record under the card lock and sets a named event. WaitForDevice takes that event on a page
 * thread, and DetectDevice then re-reads the record, replaces the model by its family and sends
 * the page an error id if the state does not fit. The flashing library's progress notices follow a
 * separate path with its own lock, and the service and selective suspend functions stand alone. A
 * flashing step has to call ForgetDeviceAppeared before it starts, or the wait after it may take
 * an older start.
 */
#include "updater/DeviceAccess.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/devices/BusIoctl.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "updater/Seams.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

// OnCardStateChanged posts this to the active page when the device is lost, with 1200 as the
// LPARAM.
constexpr WPARAM kAppComplete = 0x8001;  // WM_APP + 1
constexpr DWORD kQuerySelSuspend = whpxrbus::IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND;
constexpr DWORD kDisableSelSuspend = whpxrbus::IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND;

// Guards the event's name and the kept handle. It is not recursive, so code that holds it must not
// call EventName or KeepDeviceAppeared.
std::mutex g_eventLock;
std::u16string g_eventName = u"DeviceAppeared";
HANDLE g_keptEvent = nullptr;
std::atomic<bool> g_pump{false};

// Guards the progress window, the sum and the weight. FlashNotifyCallback copies what it needs and
// releases the lock before it sends to the page, so a page that calls back into ProgressSum cannot
// block on it.
std::mutex g_progressLock;
HWND g_progressWindow = nullptr;
float g_sum = 0;
float g_weight = 0;

std::u16string EventName() {
  std::lock_guard<std::mutex> hold(g_eventLock);
  return g_eventName;
}

// The event lives while somebody holds a handle. The handler used to create,
// signal and close it at once: with nobody waiting yet the object (and the
// news) went with the close. The process keeps one handle from the first use
// on, so a signal waits for the wait that takes it.
void KeepDeviceAppeared() {
  std::lock_guard<std::mutex> hold(g_eventLock);
  // Manual reset and not signalled. These settings stick: while this handle is open, a later
  // CreateEventW with the same name opens the same event and ignores its own reset and signal
  // arguments.
  if (g_keptEvent == nullptr) g_keptEvent = CreateEventW(nullptr, TRUE, FALSE, g_eventName.c_str());
}

// Tries up to 60 times with a pause of 1000 ms after each failure, so a lasting failure takes
// about a minute before it returns null. The caller closes the returned handle; the event itself
// lives on through the kept one.
HANDLE OpenDeviceAppeared(bool manualReset, bool signalled, LPCWSTR failure, WORD severity) {
  std::u16string name = EventName();
  for (int attempt = 0; attempt < 60; ++attempt) {
    HANDLE event = CreateEventW(nullptr, manualReset, signalled, name.c_str());
    if (event != nullptr) return event;
    XLogEx(severity, u"%s", failure);
    Sleep(1000);
  }
  return nullptr;
}

// Waits on `handle`; in console mode the thread's messages are dispatched
// meanwhile (card detection lives on this thread there).
DWORD Wait(HANDLE handle, DWORD timeoutMs) {
  if (!g_pump.load()) return WaitForSingleObject(handle, timeoutMs);
  const DWORD begin = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, which is 32 ms.
    DWORD elapsed = GetTickCount() - begin;
    // The last look with a zero wait still catches a signal that came while messages were being
    // dispatched.
    if (elapsed >= timeoutMs) return WaitForSingleObject(handle, 0);
    // Waits in slices of at most 50 ms so that messages are served between them; a timeout of 120
    // ms becomes about 50, 50 and 20. Any result but a timeout, a failed wait included, goes
    // straight to the caller.
    DWORD result = WaitForSingleObject(handle, std::min<DWORD>(50, timeoutMs - elapsed));
    if (result != WAIT_TIMEOUT) return result;
  }
}

void PumpingSleep(DWORD ms) {
  if (!g_pump.load()) return Sleep(ms);
  // Nobody else can signal this unnamed event, so the wait runs its full time while Wait
  // dispatches messages.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Wait(never, ms);
  CloseHandle(never);
}

// Without a user interface or a page the message is dropped, so callers need no check of their
// own.
void SendToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->Send(page, message, wParam, lParam);
}

}  // namespace

// Windows gives the same number for the same string throughout a session, so the text must match
// exactly wherever the message is registered. The static keeps the number after the first call;
// the two functions below work the same way.
UINT UwmCardStateChanged() {
  static UINT message = RegisterWindowMessageW(u"UWM_CARD_STATE_CHANGED-{07AFCBEA-DF59-43e4-9348-E2213D681348}");
  return message;
}
UINT UwmAppSend() {
  static UINT message = RegisterWindowMessageW(u"UWM_APP_SEND-{02848BB3-7C66-4a6b-8082-AF282443BCD9}");
  return message;
}
UINT UwmCardDetectionStateMsg() {
  static UINT message =
      RegisterWindowMessageW(u"UWM_CARD_DETECTION_STATE_MSG-{E1849114-AF0E-4e11-AE72-804133007E76}");
  return message;
}

void SetDeviceAppearedName(const std::u16string& name) {
  std::lock_guard<std::mutex> hold(g_eventLock);
  // Closing the kept handle drops a start still pending on the old event unless another handle
  // holds it. The next KeepDeviceAppeared creates the event under the new name, so the name should
  // be set before the first wait.
  if (g_keptEvent != nullptr) CloseHandle(g_keptEvent);
  g_keptEvent = nullptr;
  g_eventName = name;
}

void SetPumpWhileWaiting(bool pump) { g_pump.store(pump); }

// CVkHelper

CVkHelper::CVkHelper() {
  card_.cbSize = VkCardInfoSizeGpsDataPortName;
}

CVkHelper::~CVkHelper() { Cleanup(); }

DWORD CVkHelper::OwnVkInitialize(HWND window) {
  // Comes before the listener is registered, so that a start reported right away finds an event
  // that lasts until someone waits.
  KeepDeviceAppeared();
  CardLockGuard lock;
  DWORD exclusive = 0;
  if (!exclusive_) {
    // A refusal does not stop the initialisation below, but no listener is registered then and the
    // refusal is what the caller gets. If exclusive use is already held, `exclusive` stays 0 and a
    // repeated call registers its listener again.
    exclusive = Card().EnterExclusiveMode(2048);
    if (exclusive != 0) {
      XLogEx(XLOG_ERROR, u"CVkHelper::OwnVkInitialize, VkEnterExclusiveMode: 0x%x.", exclusive);
    } else {
      exclusive_ = 1;
      XLogEx(XLOG_DETAIL, u"CVkHelper::OwnVkInitialize, VkEnterExclusiveMode: OK.");
    }
  }
  if (!initialised_) {
    // A failure here is only logged; the flag stays 0, so the next call tries again.
    DWORD result = Card().Initialize();
    if (result != 0) {
      XLogEx(XLOG_ERROR, u"CVkHelper::OwnVkInitialize, VkInitialize failed: %d.", result);
    } else {
      initialised_ = 1;
      XLogEx(XLOG_DETAIL, u"CVkHelper::OwnVkInitialize, VkInitialize: OK.");
    }
  }
  if (exclusive == 0) {
    if (window != nullptr) {
      // Stored before the registration, because OwnVkUnInitialized goes by this window when it
      // decides whether to unregister.
      window_ = window;
      DWORD result = Card().RegisterListener(window, UwmCardStateChanged());
      if (result != 0) {
        XLogEx(XLOG_ERROR, u"CVkHelper::OwnVkInitialize, VkRegisterListener failed: 0x%d.", result);
        return result;
      }
    } else {
      Card().RegisterListenerCallback(&VkEventCallback);
    }
    listenerRegistered_ = 1;
  }
  return exclusive;
}

DWORD CVkHelper::RetrieveCardInfo() {
  DWORD result;
  {
    CardLockGuard lock;
    XLogEx(XLOG_DETAIL, u"CVkHelper::RetrieveCardInfo, Entered CriticalSection!");
    // Cleared before the read, so the previous card's data is not left standing when the read
    // fails. The size field has to be filled in again after each clearing, before the record goes
    // to GetCardInfo.
    card_ = VkCardInfo{};
    card_.cbSize = VkCardInfoSizeGpsDataPortName;
    result = Card().GetCardInfo(&card_);
  }
  XLogEx(XLOG_DETAIL, u"CVkHelper::RetrieveCardInfo, Left CriticalSection!");
  if (result != 0) {
    XLogEx(XLOG_DETAIL, u"CVkHelper::RetrieveCardInfo, VkGetCardInfo: %d.", result);
    return kErrNoCardInfo;
  }
  XLogEx(XLOG_DETAIL, u"CVkHelper::RetrieveCardInfo, returned: OK.");
  return 0;
}

void CVkHelper::Cleanup() {
  // Undoes the set-up in reverse: shutdown first, then exclusive use is given up. The flags are
  // cleared even when a call fails, so a second Cleanup, such as the destructor's after
  // OwnVkUnInitialized, does not repeat the calls.
  if (initialised_) {
    DWORD result = Card().Shutdown();
    if (result != 0) {
      XLogEx(XLOG_WARNING, u"CVkHelper::Cleanup, VkShutdown: %d.", result);
    } else {
      XLogEx(XLOG_DETAIL, u"CVkHelper::Cleanup, VkShutdown: OK.");
    }
  }
  if (exclusive_) {
    DWORD result = Card().LeaveExclusiveMode();
    if (result != 0) {
      XLogEx(XLOG_WARNING, u"CVkHelper::Cleanup, VkLeaveExclusiveMode: %d.", result);
    } else {
      XLogEx(XLOG_DETAIL, u"CVkHelper::Cleanup, VkLeaveExclusiveMode: OK.");
    }
  }
  initialised_ = exclusive_ = listenerRegistered_ = 0;
  window_ = nullptr;
  card_ = VkCardInfo{};
  card_.cbSize = VkCardInfoSizeGpsDataPortName;
}

void CVkHelper::OwnVkUnInitialized() {
  if (window_ != nullptr) {
    // The listener goes before the shutdown in Cleanup, which also clears the window this test
    // depends on.
    Card().UnregisterListener();
    XLogEx(XLOG_ERROR, u"CVkHelper::OwnVkUnInitialized, VkUnregisterListener: OK.");
  }
  Cleanup();
}

VkCardInfo CVkHelper::CopyCard() const {
  CardLockGuard lock;
  // The copy is made before the guard is released, so the caller gets a consistent record and
  // needs no lock to use it.
  return card_;
}

void CVkHelper::SetCard(const VkCardInfo& card) {
  CardLockGuard lock;
  card_ = card;
}

CVkHelper& VkHelper() {
  // Built on first use and destroyed at process exit, where the destructor runs Cleanup if nobody
  // did so earlier.
  static CVkHelper helper;
  return helper;
}

// Card-state handling

void OnCardStateChanged(bool sheet, HWND activePage) {
  const char16_t* who = sheet ? u"CSheetMain::OnCardStateChanged" : u"CFlashServices::VkEventCallback";
  XLogEx(XLOG_WARNING, u"%s, UWM_CARD_STATE_CHANGED is fired.", who);
  // Held to the end of the handler, including the pause before the signal. WaitForDevice does not
  // take this lock while it waits, but a thread that wants the card record is held up until the
  // handler is done.
  CardLockGuard lock;
  XLogEx(XLOG_DETAIL, u"%s, Entered Critical Section", who);
  // Read into a local first, so the shared record takes over new data only from a started card
  // with a model.
  VkCardInfo local{};
  local.cbSize = VkCardInfoSizeGpsDataPortName;
  DWORD result = Card().GetCardInfo(&local);
  VkCardInfo& shared = VkHelper().Record();
  // The sheet's handler empties the shared record at once, so it stays empty after a failed read
  // or in another state. The callback variant keeps the old record in those cases and clears it
  // only for a lost device.
  if (sheet) {
    shared = VkCardInfo{};
    shared.cbSize = VkCardInfoSizeGpsDataPortName;
  }
  // 55 is the Windows error ERROR_DEV_NOT_EXIST.
  if (result == 55) {
    XLogEx(XLOG_WARNING, u"%s, device doesn't exist.", who);
    if (sheet && AppState().reportDeviceLoss) {
      CString text;
      if (UiApi* ui = Ui(); ui != nullptr) {
        if (!LoadUiString(1036, text)) text = u"Application error.";
        ui->MessageBox(text, CString(), kMbOk | kMbIconExclamation);
      }
      // Posted rather than sent, so the handler does not wait for the page while it holds the card
      // lock.
      if (activePage != nullptr) PostMessageW(activePage, static_cast<UINT>(kAppComplete), 0, 1200);
    }
    shared = VkCardInfo{};
    shared.cbSize = VkCardInfoSizeGpsDataPortName;
  } else if (result != 0) {
    XLogEx(XLOG_WARNING, u"%s, VkGetCardInfo() failed with error 0x%x!", who, result);
  } else if (local.State == CardStateStarted) {
    // A started card with model 0 leaves the shared record alone, yet the event below is still
    // signalled.
    if (local.Model != 0) {
      shared = local;
      XLogEx(XLOG_DETAIL, u"%s, DebugPortName = %s.", who, local.DebugPortName);
      XLogEx(XLOG_DETAIL, u"%s, ApplicationPortName = %s.", who, local.ApplicationPortName);
      XLogEx(XLOG_DETAIL, u"%s, SmartCardReaderName = %s.", who, local.SmartCardReaderName);
      if (sheet) {
        XLogEx(XLOG_DETAIL, u"%s, BusDeviceName = %s.", who, local.BusDeviceName);
        XLogEx(XLOG_DETAIL, u"%s, DedicatedWwanPortName = %s.", who, local.DedicatedWwanPortName);
      }
      XLogEx(XLOG_DETAIL, u"%s, cardDriverCapabilities = %x.", who, local.cardDriverCapabilities);
    }
    KeepDeviceAppeared();
    std::u16string failure = std::u16string(who) + u", CreateEvent failed to create DeviceAppeared event";
    // With the kept handle open this only opens the existing event, so the "signalled" argument
    // has no effect and waiters are released by SetEvent after the pause.
    HANDLE event = OpenDeviceAppeared(true, true, failure.c_str(), XLOG_WARNING);
    if (event != nullptr) {
      PumpingSleep(2000);
      SetEvent(event);
      CloseHandle(event);
    }
  } else if (local.State == CardStateSuspended) {
    XLogEx(XLOG_WARNING, u"%s, Veskor got suspended, acknowledging it...", who);
    DWORD ack = Card().AcknowledgeSuspension();
    XLogEx(XLOG_WARNING, u"%s, Suspension acknowledged with 0x%x", who, ack);
  }
  XLogEx(XLOG_DETAIL, u"%s, Left Critical Section", who);
}

// The reason is not used, since the handler asks for the card's state itself.
void VkEventCallback(DWORD) { OnCardStateChanged(false, nullptr); }

void ForgetDeviceAppeared() {
  // Called before the lock is taken, because it takes the same lock. It also opens an event that
  // already exists under this name, so a start pending there is cleared too.
  KeepDeviceAppeared();
  std::lock_guard<std::mutex> hold(g_eventLock);
  if (g_keptEvent != nullptr) ResetEvent(g_keptEvent);
}

DWORD WaitForDevice(DWORD timeoutMs) {
  KeepDeviceAppeared();
  HANDLE event = OpenDeviceAppeared(false, false, u"CFlashServices::WaitForDevice: CreateEvent failed to create DeviceAppeared event.",
                                    XLOG_ERROR);
  if (event == nullptr) return kErrNoDevice;
  // A failed wait counts as no device, just like a timeout.
  if (Wait(event, timeoutMs) != WAIT_OBJECT_0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::WaitForDevice: Device didn't appear.");
    CloseHandle(event);
    return kErrNoDevice;
  }
  XLogEx(XLOG_ERROR, u"CFlashServices::WaitForDevice: Device appeared.");
  // The event is manual-reset, so it stays set until this call. Without it the next wait would
  // return at once on the start already taken.
  ResetEvent(event);
  CloseHandle(event);
  PumpingSleep(5000);
  return 0;
}

DWORD MapCardFamily(DWORD model) {
  struct Range {
    DWORD first, last, family;
    bool powerOff;
  };
  static constexpr Range kRanges[] = {
      {2305, 2305, 2304, true},  {2817, 2818, 2816, false}, {2848, 2850, 2816, false}, {2851, 2851, 2819, false},
      {3104, 3104, 3072, true},  {3328, 3328, 2560, false}, {4352, 4352, 3840, true},  {4384, 4384, 3840, true},
      {3841, 3843, 3840, false}, {3872, 3875, 3840, false}, {5120, 5120, 3840, false}, {5152, 5152, 3840, false},
      {4640, 4640, 4608, false}, {4896, 4896, 4864, false}, {6912, 6912, 6400, true},  {6400, 6400, 6400, false},
      {6656, 6656, 6400, false}, {7936, 7936, 7168, true},  {7168, 7170, 7168, false}, {7424, 7424, 7168, false},
      {7680, 7683, 7168, false},
  };
  // Both ends of a range are included: 2850 gives 2816, while 2851 gives 2819. A model outside the
  // table is its own family, and each family in the table maps to itself, so mapping a record
  // twice does no harm. The power-off flag is only ever set here, so a later unmarked model does
  // not clear it.
  for (const auto& range : kRanges) {
    if (model >= range.first && model <= range.last) {
      if (range.powerOff) AppState().powerOffAfterUpdate = 1;
      return range.family;
    }
  }
  return model;
}

DWORD DetectDevice(HWND page) {
  UINT error = 0;
  if (WaitForDevice(30000) == kErrNoDevice) {
    XLogEx(XLOG_ERROR, u"CFlashServices::WaitForDevice: Device didn't detected.");
    error = 1028;
  } else if (DWORD result = VkHelper().RetrieveCardInfo(); result != 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::DetectDevice, RetrieveCardInfo: 0x%d.", result);
    error = 1028;
  } else {
    LONG state;
    DWORD family;
    {
      CardLockGuard lock;
      VkCardInfo& card = VkHelper().Record();
      // The family replaces the model in the shared record, so later readers see the family until
      // a new start or refresh stores the model again. State and family are copied under the same
      // lock so that they belong together.
      card.Model = static_cast<LONG>(MapCardFamily(static_cast<DWORD>(card.Model)));
      state = card.State;
      family = static_cast<DWORD>(card.Model);
    }
    XLogEx(XLOG_DETAIL, u"CFlashServices::DetectDevice: Card state: %d.", state);
    if (state == CardStateStarted) return 0;
    if (state == CardStateStarting) {
      // Family 2304 is accepted while still starting; other families in that state get 1030.
      if (family == 2304) return 0;
      error = 1030;
    } else {
      if (state > CardStateStarted) XLogEx(XLOG_ERROR, u"CFlashServices::DetectDevice: unexpected card state.");
      error = 1029;
    }
  }
  // Sent after the card lock is released. The return value tells the caller that the page already
  // has the error.
  SendToPage(page, UwmCardDetectionStateMsg(), 0, error);
  return kErrShown;
}

// Flashing library hooks

int FlashLibraryCallback(const WCHAR* text) {
  XLogEx(XLOG_ERROR, u"FlashLibraryCallback: %s.", text);
  return 0;
}

void SetProgressWindow(HWND page) {
  std::lock_guard<std::mutex> hold(g_progressLock);
  g_progressWindow = page;
}

void SetProgressSum(float sum) {
  std::lock_guard<std::mutex> hold(g_progressLock);
  // The weight is left as it is; the next section notice sets it.
  g_sum = sum;
}

float ProgressSum() {
  std::lock_guard<std::mutex> hold(g_progressLock);
  return g_sum;
}

int FlashNotifyCallback(int code, DWORD value, void* userData) {
  HWND page;
  {
    std::lock_guard<std::mutex> hold(g_progressLock);
    page = g_progressWindow;
  }
  // A mismatch is only logged, and progress still goes to the window set by SetProgressWindow.
  if (userData != page) XLogEx(XLOG_WARNING, u"CFlashServices::FlashNotifyCallback: lParam?");
  if (code == 100) {
    // A section of no steps is one step, not a division by zero.
    DWORD steps = std::max<DWORD>(1, value & 0xFFFF);
    // The high word is the section's share and the low word its number of steps: 0x00140004 means
    // 20 spread over 4 steps, so 5 for each.
    float weight = static_cast<float>(value >> 16) / static_cast<float>(steps);
    {
      std::lock_guard<std::mutex> hold(g_progressLock);
      g_weight = weight;
    }
    XLogEx(XLOG_DETAIL, u"CFlashServices::FlashNotifyCallback: NOTIFY_STARTING_NEW_SECTION, %f, %d.",
           static_cast<double>(weight), static_cast<int>(steps));
  } else if (code == 101) {
    float sum;
    {
      std::lock_guard<std::mutex> hold(g_progressLock);
      // `value` is the number of steps done, with 0 counted as one. The sum runs on across
      // sections; a new section changes only the weight.
      g_sum += g_weight * static_cast<float>(value == 0 ? 1 : value);
      sum = g_sum;
    }
    XLogEx(XLOG_DETAIL, u"CFlashServices::FlashNotifyCallback: NOTIFY_STEP, %f.", static_cast<double>(sum));
    // Sections that report more steps than they announced must not push the
    // bar past its end.
    int position = std::clamp(static_cast<int>(sum * 0.85f), 0, 100);
    SendToPage(page, kAppFlashEngineNotification, 0, position);
  } else {
    XLogEx(XLOG_DETAIL, u"CFlashServices::FlashNotifyCallback: %d, %d, %d.", code, static_cast<int>(value >> 16),
           static_cast<int>(value & 0xFFFF));
    // WPARAM 1 marks a notice code in LPARAM, whereas 0 above marks a bar position.
    SendToPage(page, kAppFlashEngineNotification, 1, code);
  }
  return 0;
}

// Services and the bus device

BOOL ControlServiceByName(const std::u16string& name, bool start, DWORD& error) {
  DWORD result = System().ControlService(name, start);
  if (result == 0) return TRUE;
  // Written only on failure, so the caller must not read it after TRUE.
  error = result;
  if (start) {
    XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: StartService failed to start the service, %d", result);
  } else {
    XLogEx(XLOG_ERROR, u"CFlashServices::UpdateFirmware: ControlService failed to pause the service, %d", result);
  }
  return FALSE;
}

DWORD GetSelSuspendState(const CString& busDevice) {
  HANDLE device = System().OpenBusDevice(std::u16string(busDevice.View()));
  if (device == INVALID_HANDLE_VALUE) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, Failed to open port: 0x%x", error);
    return error;
  }
  DWORD state[2] = {};
  DWORD returned = 0;
  if (!System().BusIoControl(device, kQuerySelSuspend, state, sizeof state, &returned)) {
    // Taken before the log and the close, either of which could replace the thread's last error.
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, Failed to read state of SelSuspend: 0x%x", error);
    System().CloseBusDevice(device);
    return error;
  }
  // The first word holds flags and the second the timeout. A first word of 3 means supported and
  // enabled but not active. Only the supported bit decides the result; the rest is just logged.
  XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, SelSuspend suported\t= %d", state[0] & 1);
  XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, SelSuspend enabled\t\t= %d", (state[0] >> 1) & 1);
  XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, SelSuspend active\t\t= %d", (state[0] >> 2) & 1);
  XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, SelSuspend timeout\t\t= %d", state[1]);
  if ((state[0] & 1) == 0) {
    XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, SelSuspendNotSupported");
    System().CloseBusDevice(device);
    return static_cast<DWORD>(E_FAIL);
  }
  if (!System().CloseBusDevice(device)) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, Failed to close the port: 0x%x", error);
    return error;
  }
  return kSelSuspendSupported;
}

DWORD DisableSelSuspend(const CString& busDevice) {
  HANDLE device = System().OpenBusDevice(std::u16string(busDevice.View()));
  if (device == INVALID_HANDLE_VALUE) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::DisableSelSuspend, Failed to open port: 0x%x", error);
    return error;
  }
  DWORD returned = 0;
  // The request carries no data either way. Support is not checked here, so a caller that needs to
  // know asks GetSelSuspendState first.
  if (!System().BusIoControl(device, kDisableSelSuspend, nullptr, 0, &returned)) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::DisableSelSuspend, Failed to change state of SelSuspend to disable: 0x%x",
           error);
    System().CloseBusDevice(device);
    return error;
  }
  XLogEx(XLOG_ERROR, u"CFlashServices::DisableSelSuspend, Succeeded!");
  // A failed close is returned as an error even though the driver has already accepted the
  // request.
  if (!System().CloseBusDevice(device)) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"CFlashServices::GetSelSuspendState, Failed to close handle: 0x%x", error);
    return error;
  }
  return kSelSuspendDisabled;
}

}  // namespace updater
