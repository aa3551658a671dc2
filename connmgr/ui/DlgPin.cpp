/*
 * Takes a code from one edit box; OK or Cancel posts its outcome with WM_APP_PIN_DIALOG and only
 * hides the window, so the same dialog can be reset and shown again.
 */
#include "connmgr/ui/DlgPin.h"

namespace {
constexpr int kPinEdit = 1027;
constexpr int kEdits[] = {kPinEdit, 0};
constexpr int kMinCodeChars = 4;
constexpr UINT IDS_NO_PIN_NO_CONNECTION = 133;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgPin, CDlgAuthentication)
  ON_EN_CHANGE(kPinEdit, &CDlgPin::OnEnChangePin)
END_MESSAGE_MAP()

const int* CDlgPin::CodeEdits() const { return kEdits; }

void CDlgPin::Reset() {
  CDlgAuthentication::Reset();
  WipeCode(m_pin);
  ClearCodes();
  OnEnChangePin();
}

// Blanks at either end do not count here: "12" followed by two blanks trims to 2 characters and
// leaves OK disabled.
void CDlgPin::OnEnChangePin() {
  CString pin = ReadEdit(kPinEdit);
  pin.Trim();
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(pin.GetLength() >= kMinCodeChars);
}

void CDlgPin::OnOK() {
  if (!IsOkEnabled()) return;
  m_pin = ReadEdit(kPinEdit);
  HandOver(m_pin, nullptr, m_nMode);
  PostAnswer(WM_APP_PIN_DIALOG, PIN_ENTERED, 0);
  ShowWindow(SW_HIDE);
}

void CDlgPin::OnCancel() {
  if (m_nMode == PIN_MODE_ENTER && !ConfirmLeaving(IDS_NO_PIN_NO_CONNECTION)) return;
  PostAnswer(WM_APP_PIN_DIALOG, PIN_CANCELLED, 0);
  ShowWindow(SW_HIDE);
}
