// Helpers shared by the system family.
#pragma once

#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::system::internal {

std::string Utf8(std::u16string_view text);

// Splits a parameter string the way a Windows program's start-up code does:
// blanks and tabs separate, double quotes group (and are dropped), a
// backslash escapes a quote.
std::vector<std::u16string> SplitArguments(std::u16string_view text);

// Writes `content` to `path` through a temporary file in the same folder,
// fsync and rename, with the given mode. Returns a Windows error code.
DWORD WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode);

}  // namespace platform::system::internal
