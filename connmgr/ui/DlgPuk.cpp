/*
 * Collects a PUK and a new PIN typed twice. A change in one of the three edits copies all of them
 * into the members and decides afresh whether OK is enabled. OK hands over the PUK and new PIN
 * with the mode, posts the answer and hides the window; Cancel posts its own answer, after a
 * confirmation in PIN_MODE_ENTER.
 */
#include "connmgr/ui/DlgPuk.h"

#include "connmgr/services/CachedCorvex.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {
constexpr int kPukEdit = 1039;
constexpr int kNewPinEdit = 1027;
constexpr int kConfirmEdit = 1028;
constexpr int kEdits[] = {kPukEdit, kNewPinEdit, kConfirmEdit, 0};
constexpr int kMinCodeChars = 4;
constexpr UINT IDS_PINS_DIFFER = 102;
constexpr UINT IDS_NO_PUK_NO_CONNECTION = 145;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgPuk, CDlgAuthentication)
  ON_EN_CHANGE(kPukEdit, &CDlgPuk::UpdateOkButton)
  ON_EN_CHANGE(kNewPinEdit, &CDlgPuk::UpdateOkButton)
  ON_EN_CHANGE(kConfirmEdit, &CDlgPuk::UpdateOkButton)
END_MESSAGE_MAP()

const int* CDlgPuk::CodeEdits() const { return kEdits; }

INT CDlgPuk::TrialsLeft(const CachedCorvexData& cache) const { return cache.pukRetries; }

void CDlgPuk::Reset() {
  CDlgAuthentication::Reset();
  WipeCode(m_confirmPin);
  WipeCode(m_puk);
  WipeCode(m_newPin);
  ClearCodes();
  UpdateOkButton();
  if (CWnd* first = GetDlgItem(kPukEdit)) first->SetFocus();
}

void CDlgPuk::ReadEdits() {
  m_puk = ReadEdit(kPukEdit);
  m_newPin = ReadEdit(kNewPinEdit);
  m_confirmPin = ReadEdit(kConfirmEdit);
}

// Only lengths are tested here: 1234 and 1235 as the two new PINs still enable OK, and OnOK finds
// the difference.
void CDlgPuk::UpdateOkButton() {
  ReadEdits();
  BOOL complete = m_puk.GetLength() >= kMinCodeChars && m_newPin.GetLength() >= kMinCodeChars &&
                  m_confirmPin.GetLength() >= kMinCodeChars;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(complete);
}

void CDlgPuk::OnOK() {
  if (!IsOkEnabled()) return;
  // A mismatch returns before anything is handed over or posted, so the window stays up for a
  // correction.
  if (ReadEdit(kNewPinEdit) != ReadEdit(kConfirmEdit)) {
    ::MessageBoxW(m_hWnd, CDlgBase::LoadString(IDS_PINS_DIFFER), AfxGetAppName(), MB_OK | MB_ICONWARNING);
    return;
  }
  ReadEdits();
  HandOver(m_puk, m_newPin, m_nPinMode);
  PostAnswer(WM_APP_PUK_DIALOG, PUK_ENTERED, 0);
  ShowWindow(SW_HIDE);
}

void CDlgPuk::OnCancel() {
  if (m_nPinMode == PIN_MODE_ENTER && !ConfirmLeaving(IDS_NO_PUK_NO_CONNECTION)) return;
  PostAnswer(WM_APP_PUK_DIALOG, PUK_CANCELLED, 0);
  ShowWindow(SW_HIDE);
}
