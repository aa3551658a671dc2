// The pages' work apart from their windows: the Preparation page's messages,
// the services restarted at the end, and Finish (feedback mail or power-off).
#include <gtest/gtest.h>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/files/Resources.h"
#include "platform/system/Shell.h"
#include "platform/time/Clock.h"
#include "updater/DeviceAccess.h"
#include "updater/AppMain.h"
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

TEST_F(ActionsTest, ServiceNotInstalledIsOnlyLogged) {
  fakes.system.service = [](const std::u16string& name, bool) -> DWORD {
    return name == u"radod" ? ERROR_SERVICE_DOES_NOT_EXIST : 0;
  };
  EXPECT_EQ(CongratulationsDo(), 0u);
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

}  // namespace
}  // namespace updater::test
