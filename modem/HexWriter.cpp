/*
 * Turns bytes into upper-case hexadecimal text and back, with HexDigitValue as the one digit test
 * on which both IsHexString and HexPairToByte rest.
 */
#include "modem/HexWriter.h"

namespace GSM {

HexWriter::HexWriter(std::uint32_t capacity) : capacity_(capacity) { text_.reserve(capacity); }

void HexWriter::AppendByte(BYTE value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // Each digit checks the capacity for itself: with capacity 3 and two digits stored, 0x4F adds
  // "4" and loses "F".
  if (text_.size() < capacity_) text_.push_back(kDigits[value >> 4]);
  if (text_.size() < capacity_) text_.push_back(kDigits[value & 0x0F]);
}

int HexDigitValue(char16_t digit) {
  if (digit >= u'0' && digit <= u'9') return digit - u'0';
  if (digit >= u'A' && digit <= u'F') return digit - u'A' + 10;
  if (digit >= u'a' && digit <= u'f') return digit - u'a' + 10;
  return -1;
}

bool IsHexString(std::u16string_view text) {
  for (char16_t ch : text)
    if (HexDigitValue(ch) < 0) return false;
  return true;
}

BYTE HexPairToByte(char16_t high, char16_t low) {
  const int h = HexDigitValue(high);
  const int l = HexDigitValue(low);
  return static_cast<BYTE>(((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l));
}

}  // namespace GSM
