// Card families, detection, the "DeviceAppeared" event, progress and the
// services and selective suspend, with fakes and virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/devices/BusIoctl.h"
#include "platform/devices/ControlDeviceServer.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "updater/DeviceAccess.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// Each row pairs a card model with the family MapCardFamily must return and with whether mapping
// it must also set the power-off flag in the shared application state.
struct FamilyRow {
  DWORD model;
  DWORD family;
  bool powerOff;
};
// googletest finds this overload through the argument's namespace, so a failing row is reported by
// its model rather than as raw bytes.
void PrintTo(const FamilyRow& row, std::ostream* os) { *os << "model " << row.model; }

class FamilyRows : public ::testing::TestWithParam<FamilyRow> {};

TEST_P(FamilyRows, Map) {
  // The mapping reports power-off through global state, so without this reset a flag left by an
  // earlier row could decide the second check. Model 2305, for example, must give family 2304 and
  // flag 1, while 2817 gives 2816 and flag 0.
  ResetState();
  EXPECT_EQ(MapCardFamily(GetParam().model), GetParam().family);
  EXPECT_EQ(AppState().powerOffAfterUpdate, GetParam().powerOff ? 1u : 0u);
}

// Several rows sit on either side of a boundary: 2850 belongs to 2816 but 2851 to 2819, and 7683
// still maps to 7168 while 7684 stays itself. The model number makes the test name, so a model may
// appear only once.
INSTANTIATE_TEST_SUITE_P(Rows, FamilyRows,
                         ::testing::Values(FamilyRow{2305, 2304, true}, FamilyRow{2817, 2816, false},
                                           FamilyRow{2850, 2816, false}, FamilyRow{2851, 2819, false},
                                           FamilyRow{3104, 3072, true}, FamilyRow{3328, 2560, false},
                                           FamilyRow{4352, 3840, true}, FamilyRow{4384, 3840, true},
                                           FamilyRow{3843, 3840, false}, FamilyRow{3875, 3840, false},
                                           FamilyRow{5152, 3840, false}, FamilyRow{4640, 4608, false},
                                           FamilyRow{4896, 4864, false}, FamilyRow{6912, 6400, true},
                                           FamilyRow{6656, 6400, false}, FamilyRow{7936, 7168, true},
                                           FamilyRow{7170, 7168, false}, FamilyRow{7683, 7168, false},
                                           // every other model is its own family
                                           FamilyRow{7684, 7684, false}, FamilyRow{2304, 2304, false},
                                           FamilyRow{0, 0, false}, FamilyRow{0xFF00, 0xFF00, false}),
                         [](const auto& info) { return "model_" + std::to_string(info.param.model); });

// Each test process has an event of its own: the event is shared by all
// processes of the user.
std::u16string UniqueEventName() {
  // Two random numbers are joined as decimal text, which makes it very unlikely that test
  // processes running side by side meet on one event.
  std::random_device random;
  return u"DeviceAppeared-test-" + Wide(std::to_string(random()) + std::to_string(random()));
}

// Every test starts with a started card of model 7170 that has a diagnostics port. Tests then
// alter the fields of fakes.card, and the order matters: what is changed before CardStarted is
// seen by the handler, what is changed after it only by later queries.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    // The name is set before the test body runs a handler or a wait, so that both sides meet on
    // this test's own event.
    SetDeviceAppearedName(UniqueEventName());
    fakes.card.card.cbSize = VkCardInfoSizeGpsDataPortName;
    fakes.card.card.State = CardStateStarted;
    fakes.card.card.Model = 7170;
    std::u16string diag = u"/dev/ttyUSB1";
    // The copy writes no terminator. The text ends properly because FakeCard zero-initialises its
    // card record.
    std::copy(diag.begin(), diag.end(), fakes.card.card.DebugPortName);
  }
  // A destructor's body runs before the members are destroyed, so Cleanup can still call the
  // installed FakeCard; once FakeScope is gone there would be no fake behind the seam.
  ~DeviceTest() override {
    VkHelper().Cleanup();
    SetDeviceAppearedName(u"DeviceAppeared");
  }
  // The card-state handler runs as the callback listener would, on a thread
  // of its own.
  void CardStarted() {
    // The join makes the handler finish before CardStarted returns, so its signal comes before
    // whatever the test does next.
    std::thread([] { OnCardStateChanged(false, nullptr); }).join();
  }

  // Members are destroyed in reverse order: the log and the fakes go first, and virtual time and
  // the program folder outlast them.
  ProgramFolder folder;
  platform::time::VirtualTimeScope time;
  FakeScope fakes;
  LogCapture log;
  // This handle belongs to no real window. FakeUi only records it, so the tests can compare it
  // with the target of a message.
  HWND page = reinterpret_cast<HWND>(0x77);
};

// The handler signals and closes its handle before anybody waits; the news
// must still reach the later wait.
TEST_F(DeviceTest, StartedCardBeforeTheWaitIsStillSeen) {
  {
    // The pump is confined to this block so that during the wait below the clock moves only by the
    // loop's own steps, which the tight bounds on elapsed time depend on.
    flashtest::TimePump pump;
    CardStarted();
  }
  // It starts at 1 so that a waiter which never stored its result cannot pass for success, which
  // is 0.
  std::atomic<DWORD> result{1};
  std::atomic<bool> finished{false};
  platform::time::Ms begin = platform::time::Now();
  std::thread waiter([&] {
    result = WaitForDevice(30000);
    finished = true;
  });
  // The wait returns 5 s after it saw the signal, never earlier.
  while (!finished.load()) {
    // Time moves only once the waiter is in a timed wait; advancing earlier would add time before
    // its wait began and break the upper bound. The flag is read again because the waiter may
    // finish in between.
    if (platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5)) && !finished.load())
      platform::time::Advance(100);
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0u);
  EXPECT_GE(platform::time::Now() - begin, 5000u);
  // The clock moves in steps of 100 ms, so a wait of 5000 ms may be seen to end up to one step
  // late, at 5100.
  EXPECT_LE(platform::time::Now() - begin, 5100u);
  EXPECT_TRUE(log.Has(u"CFlashServices::WaitForDevice: Device appeared."));
}

TEST_F(DeviceTest, NoCardTimesOut) {
  flashtest::TimePump pump;
  // The 30 seconds are virtual, so the test does not really take that long.
  EXPECT_EQ(WaitForDevice(30000), kErrNoDevice);
  EXPECT_TRUE(log.Has(u"CFlashServices::WaitForDevice: Device didn't appear."));
}

TEST_F(DeviceTest, StartedCardWithModelZeroSignalsButLeavesTheRecordEmpty) {
  // Signal and record are separate: for model 0 the event still wakes the wait, but the stored
  // card keeps an empty diagnostics port name.
  fakes.card.card.Model = 0;
  flashtest::TimePump pump;
  CardStarted();
  EXPECT_EQ(VkHelper().CopyCard().DebugPortName[0], 0);
  EXPECT_EQ(WaitForDevice(1000), 0u);
}

TEST_F(DeviceTest, DetectStartedCardMapsItsFamily) {
  flashtest::TimePump pump;
  CardStarted();
  EXPECT_EQ(DetectDevice(page), 0u);
  // Detection replaces the model in the stored record by its family, here 7170 by 7168.
  EXPECT_EQ(VkHelper().CopyCard().Model, 7168);
  EXPECT_TRUE(fakes.ui.sent.empty());
}

// The error is the lParam of the message sent to the page; 0 means that no message may be sent.
struct DetectRow {
  const char* label;
  LONG state;
  LONG model;
  DWORD result;
  LPARAM error;
};
void PrintTo(const DetectRow& row, std::ostream* os) { *os << row.label; }

// DeviceTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class DetectRows : public DeviceTest, public ::testing::WithParamInterface<DetectRow> {};

TEST_P(DetectRows, Detect) {
  flashtest::TimePump pump;
  CardStarted();  // the wait passes; the state read afterwards decides
  fakes.card.card.State = GetParam().state;
  fakes.card.card.Model = GetParam().model;
  EXPECT_EQ(DetectDevice(page), GetParam().result);
  // An error row expects exactly one message, so a failure reported twice is caught as well as a
  // silent one.
  if (GetParam().error == 0) {
    EXPECT_TRUE(fakes.ui.sent.empty());
  } else {
    ASSERT_EQ(fakes.ui.sent.size(), 1u);
    EXPECT_EQ(fakes.ui.sent[0].window, page);
    EXPECT_EQ(fakes.ui.sent[0].message, UwmCardDetectionStateMsg());
    EXPECT_EQ(fakes.ui.sent[0].lParam, GetParam().error);
  }
}

// A starting card passes only in the row whose model maps to family 2304. With 7168 the same state
// gives 1030, while suspended and stopped cards share 1029.
INSTANTIATE_TEST_SUITE_P(
    Rows, DetectRows,
    ::testing::Values(DetectRow{"starting card of family 2304", CardStateStarting, 2305, 0, 0},
                      DetectRow{"starting card of another family", CardStateStarting, 7168, kErrShown, 1030},
                      DetectRow{"suspended card", CardStateSuspended, 7168, kErrShown, 1029},
                      DetectRow{"stopped card", CardStateStopped, 7168, kErrShown, 1029}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Test names may hold only letters, digits and underscores, so "stopped card" becomes
      // "stopped_card". The cast is needed because isalnum is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(DeviceTest, DetectWithoutCardInfoIsNotFound) {
  flashtest::TimePump pump;
  CardStarted();
  // The query fails only after the start was signalled, so the wait passes and the failure comes
  // from reading the card. That is why 1028 is sent and the result is kErrShown, not kErrNoDevice.
  fakes.card.result = 55;
  EXPECT_EQ(DetectDevice(page), kErrShown);
  ASSERT_EQ(fakes.ui.sent.size(), 1u);
  EXPECT_EQ(fakes.ui.sent[0].lParam, 1028);
}

TEST_F(DeviceTest, LostDeviceIsReportedBySheetOnlyWhileWanted) {
  fakes.card.result = 55;
  OnCardStateChanged(true, nullptr);
  EXPECT_EQ(fakes.ui.boxes.size(), 1u);
  // The first call has shown one box. With the flag at 0, neither value of the first argument may
  // add another, so the count stays at 1.
  AppState().reportDeviceLoss = 0;
  OnCardStateChanged(true, nullptr);
  OnCardStateChanged(false, nullptr);
  EXPECT_EQ(fakes.ui.boxes.size(), 1u);
}

TEST_F(DeviceTest, SuspendedCardIsAcknowledged) {
  fakes.card.card.State = CardStateSuspended;
  OnCardStateChanged(false, nullptr);
  // Checking the last recorded call also proves that the handler asks nothing more of the card
  // after acknowledging.
  EXPECT_EQ(fakes.card.calls.back(), "Acknowledge");
}

TEST_F(DeviceTest, ExclusiveModeRefusedLeavesTheListenerUnregistered) {
  fakes.card.exclusive = 5023;
  EXPECT_EQ(VkHelper().OwnVkInitialize(nullptr), 5023u);
  // Initialize is called even though exclusive mode was refused, but no callback is registered.
  // The second attempt enters again and registers without repeating Initialize.
  EXPECT_EQ(fakes.card.calls, (std::vector<std::string>{"Enter", "Initialize"}));
  fakes.card.exclusive = 0;
  EXPECT_EQ(VkHelper().OwnVkInitialize(nullptr), 0u);
  EXPECT_EQ(fakes.card.calls, (std::vector<std::string>{"Enter", "Initialize", "Enter", "RegisterCallback"}));
  VkHelper().Cleanup();
  EXPECT_EQ(fakes.card.calls.back(), "Leave");
}

// In console mode the main thread both waits and owns card detection: the
// wait must dispatch its messages, or the card's start never arrives.
TEST_F(DeviceTest, ConsoleWaitPumpsTheThreadsMessages) {
  SetPumpWhileWaiting(true);
  flashtest::TimePump pump;
  bool delivered = false;
  HWND window = nullptr;
  struct Proc {
    // A static member function converts to the plain function pointer a window class needs, and
    // the flag's address travels in lParam because the function cannot capture locals.
    static LRESULT CALLBACK Run(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
      if (msg == WM_APP + 50) {
        *reinterpret_cast<bool*>(lp) = true;
        // The start is signalled from inside the message handler, so a wait that blocked without
        // dispatching would run into its timeout.
        OnCardStateChanged(false, nullptr);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Proc::Run;
  wc.lpszClassName = u"UpdaterConsoleWaitTest";
  RegisterClassW(&wc);
  window = CreateWindowExW(0, u"UpdaterConsoleWaitTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The message must be posted: sending it to a window of the same thread would call Run at once
  // and bypass the queue under test.
  PostMessageW(window, WM_APP + 50, 0, reinterpret_cast<LPARAM>(&delivered));
  EXPECT_EQ(WaitForDevice(30000), 0u);
  EXPECT_TRUE(delivered);
  // The pump setting is global and would otherwise carry over into later tests. The window goes
  // before its class, since a class with a live window cannot be unregistered.
  SetPumpWhileWaiting(false);
  DestroyWindow(window);
  UnregisterClassW(u"UpdaterConsoleWaitTest", nullptr);
}

TEST_F(DeviceTest, ProgressWeightsStepsAndClampsTheBar) {
  SetProgressWindow(page);
  SetProgressSum(0);
  // Code 100 opens a section with its weight in the high word and its step count in the low word,
  // and sends nothing itself. Code 101 reports steps and sends the new bar position.
  FlashNotifyCallback(100, (50u << 16) | 0, page);  // a section of no steps counts one
  FlashNotifyCallback(101, 0, page);                // 0 steps count as one
  FlashNotifyCallback(100, (100u << 16) | 4, page);
  FlashNotifyCallback(101, 2, page);
  FlashNotifyCallback(101, 40, page);               // more steps than announced
  FlashNotifyCallback(7, 0, page);
  std::vector<std::pair<WPARAM, LPARAM>> got;
  for (const auto& s : fakes.ui.sent) got.emplace_back(s.wParam, s.lParam);
  // The first section adds its full 50 and gives 42. Two of four steps in the second add half of
  // 100, doubling the progress to 85, and 40 of four would overshoot, so the bar stops at 100.
  // Code 7 is passed on with wParam 1.
  EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 42}, {0, 85}, {0, 100}, {1, 7}}));
  // The context differs from the window set above, which must be logged. The list was taken before
  // this call, so it is not part of the comparison.
  FlashNotifyCallback(7, 0, reinterpret_cast<void*>(0x99));
  EXPECT_TRUE(log.Has(u"CFlashServices::FlashNotifyCallback: lParam?"));
  SetProgressWindow(nullptr);
}

TEST_F(DeviceTest, SelectiveSuspendStateAndSwitchOff) {
  fakes.system.suspendFlags = 0x3;
  EXPECT_EQ(GetSelSuspendState(u"bus"), kSelSuspendSupported);
  EXPECT_EQ(DisableSelSuspend(u"bus"), kSelSuspendDisabled);
  // Each function opens the bus device for itself, hence the two "open bus" entries. Closing is
  // not recorded by the fake.
  EXPECT_EQ(fakes.system.calls,
            (std::vector<std::string>{"open bus", "ioctl " + std::to_string(0x1B000C), "open bus",
                                      "ioctl " + std::to_string(0x1B0008)}));
  fakes.system.suspendFlags = 0;
  // The request itself still succeeds in the fake, so the error comes from the flags in the
  // answer.
  EXPECT_EQ(GetSelSuspendState(u"bus"), static_cast<DWORD>(E_FAIL));
}

// The real system side: the bus device is a control device served over the
// device root, as the maker's bus driver is by the simulated modem.
// The device root is the test process's own: a folder deeper under TMPDIR
// would make the socket's path longer than a Unix socket address holds.
TEST(BusDevice, SelectiveSuspendThroughTheControlDevice) {
  // This is a plain TEST without DeviceTest, so no FakeSystem is installed and the calls go
  // through the real system side.
  ProgramFolder folder;
  const char* root = std::getenv("WH_DEVICE_ROOT");
  ASSERT_NE(root, nullptr);
  // Both variables are declared outside the server's block because its handler refers to them. The
  // codes are compared only after the server is gone.
  std::vector<DWORD> codes;
  bool enabled = true;
  {
    platform::devices::ControlDeviceServer bus(
        u"whpxrbus3", [&](DWORD code, const std::vector<BYTE>&, DWORD, std::vector<BYTE>& out) -> DWORD {
          // Every request is recorded before it is looked at, so an unexpected code would also
          // show up in the final comparison.
          codes.push_back(code);
          if (code == whpxrbus::IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND) {
            // The answer reports support throughout, and the enabled bit until the disable request
            // has cleared the variable.
            whpxrbus::SelectiveSuspendState state{whpxrbus::kSelSuspendSupported |
                                                      (enabled ? whpxrbus::kSelSuspendEnabled : 0u),
                                                  2000};
            out.resize(sizeof state);
            std::memcpy(out.data(), &state, sizeof state);
            return ERROR_SUCCESS;
          }
          if (code == whpxrbus::IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND) {
            enabled = false;
            return ERROR_SUCCESS;
          }
          return ERROR_INVALID_FUNCTION;
        });
    ASSERT_TRUE(bus.Start()) << "error " << GetLastError() << ": the bus device's socket in " << root
                             << " could not be made (a path too long for a socket address gives 161)";
    EXPECT_EQ(GetSelSuspendState(u"\\\\.\\whpxrbus3"), kSelSuspendSupported);
    EXPECT_EQ(DisableSelSuspend(u"\\\\.\\whpxrbus3"), kSelSuspendDisabled);
    EXPECT_FALSE(enabled);
    // No server runs under this name, so the query must not succeed, and it must not add a code to
    // the list either.
    EXPECT_NE(GetSelSuspendState(u"\\\\.\\whpxrbus4"), kSelSuspendSupported);  // no such device
  }
  EXPECT_EQ(codes, (std::vector<DWORD>{0x1B000C, 0x1B0008}));
}

TEST_F(DeviceTest, ServiceErrorIsHandedBack) {
  fakes.system.service = [](const std::u16string&, bool) -> DWORD { return ERROR_SERVICE_NOT_ACTIVE; };
  DWORD error = 0;
  // The false return only says that it failed; the reason comes back through the reference and
  // appears in the log in decimal, as 1062.
  EXPECT_FALSE(ControlServiceByName(u"rododedozu", false, error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_TRUE(log.Has(u"ControlService failed to pause the service, 1062"));
}

}  // namespace
}  // namespace updater::test
