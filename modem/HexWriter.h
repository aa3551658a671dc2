// Hexadecimal text as the modem exchanges it: each byte two upper-case digits,
// high nibble first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

// Collects hexadecimal text up to a fixed capacity in characters; a byte that
// does not fit is dropped (both its digits, or the second when only one
// character is left). The owner takes the finished text.
class HexWriter {
 public:
  explicit HexWriter(std::uint32_t capacity);

  void AppendByte(BYTE value);

  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(text_.size()); }
  const std::u16string& Text() const { return text_; }
  std::u16string Take() { return std::move(text_); }

 private:
  std::uint32_t capacity_;
  std::u16string text_;
};

// True when every character, upper-cased, is 0-9 or A-F; also for empty text.
bool IsHexString(std::u16string_view text);

// Value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char16_t digit);

// The byte of two hexadecimal digits, high first (either case). Both must be
// digits (IsHexString); a character that is not counts as 0.
BYTE HexPairToByte(char16_t high, char16_t low);

}  // namespace GSM
