// The updater against the simulated modem over ptys, the modem online: its
// application port answers the AT commands (versions, product, start status,
// the post-flash settings, the software switch), its diagnostics port takes
// the modem into download mode and through the flashing, and the NV items of
// the post-flash list. Run as the wizard (headless, from Welcome to Finish)
// and in console mode; afterwards the flash memory holds the package's
// images byte for byte. Card detection, services and power are fakes; time is
// virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <random>

#include "flashlib/tests/support/PtyServer.h"
#include "platform/serial/PtyPair.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/PtyServer.h"
#include "updater/AppMain.h"
#include "updater/Installer.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/SimulatedModem.h"
#include "updater/tests/TestSupport.h"
#include "updater/tests/WizardDriver.h"

namespace updater::test {
namespace {

using modemsim::download::Mode;

enum class Run { kWizard, kConsole };

void PrintTo(Run run, std::ostream* out) { *out << (run == Run::kWizard ? "Wizard" : "Console"); }

class EndToEnd : public ::testing::TestWithParam<Run> {
 protected:
  EndToEnd() {
    std::random_device random;
    unique_ = Wide(std::to_string(random()) + std::to_string(random()));
    SetDeviceAppearedName(u"DeviceAppeared-e2e-" + unique_);
    SetInstallerEventPrefix(u"e2e-" + unique_ + u"-");
    modem.WithState([](modemsim::ModemState& s) {
      s.identity.revision = "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)";
      s.identity.productCode = "WH-K3565";
    });
    SetCardApi(&card);
    SetSystemApi(&system);
    SetFlashApi(&flash);
    card.card.cbSize = VkCardInfoSizeGpsDataPortName;
    card.card.State = CardStateStarted;
    card.card.Model = 7170;
    card.card.cardDriverCapabilities = 0x400;  // it has an application port
    std::u16string diag = diagPty.Path();
    std::copy(diag.begin(), diag.end(), card.card.DebugPortName);
    std::u16string app = appServer.Path();
    std::copy(app.begin(), app.end(), card.card.ApplicationPortName);
    OnCardStateChanged(false, nullptr);  // the modem is there when the updater starts
  }
  ~EndToEnd() override {
    SetCardApi(nullptr);
    SetSystemApi(nullptr);
    SetFlashApi(nullptr);
    SetConsoleKeyReader(nullptr);
    SetPumpWhileWaiting(false);
    SetDeviceAppearedName(u"DeviceAppeared");
    SetInstallerEventPrefix(u"");
  }

  // Starts the updater as the program does and returns its exit code.
  int Start() {
    std::vector<int> visited;
    StartupHooks hooks;
    hooks.runWizard = [&] {
      DriveWizard(
          [&](CSheetMain& sheet, int index) {
            if (index == 4)
              for (int i = 0; i < 5; ++i) pagesDone += sheet.Page(i).IsDone() ? 1 : 0;
            return true;
          },
          visited);
    };
    SetConsoleKeyReader([] { return 'Y'; });
    testing::internal::CaptureStdout();
    int exitCode;
    {
      CAppMain app((u"Kestrino-e2e-" + unique_).c_str());
      app.InitInstance(GetParam() == Run::kConsole ? u"/c" : u"", hooks);
      exitCode = app.ExitInstance();
    }
    out = testing::internal::GetCapturedStdout();
    return exitCode;
  }

  std::u16string unique_;
  ProgramFolder folder;
  platform::time::VirtualTimeScope time;
  modemsim::download::DownloadTarget target;  // online
  platform::serial::PtyPair diagPty;
  flashtest::PtyServer diagServer{target, diagPty, true};
  modemsim::AtModem modem;
  modemsim::PtyServer appServer{modem};
  FakeCard card;
  FakeSystem system;
  ReappearingFlash flash{target};
  LogCapture log;
  std::string out;
  int pagesDone = 0;
};

TEST_P(EndToEnd, OnlineModemGetsThePackageAndItsSettings) {
  int exitCode;
  {
    WaitPump pump(flash);
    exitCode = Start();
  }

  ASSERT_EQ(exitCode, 0) << out << log.Dump();
  if (GetParam() == Run::kWizard) {
    EXPECT_EQ(pagesDone, 5);
  } else {
    EXPECT_NE(out.find("Firmware update: yes, software update: yes."), std::string::npos) << out;
    EXPECT_NE(out.find("The update has finished."), std::string::npos) << out;
  }
  EXPECT_EQ(AppState().recovery, 0u);
  EXPECT_EQ(AppState().deviceFirmwareVersion, u"2.10.0.0Hd");
  EXPECT_GE(flash.reappearances, 1);
  EXPECT_EQ(target.Resets(), 1);
  EXPECT_EQ(target.CurrentMode(), Mode::Online);
  EXPECT_TRUE(log.Has(u"CFlashServices::UpdateFirmware, FfGetFlashStatus: OK.")) << log.Dump();
  ExpectFlashHoldsThePackage(target, true);

  // The built-in post-flash list: its NV items over the diagnostics port...
  const auto nv = target.NvItems();
  for (auto [item, first] : {std::pair<int, int>{27123, 0}, {4432, 3}, {27041, 95}, {27021, 4}, {5090, 1},
                             {27047, 1}, {3635, 1}}) {
    ASSERT_EQ(nv.count(item), 1u) << "NV item " << item;
    EXPECT_EQ(nv.at(item)[0], first) << "NV item " << item;
  }
  EXPECT_EQ(nv.at(3635)[2], 20);
  EXPECT_FALSE(log.Has(u"returned negative value")) << log.Dump();
  // ...its AT settings, and the switch into the software just written. The
  // switch is written and the port closed at once: the simulator may still be
  // reading it, so wait until it has.
  auto sawSwitch = [](const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("OMSIDSW") != std::string::npos; });
  };
  for (auto lines = modem.CommandLines();
       !sawSwitch(lines) && modem.WaitForCommandLines(lines.size() + 1, std::chrono::seconds(30));)
    lines = modem.CommandLines();
  modem.WithState([](const modemsim::ModemState& s) {
    EXPECT_EQ(s.maker.zero, 4);
    EXPECT_EQ(s.maker.lpr, 1);
    EXPECT_EQ(s.maker.softwareSwitches, 1);
  });
  EXPECT_EQ(system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu", "start radod",
                                                    "stop whflashswitch"}));
  if (HasFailure()) ADD_FAILURE() << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Runs, EndToEnd, ::testing::Values(Run::kWizard, Run::kConsole),
                         [](const ::testing::TestParamInfo<Run>& info) {
                           return std::string(info.param == Run::kWizard ? "Wizard" : "Console");
                         });

}  // namespace
}  // namespace updater::test
