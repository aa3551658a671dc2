// The logger and the last-error helpers shared by every component.
//
// One process-wide log level and one sink; either may be changed at any
// time from any thread. Every line is formatted whole first and then handed
// to the sink in one call on the calling thread (or, without a sink, written
// to the debugger output with one line feed appended, in one write), so lines
// of different threads never interleave inside a line. Logging never changes
// the caller's last error and never fails towards the caller.
#pragma once

#include <cstdarg>

#include "platform/core/WinTypes.h"

// Severities, the first argument of XLogEx; values above 3 count as 3.
enum XLogSeverity : WORD {
  XLOG_INFO = 0,
  XLOG_DETAIL = 1,
  XLOG_WARNING = 2,
  XLOG_ERROR = 3,
};

// Receives every finished line, without a line end, and the context given
// with it. May be called from several threads at once.
using XLogCallback = void (*)(const WCHAR* line, void* context);

// Replaces the sink and its context as one: every line goes to the old pair
// or to the new one, never to a sink with the other's context. Returns only
// when no thread still runs the replaced sink, so the replaced context may be
// released once it returns; never call it from inside a sink (it would wait
// for itself). Concurrent calls take effect one after the other. A null sink
// restores the debugger output.
void XSetLogCallback(XLogCallback sink, void* context);

// Hands finished text to the sink; null becomes "XLogString: <Null>.".
void XLogString(const WCHAR* text);
// Formats a line (Windows printf rules) and passes it to XLogString.
void XLogV(const WCHAR* format, va_list args);
// Logs whatever the level.
void XLog(const WCHAR* format, ...);
// Logs when the level lets the severity through (see XLogIsEnabled).
void XLogEx(WORD severity, const WCHAR* format, ...);
// Level 0: every severity but 1; level 1: all; level 2: 2 and 3; level 3: 3 only.
BOOL XLogIsEnabled(WORD severity);
WORD XGetLogLevel();
// Stores the level; anything above 3 is stored as 3.
void XSetLogLevel(WORD level);

// The thread's last error, or E_FAIL when it is 0: for failure paths that
// must report a nonzero code.
DWORD XGetLastError();
// Sets `replacement` as the last error only when the last error is `expected`.
void XReplaceLastError(DWORD expected, DWORD replacement);
