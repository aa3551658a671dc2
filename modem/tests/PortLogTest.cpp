/*
 * Checks what the port log writes: hex dumps of port traffic, and commands with their quoted text
 * masked. The dump tests create a LogCapture before calling LogHexDump and then compare the
 * captured lines. Masking is tested on MaskQuotedText directly through a table, and once through
 * LogMaskedCommand to see the masked text arrive in the log.
 */
#include "modem/PortLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "modem/tests/EngineTestSupport.h"

namespace GSM {
namespace {

using testing_support::LogCapture;

TEST(LogHexDump, LinesOf64BytesLedByTheTitle) {
  LogCapture log;
  std::vector<BYTE> bytes(130);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
  LogHexDump(u"Port read: ", bytes.data(), static_cast<DWORD>(bytes.size()));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // 11 characters of title, then three for each byte: two digits and a space. The 130 bytes split
  // into 64, 64 and 2.
  EXPECT_EQ(lines[0].size(), 11u + 64 * 3);
  EXPECT_EQ(lines[0].substr(0, 23), u"Port read: 00 01 02 03 ");
  EXPECT_EQ(lines[1].substr(0, 17), u"Port read: 40 41 ");
  EXPECT_EQ(lines[2], u"Port read: 80 81 ");
}

TEST(LogHexDump, OffsetsWithoutTitle) {
  LogCapture log;
  std::vector<BYTE> bytes(65, 0xAB);
  LogHexDump(nullptr, bytes.data(), static_cast<DWORD>(bytes.size()));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 11), u"0x0000: ab ");
  // Without a title each line starts with the offset of its first byte; byte 64 is 0x40.
  EXPECT_EQ(lines[1], u"0x0040: ab ");
}

TEST(LogHexDump, CountsOutsideTheRangeLogNothing) {
  LogCapture log;
  std::vector<BYTE> bytes(65536, 1);
  LogHexDump(u"x", bytes.data(), 0);
  LogHexDump(u"x", bytes.data(), 65536);
  EXPECT_TRUE(log.Lines().empty());
  LogHexDump(u"x", bytes.data(), 65535);
  // 65535 is the largest count accepted: 1023 full lines and a last one of 63 bytes.
  EXPECT_EQ(log.Lines().size(), 1024u);
}

TEST(LogHexDump, OnlyAtDetailLevel) {
  LogCapture log;
  XSetLogLevel(0);
  const BYTE byte = 0x41;
  LogHexDump(u"Port write: ", &byte, 1);
  EXPECT_TRUE(log.Lines().empty());
}

struct MaskCase {
  const char* label;
  std::u16string command;
  std::u16string masked;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.label; }

class MaskTable : public testing::TestWithParam<MaskCase> {};

// Each character between quotes becomes one X, so the length still shows. The rule looks only at
// quotes, which is why "SC" is masked along with the PINs.
TEST_P(MaskTable, Masked) { EXPECT_EQ(MaskQuotedText(GetParam().command), GetParam().masked) << GetParam().label; }

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTable,
    testing::Values(MaskCase{"PIN", u"AT+CPIN=\"1234\"", u"AT+CPIN=\"XXXX\""},
                    MaskCase{"PUK and new PIN", u"AT+CPIN=\"12345678\",\"0000\"", u"AT+CPIN=\"XXXXXXXX\",\"XXXX\""},
                    MaskCase{"change of PIN with text outside", u"AT+CPWD=\"SC\",\"1111\",\"2222\"",
                             u"AT+CPWD=\"XX\",\"XXXX\",\"XXXX\""},
                    MaskCase{"empty quotes", u"AT+CPIN=\"\"", u"AT+CPIN=\"\""},
                    MaskCase{"unterminated quote masks to the end", u"AT+CPIN=\"12", u"AT+CPIN=\"XX"},
                    MaskCase{"nothing quoted", u"AT+CPIN?", u"AT+CPIN?"}));

TEST(LogMaskedCommand, LoggedWhateverTheLevel) {
  LogCapture log;
  XSetLogLevel(3);
  LogMaskedCommand(u"AT+CPIN=\"1234\"");
  EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"Cx: Modem write: [AT+CPIN=\"XXXX\"]"});
}

}  // namespace
}  // namespace GSM
