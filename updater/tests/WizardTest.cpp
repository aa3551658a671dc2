// The wizard, headless, from Welcome to Finish: the pages' actions run on
// their threads against fakes behind the seams, the sheet moves on by itself
// where the pages say so, and the modem is flashed once.
#include <gtest/gtest.h>

#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/controls/Controls.h"
#include "updater/DeviceAccess.h"
#include "updater/Resources.h"
#include "updater/UpdateSequence.h"
#include "updater/VersionCheck.h"
#include "updater/Wizard.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

TEST(Wizard, WelcomeToFinishFlashesTheModem) {
  ProgramFolder folder;
  std::random_device random;
  SetDeviceAppearedName(u"DeviceAppeared-wizard-" + Wide(std::to_string(random()) + std::to_string(random())));
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  FakeFlash flash;
  FakeCard card;
  FakeSystem system;
  SetFlashApi(&flash);
  SetCardApi(&card);
  SetSystemApi(&system);
  AppState().updateFlags = kFlagsAlwaysSet;
  PackageLocator().Init(nullptr, u"DATA_FILE");
  AppState().packageFamily = 7168;
  PostFlashCommands().clear();
  folder.Write("Main.pfc", std::string("\xff\xfe-\0", 4));
  card.card.cbSize = VkCardInfoSizeGpsDataPortName;
  card.card.State = CardStateStarted;
  card.card.Model = 7170;
  OnCardStateChanged(false, nullptr);
  flash.infoDevice = [](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
    *download = 0;
    WH_SET(info->raw, which == 0 ? "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)" : "93.50.1");
    WH_SET(info->revision, which == 0 ? "2.10.0.0Hd" : "93.50.1");
    return 0;
  };
  flash.compare = [](DWORD, int* order, int*) -> FfStatus {
    *order = 1;
    return 0;
  };
  flash.flash = []() -> FfStatus {
    OnCardStateChanged(false, nullptr);
    return 0;
  };

  auto headless = std::make_unique<platform::ui::HeadlessBackend>();
  platform::ui::HeadlessBackend* backend = headless.get();
  auto previous = platform::ui::SetBackend(std::move(headless));
  platform::ui::RegisterControlClasses();
  WizardUi ui;
  SetUiApi(&ui);
  LogCapture log;
  std::vector<int> visited;
  INT_PTR result = 0;
  {
    CSheetMain sheet;
    // Presses Next on the pages that wait for it (Welcome, Confirmation) once
    // their action is done, and Finish on the last; steps again while an
    // action runs.
    std::function<void()> drive = [&] {
      int index = sheet.GetActiveIndex();
      if (visited.empty() || visited.back() != index) visited.push_back(index);
      WizardPage& page = sheet.Page(index);
      if (page.IsDone() && (index == 0 || index == 2)) {
        sheet.PressButton(PSBTN_NEXT);
      } else if (page.IsDone() && index == 4) {
        sheet.PressButton(PSBTN_FINISH);
        return;
      }
      backend->QueueIdleStep(drive);
    };
    backend->QueueIdleStep(drive);
    result = sheet.DoModal();
  }
  SetUiApi(nullptr);
  platform::ui::SetBackend(std::move(previous));
  SetFlashApi(nullptr);
  SetCardApi(nullptr);
  SetSystemApi(nullptr);
  SetDeviceAppearedName(u"DeviceAppeared");

  EXPECT_EQ(result, ID_WIZFINISH) << log.Dump();
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(flash.Count("Flash 1 1"), 1);
  EXPECT_EQ(system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu", "start radod"}));
  EXPECT_EQ(AppState().exitCode, 0u);
  EXPECT_EQ(std::count(card.calls.begin(), card.calls.end(), "RegisterListener"), 1) << ::testing::PrintToString(card.calls);
  ResetState();
}

}  // namespace
}  // namespace updater::test
