// The device's identity and network operations: the card's names, versions
// and numbers, the maker's configuration items and LED, and the network's
// operator, selection, scan, signal and packet attach.
//
// Each runs on the client's thread and returns a result code. Unless a
// comment says otherwise each first applies, in this order:
// CX_E_NOT_INITIALIZED, the device guard (CX_E_DEVICE_NOT_READY,
// CX_E_DEVICE_NOT_INITIALIZED, CX_E_PORT_BUSY) and CX_E_INVALID_ARGUMENT for
// a null output or a text buffer of fewer than 2 characters. Text results
// zero the caller's buffer and copy at most length - 1 characters. Modem
// errors come back as their codes, an answer of another form as
// CX_E_UNEXPECTED_ANSWER, silence as CX_E_ANSWER_TIMEOUT.
#pragma once

#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// --- Identity (IdentityOperations.cpp) ---
// AT+CGMM, the first answer line.
HRESULT QueryDeviceName(Device& device, WCHAR* out, DWORD length);
// AT+CGMR, the first answer line.
HRESULT QueryFirmwareInfo(Device& device, WCHAR* out, DWORD length);
// AT_OHWV: the text after "_OHWV: "; a modem that answers "ERROR" has none
// (success, empty text).
HRESULT QueryHardwareInfo(Device& device, WCHAR* out, DWORD length);
// AT_OBLS first (a SIM that is not ready: CX_E_SIM_NOT_READY), then AT+CNUM:
// the first "+CNUM:" line's text, empty when there is none.
HRESULT QueryOwnNumbers(Device& device, WCHAR* out, DWORD length);
// AT+CEER: the text after "+CEER: ", empty when there is none.
HRESULT QueryExtendedErrorReport(Device& device, WCHAR* out, DWORD length);
// AT+CGSN. A Broadcom-stack card answers the IMEI alone; the maker's other
// cards answer "IMEI,serial" (the IMEI is the part before the comma) or,
// keeping to 27.007, the IMEI alone. An empty answer is warned.
HRESULT QueryImei(Device& device, WCHAR* out, DWORD length);
// The Broadcom stack: AT_OGSN, the text after "_OGSN: "; other cards: the
// part of the AT+CGSN line after its comma, and without a comma AT_OGSN
// (neither: warned and empty, success).
HRESULT QuerySerialNumber(Device& device, WCHAR* out, DWORD length);
// AT_OWHC?: the text after "_OWHC: ".
HRESULT QueryProductCode(Device& device, WCHAR* out, DWORD length);
// AT_OCFGF=id: the text after "_OCFGF: " (5 s).
HRESULT ReadConfigItem(Device& device, INT id, WCHAR* out, DWORD length);
// AT_OCFGF=id,"value" (5 s); a value that cannot travel between quotes
// (IsQuotableIraText) is CX_E_INVALID_ARGUMENT and nothing is sent.
HRESULT WriteConfigItem(Device& device, INT id, LPCWSTR value);
// AT_OSWLED? (3 s): on when the number is 1.
HRESULT QuerySoftwareLed(Device& device, BOOL* on);
// AT_OSWLED=0|1 (3 s).
HRESULT SwitchSoftwareLed(Device& device, BOOL on);

// --- Network (NetworkOperations.cpp) ---
// The serving operator: zeroed and 0 without a command while neither domain
// is registered; else long, short and numeric names from three +COPS
// queries (40 s each), status 2 when a code was read, and the access
// technology (1 GSM, 2 UTRAN).
HRESULT QueryNetworkInformation(Device& device, CxNetworkInformation* info);
// AT_OPSYS?: the mode number; a card without technology selection in its
// driver (or a device below Found) is 0 without a command.
HRESULT QueryTechnologySelection(Device& device, TechnologySelectionMode* mode);
// AT_OPSYS=mode,2; CX_E_NOT_SUPPORTED unless the start-up found the card
// able to select.
HRESULT SelectTechnology(Device& device, TechnologySelectionMode mode);
// AT+CSQ: rssi and ber.
HRESULT QuerySignalQuality(Device& device, INT* rssi, INT* ber);
// The WCDMA signal: 0 off UTRAN or unregistered, the cached value when the
// modem reported one, else asked with AT_OEANT (CX_E_NOT_AVAILABLE when the
// modem gives none). Needs the library and an output before the device guard.
HRESULT QueryWcdmaSignal(Device& device, INT* value);
// AT+COPS? (40 s): the mode number as the modem gives it.
HRESULT QueryNetworkSelection(Device& device, NetworkSelectionMode* mode);
// AT+COPS=mode[,2,"code"[,act]] (60 s): mode 0 selects automatically and
// ignores the rest; access technology 1 is sent as 0 (GSM), any other
// nonzero one as 2 (UTRAN). Mode 3 (the format setting) is
// CX_E_NOT_AVAILABLE.
HRESULT SelectNetwork(Device& device, NetworkSelectionMode mode, INT operatorCode, INT technology);
// AT+COPS=? (180 s; 90 s in the Broadcom stack's one-network-a-line form).
// On success *networks is a CxFreeMemory block of *count records (null when
// none was found); on failure null and 0.
HRESULT ScanNetworks(Device& device, CxNetworkInformation** networks, INT* count);
// AT+CGATT?: attached when the number is 1.
HRESULT QueryPsAttached(Device& device, BOOL* attached);

}  // namespace GSM
