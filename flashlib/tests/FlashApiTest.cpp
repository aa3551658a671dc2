// The Ff calls as the updater uses them: their results, errors and order.
#include <gtest/gtest.h>

#include <cstring>

#include "flashlib/CArmprg6Interface.h"
#include "flashlib/CComPort.h"
#include "flashlib/CFlashEngine.h"
#include "flashlib/Cdmss.h"
#include "flashlib/tests/support/FlashFixture.h"

namespace flashtest {
namespace {

using modemsim::download::Mode;

// Model numbers the calls accept. CallLayerErrors uses 1234 as one they refuse with 0x20000003.
constexpr int kApiModelA = 2048;
constexpr int kApiModelB = 2819;
constexpr int kApiModelC = 7168;
constexpr int kApiModelD = 3840;

TEST(FlashApiUninitialisedTest, EveryCallButCleanupAndShutdownFails) {
  // Drops whatever service an earlier test left behind. The test does without the fixture, so
  // nothing sets the library up again and each call below meets the uninitialised state.
  FfShutdown();
  FirmwareInfo info{};
  DWORD value = 0;
  int order = 0;
  BYTE buffer[8] = {};
  EXPECT_EQ(FfGetInfoPck(kApiModelB, 0, buffer, sizeof buffer, &info), 0x20000001u);
  EXPECT_EQ(FfGetInfoDevice(kApiModelB, 0, kDiagName, kAppName, &info, &value), 0x20000001u);
  EXPECT_EQ(FfCompareInfo(4, &info, &info, &order, nullptr), 0x20000001u);
  EXPECT_EQ(FfPreFlash(kApiModelB, kDiagName, kAppName, nullptr, nullptr), 0x20000001u);
  EXPECT_EQ(FfFlash(kApiModelB, kDiagName, kAppName, TRUE, TRUE, buffer, sizeof buffer, nullptr, nullptr), 0x20000001u);
  EXPECT_EQ(FfGetFlashStatus(kApiModelB, kDiagName, kAppName, &value), 0x20000001u);
  EXPECT_EQ(Hdlc(kApiModelB, kDiagName, kAppName, buffer, 1, buffer, sizeof buffer, &value, nullptr), 0x20000001u);
  EXPECT_EQ(RecvHdlc(kApiModelB, kDiagName, kAppName, buffer, sizeof buffer, &value), 0x20000001u);
  // These two must work with nothing set up, so that a caller can end in the same way whether or
  // not its start succeeded.
  EXPECT_EQ(Cleanup(), 0u);
  EXPECT_EQ(FfShutdown(), 0u);
}

class FlashApiTest : public FlashFixture {
 protected:
  // Takes the mask from the first matching line the fixture captured, as text; 18 is the length of
  // the prefix. Empty when no run has logged a mask.
  std::string Mask() const {
    for (const auto& l : lines)
      if (l.rfind("used nandBitmask: ", 0) == 0) return l.substr(18);
    return "";
  }
};

TEST_F(FlashApiTest, UpdaterCallOrderOnSequenceB) {
  package = BuildPartitionedPackage();
  FirmwareInfo pckFw{}, pckSw{}, devFw{}, devSw{};
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 0, package.data(), static_cast<DWORD>(package.size()), &pckFw), 0u);
  // 0x10010008 is a partial result, not a refusal: the revision is filled in but no date could be
  // read. The comparison further down relies on that revision.
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 1, package.data(), static_cast<DWORD>(package.size()), &pckSw), 0x10010008u);
  // Starts at a value the call has to overwrite, so the 0 checked below is known to come from it.
  DWORD downloadMode = 9;
  EXPECT_EQ(FfGetInfoDevice(kApiModelB, 0, kDiagName, kAppName, &devFw, &downloadMode), 0u);
  EXPECT_EQ(downloadMode, 0u);
  EXPECT_EQ(FfGetInfoDevice(kApiModelB, 1, kDiagName, kAppName, &devSw, &downloadMode), 0x10010008u);
  int order = 0;
  int allowed = 0;
  EXPECT_EQ(FfCompareInfo(1, &devFw, &pckFw, &order, &allowed), 0u);
  EXPECT_GT(order, 0);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(FfCompareInfo(4, &devSw, &pckSw, &order, nullptr), 0u);
  // 93.60.1 is newer than 93.50.2, as 60 over 50 decides before the last numbers are looked at.
  EXPECT_GT(order, 0);
  EXPECT_EQ(UntilSettled([&] { return PreFlash(kApiModelB); }), 0u);
  EXPECT_EQ(UntilSettled([&] { return Flash(kApiModelB, true, true); }), 0u);
  // Moves the platform's clock on instead of sleeping, so the device has time to come back before
  // its status is asked for.
  platform::time::Advance(5000);
  DWORD status = 0;
  EXPECT_EQ(FfGetFlashStatus(kApiModelB, kDiagName, kAppName, &status), 0u);
  EXPECT_EQ(status, 7u);
  // A post-flash NV item read over the raw calls.
  BYTE request[133] = {0x26, 0x42, 0x1F};
  BYTE response[256] = {};
  DWORD length = 0;
  // The answer is as long as the 133-byte request, and the reported length counts the CRC too: 133
  // + 2 = 135.
  EXPECT_EQ(Hdlc(kApiModelB, kDiagName, kAppName, request, sizeof request, response, sizeof response, &length, nullptr),
            0u);
  EXPECT_EQ(length, 135u);  // payload and its two CRC bytes
  EXPECT_EQ(response[0], 0x26);
  // The answer above has been taken whole, so nothing is waiting. An empty receive is a success
  // with length 0, not an error.
  EXPECT_EQ(RecvHdlc(kApiModelB, kDiagName, kAppName, response, sizeof response, &length), 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Cleanup(), 0u);
  EXPECT_EQ(FfShutdown(), 0u);
}

TEST_F(FlashApiTest, PackageAndDeviceInformationFields) {
  package = BuildPartitionedPackage();
  FirmwareInfo fw{};
  ASSERT_EQ(FfGetInfoPck(kApiModelA, 0, package.data(), static_cast<DWORD>(package.size()), &fw), 0u);
  EXPECT_STREQ(fw.raw, "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)");
  EXPECT_STREQ(fw.revision, "2.12.0.0Hd");
  // Second, minute, hour, day, month, year. Unlike in struct tm, the month counts from 1 and the
  // year is written in full; the last three entries stay 0.
  const INT stamp[9] = {48, 56, 9, 29, 10, 2009, 0, 0, 0};
  EXPECT_EQ(std::memcmp(fw.timeStamp, stamp, sizeof stamp), 0);
  FirmwareInfo sw{};
  ASSERT_EQ(FfGetInfoPck(kApiModelA, 1, package.data(), static_cast<DWORD>(package.size()), &sw), 0x10010008u);
  EXPECT_STREQ(sw.revision, "93.60.1");
  FirmwareInfo dev{};
  // The download mode is optional: a null pointer is accepted here.
  ASSERT_EQ(FfGetInfoDevice(kApiModelB, 0, kDiagName, kAppName, &dev, nullptr), 0u);
  EXPECT_STREQ(dev.revision, "2.10.0.0Hd");
  EXPECT_STREQ(dev.productName, "Wanderhawk K3565");
  EXPECT_STREQ(dev.productCode, "WH-K3565");
  FirmwareInfo devSw{};
  ASSERT_EQ(FfGetInfoDevice(kApiModelB, 1, kDiagName, kAppName, &devSw, nullptr), 0x10010008u);
  // The line end stays in the revision. A comparison is not disturbed by it, since scanning stops
  // behind the numbers 93, 50 and 2.
  EXPECT_STREQ(devSw.revision, "93.50.2\r\n");
  // Kind 0 asks for the firmware and 1 for the software; 2 is outside that range and is refused.
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 2, package.data(), static_cast<DWORD>(package.size()), &sw), 0x20010001u);
}

TEST_F(FlashApiTest, PackageErrors) {
  PackageBuilder b(3);
  // A readable package with nothing but part 1 in it, so both kinds of information are missing,
  // each with its own code.
  b.Add({1, "boot", Pattern(10, 1), 0, "", "", 0, 0});
  package = b.Build();
  FirmwareInfo info{};
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 0, package.data(), static_cast<DWORD>(package.size()), &info), 0x1000002Au);
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 1, package.data(), static_cast<DWORD>(package.size()), &info), 0x1000002Bu);
  std::vector<std::uint8_t> other = package;
  // One changed byte at the very end gives another checksum than that of the package read just
  // before. This is told apart from a damaged package, which gives 0x2000002A in the next test.
  other.back() ^= 0xFF;
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 0, other.data(), static_cast<DWORD>(other.size()), &info), 0x20000029u);
  EXPECT_TRUE(Logged("Checksum of provided pck file doesn't match previous"));
  // Two bytes are too few to be taken for a package at all, and that is reported ahead of the
  // checksum mismatch.
  std::vector<std::uint8_t> tiny = {1, 2};
  EXPECT_EQ(FfGetInfoPck(kApiModelA, 0, tiny.data(), static_cast<DWORD>(tiny.size()), &info), 0x20000028u);
}

// A package that carries its checksum and no longer matches it was damaged on
// its way: every call that reads it refuses it, and nothing reaches the device.
TEST_F(FlashApiTest, DamagedPackageIsRefusedBeforeAnythingIsWritten) {
  package = BuildPartitionedPackage({.imageSize = 70000});
  // Kept for the second half, which shows that the damage alone caused the refusal.
  const std::vector<std::uint8_t> intact = package;
  package[package.size() / 2] ^= 0x20;
  FirmwareInfo info{};
  EXPECT_EQ(FfGetInfoPck(kApiModelB, 0, package.data(), static_cast<DWORD>(package.size()), &info), 0x2000002Au);
  EXPECT_TRUE(Logged("the package is damaged"));
  EXPECT_EQ(FfGetInfoPck(kApiModelB, 1, package.data(), static_cast<DWORD>(package.size()), &info), 0x2000002Au);
  target.SetMode(Mode::Dmss);
  // Preparing takes no package, so it succeeds in spite of the damage; the refusal has to come
  // from the flash call.
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  // Counted after the preparation, which may send requests of its own, so that the comparison
  // below covers the flash call alone.
  const std::size_t requestsBefore = target.RequestLog().size();
  EXPECT_EQ(Flash(kApiModelB, true, true), 0x2000002Au);
  EXPECT_EQ(target.RequestLog().size(), requestsBefore);
  EXPECT_TRUE(target.Partitions().empty());
  EXPECT_TRUE(target.Ram().empty());
  // The same package undamaged is flashed.
  package = intact;
  // The refused package must not have become the one later packages are measured against, or this
  // call would give 0x20000029.
  EXPECT_EQ(FfGetInfoPck(kApiModelB, 0, package.data(), static_cast<DWORD>(package.size()), &info), 0u);
  EXPECT_EQ(Flash(kApiModelB, true, true), 0u);
  EXPECT_FALSE(target.Partitions().empty());
}

TEST_F(FlashApiTest, CallLayerErrors) {
  package = BuildPartitionedPackage();
  // A valid package and a known model are given, which leaves the missing preparation as the only
  // reason to fail.
  EXPECT_EQ(Flash(kApiModelB, true, true), 0x20000001u);  // no FfPreFlash yet
  EXPECT_EQ(PreFlash(1234), 0x20000003u);
  EXPECT_EQ(Flash(1234, true, true), 0x20000003u);
  FirmwareInfo a{}, b{};
  // "Unknown" holds no number while "2.12.0" holds the three a comparison needs, so one unreadable
  // side is enough for 0x20000002.
  std::strcpy(a.revision, "Unknown");
  std::strcpy(b.revision, "2.12.0");
  int order = 0;
  EXPECT_EQ(FfCompareInfo(4, &a, &b, &order, nullptr), 0x20000002u);
}

TEST_F(FlashApiTest, SecondInitialiseReplacesTheService) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  // The fixture has set the library up already. A second set-up still succeeds and merely logs
  // that it found a service in place.
  EXPECT_EQ(FfInitialize(4, &Hook, nullptr), 0u);
  EXPECT_TRUE(Logged("FfInitialize_error_not_null"));
  // The old service with its engine is gone: a flash needs a new FfPreFlash.
  EXPECT_EQ(Flash(kApiModelB, true, true), 0x20000001u);
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  EXPECT_EQ(Flash(kApiModelB, true, true), 0u);
}

TEST_F(FlashApiTest, CleanupBetweenCallsLeavesNoDanglingPort) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  // Cleanup lets go of the ports but keeps the preparation: the flash below succeeds without a new
  // FfPreFlash, unlike after a second FfInitialize.
  EXPECT_EQ(Cleanup(), 0u);
  EXPECT_EQ(Flash(kApiModelB, true, true), 0u);
  EXPECT_EQ(Cleanup(), 0u);
}

// One run: what the device reports, what the package carries, which halves are asked for, and the
// mask as the log prints it.
struct MaskCase {
  const char* label;
  std::string deviceRevision;
  std::string packageVersion;
  bool firmware;
  bool software;
  const char* mask;
};

class BootcodeDecisionTest : public FlashApiTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(BootcodeDecisionTest, MaskOfTheRun) {
  const MaskCase& c = GetParam();
  PartitionedOptions o;
  o.partVersion = c.packageVersion;
  package = BuildPartitionedPackage(o);
  // The device is left online, so its revision reaches the decision through the scripted AT
  // answers.
  at = OnlineModemScript(c.deviceRevision);
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  EXPECT_EQ(Flash(kApiModelB, c.firmware, c.software), 0u);
  EXPECT_EQ(Mask(), c.mask);
}

// Asking for the software adds bit 8: 0x18C0 becomes 0x19C0. With equal versions the firmware
// gives bits 6, 7, 11 and 12; a newer, older or unreadable version adds 0x063F, and 0x18C0 +
// 0x063F = 0x1EFF. Without the firmware, 0x100 is left whatever the versions are.
INSTANTIATE_TEST_SUITE_P(
    Revisions, BootcodeDecisionTest,
    ::testing::Values(
        MaskCase{"same version", "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", "2.12.0.0Hd", true, true, "0x19C0"},
        MaskCase{"same version without software", "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", "2.12.0.0Hd", true, false,
                 "0x18C0"},
        MaskCase{"package newer sets every present part", "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)", "2.12.0.0Hd",
                 true, true, "0x1FFF"},
        MaskCase{"fourth number decides", "2.12.0 (Date: Oct 29 2009, Time: 09:56:48)", "2.12.0.1", true, false, "0x1EFF"},
        MaskCase{"package older forces all parts", "3.0.0.0 (Date: Oct 29 2009, Time: 09:56:48)", "2.12.0.0Hd", true, false,
                 "0x1EFF"},
        MaskCase{"device without revision forces", "garbage", "2.12.0.0Hd", true, false, "0x1EFF"},
        MaskCase{"software only", "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", "2.12.0.0Hd", false, true, "0x100"}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in the name of a parameterised case,
      // so the blanks of the label are replaced.
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// --- mended faults ---

TEST_F(FlashApiTest, ShortWritesSendTheRestNotTheWholeCommandAgain) {
  // The port takes at most three bytes a write, so "ate0" and its carriage return go out as 3 + 2.
  at.maxWriteChunk = 3;
  FirmwareInfo info{};
  ASSERT_EQ(FfGetInfoDevice(kApiModelB, 0, kDiagName, kAppName, &info, nullptr), 0u);
  // Each command stands here once and in order. Starting a command again after a short write would
  // leave repeated pieces in this text.
  EXPECT_EQ(at.written, "ate0\rAT+CGSN\rat+cgmr\rat_opmn\rat_owhc?\r");
  EXPECT_STREQ(info.revision, "2.10.0.0Hd");
}

TEST_F(FlashApiTest, FailedSequenceCLeavesAtCommandsAllowed) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Streaming);
  // The bad hello makes the run fail after it has begun to talk to the device, so the way out
  // through the failure is what gets tested.
  target.MutableFaults().badHello = true;
  ASSERT_EQ(PreFlash(kApiModelC), 0u);
  EXPECT_EQ(Flash(kApiModelC, true, true), 0x2000004Du);
  // The suppression belongs to a running flash and must end with it on failure too, or the status
  // request below could not use AT commands.
  EXPECT_FALSE(flash::ApplicationPort()->IsAtSuppressed());
  target.MutableFaults().badHello = false;
  target.SetMode(Mode::Online);
  DWORD status = 0;
  EXPECT_EQ(FfGetFlashStatus(kApiModelC, kDiagName, kAppName, &status), 0u);
  EXPECT_EQ(status, 7u);
}

// Keeps the codes of one caller. The user pointer leads the static function back to its own
// object, so two recorders can be told apart.
struct Recorder {
  std::vector<int> codes;
  static int Record(int code, DWORD, void* user) {
    static_cast<Recorder*>(user)->codes.push_back(code);
    return 0;
  }
};

TEST_F(FlashApiTest, EachPreFlashReportsToItsOwnCallback) {
  package = BuildPartitionedPackage();
  Recorder first, second;
  // The first call answers 0x10000003 and the caller has to ask again; once the clock has moved
  // on, the same call returns 0.
  EXPECT_EQ(FfPreFlash(kApiModelD, kDiagName, kAppName, &Recorder::Record, &first), 0x10000003u);
  platform::time::Advance(3000);
  EXPECT_EQ(FfPreFlash(kApiModelD, kDiagName, kAppName, &Recorder::Record, &second), 0u);
  EXPECT_FALSE(first.codes.empty());
  ASSERT_FALSE(second.codes.empty());
  // The second recorder sees the preparation from its first notice on, so nothing meant for it
  // went to the callback of the earlier call.
  EXPECT_EQ(second.codes.front(), 1);  // "Prepare Started" of the second call
}

TEST_F(FlashApiTest, RawCallsKeepTheirOwnCopyOfTheName) {
  std::u16string name = kDiagName;
  BYTE request[3] = {0x40, 0x00, 0x03};
  BYTE response[64] = {};
  DWORD length = 0;
  ASSERT_EQ(Hdlc(kApiModelB, name.c_str(), kAppName, request, 3, response, sizeof response, &length, nullptr), 0u);
  EXPECT_EQ(response[0], 0x41);
  // Overwrites the characters in place at the same length. Had the library kept the pointer, it
  // would now find a name made of x.
  name.assign(name.size(), u'x');  // the caller's buffer is reused
  // Closes the port, so the next call has to open it again by name.
  EXPECT_EQ(Cleanup(), 0u);
  // Null names mean the ones given before, which the library must therefore hold itself.
  ASSERT_EQ(Hdlc(kApiModelB, nullptr, nullptr, request, 3, response, sizeof response, &length, nullptr), 0u);
  EXPECT_EQ(response[0], 0x41);
}

TEST_F(FlashApiTest, DeviceGivenLengthsAreBoundedByBuffers) {
  target.SetMode(Mode::Dmss);
  target.MutableConfig().productCode = std::string(200, 'P');
  target.MutableConfig().revision = std::string(250, 'R');
  FirmwareInfo info;
  // Fills the structure with a non-zero byte, so that a missing terminator would show as a longer
  // string in the checks below.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(FfGetInfoDevice(kApiModelB, 0, kDiagName, kAppName, &info, nullptr), 0x1001000Au);
  // 200 characters are cut to 34 here and 250 to 127 below, each with its terminator still inside
  // the field.
  EXPECT_EQ(std::strlen(info.productCode), 34u);
  EXPECT_EQ(std::strlen(info.revision), 127u);

  target.MutableConfig().bootVersion = std::string(120, 'V');
  CComPort* diag = flash::DiagnosticsPort();
  diag->AssignName(kDiagName);
  // Cdmss is given no port and talks over the shared diagnostics port, which has to be named and
  // open before the request.
  ASSERT_TRUE(diag->Open(115200));
  Cdmss dmss;
  ASSERT_TRUE(dmss.DoVersionRequest());
  std::string text;
  ASSERT_TRUE(dmss.GetVersionResponse(text));
  EXPECT_LE(text.size(), 49u);
  // Only characters the device sent may appear, so a length larger than what was copied would show
  // up here.
  EXPECT_EQ(text, std::string(text.size(), 'V'));
  diag->Close();
}

TEST_F(FlashApiTest, ImageWritesOnAClosedPortFail) {
  package = BuildPartitionedPackage();
  CDataProvider images;
  images.SetPackage(package.data(), static_cast<DWORD>(package.size()));
  const CDataProvider::Image* preloader = images.GetPreloader();
  ASSERT_NE(preloader, nullptr);
  // Closed only now: package and images are in order, which leaves the port as the one cause of
  // the failed writes.
  flash::DiagnosticsPort()->Close();
  Cdmss dmss;
  // The image stays owned by the data provider, which therefore has to outlive both writers.
  ASSERT_TRUE(dmss.SetImage(preloader->first.get()));
  EXPECT_FALSE(dmss.WriteImage());
  const CDataProvider::Image* part = images.GetImage(5);
  ASSERT_NE(part, nullptr);
  CArmprg6Interface streaming;
  ASSERT_TRUE(streaming.SetImage(part->first.get()));
  streaming.SetBlockCount(static_cast<DWORD>(part->blocks));
  EXPECT_FALSE(streaming.StreamImage());
}

TEST_F(FlashApiTest, HugeDeviceBlockSizeDoesNotWrapTheBuffer) {
  package = BuildPartitionedPackage();
  target.SetMode(Mode::Dmss);
  // The largest 32-bit value: adding even one byte to it for framing gives 0 in 32 bits, and a
  // buffer of that size would be far too small.
  target.MutableConfig().maxBlock = 0xFFFFFFFFu;
  ASSERT_EQ(PreFlash(kApiModelB), 0u);
  EXPECT_EQ(Flash(kApiModelB, true, true), 0u);
  // Partition 5 is filled from image type 10; the two numberings differ.
  EXPECT_EQ(target.Partitions().at(5), PackageImage(10));
}

TEST_F(FlashApiTest, MissingSoftwareImageIsAFailureNotSuccess) {
  PartitionedOptions o;
  // 0x1EFE has bit 8 clear, while the mask set below, 0x100, is exactly that bit.
  o.parts = 0x1EFE;  // no part 8
  package = BuildPartitionedPackage(o);
  target.SetMode(Mode::Streaming);
  // The engine is driven directly here, so the test fills in the configuration and the port names
  // itself.
  CDeviceInfo config;
  config.packageData = package.data();
  config.packageSize = static_cast<DWORD>(package.size());
  config.nandBitmask = 0x100;  // software asked for, no image
  config.platform.Assign(u"KORVU");
  flash::DiagnosticsPort()->AssignName(kDiagName);
  flash::ApplicationPort()->AssignName(kAppName);
  CFlashEngine engine("CFlashEngine", config);
  // Caught by hand rather than with EXPECT_THROW, since the code inside the failure matters as
  // well as its type.
  try {
    engine.FlashSequenceC();
    FAIL() << "the run ended without a failure";
  } catch (const flash::FlashFailure& failure) {
    EXPECT_EQ(failure.code, 0x20000027u);
  }
  EXPECT_TRUE(Logged("Storage not available"));
  // The run must stop before it resets the device, because a reset would look like the end of a
  // completed flash.
  EXPECT_EQ(target.Resets(), 0);
}

}  // namespace
}  // namespace flashtest
