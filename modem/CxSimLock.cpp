// The C interface's SIM lock entries: the PIN/PUK state, PIN and PUK entry,
// the PIN request switch and the PIN change, through the command platform.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"

namespace {

GSM::Platform& Slots() { return GSM::Library().device.GetPlatform(); }

}  // namespace

HRESULT CxGetPinPukState(PinPukState* state) { return Slots().GetPinPukState(state); }
HRESULT CxEnterPinCode(LPCWSTR pin) { return Slots().EnterPinCode(pin); }
HRESULT CxEnterPukCode(LPCWSTR puk, LPCWSTR newPin) { return Slots().EnterPukCode(puk, newPin); }
HRESULT CxGetPinMode(BOOL* enabled) { return Slots().GetPinMode(enabled); }
HRESULT CxSetPinMode(BOOL enable, LPCWSTR pin) { return Slots().SetPinMode(enable, pin); }
HRESULT CxChangePinCode(LPCWSTR oldPin, LPCWSTR newPin) { return Slots().ChangePinCode(oldPin, newPin); }
