/*
 * Runs a thread that turns queued requests into calls on the Cx library and library events into
 * cache updates and window messages. Requests enter through HandleThreadMessage, which passes each
 * to an On... handler; events and errors enter through static callbacks that find the object
 * through g_worker. The Read... helpers query the library, write the result to the shared cache
 * and mostly post a notice, so the main window reads state from the cache and not from the
 * library. Start must come before any request is posted, and Stop waits until ExitInstance has
 * shut the library down.
 */
#include "connmgr/services/WorkerThread.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "connmgr/services/CxHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/internal/TextUtil.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/UssdApi.h"
#include "platform/system/Locale.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace {

// The library callbacks and timer procedures carry no object pointer, so they reach the worker
// through this one. InitInstance sets it; clearing goes through a compare-exchange, so an object
// can only remove itself and never a successor.
std::atomic<CWorkerThread*> g_worker{nullptr};

// Shared by the radio, device-check and statistics timers, so each of them ticks about once a
// second while it runs.
constexpr DWORD kTimerPeriodMs = 1000;
constexpr DWORD kManualSelectionWaitMs = 60000;
// Counted from periodStart_ while the reported device state is not yet believed; see
// OnCheckDeviceStateTimer.
constexpr ULONGLONG kUnreliablePeriodSeconds = 20;
// The radio state is polled only this long after lastNetworkInformationTime_ was last set; see
// OnRadioStateTimer.
constexpr ULONGLONG kRadioPollSeconds = 30;
constexpr HRESULT kCmeSimNotInserted = CxMakeCmeError(10);
constexpr HRESULT kCmeSimPukRequired = CxMakeCmeError(12);
constexpr HRESULT kCmeApnRefused = CxMakeCmeError(25);
constexpr HRESULT kUnsupportedFirmware = CxMakeLibraryError(CX_E_UNSUPPORTED_FIRMWARE);

// Only states 1 and 5 count as registered. ReadNetworkInformation asks for the operator in these
// states alone, and OnManualNetworkSelectionTimer stays quiet when the CS or the PS state is one
// of them.
bool IsRegistered(INT state) { return state == 1 || state == 5; }

CString Field(const WCHAR* buffer) { return CString(buffer); }

}  // namespace

// ---- Posted texts -------------------------------------------------------------

LPWSTR AllocPostedText(LPCWSTR text, std::size_t minChars) {
  std::size_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  // The larger of the two lengths wins, plus one for the terminator: a text of 4 characters with
  // minChars 256 gets 257 characters. Null text with minChars 0 still gets one character, so the
  // result is an empty string and not null.
  std::size_t size = (length > minChars ? length : minChars) + 1;
  // The parentheses zero the whole block. The copy below leaves out the terminator and relies on
  // this.
  auto* block = new WCHAR[size]();
  if (text != nullptr) std::memcpy(block, text, length * sizeof(WCHAR));
  return block;
}

void WipeText(LPWSTR text) {
  if (text == nullptr) return;
  // Through a volatile pointer, so the wipe is not dropped as a dead store
  // before the free.
  volatile WCHAR* p = text;
  // Stops at the first zero, so only the characters before the terminator are overwritten. Each
  // one is tested before it is cleared, and the index then moves on, so the loop does not stop on
  // its own zeros.
  for (std::size_t i = 0; p[i] != 0; ++i) p[i] = 0;
}

void FreePostedText(LPWSTR text, bool secret) {
  if (text == nullptr) return;
  // The wipe has to come before the delete, as the block may not be touched afterwards.
  if (secret) WipeText(text);
  delete[] text;
}

void FreePostedRecord(const MSG& msg) {
  auto text = [](WPARAM value) { return reinterpret_cast<LPWSTR>(value); };
  // A profile travels in lParam both as a request and as a result, so it is dealt with before the
  // direction of the message matters.
  if (msg.message == WM_APP_PROFILE) {
    delete reinterpret_cast<CProfile*>(msg.lParam);
  } else if (msg.hwnd == nullptr) {
    // Requests to the worker. The same message numbers carry other things on their way to a
    // window, so the two switches must not be merged.
    switch (msg.message) {
      case WM_APP_SET_PIN_MODE:
      case WM_APP_ENTER_PIN: FreePostedText(text(msg.lParam), true); break;
      case WM_APP_ENTER_PUK:
      case WM_APP_CHANGE_PIN:
        FreePostedText(text(msg.wParam), true);
        FreePostedText(text(msg.lParam), true);
        break;
      case WM_APP_USSD_REQUEST: FreePostedText(text(msg.wParam), false); break;
      case WM_APP_SMS_REQUEST: delete reinterpret_cast<CxPhysicalSmsMessage*>(msg.lParam); break;
      case WM_APP_NETWORK_SELECTION: delete reinterpret_cast<CxNetworkInformation*>(msg.lParam); break;
      case WM_APP_PHONEBOOK_REQUEST: delete reinterpret_cast<CxSimPhonebookEntry*>(msg.lParam); break;
      default: break;
    }
  } else {
    switch (msg.message) {
      case WM_APP_SMS_EVENT:
        // The other SMS events are posted without a record; only the class 0 event owns one.
        if (msg.wParam == SMS_EVENT_CLASS0) delete reinterpret_cast<CxPhysicalSmsMessage*>(msg.lParam);
        break;
      case WM_APP_SMS_REQUEST: delete reinterpret_cast<CxPhysicalSmsMessage*>(msg.lParam); break;
      case WM_APP_NETWORK_SELECTION:
        // The worker's own answer uses REPLY_MARKER and carries nothing. With REQUEST_MARKER the
        // pointer may still be null, for automatic selection, and deleting null does nothing.
        if (msg.wParam == REQUEST_MARKER) delete reinterpret_cast<CxNetworkInformation*>(msg.lParam);
        break;
      case WM_APP_PHONEBOOK_EVENT:
      case WM_APP_PHONEBOOK_REQUEST:
        // Events 0 and 1 hand an entry back after a write or a delete. Event 2 is the notice from
        // ReadPhoneBook that the book was read again, and it has no entry.
        if (msg.message == WM_APP_PHONEBOOK_REQUEST || msg.wParam != 2) {
          delete reinterpret_cast<CxSimPhonebookEntry*>(msg.lParam);
        }
        break;
      case WM_APP_USSD_RESPONSE: FreePostedText(text(msg.lParam), false); break;
      default: break;
    }
  }
}

// ---- Life cycle ---------------------------------------------------------------

CWorkerThread::CWorkerThread(HWND mainWindow, HINSTANCE instance, AskYesNo ask)
    : mainWindow_(mainWindow), instance_(instance), ask_(std::move(ask)) {}

// Stop returns only after the thread has run ExitInstance, which has already cleared g_worker. The
// exchange here covers an object whose InitInstance was called directly, without Start. It needs a
// local variable because a failed exchange writes the pointer it found into it.
CWorkerThread::~CWorkerThread() {
  Stop();
  CWorkerThread* self = this;
  g_worker.compare_exchange_strong(self, nullptr);
}

bool CWorkerThread::Start() {
  // The thread's queue must exist before Stop can post WM_QUIT to it.
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // ThreadMain signals ready_ before it calls InitInstance, so Start can return while the library
  // is still starting. Requests posted in that time wait in the queue until the loop begins.
  thread_ = CreateThread(nullptr, 0, &CWorkerThread::ThreadMain, this, 0, &threadId_);
  // Without a thread nobody would signal the event and the wait would not end. The event can be
  // closed afterwards because the thread uses it only once.
  if (thread_ != nullptr) WaitForSingleObject(ready_, INFINITE);
  CloseHandle(ready_);
  ready_ = nullptr;
  return thread_ != nullptr;
}

// Does nothing without a running thread, so a second call, such as the destructor's, is harmless.
// The quit message ends the loop in ThreadMain, and the wait then covers ExitInstance too. A
// request still being handled is finished first, so this can take as long as the library call it
// makes.
void CWorkerThread::Stop() {
  if (thread_ == nullptr) return;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI CWorkerThread::ThreadMain(LPVOID parameter) {
  auto* self = static_cast<CWorkerThread*>(parameter);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
  SetEvent(self->ready_);
  if (!self->InitInstance()) return 1;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The timers have no window, so their WM_TIMER messages arrive with a null hwnd.
    // HandleThreadMessage refuses them, and DispatchMessageW then calls the timer procedure on
    // this thread.
    if (msg.hwnd != nullptr || !self->HandleThreadMessage(msg)) DispatchMessageW(&msg);
  }
  return static_cast<DWORD>(self->ExitInstance());
}

void CWorkerThread::PumpQueued() {
  MSG msg;
  // Handles what is already queued and returns as soon as the queue is empty, without waiting.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Removing WM_QUIT here would hide it from the loop in ThreadMain, which would run on while
    // Stop waits for it. It is therefore posted again with the same exit code.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (msg.hwnd != nullptr || !HandleThreadMessage(msg)) DispatchMessageW(&msg);
  }
}

BOOL CWorkerThread::InitInstance() {
  // Set before the library starts, so that an event raised during Initialize already finds the
  // worker.
  g_worker.store(this);
  // A failure is only logged. The thread runs on and returns TRUE, and later library calls report
  // their own errors.
  HRESULT hr = Cx().Initialize(instance_, &CWorkerThread::StaticEvent, &CWorkerThread::StaticError);
  // A library that did not start explains every later failure: say so plainly.
  XLogEx(FAILED(hr) ? XLOG_ERROR : XLOG_DETAIL, u"Dv: CxInitialize finished with 0x%x", hr);
  CString application = connmgr::GetApplicationName();
  Cx().SetRasEntryName(application);
  XLogEx(XLOG_INFO, u"Dv: [%d] Library has been initialized", GetCurrentThreadId());
  // The null window ties the timer to this thread's message queue, so the procedure runs between
  // requests and not in parallel with them.
  radioTimer_ = SetTimer(nullptr, 0, kTimerPeriodMs, &CWorkerThread::RadioTimerProc);
  GetUssdApi().Init(GetUserDefaultUILanguage(), application);
  return TRUE;
}

int CWorkerThread::ExitInstance() {
  // Every timer is killed and its id zeroed first, so that no tick calls the library after it has
  // been shut down.
  for (UINT_PTR* timer : {&radioTimer_, &statisticsTimer_, &manualSelectionTimer_, &checkTimer_}) {
    if (*timer != 0) KillTimer(nullptr, *timer);
    *timer = 0;
  }
  XLogEx(XLOG_INFO, u"Dv: CWorkerThread::ExitInstance");
  // The callbacks are taken away before Shutdown, so events raised by shutting down do not enter a
  // worker that is ending.
  Cx().SetCallbacks(nullptr, nullptr);
  Cx().Shutdown();
  XLogEx(XLOG_INFO, u"Dv: Library has been shut down");
  // The connection that was up when the program ended is history too: its
  // Disconnected event no longer reaches this thread.
  EndConnectionRecord();
  GetUssdApi().ShutDown();
  CWorkerThread* self = this;
  g_worker.compare_exchange_strong(self, nullptr);
  return 0;
}

// Passes ownership on with each record: the unique_ptr handlers free theirs on every return path,
// while the handlers that take an LPWSTR must call FreePostedText themselves. False means the
// message is no request, which the loops answer by dispatching it. A new request with a record
// also needs a case in FreePostedRecord.
bool CWorkerThread::HandleThreadMessage(const MSG& msg) {
  switch (msg.message) {
    case WM_APP_TECHNOLOGY_MODE: OnSetTechnologySelectionMode(msg.lParam); return true;
    case WM_APP_SET_PIN_MODE: OnSetPinMode(msg.wParam, reinterpret_cast<LPWSTR>(msg.lParam)); return true;
    case WM_APP_PROFILE: OnApplyProfile(std::unique_ptr<CProfile>(reinterpret_cast<CProfile*>(msg.lParam))); return true;
    case WM_APP_CONNECTION: OnConnect(msg.lParam); return true;
    case WM_APP_DIAGNOSTICS: OnDiagnosticsChanged(); return true;
    case WM_APP_SMS_REQUEST:
      OnSmsMessage(msg.wParam, std::unique_ptr<CxPhysicalSmsMessage>(reinterpret_cast<CxPhysicalSmsMessage*>(msg.lParam)));
      return true;
    case WM_APP_STATISTICS: OnUpdateStatistics(); return true;
    case WM_APP_NETWORK_SELECTION:
      OnSetNetworkSelectionMode(std::unique_ptr<CxNetworkInformation>(reinterpret_cast<CxNetworkInformation*>(msg.lParam)));
      return true;
    case WM_APP_NETWORK_SCAN: OnScanNetworks(); return true;
    case WM_APP_PHONEBOOK_REQUEST:
      OnSimPhonebookEntry(msg.wParam, std::unique_ptr<CxSimPhonebookEntry>(reinterpret_cast<CxSimPhonebookEntry*>(msg.lParam)));
      return true;
    case WM_APP_SET_LED: OnSetSoftwareLedState(msg.wParam); return true;
    case WM_APP_USSD_REQUEST: OnUssd(reinterpret_cast<LPWSTR>(msg.wParam)); return true;
    case WM_APP_ENTER_PIN: OnEnterPinCode(reinterpret_cast<LPWSTR>(msg.lParam)); return true;
    case WM_APP_ENTER_PUK: OnEnterPukCode(reinterpret_cast<LPWSTR>(msg.wParam), reinterpret_cast<LPWSTR>(msg.lParam)); return true;
    case WM_APP_CHANGE_PIN: OnChangePinCode(reinterpret_cast<LPWSTR>(msg.wParam), reinterpret_cast<LPWSTR>(msg.lParam)); return true;
    default: return false;
  }
}

// ---- Callbacks and timers -------------------------------------------------------

void CWorkerThread::StaticEvent(DWORD event, UINT_PTR parameter) {
  if (CWorkerThread* worker = g_worker.load()) {
    worker->OnEventCallback(event, parameter);
  } else if (event == EventTemporaryPhysicalSmsMessageArrived || event == EventSmsStatusReportArrived ||
             event == EventUssdResultArrived || event == EventLogicalSmsMessageArrived) {
    // With no worker left nobody handles the event, but these four kinds still bring a record that
    // belongs to the library's allocator. For other events the parameter may be a plain number, so
    // it must not be freed.
    Cx().FreeMemory(reinterpret_cast<void*>(parameter));
  }
}

void CWorkerThread::StaticError(DWORD type, HRESULT primary, HRESULT secondary) {
  if (CWorkerThread* worker = g_worker.load()) worker->OnErrorCallback(type, primary, secondary);
}

// Like the other timer procedures, goes through g_worker and does nothing once that is cleared.
void CALLBACK CWorkerThread::RadioTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CWorkerThread* worker = g_worker.load()) worker->OnRadioStateTimer();
}
void CALLBACK CWorkerThread::CheckTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CWorkerThread* worker = g_worker.load()) worker->OnCheckDeviceStateTimer();
}
void CALLBACK CWorkerThread::StatisticsTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CWorkerThread* worker = g_worker.load()) worker->OnStatisticsTimer();
}
void CALLBACK CWorkerThread::ManualSelectionTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CWorkerThread* worker = g_worker.load()) worker->OnManualNetworkSelectionTimer();
}

// Whole seconds since system start, rounded down, in 64 bits so that it does not wrap. Differences
// can be almost a second off: from 10,900 ms to 31,000 ms gives 31 - 10 = 21, though 20.1 seconds
// have passed.
ULONGLONG CWorkerThread::NowSeconds() { return GetTickCount64() / 1000; }

// ---- Posting ----------------------------------------------------------------------

void CWorkerThread::Post(UINT message, WPARAM wParam, LPARAM lParam) { PostMessageW(mainWindow_, message, wParam, lParam); }

template <class T>
void CWorkerThread::PostRecord(UINT message, WPARAM wParam, std::unique_ptr<T> record) {
  // Ownership goes over only if the post succeeds; otherwise the unique_ptr frees the record. The
  // receiver may already have deleted it when release runs, which is fine because release only
  // forgets the pointer.
  if (PostMessageW(mainWindow_, message, wParam, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

void CWorkerThread::PostText(UINT message, WPARAM wParam, LPWSTR text) {
  // Takes over the text: the main window frees it after a successful post, this method after a
  // failed one.
  if (!PostMessageW(mainWindow_, message, wParam, reinterpret_cast<LPARAM>(text))) FreePostedText(text, false);
}

// The cast through DWORD stops sign extension on 64-bit systems. The code 0x80004005 is a negative
// HRESULT and would otherwise arrive as 0xFFFFFFFF80004005, which matches no code the receiver
// compares with.
void CWorkerThread::PostError(HRESULT code, LPARAM detail) { Post(WM_APP_ERROR, static_cast<WPARAM>(static_cast<DWORD>(code)), detail); }

void CWorkerThread::PostNetworkSelectionReply() { Post(WM_APP_NETWORK_SELECTION, REPLY_MARKER); }

// ---- Device-state reliability -------------------------------------------------------

void CWorkerThread::OpenUnreliablePeriod() {
  periodOpen_ = true;
  periodStart_ = NowSeconds();
  // Passing the present id restarts a running check timer instead of adding a second one; an id of
  // 0 creates one.
  checkTimer_ = SetTimer(nullptr, checkTimer_, kTimerPeriodMs, &CWorkerThread::CheckTimerProc);
  XLogEx(XLOG_DETAIL, u"Dv: CheckDeviceState: Unreliable device state. CheckDeviceStateTimer started.");
}

void CWorkerThread::EndUnreliablePeriod() {
  // Leaves the check timer running on purpose. On its next tick OnCheckDeviceStateTimer finds no
  // open period, marks the state reliable and stops the timer itself.
  periodOpen_ = false;
  periodStart_ = 0;
}

void CWorkerThread::KillCheckTimer() {
  if (checkTimer_ != 0) KillTimer(nullptr, checkTimer_);
  checkTimer_ = 0;
}

// Reads the device state, decides whether to believe it, and then acts on it. While an unreliable
// period is open the steps below still run, but NotFound and Searching do not change the cached
// device state. Called for each device-state event and again by the check timer.
void CWorkerThread::CheckDeviceState() {
  INT state = DeviceStateNotFound;
  HRESULT hr = Cx().GetDeviceState(&state);
  XLogEx(XLOG_DETAIL, u"Dv: GetDeviceState finished with 0x%x, DeviceState=%d", hr, state);
  // Within an open period only Initialized is believed at once, and it closes the period. Other
  // values are left for the timer to check again.
  if (periodOpen_) {
    if (state == DeviceStateInitialized) {
      EndUnreliablePeriod();
      XLogEx(XLOG_DETAIL,
             u"Dv: CheckDeviceState: The device state changed to initialized. The device state should be reliable now.");
    }
  } else {
    BOOL present = FALSE;
    if (FAILED(Cx().IsDevicePresent(&present))) present = FALSE;
    CachedCorvexData d = Cache().Read();
    // A card is plugged in but its state has not been confirmed, so a period is opened and nothing
    // is posted yet. About a second later the timer calls this method again, and with periodOpen_
    // set it takes the first branch.
    if (present && !d.deviceStateReliable) {
      OpenUnreliablePeriod();
      return;
    }
    // After a suspend a present card may be reported as not found. Treating it as searching avoids
    // the NotFound case below, which would reset the cache and the package information.
    if (present && state == DeviceStateNotFound && d.suspended) {
      XLogEx(XLOG_DETAIL, u"Dv: CheckDeviceState: forced DeviceStateSearching");
      state = DeviceStateSearching;
    }
  }
  // Taken after the branch above, which may just have closed the period. An Initialized state that
  // ends a period is therefore written to the cache here.
  const bool period = periodOpen_;
  if (!period) Cache().Write([state](CachedCorvexData& d) { d.deviceState = state; });

  switch (state) {
    case DeviceStateSearching:
      // Remembered so that OnDeviceInitialized can raise removalWarningPending when the card comes
      // up.
      if (!period) Cache().Write([](CachedCorvexData& d) { d.deviceWasAbsent = TRUE; });
      ReadPortAccess();
      Post(WM_APP_DEVICE_NOT_READY);
      break;
    case DeviceStateNotFound:
      // A NotFound during an open period may pass, so the collected data is thrown away only when
      // the state is believed.
      if (!period) {
        CPackageInfo::GetInstance().Reset();
        Cache().Reset();
      }
      ReadPortAccess();
      Post(WM_APP_DEVICE_NOT_READY);
      break;
    case DeviceStateFound: {
      Cache().Write([](CachedCorvexData& d) { d.portAccessDenied = FALSE; });  // its port opened
      ReadDriverVersion();
      Post(WM_APP_REFRESH_STATUS);
      // Success writes no state here. The cache gets DeviceStateInitialized when a later
      // CheckDeviceState reads it from the library.
      HRESULT init = Cx().InitDevice(TRUE, 1000, FALSE);
      XLogEx(XLOG_INFO, u"Dv: Device initialized with 0x%x", init);
      // Trying again cannot help with this firmware. The failure is stored as a reliable state
      // even inside a period, and the timer is stopped, so the main window gets the error once and
      // not every second.
      if (init == kUnsupportedFirmware) {
        KillCheckTimer();
        Cache().Write([](CachedCorvexData& d) {
          d.deviceState = kDeviceStateInitFailed;
          d.deviceStateReliable = TRUE;
        });
        EndUnreliablePeriod();
        // Inside a period other failures are ignored, as the timer will check the device again.
        // Outside one the failure is final and goes to the cache.
        PostError(init);
      } else if (FAILED(init) && !period) {
        Cache().Write([](CachedCorvexData& d) { d.deviceState = kDeviceStateInitFailed; });
      }
      break;
    }
    case DeviceStateInitialized: OnDeviceInitialized(); break;
    default: break;
  }
  Post(WM_APP_DIAGNOSTICS, DIAGNOSTICS_AFTER_DEVICE_CHECK);
  PostNetworkSelectionReply();
}

// Without a usable device: whether a card is there whose port this user may
// not open. Card detection knows it for certain, so it is kept while the
// device state is still unreliable too.
void CWorkerThread::ReadPortAccess() {
  BOOL denied = FALSE;
  // A failed query counts as no denial, so an unknown answer does not blame the user's access
  // rights.
  if (FAILED(Cx().IsPortAccessDenied(&denied))) denied = FALSE;
  Cache().Write([denied](CachedCorvexData& d) { d.portAccessDenied = denied; });
}

// Fills the cache for a card that has come up. The order matters where a later step reads what an
// earlier one stored, as with the retry counters and the PIN state. If the SIM is still locked the
// last part is skipped here, and AfterPinOrPuk does that work once the code is accepted.
void CWorkerThread::OnDeviceInitialized() {
  Cache().Write([](CachedCorvexData& d) {
    // Turns the absence into a single pending warning: with deviceWasAbsent cleared, a repeated
    // Initialized event does not raise it again.
    if (d.deviceWasAbsent) {
      d.deviceWasAbsent = FALSE;
      d.removalWarningPending = TRUE;
    }
  });
  if (CSettings::GetInstance().GetCheckForUpdatesSupported()) ReadPackageInfo();
  ApplyTcpWindowSizes();
  ReadSmartAntenna();
  ReadSoftwareLedState();
  ReadNetworkSelectionMode();

  // The library fills a record of our own, never one inside the cache.
  VkCardInfo card;
  std::memset(&card, 0, sizeof card);
  // Set after the memset, which would erase it.
  card.cbSize = kCardInfoSize;
  DWORD cardResult = Cx().GetCardInfo(&card);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetCardInfo finished with 0x%x", cardResult);
  // This call returns 0 for success and is not tested as an HRESULT. On failure the old record is
  // dropped, so the data of a previous card does not stay visible.
  Cache().Write([&](CachedCorvexData& d) {
    if (cardResult == 0) {
      d.cardInfo = card;
    } else {
      d.cardInfo.reset();
    }
  });

  BOOL technology = FALSE;
  // Here and for the queries below, a failed question counts as not supported, so the cache never
  // keeps a half-known answer.
  if (FAILED(Cx().IsTechnologySelectionSupported(&technology))) technology = FALSE;
  Cache().Write([technology](CachedCorvexData& d) { d.technologySelectionOffered = technology; });
  ReadTechnologySelectionMode();
  INT removability = 0;
  HRESULT hr = Cx().IsRemovable(&removability);
  XLogEx(XLOG_DETAIL, u"Dv: CxIsRemovable finished with 0x%x, %d", hr, removability);
  if (FAILED(hr)) removability = 0;
  BOOL retry = FALSE, wcdma = FALSE;
  if (FAILED(Cx().IsPinPukRetryCountersSupported(&retry))) retry = FALSE;
  if (FAILED(Cx().IsWcdmaSignalStrengthSupported(&wcdma))) wcdma = FALSE;
  // Must be written before ReadRetryCounters runs, because that method looks up
  // retryCountersOffered in the cache to decide whether to ask the library.
  Cache().Write([&](CachedCorvexData& d) {
    d.removability = removability;
    d.retryCountersOffered = retry;
    d.wcdmaSignalSupported = wcdma;
  });
  ReadRetryCounters();
  // The helper returns only the result of the call, so the state itself is taken from the cache.
  // Only state 1 goes on to the IMSI, the profile and the ready notice.
  if (SUCCEEDED(ReadPinPukState()) && Cache().Read().pinPukState == 1) {
    ReadImsi();
    ReadProfileFromDevice();
    ReadPinMode();
    Post(WM_APP_SIM_READY);
  }
}

void CWorkerThread::OnCheckDeviceStateTimer() {
  CachedCorvexData d = Cache().Read();
  // For a period opened at second 100, ticks up to second 120 count as recent; at 121 the wait is
  // over.
  bool recent = periodOpen_ && NowSeconds() - periodStart_ <= kUnreliablePeriodSeconds;
  // A nonzero CS or PS state ends the wait early, since the device evidently works. Otherwise the
  // state is checked on every tick until the time runs out.
  if (d.network.GetCsState() == 0 && d.network.GetPsState() == 0 && recent) {
    if (!(d.deviceStateReliable && d.deviceState == DeviceStateInitialized)) CheckDeviceState();
    return;
  }
  XLogEx(XLOG_DETAIL, u"Dv: OnCheckDeviceStateTimer: Timeout occured. The device state should be reliable now.");
  KillCheckTimer();
  EndUnreliablePeriod();
  // Must come before the CheckDeviceState call below. With the flag still false that method would
  // see a present card with an unreliable state and open a new period, and the wait would start
  // over.
  Cache().Write([](CachedCorvexData& c) { c.deviceStateReliable = TRUE; });
  if (d.deviceState != DeviceStateInitialized) CheckDeviceState();
}

// ---- Library events -------------------------------------------------------------------

void CWorkerThread::OnEventCallback(DWORD event, UINT_PTR parameter) {
  XLogEx(XLOG_DETAIL, u"Dv: [%d] Event occured: %d", GetCurrentThreadId(), event);
  // Records that come with an event go back to the library in every case.
  struct Release {
    DWORD event;
    UINT_PTR parameter;
    ~Release() {
      // The same four events as in StaticEvent. Others use the parameter differently: for
      // EventPhysicalSmsMessageArrived it is a message index, and freeing it as a pointer would
      // corrupt memory.
      if (parameter != 0 && (event == EventLogicalSmsMessageArrived || event == EventTemporaryPhysicalSmsMessageArrived ||
                             event == EventSmsStatusReportArrived || event == EventUssdResultArrived)) {
        Cx().FreeMemory(reinterpret_cast<void*>(parameter));
      }
    }
  } release{event, parameter};

  // Runs before the event itself, so the switch below sees the corrected state. With no card
  // present there is nothing to wait for, and the state counts as reliable.
  if (!Cache().Read().deviceStateReliable) {
    BOOL present = FALSE;
    if (FAILED(Cx().IsDevicePresent(&present))) present = FALSE;
    if (!present) {
      Cache().SetDeviceStateReliable(TRUE);
      XLogEx(XLOG_DETAIL, u"Dv: OnEventCallback: IsDeviceStateReliable = TRUE");
    } else if (Cache().GetDeviceStateValue() == DeviceStateNotFound) {
      Cache().Write([](CachedCorvexData& d) { d.deviceState = DeviceStateSearching; });
      XLogEx(XLOG_DETAIL, u"Dv: OnEventCallback: forced DeviceStateSearching");
    }
  }

  const CSettings& settings = CSettings::GetInstance();
  switch (event) {
    case EventDeviceStateChanged: {
      CheckDeviceState();
      // Read again after CheckDeviceState, which may have changed both the device state and the
      // LED fields.
      CachedCorvexData d = Cache().Read();
      if (d.deviceState == DeviceStateInitialized && d.softwareLedSupported && d.softwareLedOn) Post(WM_APP_SET_LED, 0);
      break;
    }
    case EventConnectionStateChanged: {
      INT state = 0;
      HRESULT hr = Cx().GetConnectionState(&state);
      XLogEx(XLOG_DETAIL, u"Dv: GetConnectionState finished with 0x%x, ConnectionState=%d", hr, state);
      // A failed query keeps the last known state, but the window is notified either way.
      if (SUCCEEDED(hr)) Cache().SetConnectionState(state);
      Post(WM_APP_CONNECTION);
      PostNetworkSelectionReply();
      break;
    }
    case EventCsNetworkStateChanged: {
      INT state = 0;
      if (SUCCEEDED(Cx().GetCsNetworkState(&state))) {
        Cache().Write([state](CachedCorvexData& d) { d.network.SetCsState(state); });
        ReadNetworkInformation(state);
      }
      break;
    }
    case EventPsNetworkStateChanged: {
      INT state = 0;
      if (SUCCEEDED(Cx().GetPsNetworkState(&state))) {
        Cache().Write([state](CachedCorvexData& d) { d.network.SetPsState(state); });
        ReadNetworkInformation(state);
      }
      Post(WM_APP_AUTO_CONNECT_CHECK);
      break;
    }
    case EventEdgeNetworkStateChanged: {
      INT state = 0;
      if (SUCCEEDED(Cx().GetEdgeNetworkState(&state))) Cache().Write([state](CachedCorvexData& d) { d.network.SetEdgeState(state); });
      break;
    }
    case EventHsdpaNetworkStateChanged: {
      INT state = 0;
      if (SUCCEEDED(Cx().GetHsdpaNetworkState(&state))) Cache().Write([state](CachedCorvexData& d) { d.network.SetHsdpaState(state); });
      break;
    }
    case EventSignalStrengthChanged: {
      SignalStrengthMode mode = settings.GetSignalStrengthMode();
      // Both signal events write the same signal field. This test and the one in the WCDMA case
      // let only the event that fits the configured mode through, so they do not overwrite each
      // other.
      if (mode != Standard5Bars && mode != Extended5Bars) break;
      INT value = 0, extended = 0;
      HRESULT hr = Cx().GetSignalStrength(&value, &extended);
      XLogEx(XLOG_DETAIL, u"Dv: GetSignalStrength finished with 0x%x, value=%d, extendedValue=%d", hr, value, extended);
      if (SUCCEEDED(hr)) {
        Cache().Write([=](CachedCorvexData& d) {
          d.signal = value;
          d.extendedSignal = extended;
        });
      }
      break;
    }
    case EventWcdmaSignalStrengthChanged: {
      SignalStrengthMode mode = settings.GetSignalStrengthMode();
      if (!Cache().IsWcdmaSignalSupported() || (mode != Wcdma5Bars && mode != Wcdma4Bars)) break;
      INT value = 0;
      if (SUCCEEDED(Cx().GetWcdmaSignalStrength(&value))) Cache().Write([value](CachedCorvexData& d) { d.signal = value; });
      break;
    }
    case EventSimStateChanged: {
      // Cleared before anything is read, so messages of a previous SIM do not remain, even if the
      // state query fails.
      Cache().Write([](CachedCorvexData& d) { d.sms.Clear(); });
      INT state = 0;
      HRESULT hr = Cx().GetSimState(&state);
      if (SUCCEEDED(hr)) {
        // Has to precede ReadSmsMessages, which looks at the cached simState and returns S_OK
        // without reading unless it is initialized.
        Cache().Write([state](CachedCorvexData& d) { d.simState = state; });
        if (settings.GetSmsSupported()) {
          if (state == SimStateInitialized) {
            hr = ReadSmsMessages(-1);
          } else {
            // The list was emptied above and nothing will be read, so the window is told to show
            // it as it is now.
            Post(WM_APP_SMS_EVENT, SMS_EVENT_ALL_READ);
          }
        }
      }
      if (FAILED(hr)) PostError(hr);
      break;
    }
    case EventPhysicalSmsMessageArrived:
      if (settings.GetSmsSupported()) {
        // The parameter is the index of the new message here, so only that one is read.
        HRESULT hr = ReadSmsMessages(static_cast<INT>(parameter));
        if (FAILED(hr)) PostError(hr);
      }
      break;
    case EventTemporaryPhysicalSmsMessageArrived:
      if (!settings.GetSmsSupported()) break;
      if (parameter == 0) {
        XLogEx(XLOG_ERROR, u"Dv: EventTemporaryPhysicalSmsMessageArrived suspicious evtParams.");
        break;
      }
      // The library's record is given back when this method returns, so the main window gets its
      // own copy.
      PostRecord(WM_APP_SMS_EVENT, SMS_EVENT_CLASS0,
                 std::make_unique<CxPhysicalSmsMessage>(*reinterpret_cast<const CxPhysicalSmsMessage*>(parameter)));
      break;
    // Restarts the 30 seconds in which OnRadioStateTimer polls.
    case EventCellRadioSwitched: lastNetworkInformationTime_ = NowSeconds(); break;
    case EventSmartAntennaPositionChanged: ReadSmartAntenna(); break;
    case EventUssdResultArrived: {
      if (!IsUssdSupportedBySim()) break;
      if (parameter == 0) {
        XLogEx(XLOG_ERROR, u"Dv: EventUssdResultArrived suspicious evtParams.");
        break;
      }
      const auto* result = reinterpret_cast<const CxUssdResult*>(parameter);
      std::u16string text(CxFieldText(result->text));
      // Only a result with state 0 and some text reaches the window. The text is copied first,
      // because the record is freed on return.
      if (result->state == 0 && !text.empty()) {
        PostText(WM_APP_USSD_RESPONSE, 0, AllocPostedText(text.c_str(), 256));
      } else {
        XLogEx(XLOG_ERROR, u"Dv: EventUssdResultArrived suspicious CxUssdResult: State = %d, Text = %s.", result->state,
               text.c_str());
      }
      break;
    }
    case EventSimPhonebookStateChanged: ReadPhoneBook(); break;
    default: break;  // voice, assembled SMS, status report, idle text
  }
  Post(WM_APP_REFRESH_STATUS);
}

void CWorkerThread::OnErrorCallback(DWORD type, HRESULT primary, HRESULT secondary) {
  XLogEx(XLOG_WARNING, u"Dv: Error occured: Type=%d, PrimaryCode=0x%x, SecondaryCode=0x%x", type, primary, secondary);
  Post(WM_APP_REFRESH_STATUS);
  Post(WM_APP_CONNECTION);
  CachedCorvexData d = Cache().Read();
  // With the antenna pushed in, RAS and NDIS errors are not shown, in line with ReadSmartAntenna,
  // which turns automatic connection off in that position. The refresh and connection notices have
  // already been posted, so the display still follows.
  bool antennaIn = d.smartAntennaSupported && !d.antennaPulledOut;
  if ((type == ErrorTypeRas || type == ErrorTypeNdis) && antennaIn) return;
  PostError(primary, static_cast<LPARAM>(static_cast<DWORD>(primary)));
}

void CWorkerThread::OnRadioStateTimer() {
  // The timer ticks all the time but asks only within 30 seconds of fresh network activity: with
  // the last activity at second 100, it polls up to second 130. After that the library is left
  // alone until a network read, a cell switch or an antenna change sets the time again.
  if (NowSeconds() - lastNetworkInformationTime_ > kRadioPollSeconds) return;
  ReadRadioState();
}

void CWorkerThread::ReadRadioState() {
  CachedCorvexData d = Cache().Read();
  INT state = 0;
  if (d.deviceState == DeviceStateInitialized) {
    // Any nonzero network state proves the radio is on, so the library need not be asked. The next
    // branch likewise keeps state 2 while the antenna stays pushed in. Only the remaining case
    // queries the device.
    if (d.network.GetPsState() != 0 || d.network.GetCsState() != 0) {
      state = 1;
    } else if (d.smartAntennaSupported && !d.antennaPulledOut && d.radioState == 2) {
      state = 2;
    } else {
      HRESULT hr = Cx().GetCurrentRadioState(&state);
      XLogEx(XLOG_DETAIL, u"Dv: GetCurrentRadioState finished with 0x%x, state=%d", hr, state);
      if (FAILED(hr)) state = 0;
    }
  }
  // Runs every second, so only a change is stored and posted; otherwise the main window would get
  // the same notices again and again.
  if (state == d.radioState) return;
  Cache().Write([state](CachedCorvexData& c) { c.radioState = state; });
  Post(WM_APP_REFRESH_STATUS);
  PostNetworkSelectionReply();
}

// ---- Refresh helpers ------------------------------------------------------------------

HRESULT CWorkerThread::ReadRetryCounters() {
  // -1 stands for unknown. Both counters get it when the card does not offer them or the query
  // fails, so an old count is not mistaken for the present one.
  INT pin = -1, puk = -1;
  HRESULT hr = S_OK;
  if (Cache().Read().retryCountersOffered) {
    hr = Cx().GetPinPukRetryCounters(&pin, &puk);
    XLogEx(XLOG_DETAIL, u"Dv: CxGetPinPukRetryCounters finished with 0x%x, dwPinRetryCounter=%d, dwPukRetryCounter = %d",
           hr, pin, puk);
    if (FAILED(hr)) pin = puk = -1;
  }
  Cache().Write([=](CachedCorvexData& d) {
    d.pinRetries = pin;
    d.pukRetries = puk;
  });
  return hr;
}

HRESULT CWorkerThread::ReadPinPukState() {
  INT state = 0;
  HRESULT hr = Cx().GetPinPukState(&state);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetPinPukState finished with 0x%x, state=%d", hr, state);
  if (SUCCEEDED(hr)) {
    Cache().Write([state](CachedCorvexData& d) {
      d.pinPukState = state;
      d.simMissing = FALSE;
    });
    if (state == 2) Post(WM_APP_PIN_REQUIRED);
    if (state == 3) Post(WM_APP_PUK_REQUIRED);
    // The call itself succeeded in these states, so the window gets WM_APP_ERROR with code 0
    // instead of a failure code.
    if (state >= 6 && state <= 13) PostError(0, 0);
  } else if (hr == kCmeSimNotInserted) {
    Cache().Write([](CachedCorvexData& d) { d.simMissing = TRUE; });
    if (CSettings::GetInstance().GetShowMissingSimDialog()) PostError(hr);
  } else {
    PostError(hr);
  }
  // Posted whatever the outcome, so the window can redraw its PIN controls. The 1 tells it apart
  // from the notice of ReadPinMode, which uses 0 and puts the on/off value in lParam.
  Post(WM_APP_SET_PIN_MODE, 1);
  return hr;
}

HRESULT CWorkerThread::ReadPinMode() {
  BOOL enabled = FALSE;
  HRESULT hr = Cx().GetPinMode(&enabled);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetPinMode finished with 0x%x, enabled=%d", hr, enabled);
  if (FAILED(hr)) {
    PostError(hr);
    return hr;
  }
  Cache().Write([enabled](CachedCorvexData& d) { d.pinRequestEnabled = enabled; });
  Post(WM_APP_SET_PIN_MODE, 0, enabled);
  return hr;
}

HRESULT CWorkerThread::ReadTechnologySelectionMode() {
  INT mode = 0;
  HRESULT hr = Cx().GetTechnologySelectionMode(&mode);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetTechnologySelectionMode finished with 0x%x, mode=%d", hr, mode);
  if (FAILED(hr)) {
    PostError(hr);
    return hr;
  }
  // The mode goes to the window in the message itself and is not kept in the cache.
  Post(WM_APP_TECHNOLOGY_MODE, 0, mode);
  return hr;
}

HRESULT CWorkerThread::ReadNetworkSelectionMode() {
  INT mode = 0;
  HRESULT hr = Cx().GetNetworkSelectionMode(&mode);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetNetworkSelectionMode finished with 0x%x, mode=%d", hr, mode);
  // A failed query counts as 0, the value OnSetNetworkSelectionMode uses for automatic, so the
  // manual-selection timer will not ask its question on an unknown mode.
  if (FAILED(hr)) mode = 0;
  Cache().Write([mode](CachedCorvexData& d) { d.network.SetSelectionMode(mode); });
  return hr;
}

HRESULT CWorkerThread::ReadNetworkInformation(INT registrationState) {
  CxNetworkInformation information;
  std::memset(&information, 0, sizeof information);
  HRESULT hr = S_OK;
  // When not registered the library is not asked, and the zeroed record is stored instead, which
  // removes the old operator from the cache.
  if (IsRegistered(registrationState)) {
    hr = Cx().GetNetworkInformation(&information);
    std::u16string name(CxFieldText(information.longName));
    XLogEx(XLOG_DETAIL, u"Dv: Network2 info finished with 0x%x, op=[%s] type=%d", hr, name.c_str(),
           information.accessTechnology);
  }
  Cache().Write([&information](CachedCorvexData& d) { d.network.SetNetworkInformation(information); });
  std::u16string longName(CxFieldText(information.longName));
  // Written only for a real name, so the settings keep the last operator while the device is
  // unregistered.
  if (!longName.empty()) CSettings::GetInstance().SetLastNetworkName(longName.c_str());
  lastNetworkInformationTime_ = NowSeconds();
  return hr;
}

HRESULT CWorkerThread::ReadImsi() {
  WCHAR buffer[256] = {};
  HRESULT hr = Cx().GetImsiNumber(buffer, 256);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetImsiNumber finished with 0x%x", hr);
  // The number goes to the cache but not to the log, which gets only the result code.
  CString imsi = SUCCEEDED(hr) ? Field(buffer) : CString();
  Cache().Write([&imsi](CachedCorvexData& d) { d.diagnostics.imsi = imsi; });
  // Takes the first six digits: 123456789012345 gives 123456. A shorter or unread number gives an
  // empty text. The home-network notice goes out only when this value differs from the saved one.
  CString mccMnc = imsi.GetLength() >= 6 ? imsi.Left(6) : CString();
  CSettings& settings = CSettings::GetInstance();
  if (mccMnc != settings.GetLastMccMnc()) {
    settings.SetLastMccMnc(mccMnc);
    Post(WM_APP_HOME_NETWORK_CHANGED);
  }
  return hr;
}

void CWorkerThread::ReadProfileFromDevice() {
  CachedCorvexData d = Cache().Read();
  if (d.IsApnStoredInDevice()) {
    WCHAR apn[256] = {};
    HRESULT hr = Cx().GetApn(1, apn, 256);
    XLogEx(XLOG_DETAIL, u"Dv: CxGetApn finished with 0x%x, Apn=[%s]", hr, apn);
    if (SUCCEEDED(hr)) {
      // FALSE changes only the profile in memory. The write runs under the cache's lock, and
      // saving would do registry work there.
      Cache().Write([&apn](CachedCorvexData& c) { c.profile.SetApn(apn, FALSE); });
    } else {
      PostError(hr);
    }
  }
  if (CSettings::GetInstance().GetUserNamePasswordSupported() && d.AreNdisCredentialsSupported()) {
    WCHAR user[40] = {}, password[40] = {};
    HRESULT hr = Cx().GetNdisCredentials(user, 40, password, 40);
    XLogEx(XLOG_DETAIL, u"Dv: CxGetNdisCredentials finished with 0x%x", hr);
    if (SUCCEEDED(hr)) {
      Cache().Write([&](CachedCorvexData& c) {
        c.profile.SetUserName(user, FALSE);
        c.profile.SetUserPassword(password, FALSE);
      });
      // Clears the whole stack buffer once the password is in the cache. The volatile pointer
      // keeps the loop from being removed as useless.
      volatile WCHAR* wipe = password;
      for (std::size_t i = 0; i < 40; ++i) wipe[i] = 0;
    } else {
      PostError(hr);
    }
  }
  // The window gets a clone that it owns and frees, taken after both reads, so it shows what the
  // device really holds.
  PostRecord(WM_APP_PROFILE, 0, Cache().GetProfile().Clone());
}

HRESULT CWorkerThread::ReadSmsStorageSize() {
  INT total = 0, used = 0;
  HRESULT hr = Cx().GetSimPhysicalSmsMessageStorageSize(&total, &used);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetSimPhysicalSmsMessageStorageSize finished with 0x%x, %d of %d", hr, used, total);
  if (SUCCEEDED(hr)) Cache().Write([=](CachedCorvexData& d) { d.sms.SetSimStorageSize(total, used); });
  return hr;
}

// Index -1 reads every message, any other value a single one. The storage size is read first, and
// a failure there ends the method before any message is fetched. With the SIM not initialized, or
// SMS switched off, it returns S_OK because there is nothing to do.
HRESULT CWorkerThread::ReadSmsMessages(INT index) {
  if (Cache().Read().simState != SimStateInitialized || !CSettings::GetInstance().GetSmsSupported()) return S_OK;
  HRESULT hr = ReadSmsStorageSize();
  if (FAILED(hr)) return hr;
  bool unread = false;
  if (index == -1) {
    CxPhysicalSmsMessage* list = nullptr;
    DWORD count = 0;
    hr = Cx().ReadAllPhysicalSmsMessages(&list, &count);
    XLogEx(XLOG_DETAIL, u"Dv: CxReadAllPhysicalSmsMessages finished with 0x%x, %d", hr, count);
    if (SUCCEEDED(hr)) {
      WCHAR centre[22] = {};
      HRESULT sca = Cx().GetSimSca(centre, 22);
      XLogEx(XLOG_DETAIL, u"Dv: CxGetSimSca finished with 0x%x", sca);
      // Copied so that the library's list can be freed before the cache is locked. A null list is
      // taken as empty whatever the count says.
      std::vector<CxPhysicalSmsMessage> read(list, list + (list != nullptr ? count : 0));
      Cx().FreeMemory(list);
      for (const auto& m : read) unread = unread || m.status == 0;
      Cache().Write([&](CachedCorvexData& d) {
        if (SUCCEEDED(sca)) d.sms.SetServiceCentre(centre);
        for (const auto& m : read) d.sms.Add(m);
      });
    }
    // Posted after a failed read too. The unread notice must follow it, so the window has the list
    // before it announces new messages.
    Post(WM_APP_SMS_EVENT, SMS_EVENT_ALL_READ);
    if (unread) Post(WM_APP_SMS_EVENT, SMS_EVENT_UNREAD_ARRIVED);
    return hr;
  }
  CxPhysicalSmsMessage message;
  std::memset(&message, 0, sizeof message);
  hr = Cx().ReadPhysicalSmsMessage(index, &message);
  XLogEx(XLOG_DETAIL, u"Dv: CxReadPhysicalSmsMessage(%d) finished with 0x%x", index, hr);
  if (SUCCEEDED(hr)) {
    Cache().Write([&message](CachedCorvexData& d) { d.sms.Add(message); });
    Post(WM_APP_SMS_EVENT, SMS_EVENT_UNREAD_ARRIVED);
  }
  return hr;
}

HRESULT CWorkerThread::ReadPhoneBookInformation() {
  CxSimPhonebookInformation information{};
  HRESULT hr = Cx().GetSimPhonebookInformation(&information);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetSimPhonebookInformation finished with 0x%x", hr);
  if (SUCCEEDED(hr)) Cache().Write([&information](CachedCorvexData& d) { d.phoneBook.SetInformation(information); });
  return hr;
}

HRESULT CWorkerThread::ReadPhoneBook() {
  // Emptied first, so entries of another SIM are gone even if a later step fails.
  Cache().Write([](CachedCorvexData& d) { d.phoneBook.Clear(); });
  INT state = 0;
  HRESULT hr = Cx().GetSimPhonebookState(&state);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetSimPhonebookState finished with 0x%x, state=%d", hr, state);
  if (FAILED(hr)) {
    PostError(hr);
  } else {
    Cache().Write([state](CachedCorvexData& d) { d.phoneBook.SetState(state); });
    // In state 0 no entries are requested and the book stays empty.
    if (state != 0) {
      ReadPhoneBookInformation();
      CxSimPhonebookEntry* list = nullptr;
      DWORD count = 0;
      hr = Cx().ReadAllSimPhonebookEntries(&list, &count);
      XLogEx(XLOG_DETAIL, u"Dv: CxReadAllSimPhonebookEntries finished with 0x%x, %d", hr, count);
      if (SUCCEEDED(hr)) {
        std::vector<CxSimPhonebookEntry> entries(list, list + (list != nullptr ? count : 0));
        Cx().FreeMemory(list);
        Cache().Write([&entries](CachedCorvexData& d) {
          for (const auto& e : entries) d.phoneBook.AddOrReplace(e);
        });
      } else {
        PostError(hr);
      }
    }
  }
  // Sent on success and failure alike. Its value 2 marks a notice without a record.
  Post(WM_APP_PHONEBOOK_EVENT, 2);
  return hr;
}

HRESULT CWorkerThread::ReadDriverVersion() {
  DWORD high = 0, low = 0;
  HRESULT hr = Cx().GetDriverVersion(&high, &low);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetDriverVersion finished with 0x%x", hr);
  if (SUCCEEDED(hr)) {
    // 0.0.0.0 is no version: no driver of the card told one. The value stays
    // empty, which Diagnostics shows as not available.
    CString version;
    if (high != 0 || low != 0) {
      // Each DWORD holds two parts, the higher one first: high 0x00010002 and low 0x00030004 give
      // 1.2.3.4.
      version.Format(u"%d.%d.%d.%d", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
    }
    Cache().Write([&version](CachedCorvexData& d) { d.diagnostics.driverVersion = version; });
  }
  return hr;
}

void CWorkerThread::ReadPackageInfo() {
  CPackageInfo& package = CPackageInfo::GetInstance();
  package.Reset();
  WCHAR code[260] = {};
  HRESULT hr = Cx().GetWhCode(code, 260);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetWhCode finished with 0x%x, [%s]", hr, code);
  // The package information was reset above, so leaving here, or after a failed firmware query,
  // shows missing data and not that of an earlier card.
  if (FAILED(hr) || CString(code) == u"UNKNOWN") return;
  package.SetWhCode(code);
  WCHAR firmware[260] = {};
  hr = Cx().GetFirmwareInfo(firmware, 260);
  XLogEx(XLOG_DETAIL, u"Dv: CxGetFirmwareInfo finished with 0x%x, [%s]", hr, firmware);
  if (FAILED(hr)) return;
  CString text(firmware);
  // Counts the leading digits and dots and keeps only those: "11.22(x)" becomes "11.22". A text
  // that starts with another character gives an empty version.
  int length = 0;
  while (length < text.GetLength() && CString(u".0123456789").Find(text[length]) >= 0) ++length;
  package.SetFirmwareVersion(text.Left(length));
}

void CWorkerThread::ApplyTcpWindowSizes() {
  int gprs, edge, umts, hsxpa;
  // The four sizes are filled only when this call succeeds, so they must not be used after a false
  // result.
  if (!CSettings::GetInstance().GetTcpWindowSizes(gprs, edge, umts, hsxpa)) return;
  BOOL available = FALSE;
  HRESULT hr = Cx().IsDynamicTcpWindowSizeAvailable(&available);
  XLogEx(XLOG_DETAIL, u"Dv: CxIsDynamicTcpWindowSizeAvailable finished with 0x%x, %d", hr, available);
  if (FAILED(hr) || !available) return;
  hr = Cx().EnableDynamicTcpWindowSizeHandling(TRUE);
  XLogEx(XLOG_DETAIL, u"Dv: CxEnableDynamicTcpWindowSizeHandling finished with 0x%x", hr);
  if (FAILED(hr)) return;
  hr = Cx().SetDynamicTcpWindowSizeValues(gprs, edge, umts, hsxpa);
  XLogEx(XLOG_DETAIL, u"Dv: CxSetDynamicTcpWindowSizeValues finished with 0x%x", hr);
}

void CWorkerThread::ReadSmartAntenna() {
  BOOL supported = FALSE;
  INT position = SmartAntennaPushedIn;
  HRESULT hr = Cx().IsSmartAntennaSupported(&supported);
  if (SUCCEEDED(hr) && supported) {
    hr = Cx().GetSmartAntennaPosition(&position);
    XLogEx(XLOG_DETAIL, u"Dv: CxGetSmartAntennaPosition finished with 0x%x, the SmartAntenna is %s.", hr,
           position == SmartAntennaPulledOut ? u"pulled out" : u"pushed in");
  }
  // hr comes from whichever call ran last, so an antenna whose position cannot be read is treated
  // as unsupported too.
  if (FAILED(hr) || !supported) {
    Cache().Write([](CachedCorvexData& d) { d.smartAntennaSupported = FALSE; });
  } else {
    Cache().Write([position](CachedCorvexData& d) {
      d.smartAntennaSupported = TRUE;
      d.antennaPulledOut = position == SmartAntennaPulledOut;
    });
    CSettings& settings = CSettings::GetInstance();
    // If automatic connection is wanted at all, the antenna decides: pulled out turns it on,
    // pushed in turns it off. Both notices follow so that the window acts on the new value.
    if (settings.GetAutoConnect(TRUE)) {
      settings.SetAutoConnect(position == SmartAntennaPulledOut, FALSE);
      Post(WM_APP_CONNECTION);
      Post(WM_APP_AUTO_CONNECT_CHECK);
    }
  }
  lastNetworkInformationTime_ = NowSeconds();
}

void CWorkerThread::ReadSoftwareLedState() {
  BOOL supported = FALSE, on = FALSE;
  HRESULT hr = Cx().IsSoftwareLedSupported(&supported);
  if (SUCCEEDED(hr) && supported) {
    hr = Cx().GetSoftwareLedState(&on);
    XLogEx(XLOG_DETAIL, u"Dv: CxGetSoftwareLedState finished with 0x%x, the SW LED is %s.", hr, on ? u"on" : u"off");
  }
  // Support alone is not enough: the state must have been read as well. Otherwise softwareLedOn
  // keeps its old value and the feature counts as absent.
  bool ok = SUCCEEDED(hr) && supported;
  Cache().Write([=](CachedCorvexData& d) {
    d.softwareLedSupported = ok;
    if (ok) d.softwareLedOn = on;
  });
}

void CWorkerThread::ReadStatistics() {
  ULONGLONG sent = 0, received = 0, duration = 0;
  HRESULT hr = Cx().GetConnectionStatistics(&sent, &received, &duration);
  // Keeps the previous totals and posts nothing, so one failed tick does not make the display drop
  // to zero.
  if (FAILED(hr)) {
    XLogEx(XLOG_DETAIL, u"Dv: CxGetConnectionStatistics failed 0x%x", hr);
    return;
  }
  // The totals stay 64-bit; the history file saturates its 32-bit fields.
  Cache().Write([=](CachedCorvexData& d) { d.statistics.Update(sent, received); });
  Post(WM_APP_STATISTICS);
}

// ---- Requests ---------------------------------------------------------------------------

void CWorkerThread::OnConnect(LPARAM connect) {
  HRESULT hr;
  if (connect == 0) {
    hr = Cx().Disconnect();
  } else {
    CachedCorvexData d = Cache().Read();
    CString apn = d.profile.GetApn();
    CString user = d.profile.GetUserName();
    CString password = d.profile.GetUserPassword();
    bool credentials = CSettings::GetInstance().GetUserNamePasswordSupported();
    // Authentication needs both a name and a password; with either one empty the connection is
    // made without it.
    BOOL authenticate = credentials && !user.IsEmpty() && !password.IsEmpty();
    // Null for the APN when the device stores it itself, and null for name and password when the
    // settings do not support them. The local strings must outlive this call, as only their
    // pointers are passed.
    hr = Cx().Connect(d.IsApnStoredInDevice() ? nullptr : apn.GetString(), credentials ? user.GetString() : nullptr,
                      credentials ? password.GetString() : nullptr, authenticate);
  }
  XLogEx(XLOG_DETAIL, u"Dv: Cx%s finished with 0x%x", connect != 0 ? u"Connect" : u"Disconnect", hr);
  if (FAILED(hr)) PostError(hr, connect != 0 ? static_cast<LPARAM>(static_cast<DWORD>(hr)) : 0);
}

// Shared ending of the PIN and PUK entry. The retry counters are read first, as the attempt may
// have changed them.
void CWorkerThread::AfterPinOrPuk(HRESULT hr, bool postEveryFailure) {
  ReadRetryCounters();
  // A wrong PIN that locks the SIM answers that the PUK is required. ReadPinPukState then asks for
  // the PUK, so a separate error would be one message too many. PUK entry passes true and reports
  // every failure.
  if (FAILED(hr) && (postEveryFailure || hr != kCmeSimPukRequired)) {
    PostError(hr, postEveryFailure ? static_cast<LPARAM>(static_cast<DWORD>(hr)) : 0);
  }
  // ReadPinPukState stands first so that it runs after a refused code too; it posts the request
  // for the next attempt.
  if (FAILED(ReadPinPukState()) || FAILED(hr)) return;
  if (Cache().Read().pinPukState == 1) {
    ReadImsi();
    Post(WM_APP_SIM_READY);
  }
  ReadProfileFromDevice();
  ReadPinMode();
}

void CWorkerThread::OnEnterPinCode(LPWSTR pin) {
  HRESULT hr = Cx().EnterPinCode(pin);
  // Wiped and freed straight after its only use, so the PIN does not stay in memory during the
  // queries that follow.
  FreePostedText(pin, true);
  XLogEx(XLOG_DETAIL, u"Dv: EnterPinCode finished with 0x%x", hr);
  AfterPinOrPuk(hr, false);
}

void CWorkerThread::OnEnterPukCode(LPWSTR puk, LPWSTR newPin) {
  HRESULT hr = Cx().EnterPukCode(puk, newPin);
  FreePostedText(puk, true);
  FreePostedText(newPin, true);
  XLogEx(XLOG_DETAIL, u"Dv: EnterPukCode finished with 0x%x", hr);
  AfterPinOrPuk(hr, true);
}

void CWorkerThread::OnSetPinMode(WPARAM enable, LPWSTR pin) {
  HRESULT hr = Cx().SetPinMode(enable != 0, pin);
  FreePostedText(pin, true);
  XLogEx(XLOG_DETAIL, u"Dv: SetPinMode finished with 0x%x", hr);
  ReadRetryCounters();
  // As in AfterPinOrPuk, the code for a required PUK is left to ReadPinPukState, which runs next
  // in any case.
  if (FAILED(hr) && hr != kCmeSimPukRequired) PostError(hr);
  if (SUCCEEDED(ReadPinPukState())) ReadPinMode();
}

void CWorkerThread::OnChangePinCode(LPWSTR oldPin, LPWSTR newPin) {
  HRESULT hr = Cx().ChangePinCode(oldPin, newPin);
  FreePostedText(oldPin, true);
  FreePostedText(newPin, true);
  XLogEx(XLOG_DETAIL, u"Dv: ChangePinCode finished with 0x%x", hr);
  ReadRetryCounters();
  if (FAILED(hr) && hr != kCmeSimPukRequired) PostError(hr);
  ReadPinPukState();
}

// Writes the profile to the device first and saves each part only if the device took it.
// Credentials and APN are handled separately, so a failure of one does not stop the other.
void CWorkerThread::OnApplyProfile(std::unique_ptr<CProfile> profile) {
  if (!profile) return;
  HRESULT hr = S_OK;
  // Without device support hr stays S_OK, and the user name and password are still saved on the
  // computer.
  if (Cache().AreNdisCredentialsSupported()) {
    hr = Cx().SetNdisCredentials(profile->GetUserName(), profile->GetUserPassword());
    XLogEx(XLOG_DETAIL, u"Dv: CxSetNdisCredentials finished with 0x%x", hr);
    if (FAILED(hr)) PostError(hr);
  }
  if (SUCCEEDED(hr)) {
    // Persisting writes the registry: done on a copy outside the cache's lock.
    CProfile current = Cache().GetProfile();
    current.SetUserName(profile->GetUserName(), TRUE);
    current.SetUserPassword(profile->GetUserPassword(), TRUE);
    // Only the two changed fields are copied back, so whatever else changed in the cached profile
    // meanwhile is kept.
    Cache().Write([&current](CachedCorvexData& d) {
      d.profile.SetUserName(current.GetUserName(), FALSE);
      d.profile.SetUserPassword(current.GetUserPassword(), FALSE);
    });
  }
  hr = Cx().SetApn(1, profile->GetApn());
  XLogEx(XLOG_DETAIL, u"Dv: CxSetApn finished with 0x%x", hr);
  if (FAILED(hr)) {
    // An lParam of 1 tells the window that the device refused the APN itself; other failures send
    // 0.
    PostError(hr, hr == kCmeApnRefused ? 1 : 0);
  } else {
    CProfile current = Cache().GetProfile();
    current.SetApn(profile->GetApn(), TRUE);
    Cache().Write([&current](CachedCorvexData& d) { d.profile.SetApn(current.GetApn(), FALSE); });
  }
  profile.reset();
  // Read back after success and failure alike, so the window shows the device's values and not the
  // ones the user tried.
  ReadProfileFromDevice();
}

void CWorkerThread::OnSetTechnologySelectionMode(LPARAM mode) {
  HRESULT hr = Cx().SetTechnologySelectionMode(static_cast<INT>(mode));
  XLogEx(XLOG_DETAIL, u"Dv: SetTechnologySelectionMode finished with 0x%x", hr);
  if (FAILED(hr)) PostError(hr);
  // Asks the device even after a refusal, so the window can return to the mode that is really in
  // force.
  ReadTechnologySelectionMode();
}

void CWorkerThread::OnSetNetworkSelectionMode(std::unique_ptr<CxNetworkInformation> network) {
  // A new choice ends the wait for the earlier one; its timer would otherwise ask about a
  // selection that no longer applies.
  if (manualSelectionTimer_ != 0) KillTimer(nullptr, manualSelectionTimer_);
  manualSelectionTimer_ = 0;
  HRESULT hr;
  if (network) {
    hr = Cx().SetNetworkSelectionMode(1, network->numeric, 0);
    if (SUCCEEDED(hr)) {
      std::u16string name(CxFieldText(network->longName));
      CSettings::GetInstance().SetLastSelectedNetworkName(name.c_str());
      // Gives the device 60 seconds to register with the chosen network before
      // OnManualNetworkSelectionTimer looks at the result.
      manualSelectionTimer_ = SetTimer(nullptr, 0, kManualSelectionWaitMs, &CWorkerThread::ManualSelectionTimerProc);
    }
  } else {
    hr = Cx().SetNetworkSelectionMode(0, 0, 0);
  }
  XLogEx(XLOG_DETAIL, u"Dv: CxSetNetworkSelectionMode finished with 0x%x", hr);
  if (FAILED(hr)) PostError(hr);
  ReadNetworkSelectionMode();
  PostNetworkSelectionReply();
}

void CWorkerThread::OnManualNetworkSelectionTimer() {
  // A Windows timer repeats until it is killed. Stopping it first makes this a single check and
  // keeps the question from coming up again while it is open.
  if (manualSelectionTimer_ != 0) KillTimer(nullptr, manualSelectionTimer_);
  manualSelectionTimer_ = 0;
  CNetwork network = Cache().GetNetwork();
  // Nothing to ask when the selection is automatic again, or when the CS or PS state shows a
  // registration.
  if (network.GetSelectionMode() != 1 || IsRegistered(network.GetCsState()) || IsRegistered(network.GetPsState())) return;
  // A yes goes to the main window, not to this thread, with the marker and no network, the form
  // that stands for automatic selection.
  if (ask_ && ask_(CCxHelper::LoadSafeString(261))) Post(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, 0);
}

void CWorkerThread::OnScanNetworks() {
  // The busy flag is set and announced before the scan, because the library call blocks this
  // thread until it is done.
  Cache().Write([](CachedCorvexData& d) {
    d.scanBusy = TRUE;
    d.scanList.clear();
  });
  PostNetworkSelectionReply();
  CxNetworkInformation* list = nullptr;
  DWORD count = 0;
  HRESULT hr = Cx().ScanNetworks(&list, &count);
  XLogEx(XLOG_DETAIL, u"Dv: CxScanNetworks finished with 0x%x", hr);
  std::vector<CxNetworkInformation> found;
  if (SUCCEEDED(hr)) {
    found.assign(list, list + (list != nullptr ? count : 0));
    Cx().FreeMemory(list);
  } else {
    PostError(hr);
  }
  // List and flag change in one write, so no reader sees a finished scan with an old list. After a
  // failure the list is empty and the flag is still cleared.
  Cache().Write([&found](CachedCorvexData& d) {
    d.scanList = std::move(found);
    d.scanBusy = FALSE;
  });
  Post(WM_APP_NETWORK_SCAN, REPLY_MARKER);
}

void CWorkerThread::OnDiagnosticsChanged() {
  CachedCorvexData d = Cache().Read();
  if (d.deviceState != DeviceStateInitialized) return;
  if (d.diagnostics.busy) {
    XLogEx(XLOG_DETAIL, u"Dv: OnDiagnosticsChanged ignored. IsQuering in progress...");
    return;
  }
  // Old values go before new ones are read, so a query that fails below leaves its field as Reset
  // made it, not with the data of an earlier run.
  Cache().Write([](CachedCorvexData& c) {
    c.diagnostics.Reset();
    c.diagnostics.busy = TRUE;
  });
  // Runs one text query into a buffer of the given length and stores the result in the field named
  // by the member pointer. On failure the field is left alone.
  auto readText = [this](HRESULT (*call)(LPWSTR, DWORD), DWORD length, CString CDiagnostics::*field) {
    std::vector<WCHAR> buffer(length, 0);
    if (SUCCEEDED(call(buffer.data(), length))) {
      CString text(buffer.data());
      Cache().Write([&](CachedCorvexData& c) { c.diagnostics.*field = text; });
    }
  };
  ReadDriverVersion();
  readText(Cx().GetDeviceName, 260, &CDiagnostics::deviceName);
  readText(Cx().GetDeviceSerialNumber, 260, &CDiagnostics::serialNumber);
  readText(Cx().GetFirmwareInfo, 260, &CDiagnostics::firmware);
  readText(Cx().GetHardwareInfo, 260, &CDiagnostics::hardware);
  ReadImsi();
  readText(Cx().GetImeiNumber, 256, &CDiagnostics::imei);
  if (Cache().Read().pinPukState != 0) {
    readText(Cx().GetSimSerialNumber, 256, &CDiagnostics::iccid);
    INT simState = 0;
    if (SUCCEEDED(Cx().GetSimState(&simState))) {
      Cache().Write([simState](CachedCorvexData& c) { c.simState = simState; });
      if (simState == SimStateInitialized) {
        std::vector<WCHAR> buffer(4096, 0);
        if (SUCCEEDED(Cx().GetOwnPhoneNumbers(buffer.data(), 4096))) {
          CString numbers;
          for (const CString& line : connmgr::detail::SplitLines(CString(buffer.data()))) {
            // Takes the text between the last two quotation marks of a line. For "A","555" the
            // last mark is at 8 and the one before it at 4, so Mid(5, 3) gives 555. An empty pair
            // has a distance of 1 and is skipped. Several numbers are joined with semicolons.
            int last = line.ReverseFind(u'"');
            int first = last > 0 ? line.Left(last).ReverseFind(u'"') : -1;
            if (first < 0 || last - first < 2) continue;
            if (!numbers.IsEmpty()) numbers += u';';
            numbers += line.Mid(first + 1, last - first - 1);
          }
          Cache().Write([&numbers](CachedCorvexData& c) { c.diagnostics.ownNumbers = numbers; });
        }
      }
    }
  }
  ReadNetworkSelectionMode();
  INT cs = 0, ps = 0, attached = 0;
  bool csOk = SUCCEEDED(Cx().GetCsNetworkState(&cs));
  bool psOk = SUCCEEDED(Cx().GetPsNetworkState(&ps));
  bool attachedOk = SUCCEEDED(Cx().GetPsAttachedState(&attached));
  // Only states that could be read replace the cached ones. The busy flag falls in the same write,
  // before the reply, so a window that reacts to the reply finds complete data.
  Cache().Write([&](CachedCorvexData& c) {
    if (csOk) c.network.SetCsState(cs);
    if (psOk) c.network.SetPsState(ps);
    if (attachedOk) c.network.SetPsAttached(attached);
    c.diagnostics.busy = FALSE;
  });
  Post(WM_APP_DIAGNOSTICS, REPLY_MARKER);
  PostNetworkSelectionReply();
}

void CWorkerThread::OnSmsMessage(WPARAM action, std::unique_ptr<CxPhysicalSmsMessage> message) {
  // The cast rejects values that are negative when seen as signed numbers; other unknown actions
  // are turned away further down.
  if (!message || static_cast<INT_PTR>(action) < 0) return;
  if (action == 2) {
    // The request carries a copy of the stored record: deleted by its index.
    HRESULT hr = Cx().DeleteSmsMessage(message->index);
    XLogEx(XLOG_DETAIL, u"Dv: CxDeleteSmsMessage finished with 0x%x", hr);
    if (FAILED(hr)) {
      PostError(hr);
      return;
    }
    INT index = message->index;
    // The cache follows only after the SIM has deleted the message, so a refused deletion leaves
    // both in step.
    Cache().Write([index](CachedCorvexData& d) { d.sms.RemoveByIndex(index); });
    ReadSmsStorageSize();
    Post(WM_APP_SMS_EVENT, SMS_EVENT_DELETED);
    return;
  }
  if (action != 0 && action != 1) return;

  INT index = message->index;
  bool write = true;
  // A message that came from the SIM may already be stored there. If number and text are unchanged
  // it is not written again; if they differ the old copy is deleted and a new one written. An
  // index the cache does not know is treated like a new message.
  if (index != -1) {
    if (std::optional<CxPhysicalSmsMessage> stored = Cache().Read().sms.FindByIndex(index)) {
      bool same = CxFieldText(stored->number) == CxFieldText(message->number) && CxFieldText(stored->text) == CxFieldText(message->text);
      if (same) {
        write = false;
        message.reset();
      } else {
        HRESULT hr = Cx().DeleteSmsMessage(index);
        XLogEx(XLOG_DETAIL, u"Dv: CxDeleteSmsMessage finished with 0x%x", hr);
        if (FAILED(hr)) {
          PostError(hr);
          return;  // the posted record goes with `message`
        }
        Cache().Write([index](CachedCorvexData& d) { d.sms.RemoveByIndex(index); });
        ReadSmsStorageSize();
        Post(WM_APP_SMS_EVENT, SMS_EVENT_DELETED);
      }
    }
  }
  if (write) {
    HRESULT hr = Cx().WriteSmsMessage(message.get());
    XLogEx(XLOG_DETAIL, u"Dv: CxWriteSmsMessage finished with 0x%x", hr);
    if (FAILED(hr)) {
      PostError(hr);
      return;
    }
    // Taken from the record after the write, because sending and the cache both go by the index
    // under which the message is now stored.
    index = message->index;
    CxPhysicalSmsMessage written = *message;
    Cache().Write([&written](CachedCorvexData& d) { d.sms.Add(written); });
    ReadSmsStorageSize();
    Post(WM_APP_SMS_EVENT, SMS_EVENT_STORED);
  }
  if (action == 0) {
    // Uses the index and not the record, which has been released if the message was already
    // stored. Sending always works from a stored message, so even a new one is written first.
    HRESULT hr = Cx().SendSmsMessageFromSim(index);
    XLogEx(XLOG_DETAIL, u"Dv: CxSendSmsMessageFromSim finished with 0x%x", hr);
    if (FAILED(hr)) {
      PostError(hr);
      return;
    }
    // Marks the cached copy only, and only after the send succeeded; a failed send leaves the
    // stored message with its old status.
    Cache().SetSmsStatus(index, 3);
    Post(WM_APP_SMS_EVENT, SMS_EVENT_SENT);
  }
}

void CWorkerThread::OnSimPhonebookEntry(WPARAM action, std::unique_ptr<CxSimPhonebookEntry> entry) {
  if (!entry || (action != 0 && action != 1)) return;
  HRESULT hr = action == 0 ? Cx().WriteSimPhonebookEntry(entry.get()) : Cx().DeleteSimPhonebookEntry(entry->index);
  XLogEx(XLOG_DETAIL, action == 0 ? u"Dv: CxWriteSimPhonebookEntry finished with 0x%x"
                                  : u"Dv: CxDeleteSimPhonebookEntry finished with 0x%x",
         hr);
  if (FAILED(hr)) {
    PostError(hr);
    return;  // a refused entry is freed here
  }
  ReadPhoneBookInformation();
  // Hands the same entry back with the action, 0 or 1, as the event value, so the window can tell
  // a write from a delete. If the post fails, PostRecord frees it.
  PostRecord(WM_APP_PHONEBOOK_EVENT, action, std::move(entry));
}

void CWorkerThread::OnSetSoftwareLedState(WPARAM on) {
  CachedCorvexData d = Cache().Read();
  BOOL wanted = on != 0;
  // Both sides are compared as flags, so a request for the state already in force makes no library
  // call.
  if (!d.softwareLedSupported || wanted == d.softwareLedOn) return;
  HRESULT hr = Cx().SetSoftwareLedState(wanted);
  XLogEx(XLOG_DETAIL, u"Dv: CxSetSoftwareLedState(%s) finished with 0x%x", wanted ? u"True" : u"False", hr);
  if (SUCCEEDED(hr)) Cache().Write([wanted](CachedCorvexData& c) { c.softwareLedOn = wanted; });
}

void CWorkerThread::OnUpdateStatistics() {
  INT state = Cache().GetConnectionState();
  XLogEx(XLOG_DETAIL, u"Dv: CWorkerThread::OnUpdateStatistics ConnectionState = %d", state);
  if (state == ConnectionStateConnected) {
    // A second request restarts the running timer instead of adding one.
    statisticsTimer_ = SetTimer(nullptr, statisticsTimer_, kTimerPeriodMs, &CWorkerThread::StatisticsTimerProc);
    ReadStatistics();
  } else if (state == ConnectionStateDisconnected) {
    if (statisticsTimer_ != 0) KillTimer(nullptr, statisticsTimer_);
    statisticsTimer_ = 0;
    EndConnectionRecord();
    Post(WM_APP_STATISTICS);
  }
}

void CWorkerThread::EndConnectionRecord() {
  // Copying and clearing happen in one write, so no update can fall between them and be lost or
  // counted twice. A second call finds only a fresh record.
  CConnectionStatistics ended = Cache().Write([](CachedCorvexData& d) {
    CConnectionStatistics record = d.statistics;
    d.statistics = CConnectionStatistics();
    return record;
  });
  // Works on the copy, after the cache's lock has been released.
  ended.Reset();
}

void CWorkerThread::OnStatisticsTimer() {
  // Any state but disconnected keeps the count going. The first tick after the end stops the timer
  // and closes the record, even if no request for statistics arrives.
  if (Cache().GetConnectionState() != ConnectionStateDisconnected) {
    ReadStatistics();
    return;
  }
  if (statisticsTimer_ != 0) KillTimer(nullptr, statisticsTimer_);
  statisticsTimer_ = 0;
  EndConnectionRecord();
  Post(WM_APP_STATISTICS);
}

void CWorkerThread::OnUssd(LPWSTR text) {
  if (text == nullptr || text[0] == 0) {
    XLogEx(XLOG_DETAIL, u"Dv: OnUssd ignored because the USSD string is empty.");
    // The text may be null or just empty; FreePostedText handles both, so every path through this
    // method frees it.
    FreePostedText(text, false);
    return;
  }
  // The result tells only whether the command was sent. The network's answer comes later as
  // EventUssdResultArrived.
  HRESULT hr = Cx().SendUssd(text);
  XLogEx(XLOG_DETAIL, u"Dv: OnUssd finished with 0x%x", hr);
  FreePostedText(text, false);
}
