// The modem's character set for quoted texts (AT+CSCS, 3GPP TS 27.007 5.5)
// as the device follows it, and a command sent with its text in another set
// for that command alone.
//
// The device knows two sets: UCS2 while its UCS2 string support is on, GSM
// otherwise. A text that the set in force cannot carry safely (AtArgument.h,
// ChooseTextSet) goes out with the set switched for its command and switched
// back afterwards.
#pragma once

#include <functional>

#include "modem/AtArgument.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// UCS2 while the device's UCS2 string support is on, else GSM.
TextSet CharacterSetInForce(Device& device);

// Sends AT+CSCS="GSM", "IRA" or "UCS2" (30 s) and, once the modem took it,
// sets the device's UCS2 string support (on for UCS2 only). Throws the failure.
void SelectCharacterSet(Device& device, TextSet set);

// Runs send (which may throw CxException) with the modem's set switched from
// inForce to wanted before and back after; nothing is switched when they are
// equal. Returns the first failure: the switch, then send, then the switch
// back (which is tried also when send failed).
HRESULT WithCharacterSet(Device& device, TextSet inForce, TextSet wanted, const std::function<void()>& send);

}  // namespace GSM
