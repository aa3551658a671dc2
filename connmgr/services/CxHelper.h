// Display texts and bar counts of the modem values in the state cache, and
// the SMS length and character rules of the new-message dialog.
//
// Texts come from the string table of the resource module in force
// (ServiceEnvironment.h), so they follow the selected language. The SMS
// rules ask the modem library (CxApi.h) which characters the GSM 7-bit
// alphabet holds.
#pragma once

#include "connmgr/services/CachedCorvex.h"
#include "platform/core/CString.h"

class CCxHelper {
 public:
  // Id 0 gives an empty text; a string that cannot be loaded is logged and
  // empty.
  static CString LoadSafeString(UINT id);

  static CString SignalToText(INT signal);
  static CString DeviceStatusToString(INT deviceState, INT radioState, BOOL smartAntennaSupported, BOOL simMissing);
  static CString ConnectionStateToString(INT connectionState, LPCWSTR networkName);
  static CString NetworkStateToStatusText(INT registrationState, LPCWSTR networkName);
  static CString NetworkStateToString(INT registrationState);
  static CString SelectionModeToString(INT selectionMode);
  // Status 0-3 of a scanned network; other values give "n/a".
  static CString NetworkStatusToString(INT status);
  static CString AttachStateToString(INT attached);
  static CString PackedSwitchedTechnologyToString(INT technology);
  static CString NetworkTypeToString(CNetwork network);

  // 0-5 for the signal text and the bar icon, by the signal strength mode in
  // force (CSettings::GetSignalStrengthMode).
  static INT SignalToLevel(INT signal);
  static INT SignalToBars(INT signal);
  // Bars of an RSSI (3GPP TS 27.007 +CSQ): 0-2: 0, 3-4: 1, 5-7: 2, 8-11: 3,
  // 12-16: 4, above: 5; 99 ("not known or not detectable"): 0.
  static INT RssiToBars(UINT rssi);

  static CString RemoveInvalidSmsChars(LPCWSTR text, BOOL unicode);
  static INT CountExtendedChars(LPCWSTR text);
  static INT CountCrLf(LPCWSTR text);
  static CString CrLfToLf(LPCWSTR text);
  static CString NormalizeLineBreaks(LPCWSTR text);
  // The size an SMS counts: characters, plus extension characters (GSM only),
  // minus "\r\n" pairs (sent as one line feed).
  static INT SmsTextSize(LPCWSTR text, BOOL unicode);
  // Drops characters from the end until the size is at most 160 (GSM) or 70
  // (Unicode).
  static CString TruncateSmsText(LPCWSTR text, BOOL unicode);
};
