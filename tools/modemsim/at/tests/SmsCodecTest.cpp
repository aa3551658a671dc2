// The simulated modem's SMS codec: known PDUs of the standard's examples
// decode to their fields, what it encodes decodes back to the same message
// (long texts in parts, UCS2, alphanumeric senders), and damaged PDUs are
// refused instead of read past their end.
#include <gtest/gtest.h>

#include <string>

#include "tools/modemsim/at/MessageStore.h"
#include "tools/modemsim/at/SmsCodec.h"

namespace modemsim {
namespace {

// Checks the decoder against fixed PDUs, without the encoder's help. Phone digits come in swapped
// pairs, with F filling an odd count: 6407281553F8 reads as 46708251358, and the type octet 91
// puts the + in front.
TEST(SmsCodec, KnownSubmitAndDeliverDecode) {
  // 23 counts the octets after the centre field: the string has 24, and the leading 00 (no centre)
  // is left out. The true selects the direction in which a SUBMIT is accepted.
  const auto submit = DecodePdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 23, true);
  ASSERT_TRUE(submit);
  EXPECT_EQ(submit->type, SmsMessage::Type::kSubmit);
  EXPECT_EQ(submit->address, "+46708251358");
  EXPECT_EQ(submit->text, "hellohello");
  EXPECT_EQ(submit->validity, 0xAA);

  // -1 gives no length to compare with. The 0C before the text counts 12 septets, which pack into
  // 11 octets.
  const auto deliver =
      DecodePdu("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07", -1, false);
  ASSERT_TRUE(deliver);
  EXPECT_EQ(deliver->type, SmsMessage::Type::kDeliver);
  EXPECT_EQ(deliver->centre, "+31624000000");
  EXPECT_EQ(deliver->address, "+31641600986");
  EXPECT_EQ(deliver->text, "How are you?");
  // The first 17 characters are date and time; the zone behind them is not compared.
  EXPECT_EQ(deliver->timeStamp.substr(0, 17), "02/08/26,19:37:41");
}

struct RoundTrip {
  const char* name;
  std::string address;
  std::string text;
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a row instead of the
// struct's bytes.
void PrintTo(const RoundTrip& row, std::ostream* os) { *os << row.name; }

class SmsCodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Each piece goes through EncodePdu and DecodePdu as a message of its own. The decoded pieces are
// joined, so a character lost or doubled at a part border shows in the last comparison.
TEST_P(SmsCodecRoundTrip, EveryPartDecodesToWhatWasSplit) {
  const RoundTrip& row = GetParam();
  bool ucs2 = false;
  const auto pieces = SplitSmsText(row.text, ucs2);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SmsMessage m;
    m.centre = "+491770610000";
    m.address = row.address;
    m.text = pieces[i];
    m.dcs = ucs2 ? 8 : 0;
    m.timeStamp = "26/12/17,10:30:00-04";
    // A text in one piece is encoded without these fields and has to come back with reference -1
    // and part 1.
    if (pieces.size() > 1) {
      m.concatReference = 200;
      m.total = static_cast<int>(pieces.size());
      m.part = static_cast<int>(i + 1);
    }
    int length = 0;
    const std::string pdu = EncodePdu(m, length);
    const auto back = DecodePdu(pdu, length, false);
    ASSERT_TRUE(back) << pdu;
    EXPECT_EQ(back->address, row.address);
    EXPECT_EQ(back->centre, "+491770610000");
    EXPECT_EQ(back->timeStamp, m.timeStamp);
    EXPECT_EQ(back->text, pieces[i]);
    EXPECT_EQ(back->concatReference, pieces.size() > 1 ? 200 : -1);
    EXPECT_EQ(back->part, static_cast<int>(i + 1));
    joined += back->text;
  }
  EXPECT_EQ(joined, row.text);
}

// One GSM message holds 160 septets, a part of a longer one 153, so 400 letters make 153 + 153 +
// 94. In EscapeNeverSplit the [ takes septets 153 and 154 and would straddle the first border. The
// 100 characters of Ucs2InParts need 200 octets, over the 140 of one message.
INSTANTIATE_TEST_SUITE_P(
    Sms, SmsCodecRoundTrip,
    testing::Values(RoundTrip{"ShortGsm", "+4930123", "Meet at 8 {ok}?"},
                    RoundTrip{"ExactlyOneMessage", "+4930123", std::string(160, 'a')},
                    RoundTrip{"ThreeGsmParts", "+4930123", std::string(400, 'b')},
                    RoundTrip{"EscapeNeverSplit", "+4930123", std::string(152, 'c') + "[]" + std::string(10, 'd')},
                    RoundTrip{"Ucs2", "+4930123", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
                    RoundTrip{"Ucs2InParts", "+4930123", [] {
                                std::string s;
                                for (int i = 0; i < 100; ++i) s += "\xE4\xB8\xAD";
                                return s;
                              }()},
                    RoundTrip{"AlphanumericSender", "Bank", "Your code is 4711"}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// With -1 as length, the refusal has to come from the PDU itself, not from a differing count. In
// the first case 0A still announces 10 septets, which need 9 octets, but 8 are left.
TEST(SmsCodec, DamagedPdusAreRefused) {
  const std::string good = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
  EXPECT_FALSE(DecodePdu(good.substr(0, good.size() - 2), -1, true));  // user data cut short
  EXPECT_FALSE(DecodePdu(good + "00", -1, true));                       // an octet too many
  EXPECT_FALSE(DecodePdu(good.substr(1), -1, true));                    // odd digit count
  EXPECT_FALSE(DecodePdu("0011000B916407281553F80000AA0AE8329BFD4697D9EC3G", -1, true));
  EXPECT_FALSE(DecodePdu(good, -1, false));  // a SUBMIT does not come from the network
  EXPECT_FALSE(DecodePdu("00", -1, true));
  EXPECT_FALSE(DecodePdu("FF11", -1, true));  // a centre longer than the PDU
}

// A report is decoded with false, the direction a DELIVER takes.
TEST(SmsCodec, StatusReportCarriesReferenceRecipientAndStatus) {
  SmsMessage report;
  report.type = SmsMessage::Type::kStatusReport;
  report.reference = 42;
  report.address = "+4917099999";
  report.timeStamp = "26/12/17,10:30:00+04";
  report.status = 0x40;
  int length = 0;
  const std::string pdu = EncodePdu(report, length);
  const auto back = DecodePdu(pdu, length, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, SmsMessage::Type::kStatusReport);
  EXPECT_EQ(back->reference, 42);
  EXPECT_EQ(back->address, "+4917099999");
  EXPECT_EQ(back->status, 0x40);
}

}  // namespace
}  // namespace modemsim

namespace modemsim {
namespace {

TEST(MessageStore, PlacesAreNumberedAsTheChipsetNumbersThem) {
  EXPECT_EQ(ChipsetFirstIndex(0), 0);
  EXPECT_EQ(ChipsetFirstIndex(1), 1);
  EXPECT_EQ(ChipsetFirstIndex(2), 0);
  EXPECT_EQ(ChipsetFirstIndex(4), 21);
  EXPECT_EQ(ChipsetFirstIndex(5), 21);
  // Places are keyed by their own number, not by an offset: three from 21 on make 21 to 23 valid,
  // even while empty. FreeIndex gives -1 once all three are filled.
  MessageMemory memory{3, {}, 21};
  EXPECT_FALSE(memory.Valid(20));
  EXPECT_TRUE(memory.Valid(23));
  EXPECT_FALSE(memory.Valid(24));
  memory.messages[21] = StoredMessage{};
  memory.messages[22] = StoredMessage{};
  EXPECT_EQ(memory.FreeIndex(), 23);
  memory.messages[23] = StoredMessage{};
  EXPECT_EQ(memory.FreeIndex(), -1);
}

}  // namespace
}  // namespace modemsim
