// The application's life cycle: ExitInstance also after a failed
// InitInstance, its value as the exit code, the main window's end closing the
// loop, and the idle updates the loop runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"

namespace {

// Each application test builds an application object and runs it through AfxWinMain or
// RunApplication, which find the object without being passed it. Flags on TestApp choose whether
// InitInstance succeeds, makes a window and posts the command that closes it. Destroying the main
// window ends the loop, and ExitInstance then supplies the exit code. The fixture drains the
// message queue around each test and installs a headless backend whose queued steps act when the
// loop is idle. The steps taken are logged here and compared in order.
std::vector<std::string> g_steps;

// The main window owns itself and ends the program when it goes.
class MainWnd : public CWnd {
 public:
  afx_msg void OnExit() { DestroyWindow(); }
  afx_msg LRESULT OnIdleUpdate(WPARAM, LPARAM) {
    ++idleUpdates;
    return 0;
  }
  int idleUpdates = 0;
  // The window deletes its own object, so it must be made with new, and pointers to it are dead
  // once DestroyWindow has returned.
  void PostNcDestroy() override {
    g_steps.push_back("main window deleted");
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainWnd, CWnd)
  ON_COMMAND(32, &MainWnd::OnExit)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, &MainWnd::OnIdleUpdate)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(u"Test App") {}
  BOOL InitInstance() override {
    g_steps.push_back("init");
    if (makeWindow) {
      auto* wnd = new MainWnd;
      // The style is 0, without WS_VISIBLE, so the window starts hidden.
      wnd->CreateEx(0, AfxRegisterWndClass(0), u"main", 0, 0, 0, 10, 10, nullptr, nullptr);
      m_pMainWnd = wnd;
      // The loop has not started yet, so the command waits in the queue and becomes the first
      // thing the loop handles.
      if (exitFromLoop) wnd->PostMessage(WM_COMMAND, 32, 0);
    }
    return succeed;
  }
  BOOL OnIdle(LONG count) override {
    // The count restarts at 0 for each idle period and rises with further calls in it. Logging at
    // 0 gives one entry per period, however many calls the framework makes.
    if (count == 0) g_steps.push_back("idle");
    return CWinApp::OnIdle(count);
  }
  int ExitInstance() override {
    g_steps.push_back("exit");
    // A negative exitCode, the default, leaves the value to the framework's ExitInstance.
    return exitCode >= 0 ? exitCode : CWinApp::ExitInstance();
  }
  bool succeed = true;
  bool makeWindow = false;
  bool exitFromLoop = false;
  int exitCode = -1;
};

class Application : public ::testing::Test {
 protected:
  // A loop that ended leaves nothing for the next test, not even its WM_QUIT.
  static void Drain() {
    MSG msg;
    // The null window filter matters: WM_QUIT belongs to no window, so a filter on one would leave
    // it in the queue.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void SetUp() override {
    Drain();
    g_steps.clear();
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    headless->SetStrict(true);
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
  }
  void TearDown() override {
    Drain();
    platform::ui::SetBackend(std::move(previous));
  }
  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
};

TEST_F(Application, FailedInitInstanceStillRunsExitInstanceWhoseValueIsTheExitCode) {
  TestApp app;
  app.succeed = false;
  app.exitCode = 7;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, const_cast<LPWSTR>(u"stop"), 1), 7);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"init", "exit"}));
  EXPECT_EQ(CString(app.m_lpCmdLine), CString(u"stop"));
}

TEST_F(Application, FailedInitInstanceDestroysTheMainWindowItMade) {
  TestApp app;
  app.succeed = false;
  app.makeWindow = true;
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 1), 0);  // the framework's ExitInstance: no loop ran
  EXPECT_EQ(g_steps, (std::vector<std::string>{"init", "main window deleted", "exit"}));
  // The window object has deleted itself, so a pointer left here would dangle.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(Application, LoopEndsWhenTheMainWindowIsDestroyed) {
  TestApp app;
  app.makeWindow = true;
  app.exitFromLoop = true;
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 1), 0);
  // The window's end posted WM_QUIT, so no idle time came after it.
  EXPECT_EQ(g_steps, (std::vector<std::string>{"init", "main window deleted", "exit"}));
  EXPECT_EQ(backend->Stalls(), 0);
}

TEST_F(Application, LoopWithNothingScriptedEndsHeadlessInsteadOfHanging) {
  TestApp app;
  app.makeWindow = true;
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 1), -1);
  EXPECT_EQ(backend->Stalls(), 1);
  // The stall ended the loop, not the window, so the window is still there to be destroyed, which
  // also frees its object.
  app.m_pMainWnd->DestroyWindow();
}

TEST_F(Application, ScriptedStepsRunWhenTheLoopIsIdle) {
  TestApp app;
  app.makeWindow = true;
  // "idle" is logged once although two steps run: the first step posts no message, so no new idle
  // period begins. The second step's command destroys the window, and the loop ends before
  // another.
  backend->QueueIdleStep([&] { g_steps.push_back("person acts"); });
  backend->QueueIdleStep([&] { app.m_pMainWnd->PostMessage(WM_COMMAND, 32, 0); });
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(g_steps,
            (std::vector<std::string>{"init", "idle", "person acts", "main window deleted", "exit"}));
}

// A child control whose object counts its idle updates.
class ChildCounter : public CWnd {
 public:
  afx_msg LRESULT OnIdleUpdate(WPARAM, LPARAM) {
    ++updates;
    return 0;
  }
  int updates = 0;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChildCounter, CWnd)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, &ChildCounter::OnIdleUpdate)
END_MESSAGE_MAP()

TEST_F(Application, IdleTimeUpdatesTheVisibleMainWindowAndItsChildren) {
  TestApp app;
  app.makeWindow = true;
  ChildCounter child;
  int mainUpdates = -1;
  // The first idle period passes with the main window hidden and counts nothing. This step adds
  // the child and shows the main window, and the posted message brings one more idle period, which
  // counts 1 for each.
  backend->QueueIdleStep([&] {
    auto* main = static_cast<MainWnd*>(app.m_pMainWnd);
    EXPECT_EQ(main->idleUpdates, 0);  // hidden: no idle updates
    child.CreateEx(0, AfxRegisterWndClass(0), u"child", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, main->m_hWnd,
                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)));
    main->ShowWindow(SW_SHOW);
    main->PostMessage(WM_NULL);  // the message after which idle work is due
  });
  backend->QueueIdleStep([&] {
    // Copied out now, because the main window object is deleted before AfxWinMain returns. The
    // child object belongs to the test, so its counter can be read afterwards.
    mainUpdates = static_cast<MainWnd*>(app.m_pMainWnd)->idleUpdates;
    app.m_pMainWnd->PostMessage(WM_COMMAND, 32, 0);
  });
  EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(mainUpdates, 1);
  EXPECT_EQ(child.updates, 1);
}

TEST_F(Application, NameAndResourceHandle) {
  TestApp app;
  EXPECT_EQ(CString(AfxGetAppName()), CString(u"Test App"));
  EXPECT_EQ(AfxGetResourceHandle(), nullptr);
  auto module = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0x1234));
  AfxSetResourceHandle(module);
  EXPECT_EQ(AfxGetResourceHandle(), module);
  // The handle is made up and merely compared. It is set back to null because the setting outlives
  // this application object, and the check above expects null at the start.
  AfxSetResourceHandle(nullptr);
}

TEST(CommandLine, ArgumentsJoinedWithQuotesWhereNeeded) {
  class Recorder : public CWinApp {
   public:
    BOOL InitInstance() override {
      line = m_lpCmdLine;
      // FALSE skips the message loop, so RunApplication returns as soon as the line is recorded.
      return FALSE;
    }
    CString line;
  } app;
  char name[] = "prog", a[] = "/log", b[] = "two words", c[] = "/l=DE";
  char* argv[] = {name, a, b, c};
  // The program name is left out, and quotes go around the one argument with a space: /log, two
  // words and /l=DE become /log "two words" /l=DE.
  platform::ui::RunApplication(4, argv);
  EXPECT_EQ(app.line, CString(u"/log \"two words\" /l=DE"));
}

}  // namespace
