#include "connmgr/ui/DlgMain.h"

#include "connmgr/ui/AppMain.h"
#include "platform/ui/framework/CWinApp.h"
#include "support/XLog.h"

namespace {
constexpr UINT kTrayIconId = 1;
constexpr UINT kProgramIcon = 128;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgMain, CDlgBase)
  ON_MESSAGE(WM_APP_SHOW_MAIN_WINDOW, &CDlgMain::OnShowMainWindow)
  ON_MESSAGE(WM_APP_TRAY_NOTIFY, &CDlgMain::OnTrayNotify)
  ON_COMMAND(IDM_SILENT_EXIT, &CDlgMain::OnSilentExit)
  ON_WM_QUERYENDSESSION()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgMain::CDlgMain() : CDlgBase(IDD_MAIN) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kProgramIcon));
}

CDlgMain::~CDlgMain() = default;

BOOL CDlgMain::Create() { return CDialog::Create(IDD_MAIN); }

BOOL CDlgMain::OnInitDialog() {
  CDlgBase::OnInitDialog();
  SetWindowText(AfxGetAppName());
  // A second start finds this window and asks it to show itself or to end.
  if (!platform::windows::PublishWindow(m_hWnd, {WM_APP_SHOW_MAIN_WINDOW})) {
    XLogEx(2, u"Dv: CDlgMain::OnInitDialog, PublishWindow: 0x%x.", ::GetLastError());
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = m_hWnd;
  data.uID = kTrayIconId;
  data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = WM_APP_TRAY_NOTIFY;
  data.hIcon = m_hIcon;
  CString tip(AfxGetAppName());
  for (int i = 0; i < tip.GetLength() && i < 127; ++i) data.szTip[i] = tip[i];
  m_bTrayIconShown = ::Shell_NotifyIconW(NIM_ADD, &data);
  if (!m_bTrayIconShown) XLogEx(2, u"Dv: CDlgMain::OnInitDialog, Shell_NotifyIcon: 0x%x.", ::GetLastError());
  return TRUE;
}

void CDlgMain::ShowAndActivate() {
  ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
}

LRESULT CDlgMain::OnShowMainWindow(WPARAM, LPARAM) {
  ShowAndActivate();
  return 0;
}

LRESULT CDlgMain::OnTrayNotify(WPARAM, LPARAM lParam) {
  if (static_cast<UINT>(lParam) == WM_LBUTTONUP) ShowAndActivate();
  return 0;
}

// Closing the window hides it in the tray; the program goes on.
void CDlgMain::OnCancel() { ShowWindow(SW_HIDE); }

// Enter in the window does not close it.
void CDlgMain::OnOK() {}

void CDlgMain::OnSilentExit() {
  XLogEx(1, u"Dv: CDlgMain::OnSilentExit");
  DestroyWindow();
}

// The session ends (or the program got SIGTERM): end without a question.
BOOL CDlgMain::OnQueryEndSession() {
  ::PostMessageW(m_hWnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
  return TRUE;
}

void CDlgMain::OnDestroy() {
  if (m_bTrayIconShown) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_hWnd;
    data.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    m_bTrayIconShown = FALSE;
  }
  CDlgBase::OnDestroy();
}

void CDlgMain::PostNcDestroy() {
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) {
    AfxGetApp()->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  delete this;
}
