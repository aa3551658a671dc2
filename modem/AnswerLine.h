// One line received from the modem, decoded, classified and ready to be read
// with a cursor.
//
// The reading operations are those with which the command families and the
// unsolicited dispatcher take an answer apart; each one that finds the line
// in another form throws CX_E_UNEXPECTED_ANSWER and leaves the cursor where it
// was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modem/CxResult.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Line {
 public:
  explicit Line(std::u16string text) : text_(std::move(text)) {}
  virtual ~Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const std::u16string& Text() const { return text_; }
  INT Length() const { return static_cast<INT>(text_.size()); }

 private:
  std::u16string text_;
};

enum class AnswerKind : INT {
  kAnswer = 0,       // an answer line of the command in flight
  kFinal = 1,        // a final result: OK, ERROR, +CME ERROR, +CMS ERROR
  kUnsolicited = 2,  // begins with a prefix of kUnsolicitedPrefixes
};

class AnswerLine : public Line {
 public:
  // Decodes nothing: text is the line as DecodeAnswerLine made it. The kind,
  // final code and unsolicited row come from ClassifyLine.
  explicit AnswerLine(std::u16string text);

  AnswerKind Kind() const { return kind_; }
  // 0 for "OK", else the failure code of the final result.
  HRESULT FinalCode() const { return finalCode_; }
  // Row of kUnsolicitedPrefixes, -1 for other lines.
  INT UnsolicitedIndex() const { return unsolicitedIndex_; }

  INT Cursor() const { return cursor_; }
  void SetCursor(INT cursor);
  bool AtEnd() const { return cursor_ >= Length(); }

  // The text at the cursor must begin with literal (case-sensitive); the
  // cursor moves past it. An empty literal always matches.
  void ExpectLiteral(std::u16string_view literal);
  // The character at the cursor must be ch (no spaces skipped).
  void ExpectChar(char16_t ch);
  // Moves past ch and returns true when it stands at the cursor.
  bool CharIfPresent(char16_t ch);
  // Skips spaces; reads an unsigned decimal number. A run of digits beyond
  // INT_MAX is read whole and gives INT_MAX. Without a digit: the default when
  // the number may be absent, else CX_E_UNEXPECTED_ANSWER.
  INT ReadNumber(bool mayBeAbsent = false, INT defaultValue = 0);
  // Skips spaces; the text between a double quote and the next one (or the
  // end of the line), the cursor behind the closing quote. Without an opening
  // quote: empty text when the string may be absent, else
  // CX_E_UNEXPECTED_ANSWER.
  std::u16string ReadQuoted(bool mayBeAbsent = false);
  // The text from the cursor to the end of the line; the cursor moves to the end.
  std::u16string RestOfLine();

 private:
  friend void ClassifyLine(AnswerLine& line);
  void SkipSpaces();

  INT cursor_ = 0;
  AnswerKind kind_ = AnswerKind::kAnswer;
  HRESULT finalCode_ = 0;
  INT unsolicitedIndex_ = -1;
};

// Sets the kind, final code and unsolicited row of a line: the final results
// "OK" (whole line), "+CME ERROR: " n and "+CMS ERROR: " n (a decimal number,
// leading spaces allowed, that ends the line) and "ERROR" (whole line) are
// tried in that order, then the prefixes of kUnsolicitedPrefixes; "_OWANCALL:"
// counts only when exactly one comma follows it. Anything else is an answer.
void ClassifyLine(AnswerLine& line);

}  // namespace GSM
