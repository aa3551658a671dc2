// The C interface's packet data and radio entries: the access point of a
// context and the radio state, through the command platform; the network
// adapter's credentials, from its connection when that is the active one.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"
#include "modem/NdisConnection.h"

namespace {

GSM::Platform& Slots() { return GSM::Library().device.GetPlatform(); }

// The network-adapter connection when it is the active one, else null.
GSM::NdisConnection* ActiveAdapter() {
  GSM::Connection& active = GSM::Library().device.ActiveConnection();
  return active.GetKind() == GSM::Connection::Kind::kNdis ? dynamic_cast<GSM::NdisConnection*>(&active) : nullptr;
}

}  // namespace

HRESULT CxGetApn(INT contextId, WCHAR* buffer, DWORD length) { return Slots().GetApn(contextId, buffer, length); }
HRESULT CxSetApn(INT contextId, LPCWSTR accessPoint) { return Slots().SetApn(contextId, accessPoint); }
HRESULT CxGetCurrentRadioState(RadioState* state) { return Slots().GetRadioState(state); }

HRESULT CxGetNdisCredentials(WCHAR* userName, DWORD userNameLength, WCHAR* password, DWORD passwordLength) {
  if (!GSM::Library().window.IsInitialized()) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  GSM::NdisConnection* adapter = ActiveAdapter();
  if (adapter == nullptr) return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
  return adapter->GetCredentials(userName, userNameLength, password, passwordLength);
}

HRESULT CxSetNdisCredentials(LPCWSTR userName, LPCWSTR password) {
  if (!GSM::Library().window.IsInitialized()) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  GSM::NdisConnection* adapter = ActiveAdapter();
  if (adapter == nullptr) return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
  return adapter->SetCredentials(userName, password);
}
