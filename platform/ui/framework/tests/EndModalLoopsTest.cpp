// The program's end reaching the modal loops of the thread: each kind of loop
// the layer runs (message boxes of every button set, a framework dialog's
// DoModal, the dialog manager's DialogBox, a popup menu, a file dialog) is
// ended as its Cancel would end it, nested loops all unwind, a loop opened
// while the end is pending ends at once, and the message asked for is posted
// only once the last loop has returned.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CFileDialog.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Menus.h"
#include "platform/windows/ModalLoop.h"

namespace {

constexpr UINT kExit = WM_APP + 7;

DialogTemplate SmallDialog() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION;
  t.cx = 80;
  t.cy = 40;
  t.title = u"modal";
  return t;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class EndModalLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    headless->SetStrict(true);
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
    ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), u"main", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                              nullptr));
  }
  void TearDown() override {
    main.DestroyWindow();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    platform::ui::SetBackend(std::move(previous));
  }
  // What the program does when its exit arrives under a loop.
  void Exit() { platform::windows::EndModalLoops(main.m_hWnd, kExit, 3, 4); }
  // Whether the exit message waits in the queue (taken out when it does).
  bool ExitPosted() {
    MSG msg;
    return ::PeekMessageW(&msg, main.m_hWnd, kExit, kExit, PM_REMOVE) && msg.wParam == 3 && msg.lParam == 4;
  }

  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
  CWnd main;
};

// A message box of each button set, ended while it shows; the person's
// press that comes after the end (the first button) does not count.
struct BoxRow {
  const char* label;
  UINT type;
  int answer;
};
void PrintTo(const BoxRow& row, std::ostream* os) { *os << row.label; }

class EndedBox : public EndModalLoops, public ::testing::WithParamInterface<BoxRow> {};

TEST_P(EndedBox, AnswersAsItsCancelWould) {
  bool postedWhileOpen = true;
  backend->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& box) {
    Exit();
    postedWhileOpen = ExitPosted();
    return platform::ui::MessageBoxButtons(box.type).front();
  });
  EXPECT_EQ(::MessageBoxW(main.m_hWnd, u"Really?", u"Title", GetParam().type), GetParam().answer);
  EXPECT_FALSE(postedWhileOpen) << "the exit waits for the box";
  EXPECT_TRUE(ExitPosted()) << "and comes once it has returned";
  EXPECT_TRUE(main.IsWindowEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    ButtonSets, EndedBox,
    ::testing::Values(BoxRow{"OkAlone", MB_OK, IDOK}, BoxRow{"OkCancel", MB_OKCANCEL, IDCANCEL},
                      BoxRow{"YesNo", MB_YESNO, IDNO}, BoxRow{"YesNoWithYesAsDefault", MB_YESNO | MB_DEFBUTTON1, IDNO},
                      BoxRow{"YesNoCancel", MB_YESNOCANCEL, IDCANCEL}, BoxRow{"RetryCancel", MB_RETRYCANCEL, IDCANCEL},
                      BoxRow{"AbortRetryIgnoreTakesItsDefault", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                      BoxRow{"CancelTryContinue", MB_CANCELTRYCONTINUE, IDCANCEL}),
    [](const ::testing::TestParamInfo<BoxRow>& info) { return std::string(info.param.label); });

// A dialog whose handler opens a box: the end reaches both, inner first.
class AskingDialog : public CDialog {
 public:
  explicit AskingDialog(CWnd* parent) { InitModalIndirect(&template_, parent); }
  int boxAnswer = 0;
  bool aliveAfterBox = false;
  std::function<void()> afterBox;

 protected:
  afx_msg void OnAsk() {
    HWND self = m_hWnd;
    boxAnswer = ::MessageBoxW(m_hWnd, u"Delete?", u"Title", MB_OKCANCEL);
    aliveAfterBox = ::IsWindow(self) != FALSE;
    if (afterBox) afterBox();
  }
  DialogTemplate template_ = SmallDialog();
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(AskingDialog, CDialog)
  ON_COMMAND(100, &AskingDialog::OnAsk)
END_MESSAGE_MAP()

TEST_F(EndModalLoops, ABoxInsideADialogEndsBothAndTheExitComesAfterTheOuter) {
  AskingDialog dialog(&main);
  backend->QueueIdleStep([&] { dialog.SendMessage(WM_COMMAND, 100, 0); });
  bool postedUnderTheDialog = true;
  backend->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest&) {
    Exit();
    return IDOK;
  });
  dialog.afterBox = [&] { postedUnderTheDialog = ExitPosted(); };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.boxAnswer, IDCANCEL);
  EXPECT_TRUE(dialog.aliveAfterBox);
  EXPECT_FALSE(postedUnderTheDialog);
  EXPECT_TRUE(ExitPosted());
  EXPECT_FALSE(platform::windows::ModalLoopsRunning());
  EXPECT_EQ(backend->Stalls(), 0) << "the dialog did not wait for a step after the end";
}

TEST_F(EndModalLoops, TheDialogManagersDialogEndsWithCancel) {
  DialogTemplate t = SmallDialog();
  platform::windows::SetModalIdleHook([&](HWND) {
    Exit();
    return true;
  });
  INT_PTR result = ::DialogBoxIndirectParamW(nullptr, &t, main.m_hWnd, &PlainDialogProc, 0);
  platform::windows::SetModalIdleHook(nullptr);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(ExitPosted());
  EXPECT_TRUE(main.IsWindowEnabled());
}

TEST_F(EndModalLoops, APopupMenuChoosesNothing) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, 40, u"Item");
  // The person picks the item, but only after the end reached the menu.
  platform::windows::SetMenuTracker([&](HMENU, HWND, POINT) {
    Exit();
    return 40u;
  });
  BOOL chosen = ::TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, main.m_hWnd, nullptr);
  platform::windows::SetMenuTracker(nullptr);
  EXPECT_EQ(chosen, 0);
  EXPECT_TRUE(ExitPosted());
  ::DestroyMenu(menu);
}

TEST_F(EndModalLoops, ALoopOpenedWhileTheEndIsPendingEndsAtOnce) {
  // The handler goes on once its box returned and opens more: a file
  // dialog and another box. Neither is shown, and the exit still waits for
  // the outer box.
  backend->QueueFileDialogAnswer(std::u16string(u"/tmp/chosen.txt"));
  INT_PTR fileAnswer = 0;
  int secondBox = 0;
  std::size_t boxesShown = 0;
  backend->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest&) {
    Exit();
    CFileDialog chooser(TRUE, nullptr, nullptr, 0, u"All|*.*||", &main);
    fileAnswer = chooser.DoModal();
    secondBox = ::MessageBoxW(main.m_hWnd, u"And this?", u"Title", MB_YESNO);
    boxesShown = backend->MessageBoxes().size();
    EXPECT_FALSE(ExitPosted());
    return IDOK;
  });
  EXPECT_EQ(::MessageBoxW(main.m_hWnd, u"First?", u"Title", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(fileAnswer, IDCANCEL);
  EXPECT_EQ(secondBox, IDNO);
  EXPECT_EQ(boxesShown, 0u) << "only the first box was on the screen, and it had not returned yet";
  EXPECT_TRUE(backend->FileDialogs().empty());
  EXPECT_TRUE(ExitPosted());

  // Over: the next box is the person's again.
  backend->QueueMessageBoxAnswer([](const platform::ui::MessageBoxRequest&) { return IDOK; });
  EXPECT_EQ(::MessageBoxW(main.m_hWnd, u"Later?", u"Title", MB_OKCANCEL), IDOK);
  EXPECT_FALSE(ExitPosted());
}

TEST_F(EndModalLoops, WithNoLoopRunningTheMessageIsPostedAtOnce) {
  EXPECT_FALSE(platform::windows::ModalLoopsRunning());
  Exit();
  EXPECT_TRUE(ExitPosted());
}

}  // namespace
