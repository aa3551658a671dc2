// The SIM lock operations: PIN and PUK entry, the PIN request switch and the
// PIN change. Every PIN and PUK is checked here, once, before any byte goes
// to the modem (a quote, line end, semicolon or Ctrl-Z in one would end the
// command and start another), and every command that carries one is sent in
// the engine's sensitive mode, so no log shows it.
#include <string>

#include "modem/AtArgument.h"
#include "modem/Device.h"
#include "modem/DeviceOperations.h"
#include "modem/Modem.h"
#include "modem/Operation.h"
#include "modem/PortLog.h"
#include "support/XLog.h"

namespace GSM {
namespace {

// Sends the command built in `command` in sensitive mode, its log copy masked.
HRESULT SendSensitive(Device& device, const std::u16string& command) {
  return OperationBoundary([&] {
    LogMaskedCommand(command);
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(command).Send(Modem::SendMode::kSensitive);
    device.WaitForFinalResult();
    return S_OK;
  });
}

// After a code was taken: the SIM reports ready again when polled, and the
// set-up that needs an unlocked SIM runs once per card.
void AfterUnlock(Device& device) {
  device.SetSimState(SimStateUninitialized, false, true);
  if (device.IsPostPinSetUpDone()) return;
  HRESULT first = EnableRadioInformation(device);
  const HRESULT second = EnableNewMessageIndications(device);
  if (SUCCEEDED(first)) first = second;
  if (FAILED(first)) XLogEx(XLOG_ERROR, u"Cx: Post-PIN operation failed with 0x%x", first);
  device.SetPostPinSetUpDone();
}

std::u16string Quoted(LPCWSTR text) { return u"\"" + std::u16string(text) + u"\""; }

}  // namespace

HRESULT EnterPin(Device& device, LPCWSTR pin) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (!IsValidPin(pin)) return kInvalidArgument;
  if (const HRESULT hr = SendSensitive(device, u"AT+CPIN=" + Quoted(pin)); FAILED(hr)) return hr;
  AfterUnlock(device);
  return S_OK;
}

HRESULT EnterPuk(Device& device, LPCWSTR puk, LPCWSTR newPin) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (!IsValidPuk(puk) || !IsValidPin(newPin)) return kInvalidArgument;
  if (const HRESULT hr = SendSensitive(device, u"AT+CPIN=" + Quoted(puk) + u"," + Quoted(newPin)); FAILED(hr)) {
    return hr;
  }
  AfterUnlock(device);
  return S_OK;
}

HRESULT QueryPinMode(Device& device, BOOL* enabled) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (enabled == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CLCK=\"SC\",2").Send();
    device.ExpectLiteral(u"+CLCK:");
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    *enabled = n != 0 ? TRUE : FALSE;
    return S_OK;
  });
}

HRESULT SwitchPinRequest(Device& device, BOOL enable, LPCWSTR pin) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (!IsValidPin(pin)) return kInvalidArgument;
  return SendSensitive(device, std::u16string(u"AT+CLCK=\"SC\",") + (enable ? u"1" : u"0") + u"," + Quoted(pin));
}

HRESULT ChangePin(Device& device, LPCWSTR oldPin, LPCWSTR newPin) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (!IsValidPin(oldPin) || !IsValidPin(newPin)) return kInvalidArgument;
  return SendSensitive(device, u"AT+CPWD=\"SC\"," + Quoted(oldPin) + u"," + Quoted(newPin));
}

}  // namespace GSM
