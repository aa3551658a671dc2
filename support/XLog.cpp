#include "support/XLog.h"

#include <cstdlib>
#include <string>

#include "platform/core/Format.h"
#include "platform/core/LastError.h"
#include "platform/system/Debug.h"
#include "platform/system/Memory.h"

namespace {

// Set once at start-up, before other threads run; read without a lock.
WORD g_level = 0;
XLogCallback g_sink = nullptr;
void* g_context = nullptr;

constexpr UINT_PTR kFormatProbeLimit = 64 * 1024;

const WCHAR* CheckedFormat(const WCHAR* format) {
  if (format == nullptr) return u"XLog: <Null>.";
  if (IsBadStringPtrW(format, kFormatProbeLimit)) return u"XLog: <BadPtr>.";
  return format;
}

void FormatAndLog(const WCHAR* format, va_list args) {
  va_list count;
  va_copy(count, args);
  int needed = _vscwprintf(format, count);
  va_end(count);
  if (needed < 0) {
    XLogString(u"XLog: Cannot format message.");
    return;
  }
  auto* buffer = static_cast<WCHAR*>(std::malloc((static_cast<std::size_t>(needed) + 2) * sizeof(WCHAR)));
  if (buffer == nullptr) {
    XLogString(u"XLog: Not enough memory to log message.");
    return;
  }
  int written = _vsnwprintf(buffer, static_cast<std::size_t>(needed) + 1, format, args);
  if (written < 0) {
    XLogString(u"XLog: Cannot format message.");
  } else {
    if (written != needed) XLogString(u"XLog: Suspicious state.");
    buffer[written] = 0;
    XLogString(buffer);
  }
  std::free(buffer);
}

}  // namespace

void XSetLogCallback(XLogCallback sink, void* context) {
  g_sink = sink;
  g_context = context;
}

void XLogString(const WCHAR* text) {
  platform::LastErrorKeeper keep;
  if (text == nullptr) text = u"XLogString: <Null>.";
  if (g_sink != nullptr) {
    g_sink(text, g_context);
    return;
  }
  // One buffer, one write: the line and its line feed go out together.
  std::u16string line;
  try {
    line.reserve(std::char_traits<char16_t>::length(text) + 4);
    line.append(text).push_back(u'\n');
  } catch (const std::bad_alloc&) {
    OutputDebugStringW(u"XLogString: Not enough memory to log message.\n");
    return;
  }
  OutputDebugStringW(line.c_str());
}

void XLogV(const WCHAR* format, va_list args) {
  platform::LastErrorKeeper keep;
  FormatAndLog(CheckedFormat(format), args);
}

void XLog(const WCHAR* format, ...) {
  platform::LastErrorKeeper keep;
  va_list args;
  va_start(args, format);
  XLogV(CheckedFormat(format), args);
  va_end(args);
}

BOOL XLogIsEnabled(WORD severity) {
  if (severity > XLOG_ERROR) severity = XLOG_ERROR;
  switch (g_level) {
    case 0: return severity != XLOG_DETAIL;
    case 1: return TRUE;
    case 2: return severity >= XLOG_WARNING;
    default: return severity == XLOG_ERROR;
  }
}

void XLogEx(WORD severity, const WCHAR* format, ...) {
  if (!XLogIsEnabled(severity)) return;
  platform::LastErrorKeeper keep;
  va_list args;
  va_start(args, format);
  XLogV(CheckedFormat(format), args);
  va_end(args);
}

WORD XGetLogLevel() { return g_level; }

void XSetLogLevel(WORD level) { g_level = level > 3 ? 3 : level; }

DWORD XGetLastError() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? static_cast<DWORD>(E_FAIL) : error;
}

void XReplaceLastError(DWORD expected, DWORD replacement) {
  if (GetLastError() == expected) SetLastError(replacement);
}
