// The C interface's SIM entries: the PIN/PUK state, PIN and PUK entry,
// the PIN request switch and the PIN change, the tries left, the SIM's
// serial number and IMSI, and the phone book, through the command platform.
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
HRESULT CxGetPinPukRetryCounters(INT* pinRetries, INT* pukRetries) {
  return Slots().GetPinPukRetryCounters(pinRetries, pukRetries);
}
HRESULT CxGetSimSerialNumber(WCHAR* buffer, DWORD length) { return Slots().GetSimSerialNumber(buffer, length); }
HRESULT CxGetImsiNumber(WCHAR* buffer, DWORD length) { return Slots().GetImsiNumber(buffer, length); }
HRESULT CxGetSimPhonebookInformation(CxSimPhonebookInformation* info) { return Slots().GetPhonebookInformation(info); }
HRESULT CxReadAllSimPhonebookEntries(CxSimPhonebookEntry** entries, INT* count) {
  return Slots().ReadAllPhonebookEntries(entries, count);
}
HRESULT CxWriteSimPhonebookEntry(const CxSimPhonebookEntry* entry) { return Slots().WritePhonebookEntry(entry); }
HRESULT CxDeleteSimPhonebookEntry(INT index) { return Slots().DeletePhonebookEntry(index); }
