// The pages' work apart from their windows: the Preparation page's messages,
// the services restarted at the end, and Finish (feedback mail or power-off).
#include <gtest/gtest.h>

#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/files/Resources.h"
#include "platform/system/Shell.h"
#include "platform/time/Clock.h"
#include "updater/DeviceAccess.h"
#include "updater/AppMain.h"
#include "updater/Installer.h"
#include "updater/PageActions.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

class ActionsTest : public ::testing::Test {
 protected:
  ProgramFolder folder;
  FakeScope fakes;
  LogCapture log;
};

TEST_F(ActionsTest, PreparationOnBatteryShowsTheErrorAndStays) {
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  fakes.system.mains = false;
  HWND page = reinterpret_cast<HWND>(0x42);
  EXPECT_EQ(PreparationDo(page), kErrShown);
  ASSERT_GE(fakes.ui.sent.size(), 12u);
  EXPECT_EQ(fakes.ui.sent.front().wParam, kPrepStatus);
  EXPECT_EQ(fakes.ui.sent.front().lParam, 1208);
  EXPECT_EQ(fakes.ui.sent[10].wParam, kPrepProgress);
  EXPECT_EQ(fakes.ui.sent[10].lParam, 9);
  EXPECT_EQ(fakes.ui.sent.back().wParam, kPrepError);
  EXPECT_EQ(fakes.ui.sent.back().lParam, 1027);
  EXPECT_TRUE(fakes.card.calls.empty());  // card detection is not started
}

// A package that the flashing library finds damaged (its own checksum does not
// match) ends the Welcome page's work with that code: nothing goes on to the
// device.
TEST_F(ActionsTest, DamagedPackageEndsTheWelcomePage) {
  folder.Write("Main.pck", "a package");
  fakes.flash.infoPck = [](int, FirmwareInfo*) -> FfStatus { return 0x2000002A; };
  EXPECT_EQ(WelcomeDo(), 0x2000002Au);
  EXPECT_EQ(fakes.flash.calls, std::vector<std::string>{"GetInfoPck 0"});
  EXPECT_TRUE(log.Has(u"CFlashServices::PrintPackageInfo, the package is damaged: its checksum does not match."));
}

TEST_F(ActionsTest, ServiceNotInstalledIsOnlyLogged) {
  fakes.system.service = [](const std::u16string& name, bool) -> DWORD {
    return name == u"radod" ? ERROR_SERVICE_DOES_NOT_EXIST : 0;
  };
  EXPECT_EQ(CongratulationsDo(nullptr), 0u);
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"start rododedozu", "start radod"}));
  EXPECT_TRUE(log.Has(u"CFlashServices::UpdateFirmware: Starting of RaDod failed because: 1060."));
}

TEST_F(ActionsTest, PowerOffFamilyFinishesWithPowerOff) {
  AppState().powerOffAfterUpdate = 1;
  CongratulationsFinish();
  EXPECT_EQ(fakes.system.calls, std::vector<std::string>{"poweroff"});
  EXPECT_TRUE(fakes.ui.boxes.empty());
  fakes.system.powerOff = FALSE;
  CongratulationsFinish();
  ASSERT_EQ(fakes.ui.boxes.size(), 1u);
  EXPECT_EQ(fakes.ui.boxes[0], u"The computer could not be switched off. Please switch it off yourself.");
}

TEST_F(ActionsTest, FeedbackMailOnlyWithAnAddress) {
  std::vector<platform::system::ShellExecuteCall> calls;
  platform::system::SetShellExecuteHook([&](const platform::system::ShellExecuteCall& call) {
    calls.push_back(call);
    return 42;
  });
  CongratulationsFinish();  // the program's address is "-"
  EXPECT_TRUE(calls.empty());
  HMODULE language = LoadLibraryW(Wide(WH_TEST_LANGUAGE_FILE).c_str());
  ASSERT_NE(language, nullptr);
  AppState().resourceModule = language;
  AppState().deviceFirmwareVersion = u"2.10 & more";
  CongratulationsFinish();
  platform::system::SetShellExecuteHook(nullptr);
  AppState().resourceModule = nullptr;
  FreeLibrary(language);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].verb, u"open");
  EXPECT_EQ(calls[0].file.rfind(u"mailto:support@example.org?subject=", 0), 0u) << Narrow(calls[0].file);
  EXPECT_NE(calls[0].file.find(u"2.10%20%26%20more"), std::u16string::npos);
  EXPECT_TRUE(fakes.system.calls.empty());
}

}  // namespace
}  // namespace updater::test

namespace updater::test {
namespace {

TEST(LogBox, ClearingItClosesAndDeletesTheLog) {
  ProgramFolder folder;
  std::u16string name = platform::files::WindowsPath(folder.File("Kestrino.log").string());
  ASSERT_TRUE(TheLog().Open(name.c_str()));
  AppState().logWanted = 1;
  LogBoxChanged(false);
  EXPECT_FALSE(TheLog().IsOpen());
  EXPECT_FALSE(std::filesystem::exists(folder.File("Kestrino.log")));
  EXPECT_EQ(AppState().logWanted, 0u);
  LogBoxChanged(true);
  EXPECT_EQ(AppState().logWanted, 1u);
  EXPECT_FALSE(TheLog().IsOpen());  // opened by the Preparation page's action
}

// Following the modem software's installer through its named events: which
// states the last page learns and whether the action goes on to its end.
struct InstallerCase {
  const char* name;
  bool starts;                 // "StartingWhInstallation" is signalled
  const char16_t* ends;        // the event signalled after it, or null
  std::vector<WPARAM> states;  // posted to the page
  bool goesOn;                 // RunInstallation's result
  const char16_t* logged;
};

void PrintTo(const InstallerCase& c, std::ostream* out) { *out << c.name; }

class InstallerTest : public ::testing::TestWithParam<InstallerCase> {};

TEST_P(InstallerTest, PageLearnsTheInstallersStates) {
  const InstallerCase& c = GetParam();
  ProgramFolder folder;
  FakeScope fakes;
  LogCapture log;
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  std::random_device random;
  SetInstallerEventPrefix(u"wh-test-" + Wide(std::to_string(random()) + std::to_string(random())) + u"-");
  // The installer's events exist before the page waits for them; auto-reset
  // events keep a signal until a wait takes it.
  HANDLE starting = CreateEventW(nullptr, FALSE, c.starts, InstallerEventName(u"StartingWhInstallation").c_str());
  HANDLE ending = c.ends ? CreateEventW(nullptr, FALSE, TRUE, InstallerEventName(c.ends).c_str()) : nullptr;
  HWND page = reinterpret_cast<HWND>(0x1234);

  bool goesOn = RunInstallation(page, true);

  std::vector<WPARAM> states;
  for (const auto& post : fakes.ui.posted) {
    EXPECT_EQ(post.window, page);
    EXPECT_EQ(post.message, kAppInstallerMessages);
    states.push_back(post.wParam);
  }
  EXPECT_EQ(states, c.states);
  EXPECT_EQ(goesOn, c.goesOn);
  EXPECT_TRUE(log.Has(c.logged)) << log.Dump();
  EXPECT_TRUE(fakes.system.calls.empty());  // no software written: nothing to reboot
  CloseHandle(starting);
  if (ending) CloseHandle(ending);
  SetInstallerEventPrefix(u"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerTest,
    ::testing::Values(
        InstallerCase{"Finishes", true, u"FinishedWhInstallation", {kInstallerStarted, kInstallerFinished}, true,
                      u"CPageCongratulations::Do: SW Installer finished."},
        InstallerCase{"Fails", true, u"FailedWhInstallation", {kInstallerStarted, kInstallerFailed}, true,
                      u"CPageCongratulations::Do: SW Installer failed."},
        InstallerCase{"NeverStarts", false, nullptr, {kInstallerFailed}, false,
                      u"CPageCongratulations::Do: SW Installer failed to start."},
        InstallerCase{"NeverEnds", true, nullptr, {kInstallerStarted, kInstallerFailed}, true,
                      u"CPageCongratulations::Do: SW Installer failed."}),
    [](const ::testing::TestParamInfo<InstallerCase>& info) { return std::string(info.param.name); });

TEST_F(ActionsTest, WrittenSoftwareIsInstalledUnlessSkipped) {
  AppState().softwareUpdate = 1;
  EXPECT_TRUE(InstallationNeeded());
  EXPECT_EQ(CongratulationsDo(reinterpret_cast<HWND>(0x1234)), 0u);
  EXPECT_EQ(fakes.system.calls,
            (std::vector<std::string>{"start rododedozu", "start radod", "stop whflashswitch"}));
  EXPECT_EQ(AppState().reportDeviceLoss, 0u);
  EXPECT_TRUE(log.Has(u"CPageCongratulations::Do: Installation is necessary."));
  EXPECT_TRUE(log.Has(u"CFlashServices::RebootDevice, executing AT_OMSIDSW..."));
  std::vector<WPARAM> states;
  for (const auto& post : fakes.ui.posted) states.push_back(post.wParam);
  // String 2063 is "0": the installer is not listened to.
  EXPECT_EQ(states, (std::vector<WPARAM>{kInstallerActionStarted, kInstallerActionEnded}));

  AppState().skipInstallation = 1;
  EXPECT_FALSE(InstallationNeeded());
  AppState().skipInstallation = 0;
  AppState().settingsOnly = 1;
  EXPECT_FALSE(InstallationNeeded());
}

}  // namespace
}  // namespace updater::test
