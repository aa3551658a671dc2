// Corvex, the modem access library: its C interface.
//
// One client thread (the connection manager's worker) calls CxInitialize and
// from then on runs a message loop: the library's hidden communicator window
// lives on that thread, and every card event, library event and error reaches
// the client there, through the callbacks given to CxInitialize. Every other
// Cx function is called on that same thread too; a call that talks to the
// modem blocks it for the command's time-out (30 s by default, 180 s for an
// operator scan) and, for operations with the busy retry, up to 30 s more.
//
// Every function returns a result code of CxResult.h (0 success, negative
// failure) unless its line says otherwise. Guards, checked in this order:
//   L  CX_E_NOT_INITIALIZED before CxInitialize;
//   D  CX_E_DEVICE_NOT_READY below Found or while the device is being taken
//      down, CX_E_DEVICE_NOT_INITIALIZED while Found (CxInitDevice not done),
//      CX_E_PORT_BUSY when the card has no separate application port and a
//      data connection is not Disconnected;
//   P  CX_E_INVALID_ARGUMENT for a null out-pointer or a text buffer of fewer
//      than 2 characters.
// Operations that send an AT command apply L, D and P and return the modem's
// failure ("ERROR" as CX_E_MODEM_ERROR, "+CME ERROR: n" as CxMakeCmeError(n),
// "+CMS ERROR: n" as CxMakeCmsError(n), no answer as CX_E_ANSWER_TIMEOUT).
// Text results zero the caller's buffer and copy at most length - 1
// characters (CxTextOut).
//
// Lists and records the library hands out (network lists, SMS and phone-book
// lists, event records) belong to the receiver, who frees them with
// CxFreeMemory.
//
// Link target: modem_cx.
#pragma once

#include "carddetect/Veskor.h"
#include "modem/CxResult.h"
#include "modem/CxSmsTypes.h"
#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

// --- Life cycle ------------------------------------------------------------

// Creates the communicator window on the calling thread, initialises card
// detection and registers the window as its listener. 0 when already
// initialised. Fails (and the library stays uninitialised; calling again
// retries) with the Windows error as a result code when the window or card
// detection cannot be set up. A present card is brought up through the
// window's message loop (EventDeviceStateChanged follows).
HRESULT CxInitialize(HINSTANCE instance, CxEventCallback eventCallback, CxErrorCallback errorCallback);
// Takes the device down (a data connection is disconnected), ends card
// detection and destroys the window; events still queued for the window are
// dropped and their records freed. Returns 0.
HRESULT CxShutdown();
// Replaces both callbacks (the client passes null, null before CxShutdown).
HRESULT CxSetCallbacks(CxEventCallback eventCallback, CxErrorCallback errorCallback);

// --- Card and device state (cached; no AT command) ---------------------------

// VkGetCardInfo: returns card detection's Windows error code unchanged (55
// when there is no card), not a Cx result code.
DWORD CxGetCardInfo(VkCardInfo* info);
HRESULT CxGetDeviceState(DeviceState* state);                       // L P
HRESULT CxIsDevicePresent(BOOL* present);                           // L P
// TRUE while a card is there whose application port this user may not open
// (no permission, not in use): the device stays Searching, then NotFound.
HRESULT CxIsPortAccessDenied(BOOL* denied);                         // L P
HRESULT CxIsRemovable(RemovabilityType* type);                      // L D P
HRESULT CxIsWcdmaSignalStrengthSupported(BOOL* supported);          // L D P
HRESULT CxIsTechnologySelectionSupported(BOOL* supported);          // L D P
HRESULT CxIsSmartAntennaSupported(BOOL* supported);                 // L D P
HRESULT CxGetSmartAntennaPosition(SmartAntennaPosition* position);  // L D P
HRESULT CxIsPinPukRetryCountersSupported(BOOL* supported);          // L D P
// The card's driver version; 0, 0 when no card is known. L, then
// CX_E_DEVICE_NOT_READY below Found, P.
HRESULT CxGetDriverVersion(DWORD* high, DWORD* low);
HRESULT CxGetSimState(SimState* state);                             // L P
HRESULT CxGetSimPhonebookState(SimPhonebookState* state);           // L P
HRESULT CxGetCsNetworkState(NetworkState* state);                   // L P
HRESULT CxGetPsNetworkState(NetworkState* state);                   // L P
HRESULT CxGetEdgeNetworkState(BOOL* registered);                    // L P
HRESULT CxGetHsdpaNetworkState(BOOL* registered);                   // L P
HRESULT CxGetConnectionState(ConnectionState* state);               // L P
// No initialisation needed: 1 when the device is at least Found and the card
// model is 0x1C01 or 0x1C02.
HRESULT CxIsSoftwareLedSupported(BOOL* supported);                  // P

// --- Start-up ----------------------------------------------------------------

// The modem start-up sequence (the client passes 1, 1000, 0). L and the device
// guard (below Found: CX_E_DEVICE_NOT_READY; Found is what it expects).
// CX_E_UNSUPPORTED_FIRMWARE for CDMA firmware on a Gobi module.
HRESULT CxInitDevice(BOOL fullStartup, DWORD waitMs, BOOL smsConcatenation);

// --- Identity and network ----------------------------------------------------

HRESULT CxGetDeviceName(WCHAR* buffer, DWORD length);         // AT+CGMM
HRESULT CxGetFirmwareInfo(WCHAR* buffer, DWORD length);       // AT+CGMR
HRESULT CxGetHardwareInfo(WCHAR* buffer, DWORD length);       // AT_OHWV
HRESULT CxGetOwnPhoneNumbers(WCHAR* buffer, DWORD length);    // AT+CNUM
HRESULT CxGetImeiNumber(WCHAR* buffer, DWORD length);         // AT+CGSN
HRESULT CxGetDeviceSerialNumber(WCHAR* buffer, DWORD length);
HRESULT CxGetWhCode(WCHAR* buffer, DWORD length);             // AT_OWHC?
HRESULT CxGetSoftwareLedState(BOOL* on);                      // AT_OSWLED?
HRESULT CxSetSoftwareLedState(BOOL on);                       // AT_OSWLED=
HRESULT CxGetNetworkInformation(CxNetworkInformation* info);  // current operator
HRESULT CxGetTechnologySelectionMode(TechnologySelectionMode* mode);
HRESULT CxSetTechnologySelectionMode(TechnologySelectionMode mode);
// 0, 0 unless registered; the cached pair when known; else AT+CSQ.
// `extended` may be null.
HRESULT CxGetSignalStrength(INT* value, INT* extended);
HRESULT CxGetWcdmaSignalStrength(INT* value);
HRESULT CxGetNetworkSelectionMode(NetworkSelectionMode* mode);
// `operatorCode` is MCC and MNC as one decimal number; `accessTechnology` 0
// leaves it to the modem, 1 GSM, other values UTRAN. Mode 3 is refused.
HRESULT CxSetNetworkSelectionMode(NetworkSelectionMode mode, INT operatorCode, INT accessTechnology);
// *networks is a CxFreeMemory block of *count records.
HRESULT CxScanNetworks(CxNetworkInformation** networks, INT* count);
HRESULT CxGetPsAttachedState(BOOL* attached);

// --- SIM, PIN and phone book -------------------------------------------------

HRESULT CxGetSimSerialNumber(WCHAR* buffer, DWORD length);  // ICCID
HRESULT CxGetImsiNumber(WCHAR* buffer, DWORD length);
HRESULT CxGetPinPukState(PinPukState* state);
HRESULT CxEnterPinCode(LPCWSTR pin);
HRESULT CxEnterPukCode(LPCWSTR puk, LPCWSTR newPin);
HRESULT CxGetPinMode(BOOL* enabled);
HRESULT CxSetPinMode(BOOL enable, LPCWSTR pin);
HRESULT CxChangePinCode(LPCWSTR oldPin, LPCWSTR newPin);
HRESULT CxGetPinPukRetryCounters(INT* pinRetries, INT* pukRetries);
HRESULT CxGetSimPhonebookInformation(CxSimPhonebookInformation* info);
// *entries is a CxFreeMemory block of *count records.
HRESULT CxReadAllSimPhonebookEntries(CxSimPhonebookEntry** entries, INT* count);
HRESULT CxWriteSimPhonebookEntry(const CxSimPhonebookEntry* entry);
HRESULT CxDeleteSimPhonebookEntry(INT index);

// --- Data connection, access point, radio, USSD -------------------------------

// Connect/Disconnect go to the data connection chosen when the card came.
HRESULT CxConnect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate);
HRESULT CxDisconnect();
HRESULT CxGetConnectionStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration);
// CX_E_NOT_AVAILABLE unless the network-adapter connection is the active one.
HRESULT CxGetNdisCredentials(WCHAR* userName, DWORD userNameLength, WCHAR* password, DWORD passwordLength);
HRESULT CxSetNdisCredentials(LPCWSTR userName, LPCWSTR password);
// L; stores the dial-up entry name (the client passes its application name).
HRESULT CxSetRasEntryName(LPCWSTR name);
HRESULT CxGetApn(INT contextId, WCHAR* buffer, DWORD length);  // AT+CGDCONT?
HRESULT CxSetApn(INT contextId, LPCWSTR accessPoint);          // AT+CGDCONT=
HRESULT CxGetCurrentRadioState(RadioState* state);             // AT+CFUN?
// 1 to 182 characters, no quote or control character; the answer is event 17.
HRESULT CxSendUssd(LPCWSTR text);                              // AT+CUSD=1,

// --- SMS --------------------------------------------------------------------
// Indexes count from 0 on every card. With SMS concatenation on (CxInitDevice)
// the library keeps a copy of the SIM's messages and raises event 10 for each
// message that is whole.

HRESULT CxGetSimSca(WCHAR* buffer, DWORD length);  // AT+CSCA?
HRESULT CxGetSimPhysicalSmsMessageStorageSize(INT* total, INT* used);
HRESULT CxReadPhysicalSmsMessage(INT index, CxPhysicalSmsMessage* message);
// *messages is a CxFreeMemory block of *count records.
HRESULT CxReadAllPhysicalSmsMessages(CxPhysicalSmsMessage** messages, INT* count);
// Stores the message as SMS-SUBMIT; its index becomes the place it was stored at.
HRESULT CxWriteSmsMessage(CxPhysicalSmsMessage* message);
HRESULT CxDeleteSmsMessage(INT index);
HRESULT CxSendSmsMessageFromSim(INT index);

// --- Dynamic TCP window --------------------------------------------------------

// *available is 1 when the device is at least Found, the card model is at
// most 0x7FFF, driver capability 0x4 is set and either capability 0x200 is
// set or the model is at least 0x1800. Returns 0, or CX_E_INVALID_ARGUMENT
// for a null pointer.
HRESULT CxIsDynamicTcpWindowSizeAvailable(BOOL* available);
// CX_E_NOT_SUPPORTED unless available.
HRESULT CxEnableDynamicTcpWindowSizeHandling(BOOL on);
HRESULT CxSetDynamicTcpWindowSizeValues(DWORD gprs, DWORD edge, DWORD umts, DWORD hsxpa);

// --- Helpers needing no initialisation ----------------------------------------

// How many units `character` costs in an SMS of `coding`: GSM 7-bit 1, 2 with
// the escape, 0 when the alphabet lacks it; 8-bit the bytes in `codePage` (0
// when it lacks the character or the code page is not installed); UCS2 1.
// Returns the count, not a result code.
INT CxIsValidChar(WCHAR character, SmsCoding coding, UINT codePage);
// Frees a block the library handed out; 0, or the Windows error as a result
// code. Null is accepted.
HRESULT CxFreeMemory(LPVOID block);
