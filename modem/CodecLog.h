// Log lines of the pure codecs (SMS PDU codec).
//
// The codecs have no logger of their own: they hand each finished line
// ("Cx: ..." texts, with a severity 0 information, 1 detail, 2 warning,
// 3 error) to a sink installed once at start-up, before other threads run.
// The modem library installs one that forwards to the process log; tests
// install one that collects the lines. Without a sink lines are dropped.
#pragma once

#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

using CodecLogSink = void (*)(WORD severity, std::u16string_view line, void* context);

// Installs the sink (null: drop lines) and its context.
void SetCodecLogSink(CodecLogSink sink, void* context);

namespace detail {
// Formats a line with printf rules (narrow format and arguments, ASCII) and
// hands it to the sink.
void CodecLog(WORD severity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// True when a sink is installed (to skip building dumps nobody reads).
bool CodecLogEnabled();
// Hands a finished wide line to the sink.
void CodecLogLine(WORD severity, std::u16string_view line);
}  // namespace detail

}  // namespace GSM
