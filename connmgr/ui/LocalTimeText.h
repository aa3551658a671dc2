// Calendar times as the user reads them: strftime formats in the local time
// zone and the C library's current locale (LC_TIME), and durations with hours
// that go past 24.
#pragma once

#include "connmgr/services/ServiceEnvironment.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

// `time` (seconds since 1970 UTC) in local time through the strftime
// `format`; empty when the time cannot be converted.
CString FormatLocalTime(connmgr::Time64 time, const char* format);
// A FILETIME (100 ns since 1601 UTC) as seconds since 1970 UTC.
connmgr::Time64 FileTimeToTime64(const FILETIME& time);
// "H:MM:SS" with two digits at least for the hours, which never wrap: 25
// hours are "25:00:00".
CString FormatDuration(unsigned long long seconds);
