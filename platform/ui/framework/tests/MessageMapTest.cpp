// Message maps: which entry a window message, command or notification reaches,
// in the derived class before the base, with reflection to the child's own
// object, ranges, registered messages and the _EX entries that decline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CException.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/windows/TestLoop.h"

namespace {

// Sends messages to windows and threads whose classes carry message maps, and checks which
// handlers ran and what value came back. Handlers append a line to the shared g_log, so a test
// clears it, sends, and compares the whole list, which shows the order as well as handlers that
// stayed out. The MessageMaps fixture builds a DerivedWnd for each test; its map is searched
// before that of BaseWnd. Further tests follow an exception from a handler to the thread object,
// run a worker thread's map, and check window wrappers.
struct Header {  // NMHDR's layout
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// Worker handlers write here from their own thread, so that test touches the list only before the
// thread starts and after it has ended.
std::vector<std::string> g_log;
// Filled in by SetUp before the window is created. The system hands out the number at run time, so
// the map entry names this variable and not a constant.
UINT g_registered = 0;

class BaseWnd : public CWnd {
 public:
  afx_msg void OnHelp() { g_log.push_back("base help"); }
  afx_msg void OnSave() { g_log.push_back("base save"); }
  afx_msg LRESULT OnApp(WPARAM w, LPARAM l) {
    g_log.push_back("base app " + std::to_string(w) + "," + std::to_string(l));
    // A value no other handler gives, so finding it as the result of SendMessageW shows that it
    // was passed through unchanged.
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

// Id 100 also has an entry in the derived map, which hides this one; id 101 has a command entry
// only here and is reached through the derived class.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
  ON_COMMAND(100, &BaseWnd::OnHelp)
  ON_COMMAND(101, &BaseWnd::OnSave)
  ON_MESSAGE(WM_APP + 1, &BaseWnd::OnApp)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
 public:
  afx_msg void OnHelpDerived() { g_log.push_back("derived help"); }
  afx_msg void OnRadio(UINT id) { g_log.push_back("radio " + std::to_string(id)); }
  afx_msg void OnClicked() { g_log.push_back("clicked 7"); }
  afx_msg void OnEditChange() { g_log.push_back("edit change 8"); }
  afx_msg LRESULT OnRegistered(WPARAM w, LPARAM) {
    g_log.push_back("registered " + std::to_string(w));
    return 1;
  }
  afx_msg void OnItemChanged(NMHDR* header, LRESULT* result) {
    // The code is unsigned, so 0xFFFFFF9B is logged as 4294967195, which is -101 in 32 bits.
    g_log.push_back("item changed code " + std::to_string(reinterpret_cast<Header*>(header)->code));
    *result = 5;
  }
  // Returning FALSE declines the notification, and the search goes on to the next matching entry.
  afx_msg BOOL OnTipDeclined(UINT, NMHDR*, LRESULT*) {
    g_log.push_back("tip declined");
    return FALSE;
  }
  afx_msg BOOL OnTipTaken(UINT id, NMHDR*, LRESULT* result) {
    g_log.push_back("tip taken " + std::to_string(id));
    *result = 9;
    return TRUE;
  }
  afx_msg void OnTimer(UINT_PTR id) { g_log.push_back("timer " + std::to_string(id)); }
  // Disables the item although BaseWnd has a command handler for the same id, so an update handler
  // outranks the mere presence of a command handler.
  afx_msg void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};

// The two tip entries match the same code and the same ids, so their order counts: the declining
// one must stand first. Swapped, OnTipTaken would end the search and the other would not run.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
  ON_COMMAND(100, &DerivedWnd::OnHelpDerived)
  ON_COMMAND_RANGE(1005, 1008, &DerivedWnd::OnRadio)
  ON_BN_CLICKED(7, &DerivedWnd::OnClicked)
  ON_EN_CHANGE(8, &DerivedWnd::OnEditChange)
  ON_REGISTERED_MESSAGE(g_registered, &DerivedWnd::OnRegistered)
  ON_NOTIFY(0xFFFFFF9B /* LVN_ITEMCHANGED */, 9, &DerivedWnd::OnItemChanged)
  ON_NOTIFY_EX_RANGE(0xFFFFFDEE /* TTN_NEEDTEXTW */, 0, 0xFFFF, &DerivedWnd::OnTipDeclined)
  ON_NOTIFY_EX_RANGE(0xFFFFFDEE, 0, 0xFFFF, &DerivedWnd::OnTipTaken)
  ON_WM_TIMER()
  ON_UPDATE_COMMAND_UI(101, &DerivedWnd::OnUpdateSave)
END_MESSAGE_MAP()

// A control whose object takes its own notifications back (reflection).
class ReflectingChild : public CWnd {
 public:
  afx_msg void OnReflectedClick() { g_log.push_back("child took its click"); }
  // Gets the parent's notification header unchanged, and what it stores through result becomes the
  // answer to the parent's WM_NOTIFY.
  afx_msg void OnReflectedDoubleClick(NMHDR* header, LRESULT* result) {
    g_log.push_back("child took its double click from " + std::to_string(header->idFrom));
    *result = 3;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingChild, CWnd)
  ON_CONTROL_REFLECT(0 /* BN_CLICKED */, &ReflectingChild::OnReflectedClick)
  ON_NOTIFY_REFLECT(0xFFFFFFFD /* NM_DBLCLK */, &ReflectingChild::OnReflectedDoubleClick)
END_MESSAGE_MAP()

class MessageMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    // Registering the same string again in a session yields the same number, so repeating this for
    // each test does no harm.
    g_registered = ::RegisterWindowMessageW(u"MessageMapTest-registered");
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), u"map", 0, 0, 0, 10, 10, nullptr, nullptr));
  }
  void TearDown() override { wnd.DestroyWindow(); }

  // For a child window the menu parameter carries the control id. The windows need no cleanup of
  // their own, as they go when TearDown destroys their parent.
  HWND Child(int id) {
    return ::CreateWindowExW(0, AfxRegisterWndClass(0), u"child", WS_CHILD, 0, 0, 1, 1, wnd.m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  DerivedWnd wnd;
};

struct Row {
  const char* label;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Lines the log must hold after the message; an empty list means that no logging handler may
  // run.
  std::vector<std::string> expected;
  LRESULT result;
};


// The result column tells handled from unhandled: a routed command gives 1 and one without an
// entry gives 0. The range ends at 1008, so 1006 is inside and 1009 just past it.
TEST_F(MessageMaps, EntriesByMessageAndCommand) {
  const Row rows[] = {
      {"derived entry hides the base's for one id", WM_COMMAND, 100, 0, {"derived help"}, 1},
      {"base entry serves an id the derived map lacks", WM_COMMAND, 101, 0, {"base save"}, 1},
      {"range passes the id", WM_COMMAND, 1006, 0, {"radio 1006"}, 1},
      {"id past the range reaches nothing", WM_COMMAND, 1009, 0, {}, 0},
      {"window message with both parameters", WM_APP + 1, 3, 4, {"base app 3,4"}, 7},
      {"registered message", g_registered, 11, 0, {"registered 11"}, 1},
      {"standard message to its fixed handler", WM_TIMER, 42, 0, {"timer 42"}, 0},
      {"message without entry goes to the default", WM_APP + 2, 0, 0, {}, 0},
      {"menu command with id 0 is not routed", WM_COMMAND, 0, 0, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Without this, lines of earlier rows would remain and the comparison of the whole list would
    // fail.
    g_log.clear();
    EXPECT_EQ(::SendMessageW(wnd.m_hWnd, row.message, row.wParam, row.lParam), row.result);
    EXPECT_EQ(g_log, row.expected);
  }
}

TEST_F(MessageMaps, ControlNotificationsByCodeAndId) {
  HWND button = Child(7);
  HWND edit = Child(8);
  // The low word of wParam is the control id and the high word the notification code, so
  // MAKEWPARAM(8, 0x300) is 0x03000008. The window handle in lParam marks the message as coming
  // from a control and not from a menu.
  const Row rows[] = {
      {"BN_CLICKED of 7", WM_COMMAND, MAKEWPARAM(7, 0), reinterpret_cast<LPARAM>(button), {"clicked 7"}, 1},
      {"EN_CHANGE of 8", WM_COMMAND, MAKEWPARAM(8, 0x300), reinterpret_cast<LPARAM>(edit), {"edit change 8"}, 1},
      {"EN_CHANGE of 7 has no entry", WM_COMMAND, MAKEWPARAM(7, 0x300), reinterpret_cast<LPARAM>(button), {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    g_log.clear();
    EXPECT_EQ(::SendMessageW(wnd.m_hWnd, row.message, row.wParam, row.lParam), row.result);
    EXPECT_EQ(g_log, row.expected);
  }
}

TEST_F(MessageMaps, NotificationsAndDecliningHandlers) {
  HWND list = Child(9);
  Header changed{list, 9, 0xFFFFFF9B};
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&changed)), 5);
  // The header says 1234 while wParam and the control's own id are 0. The log ends with "tip taken
  // 0", so the handler's id is not taken from the header.
  Header tip{Child(0), 1234, 0xFFFFFDEE};
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip)), 9);
  EXPECT_EQ(g_log, (std::vector<std::string>{"item changed code 4294967195", "tip declined", "tip taken 0"}));
}

TEST_F(MessageMaps, ReflectedNotificationStaysWithTheChild) {
  ReflectingChild child;
  // Id 7 is chosen because the parent has a click entry for it. Subclassing gives the window an
  // object with a map, so the click has somewhere to be reflected to.
  ASSERT_TRUE(child.SubclassWindow(Child(7)));
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(7, 0), reinterpret_cast<LPARAM>(child.m_hWnd)), 1);
  EXPECT_EQ(g_log, std::vector<std::string>{"child took its click"});  // the parent's BN_CLICKED entry did not run
  // A reflected notification reaches the child's handler with its header.
  g_log.clear();
  Header doubleClick{child.m_hWnd, 7, 0xFFFFFFFD};
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&doubleClick)), 3);
  EXPECT_EQ(g_log, std::vector<std::string>{"child took its double click from 7"});
  child.DestroyWindow();
}

TEST_F(MessageMaps, UpdateHandlerOrHandlerPresenceDecidesEnabling) {
  struct Row {
    const char* label;
    UINT id;
    bool enabled;
  } rows[] = {
      {"update handler disables", 101, false},
      {"no update handler, command handler present", 100, true},
      {"no handler at all", 555, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    HWND item = Child(static_cast<int>(row.id));
    CCmdUI ui;
    ui.m_nID = row.id;
    // The control whose state DoUpdate is to change; it is created enabled, so a row that expects
    // true checks that it was left alone.
    ui.m_pOther = CWnd::FromHandle(item);
    // TRUE asks for the item to be disabled when nothing handles its id, which is what happens to
    // 555. Id 100 has a command handler and stays enabled.
    ui.DoUpdate(&wnd, TRUE);
    EXPECT_EQ(::IsWindowEnabled(item) != FALSE, row.enabled);
  }
}

TEST_F(MessageMaps, SubclassedWindowKeepsItsProcedureForDefaults) {
  HWND plain = ::CreateWindowExW(0, AfxRegisterWndClass(0), u"before", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
  CWnd object;
  ASSERT_TRUE(object.SubclassWindow(plain));
  // The permanent map holds the object that was attached, not a temporary wrapper made for the
  // lookup.
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), &object);
  object.SetWindowText(u"after");  // no map entry: the default handling keeps the title
  CString text;
  object.GetWindowText(text);
  EXPECT_EQ(text, CString(u"after"));
  EXPECT_FALSE(CWnd().SubclassWindow(plain));  // one object per window
  object.DestroyWindow();
  EXPECT_EQ(object.m_hWnd, nullptr);
  // The handle value is stale here and serves only as a key; destroying the window removed its
  // entry from the map.
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
}

// A handler that throws: the thread's ProcessWndProcException decides.
class ThrowingWnd : public CWnd {
 public:
  afx_msg LRESULT OnThrow(WPARAM, LPARAM) { AfxThrowResourceException(); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingWnd, CWnd)
  ON_MESSAGE(WM_APP + 9, &ThrowingWnd::OnThrow)
END_MESSAGE_MAP()

class CatchingThread : public CWinThread {
 public:
  // Stands in for the handler that threw: the value returned here becomes the result of
  // SendMessageW, hence the 77 in the test.
  LRESULT ProcessWndProcException(CException* e, const MSG* msg) override {
    WCHAR text[64];
    // An exception that has no message leaves an empty string, not the unset buffer.
    caught = e->GetErrorMessage(text, 64) ? CString(text) : CString();
    message = msg->message;
    return 77;
  }
  CString caught;
  UINT message = 0;
  void Attach() { AttachToCurrentThread(); }
};

TEST(WindowProcedure, ExceptionGoesToTheThread) {
  CatchingThread thread;
  // The object is on the stack, so it must not delete itself.
  thread.m_bAutoDelete = FALSE;
  thread.Attach();
  ThrowingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), u"t", 0, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_APP + 9, 0, 0), 77);
  EXPECT_EQ(thread.caught, CString(u"A required resource was unavailable."));
  EXPECT_EQ(thread.message, static_cast<UINT>(WM_APP + 9));
  wnd.DestroyWindow();
}

// Thread messages of a CWinThread go through its map on its own thread.

class Worker : public CWinThread {
 public:
  // TRUE lets the thread go on to its message loop; FALSE would end it before any posted message
  // is handled.
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override {
    g_log.push_back("exit");
    // The base returns the wParam of WM_QUIT, 5 in the test, so the thread's exit code is 105.
    return CWinThread::ExitInstance() + 100;
  }
  afx_msg void OnWork(WPARAM w, LPARAM) {
    g_log.push_back("work " + std::to_string(w) + (GetCurrentThreadId() == m_nThreadID ? " on worker" : " elsewhere"));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Worker, CWinThread)
  ON_THREAD_MESSAGE(WM_APP + 20, &Worker::OnWork)
END_MESSAGE_MAP()

TEST(ThreadMessages, MapRunsOnTheThreadAndExitCodeComesFromExitInstance) {
  g_log.clear();
  auto* worker = new Worker;
  // Keeps the object, and with it the thread handle, after the thread has ended. The test still
  // waits on the handle, reads the exit code, and deletes the object itself.
  worker->m_bAutoDelete = FALSE;
  ASSERT_TRUE(worker->CreateThread());
  EXPECT_TRUE(worker->PostThreadMessage(WM_APP + 20, 1, 0));  // the queue exists already
  EXPECT_TRUE(worker->PostThreadMessage(WM_APP + 20, 2, 0));
  // Posted last, so both work messages are taken from the queue before the loop ends.
  EXPECT_TRUE(worker->PostThreadMessage(WM_QUIT, 5, 0));
  // The wait must come before the exit code and the log are read, since both are final only once
  // the thread has ended. Ten seconds bound a thread that hangs.
  EXPECT_EQ(::WaitForSingleObject(worker->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeThread(worker->m_hThread, &code);
  EXPECT_EQ(code, 105u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"work 1 on worker", "work 2 on worker", "exit"}));
  delete worker;
}

}  // namespace

namespace {

TEST(WindowWrappers, CentringStylesAndTheTopLevelParent) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                             nullptr));
  CWnd child;
  ASSERT_TRUE(child.CreateEx(0, AfxRegisterWndClass(0), u"child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, owner.m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(5))));
  EXPECT_EQ(child.GetTopLevelParent(), &owner);

  // The owner covers 100 to 500 across and 100 to 400 down, so its middle is (300, 250) on the
  // screen. The child of 100 by 50 has to end up at 250 to 350 and 225 to 275.
  child.CenterWindow();
  RECT outer{}, inner{};
  owner.GetWindowRect(&outer);
  child.GetWindowRect(&inner);
  // GetWindowRect gives screen coordinates for both windows, so the midpoints compare directly
  // although the child is placed relative to its parent.
  EXPECT_EQ((inner.left + inner.right) / 2, (outer.left + outer.right) / 2);
  EXPECT_EQ((inner.top + inner.bottom) / 2, (outer.top + outer.bottom) / 2);

  // The result tells whether the style changed, not whether the bit is set, so asking for the same
  // bit again gives false.
  EXPECT_TRUE(owner.ModifyStyleEx(0, WS_EX_TOPMOST));
  EXPECT_FALSE(owner.ModifyStyleEx(0, WS_EX_TOPMOST));  // nothing to change
  EXPECT_NE(owner.GetExStyle() & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(owner.ModifyStyleEx(WS_EX_TOPMOST, 0));
  EXPECT_EQ(owner.GetExStyle() & WS_EX_TOPMOST, 0u);

  // The system menu takes the program's own items after the standard ones.
  CMenu* system = owner.GetSystemMenu(FALSE);
  ASSERT_NE(system, nullptr);
  UINT standard = system->GetMenuItemCount();
  EXPECT_TRUE(system->AppendMenu(MF_STRING, 16, u"&About"));
  // Asks for the menu again instead of using the pointer at hand, which shows that the added item
  // stays with the window.
  EXPECT_EQ(owner.GetSystemMenu(FALSE)->GetMenuItemCount(), standard + 1);
  owner.DestroyWindow();
  EXPECT_EQ(child.m_hWnd, nullptr);  // went with its parent
}

}  // namespace
