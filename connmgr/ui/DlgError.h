// The error dialog (template 140): one text, a Close button. The main window
// makes it on the first error it reports and reuses it; SetErrorCode turns a
// 32-bit result code into words.
//
// The modem's own texts sit in the string table: 40000 + n is "+CME ERROR: n",
// 42000 + n is "+CMS ERROR: n", with the fallbacks 40099 and 42999 (one "%d"
// for the number).
#pragma once

#include "connmgr/ui/DlgBase.h"

constexpr UINT IDS_CME_ERROR_BASE = 40000;
constexpr UINT IDS_CMS_ERROR_BASE = 42000;
constexpr UINT IDS_CME_ERROR_UNKNOWN = 40099;
constexpr UINT IDS_CMS_ERROR_UNKNOWN = 42999;

// The modem's text for a "+CME ERROR" (facility 0x401) or "+CMS ERROR"
// (facility 0x402) result code. 0 on success; 122 for no buffer or a size
// below 2; 2 for any other code; else the error of LoadErrorString.
DWORD GetModemErrorText(HRESULT code, LPWSTR buffer, int size);

// String base + number into the buffer (cut to size - 1 characters), else the
// fallback string formatted with the number. An id past 65535 counts as
// missing (it is never wrapped onto another string). 0 on success; when the
// fallback is missing too, the thread's last error, or E_FAIL when there is
// none.
DWORD LoadErrorString(UINT base, UINT number, UINT fallbackId, LPWSTR buffer, int size);

// The text the error dialog shows for a result code. `detail` is nonzero when
// the failed operation was entering the PUK, setting the access point name or
// a data connection.
CString ErrorTextForCode(HRESULT code, LPARAM detail);

class CDlgError : public CDlgBase {
 public:
  static constexpr UINT IDD = 140;

  explicit CDlgError(CWnd* parent = nullptr) : CDlgBase(CDlgError::IDD, parent) {}

  BOOL OnInitDialog() override;
  // Shows the text, the window, and brings it to the foreground.
  void SetText(LPCWSTR text);
  void SetErrorCode(HRESULT code, LPARAM detail);

 protected:
  // Close, Escape and the close box hide the window, then bring a visible PIN
  // or PUK dialog of the same owner back to the front.
  void OnCancel() override;
  void ActivateAuthenticationDialogs();
};
