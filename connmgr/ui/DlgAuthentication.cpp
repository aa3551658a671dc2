/*
 * Common behaviour of the SIM code dialogs: the trials-left line, the code edits and the answer to
 * the owner. Each dialog enters itself in a list while the object lives, which is how Find reaches
 * it. Derived classes supply the edit ids through CodeEdits and extend Reset, which runs when the
 * window is initialised and can be called again later.
 */
#include "connmgr/ui/DlgAuthentication.h"

#include <algorithm>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/WorkerMessages.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {

constexpr int kTrialsLeft = 1051;
constexpr int kMaxCodeChars = 8;
constexpr COLORREF kTrialsLeftColour = RGB(120, 60, 0);

std::vector<CDlgAuthentication*>& LiveDialogs() {
  static std::vector<CDlgAuthentication*> dialogs;
  return dialogs;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgAuthentication, CDlgBase)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgAuthentication::CDlgAuthentication(UINT idTemplate, CWnd* parent)
    : CDlgBase(idTemplate, parent), m_pOwner(parent), m_nTemplate(idTemplate) {
  LiveDialogs().push_back(this);
}

CDlgAuthentication::~CDlgAuthentication() { std::erase(LiveDialogs(), this); }

CDlgAuthentication* CDlgAuthentication::Find(CWnd* parent, UINT idTemplate) {
  for (CDlgAuthentication* dialog : LiveDialogs()) {
    // An object is listed from its constructor on, before it has a window, so the handle is
    // checked as well.
    if (dialog->m_nTemplate == idTemplate && dialog->m_pOwner == parent && ::IsWindow(dialog->m_hWnd)) return dialog;
  }
  return nullptr;
}

BOOL CDlgAuthentication::OnInitDialog() {
  CDlgBase::OnInitDialog();
  CenterWindow(GetParent());
  // The control's text is the format string; it must be saved before Reset overwrites it with the
  // filled line.
  GetDlgItemText(kTrialsLeft, m_trialsLeftFormat);
  for (const int* id = CodeEdits(); *id != 0; ++id) ::SendMessageW(::GetDlgItem(m_hWnd, *id), EM_LIMITTEXT, kMaxCodeChars, 0);
  Reset();
  return TRUE;
}

INT CDlgAuthentication::TrialsLeft(const CachedCorvexData& cache) const { return cache.pinRetries; }

void CDlgAuthentication::Reset() {
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  INT trials = TrialsLeft(cache);
  // An unknown counter shows nothing rather than the bare template.
  bool known = cache.retryCountersOffered && trials >= 0;
  CString text;
  if (known) text.Format(m_trialsLeftFormat, trials);
  SetDlgItemText(kTrialsLeft, text);
  if (CWnd* line = GetDlgItem(kTrialsLeft)) line->ShowWindow(known ? SW_SHOW : SW_HIDE);
}

void CDlgAuthentication::ClearCodes() {
  for (const int* id = CodeEdits(); *id != 0; ++id) SetDlgItemText(*id, u"");
  if (CWnd* first = GetDlgItem(CodeEdits()[0])) first->SetFocus();
}

CString CDlgAuthentication::ReadEdit(int id) const {
  CString text;
  GetDlgItemText(id, text);
  return text;
}

void CDlgAuthentication::WipeCode(CString& code) {
  if (code.IsEmpty()) return;
  // The characters are overwritten in the string's own buffer, so this must come before the length
  // is set to 0.
  WipeText(code.GetBuffer());
  code.ReleaseBuffer(0);
  code.Empty();
}

BOOL CDlgAuthentication::IsOkEnabled() const {
  CWnd* ok = GetDlgItem(IDOK);
  return ok != nullptr && ok->IsWindowEnabled();
}

void CDlgAuthentication::PostAnswer(UINT message, WPARAM wParam, LPARAM lParam) {
  // Posted, not sent, so the dialog's own handler finishes, hiding included, before the owner
  // handles the answer.
  if (m_pOwner != nullptr) m_pOwner->PostMessage(message, wParam, lParam);
}

BOOL CDlgAuthentication::ConfirmLeaving(UINT id) {
  // LoadString puts the application name only into strings 133 and 145; any other id is shown with
  // its "%s" unfilled.
  return ::MessageBoxW(m_hWnd, CDlgBase::LoadString(id), AfxGetAppName(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

HBRUSH CDlgAuthentication::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  HBRUSH brush = CDlgBase::OnCtlColor(dc, control, ctlColor);
  // Set after the base call, which prepares the background; the base's brush is still the one
  // returned.
  if (control != nullptr && control->GetDlgCtrlID() == kTrialsLeft) dc->SetTextColor(kTrialsLeftColour);
  return brush;
}
