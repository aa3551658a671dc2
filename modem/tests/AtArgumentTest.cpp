// Outside text as the checks before a command see it: one row per text, with
// what each check says of it.
#include "modem/AtArgument.h"

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>

namespace GSM {
namespace {

// Rows carry a tag instead of a function pointer, and Verdict() turns it into the call. A check
// added here needs a case there too: without one the result is false, and rows that expect a
// refusal would pass untested.
enum class Check { kPin, kPuk, kNumber, kQuoted, kUnquoted, kQuotedIra, kUnquotedIra };

struct ArgumentRow {
  const char* name;
  Check check;
  // Null and empty are different inputs: an empty number, quoted text or quoted IRA text is
  // accepted and an empty PIN is not, while null is refused by each of the checks.
  const char16_t* text;  // null: no text at all
  bool accepted;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on
// failure; without it the row would appear as a dump of its raw bytes.
void PrintTo(const ArgumentRow& row, std::ostream* os) { *os << row.name; }

bool Verdict(Check check, LPCWSTR text) {
  switch (check) {
    case Check::kPin: return IsValidPin(text);
    case Check::kPuk: return IsValidPuk(text);
    case Check::kNumber: return IsDiallingNumber(text);
    case Check::kQuoted: return IsQuotableText(text);
    case Check::kUnquoted: return IsUnquotedParameter(text);
    case Check::kQuotedIra: return IsQuotableIraText(text);
    case Check::kUnquotedIra: return IsUnquotedIraParameter(text);
  }
  return false;
}

class ArgumentTable : public testing::TestWithParam<ArgumentRow> {};

TEST_P(ArgumentTable, Verdict) { EXPECT_EQ(Verdict(GetParam().check, GetParam().text), GetParam().accepted); }

// PINs pass at 4 and 8 digits and fail at 3 and 9. A plus is accepted only as the first character
// of a number. Quoted text may hold commas and semicolons, because the quotes keep them from
// ending the parameter; unquoted text may not. The IRA checks also refuse characters above U+007F.
// TextWithEscape is two adjacent literals because \x takes in the hexadecimal digits that follow,
// so a single literal would read as \x1Bb. The last argument turns row names into test names, so
// they must be unique and free of spaces and punctuation.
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
        ArgumentRow{"NullUnquoted", Check::kUnquoted, nullptr, false},
        // The line editor acts on every control character: backspaces take
        // back "AT+CGDCONT=1,..." and leave the command that follows them.
        ArgumentRow{"TextWithBackspaces", Check::kQuoted, u"\b\b\b\b\b\b\b\b\b\b\b\b\b+CFUN=4", false},
        ArgumentRow{"TextWithEscape", Check::kQuoted, u"a\x1B" u"b", false},
        ArgumentRow{"TextWithTab", Check::kQuoted, u"a\tb", false},
        ArgumentRow{"TextWithDelete", Check::kQuoted, u"ab\x7F", false},
        ArgumentRow{"TextWithUnitSeparator", Check::kQuoted, u"a\x1F", false},
        ArgumentRow{"UnquotedWithBackspace", Check::kUnquoted, u"pass\b\b\b\b+CFUN=4", false},
        ArgumentRow{"UnquotedWithDelete", Check::kUnquoted, u"pass\x7F", false},
        ArgumentRow{"IraUserName", Check::kQuotedIra, u"user@provider", true},
        ArgumentRow{"IraEveryPrintable", Check::kQuotedIra, u" !#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~", true},
        ArgumentRow{"IraEmpty", Check::kQuotedIra, u"", true},
        ArgumentRow{"IraOGrave", Check::kQuotedIra, u"intern\u00F2\u00F2et", false},
        ArgumentRow{"IraCapitalXi", Check::kQuotedIra, u"\u039E", false},
        ArgumentRow{"IraNoBreakSpace", Check::kQuotedIra, u"a\u00A0b", false},
        ArgumentRow{"IraQuote", Check::kQuotedIra, u"a\"b", false},
        ArgumentRow{"IraBackspace", Check::kQuotedIra, u"a\bb", false},
        ArgumentRow{"IraNull", Check::kQuotedIra, nullptr, false},
        ArgumentRow{"UnquotedIraPassword", Check::kUnquotedIra, u"s3cr3t!@$_", true},
        ArgumentRow{"UnquotedIraComma", Check::kUnquotedIra, u"a,b", false},
        ArgumentRow{"UnquotedIraUmlaut", Check::kUnquotedIra, u"p\u00E4ss", false},
        ArgumentRow{"UnquotedIraNull", Check::kUnquotedIra, nullptr, false}),
    [](const testing::TestParamInfo<ArgumentRow>& info) { return std::string(info.param.name); });

// Text in the modem's character set: the set it goes in, or none.
struct SetRow {
  const char* name;
  // Held with its length rather than as a pointer: the NulInUcs2 row has a NUL in the middle, and
  // a pointer would end the text after the first letter.
  std::u16string text;
  TextSet inForce;
  // Whether the choice may move to UCS2. It does not matter when UCS2 is already in force:
  // AccentsInUcs2 has false here and still expects kUcs2.
  bool ucs2Reachable;
  // Empty means refusal, not "leave the set as it is": keeping the set in force is written as that
  // set's own value.
  std::optional<TextSet> chosen;
};
void PrintTo(const SetRow& row, std::ostream* os) { *os << row.name; }

class SetTable : public testing::TestWithParam<SetRow> {};

TEST_P(SetTable, Chosen) {
  const SetRow& row = GetParam();
  // The rows fix an order of preference: the set in force if it carries the text, then UCS2 if it
  // can be reached, then IRA for plain ASCII, then none. From GSM, "user@provider" gives kUcs2
  // with UCS2 in reach and kIra without it. A text with an o-grave and no UCS2 gives no value,
  // since IRA has no such letter.
  EXPECT_EQ(ChooseTextSet(row.text, row.inForce, row.ucs2Reachable), row.chosen);
}

constexpr TextSet kGsm = TextSet::kGsm;
constexpr TextSet kIra = TextSet::kIra;
constexpr TextSet kUcs2 = TextSet::kUcs2;

// A GSM code is unusable here when its byte is a control character to the line editor: the at sign
// is 0x00, the dollar 0x02, o-grave 0x08, the underscore 0x11, capital Xi 0x1A and a-grave 0x7F.
// The o and u with diaeresis are 0x7C and 0x7E and pass. Brackets need the escape byte 0x1B, so
// they leave GSM too. Control characters and quotes in the text itself are refused under GSM and
// UCS2 alike, even with UCS2 in reach.
INSTANTIATE_TEST_SUITE_P(
    AtArgument, SetTable,
    testing::Values(
        SetRow{"PlainTextStaysInGsm", u"*100#", kGsm, false, kGsm},
        SetRow{"GsmLettersOfTheirOwn", u"Bj\u00F6rn M\u00FCller", kGsm, false, kGsm},
        SetRow{"AtSignIsGsmCodeZero", u"user@provider", kGsm, false, kIra},
        SetRow{"AtSignInUcs2Reach", u"user@provider", kGsm, true, kUcs2},
        SetRow{"DollarAndUnderscoreAreGsmControls", u"a$b_c", kGsm, false, kIra},
        SetRow{"ExtensionCharacterNeedsTheEscape", u"[a]", kGsm, false, kIra},
        SetRow{"OGraveIsBackspaceInGsm", u"intern\u00F2\u00F2et", kGsm, true, kUcs2},
        SetRow{"OGraveWithoutUcs2", u"intern\u00F2\u00F2et", kGsm, false, std::nullopt},
        SetRow{"CapitalXiIsCtrlZInGsm", u"\u039E", kGsm, false, std::nullopt},
        SetRow{"TransliterationIsNotWhole", u"\u00C1lvaro", kGsm, false, std::nullopt},
        SetRow{"TransliterationInUcs2Reach", u"\u00C1lvaro", kGsm, true, kUcs2},
        SetRow{"SmallAGraveIsDeleteInGsm", u"\u00E0", kGsm, false, std::nullopt},
        SetRow{"AccentsInUcs2", u"Jo\u00EBl \u00F2 \u0418\u0432\u0430\u043D", kUcs2, false, kUcs2},
        SetRow{"AtSignInUcs2", u"user@provider", kUcs2, false, kUcs2},
        SetRow{"EmptyText", u"", kGsm, false, kGsm},
        SetRow{"IraInForce", u"user@provider", kIra, false, kIra},
        SetRow{"BackspacesInUcs2", u"\b\b+CFUN=4", kUcs2, true, std::nullopt},
        SetRow{"DeleteInGsm", u"a\x7F", kGsm, true, std::nullopt},
        SetRow{"NulInUcs2", std::u16string(u"a\0b", 3), kUcs2, true, std::nullopt},
        SetRow{"QuoteInUcs2", u"a\"b", kUcs2, true, std::nullopt},
        SetRow{"QuoteInGsm", u"a\"b", kGsm, true, std::nullopt}),
    [](const testing::TestParamInfo<SetRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace GSM
