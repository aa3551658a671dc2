// The PIN dialog (template 138): enter the PIN the SIM asks for, or the PIN
// that switches the SIM's PIN request on or off (the mode, set by the main
// window each time it shows the dialog). OK is enabled from 4 characters.
#pragma once

#include "connmgr/ui/DlgAuthentication.h"

class CDlgPin : public CDlgAuthentication {
 public:
  static constexpr UINT IDD = 138;

  explicit CDlgPin(CWnd* parent) : CDlgAuthentication(CDlgPin::IDD, parent) {}

  void Reset() override;

  CString m_pin;
  INT m_nMode = PIN_MODE_ENTER;

 protected:
  const int* CodeEdits() const override;
  void OnOK() override;
  // Entering the PIN asks first whether the user means to go without a
  // connection; switching the request does not.
  void OnCancel() override;
  afx_msg void OnEnChangePin();
  DECLARE_MESSAGE_MAP()
};
