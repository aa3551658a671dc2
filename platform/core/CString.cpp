/*
 * Implements the string operations on one std::u16string member, translating between int positions
 * with -1 results and the unsigned sizes of the standard library. Incoming pointers pass through a
 * helper that turns null into empty text, and most positions and counts are clamped before the
 * standard call, which would otherwise throw. Operations whose argument may point into the string
 * itself finish reading it before they change the text. Formatting and resource loading hand over
 * to platform functions and then store the result. The string loader and the current resource
 * module are process-wide and atomic; the strings themselves have no locking.
 */
#include "platform/core/CString.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/core/CodePage.h"
#include "platform/core/Format.h"

namespace {

// Each of the two values is atomic by itself, but they are not changed as a pair: a load on
// another thread can see the new loader with the old module.
std::atomic<platform::StringLoader> g_stringLoader{nullptr};
std::atomic<HINSTANCE> g_currentResourceModule{nullptr};

// The null test is required, as a view built from a null pointer is undefined. The view ends at
// the first NUL and owns nothing, so it must not outlive the text.
std::u16string_view ViewOf(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The zero-width space U+200B lies just outside the U+2000 to U+200A range, so trimming leaves it
// in place.
bool IsWhiteSpace(WCHAR c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

WCHAR FoldAscii(WCHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + ('a' - 'A')) : c; }

// If high were below low, high would win. Callers avoid that by clamping a position before they
// subtract it from the length.
int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

template <class Pred>
void TrimLeftWhile(std::u16string& text, Pred pred) {
  // The characters to drop are counted first and removed in one erase, so the rest of the text
  // moves once.
  std::size_t i = 0;
  while (i < text.size() && pred(text[i])) ++i;
  text.erase(0, i);
}

template <class Pred>
void TrimRightWhile(std::u16string& text, Pred pred) {
  std::size_t n = text.size();
  while (n > 0 && pred(text[n - 1])) --n;
  text.resize(n);
}

// The lambda keeps a view and not a copy, so chars must stay alive during the trim. A null or
// empty set matches nothing and trims nothing.
auto InSet(LPCWSTR chars) {
  return [set = ViewOf(chars)](WCHAR c) { return set.find(c) != std::u16string_view::npos; };
}

}  // namespace

CString::CString(LPCWSTR text) : text_(ViewOf(text)) {}

// Unlike the constructor above, this does not stop at a NUL, so the caller must supply length
// readable characters.
CString::CString(LPCWSTR text, int length) {
  if (text && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(const char* text) : text_(text ? platform::WideFromAnsi(text) : std::u16string()) {}

// A negative repeat gives an empty string; cast directly to size_t it would become a huge count.
CString::CString(WCHAR ch, int repeat) : text_(static_cast<std::size_t>(std::max(repeat, 0)), ch) {}

CString::CString(std::u16string_view text) : text_(text) {}

CString& CString::operator=(LPCWSTR text) {
  text_ = ViewOf(text);  // safe when text points into this string
  return *this;
}

CString& CString::operator=(const char* text) {
  text_ = text ? platform::WideFromAnsi(text) : std::u16string();
  return *this;
}

CString& CString::operator=(WCHAR ch) {
  text_.assign(1, ch);
  return *this;
}

// The one bounds check behind GetAt and SetAt. For "abc" the indexes 0 to 2 pass, while -1 and 3
// throw; the terminator cannot be reached this way.
std::size_t CString::Index(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= text_.size())
    throw std::out_of_range("CString index outside the text");
  return static_cast<std::size_t>(index);
}

WCHAR CString::GetAt(int index) const { return text_[Index(index)]; }

void CString::SetAt(int index, WCHAR ch) { text_[Index(index)] = ch; }

CString& CString::operator+=(const CString& text) {
  text_ += text.text_;
  return *this;
}

CString& CString::operator+=(LPCWSTR text) {
  text_ += std::u16string(ViewOf(text));  // a copy first: text may point into this string
  return *this;
}

CString& CString::operator+=(WCHAR ch) {
  text_ += ch;
  return *this;
}

// The whole text, embedded NULs included, is compared with an argument that ends at its first NUL.
// A string holding a NUL is therefore never equal to its own LPCWSTR.
int CString::Compare(LPCWSTR text) const {
  int c = std::u16string_view(text_).compare(ViewOf(text));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Letters fold to lower case, which also affects order: "_" sorts before "Z" here but after it in
// Compare. When the common part matches, the shorter text is smaller, so "AB" against "abc" gives
// -1.
int CString::CompareNoCase(LPCWSTR text) const {
  std::u16string_view other = ViewOf(text);
  std::size_t n = std::min(text_.size(), other.size());
  for (std::size_t i = 0; i < n; ++i) {
    WCHAR a = FoldAscii(text_[i]), b = FoldAscii(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return text_.size() == other.size() ? 0 : text_.size() < other.size() ? -1 : 1;
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // The position is clamped first because the limit for count depends on it. "hello".Mid(3, 10)
  // becomes position 3, count 2, giving "lo". A negative first moves to 0 without shortening
  // count, so Mid(-1, 2) gives "he".
  first = Clamp(first, 0, GetLength());
  count = Clamp(count, 0, GetLength() - first);
  return CString(std::u16string_view(text_).substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  // Clamped before the subtraction, so Right(9) of "hello" starts at 0 and returns the whole text.
  count = Clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

int CString::Find(WCHAR ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  std::size_t at = text_.find(ch, static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  // Start may equal the length here, unlike in the character search, so an empty sub is found at
  // the very end. A null sub is not treated as empty and finds nothing.
  if (sub == nullptr || start < 0 || start > GetLength()) return -1;
  std::size_t at = text_.find(sub, static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR ch) const {
  std::size_t at = text_.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCWSTR chars) const {
  std::u16string_view set = ViewOf(chars);
  if (set.empty()) return -1;
  // The earliest position in the text wins, whatever the order in the set: "abc" searched for "ca"
  // gives 0.
  std::size_t at = text_.find_first_of(set);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(WCHAR oldCh, WCHAR newCh) {
  int count = 0;
  for (WCHAR& c : text_) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
  // Copies: either argument may point into this string.
  const std::u16string from(ViewOf(oldText)), to(ViewOf(newText));
  // An empty pattern would match at every position without moving pos on, and the loop below would
  // not end.
  if (from.empty()) return 0;
  std::u16string result;
  int count = 0;
  std::size_t pos = 0;
  // The search runs over the original text and continues after each match, so inserted text is not
  // searched again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba" and a
  // count of 1.
  for (std::size_t at; (at = text_.find(from, pos)) != std::u16string::npos; pos = at + from.size()) {
    result.append(text_, pos, at - pos);
    result += to;
    ++count;
  }
  result.append(text_, pos, std::u16string::npos);
  text_ = std::move(result);
  return count;
}

int CString::Remove(WCHAR ch) {
  std::size_t before = text_.size();
  std::erase(text_, ch);
  return static_cast<int>(before - text_.size());
}

int CString::Insert(int index, WCHAR ch) {
  // A negative index inserts at the front and one beyond the end appends.
  text_.insert(static_cast<std::size_t>(Clamp(index, 0, GetLength())), 1, ch);
  return GetLength();
}

int CString::Insert(int index, LPCWSTR text) {
  std::u16string piece(ViewOf(text));
  text_.insert(static_cast<std::size_t>(Clamp(index, 0, GetLength())), piece);
  return GetLength();
}

int CString::Delete(int index, int count) {
  index = Clamp(index, 0, GetLength());
  count = Clamp(count, 0, GetLength() - index);
  text_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  return GetLength();
}

// Trimming the right end first leaves fewer characters for TrimLeft to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(WCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(LPCWSTR chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::TrimLeft() {
  TrimLeftWhile(text_, IsWhiteSpace);
  return *this;
}

CString& CString::TrimLeft(WCHAR ch) {
  TrimLeftWhile(text_, [ch](WCHAR c) { return c == ch; });
  return *this;
}

CString& CString::TrimLeft(LPCWSTR chars) {
  TrimLeftWhile(text_, InSet(chars));
  return *this;
}

CString& CString::TrimRight() {
  TrimRightWhile(text_, IsWhiteSpace);
  return *this;
}

CString& CString::TrimRight(WCHAR ch) {
  TrimRightWhile(text_, [ch](WCHAR c) { return c == ch; });
  return *this;
}

CString& CString::TrimRight(LPCWSTR chars) {
  TrimRightWhile(text_, InSet(chars));
  return *this;
}

CString& CString::MakeUpper() {
  for (WCHAR& c : text_)
    if (c >= 'a' && c <= 'z') c = static_cast<WCHAR>(c - ('a' - 'A'));
  return *this;
}

CString& CString::MakeLower() {
  for (WCHAR& c : text_) c = FoldAscii(c);
  return *this;
}

// Runs of separators count as one, so no empty tokens come out. "a,,b" split at "," from 0 gives
// "a" with start 2, then "b" with start 5, then an empty result with start -1. Callers should loop
// until start is -1. An empty separator set returns the rest as one token.
CString CString::Tokenize(LPCWSTR separators, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  std::u16string_view set = ViewOf(separators);
  std::size_t from = set.empty() ? static_cast<std::size_t>(start) : text_.find_first_not_of(set, static_cast<std::size_t>(start));
  if (from == std::u16string::npos) {
    start = -1;
    return CString();
  }
  std::size_t to = set.empty() ? text_.size() : text_.find_first_of(set, from);
  if (to == std::u16string::npos) to = text_.size();
  // This steps over the separator. After the last token it may be one past the length, which the
  // check at the top turns into -1 on the next call.
  start = static_cast<int>(to) + 1;
  return CString(std::u16string_view(text_).substr(from, to - from));
}

void CString::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// The new text is complete before the old one is replaced, so arguments may point into this
// string.
void CString::FormatV(LPCWSTR format, va_list args) { text_ = platform::FormatV(format, args); }

void CString::AppendFormat(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::AppendFormatV(LPCWSTR format, va_list args) { text_ += platform::FormatV(format, args); }

BOOL CString::LoadString(UINT id) { return LoadString(platform::CurrentResourceModule(), id); }

BOOL CString::LoadString(HINSTANCE module, UINT id) {
  // Read once into a local, so the pointer tested is the pointer called even if another thread
  // changes the loader in between.
  platform::StringLoader loader = g_stringLoader.load();
  // The loader fills a local, which keeps the current text unchanged when the load fails.
  std::u16string text;
  if (loader == nullptr || !loader(module, id, text)) return FALSE;
  text_ = std::move(text);
  return TRUE;
}

LPWSTR CString::GetBuffer() { return GetBuffer(0); }

LPWSTR CString::GetBuffer(int minLength) {
  // Growing pads with NULs and changes the length: "abc" reports 10 after GetBuffer(10) until
  // ReleaseBuffer cuts it back. A smaller minLength does not shorten the text.
  if (minLength > GetLength()) text_.resize(static_cast<std::size_t>(minLength));
  return text_.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  text_.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text_.data();
}

// With "hi" and a NUL written into a buffer of 10, -1 gives length 2, 4 keeps four characters
// including NULs, and 50 is capped at 10.
void CString::ReleaseBuffer(int newLength) {
  // The string's own terminator stops the search at the buffer's end.
  std::size_t n = newLength < 0 ? std::char_traits<char16_t>::length(text_.c_str())
                                : std::min(static_cast<std::size_t>(newLength), text_.size());
  text_.resize(n);
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, LPCWSTR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(LPCWSTR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString& a, WCHAR b) {
  CString r(a);
  r += b;
  return r;
}

CString operator+(WCHAR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

namespace platform {

void SetStringLoader(StringLoader loader) { g_stringLoader.store(loader); }

// Affects later loads by id; strings loaded earlier keep their text.
void SetCurrentResourceModule(HINSTANCE module) { g_currentResourceModule.store(module); }

HINSTANCE CurrentResourceModule() { return g_currentResourceModule.load(); }

}  // namespace platform
