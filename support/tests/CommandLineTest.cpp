/*
 * Pins how CommandLine cuts a text into tokens and how a token reads as a switch. One table drives
 * the splitting and another the name and value parsing; the later tests run both together on a
 * parsed line. Out texts start as "untouched", so a call that fails and still writes to them is
 * caught.
 */
#include "support/CommandLine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Tokens = std::vector<std::u16string>;

// Only a blank separates, and a quote counts only where a token begins. That is why /x:"C:\Program
// Files\a" breaks at its blank and keeps both quotes, while "ab"cd gives ab and cd.
TEST(CommandLine, Tokenising) {
  struct Row {
    const char* label;
    const char16_t* text;
    Tokens tokens;
  } rows[] = {
      {"empty text", u"", {}},
      {"blanks only", u"   ", {}},
      {"blank runs between switches", u"  /log  -stop", {u"/log", u"-stop"}},
      {"tab is an ordinary character", u"a\tb c", {u"a\tb", u"c"}},
      {"quoted token keeps its blank", u"\"ab cd\"", {u"ab cd"}},
      {"unclosed quote runs to the end", u"x \"ab cd", {u"x", u"ab cd"}},
      {"quote inside a token is ordinary", u"/x:\"C:\\Program Files\\a\"",
       {u"/x:\"C:\\Program", u"Files\\a\""}},
      {"text after a closing quote starts a token", u"\"ab\"cd", {u"ab", u"cd"}},
      {"empty quoted token", u"\"\" x", {u"", u"x"}},
  };
  for (const Row& r : rows) {
    CommandLine line(r.text);
    // Comparing the whole list also catches a surplus, missing or reordered token.
    EXPECT_EQ(static_cast<const Tokens&>(line), r.tokens) << r.label;
  }
}

TEST(CommandLine, SwitchNamesAndValues) {
  // The first colon or equals sign ends the name, so /l:de=x gives l and de=x.
  struct Row {
    const char* label;
    const char16_t* token;
    bool isSwitch;
    std::u16string name, value;
  } rows[] = {
      {"colon splits, later equals stays in value", u"/l:de=x", true, u"l", u"de=x"},
      {"equals splits", u"/l=de", true, u"l", u"de"},
      {"no separator gives empty value", u"/l", true, u"l", u""},
      {"hyphen is a switch", u"-stop", true, u"stop", u""},
      {"bare slash has empty name", u"/", true, u"", u""},
      {"plain word", u"log", false, u"untouched", u"untouched"},
      {"empty token", u"", false, u"untouched", u"untouched"},
  };
  for (const Row& r : rows) {
    std::u16string name = u"untouched", value = u"untouched";
    EXPECT_EQ(CommandLine::getArgNameAndValue(r.token, name, value), r.isSwitch) << r.label;
    EXPECT_EQ(name, r.name) << r.label;
    EXPECT_EQ(value, r.value) << r.label;
  }
}

TEST(CommandLine, FindArgIsCaseSensitiveAndTakesTheFirst) {
  CommandLine line(u"/lang:de -lang=fr log /Log");
  std::u16string value = u"untouched";
  EXPECT_TRUE(line.findArg(u"lang", value));
  EXPECT_EQ(value, u"de");
  EXPECT_TRUE(line.hasArg(u"Log"));
  EXPECT_FALSE(line.hasArg(u"log"));  // the plain word is not a switch
  value = u"untouched";
  EXPECT_FALSE(line.findArg(u"LANG", value));
  EXPECT_EQ(value, u"untouched");
}

TEST(CommandLine, AssignReplacesTokensAndNullThrows) {
  CommandLine line(u"/a /b");
  line.assign(u"/c");
  ASSERT_EQ(line.size(), 1u);
  std::u16string name, value;
  EXPECT_TRUE(line.getArg(0, name, value));
  EXPECT_EQ(name, u"c");
  EXPECT_THROW(line.assign(nullptr), std::invalid_argument);
  EXPECT_THROW(CommandLine::getArgNameAndValue(nullptr, name, value), std::invalid_argument);
  // EXPECT_THROW looks at the type alone; this second call reads the text, which names the method
  // that refused the null.
  try {
    line.assign(nullptr);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CommandLine::assign");
  }
}

}  // namespace
