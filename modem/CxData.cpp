// The C interface's packet data and radio entries: the access point of a
// context and the radio state, through the command platform.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"

namespace {

GSM::Platform& Slots() { return GSM::Library().device.GetPlatform(); }

}  // namespace

HRESULT CxGetApn(INT contextId, WCHAR* buffer, DWORD length) { return Slots().GetApn(contextId, buffer, length); }
HRESULT CxSetApn(INT contextId, LPCWSTR accessPoint) { return Slots().SetApn(contextId, accessPoint); }
HRESULT CxGetCurrentRadioState(RadioState* state) { return Slots().GetRadioState(state); }
