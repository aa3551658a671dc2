// The device's SMS commands (27.005 in PDU mode) and USSD requests, as the
// command platform calls them. Each applies the guards of the C interface
// (not initialised, device not ready or not initialised, port busy, null
// arguments) and returns a result code; modem errors come back unchanged
// ("+CMS ERROR: n" as 0x84020000 | n).
//
// Indexes are the interface's (0-based on every card); the device maps them
// to the modem's. While SMS concatenation is on, the device's SmsStorage is
// kept in step with every read of a new index, write and delete.
#pragma once

#include "modem/CxSmsTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// AT+CSCA?: the service-centre address, at most length - 1 characters
// (length at least 2).
HRESULT ReadServiceCentre(Device& device, WCHAR* out, DWORD length);
// AT+CPMS?: total and used places of the storage that receives new messages.
HRESULT ReadSmsStorageSize(Device& device, INT* total, INT* used);
// AT+CMGR=: the message at an interface index.
HRESULT ReadSmsMessage(Device& device, INT index, CxPhysicalSmsMessage* message);
// AT+CMGL=4: every stored message, a CxFreeMemory block of *count records
// (null and 0 when there is none, and on failure). Entries the interface
// cannot address (a modem index below the chipset's first) are skipped.
HRESULT ReadAllSmsMessages(Device& device, CxPhysicalSmsMessage** messages, INT* count);
// AT+CMGW= (store; the record's index becomes the new place) or AT+CMGS=
// (send) with the record as SMS-SUBMIT.
HRESULT WriteSmsMessage(Device& device, CxPhysicalSmsMessage* message);
HRESULT SendSmsMessage(Device& device, const CxPhysicalSmsMessage* message);
// AT+CMGD= and AT+CMSS=.
HRESULT DeleteSmsMessage(Device& device, INT index);
HRESULT SendStoredSmsMessage(Device& device, INT index);
// A new message reported at an index (+CMTI) while the store keeps a copy:
// reads it when the copy lacks it, which may complete a message (event 10).
void OnNewSmsIndex(Device& device, INT index);

// AT+CUSD=1,"text",15; the network's answer comes as "+CUSD:" (event 17).
// The text must be 1 to 182 characters without quotes or control characters.
HRESULT SendUssdRequest(Device& device, LPCWSTR text);
// AT+CUSD=2: ends the USSD session.
HRESULT CancelUssdSession(Device& device);

}  // namespace GSM
