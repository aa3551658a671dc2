/*
 * Drives the updater thread and the connection watcher from a test and watches what reaches a
 * message-only window. DialogProc turns each message from WM_USER upward into a Notice behind
 * g_notices and frees the record it carried, while FakeLibrary writes the library calls it
 * receives to g_calls. Many tests call InitInstance, HandleThreadMessage and ExitInstance on the
 * test's own thread, which fixes the order of events; TheThreadRunsAndEnds uses real threads.
 * Posted notices arrive only when the queue is pumped, so a check of notices_ has to follow a
 * pump.
 */
#include <gtest/gtest.h>

#include <vector>

#include "connmgr/services/ConnectionWatcherThread.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/UpdaterThread.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "platform/windows/TestLoop.h"

namespace {

struct Notice {
  UINT message;
  WPARAM wParam;
  // Held by value, because the posted record is already freed when a test looks at it.
  RuvoDownloadProgress progress{};
  std::u16string text;
};
// A window procedure cannot see the fixture, so SetUp points this at notices_ and TearDown clears
// it again.
std::vector<Notice>* g_notices = nullptr;

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages below WM_USER are the system's own, such as those sent while the window is created,
  // and must not count as notices.
  if (g_notices == nullptr || message < WM_USER) return DefWindowProcW(hwnd, message, wParam, lParam);
  Notice n{message, wParam, {}, {}};
  if (message == WM_RUVO_DOWNLOADING) {
    // The receiver owns the posted record; the unique_ptr frees it after the copy.
    std::unique_ptr<RuvoDownloadProgress> progress(reinterpret_cast<RuvoDownloadProgress*>(lParam));
    n.progress = *progress;
  } else if (message == WM_RUVO_ERROR && lParam != 0) {
    n.text = reinterpret_cast<LPWSTR>(lParam);
    FreePostedText(reinterpret_cast<LPWSTR>(lParam), false);
  } else if (message == WM_APP_INTERFACE_COUNT) {
    // The posted wParam is replaced by the watcher's count at delivery, so a test has to pump
    // before it changes the count again.
    n.wParam = static_cast<WPARAM>(CConnectionWatcherThread::GetInterfaceCount());
  }
  g_notices->push_back(n);
  return 0;
}

// The fake library.
std::vector<std::string> g_calls;
// Copies of the arguments, so the checks do not depend on how long the caller keeps its buffers.
std::u16string g_credential, g_url;
RuvoCallback g_callback = nullptr;

RuvoApi FakeLibrary() {
  // The lambdas below capture nothing and record into globals, so they fit where a plain function
  // is wanted.
  RuvoApi api;
  api.Init = [](LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, BYTE, BYTE, RuvoCallback callback, LPCWSTR url, LPCWSTR credential) {
    g_calls.push_back("Init");
    g_callback = callback;
    g_url = url;
    g_credential = credential;
    return 0;
  };
  api.Shutdown = [] {
    g_calls.push_back("Shutdown");
    return 0;
  };
  api.CheckForUpdates = [] {
    g_calls.push_back("CheckForUpdates");
    return 0;
  };
  api.GetUpdateInfo = [](int index) {
    // The index goes into the entry, so one list shows both the order and the range of the
    // queries.
    g_calls.push_back("GetUpdateInfo " + std::to_string(index));
    return 0;
  };
  return api;  // the other functions are missing
}

class Updater : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    g_calls.clear();
    g_callback = nullptr;
    g_notices = &notices_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DialogProc;
    wc.lpszClassName = u"UpdaterTestDialog";
    RegisterClassW(&wc);
    dialog_ = CreateWindowExW(0, u"UpdaterTestDialog", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Written before Load, so that the loaded settings hold the credential that Init is expected
    // to receive.
    CRegistryHelper::WriteString(u"ApplicationSettings", u"UpdatesAuthenticationString", u"deploy:Secret-2026");
    CSettings::GetInstance().Load(u"");
  }
  void TearDown() override {
    CUpdaterThread::SetLoaderForTests(nullptr);
    // Must run while the window and g_notices still exist: DialogProc then frees the records of
    // waiting notices. The class can be unregistered only once its window is destroyed.
    platform::windows::PumpUntilIdle();
    DestroyWindow(dialog_);
    UnregisterClassW(u"UpdaterTestDialog", nullptr);
    g_notices = nullptr;
    CSettings::GetInstance().Load(u"");
    ServicesTest::TearDown();
  }
  void Send(CUpdaterThread& thread, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    // Goes straight to the handler instead of through a queue; the null window marks a thread
    // message.
    MSG msg{nullptr, message, wParam, lParam, 0, {}};
    EXPECT_TRUE(thread.HandleThreadMessage(msg));
  }

  HWND dialog_ = nullptr;
  std::vector<Notice> notices_;
};

TEST_F(Updater, WithoutTheLibraryEveryRequestIsIgnored) {
  test::LogCapture log;
  CUpdaterThread thread(dialog_);
  ASSERT_TRUE(thread.InitInstance()) << "the default loader finds no library in the program's folder";
  // Relies on the updater messages having consecutive values. The lParam of 2 makes the info
  // request ask for two entries, as it would with a library.
  for (UINT message = WM_UPDATER_CHECK_FOR_UPDATES; message <= WM_UPDATER_RESET; ++message) Send(thread, message, 0, 2);
  thread.ExitInstance();
  platform::windows::PumpUntilIdle();
  EXPECT_TRUE(notices_.empty());
  EXPECT_NE(log.Text().find("CUpdaterThread: Failed to load libruvo.so"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("CUpdaterThread: Invalid RuvoInit!!"), std::string::npos);
}

// A program folder that cannot be read never becomes a bare library name
// looked for along the library search path.
TEST_F(Updater, WithoutTheProgramsFolderNoLibraryIsLookedFor) {
  connmgr::SetProgramFolderForTests(u"");
  test::LogCapture log;
  CUpdaterThread thread(dialog_);
  ASSERT_TRUE(thread.InitInstance());
  thread.ExitInstance();
  EXPECT_NE(log.Text().find("Failed to load libruvo.so [the program's folder is unknown]"), std::string::npos)
      << log.Text();
}

TEST_F(Updater, RequestsCallTheLibraryAndTheCredentialIsNeverLogged) {
  // Has to be set before InitInstance, which loads the library and calls Init at once.
  CUpdaterThread::SetLoaderForTests([](RuvoApi& api, CString&) {
    api = FakeLibrary();
    return true;
  });
  test::LogCapture log;
  CUpdaterThread thread(dialog_);
  thread.InitInstance();
  EXPECT_EQ(g_credential, u"deploy:Secret-2026");
  EXPECT_EQ(g_url, u"https://update.velmar.example/wanderhawk/update.xml");
  // lParam is the number of entries: 3 leads to the indices 0, 1 and 2.
  Send(thread, WM_UPDATER_GET_UPDATE_INFO, 0, 3);
  Send(thread, WM_UPDATER_CHECK_FOR_UPDATES);
  Send(thread, WM_UPDATER_DOWNLOAD_UPDATE, 1);  // missing in this library: ignored
  // A reset appears in g_calls as Shutdown and a new Init; the last Shutdown comes from
  // ExitInstance.
  Send(thread, WM_UPDATER_RESET);
  thread.ExitInstance();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "GetUpdateInfo 0", "GetUpdateInfo 1", "GetUpdateInfo 2",
                                               "CheckForUpdates", "Shutdown", "Init", "Shutdown"}));
  EXPECT_EQ(log.Text().find("Secret-2026"), std::string::npos) << log.Text();
  MSG other{nullptr, WM_APP, 0, 0, 0, {}};
  EXPECT_FALSE(thread.HandleThreadMessage(other));
}

TEST_F(Updater, NoticesReachTheDialogWithCopiesOfTheLibrarysRecords) {
  // Constructing the object is enough to give the static Callback its target; neither a library
  // nor a running thread is needed.
  CUpdaterThread thread(dialog_);
  RuvoDownloadProgress libraryRecord{100, 10, 1000, 0};
  WCHAR libraryText[] = u"server refused";
  EXPECT_EQ(CUpdaterThread::Callback(WM_RUVO_DOWNLOADING, 0, &libraryRecord), 0);
  EXPECT_EQ(CUpdaterThread::Callback(WM_RUVO_ERROR, 7, libraryText), 0);
  libraryRecord.percent = 99;  // the library reuses its record
  libraryText[0] = u'X';
  CUpdaterThread::Callback(WM_RUVO_CONNECTED, 1, nullptr);
  // One below and one above the accepted range, so five calls leave three notices.
  CUpdaterThread::Callback(WM_USER + 100, 0, nullptr);
  CUpdaterThread::Callback(WM_USER + 113, 0, nullptr);
  platform::windows::PumpUntilIdle();
  ASSERT_EQ(notices_.size(), 3u) << "notices outside WM_USER+101..+112 are dropped";
  EXPECT_EQ(notices_[0].message, WM_RUVO_DOWNLOADING);
  // 10 and not 99: the record was copied during the callback, not at delivery.
  EXPECT_EQ(notices_[0].progress.percent, 10u);
  EXPECT_EQ(notices_[0].progress.total, 1000u);
  EXPECT_EQ(notices_[1].wParam, 7u);
  EXPECT_EQ(notices_[1].text, u"server refused");
  EXPECT_EQ(notices_[2].message, WM_RUVO_CONNECTED);

  thread.Stop();  // clears the target even without a running thread
  CUpdaterThread::Callback(WM_RUVO_DOWNLOADING, 0, &libraryRecord);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(notices_.size(), 3u) << "a late callback posts nothing";
}

TEST_F(Updater, ACopyIsFreedWhenItsPostFails) {
  CUpdaterThread thread(dialog_);
  // A post to a destroyed window fails, so no receiver takes over the copies and Callback has to
  // free them itself.
  DestroyWindow(dialog_);
  RuvoDownloadProgress record{1, 2, 3, 4};
  WCHAR text[] = u"error";
  CUpdaterThread::Callback(WM_RUVO_DOWNLOADING, 0, &record);  // the sanitizer build sees a leak if kept
  CUpdaterThread::Callback(WM_RUVO_ERROR, 0, text);
  // TearDown destroys dialog_, so it gets a valid window again.
  dialog_ = CreateWindowExW(0, u"UpdaterTestDialog", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// The dialog closes with notices still in its queue: their records are freed
// when the thread stops, not dropped with the window (the sanitizer build sees
// a leak otherwise).
TEST_F(Updater, RecordsOfNoticesLeftWhenTheDialogClosesAreFreed) {
  CUpdaterThread thread(dialog_);
  RuvoDownloadProgress record{1, 2, 3, 4};
  WCHAR text[] = u"error";
  const WCHAR* info[] = {u"name", u"size", u"2.0", u"1.5"};
  CUpdaterThread::Callback(WM_RUVO_DOWNLOADING, 0, &record);
  CUpdaterThread::Callback(WM_RUVO_ERROR, 0, text);
  CUpdaterThread::Callback(WM_RUVO_UPDATE_INFO, 0, info);
  // A notice without a record, so the clean-up also meets a null lParam.
  CUpdaterThread::Callback(WM_RUVO_CONNECTED, 0, nullptr);
  thread.Stop();
  MSG msg;
  // Looks only at the range of the updater's notices; Stop must already have taken them out.
  EXPECT_FALSE(PeekMessageW(&msg, dialog_, WM_RUVO_UPDATE_BEGIN, WM_RUVO_RESET, PM_NOREMOVE));
  platform::windows::PumpUntilIdle();
  EXPECT_TRUE(notices_.empty());
}

TEST_F(Updater, TheThreadRunsAndEnds) {
  CUpdaterThread::SetLoaderForTests([](RuvoApi& api, CString&) {
    api = FakeLibrary();
    return true;
  });
  // Repeated, since a race between start and stop may not show in one round.
  for (int round = 0; round < 20; ++round) {
    g_calls.clear();
    CUpdaterThread thread(dialog_);
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    // g_calls has no lock; reading it is sound because Stop returns after the thread has ended.
    // Init and Shutdown both run even when Stop follows at once.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Init", "Shutdown"}));
  }
  CConnectionWatcherThread watcher(dialog_, [] { return 0; });
  ASSERT_TRUE(watcher.Start());
  watcher.Stop();
}

class Watcher : public Updater {};

TEST_F(Watcher, PostsWhenTheCountChanges) {
  platform::time::VirtualTimeScope virtualTime;
  int count = 1;
  CConnectionWatcherThread watcher(dialog_, [&count] { return count; });
  watcher.InitInstance();
  platform::windows::AdvanceAndPump(1000);
  // The count is still 1, so this second adds no notice.
  platform::windows::AdvanceAndPump(1000);
  count = 2;
  platform::windows::AdvanceAndPump(1000);
  watcher.ExitInstance();
  // Changed after ExitInstance, so it goes unnoticed: the first reading of 1 and the change to 2
  // are the two notices.
  count = 3;
  platform::windows::AdvanceAndPump(1000);
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_EQ(notices_[0].message, WM_APP_INTERFACE_COUNT);
  EXPECT_EQ(notices_[0].wParam, 1u);
  EXPECT_EQ(notices_[1].wParam, 2u);
}

}  // namespace
