// CString: MFC's wide string class, the members our code uses.
//
// On Linux: the text is a std::u16string of WCHAR (char16_t) that always ends
// in a terminator, so a CString converts implicitly to LPCWSTR as in MFC.
// Differences from MFC:
// - A CString cannot travel through "..." (Format("%s", str) in MFC relies on
//   its one-pointer layout); the compiler refuses it, so pass str.GetString()
//   or (LPCWSTR)str.
// - Case rules (MakeUpper, MakeLower, CompareNoCase) change ASCII letters
//   only, as the Windows runtime does in the "C" locale MFC programs run in.
// - An index outside the text throws std::out_of_range where MFC throws its
//   invalid-argument exception.
// - Narrow text (construction, assignment) is converted through the ANSI code
//   page (1252, see CodePage.h).
// - LoadString finds strings through a loader that the resource family
//   installs with platform::SetStringLoader; without one every load fails.
// Between GetBuffer and ReleaseBuffer only the buffer may be used, as in MFC.
#pragma once

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  ~CString() = default;

  // A null pointer gives an empty string.
  CString(LPCWSTR text);                // implicit, as in MFC
  CString(LPCWSTR text, int length);    // the first length characters (may hold NULs)
  CString(const char* text);            // implicit; through the ANSI code page
  explicit CString(WCHAR ch, int repeat = 1);
  explicit CString(std::u16string_view text);

  CString& operator=(LPCWSTR text);
  CString& operator=(const char* text);
  CString& operator=(WCHAR ch);

  operator LPCWSTR() const { return text_.c_str(); }
  LPCWSTR GetString() const { return text_.c_str(); }
  std::u16string_view View() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty() ? TRUE : FALSE; }
  void Empty() { text_.clear(); }

  WCHAR GetAt(int index) const;
  void SetAt(int index, WCHAR ch);
  WCHAR operator[](int index) const { return GetAt(index); }

  CString& operator+=(const CString& text);
  CString& operator+=(LPCWSTR text);
  CString& operator+=(WCHAR ch);

  // Ordinal comparison by code unit (wcscmp): negative, 0 or positive.
  int Compare(LPCWSTR text) const;
  // The same with ASCII letters folded.
  int CompareNoCase(LPCWSTR text) const;

  // Pieces. Counts and positions are clamped to the text, as MFC does.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;

  // Positions, or -1. A start beyond the text finds nothing.
  int Find(WCHAR ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(WCHAR ch) const;
  int FindOneOf(LPCWSTR chars) const;

  // Each returns the number of replacements or removals.
  int Replace(WCHAR oldCh, WCHAR newCh);
  int Replace(LPCWSTR oldText, LPCWSTR newText);
  int Remove(WCHAR ch);
  // Each returns the new length.
  int Insert(int index, WCHAR ch);
  int Insert(int index, LPCWSTR text);
  int Delete(int index, int count = 1);

  // White space: the C runtime's (tab to carriage return, space) and the
  // Unicode spaces (U+00A0, U+2000-U+200A, U+3000, ...).
  CString& Trim();
  CString& Trim(WCHAR ch);
  CString& Trim(LPCWSTR chars);
  CString& TrimLeft();
  CString& TrimLeft(WCHAR ch);
  CString& TrimLeft(LPCWSTR chars);
  CString& TrimRight();
  CString& TrimRight(WCHAR ch);
  CString& TrimRight(LPCWSTR chars);

  CString& MakeUpper();
  CString& MakeLower();

  // The next token from start on, skipping separators before it; start moves
  // past the token, and becomes -1 (with an empty result) when none is left.
  CString Tokenize(LPCWSTR separators, int& start) const;

  // printf-style formatting with the rules of Format.h. A malformed format
  // leaves the text formatted before the bad directive.
  void Format(LPCWSTR format, ...);
  void FormatV(LPCWSTR format, va_list args);
  void AppendFormat(LPCWSTR format, ...);
  void AppendFormatV(LPCWSTR format, va_list args);

  // Replaces the text with string id of the current resource module (see
  // platform::SetCurrentResourceModule), or of the given module. FALSE, text
  // unchanged, when the string does not exist.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE module, UINT id);

  // A writable buffer of at least minLength characters plus a terminator,
  // holding the current text. ReleaseBuffer(-1) takes the text up to the first
  // NUL; ReleaseBuffer(n) keeps n characters (at most the buffer's size).
  LPWSTR GetBuffer();
  LPWSTR GetBuffer(int minLength);
  // A buffer of exactly length characters (the text is cut or padded with NULs).
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.text_ <=> b.text_; }
  friend std::strong_ordering operator<=>(const CString& a, LPCWSTR b) { return a.Compare(b) <=> 0; }

 private:
  std::size_t Index(int index) const;

  std::u16string text_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCWSTR b);
CString operator+(LPCWSTR a, const CString& b);
CString operator+(const CString& a, WCHAR b);
CString operator+(WCHAR a, const CString& b);

namespace platform {

// Finds string id in a module's string table (module null: the current
// resource module) and returns true with its text, or false when the module
// has no such string.
using StringLoader = bool (*)(HINSTANCE module, UINT id, std::u16string& text);

// Installs the loader behind CString::LoadString (null removes it).
void SetStringLoader(StringLoader loader);

// The module that CString::LoadString(id) reads: null (the program) until the
// application framework makes a language module current (AfxSetResourceHandle).
void SetCurrentResourceModule(HINSTANCE module);
HINSTANCE CurrentResourceModule();

}  // namespace platform
