// The worker over the modem access library and the simulated modem on an
// in-memory line, with virtual time: a card arrives whose SIM asks for its
// PIN, the user's PIN goes in, the modem registers and the user's profile
// (access point name) is applied to it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxApiLibrary.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/services/WorkerThread.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "modem/CxLibrary.h"
#include "modem/tests/DeviceTestSupport.h"
#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace {

using GSM::testing_support::DriveDevice;
using GSM::testing_support::FakeCardLayer;
using GSM::testing_support::StartedCard;
using GSM::testing_support::UniqueLinkName;
using test::Narrow;

// Drives a worker, the modem access library and a simulated modem from the test's own thread.
// Requests go to the worker as thread messages, and its answers come back as window messages whose
// numbers MainWindow appends to the fixture's list through this pointer. Nothing queued is handled
// until RunUntil pumps it, and waits pass only as the virtual clock is advanced there. Results are
// then checked on two sides: the cached state the program reads and the simulator's own state.
std::vector<UINT>* g_posted = nullptr;

// The main window: records what the worker posts and frees its records.
LRESULT CALLBACK MainWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Window creation and destruction messages lie below WM_APP, so they take the default path and
  // never enter the list.
  if (message < WM_APP || g_posted == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  g_posted->push_back(message);
  // Only the message number is kept, so the record behind the parameters can be freed at once; the
  // arguments are packed into a MSG because FreePostedRecord takes one.
  MSG msg{hwnd, message, wParam, lParam, 0, {}};
  FreePostedRecord(msg);
  return 0;
}

class WorkerWithModem : public test::ServicesTest {
 protected:
  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, GSM::Library().device, std::forward<Fn>(fn));
  }
  void SetUp() override {
    ServicesTest::SetUp();
    CSettings::GetInstance().Load(u"");
    CachedCorvex::GetInstance().Reset();
    // The cache is a singleton shared by the whole process, so each test starts from a reset copy
    // with these flags set explicitly.
    CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
      d.deviceStateReliable = FALSE;
      d.suspended = FALSE;
    });
    GSM::CxUseCardLayerForTesting(&card_);
    SetCxApi(&CxLibraryApi());
    g_posted = &posted_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainWindow;
    wc.lpszClassName = u"WorkerWithModemMain";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"WorkerWithModemMain", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Made last, since it takes the window's handle and works through the card layer and API
    // installed above.
    worker_ = std::make_unique<CWorkerThread>(window_, nullptr, [](const CString&) { return false; });
  }
  void TearDown() override {
    Drive([this] {
      worker_->ExitInstance();
      return 0;
    });
    // The worker goes before the window it posts to, and the window before its class, which cannot
    // be unregistered while a window of it exists.
    worker_.reset();
    DestroyWindow(window_);
    UnregisterClassW(u"WorkerWithModemMain", nullptr);
    g_posted = nullptr;
    GSM::CxUseCardLayerForTesting(nullptr);
    SetCxApi(nullptr);
    ServicesTest::TearDown();
  }

  // Runs the worker's queue, its timers and the library's windows until
  // `done` holds, letting at most `limitMs` of virtual time pass.
  bool RunUntil(const std::function<bool()>& done, int limitMs) {
    // The condition is tested before the limit, so the last pass still counts: with 60000 there
    // are 241 passes and 240 advances of 250 ms. A limit of 0 gives one pass and no advance.
    for (int waited = 0;; waited += 250) {
      Drive([this] {
        worker_->PumpQueued();
        return platform::windows::PumpUntilIdle();
      });
      if (done()) return true;
      if (waited >= limitMs) return false;
      platform::time::Advance(250);
    }
  }
  bool Posted(UINT message) const {
    for (UINT m : posted_) {
      if (m == message) return true;
    }
    return false;
  }

  platform::time::VirtualTimeScope virtualTime_;
  test::LogCapture log_;
  FakeCardLayer card_;
  modemsim::AtModem sim_;
  // Takes sim_ by reference, so it must stay declared after it.
  modemsim::MemoryLink link_{sim_, UniqueLinkName("worker")};
  std::vector<UINT> posted_;
  HWND window_ = nullptr;
  std::unique_ptr<CWorkerThread> worker_;
};

TEST_F(WorkerWithModem, CardArrivesPinIsEnteredAndTheModemRegisters) {
  sim_.WithState([](modemsim::ModemState& s) {
    s.sim.pinEnabled = true;
    s.sim.lock = modemsim::SimCard::Lock::kPin;
  });
  card_.SetCard(StartedCard(link_.Path()));
  ASSERT_TRUE(Drive([this] { return worker_->InitInstance(); }));

  ASSERT_TRUE(RunUntil([this] { return Posted(WM_APP_PIN_REQUIRED); }, 60000)) << log_.Text();
  CachedCorvexData d = CachedCorvex::GetInstance().Read();
  EXPECT_EQ(d.deviceState, DeviceStateInitialized);
  EXPECT_EQ(d.pinPukState, 2) << "PIN required";

  // The message goes to this very thread, whose queue the worker reads when RunUntil pumps it.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP_ENTER_PIN, 0,
                                 reinterpret_cast<LPARAM>(AllocPostedText(u"1234"))));
  ASSERT_TRUE(RunUntil(
      [] {
        CachedCorvexData now = CachedCorvex::GetInstance().Read();
        return now.network.GetPsState() == 1 || now.network.GetCsState() == 1;
      },
      60000))
      << log_.Text();
  EXPECT_TRUE(Posted(WM_APP_SIM_READY));
  EXPECT_EQ(CachedCorvex::GetInstance().Read().pinPukState, 1);
  EXPECT_EQ(log_.Text().find("1234"), std::string::npos) << "the PIN never reaches the log";

  // The profile the user saved goes to the modem's first context.
  auto apnOnTheModem = [this] { return sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts[1].apn; }); };
  ASSERT_EQ(apnOnTheModem(), "internet");
  // Posted looks at everything since the last clear, so an earlier WM_APP_PROFILE would end the
  // next wait at once. The error check below therefore covers only what follows this point.
  posted_.clear();
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP_PROFILE, 0,
                                 reinterpret_cast<LPARAM>(new CProfile(1, u"hawk", u"s3cret", u"wanderhawk.apn"))));
  ASSERT_TRUE(RunUntil([this] { return Posted(WM_APP_PROFILE); }, 60000)) << log_.Text();
  EXPECT_EQ(apnOnTheModem(), "wanderhawk.apn");
  EXPECT_EQ(Narrow(CachedCorvex::GetInstance().GetProfile().GetApn().View()), "wanderhawk.apn")
      << "read back from the device";
  EXPECT_FALSE(Posted(WM_APP_ERROR));
  EXPECT_EQ(log_.Text().find("s3cret"), std::string::npos) << "the password never reaches the log";
}

}  // namespace
