// The application object's pieces that a test can drive in one process: the
// activation of a running instance's main window, and the log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/files/Files.h"
#include "platform/system/Environment.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "support/XLog.h"

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The worker as far as this test needs one: nothing.
class IdleLink : public CWorkerLink {
 public:
  bool Start(HWND) override { return true; }
  bool PostToWorker(UINT, WPARAM, LPARAM) override { return false; }
  void Stop() override {}
  int GetInterfaceCount() const override { return 0; }
};

TEST(AppMainTest, ASecondStartShowsTheFirstInstancesMainWindow) {
  platform::ui::TestDriver driver;
  SetWorkerLinkFactory([] { return std::make_unique<IdleLink>(); });
  platform::ui::RegisterControlClasses();
  ASSERT_TRUE(CAppMain::RegisterMainWindowClass());
  EXPECT_FALSE(CAppMain::ActivateExistingInstance()) << "no main window yet";

  auto* main = new CDlgMain();
  ASSERT_TRUE(main->Create());
  HWND hwnd = main->m_hWnd;
  EXPECT_FALSE(::IsWindowVisible(hwnd));

  EXPECT_TRUE(CAppMain::ActivateExistingInstance());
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
  SetWorkerLinkFactory(nullptr);
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("connmgr-ui-log-" + std::to_string(::GetCurrentThreadId()) + "-" + std::to_string(::GetTickCount()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    previous = ::GetEnvironmentVariableW(u"XDG_DATA_HOME", buffer, MAX_PATH) > 0 ? buffer : u"";
    ::SetEnvironmentVariableW(u"XDG_DATA_HOME", Wide((root / "data").string()).c_str());
  }
  void TearDown() override {
    CAppMain::CloseLogFile();
    XSetLogCallback(nullptr, nullptr);
    ::SetEnvironmentVariableW(u"XDG_DATA_HOME", previous.empty() ? nullptr : previous.c_str());
    fs::remove_all(root);
  }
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
  ASSERT_EQ(LogFile().string().rfind((root / "data").string(), 0), 0u) << LogFile();
  CAppMain app;
  app.OpenLogFile();
  XLogEx(3, u"Dv: hello");
  CAppMain::CloseLogFile();
  std::ifstream in(LogFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_NE(text.find(u"] Dv: hello\r\n"), std::u16string::npos);
}

TEST_F(LogFileTest, APlantedSymbolicLinkIsReplacedNotFollowed) {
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
  EXPECT_FALSE(fs::is_symlink(LogFile()));
  EXPECT_GT(fs::file_size(LogFile()), 0u);
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST_F(LogFileTest, LinesOfThreadsLoggingTogetherStayWhole) {
  CAppMain app;
  app.OpenLogFile();
  constexpr int kLines = 100;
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
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(u"\r\n", start);
    ASSERT_NE(end, std::u16string::npos) << "a line without its end";
    std::u16string line = text.substr(start, end - start);
    start = end + 2;
    if (line.find(u"Dv: line of ") == std::u16string::npos) continue;
    std::size_t body = line.find(u"] Dv: line of ");
    ASSERT_NE(body, std::u16string::npos) << Narrow(line);
    std::u16string marks = line.substr(body + 14);
    EXPECT_TRUE(marks == std::u16string(40, u'a') || marks == std::u16string(40, u'b')) << Narrow(line);
    EXPECT_EQ(line.find(u": [0x"), line.rfind(u": [0x")) << "one prefix per line: " << Narrow(line);
    ++whole;
  }
  EXPECT_EQ(whole, 2 * kLines);
}

}  // namespace
