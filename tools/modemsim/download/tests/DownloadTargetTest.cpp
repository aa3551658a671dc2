/*
 * Drives the simulated device through its port as a host would and checks framing, flash storage,
 * mode changes, the order of requests and the fault knobs, together with the SHA-256 text and the
 * flash listing. Requests go through Frame into Write, and what Read returns goes through a strict
 * Deframer back into answers; Exchange wraps that path, and First, Session and WriteImage build on
 * it. Delays pass by Advance on a virtual clock. A partitioned download needs the order streaming
 * mode, hello, security mode, open, write, close, which Session and WriteImage supply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "platform/time/Clock.h"
#include "tools/modemsim/download/DlFraming.h"
#include "tools/modemsim/download/DownloadTarget.h"
#include "tools/modemsim/download/FlashImage.h"
#include "tools/modemsim/download/FlashListing.h"
#include "tools/modemsim/download/Sha256.h"

namespace modemsim::download {
namespace {

// Builds 36 bytes: the command, 32 characters of host text, the version at byte 33, the compatible
// version at byte 34 and the features at byte 35. A compatible value of 0 means "same as version",
// so Hello(2) sends 2 and 2, while Hello(2, 3) sends the contradictory pair.
Bytes Hello(std::uint8_t version, std::uint8_t compatible = 0) {
  const std::string host = "QCOM fast download protocol host";
  Bytes r{0x01};
  r.insert(r.end(), host.begin(), host.end());
  r.push_back(version);
  r.push_back(compatible == 0 ? version : compatible);
  r.push_back(version == 3 ? 0x09 : 0x01);  // feature bits
  return r;
}

class DownloadTargetTest : public ::testing::Test {
 protected:
  // Declared before target_, so it is set up before the device is built and outlives it.
  platform::time::VirtualTimeScope time_;
  DownloadTarget target_;

  // Sends one request on the current connection and returns the answers.
  std::vector<Bytes> Exchange(const Bytes& request) {
    const Bytes f = Frame(request);
    EXPECT_TRUE(target_.Write(target_.Generation(), f.data(), f.size()));
    // One read of at most 4096 bytes: a longer run of answers would not be seen whole in this
    // exchange.
    std::uint8_t buf[4096];
    std::size_t got = 0;
    // Asked for again after the write, because the request itself may have changed the generation.
    const std::uint64_t gen = target_.Generation();
    std::vector<Bytes> frames;
    // A device that is gone gives an empty list, just as a silent one does; a test that must tell
    // them apart checks Present() as well.
    if (!target_.Read(gen, buf, sizeof buf, got)) return frames;
    // A fresh deframer for each exchange keeps a spoiled or partial frame from leaking into the
    // next one. It drops bad CRCs, so such an answer looks like none.
    Deframer d;
    d.Feed(buf, got, frames);
    return frames;
  }
  // The first answer to a request (empty when there is none).
  Bytes First(const Bytes& request) {
    const std::vector<Bytes> answers = Exchange(request);
    // Makes a missing answer compare unequal instead of being indexed; tests that write
    // Exchange(...)[0] rely on there being one.
    return answers.empty() ? Bytes{} : answers[0];
  }
  // Writes an image of at most one block into partition openType: open, one
  // stream write, close.
  void WriteImage(int openType, const Bytes& image) {
    // Needs a version 3 session with security mode set. A failed ASSERT leaves just this helper,
    // not the calling test, which then runs on.
    ASSERT_EQ(First({0x1B, static_cast<std::uint8_t>(openType)}), (Bytes{0x1C, 0x00}));
    Bytes write{0x07, 0, 0, 0, 0};
    write.insert(write.end(), image.begin(), image.end());
    // Data starts at address 0, and the acknowledgement repeats the four address bytes.
    ASSERT_EQ(First(write), (Bytes{0x08, 0, 0, 0, 0}));
    // The close is what makes the image appear in Partitions().
    ASSERT_EQ(First({0x15}), (Bytes{0x16}));
  }
  // A streaming session: hello of that version, and security mode.
  void Session(std::uint8_t version, bool security = true) {
    // May be called again within a test: the new hello starts the session afresh.
    target_.SetMode(Mode::Streaming);
    ASSERT_EQ(First(Hello(version)).at(0), 0x02);
    // Version 2 sessions in these tests skip this step, since their writes go ahead without it.
    if (security) {
      ASSERT_EQ(First({0x17, 0x00}), (Bytes{0x18}));
    }
  }
};

// The error answer's code (0x0D, 32-bit little-endian code, text), or -1.
long ErrorCode(const Bytes& answer) {
  // -1 covers a regular answer, a cut one and no answer at all, so callers who expect -1 must
  // first check that something came.
  if (answer.size() < 5 || answer[0] != 0x0D) return -1;
  // 0D 0F 00 00 00 gives 0x0F: the low byte comes first.
  return long{answer[1]} | (long{answer[2]} << 8) | (long{answer[3]} << 16) | (long{answer[4]} << 24);
}

TEST(DlFramingTest, CheckValueAndStrictCrc) {
  const std::string check = "123456789";
  // 0x906E is the well-known check value of CRC-16/X-25 over these nine digits.
  EXPECT_EQ(FrameCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x906E);
  // The payload holds the flag 0x7E and the escape 0x7D, so it survives the round trip only if
  // both are escaped.
  Bytes f = Frame({0x01, 0x7E, 0x7D});
  std::vector<Bytes> out;
  Deframer d;
  d.Feed(f.data(), f.size(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{0x01, 0x7E, 0x7D}));
  f[1] ^= 0x04;  // spoil the payload: the CRC no longer matches
  d.Feed(f.data(), f.size(), out);
  // Feed appends to out, so a size still at 1 means the spoiled frame added nothing.
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(d.BadFrames(), 1u);
}

// Frames as long as a streaming block, with flags and escapes among the
// bytes, arrive in pieces of any size; a frame longer than the device takes is
// dropped and the next one is read.
TEST(DlFramingTest, LongFramesInAnyPiecesAndAnOverlongOneDropped) {
  Bytes payload(100000);
  // Flags fall on multiples of 97 and escapes on the other multiples of 89, so the payload even
  // begins with a flag. The i >> 9 term changes the pattern from one 512-byte stretch to the next;
  // without it, a lost or repeated stretch could go unnoticed.
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = i % 97 == 0 ? 0x7E : i % 89 == 0 ? 0x7D : static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const Bytes frame = Frame(payload);
  // Pieces of one byte split every escape pair; the last size hands over the whole frame in one
  // call.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4095}, frame.size()}) {
    SCOPED_TRACE(piece);
    Deframer d;
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < frame.size(); at += piece)
      d.Feed(frame.data() + at, std::min(piece, frame.size() - at), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0] == payload);
    EXPECT_EQ(d.BadFrames(), 0u);
  }
  // 1048577 payload bytes, one more than 1 MiB, none of which needs an escape.
  Bytes overlong = Frame(Bytes((1u << 20) + 1, 0x55));
  const Bytes next = Frame({0x07, 0x7E});
  // The short frame follows in the same Feed call, so the deframer has to find its place again at
  // the flag between them.
  overlong.insert(overlong.end(), next.begin(), next.end());
  Deframer d;
  std::vector<Bytes> out;
  d.Feed(overlong.data(), overlong.size(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{0x07, 0x7E}));
  // The whole overlong frame counts as one bad frame, however many bytes were thrown away.
  EXPECT_EQ(d.BadFrames(), 1u);
}

TEST(FlashImageTest, PagesKeepWhatIsWrittenAndErasedBytesBetween) {
  FlashImage image;
  const std::uint8_t a[] = {1, 2, 3};
  image.Write(0, a, 0);
  EXPECT_EQ(image.Size(), 0u);
  // Across the boundary of the first storage page, with a gap before it.
  const std::uint64_t far = 64 * 1024 - 2;
  // Bytes 65534 and 65535 end the first page and byte 65536 opens the second, so one write is
  // split in two.
  image.Write(far, a, 3);
  // Writing below the end must not shrink the image.
  image.Write(1, a, 2);
  image.Write(far + 1, a, 1);  // written over
  const Bytes contents = image.Contents();
  // Still 65537 bytes: the two later writes ended earlier than the first.
  ASSERT_EQ(contents.size(), far + 3);
  // The page is allocated by now, but this byte was never written and so reads as erased.
  EXPECT_EQ(contents[0], 0xFF);
  EXPECT_EQ(contents[1], 1);
  EXPECT_EQ(contents[2], 2);
  EXPECT_EQ(contents[3], 0xFF);
  EXPECT_EQ(contents[far], 1);
  // The 2 stored here by the first write was replaced; its neighbours on both sides keep their
  // values.
  EXPECT_EQ(contents[far + 1], 1);
  EXPECT_EQ(contents[far + 2], 3);
}

TEST_F(DownloadTargetTest, BadCrcRequestIsDroppedUnanswered) {
  Bytes f = Frame({0x0C});
  f[2] ^= 0x01;
  ASSERT_TRUE(target_.Write(target_.Generation(), f.data(), f.size()));
  std::uint8_t buf[64];
  // Preset to a value other than 0, so that the check below proves Read set it.
  std::size_t got = 99;
  ASSERT_TRUE(target_.Read(target_.Generation(), buf, sizeof buf, got));
  // A spoiled frame is no connection failure: Write and Read both succeed and there is simply
  // nothing to fetch.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(target_.BadFrames(), 1u);
}

TEST_F(DownloadTargetTest, GoToDownloadVanishesAndComesBackInDmss) {
  // The same request tells the modes apart: the normal firmware refuses it with 0x13, the boot
  // loader answers 0x0D further down.
  EXPECT_EQ(Exchange({0x0C})[0], (Bytes{0x13, 0x0C}));
  EXPECT_EQ(Exchange({0x29, 0x01, 0x00})[0], (Bytes{0x29, 0x00}));
  const std::uint64_t before = target_.Generation();
  // The acknowledgement can still be fetched, although the ports are gone by the time Exchange
  // returns.
  EXPECT_EQ(Exchange({0x3A})[0], (Bytes{0x3A}));
  EXPECT_FALSE(target_.Present());
  // The new generation makes I/O on a connection opened earlier fail even after the ports are
  // back.
  EXPECT_NE(target_.Generation(), before);
  // The default Config::reenumerateMs, to the millisecond.
  platform::time::Advance(2000);
  ASSERT_TRUE(target_.Present());
  const auto answer = Exchange({0x0C});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][0], 0x0D);
  EXPECT_EQ(target_.CurrentMode(), Mode::Dmss);
}

TEST_F(DownloadTargetTest, StreamingStoresOpenedImageAtClose) {
  Session(3);
  // What follows the open type, here 0xAA, is kept as the image's header.
  EXPECT_EQ(Exchange({0x1B, 0x05, 0xAA})[0], (Bytes{0x1C, 0x00}));
  EXPECT_EQ(Exchange({0x07, 0x00, 0x00, 0x00, 0x00, 1, 2, 3})[0], (Bytes{0x08, 0, 0, 0, 0}));
  // Address 3 continues right after the three bytes of the first write.
  EXPECT_EQ(Exchange({0x07, 0x03, 0x00, 0x00, 0x00, 4})[0], (Bytes{0x08, 3, 0, 0, 0}));
  // Both writes are acknowledged, yet the image stays out of the partitions until the close.
  EXPECT_TRUE(target_.Partitions().empty());
  EXPECT_EQ(Exchange({0x15})[0], (Bytes{0x16}));
  EXPECT_EQ(target_.Partitions().at(5), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(target_.Headers().at(5), (Bytes{0xAA}));
}

// Unplugged, the device is gone at once, a transfer on its way too: nothing
// more is stored, the image not closed is lost, and it comes back only when
// plugged, starting afresh in its normal firmware.
TEST_F(DownloadTargetTest, UnplugCutsTheDiagnosticsPortAtOnce) {
  Session(3);
  ASSERT_EQ(First({0x1B, 0x05}), (Bytes{0x1C, 0x00}));
  ASSERT_EQ(First({0x07, 0, 0, 0, 0, 1, 2, 3}), (Bytes{0x08, 0, 0, 0, 0}));
  // Kept from before the unplugging, to show that the old connection fails as well as one opened
  // now.
  const std::uint64_t connection = target_.Generation();
  EXPECT_TRUE(target_.Unplug());
  EXPECT_FALSE(target_.Unplug());
  EXPECT_FALSE(target_.Present());
  const Bytes write = Frame({0x07, 3, 0, 0, 0, 4});
  EXPECT_FALSE(target_.Write(connection, write.data(), write.size()));
  // The current generation does not help either: the port itself is missing.
  EXPECT_FALSE(target_.Write(target_.Generation(), write.data(), write.size()));
  std::uint8_t buf[64];
  std::size_t got = 0;
  EXPECT_FALSE(target_.Read(target_.Generation(), buf, sizeof buf, got));
  // However long it waits.
  platform::time::Advance(target_.MutableConfig().reenumerateMs * 10);
  // Waiting brings the ports back after a re-enumeration, but not after an unplugging.
  EXPECT_FALSE(target_.Present());
  EXPECT_TRUE(target_.Plug());
  EXPECT_FALSE(target_.Plug());
  // Plugged in, the device is there at once, with no clock advance in between.
  EXPECT_TRUE(target_.Present());
  EXPECT_EQ(target_.CurrentMode(), Mode::Online);
  // The write to partition 5 was acknowledged but never closed, so it went with the power.
  EXPECT_TRUE(target_.Partitions().empty());
  EXPECT_EQ(First({0x0C}), (Bytes{0x13, 0x0C}));
}

// One pair of images and the versions expected after the reset. An empty image is not written at
// all, which differs from writing one that tells no version.
struct VersionCase {
  const char* label;
  Bytes firmware;  // partition 5
  Bytes software;  // partition 240
  std::string revision;
  std::string softwareVersion;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the image
// bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.label; }

// Text, NUL, then padding of 0xA5, which is not printable: a reader that ran past the NUL would
// reject the whole text.
Bytes Told(const std::string& text, std::size_t padding = 64) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  b.insert(b.end(), padding, 0xA5);
  return b;
}

// Taken from the defaults, so the expectation follows a change made there.
const std::string kOldRevision = Config{}.revision;
const std::string kNewRevision = "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)";

class VersionTest : public DownloadTargetTest, public ::testing::WithParamInterface<VersionCase> {};

// The device runs what its flash holds once it starts from it (here after
// the reset that ends a download).
TEST_P(VersionTest, VersionsOfTheFlashAfterTheReset) {
  const VersionCase& c = GetParam();
  Session(3);
  if (!c.firmware.empty()) WriteImage(5, c.firmware);
  if (!c.software.empty()) WriteImage(240, c.software);
  // Writing and closing change nothing yet; the running version changes when the device starts
  // from its flash.
  EXPECT_EQ(target_.Revision(), kOldRevision);
  ASSERT_EQ(First({0x0B}), (Bytes{0x0C}));
  // The new revision shows right after the reset, before the ports are back.
  EXPECT_EQ(target_.Revision(), c.revision);
  EXPECT_EQ(target_.SoftwareVersion(), c.softwareVersion);
  // The ports must be back before the version can be asked for over the wire.
  platform::time::Advance(target_.MutableConfig().reenumerateMs + 1);
  const Bytes info = First({0x40, 0x00, 0x02});
  // Guards the iterator arithmetic below, which would run past the end of a shorter answer.
  ASSERT_GE(info.size(), 5u);
  EXPECT_EQ(std::string(info.begin() + 5, info.end()), c.revision.substr(0, c.revision.find(" (Date:")));
}

INSTANTIATE_TEST_SUITE_P(
    Images, VersionTest,
    ::testing::Values(VersionCase{"firmware and software", Told(kNewRevision), Told("93.60.1"), kNewRevision, "93.60.1"},
                      VersionCase{"firmware only", Told(kNewRevision), {}, kNewRevision, ""},
                      VersionCase{"revision without a build date", Told("2.12.0.0Hd"), {}, kOldRevision, ""},
                      VersionCase{"text not ended", Bytes(kNewRevision.begin(), kNewRevision.end()), {}, kOldRevision, ""},
                      VersionCase{"text with a control byte", Told("2.12.0.0Hd\x01 (Date: Oct 29 2009, Time: 09:56:48)"),
                                  {}, kOldRevision, ""},
                      VersionCase{"image of bytes", Bytes(300, 0xC3), Bytes(300, 0x00), kOldRevision, ""}),
    [](const auto& info) {
      // GoogleTest wants letters, digits and underscores in test names, so "firmware only" becomes
      // "firmware_only". Labels must still differ after that.
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST_F(DownloadTargetTest, FlashListingShowsLengthAndSha256OfEveryArea) {
  EXPECT_EQ(ListFlash(target_), "flash empty\n");
  Session(3);
  // The table proper begins after the first two bytes, so just the two nines are kept and hashed.
  ASSERT_EQ(First({0x19, 0x00, 9, 9}), (Bytes{0x1A, 0x00}));
  ASSERT_EQ(First({0x1B, 0x05, 0xAA}), (Bytes{0x1C, 0x00}));
  ASSERT_EQ(First({0x07, 0, 0, 0, 0, 'a', 'b', 'c'}), (Bytes{0x08, 0, 0, 0, 0}));
  ASSERT_EQ(First({0x15}), (Bytes{0x16}));
  // Opened without a header and closed without a write: the partition is listed with 0 bytes and
  // has no header line.
  ASSERT_EQ(First({0x1B, 240}), (Bytes{0x1C, 0x00}));
  ASSERT_EQ(First({0x15}), (Bytes{0x16}));
  // The order is fixed: the table, then the partitions by rising open type, with a header right
  // after its partition. The two literal digests are the known ones of "abc" and of the empty
  // input.
  EXPECT_EQ(ListFlash(target_),
            "partition table: 2 bytes, sha256 " + Sha256Hex(Bytes{9, 9}.data(), 2) + "\n" +
                "partition 5 (amss): 3 bytes, sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n" +
                "partition 5 (amss) header: 1 bytes, sha256 " + Sha256Hex(Bytes{0xAA}.data(), 1) + "\n" +
                "partition 240 (storage): 0 bytes, sha256 "
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
}

// A stream write is acknowledged before it is stored; whatever comes next
// (more requests in the same bytes, a look at the flash) finds it stored.
TEST_F(DownloadTargetTest, AcknowledgedWritesAreStoredBeforeAnythingElseSeesTheFlash) {
  Session(3);
  EXPECT_EQ(Exchange({0x1B, 0x05})[0], (Bytes{0x1C, 0x00}));
  Bytes burst;
  // The second write starts at address 2 and so replaces the 3 of the first. Stored in order they
  // give 1, 2, 9, 8; the other way round the 3 would win.
  for (const Bytes& request : {Bytes{0x07, 0, 0, 0, 0, 1, 2, 3}, Bytes{0x07, 2, 0, 0, 0, 9, 8}, Bytes{0x15}}) {
    const Bytes f = Frame(request);
    burst.insert(burst.end(), f.begin(), f.end());
  }
  // Three requests arrive in one call, so no read or Settle() comes between them to store the
  // earlier write.
  ASSERT_TRUE(target_.Write(target_.Generation(), burst.data(), burst.size()));
  std::uint8_t buf[256];
  std::size_t got = 0;
  ASSERT_TRUE(target_.Read(target_.Generation(), buf, sizeof buf, got));
  std::vector<Bytes> answers;
  Deframer d;
  d.Feed(buf, got, answers);
  EXPECT_EQ(answers, (std::vector<Bytes>{{0x08, 0, 0, 0, 0}, {0x08, 2, 0, 0, 0}, {0x16}}));
  EXPECT_EQ(target_.Partitions().at(5), (Bytes{1, 2, 9, 8}));

  // The same device goes on with a single-image session, where a write needs no open.
  Session(2, false);
  EXPECT_EQ(Exchange({0x07, 1, 0, 0, 0, 7})[0], (Bytes{0x08, 1, 0, 0, 0}));
  // Asking for the images is enough to have the pending write stored first.
  ASSERT_EQ(target_.SingleImages().size(), 1u);
  // The write began at address 1, so byte 0 is a gap and reads 0xFF.
  EXPECT_EQ(target_.SingleImages()[0], (Bytes{0xFF, 7}));
  // Nothing is pending any more, so settling again must leave the image as it is.
  target_.Settle();
  EXPECT_EQ(target_.SingleImages()[0], (Bytes{0xFF, 7}));
}

TEST_F(DownloadTargetTest, FaultKnobsShapeTheAnswers) {
  Session(2, false);
  target_.MutableFaults().wrongAckAddress = 1;
  // 0x10 went out and 0x11 comes back: the knob changes the low address byte.
  EXPECT_EQ(Exchange({0x07, 0x10, 0, 0, 0, 9})[0], (Bytes{0x08, 0x11, 0, 0, 0}));
  target_.MutableFaults().dropAcks = 1;
  // The previous knob has run out after its one answer; this one swallows the acknowledgement.
  EXPECT_TRUE(Exchange({0x07, 0x10, 0, 0, 0, 9}).empty());
  target_.MutableFaults().unmatchedBurst = 3;
  // Three stray frames and the real answer. This knob does not count down, so it is cleared by
  // hand below.
  EXPECT_EQ(Exchange({0x20}).size(), 4u);
  target_.MutableFaults().unmatchedBurst = 0;
  target_.MutableFaults().badCrc = 1;
  EXPECT_TRUE(Exchange({0x20}).empty());  // the strict deframer drops it
  // With 0 the very next stream write makes the device disappear before it answers.
  target_.MutableFaults().lossAfterStreamWrites = 0;
  EXPECT_TRUE(Exchange({0x07, 0, 0, 0, 0, 9}).empty());
  // Far longer than a re-enumeration takes, to show that this loss is for good.
  platform::time::Advance(100000);
  EXPECT_FALSE(target_.Present());
}

TEST_F(DownloadTargetTest, NvItemWrittenOnlineReadsBack) {
  // The item number is little-endian: F3 69 is 0x69F3, or 27123. The data begins at byte 3.
  Bytes write{0x27, 0xF3, 0x69, 0x05, 0x07};
  // 133 bytes are the command, 2 for the item, 128 of data and 2 of status, which puts the status
  // at byte 131.
  write.resize(133, 0);
  const Bytes answer = Exchange(write)[0];
  ASSERT_EQ(answer.size(), 133u);
  EXPECT_EQ(answer[0], 0x27);
  EXPECT_EQ(answer[3], 0x05);
  EXPECT_EQ(answer[131], 0);  // status: done
  Bytes read{0x26, 0xF3, 0x69};
  read.resize(133, 0);
  // Byte 4 is the second data byte, so the item came back beyond its first byte.
  EXPECT_EQ(Exchange(read)[0][4], 0x07);
  ASSERT_EQ(target_.NvItems().count(27123), 1u);
  EXPECT_EQ(target_.NvItems().at(27123)[0], 0x05);

  target_.MutableFaults().nvStatus = 7;  // read only: nothing is stored
  // Changes the item to 0x6901, which no earlier step has stored; its absence below therefore
  // proves the refusal.
  write[1] = 0x01;
  EXPECT_EQ(Exchange(write)[0][131], 7);
  EXPECT_EQ(target_.NvItems().count(0x6901), 0u);
}

TEST_F(DownloadTargetTest, GoToDownloadNeedsTheOfflineStep) {
  // The refusal echoes the request after 0x18, and the device neither leaves nor changes its mode.
  EXPECT_EQ(First({0x3A}), (Bytes{0x18, 0x3A}));
  EXPECT_TRUE(target_.Present());
  EXPECT_EQ(target_.CurrentMode(), Mode::Online);
  EXPECT_EQ(First({0x29, 0x01, 0x00}), (Bytes{0x29, 0x00}));
  EXPECT_EQ(First({0x3A}), (Bytes{0x3A}));
  // The mode has changed already, although the ports are still away.
  EXPECT_EQ(target_.CurrentMode(), Mode::Dmss);
}

TEST_F(DownloadTargetTest, BackupPollAnswersBusyThenIdle) {
  target_.MutableFaults().backupBusyPolls = 2;
  // The answer repeats these four bytes and adds the state: 1 for busy, 0 for idle.
  const Bytes poll{0x4B, 0x00, 0x06, 0x00};
  EXPECT_EQ(First(poll), (Bytes{0x4B, 0x00, 0x06, 0x00, 0x01}));
  EXPECT_EQ(First(poll), (Bytes{0x4B, 0x00, 0x06, 0x00, 0x01}));
  EXPECT_EQ(First(poll), (Bytes{0x4B, 0x00, 0x06, 0x00, 0x00}));
}

// The state to set up, the request to send and the outcome. security counts only together with a
// hello, and open needs version 3 with security, because the setup sends a real open request and
// asserts its success.
struct TurnCase {
  const char* label;
  std::uint8_t helloVersion;  // 0: no hello
  bool security;
  bool open;
  Bytes request;
  long error;  // expected error code, or -1 for a regular answer
};
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.label; }

class StreamingTurnTest : public DownloadTargetTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(StreamingTurnTest, RequestOutOfTurnIsRefused) {
  const TurnCase& c = GetParam();
  target_.SetMode(Mode::Streaming);
  // Must come before the hello, which announces this limit to the host. Four bytes keep the
  // requests at and beyond it short.
  target_.MutableConfig().maxBlock = 4;
  if (c.helloVersion != 0) Session(c.helloVersion, c.security);
  if (c.open) {
    ASSERT_EQ(First({0x1B, 0x05}), (Bytes{0x1C, 0x00}));
  }
  const Bytes answer = First(c.request);
  // Without this, a missing answer would pass for a regular one, since ErrorCode gives -1 for
  // both.
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(ErrorCode(answer), c.error);
  // A refusal must leave no trace: no image of either layout and no reset.
  if (c.error >= 0) {
    EXPECT_TRUE(target_.Partitions().empty());
    EXPECT_TRUE(target_.SingleImages().empty());
    EXPECT_EQ(target_.Resets(), 0);
  }
}

const Bytes kWrite{0x07, 0, 0, 0, 0, 1, 2, 3};

// The size limit is tested from both sides: five data bytes against a maximum of four give 0x03,
// and exactly four pass. The second open names partition 6 while 5 is open. The last three cases
// are in turn and must succeed, so a device that refused everything would fail too.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamingTurnTest,
    ::testing::Values(
        TurnCase{"write before hello", 0, false, false, kWrite, 0x0F},
        TurnCase{"security mode before hello", 0, false, false, {0x17, 0x00}, 0x0F},
        TurnCase{"reset before hello", 0, false, false, {0x0B}, 0x0F},
        TurnCase{"bootcode check before hello", 0, false, false, {0x22}, 0x0F},
        TurnCase{"hello of version 1", 0, false, false, Hello(1), 0x11},
        TurnCase{"hello of version 4", 0, false, false, Hello(4), 0x11},
        TurnCase{"hello compatible above its version", 0, false, false, Hello(2, 3), 0x11},
        TurnCase{"unknown security mode", 3, false, false, {0x17, 0x07}, 0x13},
        TurnCase{"partition table without security mode", 3, false, false, {0x19, 0x00, 0xAA}, 0x0F},
        TurnCase{"open without security mode", 3, false, false, {0x1B, 0x05}, 0x0F},
        TurnCase{"partitioned write without an open image", 3, true, false, kWrite, 0x0F},
        TurnCase{"close without an open image", 3, true, false, {0x15}, 0x0F},
        TurnCase{"second open", 3, true, true, {0x1B, 0x06}, 0x0F},
        TurnCase{"write beyond the maximum block", 3, true, true, {0x07, 0, 0, 0, 0, 1, 2, 3, 4, 5}, 0x03},
        TurnCase{"single-image write beyond the maximum block", 2, false, false, {0x07, 0, 0, 0, 0, 1, 2, 3, 4, 5},
                 0x03},
        TurnCase{"unknown command", 2, false, false, {0x63}, 0x05},
        TurnCase{"single-image write after hello", 2, false, false, kWrite, -1},
        TurnCase{"write of the maximum block into an open image", 3, true, true, {0x07, 0, 0, 0, 0, 1, 2, 3, 4}, -1},
        TurnCase{"partition table after security mode", 3, true, false, {0x19, 0x00, 0xAA}, -1}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST_F(DownloadTargetTest, LenientKnobCarriesOutRequestsOutOfTurn) {
  target_.SetMode(Mode::Streaming);
  target_.MutableFaults().lenientProtocol = true;
  // No hello came first, a case the strict device refuses with 0x0F in the table above.
  EXPECT_EQ(First(kWrite), (Bytes{0x08, 0, 0, 0, 0}));
  EXPECT_EQ(target_.SingleImages().size(), 1u);
}

TEST_F(DownloadTargetTest, LateAckLeavesOnlyAfterItsTime) {
  Session(2, false);
  target_.MutableFaults().lateAcks = 1;
  // The write is accepted, but its acknowledgement is held back.
  EXPECT_TRUE(Exchange(kWrite).empty());
  // Advancing by exactly the delay is enough: the answer is due at that moment, not after it.
  platform::time::Advance(target_.MutableConfig().lateAckMs);
  std::uint8_t buf[64];
  std::size_t got = 0;
  // A plain read fetches the late answer; no new request is needed to release it.
  ASSERT_TRUE(target_.Read(target_.Generation(), buf, sizeof buf, got));
  std::vector<Bytes> frames;
  Deframer d;
  d.Feed(buf, got, frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Bytes{0x08, 0, 0, 0, 0}));
}

TEST_F(DownloadTargetTest, EmptyWriteAtAddressZeroStoresNothing) {
  Session(2, false);
  // Address but no data: this reaches the border case where both offset and length are 0.
  EXPECT_EQ(First({0x07, 0, 0, 0, 0}), (Bytes{0x08, 0, 0, 0, 0}));
  // The write still begins an image, one of 0 bytes, so the list has an entry.
  ASSERT_EQ(target_.SingleImages().size(), 1u);
  EXPECT_TRUE(target_.SingleImages()[0].empty());
}

TEST_F(DownloadTargetTest, MissingAnswersWhereTheKnobsSaySo) {
  Session(3);
  target_.MutableFaults().noPartitionResponse = true;
  EXPECT_TRUE(Exchange({0x19, 0x00, 0xAA}).empty());
  target_.MutableFaults().noOpenResponse = true;
  EXPECT_TRUE(Exchange({0x1B, 0x05}).empty());
  target_.MutableFaults().dropResetAck = true;
  EXPECT_TRUE(Exchange({0x0B}).empty());
  // The reset was not carried out either; otherwise the device would have left streaming mode.
  EXPECT_EQ(target_.CurrentMode(), Mode::Streaming);
}


struct ShaCase {
  const char* label;
  std::string text;
  const char* digest;
};
void PrintTo(const ShaCase& c, std::ostream* os) { *os << c.label; }

class Sha256Test : public ::testing::TestWithParam<ShaCase> {};

// FIPS 180-2 appendix B vectors and the lengths around the padding's edges.
TEST_P(Sha256Test, Digest) {
  // Taking the length from the string keeps the empty text an ordinary case.
  const std::string& text = GetParam().text;
  EXPECT_EQ(Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), GetParam().digest);
}

// Padding adds one byte and an 8-byte length: 55 + 9 is 64 and fills one block, 56 + 9 is 65 and
// spills into a second, and after 64 bytes the padding has a block to itself. The million letters
// run through many blocks in one call.
INSTANTIATE_TEST_SUITE_P(Vectors, Sha256Test,
                         ::testing::Values(
        ShaCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        ShaCase{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        ShaCase{"two blocks of text", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        ShaCase{"55 bytes: padding fits the block", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        ShaCase{"56 bytes: padding needs a second block", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        ShaCase{"64 bytes: one whole block", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        ShaCase{"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
                         [](const auto& info) {
                           // "55 bytes: padding fits the block" becomes
                           // "55_bytes__padding_fits_the_block".
                           std::string s = info.param.label;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
}  // namespace modemsim::download
