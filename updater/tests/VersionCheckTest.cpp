// Version texts, time stamps, the device check and the update decision, with a
// fake flashing library.
#include <gtest/gtest.h>

#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/time/Clock.h"
#include "updater/DeviceAccess.h"
#include "updater/Resolver.h"
#include "updater/PageTexts.h"
#include "updater/VersionCheck.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// A row with a result other than 0 leaves `stamp` empty, because the test compares it only after a
// successful parse.
struct StampRow {
  const char* label;
  const char* text;
  DWORD result;
  // Seconds, minutes, hours, day, month counted from 1, year, then three zeros: "Oct 29 2009,
  // 09:56:48" is expected as 48, 56, 9, 29, 10, 2009, 0, 0, 0.
  std::vector<INT> stamp;
};
// GoogleTest finds this overload by the row's type and prints the label in a failure instead of
// the row's raw bytes.
void PrintTo(const StampRow& row, std::ostream* os) { *os << row.label; }

class StampRows : public ::testing::TestWithParam<StampRow> {};

TEST_P(StampRows, Parse) {
  // Starting from -1 exposes an element the parser leaves unwritten, the three trailing zeros
  // included.
  INT stamp[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(ParseTimeStamp(GetParam().text, stamp), GetParam().result);
  if (GetParam().result == 0) {
    EXPECT_EQ(std::vector<INT>(stamp, stamp + 9), GetParam().stamp);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StampRows,
    ::testing::Values(
        StampRow{"release stamp", "(Date: Oct 29 2009, Time: 09:56:48)", 0, {48, 56, 9, 29, 10, 2009, 0, 0, 0}},
        StampRow{"month in capitals", "(Date: JAN 05 2009, Time: 10:00:00)", 0, {0, 0, 10, 5, 1, 2009, 0, 0, 0}},
        StampRow{"unknown month", "(Date: Okt 29 2009, Time: 09:56:48)", 0x20000002, {}},
        StampRow{"time missing", "(Date: Oct 29 2009)", 0x20000002, {}},
        StampRow{"long month name", "(Date: October 29 2009, Time: 09:56:48)", 0x20000002, {}},
        StampRow{"not a stamp", "garbage", 0x20000002, {}}),
    [](const auto& info) {
      std::string name = info.param.label;
      // GoogleTest accepts only letters, digits and underscores in a case name, so "release stamp"
      // becomes "release_stamp". Labels must still differ after this replacement, since duplicate
      // names are refused. The cast matters because isalnum is undefined for a negative char.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(TimeStamp, MissingArguments) {
  INT stamp[9];
  EXPECT_EQ(ParseTimeStamp(nullptr, stamp), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ParseTimeStamp("(Date: Oct 29 2009, Time: 09:56:48)", nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(RawString, RevisionAndStampFromTheRawLine) {
  LogCapture log;
  FirmwareInfo info{};
  // Three spaces separate the revision from the stamp; the comparison with exactly 90 letters
  // below shows that they must not end up in the revision.
  WH_SET(info.raw, std::string(90, 'R') + "   (Date: Oct 29 2009, Time: 09:56:48)");
  EXPECT_EQ(ParseRawString(info), 0u);
  EXPECT_EQ(std::string(info.revision), std::string(90, 'R'));
  EXPECT_EQ(info.timeStamp[5], 2009);
  // The same record is used again, so its revision and time stamp are still filled from the first
  // call when this line without a stamp is parsed.
  WH_SET(info.raw, "2.12.0.0Hd without a stamp");
  EXPECT_EQ(ParseRawString(info), 0x20000002u);
  EXPECT_TRUE(log.Has(u"CFlashServices::ParseRawString: no time stamp found."));
}

TEST(Stamp, Format) {
  // Single digits are padded and the seconds dropped: hour 9 and minute 6 give "09:06", and the 48
  // appears nowhere.
  INT stamp[9] = {48, 6, 9, 2, 3, 2009, 0, 0, 0};
  EXPECT_EQ(FormatStamp(stamp), u"2009-03-02 09:06");
}

class DeviceCheck : public ::testing::Test {
 protected:
  // Package and card start in the same family, 7168, so a test that wants a mismatch changes only
  // one side. The placeholders are cleared because a card name left by an earlier test would
  // otherwise spoil the checks on {InsertedCardName}.
  DeviceCheck() {
    AppState().packageFamily = 7168;
    AppState().updateFlags = kFlagsAlwaysSet;
    VkCardInfo card{};
    card.cbSize = VkCardInfoSizeGpsDataPortName;
    card.Model = 7168;
    VkHelper().SetCard(card);
    Placeholders().Clear();
  }
  void Online(const std::string& product = "Wanderhawk K3565", const std::string& code = "WH-K3565") {
    // The strings are captured by copy because the answer is called from CheckDevice, after
    // Online() has returned and its parameters are gone. Record 0 is the firmware, any other the
    // software.
    fakes.flash.infoDevice = [=](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
      *download = 0;
      if (which == 0) {
        WH_SET(info->raw, "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)");
        WH_SET(info->revision, "2.10.0.0Hd");
        WH_SET(info->productName, product);
        WH_SET(info->productCode, code);
        INT stamp[9] = {0, 0, 10, 5, 1, 2009, 0, 0, 0};
        std::memcpy(info->timeStamp, stamp, sizeof stamp);
      } else {
        WH_SET(info->raw, "93.50.1");
        WH_SET(info->revision, "93.50.1");
      }
      return 0;
    };
  }
  // Members are built in this order and destroyed in reverse, so the folder and the virtual time
  // outlive the fakes, and all of them exist before the constructor's body sets the state.
  ProgramFolder folder;
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  FakeScope fakes;
  LogCapture log;
  // A made-up handle is enough, since the tests read what was sent to the page from the fake's
  // list and not from a window.
  HWND page = reinterpret_cast<HWND>(0x1234);
  // Takes the lParam of each recorded message without looking at the message number, and nothing
  // empties the list in between. Comparing with a one-element vector therefore also proves that no
  // other message was sent during the test.
  std::vector<LPARAM> Errors() {
    std::vector<LPARAM> ids;
    for (const auto& s : fakes.ui.sent) ids.push_back(s.lParam);
    return ids;
  }
};

TEST_F(DeviceCheck, OnlineDeviceGivesItsVersionsAndName) {
  Online();
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_EQ(AppState().deviceFirmwareVersion, u"2.10.0.0Hd");
  EXPECT_EQ(AppState().deviceFirmwareDate, u"2009-01-05 10:00");
  EXPECT_EQ(AppState().deviceSoftwareVersion, u"93.50.1");
  CString text = u"Found {InsertedCardName}.";
  EXPECT_TRUE(Placeholders().Resolve(text));
  EXPECT_EQ(text, u"Found Wanderhawk K3565.");
  EXPECT_TRUE(Errors().empty());
}

// The software version comes as the modem's answer: only its value is shown.
TEST_F(DeviceCheck, SoftwareVersionLosesTheAnswersOk) {
  Online();
  auto online = fakes.flash.infoDevice;
  // The previous answer is copied first and wrapped here. Calling fakes.flash.infoDevice from
  // inside the new lambda would call the lambda itself without end.
  fakes.flash.infoDevice = [online](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
    FfStatus s = online(which, info, download);
    if (which == 1) {
      WH_SET(info->raw, "93.50.1\r\n\r\nOK\r\n");
      WH_SET(info->revision, "93.50.1\r\n\r\nOK\r\n");
    }
    return s;
  };
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_EQ(AppState().deviceSoftwareVersion, u"93.50.1");
  // The software record has no time stamp, so its date text is expected to be the version again,
  // also without the trailing OK.
  EXPECT_EQ(AppState().deviceSoftwareDate, u"93.50.1");
  EXPECT_FALSE(log.Has(u"OK\r\n")) << log.Dump();
}

TEST_F(DeviceCheck, ProductCodeUnknownPassesAndAForeignOneIsRefused) {
  Online("UNKNOWN", "UNKNOWN");
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_FALSE(Placeholders().Has(u"{InsertedCardName}"));
  // Replaces the first answer; the list of errors checked below still covers both calls of
  // CheckDevice.
  Online("Other", "XY-1");
  EXPECT_EQ(CheckDevice(page), kErrShown);
  EXPECT_EQ(Errors(), std::vector<LPARAM>{1032});
}

TEST_F(DeviceCheck, OtherFamilyThanThePackageIsRefused) {
  Online();
  VkCardInfo card = VkHelper().CopyCard();
  // The product code from Online() is one that passes in the first test, so the refusal comes from
  // 3840 not matching the package's 7168.
  card.Model = 3840;
  VkHelper().SetCard(card);
  EXPECT_EQ(CheckDevice(page), kErrShown);
  EXPECT_EQ(Errors(), std::vector<LPARAM>{1032});
}

TEST_F(DeviceCheck, DownloadModeForcesTheFirmwareAndSkipsTheSoftware) {
  fakes.flash.infoDevice = [](int, FirmwareInfo*, DWORD* download) -> FfStatus {
    *download = 1;
    return 0x1001000A;
  };
  VkCardInfo card = VkHelper().CopyCard();
  // A family other than the package's 7168 is no reason to refuse here, unlike in the test above,
  // because the modem reports download mode.
  card.Model = 2819;
  VkHelper().SetCard(card);
  // The request to enforce the software must be replaced, not merely joined, by the ignore flag:
  // the masked comparison below would fail if both were set.
  AppState().updateFlags |= kFlagEnforceSoftware;
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_EQ(AppState().recovery, 1u);
  EXPECT_EQ(AppState().deviceFirmwareVersion, u"Unknown. (Recovery mode)");
  EXPECT_EQ(AppState().updateFlags & 0x606, static_cast<DWORD>(kFlagEnforceFirmware | kFlagIgnoreSoftware));
  // The software record is read with the package's family.
  EXPECT_EQ(fakes.flash.calls.back(), "GetInfoDevice 7168 1");
  // No switch was given: the log names recovery mode as the reason.
  fakes.flash.compare = [](DWORD, int* order, int*) -> FfStatus {
    *order = 1;
    return 0;
  };
  DWORD something = 0;
  CompareFirmwareInfo(something);
  // The comparison reports a newer package for both parts, so only the state CheckDevice left
  // behind keeps the software out.
  EXPECT_EQ(AppState().softwareUpdate, 0u);
  EXPECT_FALSE(log.Has(u"switch used")) << log.Dump();
  EXPECT_TRUE(log.Has(u"CPageConfirmation::Do: SW is not going to be updated, the device is in recovery mode."));
}

TEST_F(DeviceCheck, RecoveryModeWithIgnoreFlashingStops) {
  fakes.flash.infoDevice = [](int, FirmwareInfo*, DWORD* download) -> FfStatus {
    *download = 1;
    return 0x1001000A;
  };
  // Recovery mode needs the firmware written, which this flag forbids. The conflict has its own
  // return code instead of kErrShown, although a text is sent to the page as well.
  AppState().updateFlags |= kFlagIgnoreFirmware;
  EXPECT_EQ(CheckDevice(page), kErrRecoverySettings);
  EXPECT_EQ(Errors(), std::vector<LPARAM>{1037});
}

// A partial answer whose raw line still gives revision and time stamp is a
// usable record; the software record must be read too, not left as it was.
TEST_F(DeviceCheck, RepairedPartialAnswerGoesOnToTheSoftware) {
  fakes.flash.infoDevice = [](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
    *download = 0;
    if (which == 0) {
      // Only the raw line is filled; the date expected below must be parsed from it.
      WH_SET(info->raw, "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)");
      return 0x10010008;  // no time stamp read
    }
    WH_SET(info->revision, "93.50.1");
    return 0;
  };
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_EQ(fakes.flash.Count("GetInfoDevice 7168 1"), 1);
  EXPECT_EQ(AppState().deviceFirmwareDate, u"2009-01-05 10:00");
  EXPECT_EQ(AppState().deviceSoftwareVersion, u"93.50.1");
  EXPECT_FALSE(log.Has(u"KZ stops now"));
}

TEST_F(DeviceCheck, UnreadableFirmwareStops) {
  fakes.flash.infoDevice = [](int, FirmwareInfo*, DWORD* download) -> FfStatus {
    *download = 0;
    return 0x2000004D;
  };
  EXPECT_EQ(CheckDevice(page), kErrShown);
  EXPECT_EQ(Errors(), std::vector<LPARAM>{1031});
  // A failure outside download mode ends the check before the software record is asked for.
  EXPECT_EQ(fakes.flash.Count("GetInfoDevice 7168 1"), 0);
}

TEST_F(DeviceCheck, NoSoftwareOnTheCardEnforcesTheSoftwareUpdate) {
  Online();
  auto online = fakes.flash.infoDevice;
  fakes.flash.infoDevice = [online](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
    FfStatus s = online(which, info, download);
    // Only the revision changes and the raw line keeps "93.50.1", so the empty version expected
    // below shows that the revision decides.
    if (which == 1) WH_SET(info->revision, "0.00.0");
    return s;
  };
  // Set beforehand to show that a card without software overrides it: afterwards only the enforce
  // flag remains in the mask 0x600.
  AppState().updateFlags |= kFlagIgnoreSoftware;
  EXPECT_EQ(CheckDevice(page), 0u);
  EXPECT_EQ(AppState().deviceSoftwareVersion, u"");
  EXPECT_EQ(AppState().updateFlags & 0x600, static_cast<DWORD>(kFlagEnforceSoftware));
}

// The orders compare the package with the modem: above 0 is newer, 0 the same, below 0 older. In
// the rows settingsOnly is 1 exactly when neither firmware nor software is to be written.
struct DecisionRow {
  const char* label;
  DWORD flags;
  int firmwareOrder;
  // A 0 here wins even over the enforce flag. The software has no such field, because the fake
  // never writes the permission for it.
  int firmwareAllowed;
  int softwareOrder;
  const char* deviceSoftware;
  DWORD firmware, software, settingsOnly;
};
void PrintTo(const DecisionRow& row, std::ostream* os) { *os << row.label; }

class DecisionRows : public ::testing::TestWithParam<DecisionRow> {};

TEST_P(DecisionRows, Decide) {
  const DecisionRow& row = GetParam();
  ProgramFolder folder;
  FakeScope fakes;
  // Assigned and not or-ed, so that switches from the previous row cannot leak into this one.
  AppState().updateFlags = kFlagsAlwaysSet | row.flags;
  WH_SET(Versions().deviceSoftware.revision, row.deviceSoftware);
  // Flag value 1 asks about the firmware, any other about the software. Capturing by reference is
  // fine, as the comparison runs before `row` goes out of scope.
  fakes.flash.compare = [&](DWORD flags, int* order, int* allowed) -> FfStatus {
    *order = flags == 1 ? row.firmwareOrder : row.softwareOrder;
    if (flags == 1) *allowed = row.firmwareAllowed;
    return 0;
  };
  // Neither 0 nor 1, so the last check fails if CompareFirmwareInfo leaves the argument untouched.
  DWORD something = 9;
  CompareFirmwareInfo(something);
  EXPECT_EQ(AppState().firmwareUpdate, row.firmware);
  EXPECT_EQ(AppState().softwareUpdate, row.software);
  EXPECT_EQ(AppState().settingsOnly, row.settingsOnly);
  EXPECT_EQ(something, row.settingsOnly ? 0u : 1u);
}

// Equal firmware (order 0) is left out without a switch and written with the enforce flag. In the
// last row order -5 is not newer, yet the software is written, because the card's revision reads
// "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Rows, DecisionRows,
    ::testing::Values(DecisionRow{"both newer", 0, 1, 1, 1, "93.50.1", 1, 1, 0},
                      DecisionRow{"equal firmware is a downgrade", 0, 0, 1, 0, "93.50.1", 0, 0, 1},
                      DecisionRow{"equal firmware enforced", kFlagEnforceFirmware, 0, 1, 0, "93.50.1", 1, 0, 0},
                      DecisionRow{"newer firmware ignored", kFlagIgnoreFirmware, 1, 1, 0, "93.50.1", 0, 0, 1},
                      DecisionRow{"firmware not allowed even when enforced", kFlagEnforceFirmware, 1, 0, 0, "93.50.1",
                                  0, 0, 1},
                      DecisionRow{"older software enforced", kFlagEnforceSoftware, -1, 1, -1, "93.50.1", 0, 1, 0},
                      DecisionRow{"newer software ignored", kFlagIgnoreSoftware, -1, 1, 1, "93.50.1", 0, 0, 1},
                      DecisionRow{"unknown software on the card", 0, -1, 1, -5, "Unknown\r", 0, 1, 0}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(PackageInfo, PackageWithoutSoftwareSkipsIt) {
  ProgramFolder folder;
  FakeScope fakes;
  fakes.flash.infoPck = [](int which, FirmwareInfo* info) -> FfStatus {
    // This failure for the software record must not fail the whole call: GetPackageInfo still
    // returns 0 and only marks the software image as absent.
    if (which == 1) return 0x1000002B;
    WH_SET(info->revision, "2.12.0.0Hd");
    return 0;
  };
  CResourceData package;
  FirmwareInfo firmware{}, software{};
  EXPECT_EQ(GetPackageInfo(package, firmware, software), 0u);
  EXPECT_EQ(AppState().firmwareImagePresent, 1u);
  EXPECT_EQ(AppState().softwareImagePresent, 0u);
}

// A file of random bytes in the package's place: the flashing library finds
// no image in it, so only the settings are updated, and the user is told why.
TEST(PackageInfo, UnreadablePackageIsShownAsSettingsOnly) {
  ProgramFolder folder;
  LogCapture log;
  std::string noise(4096, '\0');
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  folder.Write("Main.pck", noise);
  ASSERT_EQ(PackageData().Init(kPackageKey), 0u);
  ASSERT_EQ(Flash().Initialize(nullptr), 0u);
  // Capturing starts only after the ASSERT lines, which leave the test at once on failure. A
  // capture left open would make the next one abort, as GoogleTest allows one at a time.
  testing::internal::CaptureStdout();
  PrintPackageInfo();
  Flash().Shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(AppState().settingsOnly, 1u);
  EXPECT_EQ(AppState().packageUnreadable, 1u);
  EXPECT_NE(out.find("The package could not be read. We are going to update settings only."), std::string::npos)
      << out;
  EXPECT_TRUE(log.Has(u"the package could not be read")) << log.Dump();
  EXPECT_NE(std::u16string(ComposeWelcome().welcome.View()).find(u"The firmware package could not be read."),
            std::u16string::npos);
  // Depends, like the welcome text, on the state PrintPackageInfo has set, so these checks must
  // stay after that call.
  EXPECT_EQ(CongratulationsTextId(false), 1041u);
}

}  // namespace
}  // namespace updater::test
