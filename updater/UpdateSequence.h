// The update sequence of the Firmware update page and the post-flash command
// list.
//
//   UpdateFirmware                 (sleep and shutdown held off throughout)
//     settings only? -> progress 0..48, post-flash list, progress 50..98
//     stop "rododedozu"            (not running / not installed: go on)
//     selective suspend off        (when the card has a bus device)
//     FfPreFlash                   (device re-enumerates: wait, repeat; capped)
//     FfFlash                      (the same)
//     wait for the device, read the flash status, reset wait (85..92 %)
//     smart-card driver off        (string 2058 "Y")
//     post-flash list
//
// The firmware is of no use to the user without the modem's settings: a
// device gone after its reset, a smart-card driver left on or a post-flash
// line that failed make the sequence fail with that code.
//
// Every failing exit after the service was stopped starts it again; after a
// successful update the last page starts the modem software's services.
//
// The post-flash list (UTF-16 text, one command a line):
//   "-"                         an empty slot
//   "D WRITE|27123|00"          an NV item written or read over the
//                               diagnostics port (op|item|data)
//   "A at_ozero=4 OK 500"       an AT command on the application port, the
//                               expected answers ("~"-separated, "-" none)
//                               and the wait in ms; "|" stands for a blank
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carddetect/Veskor.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

// The parsed list (the Welcome page fills it).
std::vector<CString>& PostFlashCommands();

// Reads the list: the first two bytes skipped, lines ended by CR LF, trailing
// white space removed, up to the first empty line or 1000 lines. 0.
DWORD ParsePostFlashing(const BYTE* data, DWORD size, std::vector<CString>& lines);

// Splits a line into type, two fields and the wait ("%64s %1024s %1024s %d")
// or a data field ("%64s %1024s %1024s %1024s"). 0, kErrPfcFields (fewer than
// four fields) or kErrPfcType (type not "A" or "D").
DWORD ParseCustomATCommand(const CString& line, CString& type, CString& field2, CString& field3, int& wait);
DWORD ParseCustomATCommand(const CString& line, CString& type, CString& field2, CString& field3, CString& data);

// The 133-byte NV request: command (0x26 READ, 0x27 WRITE, 0 other), item
// little-endian, the first 130 data values.
std::vector<BYTE> BuildNvRequest(const CString& op, DWORD item, const std::vector<int>& data);

// Judges an NV answer: 0 or kErrNvItem. The status byte (131) is read only
// from an answer that holds it.
DWORD CheckDiagResponse(BYTE command, const BYTE* answer, DWORD length);
// Runs a D line: 0, kErrNotDiagnostic, kErrDiagWrite, kErrNvItem or the
// parse code; `out` gets answer byte 3.
DWORD ExecuteDiagnosticCommand(const VkCardInfo& card, const std::string& line, BYTE& out);
// Runs the list on the card: 0 when every line succeeded, else the first
// failing line's result (the list goes on past it), or kErrDiagWrite when the
// diagnostics port cannot be written (the list stops there). An AT answer
// that matches none of the expected ones is only logged.
DWORD DoPostFlashingCustomization(const VkCardInfo& card, const std::vector<CString>& lines);

// At most this many re-enumerations per flashing step.
inline constexpr int kMaxReenumerations = 5;

// The sequence (top). 0 or the first failure, the post-flash steps' too.
DWORD UpdateFirmware(bool settingsOnly, const BYTE* package, DWORD size, bool smartCard, HWND page);

// Sends "AT_OMSIDSW" when wanted and the software update is not skipped.
BOOL RebootDevice(DWORD& result, bool wanted);

// Hex text of bytes ("26 f3 69 ..."), for logs of binary answers.
CString HexBytes(const BYTE* bytes, DWORD length);

}  // namespace updater
