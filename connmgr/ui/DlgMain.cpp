// The main window's life cycle, the routing of the worker's results and the
// dialogs' requests, connection control and the SIM codes. Its commands,
// menus and tray icon are in DlgMainCommands.cpp, its settings controls in
// DlgMainSettings.cpp.
#include "connmgr/ui/DlgMain.h"

#include "connmgr/ui/DialogHelpers.h"
#include "connmgr/ui/DlgConnectionHistory.h"

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DialogHelpers.h"
#include "connmgr/ui/DlgPhoneBook.h"
#include "connmgr/ui/DlgWarning.h"
#include "connmgr/ui/MainWindowLook.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/ModalLoop.h"
#include "support/XLog.h"

namespace {

constexpr UINT kProgramIcon = 128;
constexpr UINT IDS_CONNECT = 57346;
constexpr UINT IDS_DISCONNECT = 57347;
constexpr UINT IDS_ROAMING_QUESTION = 191;
constexpr UINT IDS_EXIT_WHILE_CONNECTED = 152;
constexpr UINT IDS_UNKNOWN_SIM = 192;
constexpr UINT IDS_CLASS0_SMS = 214;
constexpr UINT IDS_DEVICE_LOCKED_ERROR = 204;
constexpr UINT IDS_DONT_REMOVE = 266;
constexpr UINT kStatusBarStyle = 0x52008200;  // WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | CBRS_BOTTOM
constexpr UINT kUpdateCheckPeriodMs = 1000;
constexpr DWORD kConnectedUpdateCheckWaitMs = 3000;
// WM_APP_SMS_EVENT from the SMS Centre: no unread message is left.
constexpr WPARAM SMS_EVENT_NO_UNREAD_LEFT = 6;

CachedCorvex& Cache() { return CachedCorvex::GetInstance(); }
CSettings& Settings() { return CSettings::GetInstance(); }

// In the registration states of 3GPP TS 27.007, 1 is the home network and 5 is roaming. Searching,
// denied and unknown all count as not registered.
bool IsRegistered(INT state) { return state == 1 || state == 5; }

// The antenna matters only on a device that supports the smart antenna; there it must be pulled
// out. Without that support the result is TRUE whatever antennaPulledOut says.
BOOL DeviceUsable(const CachedCorvexData& d) { return !(d.smartAntennaSupported && !d.antennaPulledOut); }

// The record a message to this window carries is freed when the message
// goes nowhere (its dialog was never opened, or the window is gone).
void DropRecord(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  FreePostedRecord(msg);
}

}  // namespace

// The last three ON_MESSAGE entries share OnWmAppToWorker, which takes the number from the message
// being handled. The Connect button and the tray's connect item share one handler, so both affect
// auto-connect in the same way.
BEGIN_MESSAGE_MAP(CDlgMain, CDlgBase)
  ON_MESSAGE(WM_APP_TRAY_ICON, &CDlgMain::OnWmAppTrayIcon)
  ON_MESSAGE(WM_APP_SMS_TRAY_ICON, &CDlgMain::OnWmAppSmsTrayIcon)
  ON_MESSAGE(WM_APP_SHOW_MAIN_WINDOW, &CDlgMain::OnWmAppShowMainWindow)
  ON_MESSAGE(WM_APP_REFRESH_STATUS, &CDlgMain::OnWmAppRefreshStatusMessage)
  ON_MESSAGE(WM_APP_PIN_REQUIRED, &CDlgMain::OnWmAppPinRequired)
  ON_MESSAGE(WM_APP_PUK_REQUIRED, &CDlgMain::OnWmAppPukRequired)
  ON_MESSAGE(WM_APP_PIN_DIALOG_ANSWER, &CDlgMain::OnWmAppPinDialog)
  ON_MESSAGE(WM_APP_PUK_DIALOG_ANSWER, &CDlgMain::OnWmAppPukDialog)
  ON_MESSAGE(WM_APP_DEVICE_NOT_READY, &CDlgMain::OnWmAppDeviceNotReady)
  ON_MESSAGE(WM_APP_SIM_READY, &CDlgMain::OnWmAppSimReady)
  ON_MESSAGE(WM_APP_ERROR, &CDlgMain::OnWmAppError)
  ON_MESSAGE(WM_APP_TECHNOLOGY_MODE, &CDlgMain::OnWmAppTechnologyMode)
  ON_MESSAGE(WM_APP_SET_PIN_MODE, &CDlgMain::OnWmAppSetPinMode)
  ON_MESSAGE(WM_APP_PROFILE, &CDlgMain::OnWmAppProfile)
  ON_MESSAGE(WM_APP_CONNECTION, &CDlgMain::OnWmAppConnection)
  ON_MESSAGE(WM_APP_INTERFACE_COUNT, &CDlgMain::OnWmAppInterfaceCount)
  ON_MESSAGE(WM_APP_DIAGNOSTICS, &CDlgMain::OnWmAppDiagnostics)
  ON_MESSAGE(WM_APP_SMS_EVENT, &CDlgMain::OnWmAppSmsEvent)
  ON_MESSAGE(WM_APP_HOME_NETWORK_CHANGED, &CDlgMain::OnWmAppHomeNetworkChanged)
  ON_MESSAGE(WM_APP_STATISTICS, &CDlgMain::OnWmAppStatistics)
  ON_MESSAGE(WM_ACTIVATE, &CDlgMain::OnActivateMessage)
  ON_MESSAGE(WM_APP_NETWORK_SELECTION, &CDlgMain::OnWmAppNetworkSelection)
  ON_MESSAGE(WM_APP_NETWORK_SCAN, &CDlgMain::OnWmAppNetworkScan)
  ON_MESSAGE(WM_APP_PHONEBOOK_EVENT, &CDlgMain::OnWmAppPhonebookEvent)
  ON_MESSAGE(WM_APP_USSD_RESPONSE, &CDlgMain::OnWmAppUssdResponse)
  ON_MESSAGE(WM_APP_AUTO_CONNECT_CHECK, &CDlgMain::OnWmAppAutoConnectCheck)
  ON_MESSAGE(WM_APP_SMS_REQUEST, &CDlgMain::OnWmAppToWorker)
  ON_MESSAGE(WM_APP_PHONEBOOK_REQUEST, &CDlgMain::OnWmAppToWorker)
  ON_MESSAGE(WM_APP_SET_LED, &CDlgMain::OnWmAppToWorker)
  ON_WM_SYSCOMMAND()
  ON_WM_INITMENUPOPUP()
  ON_WM_TIMER()
  ON_WM_POWERBROADCAST()
  ON_WM_QUERYENDSESSION()
  ON_WM_DESTROY()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(IDC_CONNECT, &CDlgMain::OnBnClickedConnect)
  ON_BN_CLICKED(IDC_SMS_CENTRE, &CDlgMain::OnSmsCentreCommand)
  ON_BN_CLICKED(IDC_CHANGE_PIN, &CDlgMain::OnBnClickedChangePin)
  ON_BN_CLICKED(IDC_TOGGLE_SETTINGS, &CDlgMain::OnBnClickedToggleSettings)
  ON_BN_CLICKED(IDC_PIN_ENABLED, &CDlgMain::OnBnClickedPinEnabled)
  ON_BN_CLICKED(IDC_PIN_DISABLED, &CDlgMain::OnBnClickedPinDisabled)
  ON_BN_CLICKED(IDC_SAVE, &CDlgMain::OnBnClickedSaveProfile)
  ON_BN_CLICKED(IDC_AUTOMATIC_PROFILE, &CDlgMain::OnBnClickedAutomaticProfile)
  ON_BN_CLICKED(IDC_MORE, &CDlgMain::OnBnClickedMore)
  ON_CONTROL_RANGE(BN_CLICKED, IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_GPRS, &CDlgMain::OnTechnologyCommand)
  ON_EN_CHANGE(IDC_USER_NAME, &CDlgMain::OnEnChangeProfile)
  ON_EN_CHANGE(IDC_PASSWORD, &CDlgMain::OnEnChangeProfile)
  ON_EN_CHANGE(IDC_APN, &CDlgMain::OnEnChangeProfile)
  ON_COMMAND(IDM_ABOUTBOX, &CDlgMain::OnAboutCommand)
  ON_COMMAND(IDM_EXIT, &CDlgMain::OnExitCommand)
  ON_COMMAND(IDM_DIAGNOSTICS, &CDlgMain::OnDiagnosticsCommand)
  ON_COMMAND(IDM_SMS_CENTRE, &CDlgMain::OnSmsCentreCommand)
  ON_COMMAND(IDM_NETWORK_SELECTION, &CDlgMain::OnNetworkSelectionCommand)
  ON_COMMAND(IDM_CONNECTION_HISTORY, &CDlgMain::OnConnectionHistoryCommand)
  ON_COMMAND(IDM_CHECK_FOR_UPDATES, &CDlgMain::OnCheckForUpdatesCommand)
  ON_COMMAND(IDM_HELP, &CDlgMain::OnHelpCommand)
  ON_COMMAND(IDM_AUTO_CONNECT, &CDlgMain::OnAutoConnectCommand)
  ON_COMMAND(IDM_AUTOMATIC_STARTUP, &CDlgMain::OnAutomaticStartupCommand)
  ON_COMMAND(IDM_SILENT_EXIT, &CDlgMain::OnSilentExitCommand)
  ON_COMMAND(IDM_TRAY_CONNECT, &CDlgMain::OnBnClickedConnect)
  ON_COMMAND(IDM_TRAY_OPEN, &CDlgMain::OnTrayOpenCommand)
  ON_COMMAND_RANGE(IDM_LANGUAGE_FIRST, IDM_LANGUAGE_LAST, &CDlgMain::OnLanguageCommand)
  ON_COMMAND_RANGE(IDM_USSD_FIRST, IDM_USSD_LAST, &CDlgMain::OnUssdCommand)
  ON_UPDATE_COMMAND_UI(IDM_DIAGNOSTICS, &CDlgMain::OnUpdateDiagnostics)
  ON_UPDATE_COMMAND_UI(IDM_SMS_CENTRE, &CDlgMain::OnUpdateSmsCentre)
  ON_UPDATE_COMMAND_UI(IDM_NETWORK_SELECTION, &CDlgMain::OnUpdateNetworkSelection)
  ON_UPDATE_COMMAND_UI(IDM_CHECK_FOR_UPDATES, &CDlgMain::OnUpdateCheckForUpdates)
  ON_UPDATE_COMMAND_UI(IDM_AUTO_CONNECT, &CDlgMain::OnUpdateAutoConnect)
  ON_UPDATE_COMMAND_UI(IDM_AUTOMATIC_STARTUP, &CDlgMain::OnUpdateAutomaticStartup)
  ON_UPDATE_COMMAND_UI_RANGE(IDM_LANGUAGE_FIRST, IDM_LANGUAGE_LAST, &CDlgMain::OnUpdateLanguage)
END_MESSAGE_MAP()

CDlgMain::CDlgMain() : CDlgBase(IDD_MAIN) {
  // Loaded without LR_SHARED, so this object owns both icons and the destructor has to free them.
  // A failed load leaves null, which the destructor skips.
  m_hIconLarge = static_cast<HICON>(
      ::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 32, 32, 0));
  m_hIconSmall = static_cast<HICON>(
      ::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
}

CDlgMain::~CDlgMain() {
  for (HICON icon : {m_hIconLarge, m_hIconSmall}) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

BOOL CDlgMain::Create() { return CDialog::Create(IDD_MAIN); }

BOOL CDlgMain::OnInitDialog() {
  CDlgBase::OnInitDialog();
  m_pLook = std::make_unique<CMainWindowLook>(this);
  m_pLook->Attach();
  m_statusBar.CreateEx(this, SBT_TOOLTIPS, kStatusBarStyle, AFX_IDW_STATUS_BAR);
  m_trayIcon.Create(m_hWnd, WM_APP_TRAY_ICON);
  // The pointer stays null when SMS is not supported, so code that uses this icon has to test it
  // first.
  if (Settings().GetSmsSupported()) {
    m_pSmsTrayIcon = std::make_unique<CNotifyIconSms>();
    m_pSmsTrayIcon->Create(m_hWnd, WM_APP_SMS_TRAY_ICON);
  }
  InitSettingsControls();
  CompleteMenus();

  SetIcon(m_hIconLarge, TRUE);
  SetIcon(m_hIconSmall, FALSE);
  XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::OnInitDialog, [%d].", ::GetCurrentThreadId());
  SetWindowText(AfxGetAppName());
  // A second start finds this window and asks it to show itself or to end.
  if (!platform::windows::PublishWindow(m_hWnd, {WM_APP_SHOW_MAIN_WINDOW, WM_COMMAND})) {
    XLogEx(XLOG_WARNING, u"Dv: CDlgMain::OnInitDialog, PublishWindow: 0x%x.", ::GetLastError());
  }

  // Standby and resume reach the windows that take device notifications.
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_MODEM;
  // The handle is kept because OnDestroy must unregister it. A failure is only logged and the
  // window opens anyway.
  m_hPowerNotify = ::RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (m_hPowerNotify == nullptr) {
    XLogEx(XLOG_WARNING, u"Dv: CDlgMain::OnInitDialog, RegisterDeviceNotification: 0x%x.", ::GetLastError());
  }

  m_pWorker = MakeWorkerLink();
  // A failed start does not stop the window from opening. With no worker object, PostToWorker
  // frees what it is given and InterfaceCount answers 0.
  if (m_pWorker == nullptr || !m_pWorker->Start(m_hWnd)) {
    XLogEx(XLOG_ERROR, u"Dv: CDlgMain::OnInitDialog: the worker threads did not start.");
  }

  CProfile profile = Cache().GetProfile();
  ShowProfile(&profile);
  EnableControls(FALSE);
  // Keeps the window from being activated until ShowAndActivate takes the style off again.
  ModifyStyleEx(0, WS_EX_NOACTIVATE);
  UpdateStatistics();
  PlaceCloseOrMore();
  if (Settings().GetCheckForUpdatesSupported()) StartUpdateCheckTimer();
  OnWmAppRefreshStatus();
  return TRUE;
}

void CDlgMain::ShowAndActivate() {
  // Has to come before ShowWindow, since OnInitDialog left the window with a style that keeps it
  // from activation.
  ModifyStyleEx(WS_EX_NOACTIVATE, 0);
  ShowWindow(SW_SHOW);
  CDlgBase* target = nullptr;
  // The first visible dialog in this order wins, so a PIN or PUK prompt is preferred to an error
  // that is also open. With none visible, the main window itself is forced forward.
  for (UINT id : {IDD_PIN_DIALOG, IDD_PUK_DIALOG, IDD_ERROR}) {
    CDlgBase* dialog = GetChildDialog(id);
    if (dialog != nullptr && dialog->IsWindowVisible()) {
      target = dialog;
      break;
    }
  }
  // The window the user is asked to act in is forced to the front.
  BringToForeground(target == nullptr);
  if (target != nullptr) target->BringToForeground(TRUE);
}

// ---- Connection control -----------------------------------------------------------------

BOOL CDlgMain::IsIdle() const { return Cache().GetConnectionState() == ConnectionStateDisconnected; }

BOOL CDlgMain::CanConnect() const {
  // A single Read supplies all three conditions, so they describe the same moment even while the
  // worker updates the cache.
  CachedCorvexData d = Cache().Read();
  return d.connectionState == ConnectionStateDisconnected && DeviceUsable(d) && IsRegistered(d.network.GetPsState());
}

// Registration is not asked for, unlike in CanConnect: a connection must still be ended after the
// network is lost. An attempt in progress can be cancelled too.
BOOL CDlgMain::CanDisconnect() const {
  CachedCorvexData d = Cache().Read();
  return DeviceUsable(d) &&
         (d.connectionState == ConnectionStateConnecting || d.connectionState == ConnectionStateConnected);
}

// In friendly mode other connections are ignored. Otherwise dialling needs an interface count of
// 0: idle, registered and with one foreign interface up, the button is disabled here but enabled
// in friendly mode. Disconnecting does not depend on the count.
BOOL CDlgMain::ConnectButtonEnabled() const {
  if (Settings().GetForeignConnectionFriendlyMode()) return IsIdle() ? CanConnect() : CanDisconnect();
  if (IsIdle()) return InterfaceCount() == 0 && CanConnect();
  return CanDisconnect();
}

int CDlgMain::InterfaceCount() const { return m_pWorker != nullptr ? m_pWorker->GetInterfaceCount() : 0; }

// Gathers one cache snapshot for the status bar. The caller supplies otherConnections, because
// that answer needs the worker's interface count, which the snapshot does not hold. Without an SMS
// tray icon the SMS state is reported as hidden.
StatusBarInputs CDlgMain::ReadStatusInputs(BOOL otherConnections) const {
  CachedCorvexData d = Cache().Read();
  StatusBarInputs in;
  in.connectionState = d.connectionState;
  in.network = d.network;
  in.deviceState = d.deviceState;
  in.radioState = d.radioState;
  in.deviceLocked = d.IsDeviceLocked();
  in.antennaSupported = d.smartAntennaSupported;
  in.simMissing = d.simMissing;
  in.removability = d.removability;
  in.portDenied = d.portAccessDenied;
  in.otherConnections = otherConnections;
  in.signal = d.signal;
  in.smsState = m_pSmsTrayIcon != nullptr ? m_pSmsTrayIcon->GetState() : kSmsStateHidden;
  return in;
}

BOOL CDlgMain::OtherConnectionsBlock() const {
  // CanConnect is part of the test so that other connections are named as the obstacle only when
  // nothing else prevents dialling.
  return !Settings().GetForeignConnectionFriendlyMode() && InterfaceCount() > 0 && CanConnect();
}

void CDlgMain::UpdateConnectButton() {
  CachedCorvexData d = Cache().Read();
  if (Settings().GetLedEvent() == LedEventRoaming && d.softwareLedSupported) {
    // State 5 in either the circuit-switched or the packet-switched domain lights the LED. This
    // runs before the button is looked up, so the LED follows the state even when there is no
    // button.
    PostToWorker(WM_APP_SET_LED, d.network.GetCsState() == 5 || d.network.GetPsState() == 5 ? 1 : 0);
  }
  CWnd* button = GetDlgItem(IDC_CONNECT);
  if (button == nullptr) return;
  button->SetWindowText(LoadString(IsIdle() ? IDS_CONNECT : IDS_DISCONNECT));
  BOOL enabled = ConnectButtonEnabled();
  button->EnableWindow(enabled);
  if (!Settings().GetForeignConnectionFriendlyMode()) m_statusBar.Update(ReadStatusInputs(OtherConnectionsBlock()));
  // Disabling a focused button can leave the active window with no focus. The button takes it only
  // in that case, so it does not pull the focus out of a field the user is typing in.
  if (::GetActiveWindow() == m_hWnd && ::GetFocus() == nullptr && enabled) button->SetFocus();
}

void CDlgMain::ConnectDisconnect() {
  BOOL idle = IsIdle();
  if (Settings().GetRoamingAware() && CanConnect() && Cache().GetNetwork().GetPsState() == 5) {
    // The question box dispatches messages, so the auto-connect timer keeps ticking beneath it.
    // While this flag is set, OnTimer posts no check that could start a connection behind the box.
    m_bRoamingQuestionOpen = TRUE;
    int answer = AskOkCancel(IDS_ROAMING_QUESTION);
    m_bRoamingQuestionOpen = FALSE;
    if (answer != IDOK) {
      if (Settings().GetAutoConnect(TRUE)) Settings().SetAutoConnect(IsIdle() ? TRUE : FALSE, FALSE);
      XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::ConnectDisconnect, RoamingAware. Connection cancelled.");
      return;
    }
  }
  // The cache changes before the worker has done anything, so the button shows the new state at
  // once. From here IsIdle is false in both cases, which is why the request below uses the value
  // taken at the start: 1 connects, 0 disconnects.
  Cache().SetConnectionState(idle ? ConnectionStateConnecting : ConnectionStateDisconnecting);
  UpdateConnectButton();
  PostToWorker(WM_APP_CONNECTION, 0, idle ? 1 : 0);
}

void CDlgMain::OnBnClickedConnect() {
  // A user who disconnects stops auto-connect for this run; one who
  // connects resumes it. The stored value stays.
  if (Settings().GetAutoConnect(TRUE)) Settings().SetAutoConnect(IsIdle() ? TRUE : FALSE, FALSE);
  // Must follow the auto-connect change, which needs IsIdle as it was before the click; this call
  // changes the cached state.
  ConnectDisconnect();
}

LRESULT CDlgMain::OnWmAppConnection(WPARAM, LPARAM) {
  // The timer is stopped on each connection result and started again below only if it is still
  // wanted, so a retry waits a full period after the latest result.
  if (m_nAutoConnectTimer != 0) {
    KillTimer(m_nAutoConnectTimer);
    m_nAutoConnectTimer = 0;
  }
  CachedCorvexData d = Cache().Read();
  if (d.connectionState == ConnectionStateDisconnected) {
    PostToWorker(WM_APP_STATISTICS);
    // Set by DestroyWindow when it put off the exit until the line was down. The state is now
    // disconnected, so this call can go through; the object may delete itself in it, hence the
    // immediate return without touching a member.
    if (m_bClosePending) {
      DestroyWindow();
      return 0;
    }
    // Only state 1 starts the timer, so auto-connect does not dial by itself while roaming (5).
    if (Settings().GetAutoConnect(FALSE) && d.network.GetPsState() == 1) {
      m_nAutoConnectTimer = SetTimer(IDT_AUTO_CONNECT, kAutoConnectPeriodMs, nullptr);
    }
  } else if (d.connectionState == ConnectionStateConnected) {
    PostToWorker(WM_APP_STATISTICS);
    if (d.removalWarningPending && (d.removability == 2 || d.removability == 3) && Settings().GetAutoConnect(FALSE)) {
      // Cleared before the warning is shown, so a later connection message does not raise it
      // again.
      Cache().ClearRemovalWarning();
      ShowWarning(IDS_DONT_REMOVE);
    }
  }
  UpdateConnectButton();
  EnableTechnologyControls(TRUE);
  EnableProfileControls(TRUE);
  return 0;
}

LRESULT CDlgMain::OnWmAppInterfaceCount(WPARAM, LPARAM) {
  INT state = Cache().GetConnectionState();
  if (state == ConnectionStateDisconnected) {
    UpdateConnectButton();
  } else if (state == ConnectionStateConnecting || state == ConnectionStateConnected) {
    // While this program is connecting or connected, one interface can be its own, so 2 is the
    // first count that proves a foreign one. The state is not idle here, so ConnectDisconnect
    // hangs up. A connection already being ended is left alone.
    if (!Settings().GetForeignConnectionFriendlyMode() && InterfaceCount() >= 2) ConnectDisconnect();
  }
  return 0;
}

void CDlgMain::OnTimer(UINT_PTR id) {
  // The update check's timer has a callback of its own, so its ticks do not come through here as
  // the auto-connect ones do.
  if (id != IDT_AUTO_CONNECT) {
    CDlgBase::OnTimer(id);
    return;
  }
  CDlgBase* error = GetChildDialog(IDD_ERROR);
  BOOL errorVisible = error != nullptr && error->IsWindowVisible();
  // After an error the skip count is 2 and stays there while the error window is visible. Once it
  // is closed, the first tick lowers it to 1, the second to 0, and the third posts the check.
  if (m_bRoamingQuestionOpen || errorVisible || m_nAutoConnectSkip > 0) {
    if (!errorVisible && m_nAutoConnectSkip > 0) --m_nAutoConnectSkip;
    return;
  }
  PostMessage(WM_APP_AUTO_CONNECT_CHECK);
}

LRESULT CDlgMain::OnWmAppAutoConnectCheck(WPARAM, LPARAM) {
  // FALSE asks for the value in force for this run, TRUE for the stored one; the two differ after
  // the user disconnects by hand. When a condition fails the timer is stopped, and
  // OnWmAppConnection may start it again.
  if (Settings().GetAutoConnect(FALSE) && IsIdle() && Cache().GetNetwork().GetPsState() == 1) {
    ConnectDisconnect();
  } else if (m_nAutoConnectTimer != 0) {
    KillTimer(m_nAutoConnectTimer);
    m_nAutoConnectTimer = 0;
  }
  return 0;
}

void CDlgMain::OnAutoConnectCommand() {
  BOOL stored = Settings().GetAutoConnect(TRUE);
  Settings().SetAutoConnect(stored ? FALSE : TRUE, TRUE);
  // Called directly so that the choice acts at once: switched on, it dials if idle on the home
  // network; switched off, it stops a running timer.
  OnWmAppAutoConnectCheck(0, 0);
}

// ---- Update check -------------------------------------------------------------------------

void CDlgMain::StartUpdateCheckTimer() { SetTimer(IDT_UPDATE_CHECK, kUpdateCheckPeriodMs, &CDlgMain::OnUpdateCheckTimer); }

// Works as a one-shot timer: it is killed on entry, and each path that still waits for a check
// arms it again. Showing the check does not re-arm it here, and neither does a missing main
// window.
void CALLBACK CDlgMain::OnUpdateCheckTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  auto* self = dynamic_cast<CDlgMain*>(AfxGetMainWnd());
  if (self == nullptr) return;
  int interfaces = self->InterfaceCount();
  INT state = Cache().GetConnectionState();
  BOOL due = !self->m_bClosePending && interfaces > 0 && CPackageInfo::GetInstance().IsValid() &&
             Settings().IsUpdateCheckDue();
  // With the program's own connection just up, the check waits one more
  // period of 3 s (on a timer, so the window keeps answering meanwhile).
  static BOOL waited = FALSE;
  BOOL start = FALSE;
  if (due) {
    // With our connection as the only interface, the first tick finds waited FALSE, sets it to
    // TRUE and returns with a timer of 3000 ms. The next one finds it TRUE, starts the check and
    // resets it to FALSE for another round.
    if (interfaces == 1 && state == ConnectionStateConnected) {
      start = waited;
      waited = !waited;
      if (!start) {
        self->SetTimer(IDT_UPDATE_CHECK, kConnectedUpdateCheckWaitMs, &CDlgMain::OnUpdateCheckTimer);
        return;
      }
    } else {
      waited = FALSE;
      // A single interface while our own connection is coming up or going down may be that very
      // connection, so the check is put off. With two interfaces, or one while disconnected, it
      // starts at once.
      start = !(interfaces == 1 && (state == ConnectionStateConnecting || state == ConnectionStateDisconnecting));
    }
  }
  if (start) {
    self->ShowCheckForUpdates(TRUE);
  } else {
    self->StartUpdateCheckTimer();
  }
}

// ---- Routing -----------------------------------------------------------------------------

void CDlgMain::PostToWorker(UINT message, WPARAM wParam, LPARAM lParam) {
  // The caller gives up any record in the parameters whatever the outcome: a successful post hands
  // it to the worker, a failed one frees it below. Callers must not use or free it afterwards.
  if (m_pWorker != nullptr && m_pWorker->PostToWorker(message, wParam, lParam)) return;
  XLogEx(XLOG_WARNING, u"Dv: CDlgMain::PostToWorker: 0x%x not posted.", message);
  MSG msg{};
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  FreePostedRecord(msg);
}

LRESULT CDlgMain::OnWmAppToWorker(WPARAM wParam, LPARAM lParam) {
  // Several messages are mapped to this handler, and its parameters do not say which one arrived,
  // so the number comes from the current message.
  PostToWorker(AfxGetCurrentMessage()->message, wParam, lParam);
  return 0;
}

LRESULT CDlgMain::OnWmAppDiagnostics(WPARAM wParam, LPARAM lParam) {
  CDlgBase* dialog = GetChildDialog(IDD_DIAGNOSTICS);
  if (dialog == nullptr) return 0;
  // The same message travels both ways: the marker means a request from the dialog to the worker,
  // anything else an answer for the dialog. With the dialog not open both end here.
  if (wParam == REQUEST_MARKER) {
    PostToWorker(WM_APP_DIAGNOSTICS, wParam, lParam);
  } else {
    dialog->PostMessage(WM_APP_DIAGNOSTICS, wParam, lParam);
  }
  return 0;
}

LRESULT CDlgMain::OnWmAppNetworkSelection(WPARAM wParam, LPARAM lParam) {
  CDlgBase* dialog = GetChildDialog(IDD_NETWORK_SELECTION);
  // The message may carry a record, so each path needs an owner for it: PostToWorker takes it with
  // a request, the dialog takes it with an answer, and it is dropped when there is no dialog or
  // the post fails.
  if (dialog == nullptr) {
    DropRecord(m_hWnd, WM_APP_NETWORK_SELECTION, wParam, lParam);
  } else if (wParam == REQUEST_MARKER) {
    PostToWorker(WM_APP_NETWORK_SELECTION, wParam, lParam);
  } else if (!dialog->PostMessage(WM_APP_NETWORK_SELECTION, wParam, lParam)) {
    DropRecord(dialog->m_hWnd, WM_APP_NETWORK_SELECTION, wParam, lParam);
  }
  return 0;
}

LRESULT CDlgMain::OnWmAppNetworkScan(WPARAM wParam, LPARAM lParam) {
  CDlgBase* dialog = GetChildDialog(IDD_NETWORK_SELECTION);
  if (dialog == nullptr) return 0;
  if (wParam == REQUEST_MARKER) {
    PostToWorker(WM_APP_NETWORK_SCAN, wParam, lParam);
  } else {
    dialog->PostMessage(WM_APP_NETWORK_SCAN, wParam, lParam);
  }
  return 0;
}

LRESULT CDlgMain::OnWmAppPhonebookEvent(WPARAM wParam, LPARAM lParam) {
  CDlgBase* centre = GetChildDialog(IDD_SMS_CENTRE);
  // Without the SMS Centre nobody shows the change: the cache learns it here
  // and the entry is freed.
  if (centre == nullptr || !centre->PostMessage(WM_APP_PHONEBOOK_EVENT, wParam, lParam)) {
    ApplyPhonebookEvent(wParam, lParam);
  }
  return 0;
}

LRESULT CDlgMain::OnWmAppUssdResponse(WPARAM, LPARAM lParam) {
  auto* text = reinterpret_cast<LPWSTR>(lParam);
  if (text != nullptr) AfxMessageBox(text, MB_OK);
  // Freed only after the message box has returned, because the box displays this same buffer.
  FreePostedText(text, false);
  return 0;
}

LRESULT CDlgMain::OnWmAppSmsEvent(WPARAM event, LPARAM lParam) {
  CachedCorvexData d = Cache().Read();
  BOOL simReady = d.simState == SimStateInitialized;
  // Done for each event, whatever its kind: unless the SIM is initialised, there is no SMS icon
  // and the SMS button is disabled.
  if (!simReady && m_pSmsTrayIcon != nullptr) m_pSmsTrayIcon->Destroy();
  if (CWnd* button = GetDlgItem(IDC_SMS_CENTRE)) button->EnableWindow(simReady);
  CDlgBase* centre = GetChildDialog(IDD_SMS_CENTRE);
  switch (event) {
    case SMS_EVENT_SENT:
    case SMS_EVENT_STORED:
    case SMS_EVENT_DELETED:
    case SMS_EVENT_ALL_READ:
      // The SMS Centre gets 0 in place of lParam; a record that came with the event stays with
      // this handler and is dropped at the end.
      if (centre != nullptr) centre->PostMessage(WM_APP_SMS_EVENT, event, 0);
      // A new-message icon is left alone, so sending or deleting one message does not hide that
      // another is unread. The branch for no unread messages replaces it.
      if (simReady && m_pSmsTrayIcon != nullptr && m_pSmsTrayIcon->GetState() != kSmsStateNew) SetSmsIconFromStore();
      break;
    case SMS_EVENT_UNREAD_ARRIVED:
      if (Settings().GetLedEvent() == LedEventSms) PostToWorker(WM_APP_SET_LED, 1);
      if (centre != nullptr) centre->PostMessage(WM_APP_SMS_EVENT, event, 0);
      if (simReady && m_pSmsTrayIcon != nullptr) m_pSmsTrayIcon->SetState(kSmsStateNew);
      break;
    case SMS_EVENT_CLASS0: {
      // Takes ownership at once, so the message is freed on each way out of this case. Only when
      // the user accepts does release pass it on to the worker.
      std::unique_ptr<CxPhysicalSmsMessage> sms(reinterpret_cast<CxPhysicalSmsMessage*>(lParam));
      lParam = 0;
      if (sms == nullptr) break;
      CString text(std::u16string(CxFieldText(sms->text)).c_str());
      if (AskOkCancel(IDS_CLASS0_SMS, text, MB_ICONQUESTION) != IDCANCEL) {
        PostToWorker(WM_APP_SMS_REQUEST, 1, reinterpret_cast<LPARAM>(sms.release()));
      }
      break;
    }
    case SMS_EVENT_NO_UNREAD_LEFT:
      if (Settings().GetLedEvent() == LedEventSms) PostToWorker(WM_APP_SET_LED, 0);
      if (simReady && m_pSmsTrayIcon != nullptr) SetSmsIconFromStore();
      break;
    default: break;
  }
  // The class 0 message is excluded because its unique_ptr has already freed it or handed it over;
  // dropping it here would free it twice.
  if (event != SMS_EVENT_CLASS0) DropRecord(m_hWnd, WM_APP_SMS_EVENT, event, lParam);
  OnWmAppRefreshStatus();
  return 0;
}

void CDlgMain::SetSmsIconFromStore() {
  // Needs a non-null icon; the callers test the pointer before they get here.
  m_pSmsTrayIcon->SetState(Cache().GetSmsMessages().IsSimStorageFull() ? kSmsStateStoreFull : kSmsStateHidden);
}

LRESULT CDlgMain::OnWmAppError(WPARAM code, LPARAM detail) {
  OnWmAppRefreshStatus();
  if (code == 0 && detail == 0 && Cache().IsDeviceLocked()) {
    ShowError(0, 0);
  } else {
    // Makes auto-connect sit out two timer ticks, so a failing connection does not bring the next
    // error up as soon as the user closes this one. The device-locked notice above causes no such
    // pause.
    m_nAutoConnectSkip = 2;
    ShowError(static_cast<HRESULT>(code), detail);
  }
  EnableControls(TRUE);
  return 0;
}

LRESULT CDlgMain::OnWmAppSimReady(WPARAM, LPARAM) {
  if (!Settings().HasAutoProfiles() || !Settings().GetAutoProfiles()) return 0;
  CString imsi = Cache().GetDiagnostics().imsi;
  std::optional<CProfile> found = CAutoProfiles::GetInstance().Lookup(imsi);
  if (found) {
    // The worker gets a copy of its own, released from its smart pointer; PostToWorker frees it if
    // it cannot be delivered.
    PostToWorker(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(found->Clone().release()));
    return 0;
  }
  AfxMessageBox(LoadString(IDS_UNKNOWN_SIM), MB_OK);
  // With the setting off, the next SIM-ready message returns at the top, so the user is told about
  // the unknown SIM once and not at each start of the SIM.
  Settings().SetAutoProfiles(FALSE);
  // An empty profile goes to the worker so that the access data of an earlier SIM is not kept for
  // this one.
  auto empty = std::make_unique<CProfile>(Settings().GetUserNamePasswordSupported() ? 1 : 0, u"", u"", u"");
  PostToWorker(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(empty.release()));
  return 0;
}

LRESULT CDlgMain::OnWmAppHomeNetworkChanged(WPARAM, LPARAM) {
  UpdateOperatorBranding();
  return 0;
}

LRESULT CDlgMain::OnWmAppStatistics(WPARAM, LPARAM) {
  UpdateStatistics();
  // A connection that ended is in the history now: an open history shows it.
  if (Cache().GetConnectionState() == ConnectionStateDisconnected) {
    auto* history = dynamic_cast<CDlgConnectionHistory*>(GetChildDialog(IDD_CONNECTION_HISTORY));
    if (history != nullptr && history->IsWindowVisible()) history->Refresh();
  }
  return 0;
}

LRESULT CDlgMain::OnActivateMessage(WPARAM wParam, LPARAM) {
  // Default processing runs first because a dialog restores its last focused control there. Only
  // when that leaves no control focused does the button step in.
  LRESULT result = Default();
  // Typing goes somewhere: with no control focused, the Connect button takes it.
  HWND focus = ::GetFocus();
  if (LOWORD(wParam) != WA_INACTIVE && (focus == nullptr || focus == m_hWnd)) {
    CWnd* connect = GetDlgItem(IDC_CONNECT);
    if (connect != nullptr && connect->IsWindowEnabled()) connect->SetFocus();
  }
  return result;
}

// ---- PIN and PUK ---------------------------------------------------------------------------

void CDlgMain::BringChildForward(CDlgBase* dialog) {
  SetForegroundWindow();
  dialog->ShowWindow(SW_SHOW);
  // A visible error is put in front of the code dialog, which is shown all the same and waits
  // behind it.
  CDlgBase* error = GetChildDialog(IDD_ERROR);
  CDlgBase* target = error != nullptr && error->IsWindowVisible() ? error : dialog;
  target->BringToForeground(Settings().GetForceFocusAllowed());
}

void CDlgMain::ShowPinDialog(INT mode) {
  // Remembered outside the dialog because ShowPukDialog passes it on and a cancelled PIN dialog
  // may need it when no codes were handed over.
  m_nPinDialogMode = mode;
  CDlgBase* dialog = ChildDialog(IDD_PIN_DIALOG);
  if (dialog == nullptr) return;
  ResetCodeDialog(dialog, IDD_PIN_DIALOG, mode);
  BringChildForward(dialog);
}

void CDlgMain::ShowPukDialog() {
  CDlgBase* dialog = ChildDialog(IDD_PUK_DIALOG);
  if (dialog == nullptr) return;
  ResetCodeDialog(dialog, IDD_PUK_DIALOG, m_nPinDialogMode);
  BringChildForward(dialog);
}

LRESULT CDlgMain::OnWmAppPinRequired(WPARAM, LPARAM) {
  ShowPinDialog(PIN_DIALOG_ENTER);
  return 0;
}

LRESULT CDlgMain::OnWmAppPukRequired(WPARAM, LPARAM) {
  ShowPukDialog();
  return 0;
}

LRESULT CDlgMain::OnWmAppDeviceNotReady(WPARAM, LPARAM) {
  // The dialogs are hidden, not destroyed. No codes are asked for while the device is not ready.
  for (UINT id : {IDD_PIN_DIALOG, IDD_PUK_DIALOG, IDD_CHANGE_PIN_DIALOG}) {
    if (CDlgBase* dialog = GetChildDialog(id)) dialog->ShowWindow(SW_HIDE);
  }
  return 0;
}

// The dialog leaves its codes here and the answer message carries only the result, so no code
// travels in that message. Codes left from an earlier answer are wiped before they are replaced,
// and a null pointer is stored as an empty string.
void CDlgMain::StoreEnteredCodes(UINT idTemplate, LPCWSTR first, LPCWSTR second, INT pinMode) {
  EnteredCodes& codes = m_enteredCodes[idTemplate];
  WipeCode(codes.first);
  WipeCode(codes.second);
  codes.first = first != nullptr ? first : u"";
  codes.second = second != nullptr ? second : u"";
  codes.pinMode = pinMode;
}

void CDlgMain::WipeCode(CString& code) {
  // Emptying the string alone would leave the digits in the released memory. Writing zeros does
  // not shorten the string, so the loop reaches each character.
  for (int i = 0; i < code.GetLength(); ++i) code.SetAt(i, u'\0');
  code.Empty();
}

// The codes the dialog handed over at OK; none when it handed none.
std::optional<CDlgMain::EnteredCodes> CDlgMain::TakeEnteredCodes(UINT idTemplate) {
  auto it = m_enteredCodes.find(idTemplate);
  if (it == m_enteredCodes.end()) return std::nullopt;
  EnteredCodes codes = it->second;
  WipeCode(it->second.first);
  WipeCode(it->second.second);
  // The entry is removed, so codes can be taken once only; a repeated answer for the same dialog
  // finds none and sends nothing to the worker.
  m_enteredCodes.erase(it);
  return codes;
}

LRESULT CDlgMain::OnWmAppPinDialog(WPARAM result, LPARAM source) {
  UINT idTemplate = source == CODE_PIN_CHANGED ? IDD_CHANGE_PIN_DIALOG : IDD_PIN_DIALOG;
  if (result == CODE_CANCELLED) {
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPinDialogMessage::PIN_CANCELLED");
    std::optional<EnteredCodes> codes = TakeEnteredCodes(idTemplate);
    INT mode = codes ? codes->pinMode : m_nPinDialogMode;
    // The user chose enable or disable with a radio button before the PIN was asked for. After a
    // cancel the buttons are set back to what the cache says is in force. Entering a PIN at
    // start-up moved no button, so there is nothing to restore.
    if (idTemplate == IDD_PIN_DIALOG && mode != PIN_DIALOG_ENTER) {
      CheckPinRadios(Cache().Read().pinRequestEnabled);
    }
    return 0;
  }
  if (result != CODE_ENTERED) {
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPinDialogMessage::Unknown result");
    return 0;
  }
  std::optional<EnteredCodes> codes = TakeEnteredCodes(idTemplate);
  if (!codes) {
    XLogEx(XLOG_WARNING, u"Dv: OnWmAppPinDialogMessage: no code was handed over.");
    return 0;
  }
  if (idTemplate == IDD_CHANGE_PIN_DIALOG) {
    // Each code goes in a separately allocated text that passes to the worker, or is freed by
    // PostToWorker if the post fails. The log lines carry XXXX in place of the digits.
    PostToWorker(WM_APP_CHANGE_PIN, reinterpret_cast<WPARAM>(AllocPostedText(codes->first)),
                 reinterpret_cast<LPARAM>(AllocPostedText(codes->second)));
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPinDialogMessage::PIN_CHANGED: XXXX");
  } else if (codes->pinMode == PIN_DIALOG_ENABLE || codes->pinMode == PIN_DIALOG_DISABLE) {
    PostToWorker(WM_APP_SET_PIN_MODE, codes->pinMode == PIN_DIALOG_ENABLE ? 1 : 0,
                 reinterpret_cast<LPARAM>(AllocPostedText(codes->first)));
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPinDialogMessage::WM_APP_SET_PIN_MODE: [%d]", codes->pinMode);
  } else {
    PostToWorker(WM_APP_ENTER_PIN, 0, reinterpret_cast<LPARAM>(AllocPostedText(codes->first)));
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPinDialogMessage::PIN_ENTERED: XXXX");
  }
  // The local copies are wiped too, since the posted texts are separate allocations and no longer
  // depend on them.
  WipeCode(codes->first);
  WipeCode(codes->second);
  return 0;
}

LRESULT CDlgMain::OnWmAppPukDialog(WPARAM result, LPARAM) {
  if (result == CODE_CANCELLED) {
    // Called only to wipe and remove the codes; the result is not needed.
    TakeEnteredCodes(IDD_PUK_DIALOG);
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPukDialogMessage::PUK_CANCELLED");
    return 0;
  }
  // An unknown result and an OK without stored codes both end as no codes, so the worker is not
  // asked to try an empty PUK.
  std::optional<EnteredCodes> codes = result == CODE_ENTERED ? TakeEnteredCodes(IDD_PUK_DIALOG) : std::nullopt;
  if (!codes) {
    XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPukDialogMessage::Unknown result");
    return 0;
  }
  PostToWorker(WM_APP_ENTER_PUK, reinterpret_cast<WPARAM>(AllocPostedText(codes->first)),
               reinterpret_cast<LPARAM>(AllocPostedText(codes->second)));
  XLogEx(XLOG_DETAIL, u"Dv: OnWmAppPukDialogMessage::PUK_ENTERED: [XXXX][XXXX]");
  WipeCode(codes->first);
  WipeCode(codes->second);
  return 0;
}

// ---- Power and the end of the session --------------------------------------------------------

UINT CDlgMain::OnPowerBroadcast(UINT event, LPARAM) {
  XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::OnPowerBroadcast 0x%x", event);
  // Only these two events change anything; the others are just logged.
  if (event == PBT_APMSUSPEND) {
    Cache().SetSuspended(TRUE);
  } else if (event == PBT_APMRESUMESUSPEND) {
    Cache().SetSuspended(FALSE);
    // The worker checks the device again before it trusts its state.
    Cache().SetDeviceStateReliable(FALSE);
  }
  return 0;
}

BOOL CDlgMain::OnQueryEndSession() {
  XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::OnQueryEndSession");
  // If default processing refuses the end of the session, the refusal is passed on and no exit is
  // posted.
  if (!static_cast<BOOL>(Default())) return FALSE;
  // Closing from inside the query: the window goes once the query returns.
  PostMessage(WM_COMMAND, IDM_SILENT_EXIT, 0);
  return TRUE;
}

// ---- Exit ------------------------------------------------------------------------------------

void CDlgMain::OnCancel() {
  // Without a tray the hidden window could not be had back: it is minimised.
  ShowWindow(platform::ui::IsTrayShown() ? SW_HIDE : SW_MINIMIZE);
}

void CDlgMain::OnOK() {
  CWnd* save = GetDlgItem(IDC_SAVE);
  // Enter in the dialog saves the profile when there is something to save. The base class is not
  // called, so the key does not close the main window.
  if (save != nullptr && save->IsWindowEnabled()) OnBnClickedSaveProfile();
}

void CDlgMain::OnSilentExitCommand() {
  BOOL previous = m_bSilentClose;
  // Set first because DestroyWindow reads it to decide whether to ask. If the window survives the
  // call, the old value is restored so that a later ordinary exit asks again.
  m_bSilentClose = TRUE;
  // A destroyed main window deletes itself: touch a member only while the window lives.
  HWND window = m_hWnd;
  DestroyWindow();
  if (::IsWindow(window)) m_bSilentClose = previous;
}

void CDlgMain::OnExitCommand() { DestroyWindow(); }

// The exit may take two passes. With a connection up, the first pass starts the disconnect, notes
// the pending close and returns FALSE. When the worker reports the line down, OnWmAppConnection
// calls this again, and the disconnected state lets it through. A silent exit goes straight on
// without waiting.
BOOL CDlgMain::DestroyWindow() {
  XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::DestroyWindow");
  if (m_hWnd == nullptr) return FALSE;
  if (platform::windows::ModalLoopsRunning()) {
    // A box or dialog runs its own loop beneath this call, inside a handler
    // of one of our windows: the loops are ended first, and the exit comes
    // back once control has left them.
    platform::windows::EndModalLoops(m_hWnd, WM_COMMAND, m_bSilentClose ? IDM_SILENT_EXIT : IDM_EXIT, 0);
    return FALSE;
  }
  INT state = Cache().GetConnectionState();
  if (state != ConnectionStateDisconnected) {
    if (state == ConnectionStateConnecting) {
      m_bClosePending = TRUE;
      ConnectDisconnect();
    } else if (state == ConnectionStateDisconnecting) {
      // The line is already going down, so calling ConnectDisconnect again is unnecessary; noting
      // the pending close is enough.
      m_bClosePending = TRUE;
    } else if (state == ConnectionStateConnected) {
      if (m_bSilentClose) {
        m_bClosePending = TRUE;
        ConnectDisconnect();
      } else {
        CString name(AfxGetAppName());
        // The box dispatches messages, so the connection can end while it is open. The state is
        // read again because ConnectDisconnect would dial if it found the connection idle.
        if (AskOkCancel(IDS_EXIT_WHILE_CONNECTED, name) == IDOK &&
            Cache().GetConnectionState() == ConnectionStateConnected) {
          m_bClosePending = TRUE;
          ConnectDisconnect();
        }
      }
    }
    // An ordinary exit stops here, whether it is waiting for the disconnect or the user declined.
    if (!m_bSilentClose) return FALSE;
  }
  if (Cache().Read().softwareLedSupported) {
    XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::DestroyWindow LED switched off");
    // Has to be posted before the window goes, since OnDestroy stops the worker.
    PostToWorker(WM_APP_SET_LED, 0);
  }
  return CDlgBase::DestroyWindow();
}

void CDlgMain::OnDestroy() {
  if (m_hPowerNotify != nullptr) ::UnregisterDeviceNotification(m_hPowerNotify);
  m_hPowerNotify = nullptr;
  CDlgWarning::Close();
  DestroyChildDialogs();
  StopHelperThreads();
  CDlgBase::OnDestroy();
  m_trayIcon.Destroy();
  if (m_pSmsTrayIcon != nullptr) m_pSmsTrayIcon->Destroy();
  // After the reset, the null tests in the handlers make SMS events skip the icon.
  m_pSmsTrayIcon.reset();
  // Codes that a dialog handed over but no answer message collected are still stored here, and are
  // wiped before the map frees them.
  for (auto& [id, codes] : m_enteredCodes) {
    WipeCode(codes.first);
    WipeCode(codes.second);
  }
  m_enteredCodes.clear();
}

void CDlgMain::StopHelperThreads() {
  if (m_pWorker != nullptr) m_pWorker->Stop();
}

void CDlgMain::PostNcDestroy() {
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) {
    // Cleared before the delete so that the application does not keep a pointer to a dead window.
    // The quit message ends the message loop, and only the main window posts it.
    AfxGetApp()->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  // The object must have been created with new, and neither this method nor a caller further up
  // may touch a member after this line.
  delete this;
}

int CDlgMain::AskOkCancel(UINT id, LPCWSTR argument, UINT icon) {
  CString text = LoadString(id);
  // Replace is used, not Format, so percent signs in the argument have no effect: an SMS reading
  // "50%d off" appears as it was sent.
  if (argument != nullptr) text.Replace(u"%s", argument);
  return AfxMessageBox(text, MB_OKCANCEL | icon);
}
