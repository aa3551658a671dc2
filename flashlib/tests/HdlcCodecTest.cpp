/*
 * Checks the HDLC codec in both directions: the CRC, the framing of payloads, and the collecting,
 * un-escaping and checking of received bytes. On the way out a payload gets its CRC, is escaped
 * and is enclosed in flags. On the way in a collector gathers raw bytes until a frame ends,
 * UnescapeHdlc removes flags and escapes, and CheckHdlcFrame judges what is left, CRC included.
 * The later tests compare the codec with plain byte-by-byte versions written here, over payload
 * shapes chosen to upset code that handles eight bytes at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flashlib/Crc16.h"
#include "flashlib/HdlcCodec.h"

namespace flash {
namespace {

using Bytes = std::vector<BYTE>;

// 0x906E is the published check value of CRC-16/X-25 for these nine digits. It fixes polynomial,
// bit order, initial value and final complement at once.
TEST(Crc16Test, CheckValueOfTheStandard) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const BYTE*>(check.data()), check.size()), 0x906E);
}

// The initial value 0xFFFF complemented gives 0. A null pointer is accepted as long as the length
// is 0.
TEST(Crc16Test, EmptyInputIsComplementOfInitialValue) { EXPECT_EQ(Crc16(nullptr, 0), 0x0000); }

TEST(HdlcEncodeTest, FieldByFieldVector) {
  // Version request of the boot loader: one byte, 0x0C.
  const Bytes payload = {0x0C};
  const WORD crc = Crc16(payload.data(), payload.size());
  const Bytes expected = {
      0x7E,                              // opening flag
      0x0C,                              // payload
      static_cast<BYTE>(crc & 0xFF),     // CRC low byte
      static_cast<BYTE>(crc >> 8),       // CRC high byte
      0x7E,                              // closing flag
  };
  // The expected frame has no escapes, so a CRC low byte equal to the flag would make it wrong.
  // Here the CRC is 0x3A14, and the frame reads 7E 0C 14 3A 7E.
  ASSERT_NE(crc & 0xFF, 0x7E);
  EXPECT_EQ(EncodeHdlcFrame(payload.data(), payload.size()), expected);
}

// Each special byte becomes 0x7D followed by the byte XOR 0x20, so 0x7E turns into 7D 5E and 0x7D
// into 7D 5D. The head is eight bytes: the flag, five payload bytes and two added by escaping.
TEST(HdlcEncodeTest, EscapesFlagAndEscapeBytesInPayload) {
  const Bytes payload = {0x01, 0x7E, 0x02, 0x7D, 0x03};
  const Bytes frame = EncodeHdlcFrame(payload.data(), payload.size());
  const Bytes head(frame.begin(), frame.begin() + 8);
  EXPECT_EQ(head, (Bytes{0x7E, 0x01, 0x7D, 0x5E, 0x02, 0x7D, 0x5D, 0x03}));
  // No bare flag or escape-free 0x7D inside the frame body.
  for (std::size_t i = 1; i + 1 < frame.size(); ++i) EXPECT_NE(frame[i], 0x7E) << i;
}

struct FlagCase {
  const char* label;
  std::size_t payloadLength;  // of plain bytes (no escapes)
  std::size_t expectedSize;
  bool doubleFlag;
};

class HdlcExtraFlagTest : public ::testing::TestWithParam<FlagCase> {};

// A frame without escapes is the payload plus four bytes: two flags and the CRC. 60 bytes make 64,
// which calls for a second closing flag and gives 65; 61 bytes make 65 without one. Equal sizes
// are why the last two bytes are looked at too.
TEST_P(HdlcExtraFlagTest, SecondClosingFlagAtMultiplesOf64) {
  const FlagCase& c = GetParam();
  Bytes payload(c.payloadLength, 0x11);
  // Keep the CRC free of escapes so the length is predictable.
  for (BYTE fill = 0x11;; ++fill) {
    std::fill(payload.begin(), payload.end(), fill);
    const WORD crc = Crc16(payload.data(), payload.size());
    const BYTE lo = crc & 0xFF, hi = crc >> 8;
    if (lo != 0x7E && lo != 0x7D && hi != 0x7E && hi != 0x7D) break;
  }
  const Bytes frame = EncodeHdlcFrame(payload.data(), payload.size());
  EXPECT_EQ(frame.size(), c.expectedSize);
  if (c.doubleFlag) {
    EXPECT_EQ(frame[frame.size() - 1], 0x7E);
    EXPECT_EQ(frame[frame.size() - 2], 0x7E);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, HdlcExtraFlagTest,
                         ::testing::Values(FlagCase{"ends one short of 64", 59, 63, false},
                                           FlagCase{"ends exactly on 64", 60, 65, true},
                                           FlagCase{"ends one past 64", 61, 65, false},
                                           FlagCase{"ends exactly on 128", 124, 129, true}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so the spaces are replaced.
                           std::string s = info.param.label;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

// Returns the un-escaped frame with its two CRC bytes still attached. If the input runs out before
// a frame ends, whatever was gathered is returned, which the line noise case relies on.
Bytes Collect(const Bytes& wire, std::size_t* consumed = nullptr) {
  HdlcCollector c;
  std::size_t i = 0;
  for (; i < wire.size(); ++i) {
    if (c.Push(wire[i])) {
      // The byte that ended the frame counts as consumed too.
      ++i;
      break;
    }
  }
  if (consumed) *consumed = i;
  return UnescapeHdlc(c.Raw().data(), c.Raw().size());
}

// The payload ends in 7D 5E, which looks like an escaped flag. It must come back as two bytes,
// which it would not if un-escaping were applied twice.
TEST(HdlcReceiveTest, RoundTripKeepsCrcBytes) {
  const Bytes payload = {0x7E, 0x7D, 0x00, 0xFF, 0x5E, 0x5D, 0x7D, 0x5E};
  const Bytes frame = EncodeHdlcFrame(payload.data(), payload.size());
  const Bytes got = Collect(frame);
  ASSERT_EQ(got.size(), payload.size() + 2);
  EXPECT_EQ(Bytes(got.begin(), got.end() - 2), payload);
  EXPECT_EQ(CheckHdlcFrame(got.data(), got.size()), HdlcCheck::Ok);
}

TEST(HdlcReceiveTest, LeadingFlagsAreSkippedAndFrameEndsAtNextFlag) {
  const Bytes payload = {0x02, 0x03};
  Bytes wire = {0x7E, 0x7E, 0x7E};
  const Bytes frame = EncodeHdlcFrame(payload.data(), payload.size());
  wire.insert(wire.end(), frame.begin(), frame.end());
  wire.push_back(0x55);
  std::size_t consumed = 0;
  const Bytes got = Collect(wire, &consumed);
  EXPECT_EQ(Bytes(got.begin(), got.end() - 2), payload);
  // The three extra flags and the frame are consumed, but the 0x55 behind the closing flag is not:
  // it belongs to whatever comes next.
  EXPECT_EQ(consumed, 3 + frame.size());
}

struct RejectCase {
  const char* label;
  Bytes wire;
  HdlcCheck expected;
};

class HdlcRejectTest : public ::testing::TestWithParam<RejectCase> {};

// Collecting and un-escaping never reject a frame; damaged input is still handed over, and
// CheckHdlcFrame names the problem. Two bytes could only be a CRC without payload, so they are too
// short, not a mismatch.
TEST_P(HdlcRejectTest, DeliveredButFlagged) {
  const RejectCase& c = GetParam();
  const Bytes got = Collect(c.wire);
  EXPECT_EQ(CheckHdlcFrame(got.data(), got.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HdlcRejectTest,
    ::testing::Values(
        // Hello response with its CRC bytes swapped.
        RejectCase{"swapped CRC bytes", {0x7E, 0x02, 0x01, 0x84, 0x82, 0x7E}, HdlcCheck::CrcMismatch},
        RejectCase{"two bytes only", {0x7E, 0x02, 0x03, 0x7E}, HdlcCheck::TooShort},
        RejectCase{"single byte", {0x7E, 0x13, 0x7E}, HdlcCheck::TooShort},
        RejectCase{"line noise without flags", {0x41, 0x54, 0x0D, 0x0A}, HdlcCheck::CrcMismatch},
        RejectCase{"dangling escape at end", {0x7E, 0x02, 0x10, 0x20, 0x7D, 0x7E}, HdlcCheck::CrcMismatch}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

// Only 7D 5E and 7D 5D are escapes. Any other pair keeps both its bytes, so damaged data is left
// for the CRC check, while the flags at both ends are dropped.
TEST(HdlcReceiveTest, EscapeFollowedByOtherByteStaysAsItIs) {
  const Bytes raw = {0x7E, 0x01, 0x7D, 0x41, 0x02, 0x7E};
  EXPECT_EQ(UnescapeHdlc(raw.data(), raw.size()), (Bytes{0x01, 0x7D, 0x41, 0x02}));
}

TEST(HdlcReceiveTest, LongFrameIsCutAt8192RawBytes) {
  HdlcCollector c;
  std::size_t pushed = 0;
  bool ended = false;
  // No flag ever arrives, so only the raw limit can end this frame. The bound of 10000 keeps the
  // test from hanging if the limit fails.
  while (!ended && pushed < 10000) {
    ended = c.Push(0x33);
    ++pushed;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(pushed, kHdlcRawLimit);
  EXPECT_EQ(c.Raw().size(), kHdlcRawLimit);
}

// The worst case is 2 * length + 7: every payload byte escaped, four bytes for an escaped CRC, two
// flags and the extra closing flag. For 1024 that is 2055. The largest 32-bit length needs a
// result wider than 32 bits.
TEST(HdlcCapacityTest, WorstCaseDoesNotWrap) {
  EXPECT_EQ(HdlcFramedCapacity(0), 7u);
  EXPECT_EQ(HdlcFramedCapacity(1024), 2055u);
  EXPECT_GT(HdlcFramedCapacity(0xFFFFFFFFu), 0xFFFFFFFFu);
}

// The codec copies runs of plain bytes eight at a time and folds the CRC in
// eight bytes at a time; these compare it with the plain byte-by-byte forms on
// payloads where the special bytes sit at every offset of an eight-byte word,
// come in runs, or fill the payload.
WORD BitwiseCrc16(const Bytes& data) {
  WORD crc = 0xFFFF;
  for (BYTE b : data) {
    crc ^= b;
    // Takes the lowest bit first, so the polynomial 0x1021 appears in its reversed form, 0x8408.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0x8408) : static_cast<WORD>(crc >> 1);
  }
  return static_cast<WORD>(~crc);
}

// Reference for the encoder. The CRC is taken over the payload before escaping, and its own two
// bytes are then escaped like any others.
Bytes ByteByByteFrame(const Bytes& payload) {
  Bytes out = {0x7E};
  auto put = [&out](BYTE b) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(static_cast<BYTE>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  };
  for (BYTE b : payload) put(b);
  const WORD crc = BitwiseCrc16(payload);
  put(static_cast<BYTE>(crc & 0xFF));
  put(static_cast<BYTE>(crc >> 8));
  out.push_back(0x7E);
  // The length tested includes flags and escapes, so escaping alone can push a frame onto a
  // multiple of 64.
  if (out.size() % 64 == 0) out.push_back(0x7E);
  return out;
}

// Pairs a payload generator with its label, so each test can ask for the same pattern at whatever
// length it needs.
struct ShapeCase {
  const char* label;
  Bytes (*make)(std::size_t length);
};

// As 7 is odd, 256 bytes in a row hold each byte value once. 0x7D first appears at index 54 and
// 0x7E at 237.
Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 7 + 3);
  return b;
}
Bytes AllFlags(std::size_t n) { return Bytes(n, 0x7E); }
Bytes AllEscapes(std::size_t n) { return Bytes(n, 0x7D); }
// Repeats 7D 5E 5D, so the plain payload already contains what escaped bytes look like on the
// wire.
Bytes EscapeLookalikes(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i % 3 == 0) ? 0x7D : (i % 3 == 1 ? 0x5E : 0x5D));
  return b;
}
Bytes SparseSpecials(std::size_t n) {
  Bytes b(n, 0x41);
  // The step of 11 shares no factor with 8, so the special bytes at 5, 16, 27 and so on reach each
  // offset within an eight-byte word. Odd positions get the flag, even ones the escape.
  for (std::size_t i = 5; i < n; i += 11) b[i] = (i % 2) ? 0x7E : 0x7D;
  return b;
}
Bytes NearSpecials(std::size_t n) {
  // 0x7C, 0x7F, 0xFE, 0xFD differ from the special bytes in one bit only.
  static const BYTE kNear[] = {0x7C, 0x7F, 0xFE, 0xFD, 0x3E, 0x3D, 0x00, 0xFF};
  Bytes b(n);
  // None of these eight values may be escaped, so a word-wide search that matches loosely shows up
  // as a longer frame.
  for (std::size_t i = 0; i < n; ++i) b[i] = kNear[i % 8];
  return b;
}

class HdlcFastPathTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(HdlcFastPathTest, SameBytesAsByteByByteForEveryLengthAndOffset) {
  for (std::size_t length = 0; length <= 80; ++length) {
    Bytes payload = GetParam().make(length);
    // Moves a flag and escape pair across the first 17 positions. At 7 the pair straddles two
    // eight-byte words. Lengths up to 80 also take the frame past the 64-byte mark.
    for (std::size_t at = 0; at < std::min<std::size_t>(length, 17); ++at) {
      Bytes shaped = payload;
      shaped[at] = 0x7E;
      if (at + 1 < length) shaped[at + 1] = 0x7D;
      EXPECT_EQ(Crc16(shaped.data(), shaped.size()), BitwiseCrc16(shaped)) << length << " at " << at;
      const Bytes frame = EncodeHdlcFrame(shaped.data(), shaped.size());
      ASSERT_EQ(frame, ByteByByteFrame(shaped)) << length << " at " << at;
      const Bytes got = Collect(frame);
      ASSERT_EQ(got.size(), length + 2) << length << " at " << at;
      EXPECT_EQ(Bytes(got.begin(), got.end() - 2), shaped) << length << " at " << at;
    }
  }
}

// Feed takes a block, reports how many bytes it used and sets ended when a frame is complete. It
// must stop at the same byte as Push, leaving the two bytes after the frame untouched, even when a
// chunk of 4096 holds the whole wire.
TEST_P(HdlcFastPathTest, FeedCollectsWhatPushCollectsInAnyChunking) {
  Bytes wire = {0x7E, 0x7E};
  const Bytes payload = GetParam().make(300);
  const Bytes frame = EncodeHdlcFrame(payload.data(), payload.size());
  wire.insert(wire.end(), frame.begin(), frame.end());
  wire.insert(wire.end(), {0x01, 0x02});
  HdlcCollector byByte;
  std::size_t pushed = 0;
  while (pushed < wire.size() && !byByte.Push(wire[pushed])) ++pushed;
  // The loop stops on the byte that ended the frame without counting it.
  ++pushed;
  const std::size_t chunks[] = {1, 2, 7, 8, 64, 4096};
  for (std::size_t chunk : chunks) {
    HdlcCollector fed;
    std::size_t taken = 0;
    bool ended = false;
    while (!ended && taken < wire.size())
      taken += fed.Feed(wire.data() + taken, std::min(chunk, wire.size() - taken), ended);
    EXPECT_TRUE(ended) << chunk;
    EXPECT_EQ(taken, pushed) << chunk;
    EXPECT_EQ(fed.Raw(), byByte.Raw()) << chunk;
  }
}

// A kept buffer frames a header and a payload as the one payload they make,
// wherever the split falls, and keeps no byte of a longer frame before it.
TEST_P(HdlcFastPathTest, FrameBufferFramesHeaderAndPayloadAsOne) {
  // One buffer serves all the lengths. Going from 300 to 0 would reveal leftover bytes, and 2000
  // at the end makes it hold more than before.
  HdlcFrameBuffer buffer;
  for (std::size_t length : {std::size_t{300}, std::size_t{0}, std::size_t{1}, std::size_t{70}, std::size_t{2000}}) {
    const Bytes whole = GetParam().make(length);
    // Split 0 gives an empty header, and for short payloads the last split gives an empty payload
    // part. Both must frame like the undivided bytes.
    for (std::size_t split = 0; split <= std::min<std::size_t>(length, 9); ++split) {
      ASSERT_TRUE(buffer.Encode(whole.data(), split, whole.data() + split, length - split));
      EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), ByteByByteFrame(whole)) << length << " split " << split;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HdlcFastPathTest,
                         ::testing::Values(ShapeCase{"counting", Counting}, ShapeCase{"all_flags", AllFlags},
                                           ShapeCase{"all_escapes", AllEscapes},
                                           ShapeCase{"escape_lookalikes", EscapeLookalikes},
                                           ShapeCase{"sparse_specials", SparseSpecials},
                                           ShapeCase{"near_specials", NearSpecials}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HdlcReceiveTest, FeedCutsLongFrameAtTheRawLimitLikePush) {
  const Bytes wire(10000, 0x33);
  HdlcCollector c;
  bool ended = false;
  // A single call takes 8192 of the 10000 bytes; the remaining 1808 stay with the caller for the
  // next frame.
  EXPECT_EQ(c.Feed(wire.data(), wire.size(), ended), kHdlcRawLimit);
  EXPECT_TRUE(ended);
  EXPECT_EQ(c.Raw().size(), kHdlcRawLimit);
}

}  // namespace
}  // namespace flash
