// The main window: a modeless dialog (template 102) that lives from start-up
// to exit on the user-interface thread. It starts the worker and the
// connection watcher, shows what the worker puts in the modem state cache
// (status bar, tray icon, settings controls), passes the requests of its
// child dialogs on to the worker, decides when Connect may be used, connects
// and disconnects, runs the auto-connect, tray-click and update-check timers,
// answers the SIM's PIN and PUK requests through the code dialogs and carries
// out the program's exit.
//
// Closing the window only hides it in the tray. Exit from a menu asks while
// connected and waits for the Disconnected state; a silent exit (command
// 1299 from a second start, the end of the session, SIGTERM) disconnects and
// goes at once, the worker handling the disconnect before its WM_QUIT.
//
// Ownership: records the worker posts here belong to this window, which
// frees them on every path, also when it drops the message; records it posts
// to the worker belong to the worker (when the post fails, to this window,
// which frees them). Codes (PIN, PUK) go to the worker as fresh heap copies
// made when the user pressed OK, and are never logged.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/NotifyIconDv.h"
#include "connmgr/ui/StatusBarDv.h"
#include "connmgr/ui/WorkerLink.h"
#include "platform/ui/framework/CMenu.h"

class CMainWindowLook;

constexpr UINT IDD_MAIN = 102;

// Messages the main window receives besides the worker's (WorkerMessages.h).
constexpr UINT WM_APP_TRAY_ICON = WM_APP + 1;
constexpr UINT WM_APP_SMS_TRAY_ICON = WM_APP + 2;
constexpr UINT WM_APP_SHOW_MAIN_WINDOW = WM_APP + 3;
constexpr UINT WM_APP_TRAY_SINGLE_CLICK = WM_APP + 4;
constexpr UINT WM_APP_PIN_DIALOG_ANSWER = WM_APP + 8;
constexpr UINT WM_APP_PUK_DIALOG_ANSWER = WM_APP + 9;
// wParam and lParam of the code dialogs' answers.
constexpr WPARAM CODE_CANCELLED = 0;
constexpr WPARAM CODE_ENTERED = 1;
constexpr LPARAM CODE_PIN_CHANGED = 2;
// Modes of the PIN dialog.
constexpr INT PIN_DIALOG_ENTER = 0;
constexpr INT PIN_DIALOG_ENABLE = 1;
constexpr INT PIN_DIALOG_DISABLE = 2;

// Templates of the child dialogs.
constexpr UINT IDD_ABOUT = 100;
constexpr UINT IDD_PIN_DIALOG = 138;
constexpr UINT IDD_PUK_DIALOG = 139;
constexpr UINT IDD_ERROR = 140;
constexpr UINT IDD_DIAGNOSTICS = 155;
constexpr UINT IDD_SMS_CENTRE = 173;
constexpr UINT IDD_CHANGE_PIN_DIALOG = 175;
constexpr UINT IDD_CONNECTION_HISTORY = 176;
constexpr UINT IDD_NETWORK_SELECTION = 177;
constexpr UINT IDD_CHECK_FOR_UPDATES = 181;

// Command ids shared by the system menu, the tray menu and the "More" menu.
constexpr UINT IDM_ABOUTBOX = 16;
constexpr UINT IDM_EXIT = 32;
constexpr UINT IDM_DIAGNOSTICS = 48;
constexpr UINT IDM_SMS_CENTRE = 64;
constexpr UINT IDM_NETWORK_SELECTION = 80;
constexpr UINT IDM_CONNECTION_HISTORY = 96;
constexpr UINT IDM_CHECK_FOR_UPDATES = 112;
constexpr UINT IDM_HELP = 128;
constexpr UINT IDM_USSD_FIRST = 144;
constexpr UINT IDM_USSD_LAST = 288;
constexpr UINT IDM_AUTO_CONNECT = 448;
constexpr UINT IDM_AUTOMATIC_STARTUP = 464;
constexpr UINT IDM_LANGUAGE_FIRST = 512;
constexpr UINT IDM_LANGUAGE_LAST = 976;
constexpr UINT IDM_SILENT_EXIT = 1299;
constexpr UINT ID_HELP_COMMAND = 0xE146;

// Controls of template 102.
constexpr int IDC_LOGO = 1018;
constexpr int IDC_CONNECT = 1017;
constexpr int IDC_SMS_CENTRE = 1030;
constexpr int IDC_TOGGLE_SETTINGS = 1019;
constexpr int IDC_TECHNOLOGY_CAPTION = 1004;
constexpr int IDC_TECHNOLOGY_AUTOMATIC = 1005;
constexpr int IDC_TECHNOLOGY_UMTS = 1006;
constexpr int IDC_TECHNOLOGY_GPRS = 1008;
constexpr int IDC_PIN_CAPTION = 1010;
constexpr int IDC_PIN_ENABLED = 1011;
constexpr int IDC_PIN_DISABLED = 1012;
constexpr int IDC_CHANGE_PIN = 1037;
constexpr int IDC_USER_NAME = 1023;
constexpr int IDC_PASSWORD = 1025;
constexpr int IDC_APN = 1015;
constexpr int IDC_SAVE = 1016;
constexpr int IDC_AUTOMATIC_PROFILE = 1029;
constexpr int IDC_MORE = 1031;
constexpr int IDC_STAT_DURATION = 1072;
constexpr int IDC_STAT_VOLUME = 1073;
constexpr int IDC_STAT_SPEED_UP = 1074;
constexpr int IDC_STAT_SPEED_DOWN = 1075;

// Timers.
constexpr UINT_PTR IDT_TRAY_CLICK = 123;
constexpr UINT_PTR IDT_AUTO_CONNECT = 124;
constexpr UINT_PTR IDT_UPDATE_CHECK = 125;
constexpr UINT kAutoConnectPeriodMs = 5000;
// The double-click time of the desktop (Windows' default).

class CDlgMain : public CDlgBase {
 public:
  CDlgMain();
  ~CDlgMain() override;

  BOOL Create();
  BOOL OnInitDialog() override;
  BOOL DestroyWindow() override;
  void ShowAndActivate();

  // Connection control.
  BOOL IsIdle() const;
  BOOL CanConnect() const;
  BOOL CanDisconnect() const;
  void UpdateConnectButton();
  void ConnectDisconnect();

  // The child dialogs: each made on first use (CreateChildDialog), kept, and
  // shown.
  void ShowAbout();
  void ShowDiagnostics();
  void ShowSmsCentre();
  void ShowConnectionHistory();
  void ShowNetworkSelection();
  void ShowCheckForUpdates(BOOL silent);
  void ShowChangePin();
  void ShowPinDialog(INT mode);
  void ShowPukDialog();
  void ShowError(HRESULT code, LPARAM detail);

  // A code dialog hands over its codes when the user presses OK, before it
  // posts its answer (WM_APP_PIN_DIALOG_ANSWER, WM_APP_PUK_DIALOG_ANSWER):
  // PIN dialog (first the PIN, pinMode its mode), PUK dialog (the PUK, the
  // new PIN), change-PIN dialog (the old PIN, the new PIN). The answer's
  // handler posts fresh heap copies to the worker and wipes these, so a
  // later reset of the dialog cannot change what the worker gets.
  void StoreEnteredCodes(UINT idTemplate, LPCWSTR first, LPCWSTR second, INT pinMode);

  void StartUpdateCheckTimer();
  void OnWmAppRefreshStatus();

  // The settings panel ("Show settings" / "Hide settings").
  void ShowSettings(BOOL shown);
  BOOL IsSettingsShown() const;

  // Menus (built at initialisation, the "More" menu at every click).
  CMenu* GetTrayMenu() const { return m_trayIcon.GetMenu(); }
  // Fills `popup` with the "More" menu's items.
  void BuildMoreMenu(CMenu& popup);
  void ShowTrayMenu(POINT at);

  // For tests and the program's routing.
  CStatusBarDv& GetStatusBar() { return m_statusBar; }
  BOOL IsTrayIconShown() const { return m_trayIcon.IsShown(); }
  CNotifyIconSms* GetSmsTrayIcon() const { return m_pSmsTrayIcon.get(); }
  BOOL IsAutoConnectTimerArmed() const { return m_nAutoConnectTimer != 0; }
  BOOL IsClosePending() const { return m_bClosePending; }
  CWorkerLink* GetWorkerLink() const { return m_pWorker.get(); }
  CDlgBase* GetChildDialog(UINT idTemplate) const;
  // Owner-drawn buttons, logo and branding (made by OnInitDialog).
  CMainWindowLook* GetLook() const { return m_pLook.get(); }

 protected:
  // Makes child dialog `idTemplate` (modeless, parent this window); null
  // for a template that is no child dialog or a window that cannot be made.
  // Tests may give stand-ins.
  virtual CDlgBase* CreateChildDialog(UINT idTemplate);

  void OnCancel() override;
  void OnOK() override;
  void PostNcDestroy() override;

  afx_msg LRESULT OnWmAppTrayIcon(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppSmsTrayIcon(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppShowMainWindow(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppRefreshStatusMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppPinRequired(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppPukRequired(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppPinDialog(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppPukDialog(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppDeviceNotReady(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppSimReady(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppError(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppTechnologyMode(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppSetPinMode(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppProfile(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppConnection(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppInterfaceCount(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppDiagnostics(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppSmsEvent(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppToWorker(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppHomeNetworkChanged(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppStatistics(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppNetworkSelection(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppNetworkScan(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppPhonebookEvent(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppUssdResponse(WPARAM, LPARAM);
  afx_msg LRESULT OnWmAppAutoConnectCheck(WPARAM, LPARAM);

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg UINT OnPowerBroadcast(UINT event, LPARAM data);
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnDestroy();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

  // Commands.
  afx_msg void OnBnClickedConnect();
  afx_msg void OnAboutCommand();
  afx_msg void OnExitCommand();
  afx_msg void OnDiagnosticsCommand();
  afx_msg void OnSmsCentreCommand();
  afx_msg void OnNetworkSelectionCommand();
  afx_msg void OnConnectionHistoryCommand();
  afx_msg void OnCheckForUpdatesCommand();
  afx_msg void OnHelpCommand();
  afx_msg void OnAutoConnectCommand();
  afx_msg void OnAutomaticStartupCommand();
  afx_msg void OnSilentExitCommand();
  afx_msg void OnTrayOpenCommand();
  afx_msg void OnLanguageCommand(UINT id);
  afx_msg void OnUssdCommand(UINT id);
  afx_msg void OnBnClickedChangePin();
  afx_msg void OnBnClickedToggleSettings();
  afx_msg void OnTechnologyCommand(UINT id);
  afx_msg void OnBnClickedPinEnabled();
  afx_msg void OnBnClickedPinDisabled();
  afx_msg void OnBnClickedSaveProfile();
  afx_msg void OnBnClickedAutomaticProfile();
  afx_msg void OnBnClickedMore();
  afx_msg void OnEnChangeProfile();
  afx_msg void OnUpdateDiagnostics(CCmdUI* ui);
  afx_msg void OnUpdateSmsCentre(CCmdUI* ui);
  afx_msg void OnUpdateNetworkSelection(CCmdUI* ui);
  afx_msg void OnUpdateCheckForUpdates(CCmdUI* ui);
  afx_msg void OnUpdateAutoConnect(CCmdUI* ui);
  afx_msg void OnUpdateAutomaticStartup(CCmdUI* ui);
  afx_msg void OnUpdateLanguage(CCmdUI* ui);

 private:
  static void CALLBACK OnTrayClickTimer(HWND hwnd, UINT, UINT_PTR id, DWORD);
  static void CALLBACK OnUpdateCheckTimer(HWND hwnd, UINT, UINT_PTR id, DWORD);

  // Posts a request to the worker; a record whose post fails is freed.
  void PostToWorker(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  int InterfaceCount() const;
  // Connect is idle and usable but another interface is up, outside the
  // friendly mode: the status bar says why Connect is disabled.
  BOOL OtherConnectionsBlock() const;
  void InitSettingsControls();
  void PlaceCloseOrMore();
  BOOL AutomaticProfileOffered() const;
  void UpdateOperatorBranding();
  void ShowWarning(UINT id);
  void ResetCodeDialog(CDlgBase* dialog, UINT idTemplate, INT mode);
  void CompleteMenus();
  void CarryOutMenuCommand(UINT id);
  StatusBarInputs ReadStatusInputs(BOOL otherConnections) const;
  BOOL ConnectButtonEnabled() const;
  void EnableControls(BOOL on);
  void EnableTechnologyControls(BOOL on);
  void EnablePinControls(BOOL on);
  void EnableProfileControls(BOOL on);
  afx_msg LRESULT OnActivateMessage(WPARAM wParam, LPARAM lParam);
  void CheckTechnologyRadios(INT mode);
  void CheckPinRadios(BOOL on);
  void ShowProfile(const CProfile* profile);
  void SetSmsIconFromStore();
  void BringChildForward(CDlgBase* dialog);
  CDlgBase* ChildDialog(UINT idTemplate);
  int AskOkCancel(UINT id, LPCWSTR argument = nullptr, UINT icon = 0);
  void DestroyChildDialogs();
  void StopHelperThreads();
  void UpdateStatistics();
  void WipeEnteredCodes();

  struct EnteredCodes {
    CString first;
    CString second;
    INT pinMode = PIN_DIALOG_ENTER;
  };
  std::optional<EnteredCodes> TakeEnteredCodes(UINT idTemplate);
  static void WipeCode(CString& code);

  std::unique_ptr<CMainWindowLook> m_pLook;
  CStatusBarDv m_statusBar;
  CNotifyIconDv m_trayIcon;
  std::unique_ptr<CNotifyIconSms> m_pSmsTrayIcon;
  std::unique_ptr<CWorkerLink> m_pWorker;
  std::map<UINT, CDlgBase*> m_children;
  std::map<UINT, EnteredCodes> m_enteredCodes;
  CMenu m_moreMenu;
  CEdtBase m_editApn;
  HWND m_hFocusBeforeDisable = nullptr;
  void* m_hPowerNotify = nullptr;
  HICON m_hIconLarge = nullptr;
  HICON m_hIconSmall = nullptr;
  INT m_nPinDialogMode = PIN_DIALOG_ENTER;
  BOOL m_bProfileShown = FALSE;
  BOOL m_bSilentClose = FALSE;
  BOOL m_bClosePending = FALSE;
  BOOL m_bRoamingQuestionOpen = FALSE;
  BOOL m_bSettingsShown = FALSE;
  UINT_PTR m_nAutoConnectTimer = 0;
  INT m_nAutoConnectSkip = 0;
  DECLARE_MESSAGE_MAP()
};
