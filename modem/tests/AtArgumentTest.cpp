// Outside text as the checks before a command see it: one row per text, with
// what each check says of it.
#include "modem/AtArgument.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace GSM {
namespace {

enum class Check { kPin, kPuk, kNumber, kQuoted, kUnquoted };

struct ArgumentRow {
  const char* name;
  Check check;
  const char16_t* text;  // null: no text at all
  bool accepted;
};
void PrintTo(const ArgumentRow& row, std::ostream* os) { *os << row.name; }

bool Verdict(Check check, LPCWSTR text) {
  switch (check) {
    case Check::kPin: return IsValidPin(text);
    case Check::kPuk: return IsValidPuk(text);
    case Check::kNumber: return IsDiallingNumber(text);
    case Check::kQuoted: return IsQuotableText(text);
    case Check::kUnquoted: return IsUnquotedParameter(text);
  }
  return false;
}

class ArgumentTable : public testing::TestWithParam<ArgumentRow> {};

TEST_P(ArgumentTable, Verdict) { EXPECT_EQ(Verdict(GetParam().check, GetParam().text), GetParam().accepted); }

INSTANTIATE_TEST_SUITE_P(
    AtArgument, ArgumentTable,
    testing::Values(
        ArgumentRow{"PinOfFourDigits", Check::kPin, u"0000", true},
        ArgumentRow{"PinOfEightDigits", Check::kPin, u"12345678", true},
        ArgumentRow{"PinOfThreeDigits", Check::kPin, u"123", false},
        ArgumentRow{"PinOfNineDigits", Check::kPin, u"123456789", false},
        ArgumentRow{"PinWithTrailingSpace", Check::kPin, u"1234 ", false},
        ArgumentRow{"PinWithLetter", Check::kPin, u"12a4", false},
        ArgumentRow{"PinWithFullWidthDigit", Check::kPin, u"12\uFF134", false},
        ArgumentRow{"PinEndingTheCommand", Check::kPin, u"1234\r\nATD112;", false},
        ArgumentRow{"NullPin", Check::kPin, nullptr, false},
        ArgumentRow{"EmptyPin", Check::kPin, u"", false},
        ArgumentRow{"PukOfEightDigits", Check::kPuk, u"00000000", true},
        ArgumentRow{"PukOfFourDigits", Check::kPuk, u"1234", false},
        ArgumentRow{"PukWithQuote", Check::kPuk, u"1234567\"", false},
        ArgumentRow{"NullPuk", Check::kPuk, nullptr, false},
        ArgumentRow{"InternationalNumber", Check::kNumber, u"+491701234567", true},
        ArgumentRow{"ServiceCodeNumber", Check::kNumber, u"*100#", true},
        ArgumentRow{"NumberWithPauseAndDtmf", Check::kNumber, u"0301234p5w#ABCDabcd", true},
        ArgumentRow{"EmptyNumber", Check::kNumber, u"", true},
        ArgumentRow{"PlusInsideNumber", Check::kNumber, u"49+170", false},
        ArgumentRow{"SecondPlus", Check::kNumber, u"++49", false},
        ArgumentRow{"NumberWithSpace", Check::kNumber, u"0170 123", false},
        ArgumentRow{"NumberWithLetter", Check::kNumber, u"0800FLOWERS", false},
        ArgumentRow{"NumberEndingTheQuote", Check::kNumber, u"123\",129,\"x", false},
        ArgumentRow{"NumberChainingCommand", Check::kNumber, u"112;+CFUN=0", false},
        ArgumentRow{"NullNumber", Check::kNumber, nullptr, false},
        ArgumentRow{"NameWithPunctuation", Check::kQuoted, u"Dr. Smith, Jr.; office", true},
        ArgumentRow{"CyrillicName", Check::kQuoted, u"\u0418\u0432\u0430\u043D", true},
        ArgumentRow{"EmptyText", Check::kQuoted, u"", true},
        ArgumentRow{"TextWithQuote", Check::kQuoted, u"internet\";+CFUN=0;\"", false},
        ArgumentRow{"TextWithCarriageReturn", Check::kQuoted, u"a\rATH", false},
        ArgumentRow{"TextWithLineFeed", Check::kQuoted, u"a\nATH", false},
        ArgumentRow{"TextWithCtrlZ", Check::kQuoted, u"a\x1A", false},
        ArgumentRow{"NullText", Check::kQuoted, nullptr, false},
        ArgumentRow{"UnquotedPassword", Check::kUnquoted, u"s3cr3t!", true},
        ArgumentRow{"UnquotedWithComma", Check::kUnquoted, u"pass,1", false},
        ArgumentRow{"UnquotedWithSemicolon", Check::kUnquoted, u"pass;+CFUN=0", false},
        ArgumentRow{"UnquotedWithQuote", Check::kUnquoted, u"pa\"ss", false},
        ArgumentRow{"UnquotedWithLineEnd", Check::kUnquoted, u"pass\r", false},
        ArgumentRow{"NullUnquoted", Check::kUnquoted, nullptr, false}),
    [](const testing::TestParamInfo<ArgumentRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace GSM
