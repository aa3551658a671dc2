/*
 * Formats and scans printf- and scanf-style text with the Windows meaning of sizes and string
 * widths. For output, Formatter parses each directive into a Spec, fetches its argument and
 * appends to a growing string; the entry points then copy that string out under their own rules
 * for truncation, terminator and return value. For input, Scanner walks a wide string and its
 * format in step and stores through the caller's pointers. Both work on a private copy of the
 * argument list and must fetch in the format's order, because each fetch moves the list on.
 */
#include "platform/core/Format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/core/CodePage.h"

namespace {

constexpr std::size_t kWsprintfLimit = 1024;  // wsprintf's documented buffer limit

// Length modifiers, in Windows meaning.
enum class Size { Default, Char, Short, Long, LongLong, Int32, Int64, Pointer, LongDouble, Wide };

// Tests the limit before reading, so text without a terminator is fine as long as the limit lies
// within it.
template <class C>
std::size_t BoundedLength(const C* s, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

// The step through unsigned char keeps a byte above 0x7F from being sign-extended to 0xFFxx in
// wide output.
template <class C>
void AppendAscii(std::basic_string<C>& out, std::string_view text) {
  for (char ch : text) out.push_back(static_cast<C>(static_cast<unsigned char>(ch)));
}

// Text of the other width, in the output's width.
std::u16string InOutputWidth(std::u16string, std::string_view narrow) { return platform::WideFromAnsi(narrow); }
// The unnamed first parameter only selects the overload by output type, since C++ cannot overload
// on the return type alone.
std::u16string InOutputWidth(std::u16string, std::u16string_view wide) { return std::u16string(wide); }
std::string InOutputWidth(std::string, std::string_view narrow) { return std::string(narrow); }
std::string InOutputWidth(std::string, std::u16string_view wide) { return platform::AnsiFromWide(wide); }

// One parsed directive. A width of 0 means no padding, while a precision of 0 is a real value and
// differs from none.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // none
  Size size = Size::Default;
};

template <class C>
class Formatter {
 public:
  using String = std::basic_string<C>;

  // Copying the list leaves the caller's own list where it was. The copy must be released with
  // va_end, which the destructor does.
  Formatter(String& out, va_list args) : out_(out) { va_copy(args_, args); }
  ~Formatter() { va_end(args_); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  // False at a malformed directive; out then holds the text before it.
  bool Run(const C* f) {
    while (*f) {
      if (*f != '%') {
        out_.push_back(*f++);
        continue;
      }
      ++f;
      Spec spec;
      if (!ParseSpec(f, spec)) return false;
      C conv = *f;
      // The format ended inside a directive, as in "%5". This check also keeps the increment below
      // from passing the terminator.
      if (conv == 0) return false;
      ++f;
      if (!Convert(conv, spec)) return false;
    }
    return true;
  }

 private:
  // Reads flags, width, precision and size in that order: "%-8.3lld" gives left, width 8,
  // precision 3, LongLong. A '*' takes its argument at once, as the width and precision arguments
  // come before the value.
  bool ParseSpec(const C*& f, Spec& spec) {
    // Flags may come in any order. A leading '0' is taken here, so "%08d" means zero padding with
    // width 8.
    for (;; ++f) {
      if (*f == '-') spec.left = true;
      else if (*f == '+') spec.plus = true;
      else if (*f == ' ') spec.space = true;
      else if (*f == '#') spec.alt = true;
      else if (*f == '0') spec.zero = true;
      else break;
    }
    if (*f == '*') {
      ++f;
      int w = va_arg(args_, int);
      // A negative '*' width means left-aligned with the positive width. INT32_MIN has no positive
      // counterpart in an int, so it is clamped.
      if (w < 0) {
        spec.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      spec.width = w;
    } else if (!ReadNumber(f, spec.width)) {
      return false;
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        ++f;
        int p = va_arg(args_, int);
        // A negative '*' precision counts as if none had been given.
        spec.precision = p < 0 ? -1 : p;
      } else {
        // A lone '.' means precision 0.
        spec.precision = 0;
        if (!ReadNumber(f, spec.precision)) return false;
      }
    }
    spec.size = ReadSize(f);
    return true;
  }

  // Digits of a width or precision; false when absurdly large.
  static bool ReadNumber(const C*& f, int& value) {
    // Without digits the value stays as it was and the call succeeds, so a missing width is not an
    // error.
    while (*f >= '0' && *f <= '9') {
      // The test comes before the multiplication: the largest value let through, 100000000,
      // becomes at most 1000000009, which still fits an int.
      if (value > 100000000) return false;
      value = value * 10 + (*f++ - '0');
    }
    return true;
  }

  static Size ReadSize(const C*& f) {
    // Advances f only on a full match. The comparison stops at the first difference, so it cannot
    // run past the format's terminator.
    auto at = [&](const char* s) {
      for (std::size_t i = 0; s[i]; ++i)
        if (f[i] != static_cast<C>(s[i])) return false;
      f += std::strlen(s);
      return true;
    };
    // Longer modifiers must be tried before their own prefixes: with "h" first, "hh" would read as
    // Short and leave an 'h' behind as the conversion.
    if (at("hh")) return Size::Char;
    if (at("h")) return Size::Short;
    if (at("ll")) return Size::LongLong;
    // Numbers treat Long like Default, but it needs its own value because it makes %s and %c wide.
    if (at("l")) return Size::Long;
    if (at("I64")) return Size::Int64;
    if (at("I32")) return Size::Int32;
    if (at("I") || at("z") || at("j") || at("t")) return Size::Pointer;
    if (at("L")) return Size::LongDouble;
    if (at("w")) return Size::Wide;
    return Size::Default;
  }

  // Every directive that takes a value must fetch exactly one argument here, or all later ones
  // would read the wrong one. On false, Run stops at once, since the size of an unknown argument
  // cannot be known.
  bool Convert(C conv, const Spec& spec) {
    switch (conv) {
      case '%':
        out_.push_back('%');
        return true;
      case 'd':
      case 'i':
        FormatSigned(spec);
        return true;
      case 'u':
        FormatUnsigned(spec, FetchUnsigned(spec.size), 10, false);
        return true;
      case 'o':
        FormatUnsigned(spec, FetchUnsigned(spec.size), 8, false);
        return true;
      case 'x':
        FormatUnsigned(spec, FetchUnsigned(spec.size), 16, false);
        return true;
      case 'X':
        FormatUnsigned(spec, FetchUnsigned(spec.size), 16, true);
        return true;
      case 'p':
        FormatPointer(spec);
        return true;
      case 'c':
      case 'C':
        FormatChar(spec, IsWideArgument(conv == 'c', spec.size));
        return true;
      case 's':
      case 'S':
        FormatString(spec, IsWideArgument(conv == 's', spec.size));
        return true;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        FormatDouble(spec, static_cast<char>(conv));
        return true;
      default:  // n (refused), and anything unknown
        return false;
    }
  }

  // Whether a %s/%c argument is wide: the lower-case letter takes the
  // format's own width, the upper-case one the other width, h and l/w force.
  static bool IsWideArgument(bool lowerCase, Size size) {
    if (size == Size::Short) return false;
    if (size == Size::Long || size == Size::Wide) return true;
    // Equality covers both formats: %s in a wide format compares true with true, %S in a narrow
    // one false with false, and both take wide text.
    constexpr bool wideFormat = sizeof(C) == 2;
    return lowerCase == wideFormat;
  }

  // Variadic char and short arguments arrive promoted to int, so they are fetched as int and then
  // cut down: %hhu of 300 prints 44.
  std::uint64_t FetchUnsigned(Size size) {
    switch (size) {
      case Size::Char:
        return static_cast<unsigned char>(va_arg(args_, unsigned int));
      case Size::Short:
        return static_cast<unsigned short>(va_arg(args_, unsigned int));
      case Size::LongLong:
      case Size::Int64:
      case Size::Pointer:
        return va_arg(args_, unsigned long long);
      default:
        // 'l' ends up here as well: a Windows long has 32 bits, so a 64-bit value needs ll, I64 or
        // I.
        return va_arg(args_, unsigned int);
    }
  }

  std::int64_t FetchSigned(Size size) {
    switch (size) {
      case Size::Char:
        // The cast restores the sign of the narrow type: %hhd of 200 prints -56.
        return static_cast<signed char>(va_arg(args_, int));
      case Size::Short:
        return static_cast<short>(va_arg(args_, int));
      case Size::LongLong:
      case Size::Int64:
      case Size::Pointer:
        return va_arg(args_, long long);
      default:
        return va_arg(args_, int);
    }
  }

  void FormatSigned(const Spec& spec) {
    std::int64_t v = FetchSigned(spec.size);
    // Negates in unsigned arithmetic, because the smallest 64-bit value has no positive signed
    // counterpart and negating it directly would overflow.
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // A minus sign wins over '+', and '+' wins over the space flag.
    std::string prefix = v < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    EmitNumber(spec, prefix, Digits(magnitude, 10, false, spec.precision));
  }

  void FormatUnsigned(const Spec& spec, std::uint64_t v, unsigned base, bool upper) {
    std::string digits = Digits(v, base, upper, spec.precision);
    std::string prefix;
    // Zero gets no hex prefix; 255 under %#x prints 0xff.
    if (spec.alt && base == 16 && v != 0) prefix = upper ? "0X" : "0x";
    // Octal '#' guarantees a leading zero but never doubles one: 8 gives 010, and a precision that
    // already padded with zeros adds nothing. The empty result of %#.0o for zero becomes "0".
    if (spec.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
    EmitNumber(spec, prefix, digits);
  }

  void FormatPointer(const Spec& spec) {
    auto v = reinterpret_cast<std::uintptr_t>(va_arg(args_, void*));
    Spec plain = spec;
    // Fixes the digits at two per byte, replacing any precision in the format, so a 64-bit null
    // pointer prints as sixteen zeros with no prefix.
    plain.precision = 2 * static_cast<int>(sizeof(void*));
    plain.zero = false;
    EmitNumber(plain, "", Digits(v, 16, true, plain.precision));
  }

  // Builds the digits lowest first, so precision zeros can be appended cheaply before the final
  // reversal: 42 with precision 5 goes from "24" to "24000" to "00042".
  static std::string Digits(std::uint64_t v, unsigned base, bool upper, int precision) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string d;
    while (v != 0) {
      d.push_back(set[v % base]);
      v /= base;
    }
    if (d.empty() && precision != 0) d = "0";  // %.0d of zero writes nothing
    if (precision > 0 && d.size() < static_cast<std::size_t>(precision))
      d.append(static_cast<std::size_t>(precision) - d.size(), '0');
    std::reverse(d.begin(), d.end());
    return d;
  }

  void EmitNumber(const Spec& spec, const std::string& prefix, const std::string& digits) {
    std::size_t len = prefix.size() + digits.size();
    // Compares before subtracting, since the unsigned difference would wrap to a huge padding when
    // the number is wider than the field.
    std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > len ? spec.width - len : 0;
    // The 0 flag pads between sign and digits; a precision turns it off.
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    // At most one of the three paddings applies. For -42, %06d gives "-00042", %6.3d gives two
    // spaces and "-042", and %-6d gives "-42" and three spaces.
    if (!spec.left && !zeroPad) out_.append(pad, ' ');
    AppendAscii(out_, prefix);
    if (zeroPad) out_.append(pad, '0');
    AppendAscii(out_, digits);
    if (spec.left) out_.append(pad, ' ');
  }

  // Strings and characters are padded with '0' under the 0 flag, as the
  // Windows runtime does.
  void EmitPadded(const Spec& spec, const String& text) {
    std::size_t pad =
        spec.width > 0 && static_cast<std::size_t>(spec.width) > text.size() ? spec.width - text.size() : 0;
    // Padding on the right is always spaces, so the left flag overrides the 0 flag here too.
    if (!spec.left) out_.append(pad, spec.zero ? '0' : ' ');
    out_.append(text);
    if (spec.left) out_.append(pad, ' ');
  }

  void FormatChar(const Spec& spec, bool wide) {
    // Both widths travel as int through the variadic call. The view has an explicit length of 1,
    // so a zero character is written rather than treated as the end.
    int ch = va_arg(args_, int);
    String text;
    if (wide) {
      char16_t w = static_cast<char16_t>(ch);
      text = InOutputWidth(String(), std::u16string_view(&w, 1));
    } else {
      char n = static_cast<char>(ch);
      text = InOutputWidth(String(), std::string_view(&n, 1));
    }
    EmitPadded(spec, text);
  }

  void FormatString(const Spec& spec, bool wide) {
    // The precision limits how far the argument is read, not just what is printed, so a buffer
    // without a terminator can be printed with a precision that stays inside it.
    const std::size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<std::size_t>(spec.precision);
    String text;
    if (wide) {
      const auto* s = va_arg(args_, const char16_t*);
      if (s == nullptr) s = u"(null)";
      text = InOutputWidth(String(), std::u16string_view(s, BoundedLength(s, limit)));
    } else {
      const auto* s = va_arg(args_, const char*);
      if (s == nullptr) s = "(null)";
      text = InOutputWidth(String(), std::string_view(s, BoundedLength(s, limit)));
    }
    if (text.size() > limit) text.resize(limit);
    EmitPadded(spec, text);
  }

  // Floating point goes through the C library's narrow printf, which shares
  // the Windows runtime's output for these conversions (two-digit exponents).
  void FormatDouble(const Spec& spec, char conv) {
    // A float arrives promoted to double, and no size modifier is passed on: on Windows a long
    // double has the format of a double, so L reads a double as well.
    double v = va_arg(args_, double);
    // Rebuilds the directive from the Spec, with any '*' already replaced by its number, so that
    // snprintf needs only the value.
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    if (spec.zero) f += '0';
    if (spec.width > 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += conv;
    // The first call only measures. The second needs one more char for the terminator, which the
    // resize then drops.
    int n = std::snprintf(nullptr, 0, f.c_str(), v);
    if (n <= 0) return;
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), f.c_str(), v);
    text.resize(static_cast<std::size_t>(n));
    AppendAscii(out_, text);
  }

  // Appends straight to the caller's string, which is why the text before a malformed directive is
  // still there after a failure.
  String& out_;
  va_list args_;
};

template <class C>
bool FormatTo(std::basic_string<C>& out, const C* format, va_list args) {
  // A null format fails before anything is written to out.
  if (format == nullptr) return false;
  Formatter<C> formatter(out, args);
  return formatter.Run(format);
}

// _vsnwprintf's rules, for both widths.
template <class C>
int CountedFormat(C* buffer, std::size_t count, const C* format, va_list args) {
  std::basic_string<C> text;
  // Nothing is written to the buffer when the format is malformed or the arguments do not fit
  // together.
  if (!FormatTo(text, format, args) || (buffer == nullptr && count > 0)) return -1;
  if (buffer == nullptr) return static_cast<int>(text.size());  // the size query (null, 0)
  std::size_t n = std::min(text.size(), count);
  std::copy_n(text.data(), n, buffer);
  // Terminates only if there is room. For "abc", a count of 4 writes the terminator and returns 3,
  // a count of 3 returns 3 without a terminator, and a count of 2 writes "ab" and returns -1.
  if (text.size() < count) buffer[text.size()] = 0;
  return text.size() > count ? -1 : static_cast<int>(text.size());
}

// swprintf_s's rules, for both widths.
template <class C>
int SecureFormat(C* buffer, std::size_t size, const C* format, va_list args) {
  // Without room for even a terminator, the buffer cannot be emptied on failure, so this check
  // comes first.
  if (buffer == nullptr || size == 0) return -1;
  std::basic_string<C> text;
  // All or nothing: a size of 4 holds "abc", but "abcd" leaves an empty string and -1, since the
  // terminator needs a place too.
  if (!FormatTo(text, format, args) || text.size() >= size) {
    buffer[0] = 0;
    return -1;
  }
  std::copy_n(text.c_str(), text.size() + 1, buffer);
  return static_cast<int>(text.size());
}

// Formats in full and discards the text. The count leaves out the terminator, so a caller sizing a
// buffer must add one.
template <class C>
int CountOnly(const C* format, va_list args) {
  std::basic_string<C> text;
  if (!FormatTo(text, format, args)) return -1;
  return static_cast<int>(text.size());
}

}  // namespace

// va_end has to run on every path, so the result is kept in a variable first. The variadic
// functions below follow the same pattern.
int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = SecureFormat(buffer, sizeOfBuffer, format, args);
  va_end(args);
  return n;
}

int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, va_list args) {
  return SecureFormat(buffer, sizeOfBuffer, format, args);
}

int sprintf_s(char* buffer, std::size_t sizeOfBuffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = SecureFormat(buffer, sizeOfBuffer, format, args);
  va_end(args);
  return n;
}

int vsprintf_s(char* buffer, std::size_t sizeOfBuffer, const char* format, va_list args) {
  return SecureFormat(buffer, sizeOfBuffer, format, args);
}

int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  // Also protects count - 1 below, which would wrap for a count of 0.
  if (buffer == nullptr || count == 0) return -1;
  va_list args;
  va_start(args, format);
  std::u16string text;
  bool ok = FormatTo(text, format, args);
  va_end(args);
  // Unlike SecureFormat, this keeps what fits: "hello" with a count of 4 leaves "hel" and a
  // terminator, and returns -1. After a malformed directive the text before it is stored in the
  // same way.
  std::size_t n = std::min(text.size(), count - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return ok && text.size() < count ? static_cast<int>(text.size()) : -1;
}

// The result may lack a terminator, as CountedFormat's rules allow when the text fills the buffer.
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CountedFormat(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  return CountedFormat(buffer, count, format, args);
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CountedFormat(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
  return CountedFormat(buffer, count, format, args);
}

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CountOnly(format, args);
  va_end(args);
  return n;
}

int _vscwprintf(const WCHAR* format, va_list args) { return CountOnly(format, args); }

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = CountOnly(format, args);
  va_end(args);
  return n;
}

int _vscprintf(const char* format, va_list args) { return CountOnly(format, args); }

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

// Takes no buffer size, so the caller must provide room for everything up to the limit of 1024
// characters, terminator included.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  std::u16string text;
  if (buffer == nullptr || !FormatTo(text, format, args)) return -1;
  // Longer text is cut to 1023 characters and the cut length is returned, so truncation is not
  // reported. A malformed format returns -1 and leaves the buffer alone.
  std::size_t n = std::min(text.size(), kWsprintfLimit - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace platform {

// The failure result is dropped: a malformed directive yields the text before it, a null format an
// empty string.
std::u16string FormatV(const WCHAR* format, va_list args) {
  std::u16string text;
  FormatTo(text, format, args);
  return text;
}

std::u16string Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatV(format, args);
  va_end(args);
  return text;
}

std::string FormatV(const char* format, va_list args) {
  std::string text;
  FormatTo(text, format, args);
  return text;
}

}  // namespace platform

// ---------------------------------------------------------------------------
// The scanner.

namespace {

constexpr int kEof = -1;

// The range from tab to carriage return also covers line feed, vertical tab and form feed. Other
// Unicode spaces, such as U+00A0, do not count as blank.
bool IsBlank(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base in use, so the caller's single comparison with the base rejects
  // non-digits along with digits that are too high.
  return 99;
}

// pos_ only moves forward. A failed field does not give back what it has read, and scanning ends
// there.
class Scanner {
 public:
  // Borrows the input, which must be terminated and outlive the scanner.
  Scanner(const char16_t* input, va_list args) : in_(input) { va_copy(args_, args); }
  ~Scanner() { va_end(args_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  int Run(const char16_t* f) {
    while (*f) {
      // Blanks in the format match any run of blanks in the input, including none.
      if (IsBlank(*f)) {
        while (IsBlank(*f)) ++f;
        SkipBlanks();
        continue;
      }
      if (*f != '%') {
        // An ordinary character must match exactly and does not skip blanks first, whereas "%%"
        // below does.
        if (AtEnd()) return InputFailure();
        if (in_[pos_] != *f) return assigned_;
        ++pos_;
        ++f;
        continue;
      }
      ++f;
      if (*f == '%') {
        SkipBlanks();
        if (AtEnd()) return InputFailure();
        if (in_[pos_] != '%') return assigned_;
        ++pos_;
        ++f;
        continue;
      }
      Field field;
      // With '*' the field is read and checked as usual, but it takes no argument and does not
      // count in the result.
      field.store = *f != '*';
      if (!field.store) ++f;
      while (*f >= '0' && *f <= '9') {
        if (field.width > 100000000) return assigned_;
        field.width = field.width * 10 + (*f++ - '0');
      }
      field.size = ReadSize(f);
      char16_t conv = *f;
      if (conv == 0) return assigned_;
      ++f;
      Outcome outcome;
      switch (conv) {
        case 'n':
          // Stores how many characters have been read so far. The continue goes back to the format
          // loop, so %n neither counts as an assignment nor marks a conversion as done.
          if (field.store) StoreInteger(field.size, pos_);
          continue;
        case 'd':
        case 'u':
          outcome = ScanInteger(field, 10);
          break;
        case 'i':
          outcome = ScanInteger(field, 0);
          break;
        case 'o':
          outcome = ScanInteger(field, 8);
          break;
        case 'x':
        case 'X':
          outcome = ScanInteger(field, 16);
          break;
        case 's':
        case 'S':
          outcome = ScanString(field, IsWideTarget(conv == 's', field.size));
          break;
        case 'c':
        case 'C':
          outcome = ScanChars(field, IsWideTarget(conv == 'c', field.size));
          break;
        case '[': {
          std::u16string_view set;
          bool negate = false;
          // Moves f past the closing bracket. The set is a view into the format, not a copy.
          if (!ReadScanSet(f, set, negate)) return assigned_;
          outcome = ScanSet(field, IsWideTarget(true, field.size), set, negate);
          break;
        }
        default:
          return assigned_;
      }
      if (outcome == Outcome::InputFailure) return InputFailure();
      if (outcome == Outcome::MatchingFailure) return assigned_;
      // Suppressed fields count here too: "%*d %d" on "5" returns 0 rather than EOF, because the
      // first conversion succeeded.
      converted_ = true;
      if (field.store) ++assigned_;
    }
    return assigned_;
  }

 private:
  enum class Outcome { Ok, InputFailure, MatchingFailure };
  struct Field {
    bool store = true;
    std::size_t width = 0;  // 0: no limit
    Size size = Size::Default;
    std::size_t Limit() const { return width == 0 ? SIZE_MAX : width; }
  };

  // The terminator is the only end mark. Each step forward first makes sure the current character
  // is not it, so in_[pos_] can always be read.
  bool AtEnd() const { return in_[pos_] == 0; }
  void SkipBlanks() {
    while (IsBlank(in_[pos_])) ++pos_;
  }
  // EOF only while no conversion has completed, as the C standard has it.
  int InputFailure() const { return converted_ || assigned_ > 0 ? assigned_ : kEof; }

  static Size ReadSize(const char16_t*& f) {
    auto at = [&](std::u16string_view s) {
      // BoundedLength keeps the view from running past the format's terminator when fewer
      // characters remain than the modifier has.
      if (std::u16string_view(f, BoundedLength(f, s.size())) != s) return false;
      f += s.size();
      return true;
    };
    // Follows the same longest-first order as Formatter's ReadSize; the two lists should stay in
    // step.
    if (at(u"hh")) return Size::Char;
    if (at(u"h")) return Size::Short;
    if (at(u"ll")) return Size::LongLong;
    if (at(u"l")) return Size::Long;
    if (at(u"I64")) return Size::Int64;
    if (at(u"I32")) return Size::Int32;
    if (at(u"I") || at(u"z") || at(u"j") || at(u"t")) return Size::Pointer;
    if (at(u"L")) return Size::LongDouble;
    if (at(u"w")) return Size::Wide;
    return Size::Default;
  }

  // In a wide format, %s/%c/%[ fill WCHAR text, %S/%C 8-bit text; h and l/w force.
  static bool IsWideTarget(bool lowerCase, Size size) {
    if (size == Size::Short) return false;
    if (size == Size::Long || size == Size::Wide) return true;
    return lowerCase;
  }

  void StoreInteger(Size size, std::uint64_t v) {
    switch (size) {
      case Size::Char:
        *va_arg(args_, std::uint8_t*) = static_cast<std::uint8_t>(v);
        break;
      case Size::Short:
        *va_arg(args_, std::uint16_t*) = static_cast<std::uint16_t>(v);
        break;
      case Size::LongLong:
      case Size::Int64:
      case Size::Pointer:
        *va_arg(args_, std::uint64_t*) = v;
        break;
      default:
        *va_arg(args_, std::uint32_t*) = static_cast<std::uint32_t>(v);
        break;
    }
  }

  // base 0: decided by the prefix (0x hex, 0 octal, else decimal).
  Outcome ScanInteger(const Field& field, unsigned base) {
    // Skipped blanks do not count towards the width.
    SkipBlanks();
    if (AtEnd()) return Outcome::InputFailure;
    const std::size_t limit = field.Limit();
    std::size_t used = 0;
    bool negative = false;
    // The sign uses up width: "%2d" on "-12" reads -1 and leaves the 2 for the next directive.
    if ((in_[pos_] == '+' || in_[pos_] == '-') && used < limit) {
      negative = in_[pos_] == '-';
      ++pos_;
      ++used;
    }
    bool anyDigit = false;
    // Decides the base from the prefix. Under %i, "0x1F" gives 31, "017" gives 15, and "08" gives
    // 0 and leaves the 8, which is no octal digit. Under %x the prefix is optional and a plain
    // leading zero keeps base 16.
    if ((base == 16 || base == 0) && used < limit && in_[pos_] == '0') {
      ++pos_;
      ++used;
      anyDigit = true;  // "0" alone, or "0x" without digits, reads as zero
      if (used < limit && (in_[pos_] == 'x' || in_[pos_] == 'X')) {
        ++pos_;
        ++used;
        base = 16;
      } else if (base == 0) {
        base = 8;
      }
    }
    if (base == 0) base = 10;
    std::uint64_t value = 0;
    while (used < limit && !AtEnd()) {
      int d = DigitValue(in_[pos_]);
      if (d >= static_cast<int>(base)) break;
      value = value * base + static_cast<unsigned>(d);  // wraps on overflow
      anyDigit = true;
      ++pos_;
      ++used;
    }
    // Reached with a lone sign or with no digit at all. The sign stays consumed, and nothing is
    // stored.
    if (!anyDigit) return Outcome::MatchingFailure;
    // Unsigned negation gives the two's complement pattern, which StoreInteger then cuts to the
    // target's size.
    if (negative) value = 0 - value;
    if (field.store) StoreInteger(field.size, value);
    return Outcome::Ok;
  }

  // Stores n characters from the input at start, with or without terminator.
  void StoreText(bool wide, std::size_t start, std::size_t n, bool terminate) {
    // The caller's buffer size is not known here, so the field width in the format is the only
    // bound. The buffer needs room for n characters, plus one where a terminator is written.
    std::u16string_view text(in_ + start, n);
    if (wide) {
      char16_t* out = va_arg(args_, char16_t*);
      std::copy(text.begin(), text.end(), out);
      if (terminate) out[n] = 0;
    } else {
      char* out = va_arg(args_, char*);
      std::string narrow = platform::AnsiFromWide(text);  // one byte per character in 1252
      std::copy(narrow.begin(), narrow.end(), out);
      // Uses the converted length, not n, because a surrogate pair shrinks to one '?'.
      if (terminate) out[narrow.size()] = 0;
    }
  }

  Outcome ScanString(const Field& field, bool wide) {
    SkipBlanks();
    if (AtEnd()) return Outcome::InputFailure;
    // The character at pos_ is neither blank nor the end, so at least one is read and the result
    // is never empty.
    std::size_t start = pos_, limit = field.Limit();
    while (pos_ - start < limit && !AtEnd() && !IsBlank(in_[pos_])) ++pos_;
    if (field.store) StoreText(wide, start, pos_ - start, true);
    return Outcome::Ok;
  }

  // Reads width characters (default 1), white space included; at the end of
  // the input it keeps what it read, as the Windows runtime does.
  Outcome ScanChars(const Field& field, bool wide) {
    // Does not skip blanks first, unlike ScanString, so "%c" can return a space.
    if (AtEnd()) return Outcome::InputFailure;
    std::size_t start = pos_, count = field.width == 0 ? 1 : field.width;
    while (pos_ - start < count && !AtEnd()) ++pos_;
    // "%3c" on "ab" stores two characters without a terminator and still counts as a success.
    if (field.store) StoreText(wide, start, pos_ - start, false);
    return Outcome::Ok;
  }

  // The set after "%[": "]" first belongs to the set; false when unclosed.
  static bool ReadScanSet(const char16_t*& f, std::u16string_view& set, bool& negate) {
    // "%[^]abc]" sets negate and yields the set "]abc".
    negate = *f == '^';
    if (negate) ++f;
    const char16_t* start = f;
    if (*f == ']') ++f;
    while (*f && *f != ']') ++f;
    if (*f != ']') return false;
    set = std::u16string_view(start, static_cast<std::size_t>(f - start));
    ++f;
    return true;
  }

  static bool InSet(std::u16string_view set, char16_t c) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      // a-z is a range unless the '-' stands first or last.
      if (i + 2 < set.size() && set[i + 1] == '-') {
        // Sorts the two ends, so "z-a" means the same as "a-z".
        char16_t lo = std::min(set[i], set[i + 2]), hi = std::max(set[i], set[i + 2]);
        if (c >= lo && c <= hi) return true;
        // Together with the loop's own increment this passes all three characters: in "a-f0-9_"
        // the ranges start at 0 and 3, and the '_' is compared alone at 6.
        i += 2;
      } else if (set[i] == c) {
        return true;
      }
    }
    return false;
  }

  Outcome ScanSet(const Field& field, bool wide, std::u16string_view set, bool negate) {
    // Leading blanks are not skipped; they match only if the set accepts them.
    if (AtEnd()) return Outcome::InputFailure;
    std::size_t start = pos_, limit = field.Limit();
    while (pos_ - start < limit && !AtEnd() && InSet(set, in_[pos_]) != negate) ++pos_;
    // An empty match fails and stores nothing, so the caller's buffer keeps its old content.
    if (pos_ == start) return Outcome::MatchingFailure;
    if (field.store) StoreText(wide, start, pos_ - start, true);
    return Outcome::Ok;
  }

  const char16_t* in_;
  std::size_t pos_ = 0;
  int assigned_ = 0;
  // Kept apart from assigned_, which suppressed fields do not raise.
  bool converted_ = false;
  va_list args_;
};

}  // namespace

int swscanf(const WCHAR* input, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = platform::ScanV(input, format, args);
  va_end(args);
  return n;
}

namespace platform {

int ScanV(const WCHAR* input, const WCHAR* format, va_list args) {
  // Null pointers are reported like an empty input, before any argument is fetched.
  if (input == nullptr || format == nullptr) return kEof;
  Scanner scanner(input, args);
  return scanner.Run(format);
}

}  // namespace platform
