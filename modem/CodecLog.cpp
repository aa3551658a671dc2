/*
 * Hands codec log lines to one process-wide sink, kept in two plain globals without a lock.
 */
#include "modem/CodecLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace GSM {
namespace {
CodecLogSink g_sink = nullptr;
void* g_context = nullptr;
}  // namespace

void SetCodecLogSink(CodecLogSink sink, void* context) {
  g_sink = sink;
  g_context = context;
}

namespace detail {

bool CodecLogEnabled() { return g_sink != nullptr; }

void CodecLogLine(WORD severity, std::u16string_view line) {
  if (g_sink != nullptr) g_sink(severity, line, g_context);
}

void CodecLog(WORD severity, const char* format, ...) {
  if (g_sink == nullptr) return;
  // Longer lines are cut to 511 characters, as vsnprintf keeps room for the terminator.
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  std::u16string line;
  // Without the cast, a signed char such as 0xE9 would widen to 0xFFE9.
  for (const char* p = buffer; *p != '\0'; ++p) line.push_back(static_cast<unsigned char>(*p));
  g_sink(severity, line, g_context);
}

}  // namespace detail
}  // namespace GSM
