// The change-PIN dialog (template 175): the current PIN, the new PIN and its
// confirmation. OK is enabled when all three hold 4 characters or more and
// the new PIN equals its confirmation. Its answers are WM_APP_PIN_DIALOG with
// lParam PIN_CHANGED.
#pragma once

#include "connmgr/ui/DlgAuthentication.h"

class CDlgChangePin : public CDlgAuthentication {
 public:
  static constexpr UINT IDD = 175;

  explicit CDlgChangePin(CWnd* parent) : CDlgAuthentication(CDlgChangePin::IDD, parent) {}

  void Reset() override;

  CString m_currentPin;
  CString m_newPin;
  CString m_confirmPin;

 protected:
  const int* CodeEdits() const override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg void UpdateOkButton();
  void ReadEdits();
  DECLARE_MESSAGE_MAP()
};
