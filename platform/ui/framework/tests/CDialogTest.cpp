// Dialogs: the object sees WM_INITDIALOG and its controls, data exchange with
// a failing check, modal loops nested in handlers and ended from scripted
// steps, destruction from inside a handler, idle updates of the controls,
// and commands the dialog leaves to the application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CDataExchange.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {

// The dialogs under test are driven by steps and message box answers queued on a headless backend
// before DoModal is called, because DoModal does not return until its dialog has ended. The modal
// loop takes the steps in queue order once it has run out of messages; a step inspects the dialog,
// changes its controls or posts a command. Handlers append to this log, and the tests compare it
// to prove the order of nested calls. The templates all come from Template, and the fixture
// installs a fresh backend and clears the log for each test.
std::vector<std::string> g_dialogLog;

// A stand-in control: keeps its text (default handling) and a check state.
LRESULT CALLBACK ItemProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The check state lives in the window's user data, which is zero in a new window, so an item
  // starts unchecked. DefWindowProcW knows nothing of the BM_ messages, so without these cases a
  // check written to an item could not be read back.
  switch (msg) {
    case BM_GETCHECK: return ::GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    case BM_SETCHECK: ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam)); return 0;
    case WM_GETDLGCODE: return 0x0040;  // DLGC_RADIOBUTTON: the radio group of DDX_Radio
    default: return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The initializer of the static runs on the first call alone. A second RegisterClassW with the
// same name would fail, so later calls reuse the first result.
const char16_t* ItemClass() {
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ItemProc;
    wc.lpszClassName = u"FrameworkTestItem";
    return ::RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return u"FrameworkTestItem";
}

DialogTemplate Template(std::u16string title) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 100;
  t.cy = 60;
  t.title = std::move(title);
  auto item = [](DWORD id, DWORD style, std::u16string text) {
    DialogItemTemplate i;
    i.id = id;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.cx = 40;
    i.cy = 12;
    i.className = ItemClass();
    i.text = std::move(text);
    return i;
  };
  // WS_GROUP on 20 opens the radio group and WS_GROUP on 30 closes it, which leaves 20, 21 and 22
  // as indexes 0, 1 and 2. Moving either style changes what DDX_Radio and its index mean.
  t.items = {item(IDOK, WS_TABSTOP, u"OK"), item(IDCANCEL, 0, u"Cancel"), item(10, 0, u"start"),
             item(20, WS_GROUP, u"a"), item(21, 0, u"b"), item(22, 0, u"c"), item(30, WS_GROUP, u"x")};
  return t;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dialogLog.clear();
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    headless->SetStrict(true);
    // The raw pointer is taken before the move, since SetBackend receives the ownership. It is
    // good until TearDown puts the previous backend back.
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
  }
  void TearDown() override {
    MSG msg;
    // Messages still queued on the thread would otherwise be handled by the next test's loop.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    platform::ui::SetBackend(std::move(previous));
  }
  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
};

class ExchangeDialog : public CDialog {
 public:
  // The dialog is given the address of a member, so the template lives as long as the dialog does.
  // Member initializers run before this body, so the template is already filled although it is
  // declared last.
  ExchangeDialog() { InitModalIndirect(&template_); }
  BOOL OnInitDialog() override {
    // The base call writes the members into the controls, so it has to come before the read below:
    // item 10 then holds "Ann" instead of the template's "start".
    CDialog::OnInitDialog();
    CString seen;
    GetDlgItemText(10, seen);
    g_dialogLog.push_back("init sees " + std::string(seen == CString(u"Ann") ? "member" : "template") + " text");
    return TRUE;
  }
  // One function serves both directions, and dx says which one is running. The length check comes
  // straight after the exchange of the same field, so on the way back it judges the text just
  // read.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 10, name);
    DDV_MaxChars(dx, name, 5);
    DDX_Radio(dx, 20, choice);
  }
  CString name = u"Ann";
  int choice = 1;
  DialogTemplate template_ = Template(u"exchange");
};

TEST_F(Dialogs, DataExchangeBothWaysAndAFailedCheckKeepsTheDialogOpen) {
  ExchangeDialog dialog;
  // The first step enters 12 characters where 5 are allowed, so OK raises the message box and the
  // dialog stays. The second step enters "Bob", and the same command then ends the loop.
  backend->QueueIdleStep([&] {
    EXPECT_EQ(::IsDlgButtonChecked(dialog.m_hWnd, 21), static_cast<UINT>(BST_CHECKED));  // written at init
    ::SetDlgItemTextW(dialog.m_hWnd, 10, u"far too long");
    ::CheckRadioButton(dialog.m_hWnd, 20, 22, 22);
    // Posted, not sent, so the step returns first and the modal loop itself handles OK and opens
    // the message box.
    dialog.PostMessage(WM_COMMAND, IDOK, 0);
  });
  backend->QueueMessageBoxAnswer([](const platform::ui::MessageBoxRequest& box) {
    EXPECT_EQ(box.text, u"Please enter no more than 5 characters.");
    return IDOK;
  });
  backend->QueueIdleStep([&] {
    EXPECT_TRUE(dialog.IsWindowVisible());  // the failed check kept it open
    ::SetDlgItemTextW(dialog.m_hWnd, 10, u"Bob");
    dialog.PostMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.name, CString(u"Bob"));
  // Item 22, checked in the first step, is still checked at the second OK: 22 - 20 gives index 2.
  EXPECT_EQ(dialog.choice, 2);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_EQ(g_dialogLog, std::vector<std::string>{"init sees member text"});
  EXPECT_EQ(backend->MessageBoxes().size(), 1u);
}

// Each level's handler runs a modal dialog of its own.
class NestingDialog : public CDialog {
 public:
  explicit NestingDialog(int level, CWnd* parent = nullptr) : level_(level), template_(Template(u"level")) {
    InitModalIndirect(&template_, parent);
  }
  // The handler stays on the stack while the inner dialog runs its own loop, and goes on when that
  // loop ends. Only level 1 asks the question, so the box appears after the nested dialog has
  // gone.
  afx_msg void OnStart() {
    g_dialogLog.push_back("level " + std::to_string(level_) + " opens the next");
    NestingDialog inner(level_ + 1, this);
    INT_PTR result = inner.DoModal();
    g_dialogLog.push_back("level " + std::to_string(level_) + " got " + std::to_string(result));
    if (level_ == 1) {
      int answer = AfxMessageBox(u"Done?", MB_YESNO);
      g_dialogLog.push_back("box answered " + std::to_string(answer));
    }
  }
  DECLARE_MESSAGE_MAP()

 private:
  int level_;
  DialogTemplate template_;
};

BEGIN_MESSAGE_MAP(NestingDialog, CDialog)
  ON_BN_CLICKED(10, &NestingDialog::OnStart)
END_MESSAGE_MAP()


TEST_F(Dialogs, ModalLoopsNestInsideHandlers) {
  NestingDialog outer(1);
  auto clickStart = [] {
    // The target is looked up when the step runs, so the click goes to whichever dialog is active
    // then.
    HWND top = ::GetActiveWindow();
    ::PostMessageW(top, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(top, 10)));
  };
  backend->QueueIdleStep(clickStart);  // level 1 opens level 2
  // This step runs in the loop of level 2, while OnStart of level 1 is still waiting in DoModal.
  backend->QueueIdleStep([&] {
    g_dialogLog.push_back("level 1 is disabled: " + std::string(::IsWindowEnabled(outer.m_hWnd) ? "no" : "yes"));
    ::PostMessageW(::GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);  // ends level 2
  });
  backend->QueueMessageBoxAnswer([](const auto&) { return IDNO; });
  backend->QueueIdleStep([&] { outer.PostMessage(WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(outer.DoModal(), IDOK);
  // 2 is IDCANCEL, posted to level 2, and 7 is IDNO, the queued answer of the box.
  EXPECT_EQ(g_dialogLog, (std::vector<std::string>{"level 1 opens the next", "level 1 is disabled: yes",
                                                   "level 1 got 2", "box answered 7"}));
  EXPECT_EQ(backend->Stalls(), 0);
}

// With no step queued the loop could wait forever; the headless backend counts one stall instead,
// and DoModal gives -1 with the window already destroyed.
TEST_F(Dialogs, ModalDialogThatNobodyEndsReturnsMinusOneHeadless) {
  NestingDialog dialog(1);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(backend->Stalls(), 1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// A modeless dialog that owns itself and goes from inside its own handler.
class SelfDeleting : public CDialog {
 public:
  afx_msg void OnClose10() {
    g_dialogLog.push_back("handler destroys");
    DestroyWindow();
    g_dialogLog.push_back("handler returns");  // no member is touched after this
  }
  // Runs inside DestroyWindow, before that call returns to the handler. The object must come from
  // new, and nothing may use a member once it is deleted.
  void PostNcDestroy() override {
    g_dialogLog.push_back("deleted");
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfDeleting, CDialog)
  ON_BN_CLICKED(10, &SelfDeleting::OnClose10)
END_MESSAGE_MAP()

TEST_F(Dialogs, DestroyWindowFromInsideAHandler) {
  DialogTemplate t = Template(u"modeless");
  auto* dialog = new SelfDeleting;
  ASSERT_TRUE(dialog->CreateIndirect(&t));
  HWND hwnd = dialog->m_hWnd;
  HWND item = ::GetDlgItem(hwnd, 10);
  ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), reinterpret_cast<LPARAM>(item));
  EXPECT_FALSE(::IsWindow(hwnd));
  // The handle must have left the permanent map, or the lookup would return a pointer to the
  // deleted object.
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  EXPECT_EQ(g_dialogLog, (std::vector<std::string>{"handler destroys", "deleted", "handler returns"}));
}

TEST_F(Dialogs, OkAndCancelOnlyHideAModelessDialog) {
  DialogTemplate t = Template(u"modeless");
  CDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(&t));
  dialog.ShowWindow(SW_SHOW);
  ::SendMessageW(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(::IsWindow(dialog.m_hWnd));
  EXPECT_FALSE(dialog.IsWindowVisible());
  // Cancel left the window in existence, so it is destroyed here while its object and template are
  // still alive.
  dialog.DestroyWindow();
}

// Idle updates: the modal loop's idle message runs the update handlers.
class IdleDialog : public CDialog {
 public:
  IdleDialog() { InitModalIndirect(&template_); }
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM) {
    // FALSE leaves controls without an update handler as they are; with TRUE, item 10 would be
    // disabled.
    UpdateDialogControls(this, FALSE);
    return 0;
  }
  afx_msg void OnUpdate30(CCmdUI* ui) {
    ui->Enable(allow);
    ui->SetCheck(allow ? 1 : 0);
  }
  bool allow = false;
  DialogTemplate template_ = Template(u"idle");
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(IdleDialog, CDialog)
  ON_MESSAGE(WM_KICKIDLE, &IdleDialog::OnKickIdle)
  ON_UPDATE_COMMAND_UI(30, &IdleDialog::OnUpdate30)
END_MESSAGE_MAP()

TEST_F(Dialogs, IdleUpdatesFollowTheUpdateHandlers) {
  IdleDialog dialog;
  // An idle update has already run with allow false when this step starts, so item 30 is disabled.
  // The step flips the flag, and the next idle update, before the second step, enables and checks
  // the item.
  backend->QueueIdleStep([&] {
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, 30)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, 10)));  // no update handler, not disabled
    dialog.allow = true;
    ::PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);  // any message brings idle time again
  });
  backend->QueueIdleStep([&] {
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, 30)));
    EXPECT_EQ(::IsDlgButtonChecked(dialog.m_hWnd, 30), static_cast<UINT>(BST_CHECKED));
    dialog.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// A command that the dialog has no entry for reaches the application.
class HelpApp : public CWinApp {
 public:
  afx_msg void OnHelp() { g_dialogLog.push_back("application help"); }
  void Attach() { AttachToCurrentThread(); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HelpApp, CWinApp)
  ON_COMMAND(0xE146, &HelpApp::OnHelp)
END_MESSAGE_MAP()

TEST_F(Dialogs, UnhandledCommandGoesToTheApplication) {
  HelpApp app;
  // The application is attached to the thread before the command is sent, since the dialog has no
  // entry for it and leaves it to the thread's application.
  app.Attach();
  DialogTemplate t = Template(u"help");
  CDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(&t));
  ::SendMessageW(dialog.m_hWnd, WM_COMMAND, 0xE146, 0);
  EXPECT_EQ(g_dialogLog, std::vector<std::string>{"application help"});
  dialog.DestroyWindow();
}

}  // namespace
