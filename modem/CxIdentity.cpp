// The C interface's identity and network entries, through the command
// platform; the LED entries and the signal strength's cached pair reach the
// device directly.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"
#include "modem/IdentityOperations.h"

namespace {

GSM::Device& TheDevice() { return GSM::Library().device; }
// The entries that merely forward through here check neither the library's state nor their
// arguments, so the guards promised in Cx.h have to be kept by the operation they call.
GSM::Platform& Slots() { return TheDevice().GetPlatform(); }

// Home and roaming registration both count; every other state is treated as having no signal to
// report.
bool IsRegistered(NetworkState state) {
  return state == NetworkStateRegistered || state == NetworkStateRegisteredRoaming;
}

}  // namespace

HRESULT CxGetDeviceName(WCHAR* buffer, DWORD length) { return Slots().GetDeviceName(buffer, length); }
HRESULT CxGetFirmwareInfo(WCHAR* buffer, DWORD length) { return Slots().GetFirmwareInfo(buffer, length); }
HRESULT CxGetHardwareInfo(WCHAR* buffer, DWORD length) { return Slots().GetHardwareInfo(buffer, length); }
HRESULT CxGetOwnPhoneNumbers(WCHAR* buffer, DWORD length) { return Slots().GetOwnPhoneNumbers(buffer, length); }
HRESULT CxGetImeiNumber(WCHAR* buffer, DWORD length) { return Slots().GetImeiNumber(buffer, length); }
HRESULT CxGetDeviceSerialNumber(WCHAR* buffer, DWORD length) { return Slots().GetDeviceSerialNumber(buffer, length); }
HRESULT CxGetWhCode(WCHAR* buffer, DWORD length) { return Slots().GetWhCode(buffer, length); }
HRESULT CxGetSoftwareLedState(BOOL* on) { return GSM::QuerySoftwareLed(TheDevice(), on); }
HRESULT CxSetSoftwareLedState(BOOL on) { return GSM::SwitchSoftwareLed(TheDevice(), on); }
HRESULT CxGetNetworkInformation(CxNetworkInformation* info) { return Slots().GetNetworkInformation(info); }
HRESULT CxGetTechnologySelectionMode(TechnologySelectionMode* mode) { return Slots().GetTechnologySelectionMode(mode); }
HRESULT CxSetTechnologySelectionMode(TechnologySelectionMode mode) { return Slots().SetTechnologySelectionMode(mode); }

HRESULT CxGetSignalStrength(INT* value, INT* extended) {
  GSM::Device& device = TheDevice();
  // The library guard is the one check on state here. A device that is not registered therefore
  // yields 0, 0 and success, not an error.
  if (const HRESULT hr = device.LibraryGuard(); FAILED(hr)) return hr;
  if (value == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  INT rssi = 0;
  INT ber = 0;
  // Registration in either domain is enough, so a card with packet service but no circuit service
  // still reports its signal.
  if (IsRegistered(device.GetCsState()) || IsRegistered(device.GetPsState())) {
    device.GetSignal(rssi, ber);
    // A -1 in either half marks the cached pair as unknown, and the modem is then asked for both:
    // a cached 17, -1 has its 17 replaced as well.
    if (rssi == -1 || ber == -1) {
      // A failure returns before the outputs and the cache are touched, so the caller's variables
      // keep what they held.
      if (const HRESULT hr = Slots().GetSignalQuality(&rssi, &ber); FAILED(hr)) return hr;
      // The answer to the client's own question: no event.
      device.SetSignal(rssi, ber, true);
    }
  }
  *value = rssi;
  if (extended != nullptr) *extended = ber;
  return S_OK;
}

HRESULT CxGetWcdmaSignalStrength(INT* value) { return Slots().GetWcdmaSignalQuality(value); }
HRESULT CxGetNetworkSelectionMode(NetworkSelectionMode* mode) { return Slots().GetNetworkSelectionMode(mode); }
HRESULT CxSetNetworkSelectionMode(NetworkSelectionMode mode, INT operatorCode, INT accessTechnology) {
  return Slots().SetNetworkSelectionMode(mode, operatorCode, accessTechnology);
}
HRESULT CxScanNetworks(CxNetworkInformation** networks, INT* count) { return Slots().ScanNetworks(networks, count); }
HRESULT CxGetPsAttachedState(BOOL* attached) { return Slots().GetPsAttachedState(attached); }
