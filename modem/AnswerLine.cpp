/*
 * Reads the fields of a modem line through a moving cursor, and sorts whole lines into final
 * results, unsolicited reports and plain answers. The reading methods share cursor_, which stays
 * between 0 and the line's length, so they must be called in the order of the fields. Text that
 * does not fit raises CX_E_UNEXPECTED_ANSWER. ClassifyLine ignores the cursor and stores its
 * result in the line itself.
 */
#include "modem/AnswerLine.h"

#include <algorithm>
#include <climits>

#include "modem/UnsolicitedPrefixes.h"

namespace GSM {

namespace {

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The final results (3GPP TS 27.007 9.2, 27.005 3.2.5, ITU-T V.250 5.7.1).
constexpr std::u16string_view kOk = u"OK";
constexpr std::u16string_view kCmeError = u"+CME ERROR: ";
constexpr std::u16string_view kCmsError = u"+CMS ERROR: ";
constexpr std::u16string_view kError = u"ERROR";

// A number of spaces and digits that ends the text; -1 when the text is not one.
INT TrailingNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  // Nothing but spaces is not a number, so "+CME ERROR: " without a code is no final result.
  if (i == text.size()) return -1;
  INT value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return -1;
    const INT digit = text[i] - u'0';
    // The test comes before the multiplication, which could overflow. At 214748364 a digit 7 still
    // gives INT_MAX exactly, while an 8 saturates.
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return value;
}

}  // namespace

AnswerLine::AnswerLine(std::u16string text) : Line(std::move(text)) {}

void AnswerLine::SetCursor(INT cursor) { cursor_ = std::clamp(cursor, 0, Length()); }

void AnswerLine::SkipSpaces() {
  while (cursor_ < Length() && Text()[cursor_] == u' ') ++cursor_;
}

// Text shorter than the literal fails the comparison too. The cursor moves only after a match.
void AnswerLine::ExpectLiteral(std::u16string_view literal) {
  std::u16string_view rest = std::u16string_view(Text()).substr(cursor_);
  if (rest.substr(0, literal.size()) != literal) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
  cursor_ += static_cast<INT>(literal.size());
}

void AnswerLine::ExpectChar(char16_t ch) {
  if (!CharIfPresent(ch)) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
}

bool AnswerLine::CharIfPresent(char16_t ch) {
  if (cursor_ < Length() && Text()[cursor_] == ch) {
    ++cursor_;
    return true;
  }
  return false;
}

// Signs are not accepted. When an absent number is allowed, the default is returned with the
// cursor past the spaces; the cursor goes back to the start only before the throw.
INT AnswerLine::ReadNumber(bool mayBeAbsent, INT defaultValue) {
  const INT start = cursor_;
  SkipSpaces();
  if (cursor_ >= Length() || !IsDigit(Text()[cursor_])) {
    if (mayBeAbsent) return defaultValue;
    cursor_ = start;
    CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
  }
  INT value = 0;
  while (cursor_ < Length() && IsDigit(Text()[cursor_])) {
    const INT digit = Text()[cursor_] - u'0';
    // A modem may send any number of digits; saturate instead of overflowing.
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    ++cursor_;
  }
  return value;
}

std::u16string AnswerLine::ReadQuoted(bool mayBeAbsent) {
  const INT start = cursor_;
  SkipSpaces();
  if (!CharIfPresent(u'"')) {
    if (mayBeAbsent) return {};
    cursor_ = start;
    CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
  }
  const std::size_t close = Text().find(u'"', static_cast<std::size_t>(cursor_));
  // Without a closing quote the text runs to the end of the line. For "abc",1 the result is abc
  // and the cursor stops on the comma. A quote inside the text cannot be escaped.
  const std::size_t end = close == std::u16string::npos ? Text().size() : close;
  std::u16string text = Text().substr(static_cast<std::size_t>(cursor_), end - static_cast<std::size_t>(cursor_));
  cursor_ = static_cast<INT>(close == std::u16string::npos ? end : end + 1);
  return text;
}

std::u16string AnswerLine::RestOfLine() {
  std::u16string rest = Text().substr(static_cast<std::size_t>(cursor_));
  cursor_ = Length();
  return rest;
}

// The three results are reset first, so every path that returns without a match leaves a plain
// answer. OK and ERROR must be the whole line: "OK " with a trailing space is a plain answer.
void ClassifyLine(AnswerLine& line) {
  const std::u16string_view text = line.Text();
  line.kind_ = AnswerKind::kAnswer;
  line.finalCode_ = 0;
  line.unsolicitedIndex_ = -1;
  if (text == kOk) {
    line.kind_ = AnswerKind::kFinal;
    return;
  }
  if (text.substr(0, kCmeError.size()) == kCmeError) {
    const INT n = TrailingNumber(text.substr(kCmeError.size()));
    // An error line whose text is not a number is not final here and goes on to the checks below.
    if (n >= 0) {
      line.kind_ = AnswerKind::kFinal;
      line.finalCode_ = CxMakeCmeError(static_cast<DWORD>(n));
      return;
    }
  }
  if (text.substr(0, kCmsError.size()) == kCmsError) {
    const INT n = TrailingNumber(text.substr(kCmsError.size()));
    if (n >= 0) {
      line.kind_ = AnswerKind::kFinal;
      line.finalCode_ = CxMakeCmsError(static_cast<DWORD>(n));
      return;
    }
  }
  if (text == kError) {
    line.kind_ = AnswerKind::kFinal;
    line.finalCode_ = CxMakeLibraryError(CX_E_MODEM_ERROR);
    return;
  }
  // The first matching row wins, so a prefix that begins with another one must stand before it in
  // the table.
  for (std::size_t row = 0; row < kUnsolicitedPrefixes.size(); ++row) {
    const std::u16string_view prefix = kUnsolicitedPrefixes[row];
    if (text.substr(0, prefix.size()) != prefix) continue;
    if (static_cast<int>(row) == kUnsolicitedWanCall &&
        std::count(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(), u',') != 1) {
      // The answer to AT_OWANCALL? carries more fields than the report.
      return;
    }
    line.kind_ = AnswerKind::kUnsolicited;
    line.unsolicitedIndex_ = static_cast<INT>(row);
    return;
  }
}

}  // namespace GSM
