// The updater in console mode against the simulated modem's diagnostics port
// over a pty: the real flashing library finds the modem in its download mode,
// flashes the built-in package through the re-enumerations and the reset, and
// afterwards the modem's flash memory holds the package's images byte for
// byte. Card detection, services and power are fakes; time is virtual (the
// pty server moves the clock while the updater waits).
#include <gtest/gtest.h>

#include <random>

#include "flashlib/tests/support/PtyServer.h"
#include "platform/serial/PtyPair.h"
#include "updater/AppMain.h"
#include "updater/DeviceAccess.h"
#include "updater/VersionCheck.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/SimulatedModem.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

using modemsim::download::Mode;

TEST(ConsoleFlash, ModemInDownloadModeGetsThePackage) {
  ProgramFolder folder;
  std::random_device random;
  SetDeviceAppearedName(u"DeviceAppeared-e2e-" + Wide(std::to_string(random()) + std::to_string(random())));
  platform::time::VirtualTimeScope time;
  modemsim::download::DownloadTarget target;
  target.SetMode(Mode::Dmss);
  platform::serial::PtyPair pty;
  flashtest::PtyServer server(target, pty, true);

  FakeCard card;
  FakeSystem system;
  ReappearingFlash flash(target);
  SetCardApi(&card);
  SetSystemApi(&system);
  SetFlashApi(&flash);
  card.card.cbSize = VkCardInfoSizeGpsDataPortName;
  card.card.State = CardStateStarted;
  card.card.Model = 7170;
  std::u16string diag = pty.Path();
  std::copy(diag.begin(), diag.end(), card.card.DebugPortName);
  OnCardStateChanged(false, nullptr);  // the modem is there when the updater starts
  SetConsoleKeyReader([] { return 'Y'; });
  // A post-flash list beside the program, which replaces the built-in one,
  // reads an item over the same pty (the modem has no application port here).
  std::u16string list = u"D READ|6853|0\r\n-\r\n";
  std::string bytes = "\xff\xfe";
  for (char16_t c : list) bytes += {static_cast<char>(c), '\0'};
  folder.Write("Main.pfc", bytes);

  LogCapture log;
  WaitPump pump(flash);
  testing::internal::CaptureStdout();
  int exitCode;
  {
    CAppMain app((u"Kestrino-e2e-" + Wide(std::to_string(random()))).c_str());
    app.InitInstance(u"/c", StartupHooks{});
    exitCode = app.ExitInstance();
  }
  std::string out = testing::internal::GetCapturedStdout();
  SetCardApi(nullptr);
  SetSystemApi(nullptr);
  SetFlashApi(nullptr);
  SetConsoleKeyReader(nullptr);
  SetPumpWhileWaiting(false);
  SetDeviceAppearedName(u"DeviceAppeared");

  EXPECT_EQ(exitCode, 0) << out << log.Dump();
  EXPECT_NE(out.find("Firmware update: yes, software update: no."), std::string::npos) << out;
  EXPECT_NE(out.find("The update has finished."), std::string::npos) << out;
  EXPECT_EQ(AppState().recovery, 1u);
  EXPECT_GE(flash.reappearances, 1);
  EXPECT_EQ(target.Resets(), 1);
  EXPECT_EQ(target.CurrentMode(), Mode::Online);
  EXPECT_TRUE(log.Has(u"CFlashServices:ExecuteDiagnosticCommand: Executing (D READ|6853|0) command..."));
  EXPECT_FALSE(log.Has(u"ExecuteDiagnosticCommand: command returned status"));
  EXPECT_FALSE(log.Has(u"coudn't solve the problem"));
  EXPECT_TRUE(log.Has(u"CFlashServices::UpdateFirmware: PostCustomization: OK."));

  // The firmware parts are all there, the software part (not asked for in
  // recovery) not.
  ExpectFlashHoldsThePackage(target, false);
  ResetState();
}

}  // namespace
}  // namespace updater::test
