/*
 * Decodes hexadecimal PDU text into SmsPdu objects and checks both the decoded fields and the way
 * bad input is refused. Valid rows are compared with a PduDecodeCase, while malformed rows run
 * under a LogCapture and need the invalid type, empty contents and a specific log line. Most row
 * lengths are worked out from the PDU by ImpliedTpduLength and then shifted by a delta, which
 * keeps the length check apart from the content checks. Further tests sweep data coding schemes
 * and copy a decoded PDU into a CxPhysicalSmsMessage.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "modem/CxResult.h"
#include "modem/SmsPdu.h"
#include "modem/SmsTimeStamp.h"
#include "modem/tests/SmsTestSupport.h"
#include "platform/core/CodePage.h"

namespace {

using namespace SMS;
using SMS::testing_support::ImpliedTpduLength;
using SMS::testing_support::LogCapture;

// Serves as a marker rather than a length: the malformed test swaps it for the implied length and
// keeps a small offset, so kImplied - 1 means one octet too few.
constexpr int kImplied = -1000;  // use the TPDU length the text implies
// Matches the prefix 0791947101670000 that most rows start with: 07 counts the type octet 91 and
// six digit octets, and 94 71 01 67 00 00 read low nibble first gives 491710760000. Type 91
// supplies the plus sign.
const std::u16string kCentre = u"+491710760000";
// Comes from the octets 42 30 50 41 03 00 40, each with its two digits swapped: 24, 03, 05, 14,
// 30, 00 and zone 04. The zone stays in quarter hours, so +04 is one hour.
const std::u16string kStamp = u"24/03/05,14:30:00+04";

// The defaults describe an ordinary received 7-bit message, so a row names just what differs.
// Designated initializers must follow the member order, so moving a member here can stop the table
// from compiling.
struct PduDecodeCase {
  const char* label = "";
  std::u16string pdu{};
  int tpduLengthDelta = 0;  // added to the implied TPDU length
  bool broadcom = false;
  INT type = CxSmsTypeDeliver;
  BYTE statusReport = 0;
  std::u16string number{};
  std::u16string centre = kCentre;
  INT coding = SmsCodingGsm7bit;
  // Holds the class plus one, with 0 for no class: the class 0 flash row expects 1, and the class
  // 2 row expects 3.
  INT messageClass = 0;
  BYTE cdma = 0;
  std::u16string text{};
  INT reference = 0;
  // A message without a usable concatenation element counts as part 1 of 1. The rows with a
  // wrong-length element or part number 0 rely on these defaults to show that the element was
  // ignored.
  BYTE total = 1;
  BYTE part = 1;
  // Submit and reserved-type rows must set this to empty, because no service centre time stamp is
  // read from them.
  std::u16string timeStamp = kStamp;
  std::u16string dischargeTime{};
  BYTE status = 0;
  INT mmsEms = 0;
  std::u16string replyAddress{};
  BYTE replyPath = 0;
  // 8-bit text is expected in code page 949, so such a row is skipped on a system that lacks it
  // instead of failing.
  bool needsCp949 = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const PduDecodeCase& c, std::ostream* os) { *os << c.label; }

std::u16string Repeat(std::u16string_view piece, int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// Real-world PDUs as modems report them after "+CMGR:"/"+CMT:"/"+CDS:", one per branch of the decoder.
const PduDecodeCase kValid[] = {
    {.label = "gsm_7bit_deliver",
     .pdu = u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37",
     .number = u"+491701234567", .text = u"hellohello"},
    {.label = "gsm_7bit_with_concatenation_header_and_fill_bit",
     .pdu = u"0791947101670000440C91947110325476000042305041030040160500032A0201A061391DF47697416F33887E7F03",
     .number = u"+491701234567", .text = u"Part one of two", .reference = 42, .total = 2, .part = 1},
    {.label = "ucs2_with_16bit_reference",
     .pdu = u"0791947101670000440C9194711032547600084230504103004011060804123403020427043004410442044C",
     .number = u"+491701234567", .coding = SmsCodingUcs2, .text = u"\u0427\u0430\u0441\u0442\u044C",
     .reference = 0x1234, .total = 3, .part = 2},
    {.label = "ucs2_cyrillic",
     .pdu = u"0791947101670000040B919761214365F700084230504103004016041F04400438043204350442002C0020043C04380440",
     .number = u"+79161234567", .coding = SmsCodingUcs2,
     .text = u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440"},
    {.label = "ucs2_surrogate_pair",
     .pdu = u"0791947101670000040B919761214365F70008423050410300400A006F006B0020D83DDE00",
     .number = u"+79161234567", .coding = SmsCodingUcs2, .text = u"ok \U0001F600"},
    {.label = "eight_bit_code_page_949",
     .pdu = u"0791947101670000040C912801214365870004423050410300400DBEC8B3E7C7CFBCBCBFE4204B52",
     .number = u"+821012345678", .coding = SmsCoding8bit,
     .text = u"\uC548\uB155\uD558\uC138\uC694 KR", .needsCp949 = true},
    {.label = "alphanumeric_originator",
     .pdu = u"0791947101670000040ED0D637396C7EBBCB00004230504103004009D9775D0E12A7D96C",
     .number = u"Vodafone", .text = u"Your bill"},
    {.label = "reply_address_element_and_reply_path",
     .pdu = u"0791947101670000C40C91947110325476000042305041030040170922070A919403214365202DC3D97910FD0D6A9701",
     .number = u"+491701234567", .text = u"Reply to me", .replyAddress = u"+4930123456", .replyPath = 1},
    {.label = "application_port_element_marks_mms_ems",
     .pdu = u"0791947101670000440C919471103254760004423050410300400906050400E200000102",
     .number = u"+491701234567", .coding = SmsCoding8bit, .text = u"\u0001\u0002", .mmsEms = 1,
     .needsCp949 = true},
    {.label = "class_0_flash_message",
     .pdu = u"0791947101670000040C91947110325476001042305041030040064676788E0E01",
     .number = u"+491701234567", .messageClass = 1, .text = u"Flash!"},
    {.label = "negative_time_zone",
     .pdu = u"0791947101670000040B915155214365F700004230504103008A04D7F29C0E",
     .number = u"+15551234567", .text = u"West", .timeStamp = u"24/03/05,14:30:00-28"},
    {.label = "escapes_in_7bit_text",
     .pdu = u"0791947101670000040C919471103254760000423050410300400EC3F79C0EAA6DCAA00D0FBFF101",
     .number = u"+491701234567", .text = u"Cost 5\u20AC [x]"},
    {.label = "no_service_centre",
     .pdu = u"00040C9194711032547600004230504103004009EE37685C76D3E565",
     .number = u"+491701234567", .centre = u"", .text = u"no centre"},
    {.label = "ucs2_marked_for_automatic_deletion",
     .pdu = u"0791947101670000040C919471103254760048423050410300400C041F04400438043204350442",
     .number = u"+491701234567", .coding = SmsCodingUcs2, .text = u"\u041F\u0440\u0438\u0432\u0435\u0442"},
    {.label = "dcs_f6_is_8bit_class_2",
     .pdu = u"0791947101670000040C9194711032547600F642305041030040024142",
     .number = u"+491701234567", .coding = SmsCoding8bit, .messageClass = 3, .text = u"AB", .needsCp949 = true},
    {.label = "cdma_7bit_msb_first",
     .pdu = u"0791947101670000040C919471103254760080423050410300400787126C141A3480",
     .number = u"+491701234567", .cdma = 1, .text = u"CDMA hi"},
    {.label = "concatenation_element_of_wrong_length_ignored",
     .pdu = u"0791947101670000440C91947110325476000042305041030040170700022A022401018050FE5E97DD2074394C2ECB01",
     .number = u"+491701234567", .text = u"Broken header"},
    {.label = "concatenation_part_0_ignored",
     .pdu = u"0791947101670000440C91947110325476000042305041030040100500032A0200B465F91B040FCBE9",
     .number = u"+491701234567", .text = u"Zero part"},
    {.label = "submit_with_relative_validity",
     .pdu = u"0011000C919471103254760000A70C53FA5B5E2683C8F2B0990E",
     .type = CxSmsTypeSubmit, .number = u"+491701234567", .centre = u"", .text = u"Stored draft", .timeStamp = u""},
    {.label = "submit_with_absolute_validity",
     .pdu = u"0019000C919471103254760000423050410300400841F1FCCDAED3CB",
     .type = CxSmsTypeSubmit, .number = u"+491701234567", .centre = u"", .text = u"Absolute", .timeStamp = u""},
    {.label = "status_report",
     .pdu = u"0791947101670000062A0C91947110325476423050410300404230504113504046",
     .statusReport = 1, .number = u"+491701234567", .dischargeTime = u"24/03/05,14:31:05+04", .status = 0x46},
    {.label = "reserved_message_type",
     .pdu = u"07919471016700000700112233", .type = CxSmsTypeOther, .timeStamp = u""},
    {.label = "reported_length_counting_the_service_centre",
     .pdu = u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37", .tpduLengthDelta = 8,
     .number = u"+491701234567", .text = u"hellohello"},
    {.label = "broadcom_reports_one_octet_more",
     .pdu = u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37", .tpduLengthDelta = 1,
     .broadcom = true, .number = u"+491701234567", .text = u"hellohello"},
};

class SmsPduDecodeTest : public testing::TestWithParam<PduDecodeCase> {};

TEST_P(SmsPduDecodeTest, Decodes) {
  const PduDecodeCase& c = GetParam();
  if (c.needsCp949 && !IsValidCodePage(949)) GTEST_SKIP() << "code page 949 is not installed";
  // The first row has 8 octets of service centre and a TPDU of 28 octets. A reported length of 36,
  // which counts the centre too, is also accepted (delta 8), and 29 is accepted when broadcomStack
  // is set (delta 1). The malformed table shows 29 refused without that option.
  const SmsPdu m(c.pdu, ImpliedTpduLength(c.pdu) + c.tpduLengthDelta, PduDecodeOptions{.broadcomStack = c.broadcom});
  EXPECT_EQ(m.type, c.type);
  EXPECT_EQ(m.statusReport, c.statusReport);
  EXPECT_EQ(m.number, c.number);
  // The service centre and reply address stay in packed records, unlike number, so they are
  // decoded for the comparison. An absent address must come out as empty text.
  EXPECT_EQ(DecodeAddressRecord(m.serviceCentre), c.centre);
  EXPECT_EQ(m.coding, c.coding);
  EXPECT_EQ(m.messageClass, c.messageClass);
  EXPECT_EQ(m.cdma7bit, c.cdma);
  EXPECT_EQ(m.text, c.text);
  EXPECT_EQ(m.reference, c.reference);
  EXPECT_EQ(m.total, c.total);
  EXPECT_EQ(m.part, c.part);
  EXPECT_EQ(m.timeStamp, c.timeStamp);
  // Just the status report row carries a second time stamp; in the other rows this field must stay
  // empty.
  EXPECT_EQ(m.dischargeTime, c.dischargeTime);
  EXPECT_EQ(m.status, c.status);
  EXPECT_EQ(m.mmsEms, c.mmsEms);
  EXPECT_EQ(DecodeAddressRecord(m.replyAddress), c.replyAddress);
  EXPECT_EQ(m.replyPath, c.replyPath);
}

// The label becomes part of the test name, so it must be unique in the table and use letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(RealWorld, SmsPduDecodeTest, testing::ValuesIn(kValid),
                         [](const auto& info) { return std::string(info.param.label); });

struct InvalidCase {
  const char* label;
  std::u16string pdu;
  // Other values, such as 0, 26 or the large negative one, are passed to the decoder as they
  // stand.
  int tpduLength;  // kImplied, or kImplied + delta
  std::u16string log;  // the line that says why
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.label; }

// Expected where the octets run out in the middle of a field and no more specific reason is
// logged, as with a cut time stamp or missing user data.
const std::u16string kCorrupt = u"Invalid PDU detected! (binary content is invalid) (err=0x84000010)";
const std::u16string kLengthLine = u"PDU length is invalid (its reported size does not match the real length)";

// The rows go from the text form through the reported length to the contents. For 7-bit data the
// user data length counts septets: 11 need 77 bits, or 10 octets, so 9 octets are too few. 255
// septets fit exactly in the 224 octets given, which shows that the limit of 160 is checked by
// itself. A header of 6 octets takes 48 bits, hence the 7 septets in the message about a header
// longer than 3.
const InvalidCase kInvalid[] = {
    {"empty", u"", 0, u"PDU is too short or has an odd length"},
    {"one_character", u"0", 0, u"PDU is too short or has an odd length"},
    {"odd_length", u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC3", 26,
     u"PDU is too short or has an odd length"},
    {"not_hexadecimal", u"0791947101670000040C9194711032547600004230504103004G0AE8329BFD4697D9EC37", kImplied,
     u"PDU contains not only hexadecimal characters"},
    {"blank_inside", u"0791947101670000040C91947110325476000042305041030040 AE8329BFD4697D9EC37", kImplied,
     u"PDU contains not only hexadecimal characters"},
    {"reported_length_one_short", u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37",
     kImplied - 1, kLengthLine},
    {"broadcom_allowance_needs_broadcom", u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37",
     kImplied + 1, kLengthLine},
    {"negative_reported_length", u"0791947101670000040C919471103254760000423050410300400AE8329BFD4697D9EC37",
     -2147483647, kLengthLine},
    {"truncated_user_data", u"0791947101670000040C919471103254760000423050410300400AE8329BFD46", kImplied, kCorrupt},
    {"truncated_time_stamp", u"0791947101670000040C919471103254760000423050", kImplied, kCorrupt},
    {"status_report_without_status", u"0791947101670000062A0C919471103254764230504103004042305041135040", kImplied,
     kCorrupt},
    {"originator_of_23_digits", u"079194710167000004178121436587092143658709214365F70000423050410300400178", kImplied,
     u"Cx: Too big address length (23), probably corrupted PDU"},
    {"international_originator_of_22_digits",
     u"079194710167000004169121436587092143658709214365870000423050410300400178", kImplied,
     u"Cx: Too big address length (22), probably corrupted PDU"},
    {"service_centre_of_24_digits", u"0D91214365870921436587092143040C919471103254760000423050410300400178",
     kImplied, u"Cx: Too big address length (24), probably corrupted PDU"},
    {"header_longer_than_7bit_user_data",
     u"0791947101670000440C91947110325476000042305041030040030500032A020100", kImplied,
     u"Cx: User data header (7) longer than the user data (3), probably corrupted PDU"},
    {"header_longer_than_ucs2_user_data",
     u"0791947101670000440C91947110325476000842305041030040040500032A02010041", kImplied,
     u"Cx: User data header (6) longer than the user data (4), probably corrupted PDU"},
    {"element_running_past_the_header", u"0791947101670000440C9194711032547600084230504103004008030005AA00410042",
     kImplied, u"Cx: Information element 0x0 runs past the user data header, probably corrupted PDU"},
    {"header_flag_without_user_data", u"0791947101670000440C9194711032547600084230504103004000", kImplied,
     kCorrupt},
    {"8bit_length_beyond_the_octets",
     u"0791947101670000040C91947110325476000442305041030040064142434445", kImplied,
     u"Cx: User data length 6 is invalid (5 octets present), probably corrupted PDU"},
    {"8bit_length_above_140",
     u"0791947101670000040C919471103254760004423050410300408D" + Repeat(u"41", 141), kImplied,
     u"Cx: User data length 141 is invalid (141 octets present), probably corrupted PDU"},
    {"8bit_with_header_length_beyond_the_octets",
     u"0791947101670000440C919471103254760004423050410300400A0500032A0201414243", kImplied,
     u"Cx: User data length 10 is invalid (9 octets present), probably corrupted PDU"},
    {"7bit_length_above_160",
     u"0791947101670000040C91947110325476000042305041030040A1" + Repeat(u"00", 141), kImplied,
     u"Cx: User data length 161 is invalid (141 octets present), probably corrupted PDU"},
    {"7bit_length_255_with_all_its_septets",
     u"0791947101670000040C91947110325476000042305041030040FF" + Repeat(u"C16030180C0683", 32), kImplied,
     u"Cx: User data length 255 is invalid (224 octets present), probably corrupted PDU"},
    {"7bit_with_header_length_above_160",
     u"0791947101670000440C91947110325476000042305041030040A10500032A0201" + Repeat(u"00", 135), kImplied,
     u"Cx: User data length 161 is invalid (141 octets present), probably corrupted PDU"},
    {"7bit_length_beyond_the_septets",
     u"0791947101670000040C919471103254760000423050410300400BE8329BFD4697D9EC37", kImplied,
     u"Cx: User data length 11 is invalid (9 octets present), probably corrupted PDU"},
    {"ucs2_odd_length",
     u"0791947101670000040C91947110325476000842305041030040030041FF", kImplied,
     u"Cx: UCS2 user data of 3 octets ends inside a character, probably corrupted PDU"},
    {"ucs2_with_header_odd_length",
     u"0791947101670000440C91947110325476000842305041030040090500032A0201004142", kImplied,
     u"Cx: UCS2 user data of 3 octets ends inside a character, probably corrupted PDU"},
    {"ucs2_length_above_140",
     u"0791947101670000040C919471103254760008423050410300408E" + Repeat(u"0041", 71), kImplied,
     u"Cx: User data length 142 is invalid (142 octets present), probably corrupted PDU"},
};

class SmsPduInvalidTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(SmsPduInvalidTest, GivesTypeZeroAndSaysWhy) {
  const InvalidCase& c = GetParam();
  // Set up before the decode because the SmsPdu constructor does the decoding, and the reason is
  // logged while it runs.
  LogCapture log;
  int length = c.tpduLength;
  // Values within 100 of the marker are turned into real lengths: -1001 becomes 28 - 1 = 27 for a
  // TPDU of 28 octets. The window leaves 0, 26 and -2147483647 alone, so those reach the length
  // check unchanged.
  if (length <= kImplied + 100 && length >= kImplied - 100) length = ImpliedTpduLength(c.pdu) + (length - kImplied);
  const SmsPdu m(c.pdu, length);
  EXPECT_EQ(m.type, CxSmsTypeInvalid);
  // Nothing half-decoded is left behind.
  EXPECT_EQ(m.number, u"");
  EXPECT_EQ(m.text, u"");
  EXPECT_EQ(m.serviceCentre.digitCount, 0);
  EXPECT_TRUE(log.Contains(c.log)) << "missing log line";
  // A general line has to accompany the specific reason. Where the expected reason is kCorrupt
  // itself, that one line meets both checks.
  EXPECT_TRUE(log.Contains(u"Invalid PDU detected!") || log.Contains(kCorrupt));
}

INSTANTIATE_TEST_SUITE_P(Malformed, SmsPduInvalidTest, testing::ValuesIn(kInvalid),
                         [](const auto& info) { return std::string(info.param.label); });

// Below 0xC0 the class counts only if bit 0x10 is set: 0x11 gives class 1, stored as 2, while 0x0C
// has none. Bits 0x0C choose the coding, and their fourth value falls back to 7-bit. In the 0xF0
// group the low two bits are the class and bit 0x04 selects 8-bit data, so 0xF6 gives 8-bit and a
// stored class of 3.
TEST(SmsPduDecodeEdgeTest, DataCodingSchemes) {
  // First octet 04, originator 1 digit, DCS under test, time stamp, empty user data.
  struct Row {
    BYTE dcs;
    INT coding;
    INT messageClass;
    // Set for 0x80 and 0x8C, which come out as 7-bit; 0x84 and 0x88 share the upper bits but
    // choose another coding and leave it 0.
    BYTE cdma;
  } rows[] = {
      {0x00, SmsCodingGsm7bit, 0, 0}, {0x08, SmsCodingUcs2, 0, 0},  {0x04, SmsCoding8bit, 0, 0},
      {0x0C, SmsCodingGsm7bit, 0, 0}, {0x11, SmsCodingGsm7bit, 2, 0}, {0x1A, SmsCodingUcs2, 3, 0},
      {0x80, SmsCodingGsm7bit, 0, 1}, {0x84, SmsCoding8bit, 0, 0},  {0x88, SmsCodingUcs2, 0, 0},
      {0x8C, SmsCodingGsm7bit, 0, 1}, {0x98, SmsCodingGsm7bit, 0, 0}, {0xC8, SmsCodingGsm7bit, 0, 0},
      {0xE8, SmsCodingUcs2, 0, 0},    {0xF0, SmsCodingGsm7bit, 1, 0}, {0xF6, SmsCoding8bit, 3, 0},
      {0xF3, SmsCodingGsm7bit, 4, 0}, {0x48, SmsCodingUcs2, 0, 0},  {0x53, SmsCodingGsm7bit, 4, 0},
  };
  for (const Row& row : rows) {
    char dcs[3];
    std::snprintf(dcs, sizeof dcs, "%02X", row.dcs);
    // Reads as no service centre (00), first octet 04, one digit of type 81 (F1 is the digit 1
    // with filler), protocol 00, the scheme, the time stamp and length 00. With no user data, a
    // text or length check that depends on the coding cannot disturb the result.
    const std::u16string pdu = u"00040181F100" + SMS::testing_support::Widen(dcs) + u"4230504103004000";
    const SmsPdu m(pdu, ImpliedTpduLength(pdu));
    EXPECT_EQ(m.type, CxSmsTypeDeliver) << dcs;
    EXPECT_EQ(m.coding, row.coding) << dcs;
    EXPECT_EQ(m.messageClass, row.messageClass) << dcs;
    EXPECT_EQ(m.cdma7bit, row.cdma) << dcs;
  }
}

TEST(SmsPduDecodeEdgeTest, ReservedTypeIsLogged) {
  LogCapture log;
  // The low two bits of the first octet 07 are 3, the reserved type. The length 5 covers 07 00 11
  // 22 33 and is correct, so the PDU is not invalid: it keeps the type Other and the reason is
  // logged.
  const SmsPdu m(u"07919471016700000700112233", 5);
  EXPECT_EQ(m.type, CxSmsTypeOther);
  EXPECT_TRUE(log.Contains(u"Cx: The PDU is not recognized"));
}

TEST(SmsPduDecodeEdgeTest, WrongLengthConcatenationElementIsNotReadPastItsEnd) {
  // IEI 0 with length 2: reading three octets would take the next element's
  // identifier (0x24) as the part number.
  LogCapture log;
  const std::u16string pdu =
      u"0791947101670000440C91947110325476000042305041030040170700022A022401018050FE5E97DD2074394C2ECB01";
  const SmsPdu m(pdu, ImpliedTpduLength(pdu));
  EXPECT_EQ(m.type, CxSmsTypeDeliver);
  EXPECT_EQ(m.total, 1);
  EXPECT_EQ(m.part, 1);
  // The decoder must step over the two octets 2A 02 by the element's own length. Only then does it
  // land on identifier 0x24 and report that one as unknown, which the next check needs.
  EXPECT_TRUE(log.Contains(u"Cx: Ignoring concatenation element 0x0 of length 2"));
  EXPECT_TRUE(log.Contains(u"Ignoring unknown UDH Information Element type 0x24"));
}

TEST(FillPhysicalSmsMessageTest, FillsEveryField) {
  const std::u16string pdu =
      u"0791947101670000440C91947110325476000042305041030040160500032A0201A061391DF47697416F33887E7F03";
  const SmsPdu m(pdu, ImpliedTpduLength(pdu));
  CxPhysicalSmsMessage r;
  // Junk in the record makes a field that FillPhysicalSmsMessage does not set fail its check,
  // including the fields expected to be 0.
  std::memset(&r, 0xA5, sizeof r);
  FillPhysicalSmsMessage(1, 7, m, 1, r);
  EXPECT_EQ(r.location, 1);
  EXPECT_EQ(r.index, 7);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.type, CxSmsTypeDeliver);
  EXPECT_EQ(r.messageClass, 0);
  EXPECT_EQ(r.coding, SmsCodingGsm7bit);
  const FILETIME expected = TimeStampToFileTime(kStamp);
  // A failed conversion gives zero, so without this check two failed conversions would compare
  // equal and pass.
  EXPECT_NE(expected.dwHighDateTime, 0u);
  EXPECT_EQ(r.centreTime.dwLowDateTime, expected.dwLowDateTime);
  EXPECT_EQ(r.centreTime.dwHighDateTime, expected.dwHighDateTime);
  EXPECT_EQ(r.validity, 0);
  EXPECT_EQ(std::u16string(r.number), u"+491701234567");
  EXPECT_EQ(std::u16string(r.centre), kCentre);
  EXPECT_EQ(std::u16string(r.text), u"Part one of two");
  EXPECT_EQ(r.reportWanted, 0);
  EXPECT_EQ(r.concatenated, 1);
  EXPECT_EQ(r.reference, 42);
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(r.part, 1);
  // "Part one of two" has 15 characters, so index 15 is the first one after the text.
  EXPECT_EQ(r.text[15], 0);
  EXPECT_EQ(r.text[160], 0);  // the record was zeroed, not only terminated
}

TEST(FillPhysicalSmsMessageTest, SubmitHasNoCentreTimeAndSinglePartNoConcatenation) {
  const std::u16string pdu = u"0011000C919471103254760000A70C53FA5B5E2683C8F2B0990E";
  const SmsPdu m(pdu, ImpliedTpduLength(pdu));
  CxPhysicalSmsMessage r;
  std::memset(&r, 0xA5, sizeof r);
  FillPhysicalSmsMessage(1, 3, m, 2, r);
  EXPECT_EQ(r.type, CxSmsTypeSubmit);
  EXPECT_EQ(r.centreTime.dwLowDateTime, 0u);
  EXPECT_EQ(r.centreTime.dwHighDateTime, 0u);
  // The decoded object has total and part 1, but the record uses 0 for all three fields when the
  // message is not split. Callers must not expect 1 of 1 here.
  EXPECT_EQ(r.concatenated, 0);
  EXPECT_EQ(r.total, 0);
  EXPECT_EQ(r.part, 0);
}

}  // namespace
