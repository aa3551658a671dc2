#include <gtest/gtest.h>

#include "platform/time/Clock.h"
#include "tools/modemsim/download/DlFraming.h"
#include "tools/modemsim/download/DownloadTarget.h"

namespace modemsim::download {
namespace {

class DownloadTargetTest : public ::testing::Test {
 protected:
  platform::time::VirtualTimeScope time_;
  DownloadTarget target_;

  // Sends one request on the current connection and returns the answers.
  std::vector<Bytes> Exchange(const Bytes& request) {
    const Bytes f = Frame(request);
    EXPECT_TRUE(target_.Write(target_.Generation(), f.data(), f.size()));
    std::uint8_t buf[4096];
    std::size_t got = 0;
    const std::uint64_t gen = target_.Generation();
    std::vector<Bytes> frames;
    if (!target_.Read(gen, buf, sizeof buf, got)) return frames;
    Deframer d;
    d.Feed(buf, got, frames);
    return frames;
  }
};

TEST(DlFramingTest, CheckValueAndStrictCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(FrameCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x906E);
  Bytes f = Frame({0x01, 0x7E, 0x7D});
  std::vector<Bytes> out;
  Deframer d;
  d.Feed(f.data(), f.size(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{0x01, 0x7E, 0x7D}));
  f[1] ^= 0x04;  // spoil the payload: the CRC no longer matches
  d.Feed(f.data(), f.size(), out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(d.BadFrames(), 1u);
}

TEST_F(DownloadTargetTest, BadCrcRequestIsDroppedUnanswered) {
  Bytes f = Frame({0x0C});
  f[2] ^= 0x01;
  ASSERT_TRUE(target_.Write(target_.Generation(), f.data(), f.size()));
  std::uint8_t buf[64];
  std::size_t got = 99;
  ASSERT_TRUE(target_.Read(target_.Generation(), buf, sizeof buf, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(target_.BadFrames(), 1u);
}

TEST_F(DownloadTargetTest, GoToDownloadVanishesAndComesBackInDmss) {
  EXPECT_EQ(Exchange({0x0C})[0], (Bytes{0x13, 0x0C}));
  const std::uint64_t before = target_.Generation();
  EXPECT_EQ(Exchange({0x3A})[0], (Bytes{0x3A}));
  EXPECT_FALSE(target_.Present());
  EXPECT_NE(target_.Generation(), before);
  platform::time::Advance(2000);
  ASSERT_TRUE(target_.Present());
  const auto answer = Exchange({0x0C});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][0], 0x0D);
  EXPECT_EQ(target_.CurrentMode(), Mode::Dmss);
}

TEST_F(DownloadTargetTest, StreamingStoresOpenedImageAtClose) {
  target_.SetMode(Mode::Streaming);
  EXPECT_EQ(Exchange({0x1B, 0x05, 0xAA})[0], (Bytes{0x1C, 0x00}));
  EXPECT_EQ(Exchange({0x07, 0x00, 0x00, 0x00, 0x00, 1, 2, 3})[0], (Bytes{0x08, 0, 0, 0, 0}));
  EXPECT_EQ(Exchange({0x07, 0x03, 0x00, 0x00, 0x00, 4})[0], (Bytes{0x08, 3, 0, 0, 0}));
  EXPECT_TRUE(target_.Partitions().empty());
  EXPECT_EQ(Exchange({0x15})[0], (Bytes{0x16}));
  EXPECT_EQ(target_.Partitions().at(5), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(target_.Headers().at(5), (Bytes{0xAA}));
}

TEST_F(DownloadTargetTest, FaultKnobsShapeTheAnswers) {
  target_.SetMode(Mode::Streaming);
  target_.MutableFaults().wrongAckAddress = 1;
  EXPECT_EQ(Exchange({0x07, 0x10, 0, 0, 0, 9})[0], (Bytes{0x08, 0x11, 0, 0, 0}));
  target_.MutableFaults().dropAcks = 1;
  EXPECT_TRUE(Exchange({0x07, 0x10, 0, 0, 0, 9}).empty());
  target_.MutableFaults().unmatchedBurst = 3;
  EXPECT_EQ(Exchange({0x20}).size(), 4u);
  target_.MutableFaults().unmatchedBurst = 0;
  target_.MutableFaults().badCrc = 1;
  EXPECT_TRUE(Exchange({0x20}).empty());  // the strict deframer drops it
  target_.MutableFaults().lossAfterStreamWrites = 0;
  EXPECT_TRUE(Exchange({0x07, 0, 0, 0, 0, 9}).empty());
  platform::time::Advance(100000);
  EXPECT_FALSE(target_.Present());
}

TEST_F(DownloadTargetTest, NvItemWrittenOnlineReadsBack) {
  Bytes write{0x27, 0xF3, 0x69, 0x05, 0x07};
  write.resize(133, 0);
  const Bytes answer = Exchange(write)[0];
  ASSERT_EQ(answer.size(), 133u);
  EXPECT_EQ(answer[0], 0x27);
  EXPECT_EQ(answer[3], 0x05);
  EXPECT_EQ(answer[131], 0);  // status: done
  Bytes read{0x26, 0xF3, 0x69};
  read.resize(133, 0);
  EXPECT_EQ(Exchange(read)[0][4], 0x07);
  ASSERT_EQ(target_.NvItems().count(27123), 1u);
  EXPECT_EQ(target_.NvItems().at(27123)[0], 0x05);

  target_.MutableFaults().nvStatus = 7;  // read only: nothing is stored
  write[1] = 0x01;
  EXPECT_EQ(Exchange(write)[0][131], 7);
  EXPECT_EQ(target_.NvItems().count(0x6901), 0u);
}

}  // namespace
}  // namespace modemsim::download
