#include "modem/AtArgument.h"

#include <iterator>
#include <string_view>

namespace GSM {
namespace {

constexpr char16_t kCtrlZ = 0x1A;

bool Digits(LPCWSTR text, std::size_t least, std::size_t most) {
  if (text == nullptr) return false;
  const std::u16string_view view(text);
  if (view.size() < least || view.size() > most) return false;
  for (char16_t ch : view) {
    if (ch < u'0' || ch > u'9') return false;
  }
  return true;
}

bool NoneOf(LPCWSTR text, std::u16string_view refused) {
  if (text == nullptr) return false;
  return std::u16string_view(text).find_first_of(refused) == std::u16string_view::npos;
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

}  // namespace

bool IsValidPin(LPCWSTR pin) { return Digits(pin, 4, 8); }

bool IsValidPuk(LPCWSTR puk) { return Digits(puk, 8, 8); }

bool IsDiallingNumber(LPCWSTR number) {
  if (number == nullptr) return false;
  std::u16string_view view(number);
  if (!view.empty() && view.front() == u'+') view.remove_prefix(1);
  for (char16_t ch : view) {
    if (!IsDiallingCharacter(ch)) return false;
  }
  return true;
}

bool IsQuotableText(LPCWSTR text) {
  static constexpr char16_t kRefused[] = {u'"', u'\r', u'\n', kCtrlZ};
  return NoneOf(text, std::u16string_view(kRefused, std::size(kRefused)));
}

bool IsUnquotedParameter(LPCWSTR text) {
  static constexpr char16_t kRefused[] = {u'"', u'\r', u'\n', kCtrlZ, u',', u';'};
  return NoneOf(text, std::u16string_view(kRefused, std::size(kRefused)));
}

}  // namespace GSM
