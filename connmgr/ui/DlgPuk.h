// The PUK dialog (template 139): the PUK and a new PIN with its confirmation.
// OK is enabled when all three hold 4 characters or more; differing new PINs
// are refused with a message. m_nPinMode is the PIN dialog's mode, which the
// main window copies in when it shows this dialog.
#pragma once

#include "connmgr/ui/DlgAuthentication.h"

class CDlgPuk : public CDlgAuthentication {
 public:
  static constexpr UINT IDD = 139;

  explicit CDlgPuk(CWnd* parent) : CDlgAuthentication(CDlgPuk::IDD, parent) {}

  void Reset() override;

  CString m_confirmPin;
  CString m_puk;
  CString m_newPin;
  INT m_nPinMode = PIN_MODE_ENTER;

 protected:
  INT TrialsLeft(const CachedCorvexData& cache) const override;
  const int* CodeEdits() const override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg void UpdateOkButton();
  void ReadEdits();
  DECLARE_MESSAGE_MAP()
};
