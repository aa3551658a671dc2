#include "support/XLog.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/Format.h"
#include "platform/core/LastError.h"
#include "platform/system/Debug.h"
#include "platform/system/Memory.h"

namespace {

// Set at start-up, may change at any time: read on every line.
std::atomic<WORD> g_level{0};

// The sink and its context change together, and XSetLogCallback returns only
// when no thread still runs the sink it replaced, so whoever owns the old
// context may release it then. Calls in flight are counted per generation of
// the sink (two slots: writers are serialised, so at most the current and
// the one before are in use).
struct SinkState {
  std::mutex lock;                   // guards everything below
  std::condition_variable finished;  // a call of an older sink ended
  XLogCallback sink = nullptr;
  void* context = nullptr;
  std::uint64_t generation = 0;
  std::size_t inFlight[2] = {0, 0};  // calls in progress, by generation parity
};

SinkState& Sinks() {
  static SinkState* state = new SinkState();  // never destroyed: threads may log during exit
  return *state;
}

std::mutex& SinkWriterLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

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
  std::lock_guard writer(SinkWriterLock());
  SinkState& state = Sinks();
  std::unique_lock lock(state.lock);
  std::size_t replaced = state.generation & 1;
  state.sink = sink;
  state.context = context;
  ++state.generation;
  state.finished.wait(lock, [&] { return state.inFlight[replaced] == 0; });
}

void XLogString(const WCHAR* text) {
  platform::LastErrorKeeper keep;
  if (text == nullptr) text = u"XLogString: <Null>.";
  SinkState& state = Sinks();
  XLogCallback sink;
  void* context;
  std::size_t slot;
  {
    std::lock_guard lock(state.lock);
    sink = state.sink;
    context = state.context;
    slot = state.generation & 1;
    if (sink != nullptr) ++state.inFlight[slot];
  }
  if (sink != nullptr) {
    sink(text, context);
    std::lock_guard lock(state.lock);
    if (--state.inFlight[slot] == 0) state.finished.notify_all();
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
  FormatAndLog(CheckedFormat(format), args);
  va_end(args);
}

BOOL XLogIsEnabled(WORD severity) {
  if (severity > XLOG_ERROR) severity = XLOG_ERROR;
  switch (g_level.load(std::memory_order_relaxed)) {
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
  FormatAndLog(CheckedFormat(format), args);
  va_end(args);
}

WORD XGetLogLevel() { return g_level.load(std::memory_order_relaxed); }

void XSetLogLevel(WORD level) { g_level.store(level > 3 ? 3 : level, std::memory_order_relaxed); }

DWORD XGetLastError() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? static_cast<DWORD>(E_FAIL) : error;
}

void XReplaceLastError(DWORD expected, DWORD replacement) {
  if (GetLastError() == expected) SetLastError(replacement);
}
