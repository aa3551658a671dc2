// What a flashing run meets when the device misbehaves: one row per fault
// knob of the simulated modem, with the run's result. The images span several
// 32 KiB blocks, and every run that succeeds must leave each partition holding
// exactly its image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "flashlib/tests/support/FlashFixture.h"

namespace flashtest {
namespace {

using modemsim::download::Faults;
using modemsim::download::Mode;

constexpr int kFaultModelB = 2819;

// Two full blocks and a part of a third: chunks cross block boundaries.
constexpr std::size_t kMultiBlockImage = 2 * 32768 + 4464;

// Partition (open type) to image type of a sequence-B run of the whole package.
const std::map<int, int> kWrittenParts = {{1, 4}, {2, 5}, {3, 6}, {4, 8}, {5, 10}, {11, 12}, {10, 14}, {6, 16}};

struct FaultCase {
  const char* label;
  Mode start;
  // Applied at the start, or when image download starts (stage 7).
  std::function<void(Faults&)> atStart;
  std::function<void(Faults&)> atDownload;
  FfStatus expected;
  const char* logged;
  bool partsWritten;
};

class FaultFixture : public FlashFixture {
 protected:
  FaultFixture() { package = BuildPartitionedPackage({.imageSize = kMultiBlockImage}); }
  // Stream writes a run needs when every chunk goes once: the images in
  // chunks of the device's maximum block, never across a 32 KiB block.
  std::size_t ChunksOfPackage() {
    const std::size_t max = target.MutableConfig().maxBlock;
    std::size_t chunks = 0;
    for (auto [open, type] : kWrittenParts) {
      std::size_t left = PackageImage(type).size();
      while (left) {
        const std::size_t block = std::min<std::size_t>(left, 32768);
        chunks += (block + max - 1) / max;
        left -= block;
      }
    }
    return chunks;
  }
  int LoggedCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

class FlashFaultTest : public FaultFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlashFaultTest, RunEndsAsTheDeviceDictates) {
  const FaultCase& c = GetParam();
  target.SetMode(c.start);
  ASSERT_EQ(PreFlash(kFaultModelB), 0u);
  if (c.atStart) c.atStart(target.MutableFaults());
  if (c.atDownload) {
    onNotice = [&](int code, DWORD) {
      if (code == 7) c.atDownload(target.MutableFaults());
    };
  }
  EXPECT_EQ(Flash(kFaultModelB, true, true), c.expected);
  if (c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  EXPECT_EQ(!target.Partitions().empty(), c.partsWritten);
  if (c.expected == 0) ExpectPartitionsFromPackage(kWrittenParts);
  // A partition closed before the run failed holds its image whole.
  for (const auto& [open, bytes] : target.Partitions())
    EXPECT_TRUE(bytes == PackageImage(kWrittenParts.at(open))) << "open type " << open;
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, FlashFaultTest,
    ::testing::Values(
        FaultCase{"silent device", Mode::Online, [](Faults& f) { f.silent = true; }, nullptr, 0x2000004E,
                  "Could not get current state", false},
        FaultCase{"never enters download mode", Mode::Online, [](Faults& f) { f.neverDownload = true; }, nullptr, 0x20000007,
                  "State wrong, retry poll!", false},
        FaultCase{"refuses to go offline", Mode::Online, [](Faults& f) { f.refuseOffline = true; }, nullptr, 0x20000006,
                  "Error setting unit offline", false},
        FaultCase{"one lost preloader ack", Mode::Dmss, [](Faults& f) { f.dropAcks = 1; }, nullptr, 0x2000004C,
                  "DoGetAck failed", false},
        FaultCase{"one lost stream ack is retried", Mode::Dmss, nullptr, [](Faults& f) { f.dropAcks = 1; }, 0, nullptr, true},
        FaultCase{"three lost stream acks fail the part", Mode::Dmss, nullptr, [](Faults& f) { f.dropAcks = 3; }, 0x2000000A,
                  "Failed get ACK on Block", false},
        FaultCase{"wrong ack address is retried", Mode::Dmss, nullptr, [](Faults& f) { f.wrongAckAddress = 2; }, 0,
                  "Data Address", true},
        FaultCase{"wrong ack address three times", Mode::Dmss, nullptr, [](Faults& f) { f.wrongAckAddress = 3; }, 0x2000000A,
                  "Data Address", false},
        FaultCase{"bad CRC answers are only logged", Mode::Dmss, [](Faults& f) { f.badCrc = 6; }, nullptr, 0, "CRC Error", true},
        FaultCase{"bad hello", Mode::Dmss, [](Faults& f) { f.badHello = true; }, nullptr, 0x2000004D,
                  "Failed get good response on Hello Message", false},
        FaultCase{"hello with block size 0", Mode::Dmss, [](Faults& f) { f.zeroMaxBlock = true; }, nullptr, 0x2000004D,
                  "Invalid Hello Response", false},
        FaultCase{"partition differs", Mode::Dmss, [](Faults& f) { f.partitionStatus = 1; }, nullptr, 0x20000050,
                  "partition differs", false},
        FaultCase{"partition not recognised", Mode::Dmss, [](Faults& f) { f.partitionStatus = 2; }, nullptr, 0x20000051,
                  "partition not recognised", false},
        FaultCase{"partition erase failed", Mode::Dmss, [](Faults& f) { f.partitionStatus = 3; }, nullptr, 0x20000052,
                  "partition erase failed", false},
        FaultCase{"open payload length exceeded", Mode::Dmss, [](Faults& f) { f.openStatus = 1; }, nullptr, 0x20000053,
                  "payload length exceeded", false},
        FaultCase{"open write protected", Mode::Dmss, [](Faults& f) { f.openStatus = 4; }, nullptr, 0x20000053,
                  "Write protected", false},
        FaultCase{"device lost mid-stream", Mode::Dmss, nullptr, [](Faults& f) { f.lossAfterStreamWrites = 100; }, 0x2000000A,
                  "Failed get ACK on Block", true},
        FaultCase{"busy backup is waited for", Mode::Online, [](Faults& f) { f.backupBusyPolls = 2; }, nullptr, 0,
                  "Waiting for internal backup mechanism to finish", true},
        FaultCase{"late stream ack is still taken", Mode::Dmss, nullptr, [](Faults& f) { f.lateAcks = 1; }, 0,
                  "nothing received, retrying Get Ack", true},
        FaultCase{"missing reset ack", Mode::Dmss, [](Faults& f) { f.dropResetAck = true; }, nullptr, 0x2000003A,
                  "Failed to get reset Ack", true},
        FaultCase{"no partition response", Mode::Dmss, [](Faults& f) { f.noPartitionResponse = true; }, nullptr,
                  0x2000004D, "Failed Getting Partition checked", false},
        FaultCase{"no open response", Mode::Dmss, [](Faults& f) { f.noOpenResponse = true; }, nullptr, 0x2000004D,
                  "Failed Getting Partition open", false}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

class FlashFaultFixture : public FaultFixture {};

// An acknowledgement that leaves after its wait gave up is taken by the
// chunk's retry; the retry's own acknowledgement then waits in front of the
// next chunk's and must be read past, not answered with one more retry.
TEST_F(FlashFaultFixture, LateAckCostsOneRepeatedChunk) {
  ports.lineTime = true;
  target.MutableConfig().lateAckMs = 5000;
  ASSERT_EQ(PreFlash(kFaultModelB), 0u);
  onNotice = [&](int code, DWORD) {
    if (code == 7) target.MutableFaults().lateAcks = 1;
  };
  EXPECT_EQ(Flash(kFaultModelB, true, true), 0u);
  ExpectPartitionsFromPackage(kWrittenParts);
  EXPECT_EQ(target.StreamWriteSizes().size(), ChunksOfPackage() + 1);
  EXPECT_EQ(LoggedCount("Failed get ACK on Block"), 1);
}

// A frame that answers nothing in front of every acknowledgement is read past.
TEST_F(FlashFaultFixture, UnrelatedFrameBeforeEachAckIsReadPast) {
  ASSERT_EQ(PreFlash(kFaultModelB), 0u);
  onNotice = [&](int code, DWORD) {
    if (code == 7) target.MutableFaults().unmatchedBurst = 1;
  };
  EXPECT_EQ(Flash(kFaultModelB, true, true), 0u);
  ExpectPartitionsFromPackage(kWrittenParts);
  EXPECT_EQ(target.StreamWriteSizes().size(), ChunksOfPackage());
  EXPECT_EQ(LoggedCount("Failed get ACK on Block"), 0);
}

// Unplugged during a transfer, the device takes nothing more: the run fails
// and no partition holds a part of an image.
TEST_F(FlashFaultFixture, UnplugEndsTheTransferAtOnce) {
  ASSERT_EQ(PreFlash(kFaultModelB), 0u);
  std::size_t writesAtUnplug = 0;
  onNotice = [&](int code, DWORD) {
    if (code != 101 || target.Unplugged() || target.StreamWriteSizes().size() < 100) return;
    writesAtUnplug = target.StreamWriteSizes().size();
    target.Unplug();
  };
  EXPECT_EQ(Flash(kFaultModelB, true, true), 0x2000000Au);
  ASSERT_GT(writesAtUnplug, 0u);
  EXPECT_EQ(target.StreamWriteSizes().size(), writesAtUnplug);
  for (const auto& [open, bytes] : target.Partitions())
    EXPECT_TRUE(bytes == PackageImage(kWrittenParts.at(open))) << "open type " << open;
}

TEST_F(FlashFaultFixture, SilentDeviceCostsNoRealTime) {
  target.MutableFaults().silent = true;
  const auto started = std::chrono::steady_clock::now();
  const ULONGLONG virtualStart = GetTickCount64();
  EXPECT_EQ(PreFlash(kFaultModelB), 0u);
  EXPECT_EQ(Flash(kFaultModelB, true, true), 0x2000004Eu);
  EXPECT_GT(GetTickCount64() - virtualStart, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(FlashFaultFixture, UnmatchedFramesAreReadPastByTheWaits) {
  target.SetMode(Mode::Dmss);
  target.MutableFaults().unmatchedBurst = 3;
  FirmwareInfo info{};
  DWORD downloadMode = 9;
  EXPECT_EQ(FfGetInfoDevice(kFaultModelB, 0, kDiagName, kAppName, &info, &downloadMode), 0x1001000Au);
  EXPECT_EQ(downloadMode, 1u);
  EXPECT_STREQ(info.revision, "2.10.0.0Hd");
  EXPECT_STREQ(info.productCode, "WH-K3565");
  EXPECT_TRUE(Logged("response not matching any case"));
}

TEST_F(FlashFaultFixture, EndlessChatterDoesNotHoldAWait) {
  target.SetMode(Mode::Dmss);
  target.MutableFaults().unmatchedBurst = 1000;
  FirmwareInfo info{};
  EXPECT_EQ(FfGetInfoDevice(kFaultModelB, 0, kDiagName, kAppName, &info, nullptr), 0x20000012u);
}

}  // namespace
}  // namespace flashtest
