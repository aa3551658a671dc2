/*
 * Packs dialled text into an AddressRecord of semi-octets and turns such a record back into text;
 * encoding also normalises, so the round trip gives the cleaned number and not the typed one:
 * "010-CALL" comes back as "0102255".
 */
#include "modem/SmsAddress.h"

#include <algorithm>

namespace SMS {
namespace {

// Must equal the position of "#" in the digit table of DecodeAddressRecord.
constexpr BYTE kHashDigit = 11;

// Keypad digit of a letter (ITU-T E.161), or -1.
int KeypadDigit(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
  if (ch < u'A' || ch > u'Z') return -1;
  static constexpr char kKeys[] = "22233344455566677778889999";
  return kKeys[ch - u'A'] - '0';
}

bool IsSeparator(char16_t ch) {
  return std::u16string_view(u"\t\n\r ()-./[]").find(ch) != std::u16string_view::npos;
}

}  // namespace

void EncodeAddress(std::u16string_view text, AddressRecord& record) {
  record = AddressRecord{};
  if (!text.empty() && text.front() == u'+') {
    record.international = 1;
    text.remove_prefix(1);
  }
  int count = 0;
  for (char16_t ch : text) {
    if (IsSeparator(ch)) continue;
    int digit = -1;
    if (ch >= u'0' && ch <= u'9') digit = ch - u'0';
    else if (ch == u'#') digit = kHashDigit;
    else digit = KeypadDigit(ch);
    if (digit < 0 || count == kMaxAddressDigits) break;
    BYTE& octet = record.digits[count / 2];
    // An even position fills the high nibble with F and the next digit replaces it: 8 then 2 gives
    // 0xF8, then 0x28. An odd count therefore keeps its F.
    octet = (count % 2 == 0) ? static_cast<BYTE>(0xF0 | digit) : static_cast<BYTE>((octet & 0x0F) | (digit << 4));
    ++count;
  }
  record.digitCount = static_cast<BYTE>(count);
}

std::u16string DecodeAddressRecord(const AddressRecord& record) {
  static constexpr char16_t kDigits[] = u"0123456789+#abc";
  std::u16string text;
  if (record.international) text.push_back(u'+');
  // The cap keeps a larger digitCount from reading past the 10 octets.
  const int count = std::min<int>(record.digitCount, kMaxAddressDigits);
  for (int i = 0; i < count; ++i) {
    const BYTE octet = record.digits[i / 2];
    const int value = (i % 2 == 0) ? (octet & 0x0F) : (octet >> 4);
    if (value < 15) text.push_back(kDigits[value]);
  }
  return text;
}

}  // namespace SMS
