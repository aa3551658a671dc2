// The debugger output: OutputDebugStringW.
//
// On Linux: there is no debugger channel, so each text goes to standard error
// as UTF-8, written with one call so that lines of different threads never
// interleave. Tests capture the texts instead with SetDebugOutputCapture.
#pragma once

#include <functional>
#include <string>

#include "platform/core/WinTypes.h"

void OutputDebugStringW(LPCWSTR text);

namespace platform::system {

// Sends every later OutputDebugStringW text to `capture` instead of standard
// error; an empty function restores standard error.
void SetDebugOutputCapture(std::function<void(const std::u16string&)> capture);

}  // namespace platform::system
