/*
 * Creates dialogs, runs them modally and routes their messages and commands. Both Create and
 * DoModal go through CreateFrom, which leaves the object in the thread state's creating slot;
 * AfxDlgProc picks it up on the window's first message and attaches it. WM_INITDIALOG then reaches
 * OnInitDialog through the message map, and later commands reach OnOK and OnCancel. UpdateData
 * wraps the exchange and turns a failed check into FALSE, which keeps OnOK from closing the
 * dialog.
 */
#include "platform/ui/framework/CDialog.h"

#include <cstdio>

#include "platform/files/Resources.h"
#include "platform/ui/framework/CDataExchange.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/internal/ThreadState.h"

namespace {

using platform::ui::detail::CurrentThreadState;

bool IsInputMessage(UINT message) {
  return (message >= WM_KEYDOWN && message <= 0x0109 /* WM_KEYLAST */) ||
         (message >= WM_MOUSEMOVE && message <= 0x020E /* WM_MOUSELAST */);
}

}  // namespace

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd == nullptr) {
    auto& state = CurrentThreadState();
    CWnd* creating = state.creating;
    // Without a pending object, or with one that already has a window, the message is left to the
    // dialog manager.
    if (creating == nullptr || creating->m_hWnd != nullptr) return FALSE;
    // Cleared before subclassing, so that another dialog window made from here on cannot claim
    // this object.
    state.creating = nullptr;
    // From here on the window's messages go through the object first; the
    // dialog manager's procedure does the rest.
    if (!creating->SubclassWindow(hwnd)) return FALSE;
    wnd = creating;
  }
  // The dialog manager calls the dialog procedure directly with
  // WM_INITDIALOG; every other message reached the object already. An object
  // whose map has no WM_INITDIALOG entry passes it back to the dialog
  // manager, which calls here again: that second call is the default.
  static thread_local HWND initializing = nullptr;
  if (message != WM_INITDIALOG || initializing == hwnd) return FALSE;
  // Saved and restored because OnInitDialog may open another dialog, which passes through here
  // with its own window.
  HWND outer = initializing;
  initializing = hwnd;
  INT_PTR result = AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
  initializing = outer;
  return result;
}

CDialog::CDialog(UINT idTemplate, CWnd* parent)
    : m_nIDHelp(idTemplate), m_lpszTemplateName(MAKEINTRESOURCEW(idTemplate)), m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

HWND CDialog::ParentForCreate(CWnd* parent) const {
  if (parent != nullptr) return parent->m_hWnd;
  CWnd* main = AfxGetMainWnd();
  // The test against this keeps a dialog that is itself the main window from becoming its own
  // parent.
  return main != nullptr && main != this ? main->m_hWnd : nullptr;
}

BOOL CDialog::CreateFrom(LPCWSTR templateName, const DialogTemplate* dialogTemplate, CWnd* parent) {
  if (m_hWnd != nullptr) return FALSE;
  if (parent != nullptr) m_pParentWnd = parent;
  HWND owner = ParentForCreate(m_pParentWnd);
  auto& state = CurrentThreadState();
  // Creations can nest, so the slot's former content is put back afterwards.
  CWnd* outer = state.creating;
  state.creating = this;
  HWND hwnd = dialogTemplate != nullptr
                  ? ::CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, owner, &AfxDlgProc, 0)
                  : ::CreateDialogParamW(AfxGetResourceHandle(), templateName, owner, &AfxDlgProc, 0);
  state.creating = outer;
  if (hwnd == nullptr) {
    // The object may have been attached before creation failed; detaching lets it be used for
    // another attempt, which the check at the top would otherwise refuse.
    if (m_hWnd != nullptr) Detach();
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::Create(UINT idTemplate, CWnd* parent) {
  m_lpszTemplateName = MAKEINTRESOURCEW(idTemplate);
  if (m_nIDHelp == 0) m_nIDHelp = idTemplate;
  return CreateFrom(m_lpszTemplateName, nullptr, parent);
}

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  return CreateFrom(templateName, nullptr, parent);
}

BOOL CDialog::CreateIndirect(const DialogTemplate* dialogTemplate, CWnd* parent) {
  return CreateFrom(nullptr, dialogTemplate, parent);
}

BOOL CDialog::InitModalIndirect(const DialogTemplate* dialogTemplate, CWnd* parent) {
  // Only the pointer is kept, so the template must stay alive until DoModal has used it.
  modalTemplate_ = dialogTemplate;
  if (parent != nullptr) m_pParentWnd = parent;
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  HWND parent = ParentForCreate(m_pParentWnd);
  // Remembers whether the parent was enabled, so that one already disabled by someone else, such
  // as an outer modal dialog, is not enabled at the end.
  bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
  if (enableParent) ::EnableWindow(parent, FALSE);
  m_nModalResult = -1;
  ending_ = false;
  BOOL created = CreateFrom(modalTemplate_ == nullptr ? m_lpszTemplateName : nullptr, modalTemplate_,
                            m_pParentWnd);
  // ending_ is set when OnInitDialog already called EndDialog; the dialog is then never shown and
  // no loop starts.
  if (created && !ending_) {
    ShowWindow(SW_SHOW);
    RunModalLoop();
  }
  if (m_hWnd != nullptr) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                                        SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  // The parent is enabled before the dialog is destroyed, since a disabled window cannot take the
  // activation and the system could pick another one. IsWindow covers a parent that was destroyed
  // meanwhile.
  if (enableParent && ::IsWindow(parent)) ::EnableWindow(parent, TRUE);
  if (parent != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
  if (m_hWnd != nullptr) DestroyWindow();
  return created ? m_nModalResult : -1;
}

void CDialog::EndDialog(int result) {
  if (m_modalRunning) {
    EndModalLoop(result);
  } else {
    // Ended before the loop began (from OnInitDialog): DoModal returns at once.
    m_nModalResult = result;
    ending_ = true;
  }
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Catches CUserException alone; other exceptions pass to the caller. Values exchanged before the
// failing check keep what was read, so FALSE does not mean the members are unchanged.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*dx*/) {}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  // Other messages, such as WM_PAINT or WM_TIMER, skip the dialog manager and are dispatched
  // normally.
  if (!IsInputMessage(msg->message)) return FALSE;
  return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  UINT code = static_cast<UINT>(nCode);
  // Other notification codes, and ids from 0xF000 up, stop at the dialog.
  if ((code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) || nID >= 0xF000) return FALSE;
  CWinThread* thread = AfxGetThread();
  return thread != nullptr && thread != static_cast<CCmdTarget*>(this) &&
         thread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  // The 1 in lParam says that wParam is a window handle and not a direction to move in.
  if (control != nullptr) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

void CDialog::SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }

DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }

// The result goes back through AfxDlgProc to the dialog manager: TRUE lets it set the initial
// focus, FALSE says the handler has set it.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// OnOK and OnCancel are virtual, so a derived class's override runs without map entries of its
// own.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
