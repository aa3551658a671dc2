/*
 * Change-PIN dialog: takes the current PIN and the new one twice, and enables OK only when the
 * three entries fit together. Every edit change rereads all the edits into the members. OK hands
 * the codes over, posts the answer and hides the window, so the object can be shown again after
 * Reset.
 */
#include "connmgr/ui/DlgChangePin.h"

namespace {
constexpr int kCurrentEdit = 1054;
constexpr int kNewEdit = 1056;
constexpr int kConfirmEdit = 1058;
constexpr int kEdits[] = {kCurrentEdit, kNewEdit, kConfirmEdit, 0};
constexpr int kMinCodeChars = 4;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgChangePin, CDlgAuthentication)
  ON_EN_CHANGE(kCurrentEdit, &CDlgChangePin::UpdateOkButton)
  ON_EN_CHANGE(kNewEdit, &CDlgChangePin::UpdateOkButton)
  ON_EN_CHANGE(kConfirmEdit, &CDlgChangePin::UpdateOkButton)
END_MESSAGE_MAP()

const int* CDlgChangePin::CodeEdits() const { return kEdits; }

void CDlgChangePin::Reset() {
  CDlgAuthentication::Reset();
  WipeCode(m_currentPin);
  WipeCode(m_newPin);
  WipeCode(m_confirmPin);
  ClearCodes();
  UpdateOkButton();
  if (CWnd* first = GetDlgItem(kCurrentEdit)) first->SetFocus();
}

void CDlgChangePin::ReadEdits() {
  m_currentPin = ReadEdit(kCurrentEdit);
  m_newPin = ReadEdit(kNewEdit);
  m_confirmPin = ReadEdit(kConfirmEdit);
}

void CDlgChangePin::UpdateOkButton() {
  ReadEdits();
  // "1234", "5678", "5678" enables OK; "567" as the confirmation fails both the length and the
  // comparison.
  BOOL complete = m_currentPin.GetLength() >= kMinCodeChars && m_newPin.GetLength() >= kMinCodeChars &&
                  m_confirmPin.GetLength() >= kMinCodeChars && m_newPin == m_confirmPin;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(complete);
}

void CDlgChangePin::OnOK() {
  if (!IsOkEnabled()) return;
  // The codes are read and handed over before the answer is posted, so the receiver has them by
  // then.
  ReadEdits();
  HandOver(m_currentPin, m_newPin, PIN_MODE_ENTER);
  PostAnswer(WM_APP_PIN_DIALOG, PIN_ENTERED, PIN_CHANGED);
  ShowWindow(SW_HIDE);
}

void CDlgChangePin::OnCancel() {
  PostAnswer(WM_APP_PIN_DIALOG, PIN_CANCELLED, PIN_CHANGED);
  ShowWindow(SW_HIDE);
}
