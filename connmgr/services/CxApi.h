// The modem access library's C interface as the connection manager calls it:
// a table of function pointers with the library's signatures, so that tests
// drive the worker with a fake library. The program uses the table bound to
// the real library (CxApiLibrary.h); tests install their own.
//
// Every function returns the library's 32-bit result code (CxResult.h), except
// GetCardInfo (the card detection library's Windows error) and IsValidChar (a
// count). Lists handed out (ScanNetworks, ReadAllPhysicalSmsMessages,
// ReadAllSimPhonebookEntries) and event records are freed with FreeMemory.
#pragma once

#include "carddetect/Veskor.h"
#include "modem/CxResult.h"
#include "modem/CxSmsTypes.h"
#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

struct CxApi {
  HRESULT (*Initialize)(HINSTANCE instance, CxEventCallback events, CxErrorCallback errors);
  HRESULT (*Shutdown)();
  HRESULT (*SetCallbacks)(CxEventCallback events, CxErrorCallback errors);
  HRESULT (*SetRasEntryName)(LPCWSTR name);
  DWORD (*GetCardInfo)(VkCardInfo* info);
  HRESULT (*GetDeviceState)(INT* state);
  HRESULT (*IsDevicePresent)(BOOL* present);
  HRESULT (*InitDevice)(BOOL fullStartUp, DWORD waitMs, BOOL smsConcatenation);
  HRESULT (*IsRemovable)(INT* removability);
  HRESULT (*IsPinPukRetryCountersSupported)(BOOL* supported);
  HRESULT (*IsWcdmaSignalStrengthSupported)(BOOL* supported);
  HRESULT (*IsSoftwareLedSupported)(BOOL* supported);
  HRESULT (*GetSoftwareLedState)(BOOL* on);
  HRESULT (*SetSoftwareLedState)(BOOL on);
  HRESULT (*GetDeviceName)(LPWSTR buffer, DWORD length);
  HRESULT (*GetFirmwareInfo)(LPWSTR buffer, DWORD length);
  HRESULT (*GetHardwareInfo)(LPWSTR buffer, DWORD length);
  HRESULT (*GetDriverVersion)(DWORD* high, DWORD* low);
  HRESULT (*GetOwnPhoneNumbers)(LPWSTR buffer, DWORD length);
  HRESULT (*GetImeiNumber)(LPWSTR buffer, DWORD length);
  HRESULT (*GetDeviceSerialNumber)(LPWSTR buffer, DWORD length);
  HRESULT (*GetSimSerialNumber)(LPWSTR buffer, DWORD length);
  HRESULT (*GetImsiNumber)(LPWSTR buffer, DWORD length);
  HRESULT (*GetWhCode)(LPWSTR buffer, DWORD length);
  HRESULT (*GetSimState)(INT* state);
  HRESULT (*GetCsNetworkState)(INT* state);
  HRESULT (*GetPsNetworkState)(INT* state);
  HRESULT (*GetEdgeNetworkState)(INT* state);
  HRESULT (*GetHsdpaNetworkState)(INT* state);
  HRESULT (*GetNetworkInformation)(CxNetworkInformation* information);
  HRESULT (*GetTechnologySelectionMode)(INT* mode);
  HRESULT (*SetTechnologySelectionMode)(INT mode);
  HRESULT (*IsTechnologySelectionSupported)(BOOL* supported);
  HRESULT (*GetSignalStrength)(INT* value, INT* extendedValue);
  HRESULT (*GetWcdmaSignalStrength)(INT* value);
  HRESULT (*GetNetworkSelectionMode)(INT* mode);
  HRESULT (*SetNetworkSelectionMode)(INT mode, INT operatorCode, INT accessTechnology);
  HRESULT (*ScanNetworks)(CxNetworkInformation** list, DWORD* count);
  HRESULT (*GetPsAttachedState)(INT* attached);
  HRESULT (*GetPinPukState)(INT* state);
  HRESULT (*EnterPinCode)(LPCWSTR pin);
  HRESULT (*EnterPukCode)(LPCWSTR puk, LPCWSTR newPin);
  HRESULT (*GetPinMode)(BOOL* enabled);
  HRESULT (*SetPinMode)(BOOL enable, LPCWSTR pin);
  HRESULT (*ChangePinCode)(LPCWSTR oldPin, LPCWSTR newPin);
  HRESULT (*GetPinPukRetryCounters)(INT* pinRetries, INT* pukRetries);
  HRESULT (*GetConnectionState)(INT* state);
  HRESULT (*Connect)(LPCWSTR apn, LPCWSTR userName, LPCWSTR password, BOOL authenticate);
  HRESULT (*Disconnect)();
  HRESULT (*GetApn)(DWORD contextId, LPWSTR buffer, DWORD length);
  HRESULT (*SetApn)(DWORD contextId, LPCWSTR apn);
  HRESULT (*GetNdisCredentials)(LPWSTR userName, DWORD userNameLength, LPWSTR password, DWORD passwordLength);
  HRESULT (*SetNdisCredentials)(LPCWSTR userName, LPCWSTR password);
  HRESULT (*GetConnectionStatistics)(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration);
  HRESULT (*GetCurrentRadioState)(INT* state);
  HRESULT (*IsSmartAntennaSupported)(BOOL* supported);
  HRESULT (*GetSmartAntennaPosition)(INT* position);
  HRESULT (*GetSimSca)(LPWSTR buffer, DWORD length);
  HRESULT (*GetSimPhysicalSmsMessageStorageSize)(INT* total, INT* used);
  HRESULT (*ReadPhysicalSmsMessage)(INT index, CxPhysicalSmsMessage* message);
  HRESULT (*ReadAllPhysicalSmsMessages)(CxPhysicalSmsMessage** list, DWORD* count);
  HRESULT (*WriteSmsMessage)(CxPhysicalSmsMessage* message);
  HRESULT (*DeleteSmsMessage)(INT index);
  HRESULT (*SendSmsMessageFromSim)(INT index);
  HRESULT (*SendUssd)(LPCWSTR text);
  HRESULT (*GetSimPhonebookState)(INT* state);
  HRESULT (*GetSimPhonebookInformation)(CxSimPhonebookInformation* information);
  HRESULT (*ReadAllSimPhonebookEntries)(CxSimPhonebookEntry** list, DWORD* count);
  HRESULT (*WriteSimPhonebookEntry)(const CxSimPhonebookEntry* entry);
  HRESULT (*DeleteSimPhonebookEntry)(INT index);
  HRESULT (*IsDynamicTcpWindowSizeAvailable)(BOOL* available);
  HRESULT (*EnableDynamicTcpWindowSizeHandling)(BOOL on);
  HRESULT (*SetDynamicTcpWindowSizeValues)(INT gprs, INT edge, INT umts, INT hsxpa);
  INT (*IsValidChar)(WCHAR ch, INT coding, UINT codePage);
  HRESULT (*FreeMemory)(void* block);
  HRESULT (*IsPortAccessDenied)(BOOL* denied);
};

// The table in force; a program installs the library's table at start-up.
// Calling through it before one is installed is a program fault.
const CxApi& Cx();
void SetCxApi(const CxApi* api);
