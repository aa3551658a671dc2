/*
 * Moves dialog values between controls and variables, in the direction m_bSaveAndValidate gives.
 * Each DDX function first prepares its control, which records the window in the CDataExchange; a
 * DDV check called right after it relies on that record to limit or focus the right control. A
 * rejected value leads to Fail, whose exception unwinds the whole exchange, so the calls after it
 * do not run.
 */
#include "platform/ui/framework/CDataExchange.h"

#include <cstdio>

#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"

namespace {

constexpr UINT kEmLimitText = 0x00C5;  // EM_LIMITTEXT
constexpr UINT kDlgcRadioButton = 0x0040;

// The box comes first because Fail throws and does not return; the focus is set once the user has
// closed the box.
void FailWith(CDataExchange* dx, LPCWSTR text) {
  AfxMessageBox(text, MB_ICONEXCLAMATION);
  dx->Fail();
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // Recorded even when the control was not found, so that a later check cannot act on the previous
  // control.
  m_idLastControl = control;
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  // Must follow PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_idLastControl != nullptr) {
    ::SetFocus(m_idLastControl);
    // Selects the whole text, so that typing replaces the bad entry.
    if (m_bEditLastControl) ::SendMessageW(m_idLastControl, 0x00B1 /* EM_SETSEL */, 0, -1);
  }
  throw new CUserException();
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Already bound by an earlier exchange: binding happens once, although DoDataExchange runs for
  // every UpdateData.
  if (control.m_hWnd != nullptr) return;
  HWND item = dx->PrepareCtrl(id);
  if (item == nullptr || !control.SubclassWindow(item)) {
    std::fprintf(stderr, "DDX_Control: dialog has no control %d to bind\n", id);
    throw new CUserException();
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (control == nullptr) return;
  CWnd* wnd = CWnd::FromHandle(control);
  if (dx->m_bSaveAndValidate)
    wnd->GetWindowText(value);
  else
    wnd->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    BOOL ok = FALSE;
    int read = static_cast<int>(::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, TRUE));
    // FailWith throws, so value keeps its old content when the text is not a number.
    if (!ok) FailWith(dx, u"Please enter an integer.");
    value = read;
  } else {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, static_cast<UINT>(value), TRUE);
  }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    BOOL ok = FALSE;
    // FALSE reads the text as unsigned, so an entry such as -5 is refused.
    UINT read = ::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, FALSE);
    if (!ok) FailWith(dx, u"Please enter a positive integer.");
    value = read;
  } else {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, value, FALSE);
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else
    ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (control == nullptr) return;
  // Stays -1 when the loop finds no checked button.
  if (dx->m_bSaveAndValidate) value = -1;
  // The group: this radio and the following siblings up to the next WS_GROUP.
  int index = 0;
  for (HWND item = control; item != nullptr; item = ::GetWindow(item, GW_HWNDNEXT)) {
    // The first button normally carries WS_GROUP itself, so the test skips it; the next one with
    // the style starts another group.
    if (item != control && (::GetWindowLongW(item, GWL_STYLE) & WS_GROUP) != 0) break;
    // Siblings that are not radio buttons, such as a label between two, do not advance the index:
    // with radio, label, radio, the second radio has index 1.
    if ((::SendMessageW(item, WM_GETDLGCODE, 0, 0) & kDlgcRadioButton) == 0) continue;
    if (dx->m_bSaveAndValidate) {
      // No early exit: if several buttons were checked, the last would win.
      if (::SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(item, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
  if (dx->m_bSaveAndValidate) {
    if (value.GetLength() > count) {
      CString text;
      text.Format(u"Please enter no more than %d characters.", count);
      FailWith(dx, text);
    }
  } else if (dx->m_idLastControl != nullptr && dx->m_bEditLastControl) {
    ::SendMessageW(dx->m_idLastControl, kEmLimitText, static_cast<WPARAM>(count), 0);
  }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
  // Both bounds are allowed: for 1 to 10, 10 passes and 11 fails. When writing, nothing is
  // checked.
  if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
  CString text;
  text.Format(u"Please enter an integer between %d and %d.", minimum, maximum);
  FailWith(dx, text);
}
