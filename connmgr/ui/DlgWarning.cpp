#include "connmgr/ui/DlgWarning.h"

#include "platform/ui/framework/CWinApp.h"

namespace {
constexpr int kTextControl = 1088;
constexpr UINT kCloseAfterMs = 5000;
}  // namespace

CDlgWarning* CDlgWarning::s_pWarning = nullptr;

BOOL CDlgWarning::ShowWarning(LPCWSTR text) {
  if (s_pWarning == nullptr) {
    auto* warning = new CDlgWarning();
    CWnd* owner = AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr;
    if (!warning->Create(CDlgWarning::IDD, owner)) {
      delete warning;
      return FALSE;
    }
    s_pWarning = warning;
  }
  s_pWarning->SetDlgItemText(kTextControl, text);
  s_pWarning->ShowWindow(SW_SHOW);
  s_pWarning->SetForegroundWindow();
  return TRUE;
}

BOOL CDlgWarning::OnInitDialog() {
  CDlgBase::OnInitDialog();
  if (AfxGetAppName() != nullptr) SetWindowText(AfxGetAppName());
  // Our desktop has no task bar: the work area is the whole screen.
  RECT window{};
  GetWindowRect(&window);
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  SetWindowPos(nullptr, ::GetSystemMetrics(SM_CXSCREEN) - width, ::GetSystemMetrics(SM_CYSCREEN) - height, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetTimer(IDT_WARNING_CLOSE, kCloseAfterMs, &CDlgWarning::OnCloseTimer);
  return TRUE;
}

void CALLBACK CDlgWarning::OnCloseTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  Close();
}

void CDlgWarning::OnCancel() {
  KillTimer(IDT_WARNING_CLOSE);
  Close();
}

void CDlgWarning::Close() {
  CDlgWarning* warning = s_pWarning;
  if (warning == nullptr) return;
  s_pWarning = nullptr;
  if (::IsWindow(warning->m_hWnd)) warning->DestroyWindow();
  delete warning;
}
