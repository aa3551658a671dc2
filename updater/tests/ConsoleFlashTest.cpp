// The updater in console mode against the simulated modem's diagnostics port
// over a pty: the real flashing library finds the modem in its download mode,
// flashes the built-in package through the re-enumerations and the reset, and
// afterwards the modem's flash memory holds the package's images byte for
// byte. Card detection, services and power are fakes; time is virtual (the
// pty server moves the clock while the updater waits).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "flashlib/CDataProvider.h"
#include "flashlib/tests/support/PtyServer.h"
#include "platform/serial/PtyPair.h"
#include "platform/time/Clock.h"
#include "tools/modemsim/download/DownloadTarget.h"
#include "updater/AppMain.h"
#include "updater/DeviceAccess.h"
#include "updater/VersionCheck.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

using modemsim::download::Mode;

// The real flashing library; when a call made the modem re-enumerate, the
// card comes back as card detection would report it. While a call talks to
// the modem only the pty server moves the clock, paced by the traffic;
// between calls the updater only waits, and the test's pump moves the clock
// in large steps.
class ReappearingFlash : public FlashApi {
 public:
  explicit ReappearingFlash(modemsim::download::DownloadTarget& target) : target_(target) {}
  FfStatus GetInfoDevice(int model, int which, const WCHAR* diag, const WCHAR* app, FirmwareInfo* info,
                         DWORD* downloadMode) override {
    return Talk([&] { return FlashApi::GetInfoDevice(model, which, diag, app, info, downloadMode); });
  }
  FfStatus PreFlash(int model, const WCHAR* diag, const WCHAR* app, FfNotifyCallback callback, void* user) override {
    return Watch([&] { return FlashApi::PreFlash(model, diag, app, callback, user); });
  }
  FfStatus Flash(int model, const WCHAR* diag, const WCHAR* app, BOOL firmware, BOOL software, const BYTE* package,
                 DWORD size, FfNotifyCallback callback, void* user) override {
    return Watch([&] { return FlashApi::Flash(model, diag, app, firmware, software, package, size, callback, user); });
  }
  FfStatus GetFlashStatus(int model, const WCHAR* diag, const WCHAR* app, DWORD* status) override {
    return Talk([&] { return FlashApi::GetFlashStatus(model, diag, app, status); });
  }
  FfStatus Hdlc(int model, const WCHAR* diag, const WCHAR* app, const BYTE* request, DWORD length, BYTE* response,
                DWORD capacity, DWORD* responseLength) override {
    return Talk([&] { return FlashApi::Hdlc(model, diag, app, request, length, response, capacity, responseLength); });
  }
  FfStatus RecvHdlc(int model, const WCHAR* diag, const WCHAR* app, BYTE* buffer, DWORD capacity,
                    DWORD* length) override {
    return Talk([&] { return FlashApi::RecvHdlc(model, diag, app, buffer, capacity, length); });
  }
  FfStatus Cleanup() override {
    return Talk([&] { return FlashApi::Cleanup(); });
  }

  int reappearances = 0;
  std::atomic<bool> talking{false};

 private:
  template <typename Call>
  FfStatus Talk(Call call) {
    talking.store(true);
    FfStatus status = call();
    talking.store(false);
    return status;
  }
  template <typename Call>
  FfStatus Watch(Call call) {
    std::uint64_t before = target_.Generation();
    FfStatus status = Talk(call);
    if (target_.Generation() != before) {
      ++reappearances;
      OnCardStateChanged(false, nullptr);
    }
    return status;
  }
  modemsim::download::DownloadTarget& target_;
};

// Moves the clock in 100 ms steps while the updater waits outside the
// flashing library.
class WaitPump {
 public:
  explicit WaitPump(const ReappearingFlash& flash)
      : thread_([this, &flash] {
          while (!stop_.load()) {
            if (!flash.talking.load() && platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1)) &&
                !flash.talking.load())
              platform::time::Advance(100);
          }
        }) {}
  ~WaitPump() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::uint8_t> Image(const BYTE* package, DWORD size, int type) {
  CDataProvider provider;
  provider.SetPackage(package, size);
  const CDataProvider::Image* image = provider.GetImage(type);
  std::vector<std::uint8_t> out;
  for (const CSegmentBlock* b = image ? image->first.get() : nullptr; b; b = b->next.get())
    out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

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
  // The simulated modem's diagnostic task answers NV reads (writes it
  // refuses): a post-flash list beside the program, which replaces the
  // built-in one, reads an item over the same pty.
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

  // Every partition written holds its image of the package; the firmware
  // parts are all there, the software part (not asked for in recovery) not.
  const std::map<int, int> partToImage = {{2, 5}, {3, 6}, {4, 8}, {5, 10}, {240, 12}, {10, 14}, {6, 16}};
  const auto stored = target.Partitions();
  EXPECT_GE(stored.size(), 5u);
  for (const auto& [part, bytes] : stored) {
    ASSERT_TRUE(partToImage.count(part)) << "partition " << part;
    EXPECT_EQ(bytes, Image(PackageData().GetData(), PackageData().GetSize(), partToImage.at(part)))
        << "partition " << part;
  }
  ResetState();
}

}  // namespace
}  // namespace updater::test
