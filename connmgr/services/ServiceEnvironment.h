// What the connection manager's services take from around them, each behind
// a replaceable function so that tests run without the real thing: the
// calendar clock, the resource module that texts come from, and the
// program's folder.
//
// The calendar clock is separate from the platform clock behind
// GetTickCount: it gives calendar seconds (history files, the update
// schedule). Tests set it with SetWallClockForTests; it is read on any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace connmgr {

// Seconds since 1970-01-01 UTC.
using Time64 = std::int64_t;

Time64 WallClockNow();
// Replaces the calendar clock (null restores the system's).
void SetWallClockForTests(std::function<Time64()> clock);

// A calendar time in the local time zone; month 1-12, day 1-31.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const LocalTime&) const = default;
};
LocalTime ToLocalTime(Time64 time);
// False when the pieces are no calendar time (year before 1900, month
// outside 1-12, day outside 1-31, hour outside 0-23, minute or second
// outside 0-59) or the system cannot represent it.
bool FromLocalTime(const LocalTime& local, Time64& time);

// The module that texts are loaded from: the language library in force, or
// null for the program itself.
HMODULE GetTextModule();
void SetTextModule(HMODULE module);

// The folder of a module's file (null: the program) with a trailing
// backslash, however long its path; empty (logged) when the path cannot be
// read. Callers look for nothing when it is empty: a bare file name would be
// searched for elsewhere (the current directory, the library search path).
CString GetModuleFolder(HMODULE module);
// The program's folder, GetModuleFolder(nullptr) computed once (never from
// the current directory). Tests may set it, empty standing for a folder that
// cannot be read.
CString GetProgramFolder();
void SetProgramFolderForTests(LPCWSTR folder);

// The application title, string 0xE000 of the program.
CString GetApplicationName();

}  // namespace connmgr
