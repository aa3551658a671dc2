#include "updater/SelectLanguage.h"

#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/ListBox.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "updater/LanguageSelection.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {
UINT g_uwmBringForward = UwmBringForward();
}  // namespace

BEGIN_MESSAGE_MAP(CSelectLanguage, CDialog)
  ON_LBN_SELCHANGE(CSelectLanguage::kList, &CSelectLanguage::OnSelChange)
  ON_LBN_DBLCLK(CSelectLanguage::kList, &CSelectLanguage::OnDoubleClick)
  ON_BN_CLICKED(CSelectLanguage::kCancel, &CSelectLanguage::OnCancelButton)
  ON_WM_CLOSE()
  ON_REGISTERED_MESSAGE(g_uwmBringForward, &CSelectLanguage::OnBringForward)
END_MESSAGE_MAP()

CSelectLanguage::CSelectLanguage(std::vector<CString> names, const CSingleInstance& guard)
    : CDialog(static_cast<UINT>(IDD)), guard_(guard), names_(std::move(names)) {}

INT_PTR CSelectLanguage::DoModal() {
  // Another updater runs: its dialog is brought forward and this one is not
  // shown. This is decided before the window exists, since the search by
  // title finds this process's windows first.
  if (guard_.BringForward(nullptr, kSelectLanguageTitle)) {
    XLogEx(XLOG_DETAIL, u"CAppMain::InternalInitInstance: We already have one instance.");
    return IDCANCEL;
  }
  return CDialog::DoModal();
}

BOOL CSelectLanguage::OnInitDialog() {
  CDialog::OnInitDialog();
  // A second updater looks for this dialog by its title and asks it to come
  // forward; that is the one message it takes from another process.
  platform::windows::PublishWindow(m_hWnd, {UwmBringForward()});
  if (names_.empty()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  HWND list = ::GetDlgItem(m_hWnd, kList);
  for (const CString& name : names_)
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
  LRESULT english = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"English"));
  ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(english), 0);
  SetButtonCaptions();
  return TRUE;
}

void CSelectLanguage::SetButtonCaptions() {
  for (auto [id, text] : {std::pair<int, UINT>{kCancel, 1186}, {IDOK, 1185}}) {
    CString caption;
    if (!LoadUiString(text, caption)) {
      XLogEx(XLOG_ERROR, u"CSelectLanguage::SetButtonCaptions(), LoadString, 0x%x.", XGetLastError());
    } else if (HWND button = ::GetDlgItem(m_hWnd, id); button == nullptr) {
      XLogEx(XLOG_WARNING, u"CSelectLanguage::SetButtonCaptions: Unexpected state.");
    } else {
      ::SetWindowTextW(button, caption);
    }
  }
}

bool CSelectLanguage::TakeSelection() {
  HWND list = ::GetDlgItem(m_hWnd, kList);
  LRESULT row = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return false;
  LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length == LB_ERR) return false;
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  if (CString code = LanguageCodeOfName(CString(text)); !code.IsEmpty()) code_ = code;
  return true;
}

void CSelectLanguage::OnSelChange() {
  // Nothing selected: the dialog closes and the program goes on in English.
  if (!TakeSelection()) {
    code_ = u"EN";
    EndDialog(IDCANCEL);
  }
}

void CSelectLanguage::OnDoubleClick() {
  if (TakeSelection()) OnOK();
}

void CSelectLanguage::OnOK() { EndDialog(IDOK); }

void CSelectLanguage::OnCancelButton() { EndDialog(kLanguageCancelled); }

// The title bar's close button (which the desktop sends as WM_CLOSE) and
// Close in the system menu end the program as Cancel does.
void CSelectLanguage::OnClose() { EndDialog(kLanguageCancelled); }

LRESULT CSelectLanguage::OnBringForward(WPARAM, LPARAM) {
  ComeForward(m_hWnd);
  return 0;
}

bool ChooseLanguage(const std::vector<CString>& names, const CSingleInstance& guard, CString& code) {
  platform::ui::RegisterControlClasses();
  CSelectLanguage dialog(names, guard);
  INT_PTR result = dialog.DoModal();
  if (result == -1) XLogEx(XLOG_WARNING, u"CSelectLanguage::DoModal: the dialog could not be shown; English stays.");
  if (result == kLanguageCancelled) return false;
  code = result == IDOK ? dialog.Code() : CString(u"EN");
  return true;
}

}  // namespace updater
