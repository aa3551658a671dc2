/*
 * Checks the parser for single modem answer lines with two table-driven tests. The first
 * classifies a whole line and compares its kind, its result code and its unsolicited row; the
 * second runs one read operation from a given cursor position and compares the returned text and
 * the new cursor. Small factory functions wrap the read operations as callables, so that calls
 * with different arguments and return types fit one table. A separate test ties the named row
 * constants to the prefix table they index.
 */
#include "modem/AnswerLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "modem/UnsolicitedPrefixes.h"

namespace GSM {
namespace {

// One line and what its classification must give. The test compares the last two columns for every
// kind, so a row whose line is not a final result still needs code 0, and one that is not
// unsolicited needs row -1.
struct ClassifyCase {
  const char* label;
  std::u16string line;
  AnswerKind kind;
  HRESULT code;  // final results
  INT row;       // unsolicited results, else -1
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.label; }

class ClassifyTable : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTable, KindCodeAndRow) {
  const ClassifyCase& c = GetParam();
  AnswerLine line(c.line);
  // The getters below report what this call stores in the line, so it has to come first.
  ClassifyLine(line);
  EXPECT_EQ(line.Kind(), c.kind) << c.label;
  EXPECT_EQ(line.FinalCode(), c.code) << c.label;
  EXPECT_EQ(line.UnsolicitedIndex(), c.row) << c.label;
}

// A bare ERROR carries no number of its own, so it is expected as a library error code.
constexpr HRESULT kModemError = CxMakeLibraryError(CX_E_MODEM_ERROR);

// The number of a numbered error appears in the low 16 bits of the code: CME 10 is 0x000A under
// 0x8401, CME 769 is 0x0301, and CMS 500 is 0x01F4 under 0x8402. Near misses, such as a trailing
// space after OK or a sign before the number, must come out as plain answers, because a line
// wrongly taken as final would end a command early.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyTable,
    testing::Values(
        ClassifyCase{"OK", u"OK", AnswerKind::kFinal, 0, -1},
        ClassifyCase{"OK followed by a character is an answer", u"OK ", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"OK with a text after it is an answer", u"OKAY", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"lower-case ok is an answer", u"ok", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"ERROR", u"ERROR", AnswerKind::kFinal, kModemError, -1},
        ClassifyCase{"ERROR with text is an answer", u"ERROR: 3", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"CME error", u"+CME ERROR: 10", AnswerKind::kFinal, static_cast<HRESULT>(0x8401000Au), -1},
        ClassifyCase{"CME error with leading spaces", u"+CME ERROR:   769", AnswerKind::kFinal,
                     static_cast<HRESULT>(0x84010301u), -1},
        ClassifyCase{"CME error with a text after the number", u"+CME ERROR: 10 X", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"CME error with no number", u"+CME ERROR: ", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"CME error in words (verbose mode)", u"+CME ERROR: SIM not inserted", AnswerKind::kAnswer, 0,
                     -1},
        ClassifyCase{"CME error without the space", u"+CME ERROR:10", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"CMS error", u"+CMS ERROR: 500", AnswerKind::kFinal, static_cast<HRESULT>(0x840201F4u), -1},
        ClassifyCase{"CMS error with a sign", u"+CMS ERROR: -1", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"registration report", u"+CREG: 1", AnswerKind::kUnsolicited, 0, 5},
        ClassifyCase{"registration query answer", u"+CREG: 1,5", AnswerKind::kUnsolicited, 0, 5},
        ClassifyCase{"packet registration before circuit", u"+CGREG: 1", AnswerKind::kUnsolicited, 0, 6},
        ClassifyCase{"RING", u"RING", AnswerKind::kUnsolicited, 0, 0},
        ClassifyCase{"new message", u"+CMTI: \"SM\",3", AnswerKind::kUnsolicited, 0, 7},
        ClassifyCase{"joined message", u"+CMT: ,24;0791", AnswerKind::kUnsolicited, 0, 12},
        ClassifyCase{"status report", u"+CDS: 25;07", AnswerKind::kUnsolicited, 0, 11},
        ClassifyCase{"WAN call report with one comma", u"_OWANCALL: 1,0", AnswerKind::kUnsolicited, 0, 24},
        ClassifyCase{"WAN call answer without a comma", u"_OWANCALL: 1", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"WAN call answer with two commas", u"_OWANCALL: 1,0,2", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"last Broadcom prefix", u"*MTLBR: 1", AnswerKind::kUnsolicited, 0, 42},
        ClassifyCase{"prefix must begin the line", u" +CREG: 1", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"plain answer line", u"+CSQ: 20,99", AnswerKind::kAnswer, 0, -1},
        ClassifyCase{"prompt", u"> ", AnswerKind::kAnswer, 0, -1}));

// The constants are positions in the prefix array. A prefix inserted ahead of them shifts the
// rows; this test then fails until the constants follow, and the dispatcher's own row numbers must
// move with them.
TEST(UnsolicitedPrefixes, RowsTheEngineTreatsApart) {
  EXPECT_EQ(kUnsolicitedPrefixes[kUnsolicitedStatusReport], u"+CDS:");
  EXPECT_EQ(kUnsolicitedPrefixes[kUnsolicitedMessage], u"+CMT:");
  EXPECT_EQ(kUnsolicitedPrefixes[kUnsolicitedWanCall], u"_OWANCALL:");
}

// Reading operations: one row per operation and input; the result is what
// the operation returned (as text) and where the cursor stands after it.
struct ReadCase {
  const char* label;
  std::u16string line;
  INT start;
  // Type-erased, so that the differently typed lambdas of the factories below fit one column.
  std::function<std::u16string(AnswerLine&)> read;
  std::u16string result;  // ignored when it throws
  INT cursor;             // cursor after the read (unchanged when it throws)
  bool throws;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// Widening char by char is enough here, since the decimal text of an integer is pure ASCII.
std::u16string Number(INT n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, ResultAndCursor) {
  const ReadCase& c = GetParam();
  AnswerLine line(c.line);
  line.SetCursor(c.start);
  if (c.throws) {
    // Caught by hand because the code inside the exception is checked too, not just its type.
    try {
      c.read(line);
      ADD_FAILURE() << c.label << ": no failure";
    } catch (const CxException& e) {
      EXPECT_EQ(e.Code(), CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER)) << c.label;
    }
    // A failed read must give back whatever it skipped: a number read on two spaces throws and
    // leaves the cursor at 0, not 2.
    EXPECT_EQ(line.Cursor(), c.start) << c.label;
    return;
  }
  EXPECT_EQ(c.read(line), c.result) << c.label;
  EXPECT_EQ(line.Cursor(), c.cursor) << c.label;
}

// The text is captured by value because the lambda is stored in the table and runs long after this
// call has returned. Operations without a result return an empty string, which is why their rows
// expect an empty text.
auto Literal(std::u16string text) {
  return [text](AnswerLine& l) {
    l.ExpectLiteral(text);
    return std::u16string();
  };
}
auto Char(char16_t ch) {
  return [ch](AnswerLine& l) {
    l.ExpectChar(ch);
    return std::u16string();
  };
}
auto IfPresent(char16_t ch) {
  return [ch](AnswerLine& l) { return std::u16string(l.CharIfPresent(ch) ? u"yes" : u"no"); };
}
// The default is what an absent number yields: with 7 as default, ",5" reads as 7 and the cursor
// stays on the comma.
auto Num(bool mayBeAbsent = false, INT def = 0) {
  return [=](AnswerLine& l) { return Number(l.ReadNumber(mayBeAbsent, def)); };
}
auto Quoted(bool mayBeAbsent = false) {
  return [=](AnswerLine& l) { return l.ReadQuoted(mayBeAbsent); };
}
auto Rest() {
  return [](AnswerLine& l) { return l.RestOfLine(); };
}

// Cursor values are offsets from the start of the line, not from the start position. In "+CSQ:
// 20,99" read from 5, the spaces at 5 and 6 are skipped and the digits at 7 and 8 taken, which
// leaves 9. Number and string reads skip leading spaces, a character read does not. A number too
// large for INT becomes 2147483647, yet its whole digit run is consumed, so the 200 nines leave
// the cursor on the comma at 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    testing::Values(
        ReadCase{"literal at the cursor", u"+CSQ: 20,99", 0, Literal(u"+CSQ:"), u"", 5, false},
        ReadCase{"literal is case-sensitive", u"+csq: 20", 0, Literal(u"+CSQ:"), u"", 0, true},
        ReadCase{"empty literal always matches", u"", 0, Literal(u""), u"", 0, false},
        ReadCase{"literal longer than the line", u"+CS", 0, Literal(u"+CSQ:"), u"", 0, true},
        ReadCase{"character present", u"20,99", 2, Char(u','), u"", 3, false},
        ReadCase{"character after a space is missing", u"20 ,99", 2, Char(u','), u"", 2, true},
        ReadCase{"character at the end of the line", u"20", 2, Char(u','), u"", 2, true},
        ReadCase{"optional character present", u",1", 0, IfPresent(u','), u"yes", 1, false},
        ReadCase{"optional character absent", u"1", 0, IfPresent(u','), u"no", 0, false},
        ReadCase{"number after spaces", u"+CSQ:  20,99", 5, Num(), u"20", 9, false},
        ReadCase{"number stops at a non-digit", u"123abc", 0, Num(), u"123", 3, false},
        ReadCase{"number has no sign", u"-5", 0, Num(), u"", 0, true},
        ReadCase{"missing number with default", u",5", 0, Num(true, 7), u"7", 0, false},
        ReadCase{"missing number at the end", u"  ", 0, Num(), u"", 0, true},
        ReadCase{"largest number", u"2147483647", 0, Num(), u"2147483647", 10, false},
        ReadCase{"number beyond INT_MAX saturates", u"2147483648", 0, Num(), u"2147483647", 10, false},
        ReadCase{"endless digit run saturates", std::u16string(200, u'9') + u",1", 0, Num(), u"2147483647", 200,
                 false},
        ReadCase{"quoted string", u"+COPS: 0,0,\"Op One\",2", 11, Quoted(), u"Op One", 19, false},
        ReadCase{"quoted string after spaces", u"  \"x\"", 0, Quoted(), u"x", 5, false},
        ReadCase{"empty quoted string", u"\"\",1", 0, Quoted(), u"", 2, false},
        ReadCase{"unterminated quoted string runs to the end", u"\"abc", 0, Quoted(), u"abc", 4, false},
        ReadCase{"absent string allowed", u",129", 0, Quoted(true), u"", 0, false},
        ReadCase{"absent string not allowed", u",129", 0, Quoted(), u"", 0, true},
        ReadCase{"rest of the line", u"_OHWV: 1.2", 7, Rest(), u"1.2", 10, false},
        ReadCase{"rest at the end is empty", u"ab", 2, Rest(), u"", 2, false}));

}  // namespace
}  // namespace GSM
