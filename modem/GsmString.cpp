/*
 * Converts between UTF-16 text and a vector of one-byte GSM codes; an extension character takes
 * two entries, which Assign writes as escape and code and Decode folds back into one character.
 */
#include "modem/GsmString.h"

#include <new>

#include "modem/GsmAlphabet.h"

namespace GSM {

void GsmString::Append(BYTE code) { codes_.push_back(code); }

void GsmString::Assign(std::u16string_view text) {
  codes_.clear();
  const std::size_t units = GsmSeptetCount(text);
  if (units == 0) return;
  try {
    codes_.reserve(units);
  } catch (const std::bad_alloc&) {
    return;  // an allocation failure leaves the string empty
  }
  for (char16_t ch : text) {
    BYTE escape = 0;
    const BYTE code = UnicodeToGsmChar(ch, &escape);
    if (code == kGsmNotEncodable) continue;
    if (escape) codes_.push_back(kGsmEscape);
    codes_.push_back(code);
  }
}

std::u16string GsmString::Decode() const {
  std::u16string out;
  out.reserve(codes_.size());
  bool escape = false;
  for (BYTE b : codes_) {
    const BYTE code = b & 0x7F;
    // A second 0x1B straight after an escape is looked up as an extension code, so 0x1B 0x1B
    // decodes to one space.
    if (code == kGsmEscape && !escape) {
      escape = true;
      continue;
    }
    out.push_back(GsmCharToUnicode(code, escape));
    escape = false;
  }
  return out;
}

}  // namespace GSM
