/*
 * Checks how scripts and command lines are read, with no modem running. ParseScript() turns a text
 * into rows of command and answer, and ParseAnswer() turns one answer into items such as lines,
 * delays and prompts. On the command side, MatchesCommand() compares a row with a command,
 * SplitCommands() cuts up a line without its AT, and ParseAtCommand() gives access to the decoded
 * arguments. Malformed scripts are reported by an exception, malformed command lines by an empty
 * optional.
 */
#include "tools/modemsim/at/AtScript.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "tools/modemsim/at/AtCommand.h"
#include "tools/modemsim/at/AtCommandLine.h"

namespace modemsim {
namespace {

TEST(ParseScript, RowsCommentsAndQuotedBlanks) {
  const auto rows = ParseScript(
      "# identity\n"
      "AT+CGMR          REV 1.0|OK\r\n"
      "\n"
      "AT+COPS=1,0,\"Op One\"   @delay 100|OK\n");
  // The comment and the blank line give no row. The check is fatal because the rows are indexed
  // below.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].command, "AT+CGMR");
  // The run of blanks before the answer and the carriage return at its end are gone, while the '|'
  // is still there: splitting into items is left to ParseAnswer().
  EXPECT_EQ(rows[0].answer, "REV 1.0|OK");
  // A blank inside quotes does not end the command; the first one outside them does.
  EXPECT_EQ(rows[1].command, "AT+COPS=1,0,\"Op One\"");
  EXPECT_EQ(rows[1].answer, "@delay 100|OK");
}

struct BadScript {
  const char* label;
  const char* text;
};

class BadScripts : public testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, AreRefused) {
  // Both steps sit inside the expectation, so a row passes whether ParseScript() or ParseAnswer()
  // refuses it. An exception of an unrelated type still fails the test.
  EXPECT_THROW(
      {
        for (const ScriptRow& row : ParseScript(GetParam().text)) ParseAnswer(row.answer);
      },
      std::invalid_argument)
      << GetParam().label;
}

// The final result is checked separately for what follows a prompt: in the last row the OK before
// @prompt does not count for the text's answer. Raw bytes do not count either, even when they
// spell OK. The backslashes are doubled for C++, so "\\q" is the two characters \q in the script.
INSTANTIATE_TEST_SUITE_P(Cases, BadScripts,
                         testing::Values(BadScript{"command without an answer", "AT+CGMR\n"},
                                         BadScript{"delay that is no number", "AT @delay soon|OK\n"},
                                         BadScript{"delay without a value", "AT @delay |OK\n"},
                                         BadScript{"unknown directive", "AT @later|OK\n"},
                                         BadScript{"unknown escape", "AT \\q|OK\n"},
                                         BadScript{"short hex escape", "AT @raw \\x4\n"},
                                         BadScript{"escape at the end", "AT OK\\\n"},
                                         BadScript{"row without a final result", "AT+CGMR REV 1\n"},
                                         BadScript{"final result only inside raw bytes", "AT @raw OK\\r\\n\n"},
                                         BadScript{"text after a prompt without a final result",
                                                   "AT+CMGS=* OK|@prompt|+CMGS: 1\n"}),
                         [](const testing::TestParamInfo<BadScript>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ParseScript, RowsWithoutAFinalResultOnPurpose) {
  // The counterparts of the refused rows: @nofinal declares the gap, with lines as well as with
  // raw bytes, and @silence needs no such mark. In the prompt row the OK after the prompt is
  // enough, and none is asked for before it.
  for (const char* text : {"AT+CGMR REV 1|@nofinal\n", "AT+COPS=? @silence\n", "AT+X @raw OK\\r\\n|@nofinal\n",
                           "AT+CMGS=* @prompt|+CMGS: 1|OK\n"}) {
    EXPECT_NO_THROW(ParseScript(text)) << text;
  }
}

TEST(ParseAnswer, ItemsAndEscapes) {
  // The bar in a\|b is escaped and does not separate items, so the string holds six items and not
  // seven.
  const auto items = ParseAnswer("+CSQ: 20,99|@delay 250|@raw OK\\r\\n\\x1A|a\\|b|@prompt|@silence");
  // Fatal, since the items are indexed up to 5 below.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].kind, AnswerItem::Kind::kLine);
  EXPECT_EQ(items[0].text, "+CSQ: 20,99");
  EXPECT_EQ(items[1].kind, AnswerItem::Kind::kDelay);
  EXPECT_EQ(items[1].delayMs, 250u);
  EXPECT_EQ(items[2].kind, AnswerItem::Kind::kRaw);
  // Escapes are already resolved in the item: \r, \n and \x1A have become one byte each, five
  // bytes in all with the O and the K.
  EXPECT_EQ(items[2].text, "OK\r\n\x1A");
  EXPECT_EQ(items[3].text, "a|b");
  EXPECT_EQ(items[4].kind, AnswerItem::Kind::kPrompt);
  EXPECT_EQ(items[5].kind, AnswerItem::Kind::kSilence);
}

TEST(MatchesCommand, CaseBlanksQuotesAndWildcard) {
  EXPECT_TRUE(MatchesCommand("AT+CGMR", "at+cgmr"));
  // The pattern comes first and the command second. Blanks outside quotes are ignored, here the
  // one after the comma in the pattern.
  EXPECT_TRUE(MatchesCommand("AT+CPBW=1, \"Ab\"", "AT+CPBW=1,\"Ab\""));
  EXPECT_FALSE(MatchesCommand("AT+CPBW=1,\"Ab\"", "AT+CPBW=1,\"ab\""));  // quoted text keeps its case
  EXPECT_TRUE(MatchesCommand("AT+CPIN=*", "AT+CPIN=\"1234\""));
  // The star stands for what follows the "=", so the read form, which has a "?" in that place,
  // does not match.
  EXPECT_FALSE(MatchesCommand("AT+CPIN=*", "AT+CPIN?"));
}

struct SplitCase {
  const char* label;
  // The command line without its leading AT.
  const char* body;
  std::vector<std::string> commands;
  // Tells a refused line from an empty one: the empty body is valid and gives a list without
  // commands, while an open quote gives no list at all.
  bool valid;
};

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, Commands) {
  const auto commands = SplitCommands(GetParam().body);
  // Must be fatal: with the wrong validity there is no list worth comparing. For refused lines the
  // commands field is not looked at.
  ASSERT_EQ(commands.has_value(), GetParam().valid) << GetParam().label;
  if (commands) {
    EXPECT_EQ(*commands, GetParam().commands) << GetParam().label;
  }
}

// Basic commands need no separator, so E0V1&F falls into three, and S0=0S7? is cut after the
// digits of the first value. Extended commands are separated by semicolons, except inside quotes.
// D swallows everything to the end of the line, whatever characters it holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    testing::Values(SplitCase{"empty body", "", {}, true},
                    SplitCase{"basic commands run together", "E0V1&F", {"E0", "V1", "&F"}, true},
                    SplitCase{"extended commands", "+COPS=3,0;+COPS?", {"+COPS=3,0", "+COPS?"}, true},
                    SplitCase{"semicolon inside quotes", "+CUSD=1,\"*1;2#\",15", {"+CUSD=1,\"*1;2#\",15"}, true},
                    SplitCase{"maker's command", "_OPSYS?", {"_OPSYS?"}, true},
                    SplitCase{"S parameter", "S0=0S7?", {"S0=0", "S7?"}, true},
                    SplitCase{"dial takes the rest", "D*99***1#", {"D*99***1#"}, true},
                    SplitCase{"open quote", "+CPIN=\"12", {}, false},
                    SplitCase{"extended without a name", "+=1", {}, false},
                    SplitCase{"stray character", "E0#", {}, false}));

// String constants as V.250 5.4.2.2 reads them: a backslash and two
// hexadecimal digits are the byte they give.
struct StringConstantCase {
  const char* label;
  const char* command;
  // A std::string and not a char pointer, because one row expects a zero byte and a pointer would
  // end the value there.
  std::string value;  // the bytes of the third value
};

void PrintTo(const StringConstantCase& c, std::ostream* os) { *os << c.label; }

class StringConstants : public testing::TestWithParam<StringConstantCase> {};

TEST_P(StringConstants, StandForTheirBytes) {
  const auto command = ParseAtCommand(GetParam().command);
  // Fatal, because the optional is dereferenced on the next line.
  ASSERT_TRUE(command.has_value()) << GetParam().label;
  // Arguments are counted from zero, so index 2 is the third value.
  ASSERT_EQ(command->String(2), GetParam().value) << GetParam().label;
}

// Decoding goes through the string once and does not look at its own results again: in web\5C08x
// the 5C gives a backslash, and the 08 behind it stays two digits. A backslash with fewer than two
// hexadecimal digits after it is kept, as in \zz and \4. It does not escape a quote either, so in
// the last row the quote after it still closes the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringConstants,
    testing::Values(StringConstantCase{"plain text", "+CGDCONT=1,\"IP\",\"web\"", "web"},
                    StringConstantCase{"escaped backslash", "+CGDCONT=1,\"IP\",\"DOMAIN\\5Cuser\"", "DOMAIN\\user"},
                    StringConstantCase{"escaped backslash before digits", "+CGDCONT=1,\"IP\",\"web\\5C08x\"",
                                       "web\\08x"},
                    StringConstantCase{"backspace", "+CGDCONT=1,\"IP\",\"web\\08x\"", "web\bx"},
                    StringConstantCase{"quote", "+CGDCONT=1,\"IP\",\"a\\22b\"", "a\"b"},
                    StringConstantCase{"lower-case digits and the zero byte", "+X=1,2,\"\\3a\\00\"",
                                       std::string(":\0", 2)},
                    StringConstantCase{"backslash without digits stands for itself", "+X=1,2,\"a\\zz\\4\"",
                                       "a\\zz\\4"},
                    StringConstantCase{"backslash at the end", "+X=1,2,\"a\\\"", "a\\"}),
    [](const testing::TestParamInfo<StringConstantCase>& info) {
      std::string name;
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
}  // namespace modemsim
