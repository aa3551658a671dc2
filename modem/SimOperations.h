// The device's SIM operations beyond its lock (SimLock.cpp): the SIM's serial
// number and IMSI, the PIN and PUK tries left, the maker's SIM queries, and
// the SIM phone book.
//
// Each runs on the client's thread and returns a result code; each first
// applies CX_E_NOT_INITIALIZED, the device guard and CX_E_INVALID_ARGUMENT
// for a null output or a text buffer of fewer than 2 characters. Modem
// errors come back as their codes (+CME ERROR n as 0x84010000 | n).
//
// Phone-book entry indices count from 0 at the first location the SIM's
// phone book reports (Device::FirstPhonebookIndex).
#pragma once

#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// --- SIM (SimOperations.cpp) ---
// The ICCID from the SIM's EF ICCID (AT+CRSM=176,12258,0,0,10), its
// nibble-swapped digits put in order; a trailing filler "F" stays. Status
// words other than 0x90 or 0x91 in SW1 (3GPP TS 51.011 9.4) mean the SIM did
// not give the file: CX_E_NOT_AVAILABLE, the buffer zeroed.
HRESULT QueryIccid(Device& device, WCHAR* out, DWORD length);
// AT+CIMI, up to five tries half a second apart. A SIM whose PIN state is not
// READY gives CX_E_NOT_AVAILABLE without the query.
HRESULT QueryImsi(Device& device, WCHAR* out, DWORD length);
// AT_OERCN?: the PIN and PUK tries left.
HRESULT QueryPinPukRetries(Device& device, INT* pin, INT* puk);
// AT_OSRLS: its number.
HRESULT QueryOsrls(Device& device, INT* value);
// AT_OSUDL.
HRESULT SendOsudl(Device& device);

// --- Phone book (Phonebook.cpp) ---
// AT+CPBR=? (lengths) and AT+CPBS? (used and total).
HRESULT QueryPhonebookInformation(Device& device, CxSimPhonebookInformation* info);
// AT+CPBR=origin+index: the entry, or empty texts for an empty location.
HRESULT ReadPhonebookEntry(Device& device, INT index, CxSimPhonebookEntry* entry);
// Every entry, read in batches of 10 locations; a batch the modem finds
// empty (+CME ERROR 22) is skipped. On success *entries is a CxFreeMemory
// block of the *count entries actually read (null when there is none); on
// failure null and 0.
HRESULT ReadAllPhonebookEntries(Device& device, CxSimPhonebookEntry** entries, INT* count);
// AT+CPBW=origin+index,"number",,"name". The number must be of the dialling
// alphabet and the name fit between quotes (AtArgument.h), else
// CX_E_INVALID_ARGUMENT and nothing is sent. On the Broadcom stack the
// character set is switched for a name that needs UCS2 (or no longer does)
// and switched back after the write.
HRESULT WritePhonebookEntry(Device& device, const CxSimPhonebookEntry* entry);
// AT+CPBW=origin+index.
HRESULT DeletePhonebookEntry(Device& device, INT index);

}  // namespace GSM
