/*
 * Keeps at most one modeless notice, reached through a static pointer. Showing creates or reuses
 * it; the timer, the cancel command and outside callers all end in Close, which clears the
 * pointer, destroys the window and frees the object.
 */
#include "connmgr/ui/DlgWarning.h"

#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"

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
    // Stored only after creation succeeds, so a failed attempt leaves null and the next call tries
    // again.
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
  // In the corner of the work area, above a panel at the bottom.
  RECT window{};
  GetWindowRect(&window);
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  // The whole screen stands in if the work area query fails.
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // A 300 by 100 window in a work area ending at 1920, 1040 goes to 1620, 940.
  SetWindowPos(nullptr, area.right - width, area.bottom - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  // Cleared before the window is destroyed, so a nested Close returns at once instead of deleting
  // twice.
  s_pWarning = nullptr;
  if (::IsWindow(warning->m_hWnd)) warning->DestroyWindow();
  delete warning;
}
