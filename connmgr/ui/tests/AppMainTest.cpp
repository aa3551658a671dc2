// The application object's pieces that a test can drive in one process: the
// activation of a running instance's main window, and the log file.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "connmgr/services/RegistryNames.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/files/Files.h"
#include "platform/system/Environment.h"
#include "platform/threads/Process.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/tests/ChildProcess.h"
#include "support/XLog.h"

namespace {

namespace fs = std::filesystem;

// Widens byte by byte without decoding UTF-8, so it is right for ASCII only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The worker as far as this test needs one: nothing.
class IdleLink : public CWorkerLink {
 public:
  bool Start(HWND) override { return true; }
  // False leaves the record with the caller, as CWorkerLink requires, so this link has nothing to
  // free.
  bool PostToWorker(UINT, WPARAM, LPARAM) override { return false; }
  void Stop() override {}
  int GetInterfaceCount() const override { return 0; }
};

TEST(AppMainTest, ASecondStartShowsTheFirstInstancesMainWindow) {
  platform::ui::TestDriver driver;
  // Set before the CDlgMain exists, so whenever it asks for its link it gets the idle one and no
  // thread is started.
  SetWorkerLinkFactory([] { return std::make_unique<IdleLink>(); });
  platform::ui::RegisterControlClasses();
  ASSERT_TRUE(CAppMain::RegisterMainWindowClass());
  // The window class is registered but has no window yet, so the look-up has to fail.
  EXPECT_FALSE(CAppMain::ActivateExistingInstance()) << "no main window yet";

  auto* main = new CDlgMain();
  ASSERT_TRUE(main->Create());
  // Copied while the window exists, so the last check can still name it once it is gone.
  HWND hwnd = main->m_hWnd;
  EXPECT_FALSE(::IsWindowVisible(hwnd));

  EXPECT_TRUE(CAppMain::ActivateExistingInstance());
  // Lets the window handle whatever the activation posted before its visibility is checked.
  driver.PumpUntilIdle();
  EXPECT_TRUE(::IsWindowVisible(hwnd));

  // Closing hides it; a second start brings it back.
  ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_TRUE(CAppMain::ActivateExistingInstance());
  driver.PumpUntilIdle();
  EXPECT_TRUE(::IsWindowVisible(hwnd));

  // The end of the session closes it without a question.
  ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0);
  driver.PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  ::UnregisterClassW(kMainWindowClass, nullptr);
  // The factory is a static that outlives this test; an empty one brings back the default link for
  // later tests.
  SetWorkerLinkFactory(nullptr);
}

// Points XDG_DATA_HOME at a folder of the test's own, so the log is written there and not among
// the user's files, and puts the old value back afterwards.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread id and tick count keep the folders of test runs apart; a leftover with the same
    // name is removed before use.
    root = fs::temp_directory_path() / ("connmgr-ui-log-" + std::to_string(::GetCurrentThreadId()) + "-" + std::to_string(::GetTickCount()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    // A result of 0 (variable missing or empty) is kept as an empty string, and TearDown then
    // removes the variable instead of setting it.
    previous = ::GetEnvironmentVariableW(u"XDG_DATA_HOME", buffer, MAX_PATH) > 0 ? buffer : u"";
    ::SetEnvironmentVariableW(u"XDG_DATA_HOME", Wide((root / "data").string()).c_str());
  }
  void TearDown() override {
    // The log is closed and its callback cleared before the folder is deleted, so later tests do
    // not log to a file that is gone.
    CAppMain::CloseLogFile();
    XSetLogCallback(nullptr, nullptr);
    ::SetEnvironmentVariableW(u"XDG_DATA_HOME", previous.empty() ? nullptr : previous.c_str());
    fs::remove_all(root);
  }
  // Turns the Windows-style path into one for std::filesystem: each backslash becomes a slash. The
  // cast keeps one byte per character, so the path has to be ASCII.
  fs::path LogFile() {
    CString wide = CAppMain::LogFilePath();
    std::string path;
    for (int i = 0; i < wide.GetLength(); ++i) path += wide[i] == u'\\' ? '/' : static_cast<char>(wide[i]);
    return path;
  }

  fs::path root;
  WCHAR buffer[MAX_PATH] = {};
  std::u16string previous;
};

TEST_F(LogFileTest, LivesInThePerUserFolderAndTakesEachLineWithItsPrefix) {
  // rfind from position 0 can match only at the very start, so this checks that the path begins
  // with the test's data folder.
  ASSERT_EQ(LogFile().string().rfind((root / "data").string(), 0), 0u) << LogFile();
  CAppMain app;
  app.OpenLogFile();
  XLogEx(3, u"Dv: hello");
  CAppMain::CloseLogFile();
  std::ifstream in(LogFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The log holds UTF-16 code units of two bytes each, hence the division by 2. Binary mode keeps
  // the \r\n as written.
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  // Only the closing bracket of the prefix is matched, not what stands before it.
  EXPECT_NE(text.find(u"] Dv: hello\r\n"), std::u16string::npos);
  // The mask keeps the nine read, write and execute bits, so exactly read and write for the owner
  // must be left.
  EXPECT_EQ(fs::status(LogFile()).permissions() & fs::perms::all, fs::perms(0600))
      << "it names operators and numbers: the user's alone";
}

TEST_F(LogFileTest, APlantedSymbolicLinkIsReplacedNotFollowed) {
  // No log has been opened in this test yet, so the folder that the link lies in has to be made
  // first.
  fs::create_directories(LogFile().parent_path());
  fs::path victim = root / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, LogFile());

  CAppMain app;
  app.OpenLogFile();
  XLogEx(3, u"Dv: after the link");
  CAppMain::CloseLogFile();

  std::ifstream in(victim);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "precious");
  // A regular file with content must now stand where the link was: the line was logged, not
  // dropped to spare the other file.
  EXPECT_FALSE(fs::is_symlink(LogFile()));
  EXPECT_GT(fs::file_size(LogFile()), 0u);
}

// Cuts each code unit down to one byte, which is enough for failure messages.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Two threads log 100 lines each at the same time. Each line must come out in one piece under one
// prefix, and none may be lost.
TEST_F(LogFileTest, LinesOfThreadsLoggingTogetherStayWhole) {
  CAppMain app;
  app.OpenLogFile();
  constexpr int kLines = 100;
  // Each writer fills its lines with 40 copies of its own letter, so two mixed lines show as a run
  // with both letters or of another length.
  auto writer = [](char16_t mark) {
    std::u16string text = u"Dv: line of ";
    text += std::u16string(40, mark);
    for (int i = 0; i < kLines; ++i) XLogEx(3, u"%s", text.c_str());
  };
  std::thread first(writer, u'a');
  std::thread second(writer, u'b');
  first.join();
  second.join();
  CAppMain::CloseLogFile();
  std::ifstream in(LogFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  int whole = 0;
  // Steps through the text line by line; end + 2 skips the \r\n. Text left without a line end
  // fails the test.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(u"\r\n", start);
    ASSERT_NE(end, std::u16string::npos) << "a line without its end";
    std::u16string line = text.substr(start, end - start);
    start = end + 2;
    // Other lines in the log are skipped and not counted.
    if (line.find(u"Dv: line of ") == std::u16string::npos) continue;
    std::size_t body = line.find(u"] Dv: line of ");
    ASSERT_NE(body, std::u16string::npos) << Narrow(line);
    // The searched text "] Dv: line of " is 14 characters long, so what remains is the run of
    // marks alone.
    std::u16string marks = line.substr(body + 14);
    EXPECT_TRUE(marks == std::u16string(40, u'a') || marks == std::u16string(40, u'b')) << Narrow(line);
    // The first and the last match are at the same place unless the text occurs twice, which would
    // mean a second prefix inside this line.
    EXPECT_EQ(line.find(u": [0x"), line.rfind(u": [0x")) << "one prefix per line: " << Narrow(line);
    ++whole;
  }
  // Two writers with 100 lines each make 200; a smaller count means lost lines.
  EXPECT_EQ(whole, 2 * kLines);
}

// ---- Command modes ---------------------------------------------------------------------------

// A running instance in a process of its own: a main window of the program's
// class, published as the program publishes it. It sets the event named
// ARG0 once its window can be found. It ends on "exit without a question"
// unless ARG1 is "hung". With ARG1 "silent" it holds the single-instance
// object but no window of it answers, as when the instance is stopped.
TEST(RemoteChild, DISABLED_RunningInstance) {
  // Static because the window procedure below is a lambda without captures, as it must be to
  // convert to a plain function pointer.
  static bool hung = testwin::ChildProcess::Arg(1) == "hung";
  if (testwin::ChildProcess::Arg(1) == "silent") {
    // The handle is left open on purpose of the case: the name exists only while some handle to
    // the mutex is open.
    ASSERT_NE(::CreateMutexW(nullptr, FALSE, kInstanceMutexName), nullptr);
    // The parent creates this event before it starts the child, so opening it by name has to
    // succeed.
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(testwin::ChildProcess::Arg(0)).c_str());
    ASSERT_NE(ready, nullptr);
    ::SetEvent(ready);
    // Nothing sets this event, so the process stays until it is killed from outside.
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::WaitForSingleObject(never, INFINITE);
    return;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // A hung instance still takes messages from its queue but does not act on the exit command.
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_SILENT_EXIT && !hung) ::PostQuitMessage(0);
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  };
  wc.lpszClassName = kMainWindowClass;
  ASSERT_NE(::RegisterClassW(&wc), 0);
  HWND window = ::CreateWindowExW(0, kMainWindowClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Must come before the ready event is set, or the parent could look for the window too early.
  ASSERT_TRUE(platform::windows::PublishWindow(window, {WM_APP_SHOW_MAIN_WINDOW, WM_COMMAND}));
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(testwin::ChildProcess::Arg(0)).c_str());
  ASSERT_NE(ready, nullptr);
  ::SetEvent(ready);
  ::CloseHandle(ready);
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; the test for > 0 ends the loop on both.
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
}

// Runs the command modes in this process, with the running instance, where a test needs one, in a
// child process.
class CommandModeTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_FALSE(kSocketDirectory.empty());
    // The start-up shortcut goes to the test's own autostart folder.
    std::filesystem::create_directories(dir_ / "config");
    ::SetEnvironmentVariableW(u"XDG_CONFIG_HOME", Wide((dir_ / "config").string()).c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(u"XDG_CONFIG_HOME", nullptr);
    ServicesTest::TearDown();
  }
  // Starts a running instance and waits until it can be found.
  std::unique_ptr<testwin::ChildProcess> StartInstance(bool hung) { return StartInstance(std::string(hung ? "hung" : "")); }
  // The event exists before the child starts, so the child can open it by name; the process id in
  // the name keeps parallel test runs apart. The wait has no time limit, so each kind of child has
  // to set the event.
  std::unique_ptr<testwin::ChildProcess> StartInstance(const std::string& kind) {
    std::string name = "Local\\wh-instance-ready-" + std::to_string(::GetCurrentProcessId());
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, Wide(name).c_str());
    auto child = std::make_unique<testwin::ChildProcess>("RunningInstance", std::vector<std::string>{name, kind});
    EXPECT_EQ(::WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    ::CloseHandle(ready);
    return child;
  }
  // Runs the application's start-up with a command line, as a second start does.
  int Start(const char16_t* commandLine) {
    CAppMain app;
    // A writable copy that has to live until ExitInstance is done, since m_lpCmdLine points into
    // it.
    std::u16string line = commandLine;
    app.m_lpCmdLine = line.data();
    BOOL started = app.InitInstance();
    EXPECT_FALSE(started) << "a command mode never shows a window";
    // InitInstance gives FALSE for success and failure alike in a command mode, so the outcome is
    // told by this exit code.
    return app.ExitInstance();
  }

  // Initialised once for the whole run and not for each test; SetUp refuses to go on when it is
  // empty.
  static inline const std::string kSocketDirectory = platform::windows::UsePrivateSocketDirectory();
  test::LogCapture log;
};

// Having nothing to stop counts as success, and the log line is what tells this case from a real
// stop.
TEST_F(CommandModeTest, StopWithoutARunningInstanceEndsAtOnceWithZero) {
  EXPECT_EQ(Start(u"/stop"), 0);
  EXPECT_NE(log.Text().find("Dv: CAppMain::TerminateExistingInstance: not found."), std::string::npos) << log.Text();
  EXPECT_EQ(::FindWindowW(kMainWindowClass, nullptr), nullptr) << "no window of its own";
}

// The child's exit status tells the two ends apart: 0 when it left its message loop on request,
// nonzero when it was killed, as in the next test.
TEST_F(CommandModeTest, StopEndsTheRunningInstance) {
  auto instance = StartInstance(false);
  EXPECT_EQ(Start(u"/stop"), 0);
  EXPECT_NE(log.Text().find("Dv: CAppMain::TerminateExistingInstance: stopped."), std::string::npos) << log.Text();
  int status = instance->Wait();
  EXPECT_EQ(status, 0) << "it ended by itself";
}

TEST_F(CommandModeTest, AnInstanceThatHangsIsKilledAfterItsTime) {
  // With virtual time the wait of kStopWaitMs passes without real waiting.
  platform::time::VirtualTimeScope virtualTime;
  auto instance = StartInstance(true);
  int result = -1;
  // Start blocks while it waits for the instance, so it runs on a thread of its own and this one
  // moves the clock.
  std::thread stop([&] { result = Start(u"/stop"); });
  // The clock may be advanced only once the other thread is in its timed wait; time that passed
  // earlier would not count towards that wait.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));
  platform::time::Advance(CAppMain::kStopWaitMs);
  stop.join();
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.Text().find("Dv: CAppMain::TerminateExistingInstance: terminated."), std::string::npos) << log.Text();
  EXPECT_NE(instance->Wait(), 0) << "killed";
}

// A stopped instance answers no window look-up, but it still runs: it is
// ended after the wait, never reported gone while it runs.
TEST_F(CommandModeTest, AnInstanceWhoseWindowDoesNotAnswerIsKilledAfterItsTime) {
  platform::time::VirtualTimeScope virtualTime;
  auto instance = StartInstance(std::string("silent"));
  int result = -1;
  std::thread stop([&] { result = Start(u"/stop"); });
  // EXPECT and not ASSERT: leaving the test here with the thread not joined would end the whole
  // process through std::terminate.
  EXPECT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10))) << "it waits for the instance";
  platform::time::Advance(CAppMain::kStopWaitMs);
  stop.join();
  EXPECT_EQ(result, 0);
  // A missing window must not be taken for a missing instance, because the mutex still shows that
  // one runs.
  EXPECT_EQ(log.Text().find("not found"), std::string::npos) << log.Text();
  const bool terminated = log.Text().find("Dv: CAppMain::TerminateExistingInstance: terminated.") != std::string::npos;
  EXPECT_TRUE(terminated) << log.Text();
  // An instance left running is killed when the test's handle on it goes.
  if (terminated) {
    EXPECT_NE(instance->Wait(), 0) << "killed";
  }
}

TEST_F(CommandModeTest, StartUpTakesTheUsersLocale) {
  // Starting from the C locale makes sure that a C.UTF-8 found afterwards was set by the start-up.
  std::setlocale(LC_ALL, "C");
  {
    test::ScopedVariable language(u"LC_ALL", "C.UTF-8");
    EXPECT_EQ(Start(u"/stop"), 0);
  }
  const char* taken = std::setlocale(LC_CTYPE, nullptr);
  // A null locale only asks for the current one. The answer is copied because the next setlocale
  // call may overwrite it.
  std::string locale = taken != nullptr ? taken : "";
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(locale, "C.UTF-8") << "also where no window toolkit sets it";
}

TEST(LogHeader, NamesTheSystemTheProgramRunsOn) {
  // The expected release is read from the running kernel, since it differs between machines;
  // getline drops the newline, so the text can be found within a log line.
  std::ifstream file("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(file, release);
  test::LogCapture log;
  CAppMain::LogHeader();
  EXPECT_NE(log.Text().find("Dv: Operating system: Linux " + release), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("build#="), std::string::npos) << "no Windows version: " << log.Text();
}

TEST_F(CommandModeTest, BulldozeDeletesTheSettingsAndTheShortcutAndAddShortcutMakesIt) {
  CSettings& settings = CSettings::GetInstance();
  settings.Load(u"");
  // A stored setting and a shortcut must exist first, or the checks after /bulldoze would pass
  // with nothing deleted.
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"AppLang", u"en");
  settings.SetStartupShortcut(TRUE);
  ASSERT_TRUE(settings.IsStartupShortcutPresent());

  EXPECT_EQ(Start(u"/bulldoze"), 0);
  EXPECT_FALSE(settings.IsStartupShortcutPresent());
  // The last argument is the fallback for a missing value, so getting "none" back means that "en"
  // is gone.
  EXPECT_EQ(CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"AppLang", u"none"), CString(u"none"));
  // The spelling has to match the logged line letter by letter.
  EXPECT_NE(log.Text().find("Dv: CAppMain::Bulldoze suceeded."), std::string::npos) << log.Text();

  // Both at once: deleted first, then made again.
  EXPECT_EQ(Start(u"/bulldoze /addshortcut"), 0);
  EXPECT_TRUE(settings.IsStartupShortcutPresent());
}

TEST_F(CommandModeTest, AddShortcutThatCannotWriteTheEntryExitsWithTheFailure) {
  // A regular file stands where a folder is needed, so no folder can be made below it. This fails
  // for root too, whom file permissions would not stop.
  std::ofstream(dir_ / "not-a-folder") << "x";
  test::ScopedVariable home(u"XDG_CONFIG_HOME", (dir_ / "not-a-folder" / "config").string());
  EXPECT_NE(Start(u"/addshortcut"), 0);
  EXPECT_NE(log.Text().find("Dv: CAppMain::AddShortcut failed"), std::string::npos) << log.Text();
}

TEST_F(LogFileTest, ASecondStartLeavesTheRunningInstancesLogAlone) {
  // The running instance: its object and its log.
  HANDLE first = ::CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  ASSERT_NE(first, nullptr);
  fs::create_directories(LogFile().parent_path());
  // Known content in place of the first instance's log: a second start that opened the file for
  // its own log would change it.
  std::ofstream(LogFile(), std::ios::binary) << "first instance";

  platform::ui::TestDriver driver;
  driver.AnswerNextMessageBox(IDOK);  // its window cannot be found in this test
  CAppMain app;
  std::u16string line = u"/log";
  app.m_lpCmdLine = line.data();
  EXPECT_FALSE(app.InitInstance());
  app.ExitInstance();
  ::CloseHandle(first);

  std::ifstream in(LogFile(), std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "first instance");
}

// A name that something else holds leaves the program without its guard: it
// says so and does not start.
TEST_F(LogFileTest, AnInstanceNameHeldBySomethingElseRefusesTheStart) {
  // Events and mutexes share one set of names, so a mutex cannot be created under a name that an
  // event holds.
  HANDLE other = ::CreateEventW(nullptr, TRUE, FALSE, kInstanceMutexName);
  ASSERT_NE(other, nullptr);
  platform::ui::TestDriver driver;
  std::u16string shown;
  driver.AnswerNextMessageBox([&](const platform::ui::MessageBoxRequest& box) {
    shown = box.text;
    return IDOK;
  });
  CAppMain app;
  std::u16string line;
  app.m_lpCmdLine = line.data();
  EXPECT_FALSE(app.InitInstance());
  // The start was given up before there was a main window.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  app.ExitInstance();
  ::CloseHandle(other);
  EXPECT_NE(shown.find(u"other people logged on this computer"), std::u16string::npos);
}

class LanguageLibraryTest : public test::ServicesTest {};

TEST_F(LanguageLibraryTest, TheSelectedLanguagesLibraryGivesTheTextsUntilExit) {
  CRegistryHelper::WriteString(kApplicationSettingsKey, u"AppLang", u"de");
  test::LogCapture log;
  // The library has to lie in the program folder under the name made from the setting: "de" gives
  // de.dll.
  fs::copy_file(WH_TEST_LANGUAGE_DE, dir_ / "program" / "de.dll");
  CAppMain app;
  app.LoadLanguageLibrary();
  EXPECT_NE(log.Text().find("Dv: Loading de.dll."), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("Dv: Loading de.dll suceeded"), std::string::npos) << log.Text();
  // The same id gives the German text while the library is in use and the English one after
  // ExitInstance, which therefore has to undo the switch.
  EXPECT_EQ(CDlgBase::LoadString(111), CString(u"Getrennt"));
  app.ExitInstance();
  EXPECT_EQ(CDlgBase::LoadString(111), CString(u"Disconnected")) << "the program's own texts after exit";
}

}  // namespace
