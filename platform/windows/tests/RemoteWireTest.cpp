/*
 * Pins down the byte layout of request and reply packets and the malformed packets that the
 * decoders must refuse. The request tests encode through Encoded, compare single bytes at fixed
 * offsets, and decode the same bytes again. The table of bad packets starts from one valid request
 * and damages it in a single respect per row, so a refusal can be traced to that damage.
 */
#include "platform/windows/internal/RemoteWire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::windows::detail::wire;

// Gives an empty vector when the request cannot be encoded. A vector rather than the encoder's own
// result lets the table below shorten and lengthen the packet.
std::vector<std::uint8_t> Encoded(const Request& r) {
  auto a = EncodeRequest(r);
  return a ? std::vector<std::uint8_t>(a->begin(), a->end()) : std::vector<std::uint8_t>();
}

TEST(RemoteWire, PostRequestFieldByField) {
  Request r;
  r.op = Op::Post;
  // All eight bytes differ, so a swapped or shifted byte shows: the lowest byte, 08, goes out
  // first and 01 last.
  r.hwnd = 0x0102030405060708;
  r.msg = 0x8001;
  // 1299 is 0x0513, hence the bytes 13 05 below.
  r.wParam = 1299;
  r.lParam = static_cast<std::uint64_t>(-2);
  r.nonce = 0x1112131415161718;
  auto p = Encoded(r);
  ASSERT_EQ(p.size(), kRequestSize);
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 56),
            (std::vector<std::uint8_t>{
                0x57, 0x48, 0x57, 0x32,                          // magic "WHW2"
                0x02, 0x00, 0x00, 0x00,                          // post
                0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // window
                0x01, 0x80, 0x00, 0x00,                          // message
                0x00, 0x00, 0x00, 0x00,                          // no names
                0x13, 0x05, 0, 0, 0, 0, 0, 0,                    // wParam 1299
                0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam -2
                0x00, 0x00, 0x00, 0x00,                          // name lengths
                0x00, 0x00, 0x00, 0x00,                          // reserved
                0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}));  // nonce
  auto back = DecodeRequest(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->op, Op::Post);
  EXPECT_EQ(back->hwnd, r.hwnd);
  EXPECT_EQ(back->msg, r.msg);
  EXPECT_EQ(back->wParam, r.wParam);
  EXPECT_EQ(back->lParam, r.lParam);
  EXPECT_EQ(back->nonce, r.nonce);
  EXPECT_FALSE(back->className);
  EXPECT_FALSE(back->title);
}

TEST(RemoteWire, FindRequestRoundTrip) {
  Request r;
  r.className = u"CLASS_NAME_A2064FAF-DC1F-47b9-B9A5-7CE73A6B13E0";
  // An empty title is still a given title: it must come back as an empty string, not as no title.
  r.title = u"";
  auto p = Encoded(r);
  ASSERT_EQ(p.size(), kRequestSize);
  EXPECT_EQ(p[20], 3);  // both names given
  // The low byte of the length is enough here, as the name has 47 units.
  EXPECT_EQ(p[40], r.className->size());
  EXPECT_EQ(p[56], 'C');
  EXPECT_EQ(p[57], 0);
  auto back = DecodeRequest(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->className, r.className);
  EXPECT_EQ(back->title, std::u16string());
}

TEST(RemoteWire, NamesThatCannotBeSentAreRefused) {
  Request r;
  r.className = std::u16string(kMaxName + 1, u'x');
  EXPECT_FALSE(EncodeRequest(r));
  // An empty class name is refused, unlike the empty title in the test above.
  r.className = u"";
  EXPECT_FALSE(EncodeRequest(r));
  r.className = std::u16string(kMaxName, u'x');
  r.title = std::u16string(kMaxName, u'y');
  // Both names at their longest must fit in one packet together.
  auto back = DecodeRequest(Encoded(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title->size(), kMaxName);
}

struct BadPacket {
  const char* label;
  std::function<void(std::vector<std::uint8_t>&)> spoil;
};

class MalformedRequests : public ::testing::TestWithParam<BadPacket> {};

TEST_P(MalformedRequests, AreRejected) {
  Request r;
  r.className = u"Cls";
  auto p = Encoded(r);
  // The packet has to decode before it is spoiled, or the refusal afterwards would prove nothing.
  ASSERT_TRUE(DecodeRequest(p));
  GetParam().spoil(p);
  EXPECT_FALSE(DecodeRequest(p));
}

// Offsets used by the rows: flags at 20, class length at 40, title length at 42, reserved bytes
// from 44, class units from 56, title units from 568. That leaves (568 - 56) / 2 = 256 units for
// the class, so the length bytes 01 01, which make 257, are one too many. "Cls" fills bytes 56 to
// 61, so byte 62 is the first that must be zero.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedRequests,
    ::testing::Values(BadPacket{"short_packet", [](auto& p) { p.pop_back(); }},
                      BadPacket{"long_packet", [](auto& p) { p.push_back(0); }},
                      BadPacket{"empty_packet", [](auto& p) { p.clear(); }},
                      BadPacket{"wrong_magic", [](auto& p) { p[3] = '3'; }},
                      BadPacket{"earlier_layout", [](auto& p) { p[3] = '1'; }},
                      BadPacket{"operation_zero", [](auto& p) { p[4] = 0; }},
                      BadPacket{"operation_four", [](auto& p) { p[4] = 4; }},
                      BadPacket{"unknown_flag", [](auto& p) { p[20] |= 4; }},
                      BadPacket{"class_length_without_flag", [](auto& p) { p[20] = 0; }},
                      BadPacket{"title_length_without_flag", [](auto& p) { p[42] = 1; }},
                      BadPacket{"class_flag_with_empty_class", [](auto& p) { p[40] = 0; }},
                      BadPacket{"class_length_past_the_field", [](auto& p) { p[40] = 0x01, p[41] = 0x01; }},
                      BadPacket{"reserved_not_zero", [](auto& p) { p[46] = 1; }},
                      BadPacket{"class_unit_past_its_length", [](auto& p) { p[56 + 2 * 3] = 'x'; }},
                      BadPacket{"title_units_without_a_title", [](auto& p) { p[568] = 'T'; }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RemoteWire, Replies) {
  Reply r{true, 0, 1234, 0x10002, 0x8877665544332211};
  auto p = EncodeReply(r);
  auto back = DecodeReply(p);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->ok);
  EXPECT_EQ(back->tid, 1234u);
  EXPECT_EQ(back->hwnd, 0x10002u);
  EXPECT_EQ(back->nonce, 0x8877665544332211u);
  EXPECT_EQ(p[24], 0x11);  // the nonce, little-endian, last
  p[4] = 2;  // neither success nor failure
  EXPECT_FALSE(DecodeReply(p));
  EXPECT_FALSE(DecodeReply(std::span(p.data(), p.size() - 1)));
}

}  // namespace
