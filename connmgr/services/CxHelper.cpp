/*
 * Turns modem states into display texts, signal values into levels and bars, and prepares SMS
 * texts. The state functions pick a string id and load it through LoadSafeString, which gives an
 * empty text when there is none to show. The signal functions depend on the strength mode in the
 * settings, so one value can give different results when that mode changes. The SMS functions ask
 * the library's IsValidChar about each character when the text is not Unicode, so a CxApi table
 * must be installed before they run.
 */
#include "connmgr/services/CxHelper.h"

#include <algorithm>

#include "connmgr/services/CxApi.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "support/XLog.h"

namespace {

constexpr UINT kIdsNotAvailable = 57349;
constexpr UINT kRssiNotKnown = 99;  // 3GPP TS 27.007 8.5: "not known or not detectable"

// Puts the name in place of "%s" by replacement, not by formatting, so a percent sign in a network
// name does no harm. Without a name the whole text is empty, which avoids a sentence with a gap.
CString WithName(UINT id, LPCWSTR name) {
  if (name == nullptr || name[0] == 0) return CString();
  CString text = CCxHelper::LoadSafeString(id);
  text.Replace(u"%s", name);
  return text;
}

// Registration states of 3GPP TS 27.007: 1 is registered at home, 5 is registered while roaming.
bool IsRegistered(INT state) { return state == 1 || state == 5; }

}  // namespace

CString CCxHelper::LoadSafeString(UINT id) {
  if (id == 0) return CString();
  CString text;
  if (text.LoadString(connmgr::GetTextModule(), id)) return text;
  // Falls back to the program's own resources. With no text module the first attempt has already
  // looked there, so it is not repeated.
  if (connmgr::GetTextModule() != nullptr && text.LoadString(nullptr, id)) return text;
  XLogEx(XLOG_WARNING, u"Dv: CCxHelper::LoadSafeString, LoadString, %d: NOK.", id);
  return CString();
}

// SignalToLevel gives 0 to 5, so the ids run from 105 to 110.
CString CCxHelper::SignalToText(INT signal) { return LoadSafeString(105 + static_cast<UINT>(SignalToLevel(signal))); }

CString CCxHelper::DeviceStatusToString(INT deviceState, INT radioState, BOOL smartAntennaSupported, BOOL simMissing) {
  switch (deviceState) {
    case DeviceStateSearching: return LoadSafeString(140);
    case DeviceStateNotFound: return LoadSafeString(121);
    case DeviceStateFound: return LoadSafeString(122);
    case kDeviceStateInitFailed: return LoadSafeString(216);
    case DeviceStateInitialized:
      // The radio state decides which flag counts: simMissing matters only for 1,
      // smartAntennaSupported only for 2. Other radio states give an empty text.
      if (radioState == 1) return LoadSafeString(simMissing ? 147 : 115);
      if (radioState == 2) return LoadSafeString(smartAntennaSupported ? 267 : 215);
      return CString();
    default: return CString();
  }
}

CString CCxHelper::ConnectionStateToString(INT connectionState, LPCWSTR networkName) {
  switch (connectionState) {
    case ConnectionStateDisconnected: return LoadSafeString(111);
    case ConnectionStateConnecting: return LoadSafeString(112);
    case ConnectionStateDisconnecting: return LoadSafeString(114);
    case ConnectionStateConnected: return WithName(113, networkName);
    default: return CString();
  }
}

CString CCxHelper::NetworkStateToStatusText(INT registrationState, LPCWSTR networkName) {
  switch (registrationState) {
    case 1: return WithName(116, networkName);
    case 5: return WithName(120, networkName);
    case 2: return LoadSafeString(117);
    case 3: return LoadSafeString(118);
    default: return CString();
  }
}

CString CCxHelper::NetworkStateToString(INT registrationState) {
  // States 0 to 5 map to consecutive ids, for example 5 to 186; the range check keeps other values
  // from loading an unrelated string.
  return LoadSafeString(registrationState >= 0 && registrationState <= 5 ? 181 + static_cast<UINT>(registrationState)
                                                                           : kIdsNotAvailable);
}

CString CCxHelper::SelectionModeToString(INT selectionMode) {
  return LoadSafeString(selectionMode == 0 ? 179 : selectionMode == 1 ? 180 : kIdsNotAvailable);
}

CString CCxHelper::NetworkStatusToString(INT status) {
  return LoadSafeString(status >= 0 && status <= 3 ? 240 + static_cast<UINT>(status) : kIdsNotAvailable);
}

CString CCxHelper::AttachStateToString(INT attached) { return LoadSafeString(attached != 0 ? 187 : 188); }

CString CCxHelper::PackedSwitchedTechnologyToString(INT technology) {
  switch (technology) {
    case PacketSwitchedTechnologyGprs: return LoadSafeString(218);
    case PacketSwitchedTechnologyUmts: return LoadSafeString(220);
    case PacketSwitchedTechnologyNone: return LoadSafeString(255);
    default:
      XLogEx(XLOG_WARNING, u"CCxHelper::PackedSwitchedTechnologyToString, LoadString, %d: NOK.", technology);
      return CString();
  }
}

// The checks run from the most specific to the most general: the EDGE and HSDPA flags win over the
// access technology, and the circuit-switched state counts only without a packet registration. A
// registered packet state with another technology gives an empty text and does not fall through to
// that last check.
CString CCxHelper::NetworkTypeToString(CNetwork network) {
  if (network.GetEdgeState() != 0) return LoadSafeString(219);
  if (network.GetHsdpaState() != 0) return LoadSafeString(221);
  if (IsRegistered(network.GetPsState())) {
    INT technology = network.GetNetworkInformation().accessTechnology;
    if (technology == 1) return LoadSafeString(218);
    if (technology == 2) return LoadSafeString(220);
    return CString();
  }
  if (IsRegistered(network.GetCsState())) return LoadSafeString(217);
  return CString();
}

INT CCxHelper::RssiToBars(UINT rssi) {
  // Must come before the thresholds, where 99 would count as full strength. The steps are 0-2,
  // 3-4, 5-7, 8-11, 12-16 and from 17 up, so 10 gives 3 bars.
  if (rssi == kRssiNotKnown) return 0;
  if (rssi < 3) return 0;
  if (rssi <= 4) return 1;
  if (rssi <= 7) return 2;
  if (rssi <= 11) return 3;
  if (rssi <= 16) return 4;
  return 5;
}

INT CCxHelper::SignalToLevel(INT signal) {
  switch (CSettings::GetInstance().GetSignalStrengthMode()) {
    case Standard5Bars:
    case Extended5Bars: return RssiToBars(static_cast<UINT>(signal));
    case Wcdma5Bars: return std::clamp(signal, 0, 5);
    // Four bars are spread over the six texts used by SignalToText: 0 stays 0, and 1 to 4 become 2
    // to 5, so a full signal gets the top text. SignalToBars keeps the plain 0 to 4 for this mode.
    case Wcdma4Bars: return signal <= 0 ? 0 : std::min(signal + 1, 5);
    default: return 0;
  }
}

INT CCxHelper::SignalToBars(INT signal) {
  switch (CSettings::GetInstance().GetSignalStrengthMode()) {
    case Standard5Bars:
    case Extended5Bars: return RssiToBars(static_cast<UINT>(signal));
    case Wcdma5Bars: return std::clamp(signal, 0, 5);
    case Wcdma4Bars: return std::clamp(signal, 0, 4);
    default: return 0;
  }
}

CString CCxHelper::RemoveInvalidSmsChars(LPCWSTR text, BOOL unicode) {
  CString in(text);
  if (unicode) return in;
  CString out;
  for (int i = 0; i < in.GetLength(); ++i) {
    // The library answers 0 for a character the 7-bit alphabet cannot carry; those are dropped
    // without a substitute.
    if (Cx().IsValidChar(in[i], SmsCodingGsm7bit, 0) != 0) out += in[i];
  }
  return out;
}

INT CCxHelper::CountExtendedChars(LPCWSTR text) {
  CString in(text);
  INT count = 0;
  for (int i = 0; i < in.GetLength(); ++i) {
    // An answer of 2 marks a character that takes two 7-bit places, an escape and the character
    // itself.
    if (Cx().IsValidChar(in[i], SmsCodingGsm7bit, 0) == 2) ++count;
  }
  return count;
}

INT CCxHelper::CountCrLf(LPCWSTR text) {
  CString in(text);
  INT count = 0;
  // Searching goes on after both characters of the pair found.
  for (int at = in.Find(u"\r\n"); at >= 0; at = in.Find(u"\r\n", at + 2)) ++count;
  return count;
}

CString CCxHelper::CrLfToLf(LPCWSTR text) {
  CString out(text);
  out.Replace(u"\r\n", u"\n");
  return out;
}

CString CCxHelper::NormalizeLineBreaks(LPCWSTR text) {
  // Pairs are reduced to a single line feed first; otherwise the carriage return of an existing
  // pair would be doubled. "a\r\nb\nc" becomes "a\r\nb\r\nc".
  CString out = CrLfToLf(text);
  out.Replace(u"\n", u"\r\n");
  return out;
}

INT CCxHelper::SmsTextSize(LPCWSTR text, BOOL unicode) {
  CString in(text);
  // A line break pair counts as one character. If the library reports 2 for the euro sign, "€\r\n"
  // has length 3 and size 3 - 1 + 1 = 3, or 2 as Unicode.
  INT size = in.GetLength() - CountCrLf(in);
  if (!unicode) size += CountExtendedChars(in);
  return size;
}

CString CCxHelper::TruncateSmsText(LPCWSTR text, BOOL unicode) {
  // The capacity of a single message: 140 bytes hold 70 16-bit units or 160 7-bit characters.
  const INT limit = unicode ? 70 : 160;
  CString out(text);
  // The size is measured anew after each cut because one cut need not lower it by exactly 1:
  // removing an extended character takes off 2, so 161 can end at 159, and removing the line feed
  // of a pair takes off nothing until its carriage return goes too.
  while (!out.IsEmpty() && SmsTextSize(out, unicode) > limit) {
    int keep = out.GetLength() - 1;
    // A character beyond the 16-bit range is a pair of units: it goes whole.
    if (keep > 0 && out[keep] >= 0xDC00 && out[keep] <= 0xDFFF && out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) {
      --keep;
    }
    out = out.Left(keep);
  }
  return out;
}
