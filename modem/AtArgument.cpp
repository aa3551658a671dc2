/*
 * Decides character by character whether text may enter a command, changing nothing and keeping no
 * state. The checks on null-terminated text scan either for digits within a length range, for the
 * dialling alphabet, or for forbidden characters under two flags, quoted and IRA only. The checks
 * on a view ask the same question for a named set, and the choice of a set is built from their
 * answers.
 */
#include "modem/AtArgument.h"

#include <algorithm>

#include "modem/GsmAlphabet.h"

namespace GSM {
namespace {

bool Digits(LPCWSTR text, std::size_t least, std::size_t most) {
  if (text == nullptr) return false;
  const std::u16string_view view(text);
  if (view.size() < least || view.size() > most) return false;
  for (char16_t ch : view) {
    // Compared by range, so digits of other scripts, such as full-width ones, are refused.
    if (ch < u'0' || ch > u'9') return false;
  }
  return true;
}

bool IsControl(char16_t ch) { return ch < 0x20 || ch == 0x7F; }

bool IsPrintableIra(char16_t ch) { return ch >= 0x20 && ch <= 0x7E; }

// The character is one the line editor acts on, or one that would end the
// quoted string or (unquoted) the parameter or the command.
bool EndsOrEdits(char16_t ch, bool quoted) {
  if (IsControl(ch) || ch == u'"') return true;
  return !quoted && (ch == u',' || ch == u';');
}

bool Passes(LPCWSTR text, bool quoted, bool iraOnly) {
  if (text == nullptr) return false;
  const std::u16string_view view(text);
  return std::none_of(view.begin(), view.end(),
                      [&](char16_t ch) { return EndsOrEdits(ch, quoted) || (iraOnly && !IsPrintableIra(ch)); });
}

bool IsDiallingCharacter(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return true;
  switch (ch) {
    case u'*': case u'#':
    case u'A': case u'B': case u'C': case u'D':
    case u'a': case u'b': case u'c': case u'd':
    case u'P': case u'p': case u'W': case u'w':
      return true;
    default:
      return false;
  }
}

// The character has a default-alphabet code of its own (not one of the
// library's transliterations, which would change the text) that is a
// printable byte and not the quote.
bool GsmCarriesSafely(char16_t ch) {
  BYTE escape = 0;
  const BYTE code = UnicodeToGsmChar(ch, &escape);
  if (code == kGsmNotEncodable || escape != 0 || code < 0x20 || code == 0x7F || code == '"') return false;
  // The round trip exposes a substitute: its code decodes to another character than ch. The range
  // test above already refuses the dollar sign, whose code is 0x02.
  return GsmCharToUnicode(code, false) == ch;
}

}  // namespace

bool IsValidPin(LPCWSTR pin) { return Digits(pin, 4, 8); }

bool IsValidPuk(LPCWSTR puk) { return Digits(puk, 8, 8); }

bool IsDiallingNumber(LPCWSTR number) {
  if (number == nullptr) return false;
  std::u16string_view view(number);
  // Only one plus is taken off, so in "++49" the second one meets the alphabet and is refused.
  if (!view.empty() && view.front() == u'+') view.remove_prefix(1);
  for (char16_t ch : view) {
    if (!IsDiallingCharacter(ch)) return false;
  }
  return true;
}

bool IsQuotableText(LPCWSTR text) { return Passes(text, true, false); }

bool IsUnquotedParameter(LPCWSTR text) { return Passes(text, false, false); }

bool IsQuotableIraText(LPCWSTR text) { return Passes(text, true, true); }

bool IsUnquotedIraParameter(LPCWSTR text) { return Passes(text, false, true); }

bool CarriesSafely(TextSet set, std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [set](char16_t ch) {
    switch (set) {
      case TextSet::kGsm: return GsmCarriesSafely(ch);
      case TextSet::kIra: return IsPrintableIra(ch) && ch != u'"';
      case TextSet::kUcs2: return !IsControl(ch) && ch != u'"';
    }
    // Reached only for a value outside the enumeration; such a set carries nothing but empty text.
    return false;
  });
}

std::optional<TextSet> ChooseTextSet(std::u16string_view text, TextSet inForce, bool ucs2Reachable) {
  // UCS2 is the widest set, so text it refuses fits no other. With GSM in force, "a@b" passes here
  // but fails the next test (the at sign is 0x00): it goes in UCS2 if reachable, else in IRA as
  // 0x40.
  if (!CarriesSafely(TextSet::kUcs2, text)) return std::nullopt;
  if (CarriesSafely(inForce, text)) return inForce;
  if (ucs2Reachable) return TextSet::kUcs2;
  if (CarriesSafely(TextSet::kIra, text)) return TextSet::kIra;
  return std::nullopt;
}

}  // namespace GSM
