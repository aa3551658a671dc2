// Message boxes through the backend: answers a test queues, the owner
// disabled while the box is open, the default button when nothing answers,
// and bad types refused as on Windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/LastError.h"
#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"

namespace {

// Runs message boxes against a headless backend that each test gets fresh and that is swapped out
// again afterwards. A test queues callbacks that act as the person's answer, calls MessageBoxW or
// AfxMessageBox, and then compares the returned button with what the backend recorded. Each
// callback runs while the box is open, which is how the tests look at the disabled owner and the
// activation. WindowWithControls supplies nested controls for the test about modality and focus.
class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    // The raw pointer is taken before the move, since SetBackend takes over the ownership. It is
    // good until TearDown puts the previous backend back.
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
  }
  void TearDown() override { platform::ui::SetBackend(std::move(previous)); }
  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
};

TEST_F(MessageBoxes, QueuedAnswerSeesTheBoxAndTheOwnerDisabled) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", 0, 0, 0, 1, 1, nullptr, nullptr));
  // Starts as true so that the check below fails if the callback does not run.
  bool ownerEnabledDuringBox = true;
  backend->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& box) {
    ownerEnabledDuringBox = ::IsWindowEnabled(owner.m_hWnd) != FALSE;
    EXPECT_EQ(box.text, u"Delete?");
    EXPECT_EQ(box.caption, u"Title");
    return IDCANCEL;
  });
  EXPECT_EQ(::MessageBoxW(owner.m_hWnd, u"Delete?", u"Title", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_FALSE(ownerEnabledDuringBox);
  EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));
  EXPECT_EQ(backend->UnansweredMessageBoxes(), 0);
  owner.DestroyWindow();
}

TEST_F(MessageBoxes, DefaultButtonWhenNothingAnswersOrTheAnswerIsNotAButton) {
  struct Row {
    const char* label;
    UINT type;
    // Zero can mark an empty queue because no button has that id.
    int queued;  // 0: nothing queued
    int expected;
  } rows[] = {
      {"OK box, nothing queued", MB_OK, 0, IDOK},
      {"Yes/No with No the default", MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {"default past the last button takes the first", MB_OKCANCEL | MB_DEFBUTTON3, 0, IDOK},
      {"answer Yes to an OK/Cancel box", MB_OKCANCEL, IDYES, IDOK},
  };
  // Runs on across the rows because the backend's counter is not reset between them: 1 after the
  // first row, 4 after the last.
  int unanswered = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.queued != 0) backend->QueueMessageBoxAnswer([&](const auto&) { return row.queued; });
    EXPECT_EQ(::MessageBoxW(nullptr, u"text", nullptr, row.type), row.expected);
    EXPECT_EQ(backend->UnansweredMessageBoxes(), ++unanswered);
  }
  EXPECT_EQ(backend->MessageBoxes().front().request.caption, u"Error");  // null caption
}

// Without a display nobody answers: the person reads the box's caption and
// text, in their language, on the error output.
TEST_F(MessageBoxes, AnUnansweredBoxIsWrittenToStderrInUtf8) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(::MessageBoxW(nullptr, u"Ger\u00e4t nicht gefunden", u"Aktualisierung", MB_OK | MB_ICONERROR), IDOK);
  std::string written = ::testing::internal::GetCapturedStderr();
  // The a-umlaut U+00E4 becomes the two bytes C3 A4. The hex escape ends at the t, which is no hex
  // digit, so the literal needs no split.
  EXPECT_NE(written.find("Aktualisierung: \"Ger\xc3\xa4t nicht gefunden\""), std::string::npos) << written;
}

TEST_F(MessageBoxes, RefusedArguments) {
  ::SetLastError(0);
  // The button types run from 0 to 6, so 7 is the first value that names no set of buttons.
  EXPECT_EQ(::MessageBoxW(nullptr, u"x", u"y", 7), 0);
  EXPECT_EQ(::GetLastError(), 1438u);  // ERROR_INVALID_MSGBOX_STYLE
  EXPECT_EQ(::MessageBoxW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xDEAD0)), u"x", u"y", MB_OK), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Both calls were turned down before a box reached the backend, so nothing is recorded.
  EXPECT_TRUE(backend->MessageBoxes().empty());
}

TEST_F(MessageBoxes, FrameworkBoxTakesTheApplicationNameAndMainWindow) {
  CWinApp app(u"Wanderhawk Connect");
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), u"main", 0, 0, 0, 1, 1, nullptr, nullptr));
  // AfxMessageBox is passed only the text; the caption comes from the application's name and the
  // owner from this pointer.
  app.m_pMainWnd = &main;
  backend->QueueMessageBoxAnswer([](const auto&) { return IDOK; });
  EXPECT_EQ(AfxMessageBox(u"Wrong build. Invalid settings."), IDOK);
  auto boxes = backend->MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.caption, u"Wanderhawk Connect");
  EXPECT_EQ(boxes[0].request.owner, main.m_hWnd);
  EXPECT_EQ(boxes[0].request.type, MB_OK);
  // The application object is declared first and so outlives main; clearing the pointer keeps it
  // from referring to a window that is gone.
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

// A window of the tests with controls: an edit-like control (10), a button
// (11) and a child page (20) holding a control of its own (21).
class WindowWithControls {
 public:
  WindowWithControls() {
    // The static runs the registration once for the process, however many windows are built. A
    // second RegisterClassW for the same name would fail.
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &::DefWindowProcW;
      wc.lpszClassName = u"BoxTestControl";
      return ::RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.cx = 120;
    t.cy = 60;
    t.title = u"window";
    dialog = ::CreateDialogIndirectParamW(nullptr, &t, nullptr, &Proc, 0);
    edit = Control(dialog, 10);
    button = Control(dialog, 11);
    page = ::CreateWindowExW(0, u"BoxTestControl", u"", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, dialog,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(20)), nullptr, nullptr);
    inPage = Control(page, 21);
  }
  // Destroying the dialog also destroys its controls, the page and the control inside the page.
  ~WindowWithControls() { ::DestroyWindow(dialog); }
  HWND dialog, edit, button, page, inPage;

 private:
  // True for WM_INITDIALOG leaves the initial focus to the dialog manager; zero for the rest asks
  // for the default handling.
  static INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
  static HWND Control(HWND parent, int id) {
    return ::CreateWindowExW(0, u"BoxTestControl", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 40, 12, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  }
};

TEST_F(MessageBoxes, ABoxNamingAControlIsModalToItsWindowAndTheFocusComesBackAfterwards) {
  WindowWithControls window;
  ::SetActiveWindow(window.dialog);
  ::SetFocus(window.edit);
  bool windowEnabled = true;
  // Begins as the dialog, so the later comparison with null shows that the callback ran and saw a
  // different state.
  HWND activeDuringBox = window.dialog;
  backend->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& box) {
    EXPECT_EQ(box.owner, window.dialog) << "the box is modal to the top-level window";
    windowEnabled = ::IsWindowEnabled(window.dialog) != FALSE;
    activeDuringBox = ::GetActiveWindow();
    return IDCANCEL;
  });
  // The handle passed is two levels down, a control in a page in the dialog, so the owner must be
  // found by climbing to the top-level window.
  EXPECT_EQ(::MessageBoxW(window.inPage, u"Give up?", u"Title", MB_OKCANCEL), IDCANCEL);
  EXPECT_FALSE(windowEnabled);
  EXPECT_EQ(activeDuringBox, nullptr) << "the box has the activation";
  EXPECT_TRUE(::IsWindowEnabled(window.dialog));
  EXPECT_EQ(::GetActiveWindow(), window.dialog);
  EXPECT_EQ(::GetFocus(), window.edit) << "typing goes where it went before the box";
}

TEST_F(MessageBoxes, TheFrameworkBoxConcernsTheWindowOfTheMainWindowThePersonIsIn) {
  CWinApp app(u"Wanderhawk Connect");
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), u"main", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr));
  app.m_pMainWnd = &main;
  CWnd child;
  // For a popup the parent argument sets the owner, which ties this window to main. The next
  // window gets none, and that is the only difference that matters here.
  ASSERT_TRUE(child.CreateEx(0, AfxRegisterWndClass(0), u"owned", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, main.m_hWnd,
                             nullptr));
  CWnd stranger;
  ASSERT_TRUE(stranger.CreateEx(0, AfxRegisterWndClass(0), u"not owned", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr,
                                nullptr));
  // One answer for each of the two boxes below; they are used up in turn.
  backend->QueueMessageBoxAnswer([](const auto&) { return IDOK; });
  backend->QueueMessageBoxAnswer([](const auto&) { return IDOK; });
  ::SetActiveWindow(child.m_hWnd);
  AfxMessageBox(u"From the owned window");
  ::SetActiveWindow(stranger.m_hWnd);
  AfxMessageBox(u"From elsewhere");
  auto boxes = backend->MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].request.owner, child.m_hWnd);
  EXPECT_EQ(boxes[1].request.owner, main.m_hWnd);
  // The stranger was active before the second box, yet main is active after it, so activation
  // follows the box's owner and not the window that had it before.
  EXPECT_EQ(::GetActiveWindow(), main.m_hWnd) << "the box's owner is active once it closed";
  app.m_pMainWnd = nullptr;
  // The owned window is destroyed before main, because destroying an owner takes its owned windows
  // along.
  stranger.DestroyWindow();
  child.DestroyWindow();
  main.DestroyWindow();
}

}  // namespace
