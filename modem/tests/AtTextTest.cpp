/*
 * Runs answer decoding and command encoding over tables of text and bytes, then checks in separate
 * tests what one row cannot show: quote state carried between calls, exact buffer limits and the
 * detection of control bytes. Both directions turn on whether a character stands inside quotes.
 * Outside, a character up to U+00FF is one byte of the same value; inside, it is a GSM code or,
 * with the ira flag, an IRA byte. The encoder returns the number of bytes written, and 0 for a
 * refused command as well as for empty text.
 */
#include "modem/AtText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace GSM {
namespace {

// Rows are named after their labels, so a failure names the case.
template <class Case>
std::string RowName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  // GoogleTest takes only letters, digits and underscores in these names: "GSM at sign is code 0"
  // becomes GSM_at_sign_is_code_0. Labels that differ only in punctuation would collide. The cast
  // is needed because std::isalnum is undefined for negative char values other than EOF.
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

struct TextDecodeCase {
  const char* label;
  std::string bytes;
  std::u16string text;
  bool ira = false;  // quoted texts in IRA
};
void PrintTo(const TextDecodeCase& c, std::ostream* os) { *os << c.label; }

class DecodeTable : public testing::TestWithParam<TextDecodeCase> {};

TEST_P(DecodeTable, Text) {
  EXPECT_EQ(DecodeAnswerLine(GetParam().bytes, GetParam().ira), GetParam().text) << GetParam().label;
}

// In GSM quotes a byte loses bit 7 first, so 0xC1 becomes 0x41, an A; in IRA it has no character
// and gives U+FFFF. A second escape gives a space and ends the sequence, so 1B 1B 28 reads as a
// space and a plain parenthesis, not as the brace that 1B 28 gives.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTable,
    testing::Values(
        TextDecodeCase{"ASCII outside quotes", "+CSQ: 20,99", u"+CSQ: 20,99"},
        TextDecodeCase{"high bytes outside quotes keep their value", "\xE9\xFF", u"\u00E9\u00FF"},
        TextDecodeCase{"GSM codes inside quotes", "\"\x04\x05@\x02\"", u"\"\u00E8\u00E9\u00A1$\""},
        TextDecodeCase{"GSM at sign is code 0", std::string("\"\0\"", 3), u"\"@\""},
        TextDecodeCase{"extension table inside quotes", "\"\x1B\x65\x1B\x28\"", u"\"\u20AC{\""},
        TextDecodeCase{"bit 7 is masked inside quotes", "\"\xC1\"", u"\"A\""},
        TextDecodeCase{"closing quote clears a pending escape", "\"\x1B\"e", u"\"\"e"},
        TextDecodeCase{"unknown extension code shows the default character", "\"\x1B\x41\"", u"\"A\""},
        TextDecodeCase{"page break is a form feed", "\"a\x1B\x0A\"", u"\"a\f\""},
        TextDecodeCase{"second escape shows a space", "\"\x1B\x1B\x28\"", u"\" (\""},
        TextDecodeCase{"two quoted parts", "\"a\",1,\"\x04\"", u"\"a\",1,\"\u00E8\""},
        TextDecodeCase{"IRA at sign, dollar and underscore as they are", "+CGDCONT: 1,\"IP\",\"u@p$_\"",
                       u"+CGDCONT: 1,\"IP\",\"u@p$_\"", true},
        TextDecodeCase{"IRA backslash and brackets as they are", "\"D\\u[1]\"", u"\"D\\u[1]\"", true},
        TextDecodeCase{"IRA byte above 7F has no character", "\"a\xC1\"", u"\"a\uFFFF\"", true},
        TextDecodeCase{"IRA leaves text outside quotes alone", "\xE9\"\xE9\"", u"\u00E9\"\uFFFF\"", true}),
    RowName<TextDecodeCase>);

struct EncodeCase {
  const char* label;
  std::u16string text;
  std::string bytes;  // empty: cannot be encoded
  bool ira = false;   // quoted texts in IRA
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.label; }

class EncodeTable : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, Bytes) {
  const EncodeCase& c = GetParam();
  // The size matters to the last table row: the opening AT+X=" and 56 letters fill 62 bytes, and
  // the three bytes of the escaped backslash would make 65.
  BYTE out[64];
  bool inQuotes = false;
  const std::size_t n = EncodeCommand(c.text, out, sizeof out, inQuotes, c.ira);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.label;
}

// A character that cannot be encoded has two outcomes: inside GSM quotes it is dropped and the
// rest is sent, outside quotes it refuses the whole command.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTable,
    testing::Values(
        EncodeCase{"plain command", u"AT+CGMR\r\n", "AT+CGMR\r\n"},
        EncodeCase{"quoted text in GSM codes", u"AT+CPBW=1,\"+49\",145,\"\u00E8@\"\r\n",
                   std::string("AT+CPBW=1,\"+49\",145,\"\x04\0\"\r\n", 26)},
        EncodeCase{"extension character escaped", u"AT+CUSD=1,\"\u20AC\"\r\n", "AT+CUSD=1,\"\x1B\x65\"\r\n"},
        EncodeCase{"character without GSM code is left out", u"AT+X=\"a\u4E2Db\"\r\n", "AT+X=\"ab\"\r\n"},
        EncodeCase{"Latin-1 outside quotes is one byte", u"AT\u00E9", "AT\xE9"},
        EncodeCase{"wide character outside quotes cannot be sent", u"AT+X=\u4E2D\r\n", ""},
        EncodeCase{"empty text", u"", ""},
        EncodeCase{"LF ends an open quote", u"\"a\n\u00E9", "\"a\n\xE9"},
        // Inside quotes the byte 0x5C opens a hexadecimal escape on the modem
        // (ITU-T V.250 5.4.2.2): it goes as an escape of its own.
        EncodeCase{"GSM capital O with diaeresis goes escaped", u"AT+X=\"\u00D6rebro\"", "AT+X=\"\\5Crebro\""},
        EncodeCase{"IRA backslash goes escaped", u"AT+X=\"DOMAIN\\user\"", "AT+X=\"DOMAIN\\5Cuser\"", true},
        EncodeCase{"IRA backslash before hexadecimal digits", u"AT+X=\"web\\08x\",\"a\\22b\"",
                   "AT+X=\"web\\5C08x\",\"a\\5C22b\"", true},
        EncodeCase{"backslash outside quotes is its own byte", u"AT\\X=\"a\"", "AT\\X=\"a\"", true},
        EncodeCase{"escaped backslash that does not fit is refused",
                   u"AT+X=\"" + std::u16string(56, u'a') + u"\\\"", "", true}),
    RowName<EncodeCase>);

TEST(EncodeCommand, QuoteStateCarriesOverAndIsKeptOnFailure) {
  BYTE out[16];
  bool inQuotes = false;
  ASSERT_EQ(EncodeCommand(u"\"open", out, sizeof out, inQuotes), 5u);
  EXPECT_TRUE(inQuotes);
  // Still inside quotes: the character is a GSM code (e-grave is 0x04).
  ASSERT_EQ(EncodeCommand(u"\u00E8", out, sizeof out, inQuotes), 1u);
  EXPECT_EQ(out[0], 0x04);
  // The quote takes the text outside quotes, where the next character fails. The caller's flag
  // must stay as it was before the call, since the command is refused whole.
  EXPECT_EQ(EncodeCommand(u"\"\u4E2D", out, sizeof out, inQuotes), 0u);
  EXPECT_TRUE(inQuotes);
}

TEST(EncodeCommand, CommandThatDoesNotFitIsRefusedWhole) {
  std::vector<BYTE> out(1024);
  bool inQuotes = false;
  const std::u16string fits = u"AT" + std::u16string(1020, u'1') + u"\r\n";
  // 2 + 1020 + 2 bytes fill the buffer exactly, with no room kept for a terminator.
  EXPECT_EQ(EncodeCommand(fits, out.data(), out.size(), inQuotes), 1024u);
  const std::u16string tooLong = u"AT" + std::u16string(1021, u'1') + u"\r\n";
  EXPECT_EQ(EncodeCommand(tooLong, out.data(), out.size(), inQuotes), 0u);
  // An escaped character that would be split at the end does not fit either.
  const std::u16string escapedAtEnd = u"\"" + std::u16string(1022, u'a') + u"\u20AC";
  // The quote and 1022 letters leave one byte free, and the euro sign needs two, 0x1B 0x65.
  EXPECT_EQ(EncodeCommand(escapedAtEnd, out.data(), out.size(), inQuotes), 0u);
}

TEST(EncodeCommand, IraQuotedTextIsItsOwnBytes) {
  BYTE out[64];
  bool inQuotes = false;
  const std::size_t n = EncodeCommand(u"AT_OPDPP=1,1,\"p@$_[x]\",\"u\"", out, sizeof out, inQuotes, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "AT_OPDPP=1,1,\"p@$_[x]\",\"u\"");
  // Nothing above U+007F has an IRA byte: the command is not sent at all.
  EXPECT_EQ(EncodeCommand(u"AT+X=\"\u00F2\"", out, sizeof out, inQuotes, true), 0u);
  EXPECT_FALSE(inQuotes);
}

TEST(HoldsControlByte, EveryC0ByteAndDelete) {
  for (int b = 0; b < 0x20; ++b) EXPECT_TRUE(HoldsControlByte(std::string("AT") + static_cast<char>(b))) << b;
  EXPECT_TRUE(HoldsControlByte("AT\x7F"));
  // Space and tilde are the printable edges next to 0x1F and 0x7F. Where char is signed, 0x80 and
  // 0xFF are negative, and a plain comparison with 0x20 would take them for control bytes.
  EXPECT_FALSE(HoldsControlByte("AT+X=\" ~\",\x80\xFF"));
  EXPECT_FALSE(HoldsControlByte(""));
}

}  // namespace
}  // namespace GSM
