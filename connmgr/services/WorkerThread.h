// The worker thread: the one thread that calls the modem access library.
//
// It initialises the library, so the library's hidden windows live on it and
// every library event and error callback runs on it; it answers the requests
// the main window posts (WorkerMessages.h), keeps the modem state cache up to
// date and, after each change, posts to the main window, which reads the
// cache and redraws. Library calls block: while one waits for the modem the
// thread's loop, its timers and the library's windows wait too.
//
// Flow of a device:
//   event 0 (device state) -> CheckDeviceState
//     present but not yet reliable -> unreliable period (check timer, 20 s)
//     Found        -> CxInitDevice (library error 32: firmware of the wrong kind)
//     Initialized  -> device data, card information, PIN/PUK state;
//                     SIM ready -> IMSI, profile, PIN mode, WM_APP_SIM_READY
//     NotFound     -> the cache is reset (outside an unreliable period)
//
// Messages to the main window (PostMessage; see WorkerMessages.h for records):
//   WM_APP_REFRESH_STATUS     after every library event and error
//   WM_APP_PIN_REQUIRED / WM_APP_PUK_REQUIRED   PIN/PUK state 2 / 3
//   WM_APP_DEVICE_NOT_READY   device state Searching or NotFound
//   WM_APP_SIM_READY          the SIM is ready
//   WM_APP_ERROR              wParam result code, lParam detail (1: APN refused;
//                             the code for error callbacks, PUK and connect)
//   WM_APP_TECHNOLOGY_MODE    lParam the mode read
//   WM_APP_SET_PIN_MODE       wParam 0: lParam PIN request state; 1: state read again
//   WM_APP_PROFILE            lParam new CProfile as the device has it
//   WM_APP_CONNECTION, WM_APP_DIAGNOSTICS, WM_APP_SMS_EVENT, WM_APP_HOME_NETWORK_CHANGED,
//   WM_APP_STATISTICS, WM_APP_NETWORK_SELECTION, WM_APP_NETWORK_SCAN,
//   WM_APP_PHONEBOOK_EVENT, WM_APP_USSD_RESPONSE, WM_APP_AUTO_CONNECT_CHECK, WM_APP_SET_LED
#pragma once

#include <functional>
#include <memory>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxApi.h"
#include "connmgr/services/WorkerMessages.h"
#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

class CWorkerThread {
 public:
  // Asks the user a Yes/No question (question icon) on the worker thread;
  // true for Yes. The program shows a message box; tests answer directly.
  using AskYesNo = std::function<bool(const CString& question)>;

  CWorkerThread(HWND mainWindow, HINSTANCE instance, AskYesNo ask);
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Starts the thread: InitInstance, the message loop, ExitInstance. False
  // when the thread cannot be made.
  bool Start();
  DWORD GetThreadId() const { return threadId_; }
  HANDLE GetThreadHandle() const { return thread_; }
  // Posts WM_QUIT and waits for the thread's end.
  void Stop();

  // The steps of the thread, public so that tests run them on their own
  // thread: InitInstance and ExitInstance around a loop that hands every
  // thread message to HandleThreadMessage and dispatches the rest.
  BOOL InitInstance();
  int ExitInstance();
  // Handles one request; false for a message that is not the worker's (the
  // record it carries, if any, is then the caller's).
  bool HandleThreadMessage(const MSG& msg);
  // Handles everything queued now (tests).
  void PumpQueued();

  // The device-state check and the timers' work (tests drive them too).
  void CheckDeviceState();
  void ReadPortAccess();
  void OnCheckDeviceStateTimer();
  void OnRadioStateTimer();
  void OnStatisticsTimer();
  void OnManualNetworkSelectionTimer();
  void OnEventCallback(DWORD event, UINT_PTR parameter);
  void OnErrorCallback(DWORD type, HRESULT primary, HRESULT secondary);

  bool IsUnreliablePeriod() const { return periodOpen_; }

 private:
  static DWORD WINAPI ThreadMain(LPVOID self);
  static void StaticEvent(DWORD event, UINT_PTR parameter);
  static void StaticError(DWORD type, HRESULT primary, HRESULT secondary);
  static void CALLBACK RadioTimerProc(HWND, UINT, UINT_PTR, DWORD);
  static void CALLBACK CheckTimerProc(HWND, UINT, UINT_PTR, DWORD);
  static void CALLBACK StatisticsTimerProc(HWND, UINT, UINT_PTR, DWORD);
  static void CALLBACK ManualSelectionTimerProc(HWND, UINT, UINT_PTR, DWORD);

  // Requests.
  void OnSetTechnologySelectionMode(LPARAM mode);
  void OnSetPinMode(WPARAM enable, LPWSTR pin);
  void OnApplyProfile(std::unique_ptr<CProfile> profile);
  void OnConnect(LPARAM connect);
  void OnDiagnosticsChanged();
  void OnSmsMessage(WPARAM action, std::unique_ptr<CxPhysicalSmsMessage> message);
  void OnUpdateStatistics();
  void OnSetNetworkSelectionMode(std::unique_ptr<CxNetworkInformation> network);
  void OnScanNetworks();
  void OnSimPhonebookEntry(WPARAM action, std::unique_ptr<CxSimPhonebookEntry> entry);
  void OnSetSoftwareLedState(WPARAM on);
  void OnUssd(LPWSTR text);
  void OnEnterPinCode(LPWSTR pin);
  void OnEnterPukCode(LPWSTR puk, LPWSTR newPin);
  void OnChangePinCode(LPWSTR oldPin, LPWSTR newPin);
  void AfterPinOrPuk(HRESULT hr, bool postEveryFailure);

  // Refresh helpers.
  HRESULT ReadRetryCounters();
  HRESULT ReadPinPukState();
  HRESULT ReadPinMode();
  HRESULT ReadTechnologySelectionMode();
  HRESULT ReadNetworkSelectionMode();
  HRESULT ReadNetworkInformation(INT registrationState);
  HRESULT ReadImsi();
  void ReadProfileFromDevice();
  HRESULT ReadSmsStorageSize();
  HRESULT ReadSmsMessages(INT index);
  HRESULT ReadPhoneBook();
  HRESULT ReadPhoneBookInformation();
  HRESULT ReadDriverVersion();
  void ReadPackageInfo();
  void ApplyTcpWindowSizes();
  void ReadSmartAntenna();
  void ReadSoftwareLedState();
  void ReadStatistics();
  // Takes the running connection record out of the cache and ends it (a
  // record with a start goes to the history).
  void EndConnectionRecord();
  void ReadRadioState();
  void PostNetworkSelectionReply();

  void OpenUnreliablePeriod();
  void EndUnreliablePeriod();
  void KillCheckTimer();
  void OnDeviceInitialized();

  // Posting to the main window; a record whose post fails is freed here.
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  template <class T>
  void PostRecord(UINT message, WPARAM wParam, std::unique_ptr<T> record);
  void PostText(UINT message, WPARAM wParam, LPWSTR text);
  void PostError(HRESULT code, LPARAM detail = 0);

  static ULONGLONG NowSeconds();
  CachedCorvex& Cache() { return CachedCorvex::GetInstance(); }

  HWND mainWindow_;
  HINSTANCE instance_;
  AskYesNo ask_;
  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  DWORD threadId_ = 0;
  UINT_PTR radioTimer_ = 0;
  UINT_PTR statisticsTimer_ = 0;
  UINT_PTR manualSelectionTimer_ = 0;
  UINT_PTR checkTimer_ = 0;
  bool periodOpen_ = false;
  ULONGLONG periodStart_ = 0;
  ULONGLONG lastNetworkInformationTime_ = 0;
};
