/*
 * Fills the CxApi table with the modem library's functions. Functions whose signatures already
 * match are entered directly; the others go through small lambdas that convert enumerations,
 * counts and integer types. AsInt serves the calls that return one enumeration or BOOL value, and
 * List those that hand out an array. The result code of the library is passed back unchanged in
 * both.
 */
#include "connmgr/services/CxApiLibrary.h"

#include "modem/Cx.h"

namespace {

// The library's enumerations are 32-bit integers; each is read into its own
// type and handed on as the integer the table carries.
template <class E, class Call>
HRESULT AsInt(INT* out, Call call) {
  // A null output is passed on as a null of the library's type, so the library itself decides the
  // result code for it.
  if (out == nullptr) return call(static_cast<E*>(nullptr));
  // The library writes into a variable of its own type, which avoids casting the caller's INT
  // pointer to a pointer of another type.
  E value{};
  HRESULT hr = call(&value);
  // On failure the caller's value stays as it was, so callers must check the result before reading
  // it.
  if (SUCCEEDED(hr)) *out = static_cast<INT>(value);
  return hr;
}

// Adapts a library call that counts in INT to the table's DWORD. The list pointer goes straight to
// the library, and the caller takes over whatever block it hands out.
template <class Record>
HRESULT List(Record** list, DWORD* count, HRESULT (*call)(Record**, INT*)) {
  INT n = 0;
  // A null count is passed on as null instead of being hidden behind the local variable, so the
  // library sees what the caller gave.
  HRESULT hr = call(list, count != nullptr ? &n : nullptr);
  // A negative count becomes 0; cast directly, -1 would become 4294967295 and send a caller's loop
  // far past the list. A failed call leaves the count untouched.
  if (SUCCEEDED(hr) && count != nullptr) *count = n < 0 ? 0 : static_cast<DWORD>(n);
  return hr;
}

// The entries are matched to the fields of CxApi by position alone, so a function added there must
// be added here at the same place. Many neighbours share a signature, such as the text getters
// with buffer and length, and swapping two of them would still compile. The lambdas capture
// nothing, which is what lets them convert to plain function pointers.
const CxApi kLibrary = {
    &CxInitialize,
    &CxShutdown,
    &CxSetCallbacks,
    &CxSetRasEntryName,
    &CxGetCardInfo,
    [](INT* s) { return AsInt<DeviceState>(s, [](DeviceState* v) { return CxGetDeviceState(v); }); },
    &CxIsDevicePresent,
    &CxInitDevice,
    [](INT* r) { return AsInt<RemovabilityType>(r, [](RemovabilityType* v) { return CxIsRemovable(v); }); },
    &CxIsPinPukRetryCountersSupported,
    &CxIsWcdmaSignalStrengthSupported,
    &CxIsSoftwareLedSupported,
    &CxGetSoftwareLedState,
    &CxSetSoftwareLedState,
    &CxGetDeviceName,
    &CxGetFirmwareInfo,
    &CxGetHardwareInfo,
    &CxGetDriverVersion,
    &CxGetOwnPhoneNumbers,
    &CxGetImeiNumber,
    &CxGetDeviceSerialNumber,
    &CxGetSimSerialNumber,
    &CxGetImsiNumber,
    &CxGetWhCode,
    [](INT* s) { return AsInt<SimState>(s, [](SimState* v) { return CxGetSimState(v); }); },
    [](INT* s) { return AsInt<NetworkState>(s, [](NetworkState* v) { return CxGetCsNetworkState(v); }); },
    [](INT* s) { return AsInt<NetworkState>(s, [](NetworkState* v) { return CxGetPsNetworkState(v); }); },
    [](INT* s) { return AsInt<BOOL>(s, [](BOOL* v) { return CxGetEdgeNetworkState(v); }); },
    [](INT* s) { return AsInt<BOOL>(s, [](BOOL* v) { return CxGetHsdpaNetworkState(v); }); },
    &CxGetNetworkInformation,
    [](INT* m) { return AsInt<TechnologySelectionMode>(m, [](TechnologySelectionMode* v) { return CxGetTechnologySelectionMode(v); }); },
    [](INT m) { return CxSetTechnologySelectionMode(static_cast<TechnologySelectionMode>(m)); },
    &CxIsTechnologySelectionSupported,
    &CxGetSignalStrength,
    &CxGetWcdmaSignalStrength,
    [](INT* m) { return AsInt<NetworkSelectionMode>(m, [](NetworkSelectionMode* v) { return CxGetNetworkSelectionMode(v); }); },
    [](INT mode, INT code, INT technology) {
      // Only the mode needs a cast to its enumeration; the operator code and the technology are
      // passed on without one.
      return CxSetNetworkSelectionMode(static_cast<NetworkSelectionMode>(mode), code, technology);
    },
    [](CxNetworkInformation** list, DWORD* count) { return List(list, count, &CxScanNetworks); },
    [](INT* a) { return AsInt<BOOL>(a, [](BOOL* v) { return CxGetPsAttachedState(v); }); },
    [](INT* s) { return AsInt<PinPukState>(s, [](PinPukState* v) { return CxGetPinPukState(v); }); },
    &CxEnterPinCode,
    &CxEnterPukCode,
    &CxGetPinMode,
    &CxSetPinMode,
    &CxChangePinCode,
    &CxGetPinPukRetryCounters,
    [](INT* s) { return AsInt<ConnectionState>(s, [](ConnectionState* v) { return CxGetConnectionState(v); }); },
    &CxConnect,
    &CxDisconnect,
    [](DWORD context, LPWSTR buffer, DWORD length) { return CxGetApn(static_cast<INT>(context), buffer, length); },
    [](DWORD context, LPCWSTR apn) { return CxSetApn(static_cast<INT>(context), apn); },
    &CxGetNdisCredentials,
    &CxSetNdisCredentials,
    &CxGetConnectionStatistics,
    [](INT* s) { return AsInt<RadioState>(s, [](RadioState* v) { return CxGetCurrentRadioState(v); }); },
    &CxIsSmartAntennaSupported,
    [](INT* p) { return AsInt<SmartAntennaPosition>(p, [](SmartAntennaPosition* v) { return CxGetSmartAntennaPosition(v); }); },
    &CxGetSimSca,
    &CxGetSimPhysicalSmsMessageStorageSize,
    &CxReadPhysicalSmsMessage,
    [](CxPhysicalSmsMessage** list, DWORD* count) { return List(list, count, &CxReadAllPhysicalSmsMessages); },
    [](CxPhysicalSmsMessage* message) { return CxWriteSmsMessage(message); },
    &CxDeleteSmsMessage,
    &CxSendSmsMessageFromSim,
    &CxSendUssd,
    [](INT* s) { return AsInt<SimPhonebookState>(s, [](SimPhonebookState* v) { return CxGetSimPhonebookState(v); }); },
    &CxGetSimPhonebookInformation,
    [](CxSimPhonebookEntry** list, DWORD* count) { return List(list, count, &CxReadAllSimPhonebookEntries); },
    &CxWriteSimPhonebookEntry,
    &CxDeleteSimPhonebookEntry,
    &CxIsDynamicTcpWindowSizeAvailable,
    &CxEnableDynamicTcpWindowSizeHandling,
    [](INT gprs, INT edge, INT umts, INT hsxpa) {
      // The table takes signed sizes and the library unsigned ones, so a negative value would
      // arrive as a very large one.
      return CxSetDynamicTcpWindowSizeValues(static_cast<DWORD>(gprs), static_cast<DWORD>(edge), static_cast<DWORD>(umts),
                                             static_cast<DWORD>(hsxpa));
    },
    [](WCHAR ch, INT coding, UINT codePage) { return CxIsValidChar(ch, static_cast<SmsCoding>(coding), codePage); },
    &CxFreeMemory,
    &CxIsPortAccessDenied,
};

}  // namespace

// The table has static storage, so its address stays valid after SetCxApi has stored it.
const CxApi& CxLibraryApi() { return kLibrary; }
