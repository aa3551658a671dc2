// Vocabulary that the modem access library shares with its client: state
// enumerations, event numbers, the error callback and the records that cross
// the C interface. Records keep their Windows layout (WCHAR is 16 bits) and
// are checked below. Records handed out with an event are local-heap blocks
// that the receiver frees with CxFreeMemory.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/WinTypes.h"

// All enumerations are 32-bit signed integers on the interface.
enum DeviceState : INT { DeviceStateSearching = 0, DeviceStateNotFound = 1, DeviceStateFound = 2, DeviceStateInitialized = 3 };

// Circuit-switched, packet-switched and packet attach state: the <stat> values
// of +CREG and +CGREG (3GPP TS 27.007 7.2, 10.1.19).
enum NetworkState : INT {
  NetworkStateNotRegistered = 0,
  NetworkStateRegistered = 1,
  NetworkStateRegistering = 2,
  NetworkStateRegistrationDenied = 3,
  NetworkStateUnknown = 4,
  NetworkStateRegisteredRoaming = 5,
};

enum ConnectionState : INT {
  ConnectionStateDisconnected = 0,
  ConnectionStateConnecting = 1,
  ConnectionStateConnected = 2,
  ConnectionStateDisconnecting = 3,
};

enum VoiceState : INT {
  VoiceStateNotReady = 0,
  VoiceStateDisconnected = 1,
  VoiceStateDialing = 2,
  VoiceStateRinging = 3,
  VoiceStateConnected = 4,
};

enum AccessTechnology : INT {
  PacketSwitchedTechnologyNone = 0,
  PacketSwitchedTechnologyGprs = 1,
  PacketSwitchedTechnologyUmts = 2,
};

enum PsAttachMode : INT { PsAttachModeUnknown = 0, PsAttachModeManual = 1, PsAttachModeAutomatic = 2 };

enum SimState : INT { SimStateUninitialized = 0, SimStateInitialized = 1 };
enum SimPhonebookState : INT { SimPhonebookStateUninitialized = 0, SimPhonebookStateInitialized = 1 };

// EDGE and HSDPA registration.
enum BearerState : INT { BearerStateNotRegistered = 0, BearerStateRegistered = 1 };

enum SmartAntennaPosition : INT { SmartAntennaPushedIn = 0, SmartAntennaPulledOut = 1 };

// The SIM's lock state from "+CPIN: " (3GPP TS 27.007 8.3): 0 when the text
// matches no row.
enum PinPukState : INT {
  PinPukStateUnknown = 0,
  PinPukStateReady = 1,         // "READY"
  PinPukStateSimPin = 2,        // "SIM PIN"
  PinPukStateSimPuk = 3,        // "SIM PUK"
  PinPukStateSimPin2 = 4,       // "SIM PIN2"
  PinPukStateSimPuk2 = 5,       // "SIM PUK2"
  PinPukStatePhNetPin = 6,      // "PH-NET PIN"
  PinPukStatePhNetPuk = 7,      // "PH-NET PUK"
  PinPukStatePhNetSubPin = 8,   // "PH-NETSUB PIN"
  PinPukStatePhNetSubPuk = 9,   // "PH-NETSUB PUK"
  PinPukStatePhSpPin = 10,      // "PH-SP PIN"
  PinPukStatePhSpPuk = 11,      // "PH-SP PUK"
  PinPukStatePhCorpPin = 12,    // "PH-CORP PIN"
  PinPukStatePhCorpPuk = 13,    // "PH-CORP PUK"
};

// From "+CFUN:": 1 on (full functionality), 2 off (0 or 4), 0 anything else.
enum RadioState : INT { RadioStateUnknown = 0, RadioStateOn = 1, RadioStateOff = 2 };

// 0 when it cannot be determined; 1 to 3 as the start-up sequence decides.
using RemovabilityType = INT;
// The +COPS <mode> and _OPSYS mode numbers.
using NetworkSelectionMode = INT;
using TechnologySelectionMode = INT;

// Names printed by the library's state-change lines.
std::u16string_view DeviceStateName(INT state);          // "<unknown DeviceState>" otherwise
std::u16string_view NetworkStateName(INT state);         // "<unknown NetworkState>" otherwise
std::u16string_view ConnectionStateName(INT state);      // "<unknown ConnectionState>" otherwise
std::u16string_view VoiceStateName(INT state);           // "<unknown VoiceState>" otherwise
std::u16string_view AccessTechnologyName(INT technology);  // "<unknown AccessTechnology>" otherwise

// Library events; the parameter is 0 unless noted.
enum CxEvent : DWORD {
  EventDeviceStateChanged = 0,
  EventConnectionStateChanged = 1,
  EventCsNetworkStateChanged = 2,
  EventPsNetworkStateChanged = 3,
  EventEdgeNetworkStateChanged = 4,
  EventHsdpaNetworkStateChanged = 5,
  EventSignalStrengthChanged = 6,
  EventWcdmaSignalStrengthChanged = 7,
  EventVoiceStateChanged = 8,
  EventSimStateChanged = 9,
  EventLogicalSmsMessageArrived = 10,           // the assembled message record
  EventPhysicalSmsMessageArrived = 11,          // the SIM index itself in the parameter's value, not a pointer
  EventTemporaryPhysicalSmsMessageArrived = 12, // a CxPhysicalSmsMessage, freed by the receiver
  EventSmsStatusReportArrived = 13,             // a CxSmsStatusReport, freed by the receiver
  EventCellRadioSwitched = 14,
  EventSmartAntennaPositionChanged = 15,
  EventIdleTextChanged = 16,
  EventUssdResultArrived = 17,                  // a CxUssdResult, freed by the receiver
  EventSimPhonebookStateChanged = 18,
};

// Failures outside any call of the client (while a data connection is set up).
enum CxErrorType : DWORD { ErrorTypeRas = 0, ErrorTypeNdis = 1 };

// Both callbacks run on the thread that called CxInitialize.
using CxEventCallback = void (*)(DWORD event, UINT_PTR parameter);
using CxErrorCallback = void (*)(DWORD type, HRESULT primary, HRESULT secondary);

// One network as the modem reports it (+COPS).
struct CxNetworkInformation {
  INT numeric;             // MCC and MNC as one decimal number (26201); 0 when unknown
  INT status;              // +COPS <stat>: 0 unknown, 1 available, 2 current, 3 forbidden
  WCHAR longName[33];      // at most 32 characters, terminated
  WCHAR shortName[17];     // at most 16 characters, terminated
  INT accessTechnology;    // 1 GSM, 2 UTRAN, 0 when not reported
};

struct CxSimPhonebookInformation {
  INT totalEntries;
  INT usedEntries;
  INT maxNumberLength;
  INT maxNameLength;
};

struct CxSimPhonebookEntry {
  INT index;               // SIM location
  WCHAR number[65];        // at most 64 characters
  WCHAR name[129];         // at most 128 characters
};

struct CxUssdResult {
  INT state;               // +CUSD <m> (3GPP TS 27.007 7.15); 0: no further user action
  WCHAR text[257];         // at most 256 characters, always terminated
};

static_assert(sizeof(CxNetworkInformation) == 112 && offsetof(CxNetworkInformation, accessTechnology) == 108);
static_assert(sizeof(CxSimPhonebookInformation) == 16);
static_assert(sizeof(CxSimPhonebookEntry) == 392 && offsetof(CxSimPhonebookEntry, name) == 134);
static_assert(sizeof(CxUssdResult) == 520);

// Text results: zero-fills buffer[0..length) and copies at most length - 1
// characters of text, so the result is always terminated (nothing is written
// when length is 0). Callers that must reject a length below 2 check it first.
void CxTextOut(WCHAR* buffer, std::size_t length, std::u16string_view text);

// The characters of a fixed-size text field up to its terminator, never
// reading past the field.
template <std::size_t N>
std::u16string_view CxFieldText(const WCHAR (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return {field, n};
}
