// Flashing runs against the simulated modem, from each start mode to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "flashlib/CComPort.h"
#include "flashlib/tests/support/FlashFixture.h"

namespace flashtest {
namespace {

using modemsim::download::Mode;

// The test names pair each constant with a flash sequence, from A for kModelA to D for kModelD.
// The number goes to PreFlash and Flash, and it decides which parts are written and under which
// storage open type the software lands.
constexpr int kModelA = 2048;   // TESAKI, single-image layout
constexpr int kModelB = 2819;   // storage open type 11
constexpr int kModelC = 7168;   // storage open type 240
constexpr int kModelD = 3840;

// Adds two readings of the notices recorded during a run, which are pairs of a code and a value:
// one adds up the progress, the other asks whether a code was sent at all.
class FlashSequenceTest : public FlashFixture {
 protected:
  // Progress must add up: weights at most 100 in all, steps of each section
  // equal to its announced count.
  void ExpectConsistentProgress() {
    int weights = 0;
    // Minus one means no section is open yet, so the first close() compares nothing.
    int announced = -1;
    int done = 0;
    // Checks the section that is ending. It runs when the next section is announced and once more
    // after the loop, because no further notice closes the last one.
    auto close = [&] {
      if (announced >= 0) {
        EXPECT_EQ(done, announced);
      }
    };
    for (auto [code, value] : notices) {
      // Code 100 opens a section, with its weight in the upper 16 bits and its step count in the
      // lower 16: 0x00460005 is weight 70 with 5 steps. Code 101 reports steps done, which may
      // arrive in several portions.
      if (code == 100) {
        close();
        weights += static_cast<int>(value >> 16);
        announced = static_cast<int>(value & 0xFFFF);
        done = 0;
      } else if (code == 101) {
        done += static_cast<int>(value);
      }
    }
    close();
    // With no section announced, the step checks would pass without comparing anything; a sum
    // above 0 rules that out.
    EXPECT_GT(weights, 0);
    EXPECT_LE(weights, 100);
  }
  // Looks at the code alone, so a stage counts as reached whatever value came with it.
  bool Stage(int code) const {
    for (auto [c, v] : notices)
      if (c == code) return true;
    return false;
  }
};

// The pairs map a storage open type to the package image expected there: {11, 12} means image 12
// is stored under type 11. PreFlash has to come first, as Flash without it returns 0x20000001.
TEST_F(FlashSequenceTest, SequenceBFromOnlineWritesEveryPartAndResets) {
  package = BuildPartitionedPackage();
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0u);
  ExpectPartitionsFromPackage({{1, 4}, {2, 5}, {3, 6}, {4, 8}, {5, 10}, {11, 12}, {10, 14}, {6, 16}});
  // Parts 4 and 5 carry a header as well, taken from the image type just before their data: image
  // 7 goes with 8, and image 9 with 10.
  EXPECT_EQ(target.Headers().at(4), PackageImage(7));
  EXPECT_EQ(target.Headers().at(5), PackageImage(9));
  EXPECT_EQ(target.PartitionTable(), PackageImage(3));
  EXPECT_EQ(target.Ram(), PackageImage(0));
  EXPECT_EQ(target.RamStart(), 0x00100000u);
  EXPECT_EQ(target.Resets(), 1);
  EXPECT_EQ(ports.LastBaud(), 460800u);
  ExpectConsistentProgress();
  for (int stage : {1, 2, 3, 4, 7, 8, 10, 11}) EXPECT_TRUE(Stage(stage)) << stage;
  // Both flags set give a mask with bits 0 to 12 on. Bit 8 (0x100) is the software, which the last
  // argument of Flash asks for.
  EXPECT_TRUE(Logged("used nandBitmask: 0x1FFF")) << ::testing::PrintToString(lines);
}

// Reset after the download, the device runs what it was given: the versions
// its images tell.
TEST_F(FlashSequenceTest, DeviceRunsTheVersionsItWasFlashedWith) {
  PartitionedOptions options;
  options.revisionLine = "2.14.1.0Hd (Date: Feb 02 2010, Time: 12:00:00)";
  options.softwareVersion = "93.70.2";
  package = BuildPartitionedPackage(options);
  // The device must start with another revision, or the comparison after flashing would hold even
  // if nothing had been written.
  EXPECT_NE(target.Revision(), options.revisionLine);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0u);
  EXPECT_EQ(target.Revision(), options.revisionLine);
  EXPECT_EQ(target.SoftwareVersion(), options.softwareVersion);
}

TEST_F(FlashSequenceTest, StreamWritesAreChunkedToTheDevicesMaximumBlock) {
  package = BuildPartitionedPackage();
  target.MutableConfig().maxBlock = 300;  // the device refuses any larger write
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0u);
  ExpectPartitionsFromPackage({{1, 4}, {2, 5}, {3, 6}, {4, 8}, {5, 10}, {11, 12}, {10, 14}, {6, 16}});
  const auto sizes = target.StreamWriteSizes();
  ASSERT_FALSE(sizes.empty());
  // Exactly 300, not merely at most 300: the host has to use the block size the device announced,
  // not some smaller one of its own.
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 300u);
  EXPECT_TRUE(Logged("Hello Response Max Block Size = 300"));
}

// The parameter is the maximum block size that the simulated device announces.
class ChunkingTest : public FlashSequenceTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Images of two full 32 KiB blocks and part of a third, in chunks of the
// device's maximum block: no chunk crosses a block, and every byte arrives.
TEST_P(ChunkingTest, MultiBlockImagesArriveWhole) {
  const std::uint32_t maxBlock = GetParam();
  PartitionedOptions options;
  // This makes 70000 bytes. With a maximum of 300, a full block takes 109 chunks of 300 and one of
  // 68, and the last 4464 bytes take 14 chunks of 300 and one of 264.
  options.imageSize = 2 * 32768 + 4464;
  package = BuildPartitionedPackage(options);
  target.MutableConfig().maxBlock = maxBlock;
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0u);
  const std::map<int, int> parts = {{1, 4}, {2, 5}, {3, 6}, {4, 8}, {5, 10}, {11, 12}, {10, 14}, {6, 16}};
  ExpectPartitionsFromPackage(parts);
  // The 32 KiB block caps the chunk, so a device maximum of 65536 must give the same writes as
  // 32768.
  const std::size_t chunk = std::min<std::size_t>(maxBlock, 32768);
  std::vector<std::size_t> expected;
  for (auto [open, type] : parts) {
    for (std::size_t left = PackageImage(type).size(); left;) {
      const std::size_t block = std::min<std::size_t>(left, 32768);
      // Chunking starts afresh in each block, which is why a short chunk can appear in the middle
      // of an image and not just at its end.
      for (std::size_t at = 0; at < block; at += chunk) expected.push_back(std::min(chunk, block - at));
      left -= block;
    }
  }
  // The map is ordered by open type, not by the order of writing, so only the collection of sizes
  // is compared. That the bytes landed in the right place is checked by
  // ExpectPartitionsFromPackage.
  auto sizes = target.StreamWriteSizes();
  std::sort(sizes.begin(), sizes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sizes, expected);
}

INSTANTIATE_TEST_SUITE_P(MaximumBlocks, ChunkingTest, ::testing::Values(300u, 1024u, 32768u, 65536u),
                         [](const auto& info) { return "max" + std::to_string(info.param); });

// Stage 2 shows up in the run from online mode; a device already in download mode must not report
// it.
TEST_F(FlashSequenceTest, SequenceBFromDownloadModeSkipsLeavingOnline) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, false), 0u);
  const auto stored = target.Partitions();
  EXPECT_FALSE(stored.count(11));  // software not asked for
  EXPECT_TRUE(stored.count(5));
  EXPECT_FALSE(Stage(2));
}

// The bootcode, image 1, has to arrive before the main image, image 2. The order in SingleImages
// is part of the check.
TEST_F(FlashSequenceTest, SequenceAWritesBootcodeWhenTheDeviceAsks) {
  package = BuildSinglePackage();
  target.MutableConfig().bootcodeUpToDate = false;
  EXPECT_EQ(PreFlash(kModelA), 0u);
  EXPECT_EQ(Flash(kModelA, true, false), 0u);
  const auto images = target.SingleImages();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], PackageImage(1));
  EXPECT_EQ(images[1], PackageImage(2));
  EXPECT_TRUE(Logged("Current Boot Block: BOOT V.1"));
  EXPECT_TRUE(Stage(6));
  ExpectConsistentProgress();
  // Bootcode section (10) lowers the main image's weight to 70.
  std::vector<DWORD> weights;
  for (auto [c, v] : notices)
    if (c == 100) weights.push_back(v >> 16);
  // The three weights fill the whole 100.
  EXPECT_EQ(weights, (std::vector<DWORD>{20, 10, 70}));
}

TEST_F(FlashSequenceTest, SequenceAWithBootcodeUpToDateWritesOnlyTheMainImage) {
  package = BuildSinglePackage();
  // The version is longer than what the log line is expected to show: its first eight characters,
  // V2.3.4.5.
  target.MutableConfig().bootVersion = "V2.3.4.5.6.7.8";
  EXPECT_EQ(PreFlash(kModelA), 0u);
  EXPECT_EQ(Flash(kModelA, false, false), 0u);  // the mask does not steer sequence A
  const auto images = target.SingleImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], PackageImage(2));
  EXPECT_TRUE(Logged("Current Boot Block: V2.3.4.5"));
}

// The result 0x10000003 means the device is re-enumerating and the same call must be made again.
// PreFlash gives it once for the change to download mode, and Flash gives it once the preloader
// runs.
TEST_F(FlashSequenceTest, SequenceCRunsOverThreeReenumerations) {
  package = BuildPartitionedPackage();
  EXPECT_EQ(PreFlash(kModelC), 0x10000003u);  // online -> download mode
  EXPECT_EQ(UntilSettled([&] { return PreFlash(kModelC); }), 0u);
  EXPECT_EQ(Flash(kModelC, true, true), 0x10000003u);  // preloader loaded and started
  EXPECT_EQ(UntilSettled([&] { return Flash(kModelC, true, true); }), 0u);
  // Unlike sequence B, there is no part under type 1, and the software, image 12, is stored under
  // type 240 instead of 11.
  ExpectPartitionsFromPackage({{2, 5}, {3, 6}, {4, 8}, {5, 10}, {240, 12}, {10, 14}, {6, 16}});
  EXPECT_EQ(target.Resets(), 1);
  // The application port outlives the run, so AT traffic must be allowed on it again at the end.
  EXPECT_FALSE(flash::ApplicationPort()->IsAtSuppressed());
}

TEST_F(FlashSequenceTest, SequenceCOnOnlineDeviceDoesNothing) {
  package = BuildPartitionedPackage();
  target.MutableConfig().revision = "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)";
  EXPECT_EQ(Flash(kModelC, true, true), 0x20000001u);  // no engine before FfPreFlash
  // The AT script gets the same revision text as the target, so both sides of the simulated modem
  // describe one device.
  at = OnlineModemScript("2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)");
  target.Reenumerate();
  platform::time::Advance(3000);
  // PreFlash is called with model B because model C would move an online device to download mode,
  // and this test needs it to stay online.
  EXPECT_EQ(PreFlash(kModelB), 0u);  // engine created, device untouched
  EXPECT_EQ(Flash(kModelC, true, true), 0u);
  EXPECT_TRUE(target.Partitions().empty());
  EXPECT_EQ(target.CurrentMode(), Mode::Online);
}

// In this mode the preloader is already running: RAM stays empty, and the seven parts of sequence
// C are written directly.
TEST_F(FlashSequenceTest, SequenceCInProgrammerModeWritesWithoutPreloader) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Streaming);
  EXPECT_EQ(PreFlash(kModelC), 0u);
  EXPECT_EQ(Flash(kModelC, true, true), 0u);
  EXPECT_TRUE(target.Ram().empty());
  EXPECT_EQ(target.Partitions().size(), 7u);
}

TEST_F(FlashSequenceTest, SequenceDReenumeratesFromOnline) {
  package = BuildPartitionedPackage();
  EXPECT_EQ(UntilSettled([&] { return PreFlash(kModelD); }), 0u);
  EXPECT_EQ(UntilSettled([&] { return Flash(kModelD, true, true); }), 0u);
  ExpectPartitionsFromPackage({{2, 5}, {3, 6}, {4, 8}, {5, 10}, {240, 12}, {10, 14}, {6, 16}});
  ExpectConsistentProgress();
}

TEST_F(FlashSequenceTest, SequenceDFlashStraightFromOnlineReenumeratesFirst) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelD), 0u);
  // Puts the device back online after PreFlash succeeded, so Flash itself has to bring about the
  // change of mode. Its first call therefore returns 0x10000003 and a repeat finishes the job.
  target.SetMode(Mode::Online);
  EXPECT_EQ(Flash(kModelD, true, true), 0x10000003u);
  EXPECT_TRUE(Logged("Serial Number: 35612345678901234567"));
  EXPECT_EQ(UntilSettled([&] { return Flash(kModelD, true, true); }), 0u);
}

// Both flags are set, yet only image 12 is stored when the package has no partition table. The
// device is still reset.
TEST_F(FlashSequenceTest, NoPartitionTableWritesOnlySoftware) {
  PartitionedOptions o;
  o.partitionTable = false;
  package = BuildPartitionedPackage(o);
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0u);
  const auto stored = target.Partitions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.at(11), PackageImage(12));
  EXPECT_EQ(target.Resets(), 1);
}

TEST_F(FlashSequenceTest, SoftwareOnlyWritesPartEight) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, false, true), 0u);
  // Part eight is bit 8 of the mask, 1 << 8 = 0x100. In storage it appears under open type 11, so
  // the two numbers must not be mixed up.
  EXPECT_TRUE(Logged("used nandBitmask: 0x100"));
  const auto stored = target.Partitions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored.count(11));
}

// The routing text is the complete AT command with its line ending, since it is compared as a
// whole with what was sent.
struct RoutingCase {
  const char* label;
  int model;
  const char* routing;
};

class DiagRoutingTest : public FlashSequenceTest, public ::testing::WithParamInterface<RoutingCase> {};

// With diagnostics disabled, Flash must notice the absent interface, send the routing command for
// the model and then carry on to the reset.
TEST_P(DiagRoutingTest, AtCommandSwitchesTheDiagnosticsPortOn) {
  const RoutingCase& c = GetParam();
  package = c.model == kModelA ? BuildSinglePackage() : BuildPartitionedPackage();
  target.MutableConfig().diagEnabled = false;
  EXPECT_EQ(PreFlash(c.model), 0u);
  EXPECT_EQ(UntilSettled([&] { return Flash(c.model, true, true); }), 0u);
  EXPECT_NE(std::find(at.sent.begin(), at.sent.end(), std::string(c.routing)), at.sent.end());
  EXPECT_NE(std::find(at.sent.begin(), at.sent.end(), std::string("at_oloop=0,0\n\r")), at.sent.end());
  EXPECT_TRUE(Logged("Diagnostics Interface not available yet"));
  EXPECT_EQ(target.Resets(), 1);
}

INSTANTIATE_TEST_SUITE_P(Platforms, DiagRoutingTest,
                         ::testing::Values(RoutingCase{"Korvu_over_USB", kModelB, "at _opos=0,6\n\r"},
                                           RoutingCase{"Tesaki_over_memory_map", kModelA, "at _opos=0,13\n\r"}),
                         [](const auto& info) { return std::string(info.param.label); });

// PreFlash still succeeds because the routing command belongs to Flash, which gives up with
// 0x2000004F when the command gets no proper answer.
TEST_F(FlashSequenceTest, RoutingUnansweredEndsTheRun) {
  package = BuildPartitionedPackage();
  target.MutableConfig().diagEnabled = false;
  at.answers.erase("at _opos=0,6\n\r");
  at.answers["at _opos=0,6\n\r"] = "";
  EXPECT_EQ(PreFlash(kModelB), 0u);
  EXPECT_EQ(Flash(kModelB, true, true), 0x2000004Fu);
  EXPECT_TRUE(Logged("Failed to set Diag Port over USB"));
}

struct StartCase {
  const char* label;
  int model;
  Mode start;
};

// Runs one body for each pairing of model and start mode. UntilSettled covers the pairings that
// re-enumerate as well as those that finish in one call.
class StartModeTest : public FlashSequenceTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartModeTest, RunsToTheEndFromEachStartMode) {
  const StartCase& c = GetParam();
  package = c.model == kModelA ? BuildSinglePackage() : BuildPartitionedPackage();
  target.SetMode(c.start);
  EXPECT_EQ(UntilSettled([&] { return PreFlash(c.model); }), 0u);
  EXPECT_EQ(UntilSettled([&] { return Flash(c.model, true, true); }), 0u);
  EXPECT_EQ(target.Resets(), 1);
  EXPECT_EQ(target.CurrentMode(), Mode::Online);
  if (c.model == kModelA) {
    // A bootcode image may come first in sequence A, so the main image is looked for at the end.
    EXPECT_EQ(target.SingleImages().back(), PackageImage(2));
  } else {
    // Type 6 holding image 16 is common to the part lists of sequences B, C and D, so one check
    // serves them all.
    EXPECT_EQ(target.Partitions().at(6), PackageImage(16));
  }
  ExpectConsistentProgress();
}

// Model C from online mode is left to its own test above, which checks the result of each step.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartModeTest,
    ::testing::Values(StartCase{"A_online", kModelA, Mode::Online}, StartCase{"A_boot_loader", kModelA, Mode::Dmss},
                      StartCase{"B_online", kModelB, Mode::Online}, StartCase{"B_boot_loader", kModelB, Mode::Dmss},
                      StartCase{"C_boot_loader", kModelC, Mode::Dmss}, StartCase{"C_preloader", kModelC, Mode::Streaming},
                      StartCase{"D_online", kModelD, Mode::Online}, StartCase{"D_boot_loader", kModelD, Mode::Dmss}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace flashtest
