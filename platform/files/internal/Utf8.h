// UTF-16 <-> UTF-8 for paths, names and text files inside the layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// Strict: a lone surrogate gives nullopt (such a name has no UTF-8 form).
std::optional<std::string> ToUtf8(std::u16string_view text);

// Strict: malformed UTF-8 gives nullopt.
std::optional<std::u16string> FromUtf8(std::string_view text);

// Lenient: each malformed sequence becomes U+FFFD (names read from the system).
std::u16string FromUtf8Lenient(std::string_view text);

// Simple upper-casing of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A,
// basic Greek and Cyrillic; anything else unchanged.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

}  // namespace platform::detail
