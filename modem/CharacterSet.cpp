/*
 * Switches the modem's set for quoted texts and keeps the device's UCS2 flag in step, so that a
 * single command can go out in another set.
 */
#include "modem/CharacterSet.h"

#include "modem/Device.h"
#include "modem/Modem.h"
#include "modem/Operation.h"

namespace GSM {

TextSet CharacterSetInForce(Device& device) { return device.IsUcs2StringSupport() ? TextSet::kUcs2 : TextSet::kGsm; }

void SelectCharacterSet(Device& device, TextSet set) {
  const char16_t* command = set == TextSet::kUcs2  ? u"AT+CSCS=\"UCS2\""
                            : set == TextSet::kIra ? u"AT+CSCS=\"IRA\""
                                                   : u"AT+CSCS=\"GSM\"";
  device.SetTimeout(Modem::kDefaultTimeoutMs);
  device.Append(command).Send();
  device.WaitForFinalResult();
  // Not reached when the wait throws, so a refused switch leaves the flag alone. IRA clears it
  // too, after which CharacterSetInForce answers kGsm.
  device.SetUcs2StringSupport(set == TextSet::kUcs2);
}

HRESULT WithCharacterSet(Device& device, TextSet inForce, TextSet wanted, const std::function<void()>& send) {
  if (inForce == wanted) {
    return OperationBoundary([&] {
      send();
      return S_OK;
    });
  }
  if (const HRESULT hr = OperationBoundary([&] {
        SelectCharacterSet(device, wanted);
        return S_OK;
      });
      FAILED(hr)) {
    return hr;
  }
  const HRESULT sent = OperationBoundary([&] {
    send();
    return S_OK;
  });
  // Runs even when send failed, or later texts would go out in the wrong set.
  const HRESULT back = OperationBoundary([&] {
    SelectCharacterSet(device, inForce);
    return S_OK;
  });
  return FAILED(sent) ? sent : back;
}

}  // namespace GSM
