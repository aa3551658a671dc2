/*
 * Converts text between UTF-16 and the 8-bit code pages behind the two Windows conversion calls.
 * Both calls take the same path: check the arguments, turn the caller's code page into a supported
 * one with Resolve, check the flags that page permits, convert the whole input into a local
 * string, and let Deliver copy the result out. A size query or a short buffer therefore costs a
 * full conversion too, and only Deliver writes to the caller's text buffer. Nothing is kept
 * between calls except whether iconv offers the two double-byte pages.
 */
#include "platform/core/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/core/LastError.h"

namespace {

constexpr UINT kCp1252 = 1252;
constexpr UINT kCp949 = 949;
constexpr UINT kCp932 = 932;
constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252, bytes 0x80-0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Only 0x80-0x9F needs the table, since every other byte equals its Unicode value: 0x80 gives
// U+20AC, 0xE9 gives U+00E9.
char16_t Decode1252Byte(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
}

// The 1252 byte of a character, or -1 when the code page lacks it.
int Encode1252Char(char16_t c) {
  // 0x80-0x9F is left to the table search, because most of those bytes hold other characters:
  // U+0085 is not in the table and yields -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  // The index is the byte's offset from 0x80: U+201C sits at index 19, so it becomes 0x93.
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

void Decode1252(std::string_view in, std::u16string& out) {
  out.reserve(in.size());
  for (char ch : in) out.push_back(Decode1252Byte(static_cast<unsigned char>(ch)));
}

// Sets usedDefault but never clears it, so the caller must start it at false.
void Encode1252(std::u16string_view in, char defaultChar, bool& usedDefault, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    int b = Encode1252Char(in[i]);
    if (b < 0) {
      usedDefault = true;
      out.push_back(defaultChar);
      // A surrogate pair is one character: one default character for both.
      if (in[i] >= 0xD800 && in[i] < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
          in[i + 1] < 0xE000)
        ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
}

// Splits a character above U+FFFF into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top
// ten bits (0x3D) give 0xD83D and low ten bits (0x200) give 0xDE00. The value must not exceed
// U+10FFFF, which DecodeUtf8 ensures through its byte ranges.
void AppendUtf16(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 to UTF-16 (Unicode 15, 3.9 "U+FFFD substitution of maximal subparts").
// Returns false at the first invalid sequence when strict.
bool DecodeUtf8(std::string_view in, bool strict, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The number of continuation bytes that the lead byte announces.
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Stray continuation bytes, 0xC0 and 0xC1 (which could only start overlong forms) and
      // 0xF5-0xFF end up here. Each one is replaced on its own.
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < need; ++k, ++j) {
      // Only the second byte has a range that depends on the lead byte; later ones take any
      // continuation byte.
      unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      // The length test must come first, as it keeps p[j] inside the input when a sequence is cut
      // off at the end.
      if (j >= n || p[j] < lower || p[j] > upper) {
        valid = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    if (!valid) {
      if (strict) return false;
      out.push_back(kReplacement);
      // The byte that did not fit is decoded afresh: E2 82 41 gives one U+FFFD and then 'A'. In ED
      // A0 80 the second byte already fails, so each of the three bytes gives its own U+FFFD.
      i = j;  // the lead byte and the continuation bytes that fitted
      continue;
    }
    AppendUtf16(cp, out);
    i = j;
  }
  return true;
}

// The lead byte carries the length and the top bits, each following byte six more: U+00E9 becomes
// C3 A9. Surrogate values are not checked here; EncodeUtf8 pairs or replaces them first.
void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns false at the first unpaired surrogate when strict.
bool EncodeUtf8(std::u16string_view in, bool strict, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c >= 0xD800 && c < 0xE000) {
      // A high surrogate counts only with a low one right after it. A lone low surrogate, or a
      // high one at the end of the input, falls through to the error handling.
      if (c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
        AppendUtf8(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00), out);
        ++i;
        continue;
      }
      if (strict) return false;
      AppendUtf8(kReplacement, out);
      continue;
    }
    AppendUtf8(c, out);
  }
  return true;
}

// One iconv descriptor for the length of a call (descriptors keep shift state
// and are not shared between threads).
class Iconv {
 public:
  // The object owns the descriptor. It cannot be copied, since two owners would close the same
  // descriptor twice.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts exactly the given bytes; false when iconv rejects any of them.
  bool Convert(const char* in, std::size_t inLen, char* out, std::size_t outCap, std::size_t& outLen) {
    // Puts the descriptor back in its initial state, so that a sequence rejected earlier cannot
    // affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    std::size_t srcLeft = inLen, dstLeft = outCap;
    // Unread input counts as failure too, so a caller can rely on all inLen bytes having been
    // used. outLen is set only on success.
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0)
      return false;
    outLen = outCap - dstLeft;
    return true;
  }

 private:
  iconv_t cd_;
};

constexpr const char* kIconv949 = "CP949";
// The byte order is named explicitly so that iconv writes no byte order mark, which would break
// the two-byte results the decoders expect.
constexpr const char* kIconvUtf16 = "UTF-16LE";

constexpr const char* kIconv932 = "CP932";

// The probe opens a descriptor once and keeps the answer for the life of the process.
// Initialization of a local static is thread-safe in C++.
bool Have949() {
  static const bool have = Iconv(kIconvUtf16, kIconv949).ok();
  return have;
}

bool Have932() {
  static const bool have = Iconv(kIconvUtf16, kIconv932).ok();
  return have;
}

// Shift JIS lead bytes; 0xA1-0xDF are single-byte half-width katakana.
bool IsLead932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Converts one character at a time rather than the whole text, so that a bad sequence can be
// located and replaced without losing its neighbours. Without the converter it returns false
// whatever strict says; Resolve has ruled that case out beforehand.
bool Decode932(std::string_view in, bool strict, std::u16string& out) {
  Iconv cd(kIconvUtf16, kIconv932);
  if (!cd.ok()) return false;
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t width = IsLead932(b) ? 2 : 1;
    char wide[8];
    std::size_t len = 0;
    // The bounds test comes first, so a lead byte at the very end is never read past. A length of
    // 2 means exactly one UTF-16 unit; other results count as invalid.
    if (i + width <= in.size() && cd.Convert(in.data() + i, width, wide, sizeof wide, len) && len == 2) {
      // Joins the little-endian pair, low byte first. The casts to unsigned char prevent sign
      // extension from spoiling the other half.
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[0]) |
                                          (static_cast<unsigned char>(wide[1]) << 8)));
      i += width;
      continue;
    }
    if (strict) return false;
    out.push_back(kReplacement);
    // Skips only one byte, so the byte after a bad lead byte gets its own chance: 0x81 0x20 gives
    // U+FFFD and then a space.
    ++i;
  }
  return true;
}

// Bytes 0x00-0x7F are ASCII in 949; others start a double-byte character.
bool Decode949(std::string_view in, bool strict, std::u16string& out) {
  // Works as Decode932 does, except that every byte from 0x80 up needs a second one; there are no
  // single-byte characters in that range here.
  Iconv cd(kIconvUtf16, kIconv949);
  if (!cd.ok()) return false;
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char wide[8];
    std::size_t len = 0;
    if (i + 1 < in.size() && cd.Convert(in.data() + i, 2, wide, sizeof wide, len) && len == 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[0]) |
                                          (static_cast<unsigned char>(wide[1]) << 8)));
      i += 2;
      continue;
    }
    if (strict) return false;
    out.push_back(kReplacement);
    ++i;
  }
  return true;
}

// Characters below 0x80 are ASCII; the others go through the converter.
void EncodeDbcs(const char* iconvName, std::u16string_view in, std::string_view defaultChar, bool& usedDefault,
                std::string& out) {
  // A failed open is not reported: every character from 0x80 up then becomes the default.
  Iconv cd(iconvName, kIconvUtf16);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // The unit is laid out low byte first to match UTF-16LE.
    char wide[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    char bytes[8];
    std::size_t len = 0;
    // Surrogates stay away from the converter, as one unit of a pair is not a character by itself.
    if (cd.ok() && !(c >= 0xD800 && c < 0xE000) && cd.Convert(wide, 2, bytes, sizeof bytes, len) &&
        len > 0) {
      out.append(bytes, len);
      continue;
    }
    usedDefault = true;
    out.append(defaultChar);
    // A pair gets one default between its two units, as in Encode1252; an unpaired surrogate gets
    // one as well.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
      ++i;
  }
}

// The code page a caller's value stands for, or 0 when we do not offer it.
UINT Resolve(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case kCp1252:
      return kCp1252;
    case CP_UTF8:
      return CP_UTF8;
    case kCp949:
      return Have949() ? kCp949 : 0;
    case kCp932:
      return Have932() ? kCp932 : 0;
    default:
      return 0;
  }
}

bool Overlap(const void* a, std::size_t aLen, const void* b, std::size_t bLen) {
  // Compares integers because ordering pointers into unrelated objects is unspecified. The ranges
  // are half-open, so buffers that merely touch do not overlap: 10 bytes at 100 and an output
  // starting at 110 pass.
  auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bLen && pb < pa + aLen;
}

// Returns 0, the failure value of both calls, so that a caller can set the error and leave in one
// statement.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Hands a converted text to the caller's buffer under the Windows rules.
template <class Char>
int Deliver(const std::basic_string<Char>& text, Char* out, int cap) {
  // A size query returns before the buffer is used, so out may be null here.
  if (cap == 0) return static_cast<int>(text.size());
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(cap));
  // Copies what fits before reporting the shortage: five characters into room for three leave
  // three written, and the call returns 0. No terminator is added; the text holds one only if the
  // input length included it.
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  if (text.size() > static_cast<std::size_t>(cap)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<int>(text.size());
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  // These checks must precede strlen, which would read through a null pointer. Lengths below -1
  // would turn into huge sizes in the cast further down.
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  std::size_t inLen = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  // The output size is converted to bytes, since Overlap works on addresses. A size query has no
  // output to compare.
  if (cchWideChar > 0 &&
      Overlap(lpMultiByteStr, inLen, lpWideCharStr, static_cast<std::size_t>(cchWideChar) * sizeof(WCHAR)))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT page = Resolve(CodePage);
  // The page is settled before the flags because the permitted flags depend on it. An unknown page
  // thus reports ERROR_INVALID_PARAMETER even if the flags are wrong too.
  if (page == 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if (dwFlags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;

  std::string_view in(lpMultiByteStr, inLen);
  std::u16string text;
  bool ok = true;
  switch (page) {
    // This page cannot fail, with or without strict: each byte has a character.
    case kCp1252:
      Decode1252(in, text);
      break;
    case CP_UTF8:
      ok = DecodeUtf8(in, strict, text);
      break;
    case kCp949:
      ok = Decode949(in, strict, text);
      break;
    case kCp932:
      ok = Decode932(in, strict, text);
      break;
  }
  if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return Deliver(text, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  // The length counts 16-bit units, not characters, so a surrogate pair counts as two.
  std::size_t inLen = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                        : static_cast<std::size_t>(cchWideChar);
  if (cbMultiByte > 0 &&
      Overlap(lpWideCharStr, inLen * sizeof(WCHAR), lpMultiByteStr, static_cast<std::size_t>(cbMultiByte)))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT page = Resolve(CodePage);
  if (page == 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if (dwFlags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  // UTF-8 represents every character: a default character has no meaning.
  if (page == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);

  std::u16string_view in(lpWideCharStr, inLen);
  std::string text;
  bool usedDefault = false;
  switch (page) {
    case kCp1252:
      // The page is single-byte, so only the first byte of the caller's default is used.
      Encode1252(in, lpDefaultChar ? lpDefaultChar[0] : '?', usedDefault, text);
      break;
    case CP_UTF8:
      if (!EncodeUtf8(in, (dwFlags & WC_ERR_INVALID_CHARS) != 0, text)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      break;
    case kCp949: {
      // The default may be one character of 949: one byte or a lead and a trail byte.
      std::string_view def = lpDefaultChar ? std::string_view(lpDefaultChar, strnlen(lpDefaultChar, 2)) : "?";
      EncodeDbcs(kIconv949, in, def, usedDefault, text);
      break;
    }
    case kCp932: {
      std::string_view def = lpDefaultChar ? std::string_view(lpDefaultChar, strnlen(lpDefaultChar, 2)) : "?";
      EncodeDbcs(kIconv932, in, def, usedDefault, text);
      break;
    }
  }
  // Written before Deliver, so the flag is also valid after a size query or a buffer that was too
  // small. Earlier failures leave it untouched.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return Deliver(text, lpMultiByteStr, cbMultiByte);
}

BOOL IsValidCodePage(UINT CodePage) {
  // CP_ACP and friends are placeholders for the caller, not code pages.
  if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_THREAD_ACP) return FALSE;
  return Resolve(CodePage) != 0 ? TRUE : FALSE;
}

// Must stay equal to what Resolve gives for CP_ACP, or text converted by number and by placeholder
// would differ.
UINT GetACP() { return kCp1252; }
UINT GetOEMCP() { return kCp1252; }

namespace platform {

// Yields exactly one character per byte, so it never fails and keeps embedded zeros.
std::u16string WideFromAnsi(std::string_view text) {
  std::u16string out;
  Decode1252(text, out);
  return out;
}

// The result can be shorter than the input, since a surrogate pair shrinks to a single '?'.
std::string AnsiFromWide(std::u16string_view text) {
  std::string out;
  bool usedDefault = false;
  Encode1252(text, '?', usedDefault, out);
  return out;
}

}  // namespace platform
