/*
 * Checks the text form of a hive in both directions. The parameterized cases feed text to Parse
 * and compare the outcome, including the line a fault is reported on. The other hive tests build a
 * Key tree by hand, write it with Serialize, parse the text into a second tree and compare the
 * two, so an error in either direction shows. SplitPath is tested apart, on plain strings.
 */
#include "platform/registry/Hive.h"

#include <gtest/gtest.h>

namespace platform::registry::detail {
namespace {

// Takes ints so that character literals and hex values can be mixed in one list; each is cut to a
// byte.
std::vector<BYTE> Bytes(std::initializer_list<int> list) {
  std::vector<BYTE> out;
  for (int b : list) out.push_back(static_cast<BYTE>(b));
  return out;
}

struct ParseCase {
  const char* label;
  const char* text;
  bool ok;
  std::size_t faultLine;  // when !ok
};

class HiveParse : public testing::TestWithParam<ParseCase> {};

// A parse without a fault is a success. The line is compared when a fault was both expected and
// returned, because reading an empty result would be undefined.
TEST_P(HiveParse, AcceptsOrNamesTheLine) {
  const ParseCase& c = GetParam();
  Key root;
  auto fault = Parse(c.text, "HKEY_USERS", root);
  EXPECT_EQ(!fault, c.ok) << (fault ? fault->what : "");
  if (fault && !c.ok) {
    EXPECT_EQ(fault->line, c.faultLine) << fault->what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HiveParse,
    testing::Values(
        ParseCase{"header only", "WANDERHAWK REGISTRY 1\n", true, 0},
        ParseCase{"comments blank lines and CRLF",
                  "; hello\r\nWANDERHAWK REGISTRY 1\r\n\r\n[HKEY_USERS\\A]\r\n\"x\"=dword:00000001\r\n", true, 0},
        ParseCase{"root name in other case", "WANDERHAWK REGISTRY 1\n[hkey_users\\A]\n", true, 0},
        ParseCase{"every value form",
                  "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n!protected\n@=\"d\"\n\"s\"=\"a\\\"b\\\\c\\n\\u0001\"\n"
                  "\"e\"=expand:\"%TEMP%\"\n\"q\"=qword:0000000100000000\n\"b\"=hex:\n\"n\"=hex(0):01,ff\n",
                  true, 0},
        ParseCase{"empty file", "", false, 0},
        ParseCase{"wrong magic", "REGEDIT4\n[HKEY_USERS\\A]\n", false, 1},
        ParseCase{"truncated in the middle of a value", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=dword:000", false, 3},
        ParseCase{"value before any key", "WANDERHAWK REGISTRY 1\n\"x\"=dword:00000001\n", false, 2},
        ParseCase{"key of another hive", "WANDERHAWK REGISTRY 1\n[HKEY_LOCAL_MACHINE\\A]\n", false, 2},
        ParseCase{"root name as a prefix only", "WANDERHAWK REGISTRY 1\n[HKEY_USERSX\\A]\n", false, 2},
        ParseCase{"empty path component", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A\\\\B]\n", false, 2},
        ParseCase{"header without bracket", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A\n", false, 2},
        ParseCase{"key given twice", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n[HKEY_USERS\\a]\n", false, 3},
        ParseCase{"value given twice in other case",
                  "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"1\"\n\"X\"=\"2\"\n", false, 4},
        ParseCase{"unterminated quote", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"abc\n", false, 3},
        ParseCase{"bad escape", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"\\q\"\n", false, 3},
        ParseCase{"short unicode escape", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"\\u12\"\n", false, 3},
        ParseCase{"odd hex digit", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=hex:0\n", false, 3},
        ParseCase{"trailing comma", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=hex:01,\n", false, 3},
        ParseCase{"garbage after string", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"a\"b\n", false, 3},
        ParseCase{"unknown form", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=float:1.0\n", false, 3},
        ParseCase{"invalid UTF-8", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"\xff\"\n", false, 3},
        ParseCase{"control character in a string", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"x\"=\"a\tb\"\n", false, 3},
        ParseCase{"empty quoted name", "WANDERHAWK REGISTRY 1\n[HKEY_USERS\\A]\n\"\"=\"x\"\n", false, 3}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      std::string name;
      // Test names may hold just letters, digits and underscores, so "invalid UTF-8" becomes
      // "invalid_UTF_8". Labels that differ in punctuation alone would collide. The cast keeps
      // isalnum defined for negative chars.
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

struct RoundTripCase {
  const char* label;
  DWORD type;
  std::vector<BYTE> data;
  const char* expectLine;  // how the value reads in the file
};

TEST(Hive, ValuesRoundTripByteForByte) {
  // String data is UTF-16 with the low byte first. The quoted form is expected where it can give
  // back the exact bytes, which needs one terminator at the end; other string data falls back to
  // hex with the type number. Numbers are little-endian too: 0a 00 00 80 reads as 8000000a. The
  // pair D83D DE00 is one character, U+1F600, and becomes four UTF-8 bytes.
  const RoundTripCase cases[] = {
      {"plain string", 1, Bytes({'h', 0, 'i', 0, 0, 0}), "\"v\"=\"hi\""},
      {"empty string", 1, Bytes({0, 0}), "\"v\"=\"\""},
      {"string without terminator", 1, Bytes({'A', 0}), "\"v\"=hex(1):41,00"},
      {"string with odd length", 1, Bytes({'A', 0, 0}), "\"v\"=hex(1):41,00,00"},
      {"string with two terminators", 1, Bytes({'A', 0, 0, 0, 0, 0}), "\"v\"=hex(1):41,00,00,00,00,00"},
      {"string with quote backslash and newline", 1, Bytes({'"', 0, '\\', 0, '\n', 0, 0, 0}),
       "\"v\"=\"\\\"\\\\\\n\""},
      {"lone surrogate", 1, Bytes({0x00, 0xD8, 0, 0}), "\"v\"=\"\\ud800\""},
      {"surrogate pair as UTF-8", 1, Bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), "\"v\"=\"\xF0\x9F\x98\x80\""},
      {"expand string", 2, Bytes({'%', 0, 'X', 0, '%', 0, 0, 0}), "\"v\"=expand:\"%X%\""},
      {"dword", 4, Bytes({0x0a, 0, 0, 0x80}), "\"v\"=dword:8000000a"},
      {"dword of three bytes", 4, Bytes({1, 2, 3}), "\"v\"=hex(4):01,02,03"},
      {"qword", 11, Bytes({1, 0, 0, 0, 0, 0, 0, 0x10}), "\"v\"=qword:1000000000000001"},
      {"binary", 3, Bytes({0, 0xff}), "\"v\"=hex:00,ff"},
      {"empty binary", 3, {}, "\"v\"=hex:"},
      {"none", 0, Bytes({7}), "\"v\"=hex(0):07"},
      {"multi string", 7, Bytes({'a', 0, 0, 0, 0, 0}), "\"v\"=hex(7):61,00,00,00,00,00"},
  };
  for (const auto& c : cases) {
    Key root;
    auto sub = std::make_unique<Key>();
    sub->name = u"K";
    sub->AddValue(Value{u"v", c.type, c.data});
    // The map key is the upper-case spelling, while the name inside the Key keeps its display
    // form. The tree is filled directly here, so the test has to supply both.
    root.subkeys.emplace(u"K", std::move(sub));
    std::string text = Serialize(root, "HKEY_USERS");
    // The newlines on both sides pin the match to a whole line. Without them "hex(1):41,00" would
    // also be found inside "hex(1):41,00,00".
    EXPECT_NE(text.find(std::string("\n") + c.expectLine + "\n"), std::string::npos) << c.label << "\n" << text;
    Key back;
    auto fault = Parse(text, "HKEY_USERS", back);
    ASSERT_FALSE(fault) << c.label << ": " << fault->what;
    // Key and value are looked up in the opposite case to the one written, so this also covers
    // case-blind lookup after parsing.
    const Key* k = back.Find(u"k");
    ASSERT_NE(k, nullptr) << c.label;
    const Value* v = k->FindValue(u"V");
    ASSERT_NE(v, nullptr) << c.label;
    EXPECT_EQ(v->type, c.type) << c.label;
    EXPECT_EQ(v->data, c.data) << c.label;
  }
}

TEST(Hive, KeepsEmptyKeysProtectionAndValueOrder) {
  Key root;
  auto a = std::make_unique<Key>();
  a->name = u"Alpha";
  a->deleteProtected = true;
  // Added in an order that sorting would change: sorted, the empty name would come first and
  // "zeta" last. The empty name is the key's default value.
  a->AddValue(Value{u"zeta", 3, {}});
  a->AddValue(Value{u"", 1, Bytes({0, 0})});
  a->AddValue(Value{u"alpha", 3, {}});
  auto empty = std::make_unique<Key>();
  empty->name = u"Empty";
  a->subkeys.emplace(u"EMPTY", std::move(empty));
  root.subkeys.emplace(u"ALPHA", std::move(a));
  std::string text = Serialize(root, "HKEY_USERS");
  Key back;
  ASSERT_FALSE(Parse(text, "HKEY_USERS", back));
  const Key* alpha = back.Find(u"alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->name, u"Alpha");
  EXPECT_TRUE(alpha->deleteProtected);
  ASSERT_EQ(alpha->Values().size(), 3u);
  EXPECT_EQ(alpha->Values()[0].name, u"zeta");
  EXPECT_EQ(alpha->Values()[1].name, u"");
  EXPECT_EQ(alpha->Values()[2].name, u"alpha");
  ASSERT_NE(alpha->Find(u"empty"), nullptr);
  EXPECT_EQ(alpha->Find(u"empty")->name, u"Empty");
  // Writing the parsed tree again must give identical text, which catches differences the single
  // checks above do not look at.
  EXPECT_EQ(Serialize(back, "HKEY_USERS"), text);
}

// Empty components are dropped here, whereas a doubled separator in a hive file's key header is a
// parse fault. A forward slash is an ordinary character in a name.
TEST(Hive, SplitPathCollapsesSeparators) {
  EXPECT_EQ(SplitPath(u"\\\\A\\\\B\\"), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(SplitPath(u"A/B"), (std::vector<std::u16string>{u"A/B"}));
  EXPECT_TRUE(SplitPath(u"\\").empty());
  EXPECT_TRUE(SplitPath(u"").empty());
}

}  // namespace
}  // namespace platform::registry::detail
