// Entries of the C interface whose operations this build does not carry yet:
// each returns CX_E_NOT_BUILT (E_NOTIMPL), so that a client links and learns
// plainly that the library cannot do it. An entry leaves this file when its
// operation is built.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"

namespace {
HRESULT NotBuilt() {
  if (!GSM::Library().window.IsInitialized()) return CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  return CX_E_NOT_BUILT;
}
}  // namespace


HRESULT CxGetDeviceName(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetFirmwareInfo(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetHardwareInfo(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetOwnPhoneNumbers(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetImeiNumber(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetDeviceSerialNumber(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetWhCode(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetSoftwareLedState(BOOL*) { return NotBuilt(); }
HRESULT CxSetSoftwareLedState(BOOL) { return NotBuilt(); }
HRESULT CxGetNetworkInformation(CxNetworkInformation*) { return NotBuilt(); }
HRESULT CxGetTechnologySelectionMode(TechnologySelectionMode*) { return NotBuilt(); }
HRESULT CxSetTechnologySelectionMode(TechnologySelectionMode) { return NotBuilt(); }
HRESULT CxGetSignalStrength(INT*, INT*) { return NotBuilt(); }
HRESULT CxGetWcdmaSignalStrength(INT*) { return NotBuilt(); }
HRESULT CxGetNetworkSelectionMode(NetworkSelectionMode*) { return NotBuilt(); }
HRESULT CxSetNetworkSelectionMode(NetworkSelectionMode, INT, INT) { return NotBuilt(); }
HRESULT CxScanNetworks(CxNetworkInformation**, INT*) { return NotBuilt(); }
HRESULT CxGetPsAttachedState(BOOL*) { return NotBuilt(); }

HRESULT CxGetSimSerialNumber(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetImsiNumber(WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxGetPinPukRetryCounters(INT*, INT*) { return NotBuilt(); }
HRESULT CxGetSimPhonebookInformation(CxSimPhonebookInformation*) { return NotBuilt(); }
HRESULT CxReadAllSimPhonebookEntries(CxSimPhonebookEntry**, INT*) { return NotBuilt(); }
HRESULT CxWriteSimPhonebookEntry(const CxSimPhonebookEntry*) { return NotBuilt(); }
HRESULT CxDeleteSimPhonebookEntry(INT) { return NotBuilt(); }

HRESULT CxGetNdisCredentials(WCHAR*, DWORD, WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxSetNdisCredentials(LPCWSTR, LPCWSTR) { return NotBuilt(); }
HRESULT CxGetApn(INT, WCHAR*, DWORD) { return NotBuilt(); }
HRESULT CxSetApn(INT, LPCWSTR) { return NotBuilt(); }
HRESULT CxGetCurrentRadioState(RadioState*) { return NotBuilt(); }
