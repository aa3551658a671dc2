// The updates window with a fake live-update library behind the updater
// thread: the visibility table, silent and manual checks, failures, the
// progress range and the frequency window.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgCheckForUpdates.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/windows/Dialogs.h"

namespace {

// The fake library: answers through the callback at once, on the updater
// thread, and counts its calls for the test to wait on.
struct FakeRuvo {
  // Guards calls, which the updater thread extends while the test searches it. updates and
  // failCheck are read on the updater thread without it, so the tests set them before Open starts
  // the library.
  std::mutex mutex;
  std::condition_variable changed;
  // One entry per library call, with the index after a space where there is one, as in
  // "DownloadUpdate 0". Entries stay until a test clears them, so waiting for the same call twice
  // needs a clear in between.
  std::vector<std::string> calls;
  int updates = 0;
  bool failCheck = false;
  // Set by Init and used by the other entries without a null check, so Init has to come first.
  RuvoCallback callback = nullptr;
  // The library's description record: its third and fourth fields point to
  // the version texts, which it overwrites after the callback.
  WCHAR software[16] = u"2.1.0";
  WCHAR firmware[16] = u"11.608";
  // The two version pointers lead into this object's own arrays, so a change to software shows
  // through the record although the record itself stays the same.
  const void* record[4] = {nullptr, nullptr, software, firmware};
};
// The lambdas in LoadFake capture nothing and reach the fixture's fake through this pointer. They
// don't test it for null, so it must stay set until the last library call is over.
FakeRuvo* g_fake = nullptr;

// The entries that raise a notice call this after the callback, so once a test sees the name, the
// notice has already been given. Calling it earlier would let WaitFor return too soon.
void Record(const std::string& call) {
  std::lock_guard lock(g_fake->mutex);
  g_fake->calls.push_back(call);
  g_fake->changed.notify_all();
}

// Fills the function table the updater thread works with and reports success each time; the
// CString parameter is left untouched.
bool LoadFake(RuvoApi& api, CString&) {
  api.Init = [](LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, BYTE, BYTE, RuvoCallback callback, LPCWSTR, LPCWSTR) {
    g_fake->callback = callback;
    callback(WM_RUVO_INITIALIZED, 0, nullptr);
    Record("Init");
    return 0;
  };
  api.Shutdown = [] { return 0; };
  api.CheckForUpdates = [] {
    if (g_fake->failCheck) {
      // The text lives on this function's stack, so whoever receives the pointer has to copy it
      // before the callback returns.
      WCHAR text[] = u"server unreachable";
      g_fake->callback(WM_RUVO_ERROR, 0x1234, text);
      text[0] = u'X';  // the library's buffer is reused at once
    } else {
      g_fake->callback(WM_RUVO_CONNECTED, 0, nullptr);
    }
    Record("CheckForUpdates");
    return 0;
  };
  api.GetUpdatesCount = [] {
    // The count travels as the pointer value itself: one update arrives as the address 1, which
    // must be cast back and not dereferenced.
    g_fake->callback(WM_RUVO_UPDATES_COUNT, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(g_fake->updates)));
    Record("GetUpdatesCount");
    return 0;
  };
  api.GetUpdateInfo = [](int index) {
    g_fake->callback(WM_RUVO_UPDATE_INFO, 0, g_fake->record);
    // The text turns from 2.1.0 into 9.1.0 as soon as the callback is back. A window that had kept
    // the pointer instead of a copy would show the wrong version.
    g_fake->software[0] = u'9';
    Record("GetUpdateInfo " + std::to_string(index));
    return 0;
  };
  // Raises no notices of its own; the test sends the progress and end messages to the window
  // itself and so controls their numbers.
  api.DownloadUpdate = [](int index) {
    Record("DownloadUpdate " + std::to_string(index));
    return 0;
  };
  api.CancelDownloads = [] {
    Record("CancelDownloads");
    return 0;
  };
  api.ExecuteUpdate = [](int index) {
    Record("ExecuteUpdate " + std::to_string(index));
    return 0;
  };
  return true;
}

class UpdatesTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    // Set before the loader is installed, because the loaded functions use it as soon as the
    // window starts the library.
    g_fake = &fake;
    CUpdaterThread::SetLoaderForTests(&LoadFake);
    // A fixed time makes the next check exactly predictable: the tests compare it with now plus a
    // whole number of days or minutes.
    ASSERT_TRUE(connmgr::FromLocalTime({2026, 12, 1, 10, 0, 0}, now));
    // The clock function reads the member through this, so TearDown has to remove it before the
    // fixture is gone.
    connmgr::SetWallClockForTests([this] { return now; });
    CSettings::GetInstance().Load(u"");
    CSettings::GetInstance().SetDaysBetweenUpdates(30);
  }
  // The windows go first, while the loader, the clock and g_fake are still in place, since closing
  // a window may still lead to calls into them. g_fake is cleared only after that.
  void TearDown() override {
    CDlgLiveUpdateFrequency::Close();
    if (dialog) dialog->DestroyWindow();
    dialog.reset();
    CUpdaterThread::SetLoaderForTests(nullptr);
    connmgr::SetWallClockForTests(nullptr);
    g_fake = nullptr;
    DlgTest::TearDown();
  }
  // The silent flag only leaves the window hidden; the check itself is started by the test. On
  // return Init has been recorded and its notice pumped, so the window can take clicks.
  void Open(bool silent) {
    dialog = std::make_unique<CDlgCheckForUpdates>(main);
    // Counts how often the window asks for the timer to be restarted; the failure test expects one
    // restart after a failed silent check.
    dialog->SetMainWindowActions([this] { ++timerRestarts; }, nullptr);
    ASSERT_TRUE(dialog->Create(CDlgCheckForUpdates::IDD, main));
    if (!silent) dialog->ShowWindow(SW_SHOW);
    ASSERT_TRUE(WaitFor("Init"));
  }
  // Waits until the fake library was called with `call`, pumping the
  // notices it posted on the way.
  bool WaitFor(const std::string& call) {
    // Each round waits 100 ms at most, so a call that never comes makes this return false after
    // about five seconds of waiting.
    for (int round = 0; round < 50; ++round) {
      driver.PumpUntilIdle();
      std::unique_lock lock(fake.mutex);
      if (std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end()) {
        // The lock is released before pumping, so the updater thread can record further calls
        // while the window handles its messages.
        lock.unlock();
        // The call may have been recorded after the pump at the top of the round, so its notices
        // can still be queued. Without this second pump the test could look at the window too
        // early.
        driver.PumpUntilIdle();
        return true;
      }
      // The lock is held from the search up to the wait, so a call recorded in between can't slip
      // past unnoticed.
      fake.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return false;
  }
  bool Called(const std::string& call) {
    std::lock_guard lock(fake.mutex);
    return std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end();
  }
  // Lists the visible controls in the fixed order of the loop, so the expected lists have to be in
  // ascending order too.
  std::vector<int> ShownControls() {
    std::vector<int> shown;
    for (int id : {1083, 1084, 1085, 1086, 1087, 1088, 1089}) {
      if (IsVisible(dialog->m_hWnd, id)) shown.push_back(id);
    }
    return shown;
  }

  FakeRuvo fake;
  connmgr::Time64 now = 0;
  int timerRestarts = 0;
  // VisibilityTest puts its own subclass in here, so that TearDown destroys that window in the
  // same way.
  std::unique_ptr<CDlgCheckForUpdates> dialog;
};

TEST_F(UpdatesTest, AManualCheckWalksThroughTheStatesAndSaysWhenNothingIsThere) {
  Open(false);
  HWND hwnd = dialog->m_hWnd;
  EXPECT_EQ(ShownControls(), (std::vector<int>{1083, 1087}));
  EXPECT_TRUE(IsEnabled(hwnd, 1083)) << "the library is initialised";
  EXPECT_EQ(Text(hwnd, CDlgCheckForUpdates::kFrequencyLink),
            CString(u"Automatic check for new updates is done every <a>30 days</a>. (Click to change)."));
  Render(hwnd, "check-for-updates");

  // The answer is queued beforehand because the box comes up while WaitFor pumps messages, when
  // the test has no chance to reply.
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, CDlgCheckForUpdates::kCheck));
  ASSERT_TRUE(WaitFor("GetUpdatesCount"));
  driver.PumpUntilIdle();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"No update available.");
  EXPECT_EQ(dialog->GetState(), CDlgCheckForUpdates::kStateIdle);
  // A completed check that finds nothing still moves the next one on: 30 days of 86400 seconds,
  // counted from the fixed clock.
  EXPECT_EQ(CSettings::GetInstance().GetNextUpdateTime(), now + 30 * 86400);
}

TEST_F(UpdatesTest, ASilentCheckThatFindsNothingShowsNothing) {
  Open(true);
  dialog->CheckSilently();
  ASSERT_TRUE(WaitFor("GetUpdatesCount"));
  driver.PumpUntilIdle();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_EQ(CSettings::GetInstance().GetNextUpdateTime(), now + 30 * 86400);
}

TEST_F(UpdatesTest, ASilentCheckThatFindsAnUpdateShowsTheWindowWithCopiedTexts) {
  // Has to be set before the check, as the fake reports this number when it is asked for the
  // count.
  fake.updates = 1;
  Open(true);
  dialog->CheckSilently();
  ASSERT_TRUE(WaitFor("GetUpdateInfo 0"));
  driver.PumpUntilIdle();
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(dialog->GetState(), CDlgCheckForUpdates::kStateUpdateAvailable);
  EXPECT_EQ(ShownControls(), (std::vector<int>{1084, 1089}));
  CString text = Text(dialog->m_hWnd, 1089);
  // Find gives -1 when the text is missing, so any position from 0 up is a match.
  EXPECT_GE(text.Find(u"Software:2.1.0, Firmware:11.608"), 0) << "copied before the library changed its text";

  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgCheckForUpdates::kDownload));
  ASSERT_TRUE(WaitFor("DownloadUpdate 0"));
  EXPECT_EQ(ShownControls(), (std::vector<int>{1084, 1085, 1086}));
  EXPECT_FALSE(IsEnabled(dialog->m_hWnd, 1084));

  // Progress: resume offset 3000000, total 7000000, 1000000 bytes in this run.
  HWND bar = ::GetDlgItem(dialog->m_hWnd, CDlgCheckForUpdates::kProgress);
  ::SendMessageW(dialog->m_hWnd, WM_RUVO_DOWNLOADING, 0,
                 reinterpret_cast<LPARAM>(new RuvoDownloadProgress{1000000, 33, 7000000, 3000000}));
  // With FALSE the message returns the upper limit. It is the resume offset plus the total,
  // 3000000 + 7000000, and the position is the offset plus the bytes of this run, 3000000 +
  // 1000000.
  EXPECT_EQ(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 10000000);
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 4000000);
  ::SendMessageW(dialog->m_hWnd, WM_RUVO_DOWNLOADING, 0,
                 reinterpret_cast<LPARAM>(new RuvoDownloadProgress{0, 0, 9, 9}));
  // Taken at face value, the second record would have moved the bar to 9 + 0 = 9. The message with
  // a null record that follows must be survived as well.
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 4000000) << "no bytes in this run: unchanged";
  ::SendMessageW(dialog->m_hWnd, WM_RUVO_DOWNLOADING, 0, 0);

  // Downloaded; not connected: the installation starts when the user agrees.
  driver.AnswerNextMessageBox(IDOK);
  ::SendMessageW(dialog->m_hWnd, WM_RUVO_DOWNLOAD_END, 0, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  // The first sentence with its line break is 68 characters long; the rest of the text is only
  // searched for a part.
  EXPECT_EQ(Boxes()[0].substr(0, 68), u"New version of the product is downloaded and ready to be installed.\n");
  EXPECT_NE(Boxes()[0].find(u"Wanderhawk Connect has to terminate"), std::u16string::npos);
  ASSERT_TRUE(WaitFor("ExecuteUpdate 0"));
}

TEST_F(UpdatesTest, FailuresRescheduleASilentCheckAndReachTheUserOtherwise) {
  fake.failCheck = true;
  Open(true);
  dialog->CheckSilently();
  ASSERT_TRUE(WaitFor("CheckForUpdates"));
  driver.PumpUntilIdle();
  // Here 30 stands for minutes, 1800 seconds, not for the 30 days between regular checks.
  EXPECT_EQ(CSettings::GetInstance().GetNextUpdateTime(), now + 30 * 60) << "MinutesDelayAfterFailedUpdate";
  EXPECT_EQ(timerRestarts, 1);
  EXPECT_TRUE(main->posted.empty());
  EXPECT_EQ(dialog->GetState(), CDlgCheckForUpdates::kStateIdle);

  // A check the user starts in the silent mode reports its failure.
  {
    // The first check left a CheckForUpdates entry behind; without the clear the next WaitFor
    // would return at once on the old one.
    std::lock_guard lock(fake.mutex);
    fake.calls.clear();
  }
  dialog->ShowWindow(SW_SHOW);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgCheckForUpdates::kCheck));
  ASSERT_TRUE(WaitFor("CheckForUpdates"));
  driver.PumpUntilIdle();
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_ERROR);
  main->posted.clear();

  // The user cancels the silent mode; a manual failure goes to the error dialog.
  dialog->ShowWindow(SW_SHOW);
  // Answers the question whether to cancel the update. OK hides the window and also ends the
  // silent mode, which the next lines rely on.
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, IDCANCEL));
  EXPECT_FALSE(dialog->IsSilent());
  {
    std::lock_guard lock(fake.mutex);
    fake.calls.clear();
  }
  dialog->ShowWindow(SW_SHOW);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, CDlgCheckForUpdates::kCheck));
  ASSERT_TRUE(WaitFor("CheckForUpdates"));
  driver.PumpUntilIdle();
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_ERROR);
  // The library's 0x1234 arrives in the low half of a failure code: 0x80040000 + 0x1234.
  EXPECT_EQ(main->posted[0].wParam, 0x80041234u);
}

// The window with its state switch open to the test.
class StateWindow : public CDlgCheckForUpdates {
 public:
  using CDlgCheckForUpdates::CDlgCheckForUpdates;
  using CDlgCheckForUpdates::SetState;
};

struct VisibilityCase {
  const char* name;
  INT state;
  std::vector<int> shown;
  // The control whose enabled state is checked besides the visibility: a button can be shown and
  // still be disabled, as 1083 is while checking.
  int button;
  bool enabled;
};

// GoogleTest finds this by its name and prints the case name in a failure instead of the raw bytes
// of the struct.
void PrintTo(const VisibilityCase& c, std::ostream* out) { *out << c.name; }

class VisibilityTest : public UpdatesTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(VisibilityTest, ShowsTheStatesControls) {
  const VisibilityCase& c = GetParam();
  // Open isn't used because it creates the plain window, whose SetState the test can't call.
  // dialog takes over the ownership on the next line.
  auto* window = new StateWindow(main);
  dialog.reset(window);
  ASSERT_TRUE(window->Create(CDlgCheckForUpdates::IDD, main));
  window->ShowWindow(SW_SHOW);
  // The notice of the initialisation is handled before the state is forced, so it can't change the
  // controls afterwards.
  ASSERT_TRUE(WaitFor("Init"));
  window->SetState(c.state);
  EXPECT_EQ(ShownControls(), c.shown);
  EXPECT_EQ(IsEnabled(window->m_hWnd, c.button), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    States, VisibilityTest,
    ::testing::Values(VisibilityCase{"idle", CDlgCheckForUpdates::kStateIdle, {1083, 1087}, 1083, true},
                      VisibilityCase{"checking", CDlgCheckForUpdates::kStateChecking, {1083, 1088}, 1083, false},
                      VisibilityCase{"update_available", CDlgCheckForUpdates::kStateUpdateAvailable, {1084, 1089}, 1084,
                                     true},
                      VisibilityCase{"downloading", CDlgCheckForUpdates::kStateDownloading, {1084, 1085, 1086}, 1084,
                                     false}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

TEST_F(UpdatesTest, CancelAsksEvenWhenIdle) {
  Open(false);
  // Cancel in the question means that the update is not cancelled, so the window stays; only the
  // OK further down hides it.
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, IDCANCEL));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"Do you want to cancel the software update?");
  EXPECT_TRUE(dialog->IsWindowVisible());
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(dialog->m_hWnd, IDCANCEL));
  EXPECT_FALSE(dialog->IsWindowVisible());
}

TEST_F(UpdatesTest, TheFrequencyWindowStoresTheDaysAndUpdatesTheLink) {
  Open(false);
  // The click on the link is imitated by the notification that the control would send to its
  // parent window.
  NMHDR click{::GetDlgItem(dialog->m_hWnd, CDlgCheckForUpdates::kFrequencyLink),
              static_cast<UINT_PTR>(CDlgCheckForUpdates::kFrequencyLink), static_cast<UINT>(NM_CLICK)};
  ::SendMessageW(dialog->m_hWnd, WM_NOTIFY, CDlgCheckForUpdates::kFrequencyLink, reinterpret_cast<LPARAM>(&click));
  CDlgLiveUpdateFrequency& frequency = CDlgLiveUpdateFrequency::GetInstance();
  ASSERT_TRUE(::IsWindow(frequency.m_hWnd));
  // With 30 days in the settings, 1094 comes up checked; choosing 1095 below stores 10 days.
  EXPECT_EQ(::IsDlgButtonChecked(frequency.m_hWnd, 1094), static_cast<UINT>(BST_CHECKED));
  Render(frequency.m_hWnd, "live-update-frequency");
  ASSERT_TRUE(driver.Click(frequency.m_hWnd, 1095));
  // The handle is kept apart so that it can still be checked after OK has closed the window.
  HWND window = frequency.m_hWnd;
  ASSERT_TRUE(driver.Click(window, IDOK));
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(CSettings::GetInstance().GetDaysBetweenUpdates(), 10u);
  // The new interval takes effect at once: the next check is set to 10 days from now, without
  // waiting for the old date.
  EXPECT_EQ(CSettings::GetInstance().GetNextUpdateTime(), now + 10 * 86400);
  EXPECT_GE(Text(dialog->m_hWnd, CDlgCheckForUpdates::kFrequencyLink).Find(u"<a>10 days</a>"), 0);
  EXPECT_EQ(CDlgLiveUpdateFrequency::DaysToIndex(7), 0);
}

}  // namespace
