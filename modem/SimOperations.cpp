// SIM queries: ICCID, IMSI, the tries left and the maker's SIM commands.
#include "modem/SimOperations.h"

#include <string>
#include <utility>

#include "modem/DeviceOperations.h"
#include "modem/Operation.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace GSM {
namespace {

// 3GPP TS 51.011 10.1.1: EF ICCID (2FE2 = 12258), 10 bytes, read with
// READ BINARY (176) through restricted SIM access (TS 27.007 8.18).
constexpr const char16_t* kReadIccid = u"AT+CRSM=176,12258,0,0,10";
// SW1 of a command that ended normally (TS 51.011 9.4.1): 0x90, or 0x91 with
// a proactive command pending.
constexpr INT kSw1Done = 0x90;
// The modem writes the status words in decimal, so the two accepted values arrive as 144 and 145.
constexpr INT kSw1DoneWithCommand = 0x91;

constexpr int kImsiTries = 5;
// The pause falls between tries only, so five tries add at most 4 * 500 ms = 2 s to the time of
// the commands themselves.
constexpr DWORD kImsiPauseMs = 500;

}  // namespace

HRESULT QueryIccid(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  // Emptied before the command is sent, so a failure further down does not leave the caller with
  // old text.
  CxTextOut(out, length, u"");
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(kReadIccid).Send();
    device.ExpectLiteral(u"+CRSM:");
    const INT sw1 = device.ReadNumber();
    device.ExpectChar(u',');
    const INT sw2 = device.ReadNumber();
    // A failed access has status words only (27.007 8.18).
    std::u16string response;
    if (device.CharIfPresent(u',')) {
      QuotedString quoted(response);
      device.ReadQuotedString(quoted);
    }
    // The answer is read to its final result before the status words are judged, so a refused read
    // does not leave the rest of its answer to the next command.
    device.WaitForFinalResult();
    if (sw1 != kSw1Done && sw1 != kSw1DoneWithCommand) {
      XLogEx(XLOG_ERROR, u"Cx: The SIM did not give its ICCID (status words 0x%02X 0x%02X)", sw1, sw2);
      return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
    }
    // A normal status without data is treated as a malformed answer, unlike a refusal by the SIM,
    // which gives CX_E_NOT_AVAILABLE above.
    if (response.empty()) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
    CxTextOut(out, length, response);
    // Each byte holds two digits, the first in its low nibble (TS 51.011
    // 10.1.1): swap the characters of every complete pair.
    for (DWORD i = 0; i + 1 < length && out[i] != 0 && out[i + 1] != 0; i += 2) std::swap(out[i], out[i + 1]);
    return S_OK;
  });
}

HRESULT QueryImsi(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = TextGuards(device, out, length); FAILED(hr)) return hr;
  PinPukState state = PinPukStateUnknown;
  // A failed state query and a SIM that is not ready end alike: CX_E_NOT_AVAILABLE, with no
  // AT+CIMI sent.
  if (FAILED(QueryPinPukState(device, &state)) || state != PinPukStateReady) {
    XLogEx(XLOG_ERROR, u"Cx: PIN is not entered, ignoring the query of IMSI");
    return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
  }
  CxTextOut(out, length, u"");
  HRESULT last = S_OK;
  for (int attempt = 0; attempt < kImsiTries; ++attempt) {
    // Tested before each try, so the retries stop early once the device leaves the initialized
    // state or starts going down.
    if (device.GetDeviceState() != DeviceStateInitialized || device.IsGoingDown()) {
      return CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
    }
    if (attempt > 0) Sleep(kImsiPauseMs);
    // Each try has its own boundary, which turns its failure into a result kept in last; the loop
    // can then go on, and the caller gets the error of the final try.
    last = OperationBoundary([&] {
      device.SetTimeout(Modem::kDefaultTimeoutMs);
      device.Append(u"AT+CIMI").Send();
      // The answer to AT+CIMI is the bare number without a prefix, so the line is taken whole
      // instead of being matched against a literal first.
      const std::u16string imsi = device.RestOfLine();
      device.WaitForFinalResult();
      CxTextOut(out, length, imsi);
      return S_OK;
    });
    if (SUCCEEDED(last)) return S_OK;
  }
  return last;
}

HRESULT QueryPinPukRetries(Device& device, INT* pin, INT* puk) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (pin == nullptr || puk == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OERCN?").Send();
    device.ExpectLiteral(u"_OERCN:");
    const INT pinLeft = device.ReadNumber();
    device.ExpectChar(u',');
    const INT pukLeft = device.ReadNumber();
    // Both numbers wait in locals until the final result is in, so a command that fails midway
    // changes neither output.
    device.WaitForFinalResult();
    *pin = pinLeft;
    *puk = pukLeft;
    return S_OK;
  });
}

HRESULT QueryOsrls(Device& device, INT* value) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (value == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OSRLS").Send();
    device.ExpectLiteral(u"_OSRLS:");
    const INT n = device.ReadNumber();
    // As with the retries, the output is set only after the final result.
    device.WaitForFinalResult();
    *value = n;
    return S_OK;
  });
}

HRESULT SendOsudl(Device& device) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OSUDL").Send();
    // No information line is read here; the final result alone decides success.
    device.WaitForFinalResult();
    return S_OK;
  });
}

}  // namespace GSM
