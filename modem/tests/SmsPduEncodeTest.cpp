/*
 * Encodes messages as SMS-SUBMIT PDUs and checks the exact hexadecimal text, the cutting of long
 * text, and the refusal of bad records. Two tests spell out the PDU field by field; the boundary
 * and round-trip tables feed the encoder's output back into the SmsPdu decoder, so encoder and
 * decoder must agree. Most tests start from a CxPhysicalSmsMessage, while the boundary test sets
 * up an SmsPdu directly and calls EncodeSubmit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modem/CxResult.h"
#include "modem/SmsPdu.h"
#include "modem/tests/SmsTestSupport.h"
#include "platform/core/CodePage.h"

namespace {

using namespace SMS;

// N is deduced from the array, so the copy cannot run past the field. Shorter text ends in zeros
// from the memset; text of N or more characters fills the field and leaves no terminator.
template <std::size_t N>
void SetField(WCHAR (&field)[N], std::u16string_view text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), N) * sizeof(WCHAR));
}

// Fields not set here start at 0: no class, no concatenation, no status report and validity 0.
// Tests then change the ones they need.
CxPhysicalSmsMessage Record(std::u16string_view number, std::u16string_view centre, std::u16string_view text,
                            INT coding) {
  CxPhysicalSmsMessage r{};
  SetField(r.number, number);
  SetField(r.centre, centre);
  SetField(r.text, text);
  r.coding = coding;
  return r;
}

TEST(SmsPduEncodeTest, FieldByField) {
  CxPhysicalSmsMessage r = Record(u"+49 (171) 123-4567", u"+491710760000", u"Hi", SmsCodingGsm7bit);
  r.validity = 0xA7;
  r.reportWanted = 1;
  std::u16string pdu;
  int tpduLength = 0;
  PduFromPhysicalSmsMessage(r, pdu, tpduLength);
  EXPECT_EQ(pdu,
            u"07"            // service centre: 6 digit octets + type
            u"91"            // international
            u"947101670000"  // 491710760000
            u"31"            // SMS-SUBMIT, relative validity, status report requested
            u"00"            // TP-MR, assigned by the modem
            u"0C"            // 12 digits
            u"91"            // international
            u"947111325476"  // 491711234567: separators dropped
            u"00"            // TP-PID
            u"00"            // TP-DCS: default alphabet, no class
            u"A7"            // TP-VP
            u"02"            // TP-UDL: 2 septets
            u"C834");        // "Hi"
  // The 8 octets of the service centre are not counted: 10 octets up to the end of the
  // destination, 4 for TP-PID to TP-UDL and 2 of text make 16.
  EXPECT_EQ(tpduLength, 16);
}

TEST(SmsPduEncodeTest, ConcatenatedUcs2FieldByField) {
  CxPhysicalSmsMessage r = Record(u"0171", u"", u"\u0416", SmsCodingUcs2);
  r.messageClass = 2;  // class 1
  r.concatenated = 1;
  r.reference = 0x1A7;  // only the low octet travels in the 8-bit reference
  r.total = 3;
  r.part = 2;
  std::u16string pdu;
  int tpduLength = 0;
  PduFromPhysicalSmsMessage(r, pdu, tpduLength);
  EXPECT_EQ(pdu,
            u"0181"        // empty service centre
            u"51"          // SMS-SUBMIT, relative validity, user data header
            u"00"          // TP-MR
            u"0481" u"1017"  // 4 digits, unknown type, 0171
            u"00"          // TP-PID
            u"19"          // TP-DCS: class 1, UCS2
            u"00"          // TP-VP
            u"08"          // TP-UDL: 6 header octets + 2
            u"050003A70302"  // concatenation: reference 0xA7, part 2 of 3
            u"0416");
  // The two octets of the empty service centre stay out: 6 up to the destination, 4 up to TP-UDL,
  // 6 of header and 2 of text.
  EXPECT_EQ(tpduLength, 18);
}

struct BoundaryCase {
  const char* label;
  INT coding;
  std::u16string text;
  bool concatenated;
  // Counts septets for 7-bit text and octets for the other codings, with the header included: 152
  // characters plus 7 septets for the 6 header octets give 159.
  int udl;
  std::u16string decoded;
  bool needsCp949 = false;
};

std::u16string Rep(std::u16string_view piece, int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const std::u16string kKorean = u"\uD55C";  // two octets in code page 949
const std::u16string kSmiley = u"\U0001F600";

// The cut falls between whole characters. An escaped character takes two septets, so 159 letters
// and "[" would need 161 and the bracket goes. A surrogate pair after 69 characters would need 142
// octets, so both halves go and 138 remain. One letter and 70 double-byte characters would need
// 141 octets, so 139 remain.
const BoundaryCase kBoundaries[] = {
    {"gsm_160_fit", SmsCodingGsm7bit, Rep(u"a", 160), false, 160, Rep(u"a", 160)},
    {"gsm_161_cut_to_160", SmsCodingGsm7bit, Rep(u"a", 161), false, 160, Rep(u"a", 160)},
    {"gsm_170_cut_to_160", SmsCodingGsm7bit, Rep(u"a", 170), false, 160, Rep(u"a", 160)},
    {"gsm_152_fit_with_header", SmsCodingGsm7bit, Rep(u"a", 152), true, 159, Rep(u"a", 152)},
    {"gsm_153_cut_with_header", SmsCodingGsm7bit, Rep(u"a", 153), true, 159, Rep(u"a", 152)},
    {"gsm_170_cut_with_header", SmsCodingGsm7bit, Rep(u"a", 170), true, 159, Rep(u"a", 152)},
    {"euro_signs_count_two_septets", SmsCodingGsm7bit, Rep(u"\u20AC", 80), false, 160, Rep(u"\u20AC", 80)},
    {"81_euro_signs_cut_to_80", SmsCodingGsm7bit, Rep(u"\u20AC", 81), false, 160, Rep(u"\u20AC", 80)},
    {"escape_pair_not_split", SmsCodingGsm7bit, Rep(u"a", 159) + u"[", false, 159, Rep(u"a", 159)},
    {"escape_pair_not_split_with_header", SmsCodingGsm7bit, Rep(u"a", 151) + u"[", true, 158, Rep(u"a", 151)},
    {"one_septet", SmsCodingGsm7bit, u"a", false, 1, u"a"},
    {"nine_septets", SmsCodingGsm7bit, u"abcdefghi", false, 9, u"abcdefghi"},
    {"gsm_empty", SmsCodingGsm7bit, u"", false, 0, u""},
    {"foreign_characters_dropped", SmsCodingGsm7bit, u"a\u0416b", false, 2, u"ab"},
    {"ucs2_70_fit", SmsCodingUcs2, Rep(u"\u0416", 70), false, 140, Rep(u"\u0416", 70)},
    {"ucs2_71_cut_to_70", SmsCodingUcs2, Rep(u"\u0416", 71), false, 140, Rep(u"\u0416", 70)},
    {"ucs2_67_fit_with_header", SmsCodingUcs2, Rep(u"\u0416", 67), true, 140, Rep(u"\u0416", 67)},
    {"ucs2_68_cut_with_header", SmsCodingUcs2, Rep(u"\u0416", 68), true, 140, Rep(u"\u0416", 67)},
    {"surrogate_pair_not_split", SmsCodingUcs2, Rep(u"\u0416", 69) + kSmiley, false, 138, Rep(u"\u0416", 69)},
    {"eight_bit_140_fit", SmsCoding8bit, Rep(u"a", 140), false, 140, Rep(u"a", 140), true},
    {"eight_bit_141_cut", SmsCoding8bit, Rep(u"a", 141), false, 140, Rep(u"a", 140), true},
    {"eight_bit_135_cut_with_header", SmsCoding8bit, Rep(u"a", 135), true, 140, Rep(u"a", 134), true},
    {"double_byte_character_not_split", SmsCoding8bit, u"a" + Rep(kKorean, 70), false, 139, u"a" + Rep(kKorean, 69), true},
};

class SmsPduBoundaryTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(SmsPduBoundaryTest, CutsAtTheCapacity) {
  const BoundaryCase& c = GetParam();
  if (c.needsCp949 && !IsValidCodePage(949)) GTEST_SKIP() << "code page 949 is not installed";
  SmsPdu m;
  m.type = CxSmsTypeSubmit;
  m.coding = c.coding;
  m.text = c.text;
  if (c.concatenated) {
    // Unlike a record, the SmsPdu is told directly that a header is wanted; total and part must
    // then form a valid pair.
    m.headerPresent = 1;
    m.reference = 9;
    m.total = 2;
    m.part = 1;
  }
  int tpduLength = 0;
  const std::u16string pdu = m.EncodeSubmit(tpduLength);
  // 0181 centre, FO, MR, 0081 destination, PID, DCS, VP: TP-UDL is at character 18.
  ASSERT_GE(pdu.size(), 20u);
  EXPECT_EQ(pdu.substr(0, 4), u"0181");
  const int udl = std::stoi(std::string(pdu.begin() + 18, pdu.begin() + 20), nullptr, 16);
  EXPECT_EQ(udl, c.udl);
  // The first 4 characters are the service centre, which the TPDU length leaves out; each
  // remaining octet takes two characters.
  EXPECT_EQ(static_cast<std::size_t>(tpduLength), (pdu.size() - 4) / 2);
  EXPECT_LE(tpduLength, 7 + 1 + 140);

  // Decoding with the length just returned also checks that length, and a character cut in half
  // would show up as different text.
  const SmsPdu back(pdu, tpduLength);
  EXPECT_EQ(back.type, CxSmsTypeSubmit);
  EXPECT_EQ(back.text, c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Capacities, SmsPduBoundaryTest, testing::ValuesIn(kBoundaries),
                         [](const auto& info) { return std::string(info.param.label); });

struct PduRoundTripCase {
  const char* label;
  INT coding;
  std::u16string text;
  INT messageClass;
  INT concatenated;
  INT reference;
  INT total;
  INT part;
  bool needsCp949 = false;
};

const PduRoundTripCase kRoundTrips[] = {
    {"gsm_single", SmsCodingGsm7bit, u"Meet at 8 {sharp} \u20AC5 @home", 0, 0, 0, 0, 0},
    {"gsm_concatenated", SmsCodingGsm7bit, u"Second part of the note", 0, 1, 200, 2, 2},
    {"gsm_class_0", SmsCodingGsm7bit, u"Flash", 1, 0, 0, 0, 0},
    {"ucs2_single", SmsCodingUcs2, u"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600", 0, 0, 0, 0, 0},
    {"ucs2_concatenated_class_3", SmsCodingUcs2, u"\u4E2D\u6587", 4, 1, 17, 3, 3},
    {"eight_bit_single", SmsCoding8bit, u"\uC548\uB155 ok", 0, 0, 0, 0, 0, true},
    {"eight_bit_concatenated", SmsCoding8bit, u"\uC548\uB155", 2, 1, 5, 2, 1, true},
};

class SmsPduRoundTripTest : public testing::TestWithParam<PduRoundTripCase> {};

TEST_P(SmsPduRoundTripTest, EncodeThenDecode) {
  const PduRoundTripCase& c = GetParam();
  if (c.needsCp949 && !IsValidCodePage(949)) GTEST_SKIP() << "code page 949 is not installed";
  CxPhysicalSmsMessage r = Record(u"+44 7700 900123", u"+447785016005", c.text, c.coding);
  r.messageClass = c.messageClass;
  r.concatenated = c.concatenated;
  r.reference = c.reference;
  r.total = c.total;
  r.part = c.part;
  r.reportWanted = 1;
  std::u16string pdu;
  int tpduLength = 0;
  PduFromPhysicalSmsMessage(r, pdu, tpduLength);

  const SmsPdu m(pdu, tpduLength);
  ASSERT_EQ(m.type, CxSmsTypeSubmit);
  EXPECT_EQ(m.number, u"+447700900123");
  EXPECT_EQ(DecodeAddressRecord(m.serviceCentre), u"+447785016005");
  EXPECT_EQ(m.text, c.text);
  EXPECT_EQ(m.coding, c.coding);
  EXPECT_EQ(m.messageClass, c.messageClass);
  EXPECT_EQ(m.reportRequested, 1);
  // A single message has no header to carry a reference or part numbers, so these are compared
  // only for split ones. The total goes in as 0 and comes back as 1.
  if (c.concatenated) {
    EXPECT_EQ(m.reference, c.reference);
    EXPECT_EQ(m.total, c.total);
    EXPECT_EQ(m.part, c.part);
  } else {
    EXPECT_EQ(m.headerPresent, 0);
    EXPECT_EQ(m.total, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, SmsPduRoundTripTest, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.label); });

// Returns the error code of a refused record, or S_OK if it was encoded. On the way it checks that
// a failed call leaves the caller's output string as it was.
HRESULT EncodeFailure(const CxPhysicalSmsMessage& r) {
  std::u16string pdu = u"untouched";
  int tpduLength = -1;
  try {
    PduFromPhysicalSmsMessage(r, pdu, tpduLength);
  } catch (const CxException& e) {
    EXPECT_EQ(pdu, u"untouched");
    return e.Code();
  }
  return S_OK;
}

// One record is reused, so each bad field is repaired before the next is tried; otherwise the
// earlier error would give the same code and hide a missing check.
TEST(SmsPduEncodeTest, RejectsRecordsItCannotEncode) {
  const HRESULT invalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  CxPhysicalSmsMessage r = Record(u"123", u"", u"x", SmsCodingGsm7bit);
  r.messageClass = 7;  // would spill into the coding bits of the DCS
  EXPECT_EQ(EncodeFailure(r), invalid);
  r.messageClass = 0;
  r.coding = 3;
  EXPECT_EQ(EncodeFailure(r), invalid);
  r.coding = SmsCodingGsm7bit;
  r.concatenated = 1;
  r.total = 2;
  r.part = 3;
  EXPECT_EQ(EncodeFailure(r), invalid);
  r.total = 300;  // one octet in the header
  r.part = 1;
  EXPECT_EQ(EncodeFailure(r), invalid);
  // With a total of 1 the concatenated flag is accepted but has no effect.
  r.total = 1;  // a message of one part has no header
  EXPECT_EQ(EncodeFailure(r), S_OK);
}

TEST(SmsPduEncodeTest, UnterminatedRecordFieldsAreBounded) {
  CxPhysicalSmsMessage r{};
  // The three fields are filled to their last element with no terminator, so the encoder has to
  // stop at the array bounds by itself.
  std::fill(std::begin(r.number), std::end(r.number), u'5');
  std::fill(std::begin(r.centre), std::end(r.centre), u'6');
  std::fill(std::begin(r.text), std::end(r.text), u'z');
  std::u16string pdu;
  int tpduLength = 0;
  PduFromPhysicalSmsMessage(r, pdu, tpduLength);
  const SmsPdu m(pdu, tpduLength);
  EXPECT_EQ(m.number, Rep(u"5", 20));  // the record holds 20 digits
  EXPECT_EQ(m.text, Rep(u"z", 160));
}

}  // namespace
