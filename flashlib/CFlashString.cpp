/*
 * Converts between narrow and wide text and implements the string class on top of that. Null input
 * is accepted throughout: it converts to empty text, clears on Assign, adds nothing on Append and
 * compares as empty.
 */
#include "flashlib/CFlashString.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace flash {

std::u16string Widen(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  // The unsigned cast prevents sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const WCHAR* p = text; *p; ++p) out.push_back(*p <= 0xFF ? static_cast<char>(*p) : '?');
  return out;
}

}  // namespace flash

CFlashString::CFlashString(int value) { text_ = flash::Widen(std::to_string(value).c_str()); }

CFlashString& CFlashString::Assign(const WCHAR* text) {
  text_ = text ? std::u16string(text) : std::u16string();
  return *this;
}

CFlashString& CFlashString::Append(const WCHAR* text) {
  if (text) text_ += text;
  return *this;
}

CFlashString& CFlashString::AppendAscii(const char* text) {
  text_ += flash::Widen(text);
  return *this;
}

CFlashString& CFlashString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses a copy because vsnprintf consumes its argument list and
  // the second pass needs it intact. A negative or zero length yields empty text.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> buffer(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  text_ = flash::Widen(buffer.data());
  return *this;
}

int CFlashString::CompareNoCase(const WCHAR* text) const {
  const std::u16string other = text ? std::u16string(text) : std::u16string();
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  std::size_t i = 0;
  for (; i < text_.size() && i < other.size(); ++i) {
    const char16_t a = lower(text_[i]);
    const char16_t b = lower(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With equal beginnings the shorter text sorts first: "ab" against "ABC" gives -1.
  if (text_.size() == other.size()) return 0;
  return text_.size() < other.size() ? -1 : 1;
}
