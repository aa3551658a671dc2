// The device's AT operations that this build carries, as the command
// platform calls them: the start-up sequence and its set-up steps, the raw
// command, and the SIM and network queries the start-up and the device's
// services need. Each applies its own guards and returns a result code.
#pragma once

#include <string>

#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// The start-up sequence (CxInitDevice).
HRESULT RunStartUp(Device& device, bool fullStartup, DWORD waitMs, bool smsConcatenation);
// ATE0 and AT+CMEE=1.
HRESULT EnableExtendedErrors(Device& device);
// AT+CGREG=1, AT+CGREG?; AT+CREG=1, AT+CREG?; AT_OCTI=1, AT_OCTI? as the card has them.
HRESULT EnableRegistrationEvents(Device& device);
// AT+CSCS="UCS2" (or "GSM" on the cards that need it).
HRESULT SetCharacterSet(Device& device);
// AT*MRINFO=1 and AT*MRINFO? on a Broadcom-stack card.
HRESULT EnableRadioInformation(Device& device);
// AT+CNMI=... ;+CMGF=0.
HRESULT EnableNewMessageIndications(Device& device);
HRESULT SendOspds(Device& device);
// Sends text, collects every answer line followed by CR LF up to the final
// result; out may be null.
HRESULT SendRawCommand(Device& device, LPCWSTR text, DWORD timeoutMs, WCHAR* out, DWORD length);
// AT_OBLS: ready when all three numbers are 1.
HRESULT QuerySimReady(Device& device, BOOL* ready);
// AT+COPS=3,2;+COPS?: the registered network's code as a number.
HRESULT QueryRegisteredOperatorCode(Device& device, INT* code);
// AT+CPIN?, with the chipset's retries and the post-PIN set-up.
HRESULT QueryPinPukState(Device& device, PinPukState* state);
// The SIM lock (SimLock.cpp). A PIN or PUK that IsValidPin or IsValidPuk
// (AtArgument.h) refuses gives CX_E_INVALID_ARGUMENT before a byte is sent.
// AT+CPIN="pin"; AT+CPIN="puk","new pin": then the SIM is polled until ready.
HRESULT EnterPin(Device& device, LPCWSTR pin);
HRESULT EnterPuk(Device& device, LPCWSTR puk, LPCWSTR newPin);
// AT+CLCK="SC",2: whether the SIM asks for its PIN.
HRESULT QueryPinMode(Device& device, BOOL* enabled);
// AT+CLCK="SC",1|0,"pin".
HRESULT SwitchPinRequest(Device& device, BOOL enable, LPCWSTR pin);
// AT+CPWD="SC","old","new".
HRESULT ChangePin(Device& device, LPCWSTR oldPin, LPCWSTR newPin);
// One AT+CIMI, without the PIN test (the start-up reads the home codes).
HRESULT ReadImsiOnce(Device& device, std::u16string& imsi);
// The removability of the card (CxIsRemovable); may ask AT+CGSN.
RemovabilityType DetermineRemovability(Device& device);

}  // namespace GSM
