/*
 * Turns a 32-bit result code into the sentence the user reads and shows it in a window that is
 * hidden, not destroyed, between errors. SetErrorCode passes the code and its detail to
 * ErrorTextForCode, which tests in a fixed order: library codes, equipment errors, connection
 * failures, message-service errors, then a generic text. The order matters, because a nonzero
 * detail claims whatever the first two tests let through. The modem's own texts come from the
 * string table through GetModemErrorText and LoadErrorString.
 */
#include "connmgr/ui/DlgError.h"

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/ui/DlgPin.h"
#include "connmgr/ui/DlgPuk.h"
#include "modem/CxResult.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/files/Resources.h"
#include "platform/net/RasDial.h"
#include "platform/ui/framework/CWinApp.h"

namespace {

constexpr int kTextControl = 1118;
constexpr int kModemTextChars = 260;
constexpr int kFallbackChars = 260;

constexpr UINT IDS_GENERIC_ERROR = 126;
constexpr UINT IDS_NO_SIM_SAFE_REMOVAL = 127;
constexpr UINT IDS_INCORRECT_PIN = 128;
constexpr UINT IDS_INCORRECT_PUK = 129;
constexpr UINT IDS_CONNECTION_FAILED = 131;
constexpr UINT IDS_EVDO_FIRMWARE = 141;
constexpr UINT IDS_NO_SIM_UNPLUG = 146;
constexpr UINT IDS_NO_SIM = 147;
constexpr UINT IDS_SIM_FAILURE_OR_MISSING = 151;
constexpr UINT IDS_CHECK_APN = 208;
constexpr UINT IDS_NO_ADAPTER_DRIVER = 245;
constexpr UINT IDS_SIM_FAILURE = 209;

// The modem's error numbers that get texts of their own (3GPP TS 27.007 9.2:
// 10 SIM not inserted, 13 SIM failure, 16 incorrect password, 25 invalid
// characters in text string; 900 is the modem maker's "SIM failure or not
// inserted").
constexpr DWORD kCmeSimNotInserted = 10;
constexpr DWORD kCmeSimFailure = 13;
constexpr DWORD kCmeIncorrectPassword = 16;
constexpr DWORD kCmeInvalidText = 25;
constexpr DWORD kCmeMakerSimFailure = 900;

// Keeps the low 16 bits, which hold the number without severity and facility: 0x8401000A (facility
// 0x401) gives 10.
DWORD Number(HRESULT code) { return static_cast<DWORD>(code) & 0xFFFFu; }

CString FormatCode(UINT id, HRESULT code) {
  CString text;
  text.Format(CDlgBase::LoadString(id), static_cast<DWORD>(code));
  return text;
}

// A dial-up error gets, on a line of its own, what the system says of it:
// on a machine not set up for dial-up, what is missing and what to do.
CString WithDialUpText(CString text, HRESULT code) {
  // The mask drops the severity bit before the comparison: 0x800702A6 shifts to 0x8007, masks to
  // 7, which is FACILITY_WIN32, and leaves 678 as the number to look up.
  if (((static_cast<DWORD>(code) >> 16) & 0x7FFFu) != FACILITY_WIN32) return text;
  WCHAR explanation[512] = {};
  if (RasGetErrorStringW(Number(code), explanation, 512) == 0) {
    text += u"\n";
    text += explanation;
  }
  return text;
}

CString Generic(HRESULT code) { return WithDialUpText(FormatCode(IDS_GENERIC_ERROR, code), code); }

// "%s [0x%x]" of the modem's own text; the generic text when there is none.
CString ModemText(HRESULT code) {
  WCHAR buffer[kModemTextChars] = {};
  // Reached when the code is no modem error or when neither its own string nor the fallback could
  // be loaded.
  if (GetModemErrorText(code, buffer, kModemTextChars) != 0) return Generic(code);
  CString text;
  text.Format(u"%s [0x%x]", buffer, static_cast<DWORD>(code));
  return text;
}

}  // namespace

// The sum is made in 64 bits so that it cannot wrap. Base 40000 with number 30000 gives 70000,
// above 65535, so the lookup is skipped and the fallback is formatted with 30000.
DWORD LoadErrorString(UINT base, UINT number, UINT fallbackId, LPWSTR buffer, int size) {
  // An id past the table's range is missing, not another string's id.
  if (static_cast<unsigned long long>(base) + number <= 0xFFFFu &&
      ::LoadStringW(AfxGetResourceHandle(), base + number, buffer, size) > 0) {
    return 0;
  }
  WCHAR fallback[kFallbackChars + 1] = {};
  ::SetLastError(0);
  // The last error was cleared just before, so a nonzero value read after a failure comes from
  // this call and not from an earlier one.
  if (::LoadStringW(AfxGetResourceHandle(), fallbackId, fallback, kFallbackChars + 1) <= 0) {
    DWORD error = ::GetLastError();
    return error != 0 ? error : static_cast<DWORD>(E_FAIL);
  }
  CString text;
  text.Format(fallback, static_cast<int>(number));
  // Leaves room for the terminator: with size 260 a text of 300 characters is cut to 259, and the
  // zero goes to index 259.
  int length = text.GetLength() < size - 1 ? text.GetLength() : size - 1;
  for (int i = 0; i < length; ++i) buffer[i] = text[i];
  buffer[length] = 0;
  return 0;
}

DWORD GetModemErrorText(HRESULT code, LPWSTR buffer, int size) {
  if (buffer == nullptr || size < 2) return ERROR_INSUFFICIENT_BUFFER;
  if (CxIsCmeError(code)) return LoadErrorString(IDS_CME_ERROR_BASE, Number(code), IDS_CME_ERROR_UNKNOWN, buffer, size);
  if (CxIsCmsError(code)) return LoadErrorString(IDS_CMS_ERROR_BASE, Number(code), IDS_CMS_ERROR_UNKNOWN, buffer, size);
  return ERROR_FILE_NOT_FOUND;
}

CString ErrorTextForCode(HRESULT code, LPARAM detail) {
  if (CxIsLibraryError(code)) {
    if (Number(code) == CX_E_UNSUPPORTED_FIRMWARE) {
      CString text;
      text.Format(CDlgBase::LoadString(IDS_EVDO_FIRMWARE), AfxGetAppName());
      // Replaced after Format has put in the application name; the marker is no format directive,
      // so it passes through Format unchanged.
      text.Replace(u"{UMTS}", CCxHelper::PackedSwitchedTechnologyToString(2));
      return text;
    }
    if (Number(code) == CX_E_NDIS_CONNECTION_DROPPED) return FormatCode(IDS_CONNECTION_FAILED, code);
    if (Number(code) == CX_E_NO_NDIS_DEVICE) return FormatCode(IDS_NO_ADAPTER_DRIVER, code);
    return Generic(code);
  }
  if (CxIsCmeError(code)) {
    switch (Number(code)) {
      case kCmeSimNotInserted: {
        // Removability 2 and 3 each have their own advice for taking the device out; any other
        // value gets the plain text.
        INT removability = CachedCorvex::GetInstance().Read().removability;
        return CDlgBase::LoadString(removability == 2   ? IDS_NO_SIM_SAFE_REMOVAL
                                    : removability == 3 ? IDS_NO_SIM_UNPLUG
                                                        : IDS_NO_SIM);
      }
      case kCmeSimFailure:
        return CDlgBase::LoadString(IDS_SIM_FAILURE);
      case kCmeMakerSimFailure:
        return CDlgBase::LoadString(IDS_SIM_FAILURE_OR_MISSING);
      case kCmeIncorrectPassword:
        // Number 16 covers a wrong PIN as well as a wrong PUK, so only detail can tell which was
        // entered.
        return CDlgBase::LoadString(detail != 0 ? IDS_INCORRECT_PUK : IDS_INCORRECT_PIN);
      case kCmeInvalidText:
        return detail != 0 ? CDlgBase::LoadString(IDS_CHECK_APN) : Generic(code);
      default:
        return ModemText(code);
    }
  }
  // Stands before the CMS test, so a CMS code that arrives with a nonzero detail reads as a failed
  // connection, not as a message error.
  if (detail != 0 || CxIsConnectionError(code)) return WithDialUpText(FormatCode(IDS_CONNECTION_FAILED, code), code);
  if (CxIsCmsError(code)) return ModemText(code);
  return Generic(code);
}

BOOL CDlgError::OnInitDialog() {
  CDlgBase::OnInitDialog();
  CenterWindow(GetParent());
  return TRUE;
}

// The text is set before the window is shown, so a reused window does not appear with the previous
// error in it.
void CDlgError::SetText(LPCWSTR text) {
  SetDlgItemText(kTextControl, text);
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
}

void CDlgError::SetErrorCode(HRESULT code, LPARAM detail) { SetText(ErrorTextForCode(code, detail)); }

// The base class handler is not called: the window stays alive, hidden, and the next SetText shows
// it again.
void CDlgError::OnCancel() {
  ShowWindow(SW_HIDE);
  ActivateAuthenticationDialogs();
}

void CDlgError::ActivateAuthenticationDialogs() {
  // The loop does not stop at the first match, so with both dialogs visible the PUK dialog is
  // activated last and ends up in front.
  for (UINT id : {CDlgPin::IDD, CDlgPuk::IDD}) {
    CDlgAuthentication* dialog = CDlgAuthentication::Find(GetParent(), id);
    if (dialog != nullptr && dialog->IsWindowVisible()) dialog->SetForegroundWindow();
  }
}
