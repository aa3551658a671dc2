// The library's small wide-character string: a heap buffer that always ends
// with a NUL, not shared. Formatting takes a narrow printf format (the library's
// texts are ASCII) and widens the result.
#pragma once

#include <string>

#include "platform/core/WinTypes.h"

class CFlashString {
 public:
  CFlashString() = default;
  explicit CFlashString(const WCHAR* text) { Assign(text); }
  explicit CFlashString(int value);

  CFlashString& Assign(const WCHAR* text);
  CFlashString& Append(const WCHAR* text);
  CFlashString& AppendAscii(const char* text);
  // printf-style, narrow format; the result is widened byte by byte.
  CFlashString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // 0 when equal ignoring ASCII case.
  int CompareNoCase(const WCHAR* text) const;

  const WCHAR* Text() const { return text_.c_str(); }
  std::size_t Length() const { return text_.size(); }
  bool Empty() const { return text_.empty(); }
  void Free() { std::u16string().swap(text_); }

 private:
  std::u16string text_;
};

namespace flash {
// Widens ASCII/Latin-1 bytes.
std::u16string Widen(const char* text);
// Narrows wide text (characters above 0xFF become '?').
std::string Narrow(const WCHAR* text);
}  // namespace flash
