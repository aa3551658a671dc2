// Identity operations: each sends one query and hands back a text of its
// answer, except the own numbers (the SIM must be ready first) and the
// IMEI/serial split of AT+CGSN.
#include "modem/IdentityOperations.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "modem/AtArgument.h"
#include "modem/DeviceOperations.h"
#include "modem/Operation.h"
#include "support/XLog.h"

namespace GSM {
namespace {

constexpr DWORD kConfigTimeoutMs = 5000;
constexpr DWORD kLedTimeoutMs = 3000;

// Sends command; its first answer line, after prefix (empty: the whole
// line), is the result. The final result is awaited before the caller's
// buffer is touched.
std::u16string AskText(Device& device, std::u16string_view command, std::u16string_view prefix,
                       DWORD timeoutMs = Modem::kDefaultTimeoutMs) {
  device.SetTimeout(timeoutMs);
  device.Append(command).Send();
  device.ExpectLiteral(prefix);
  std::u16string text = device.RestOfLine();
  device.WaitForFinalResult();
  return text;
}

// As AskText, for a query whose answer may hold no line at all (empty text).
std::u16string AskOptionalText(Device& device, std::u16string_view command, std::u16string_view prefix) {
  device.SetTimeout(Modem::kDefaultTimeoutMs);
  device.Append(command).Send();
  std::u16string text;
  // An answer without a line has the final result in front. ExpectLiteral would take that for an
  // answer of another form, so an empty list would come back as an error.
  if (!device.AtFinalResult()) {
    device.ExpectLiteral(prefix);
    text = device.RestOfLine();
  }
  device.WaitForFinalResult();
  return text;
}

// The guards run outside the boundary, so a refused call sends nothing. The text reaches the
// caller's buffer after AskText has seen the final result, so a command that ends in an error
// never delivers a partial answer.
HRESULT TextQuery(Device& device, WCHAR* out, DWORD length, std::u16string_view command, std::u16string_view prefix,
                  DWORD timeoutMs = Modem::kDefaultTimeoutMs) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    const std::u16string text = AskText(device, command, prefix, timeoutMs);
    CxTextOut(out, length, text);
    return S_OK;
  });
}

// False also for a card that is not started, whatever its StackType; QueryImei and
// QuerySerialNumber then treat the AT+CGSN line as one that may hold a comma.
bool IsBroadcomStack(Device& device) {
  const VkCardInfo card = device.CardInfo();
  return card.State == CardStateStarted && card.StackType == 3;
}

// For text that is empty or holds nothing but spaces the search gives npos, which min turns into
// the length, so the result is empty. Two spaces before a quote give position 2, and two
// characters go.
std::u16string TrimLeadingSpaces(std::u16string text) {
  text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
  return text;
}

}  // namespace

HRESULT QueryDeviceName(Device& device, WCHAR* out, DWORD length) {
  return TextQuery(device, out, length, u"AT+CGMM", u"");
}

HRESULT QueryFirmwareInfo(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    // The value without the blanks and stray line-end bytes around it; an
    // answer without one is no firmware version.
    const std::u16string answer = AskText(device, u"AT+CGMR", u"");
    // A view into answer, trimmed from both ends without copying, so answer has to live until
    // CxTextOut has run. A space, "1.0" and a CR come out as "1.0".
    std::u16string_view text = answer;
    // Covers the space and the control characters below it, CR, LF and tab among them, plus DEL.
    const auto blank = [](char16_t ch) { return ch <= u' ' || ch == 0x7F; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) {
      XLogEx(XLOG_ERROR, u"Cx: The firmware version answer holds no text");
      return CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER);
    }
    CxTextOut(out, length, text);
    return S_OK;
  });
}

HRESULT QueryHardwareInfo(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  // The result is kept rather than returned at once, because one error code is turned into success
  // below. A timeout or an answer of another form still reaches the caller as a failure.
  const HRESULT hr = OperationBoundary([&] {
    const std::u16string text = AskText(device, u"AT_OHWV", u"_OHWV: ");
    CxTextOut(out, length, text);
    return S_OK;
  });
  // Cards without the query answer "ERROR": they have no hardware text.
  if (hr == CxMakeLibraryError(CX_E_MODEM_ERROR)) {
    CxTextOut(out, length, u"");
    return S_OK;
  }
  return hr;
}

HRESULT QueryOwnNumbers(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  BOOL ready = FALSE;
  // The SIM check is an exchange of its own and ends before AT+CNUM is sent. Its result code is
  // tested before ready is looked at, so a failed check is not reported as a SIM that is not
  // ready.
  if (const HRESULT hr = QuerySimReady(device, &ready); FAILED(hr)) return hr;
  if (!ready) return CxMakeLibraryError(CX_E_SIM_NOT_READY);
  return OperationBoundary([&] {
    // This prefix ends at the colon, unlike the one for AT+CEER, so a space after it is still part
    // of the text and is trimmed here.
    const std::u16string text = AskOptionalText(device, u"AT+CNUM", u"+CNUM:");
    CxTextOut(out, length, TrimLeadingSpaces(text));
    return S_OK;
  });
}

HRESULT QueryExtendedErrorReport(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    const std::u16string text = AskOptionalText(device, u"AT+CEER", u"+CEER: ");
    CxTextOut(out, length, text);
    return S_OK;
  });
}

HRESULT QueryImei(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  const bool whole = IsBroadcomStack(device);
  return OperationBoundary([&] {
    // Without a comma, find gives npos and min turns it into the line's own length, so the resize
    // below keeps the whole IMEI; resize(npos) would throw.
    std::u16string line = AskText(device, u"AT+CGSN", u"");
    // The maker's older firmware answers "IMEI,serial"; firmware that keeps
    // to 27.007 answers the IMEI alone.
    if (!whole) line.resize(std::min(line.find(u','), line.size()));
    // An empty line, or one that starts with the comma, is logged but still returns success with
    // empty text.
    if (line.empty()) XLogEx(XLOG_WARNING, u"Cx: No IMEI found in the answer");
    CxTextOut(out, length, line);
    return S_OK;
  });
}

HRESULT QuerySerialNumber(Device& device, WCHAR* out, DWORD length) {
  // TextQuery applies the guards itself, which is why this branch can come before TextGuards.
  if (IsBroadcomStack(device)) return TextQuery(device, out, length, u"AT_OGSN", u"_OGSN: ");
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  // Both exchanges write to serial from inside their lambdas, so it is declared outside them and
  // copied to the caller once, at the end.
  std::u16string serial;
  bool found = false;
  const HRESULT hr = OperationBoundary([&] {
    const std::u16string line = AskText(device, u"AT+CGSN", u"");
    const std::size_t comma = line.find(u',');
    // found records that there was a comma, not that text followed it. For "IMEI,serial" the part
    // from comma + 1 is taken and the second query is not sent.
    if (comma != std::u16string::npos) {
      serial = line.substr(comma + 1);
      found = true;
    }
    return S_OK;
  });
  // A failed AT+CGSN is returned to the caller. The AT_OGSN query below is a fallback, and its
  // failure becomes empty text with success.
  if (FAILED(hr)) return hr;
  if (!found) {
    // An AT+CGSN with the IMEI alone: the serial number comes from the
    // maker's own query.
    const HRESULT own = OperationBoundary([&] {
      serial = AskText(device, u"AT_OGSN", u"_OGSN: ");
      return S_OK;
    });
    if (FAILED(own)) serial.clear();
    if (serial.empty()) XLogEx(XLOG_WARNING, u"Cx: No serial number found in the answer");
  }
  CxTextOut(out, length, serial);
  return S_OK;
}

HRESULT QueryProductCode(Device& device, WCHAR* out, DWORD length) {
  return TextQuery(device, out, length, u"AT_OWHC?", u"_OWHC: ");
}

HRESULT ReadConfigItem(Device& device, INT id, WCHAR* out, DWORD length) {
  // The id consists of ASCII digits and perhaps a minus sign, so widening it character by
  // character is exact: 12 gives "AT_OCFGF=12".
  const std::string number = std::to_string(id);
  return TextQuery(device, out, length, u"AT_OCFGF=" + std::u16string(number.begin(), number.end()), u"_OCFGF: ",
                   kConfigTimeoutMs);
}

HRESULT WriteConfigItem(Device& device, INT id, LPCWSTR value) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  // Checked before the boundary is entered, because a character such as a quote inside the value
  // would end the quoted argument early and change the command.
  if (!IsQuotableIraText(value)) {
    XLogEx(XLOG_ERROR, u"Cx: The configuration value holds a character that cannot be sent (printable ASCII only)");
    return kInvalidArgument;
  }
  std::u16string text(value);
  return OperationBoundary([&] {
    device.SetTimeout(kConfigTimeoutMs);
    // An id of 7 and the value abc give AT_OCFGF=7,"abc".
    device.Append(u"AT_OCFGF=").Append(id).Append(u",").Append(QuotedString(text, false, QuotedString::kIra)).Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT QuerySoftwareLed(Device& device, BOOL* on) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  // Tested after CommonGuards, so with a null output on a device that is not ready the caller gets
  // the device's error.
  if (on == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(kLedTimeoutMs);
    device.Append(u"AT_OSWLED?").Send();
    device.ExpectLiteral(u"_OSWLED:");
    // The number is held in a local until the final result has arrived, so a failed command leaves
    // *on as it was. A number other than 1 counts as off.
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    *on = n == 1 ? TRUE : FALSE;
    return S_OK;
  });
}

HRESULT SwitchSoftwareLed(Device& device, BOOL on) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    device.SetTimeout(kLedTimeoutMs);
    device.Append(on ? u"AT_OSWLED=1" : u"AT_OSWLED=0").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

}  // namespace GSM
