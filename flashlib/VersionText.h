// Revision lines, dates and version numbers as the device and the package give
// them. Pure functions over text.
#pragma once

#include <string>

#include "flashlib/CDeviceInfo.h"

namespace flash {

// 1..12 for "jan".."dec" (exactly three letters, any case), else 87.
int MonthFromName(const std::string& name);

// Scans "(Date: %3s %u %u, Time: %u:%u:%u)" into the time stamp (second,
// minute, hour, day, month, year). 0 or 0x10010008 (fewer than 6 fields, an
// unknown month or a number of 65536 or more).
FfStatus ParseDate(const char* text, INT stamp[9]);

// Fills revision and time stamp from raw. 0x10010009 when raw has no
// "(Date:" (revision and stamp untouched), 0x10010008 when the date does not
// parse (stamp all 0).
FfStatus ParseRevisionLine(FirmwareInfo& info);

// Compares "%u.%u.%u.%u" versions (3 or 4 numbers, trailing letters ignored):
// order +1 when the package's is newer, -1 older, 0 equal. 0x20000002 when
// either text does not give 3 or 4 numbers.
FfStatus CompareRevision(const char* device, const char* package, int& order);

// Copies text into a fixed field, cut to fit, always NUL-terminated.
void CopyField(char* field, std::size_t size, const std::string& text);

}  // namespace flash
