// USSD requests (3GPP TS 27.007 7.15). The network's answer, and requests
// the network starts itself, arrive as "+CUSD:" lines that the unsolicited
// dispatcher turns into event 17.
#include <new>
#include <string_view>

#include "modem/Device.h"
#include "modem/GsmAlphabet.h"
#include "modem/MessageOperations.h"
#include "modem/Modem.h"
#include "support/XLog.h"

namespace GSM {
namespace {

constexpr DWORD kUssdTimeoutMs = 10000;
// 3GPP TS 24.080 3.7.2: 160 octets of packed septets carry 182 characters.
constexpr std::size_t kUssdMaxCharacters = 182;

// A text that goes between double quotes of a command: no quote (it would
// end the operand), no line end, Ctrl-Z, ESC or other control character (each
// would end the command or start another).
bool IsQuotableText(std::u16string_view text) {
  for (char16_t ch : text) {
    if (ch == u'"' || ch < 0x20 || ch == 0x7F) return false;
  }
  return true;
}

template <class Body>
HRESULT Guarded(Body&& body) {
  try {
    return body();
  } catch (const CxException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Check(Device& device) {
  if (!device.GetCommunicator().IsInitialized()) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  return device.DeviceGuard();
}

}  // namespace

HRESULT SendUssdRequest(Device& device, LPCWSTR text) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (text == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  std::u16string request(text);
  const INT coding = device.GetUcsCoding();
  bool valid = !request.empty() && request.size() <= kUssdMaxCharacters && IsQuotableText(request);
  if (valid && coding == QuotedString::kPlain) {
    // Sent as GSM characters: one the alphabet lacks would silently vanish.
    BYTE escape = 0;
    for (char16_t ch : request) valid = valid && UnicodeToGsmChar(ch, &escape) != kGsmNotEncodable;
  }
  if (!valid) {
    XLogEx(XLOG_WARNING, u"Cx: CxSendUssd(): the USSD text is refused (%d characters)", static_cast<INT>(request.size()));
    return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  }
  return Guarded([&] {
    device.SetTimeout(kUssdTimeoutMs);
    device.Append(u"AT+CUSD=1,").Append(QuotedString(request, false, coding)).Append(u",15").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT CancelUssdSession(Device& device) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  return Guarded([&] {
    device.SetTimeout(kUssdTimeoutMs);
    device.Append(u"AT+CUSD=2").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

}  // namespace GSM
