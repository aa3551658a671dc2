/*
 * Drives the dialog manager from template to result: creating controls, keyboard navigation, modal
 * loops, destruction inside handlers, resource templates, number parsing and the return of focus.
 * Sample builds a template whose controls are run by ItemProc, which answers by its window text,
 * while RecordingProc is the dialog procedure and writes what it sees into the test's Recorder.
 * Both log destruction to the shared g_log, which the fixture clears before each test. Modal
 * dialogs block their caller, so tests install an idle hook beforehand and act as the user from
 * inside it; the fixture removes that hook afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/files/Resources.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"

namespace {

// What reached the procedures of this file, in order: "<id>:<message>".
std::vector<std::string> g_log;

std::string Name(UINT msg) {
  switch (msg) {
    case WM_DESTROY: return "destroy";
    case WM_NCDESTROY: return "ncdestroy";
    case WM_SETFOCUS: return "setfocus";
    case WM_KILLFOCUS: return "killfocus";
    case WM_INITDIALOG: return "initdialog";
    case WM_COMMAND: return "command";
    default: return std::to_string(msg);
  }
}

// A control for the dialog tests. Its text says what it is: "def" a default
// push button, "push" a push button, "radio" an auto radio button, "edit" an
// edit that wants characters and arrows; anything else a static.
LRESULT CALLBACK ItemProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Logged before any handling, so entries stand in order of arrival.
  if (msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_SETFOCUS || msg == WM_KILLFOCUS)
    g_log.push_back(std::to_string(GetDlgCtrlID(hwnd)) + ":" + Name(msg));
  WCHAR text[16] = {};
  // The text is fetched only for the two messages that depend on it. On Windows, reading the text
  // of a window in the same process sends WM_GETTEXT to this very procedure, so fetching it for
  // every message would recurse without end.
  if (msg == WM_GETDLGCODE || msg == BM_CLICK) GetWindowTextW(hwnd, text, 16);
  std::u16string kind(text);
  switch (msg) {
    case WM_GETDLGCODE:
      // These codes are what the dialog manager goes by when it decides who gets Enter, the arrows
      // and the focus; the window class plays no part.
      if (kind == u"def") return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == u"push") return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (kind == u"radio") return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == u"edit") return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      return DLGC_STATIC;
    // The check state lives in the window's user data, which starts at 0, unchecked.
    case BM_SETCHECK: SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam)); return 0;
    case BM_GETCHECK: return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    case BM_CLICK:
      // Checks this radio and clears the others with ids from 100 to 199 before the parent is
      // told, so the parent's handler already sees the new state. The window is not touched after
      // the notice, since that handler may destroy it.
      if (kind == u"radio") CheckRadioButton(GetParent(hwnd), 100, 199, GetDlgCtrlID(hwnd));
      SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                   reinterpret_cast<LPARAM>(hwnd));
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static initialiser runs once per process, which matters because registering the same class
    // name a second time would fail.
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ItemProc;
      wc.lpszClassName = u"WhTestItem";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_log.clear();
  }
  // The hooks capture locals of the test by reference, so none may stay installed once the test
  // has returned.
  void TearDown() override { platform::windows::SetModalIdleHook(nullptr); }

  // Positions and the fixed size of 50 by 14 are in dialog units, not pixels.
  static DialogItemTemplate Item(DWORD id, std::u16string text, DWORD style, short x, short y) {
    DialogItemTemplate item;
    item.id = id;
    item.className = u"WhTestItem";
    item.text = std::move(text);
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = 50;
    item.cy = 14;
    return item;
  }

  // OK (default), Cancel, an edit, a disabled button, a hidden one, three radios, a static.
  static DialogTemplate Sample(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE) {
    DialogTemplate t;
    t.style = style;
    t.cx = 200;
    t.cy = 100;
    t.title = u"Sample";
    // The order of the list is the tab order, and each WS_GROUP starts a group that runs to the
    // next one. The radios 100 to 102 therefore form one group, closed by the label 20.
    t.items = {Item(10, u"edit", WS_TABSTOP | WS_GROUP, 7, 7),
               Item(11, u"push", WS_TABSTOP | WS_DISABLED, 7, 25),
               Item(12, u"push", WS_TABSTOP & 0, 7, 43),
               Item(13, u"push", WS_TABSTOP, 7, 61),
               Item(100, u"radio", WS_TABSTOP | WS_GROUP, 70, 7),
               Item(101, u"radio", 0, 70, 25),
               Item(102, u"radio", 0, 70, 43),
               Item(20, u"label", WS_GROUP, 70, 61),
               Item(IDOK, u"def", WS_TABSTOP | WS_GROUP, 140, 7),
               Item(IDCANCEL, u"push", WS_TABSTOP, 140, 25)};
    // Item makes each control visible, so the flag has to be taken off afterwards.
    t.items[3].style &= ~static_cast<DWORD>(WS_VISIBLE);  // 13 hidden
    return t;
  }
};

// Holds both what RecordingProc saw and how it should react to a command. The dialog keeps only a
// pointer to it, so it must outlive the dialog.
struct Recorder {
  std::vector<UINT> commands;
  WPARAM initFocus = 0;
  LPARAM initParam = 0;
  bool destroyOnCommand = false;
  bool endOnCommand = false;
  std::function<void(HWND, int)> onCommand;
};

INT_PTR CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The Recorder arrives as the creation parameter and is kept in the dialog's own slot. Messages
  // that come before WM_INITDIALOG, or a parameter of 0, find a null pointer and are left to the
  // default handling.
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!r) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      r->initFocus = wParam;
      r->initParam = lParam;
      // TRUE lets the dialog manager put the focus on the control it named in wParam.
      return TRUE;
    case WM_COMMAND:
      r->commands.push_back(LOWORD(wParam));
      // The command is recorded first, then the callback runs, then the window may be destroyed or
      // ended. The Recorder belongs to the test, so it can still be read after the window is gone.
      if (r->onCommand) r->onCommand(hwnd, LOWORD(wParam));
      if (r->destroyOnCommand) DestroyWindow(hwnd);
      if (r->endOnCommand) EndDialog(hwnd, LOWORD(wParam));
      return TRUE;
    case WM_DESTROY:
    // Returning FALSE leaves the teardown to the default handling; the entry only marks where the
    // dialog stands among its controls.
    case WM_NCDESTROY: g_log.push_back("dialog:" + Name(msg)); return FALSE;
    default: return FALSE;
  }
}

TEST_F(DialogTest, CreatesControlsInDialogUnitsAndInitialises) {
  Recorder r;
  DialogTemplate t = Sample();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(r.initParam, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.initFocus, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 10)));  // first tab stop
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 10));
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 13)));

  RECT client;
  GetClientRect(dialog, &client);
  // A horizontal unit is a quarter of 6 pixels and a vertical one an eighth of 13, so 200 units
  // across give 300 pixels and 100 down give 163.
  EXPECT_EQ(client.right, 200 * 6 / 4);
  EXPECT_EQ(client.bottom, 100 * 13 / 8 + 1);  // 162.5 rounds up
  RECT item;
  GetWindowRect(GetDlgItem(dialog, IDOK), &item);
  // Turns the two corners from screen into client coordinates, so they can be compared with the
  // template's.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&item), 2);
  // 140 * 6 / 4 = 210, and the width is 50 * 6 / 4 = 75. The height comes from two edges rounded
  // separately, so it can differ from rounding 14 units alone.
  EXPECT_EQ(item.left, 210);
  EXPECT_EQ(item.top, 11);  // 7 * 13 / 8 = 11.4
  EXPECT_EQ(item.right - item.left, 75);
  EXPECT_EQ(item.bottom - item.top, 23);  // (7 + 14) * 13 / 8 = 34.1 -> 34, minus 11

  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
  DestroyWindow(dialog);
}

TEST_F(DialogTest, UnknownControlClassFailsTheDialog) {
  DialogTemplate t = Sample();
  // One control that cannot be created is enough to fail the whole dialog, though the two before
  // it are good.
  t.items[2].className = u"NoSuchClass";
  SetLastError(0);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, nullptr, nullptr, RecordingProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DialogTest, KeyboardNavigation) {
  Recorder r;
  DialogTemplate t = Sample();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  ASSERT_NE(dialog, nullptr);
  // Hands a key press for the focused control straight to IsDialogMessageW, with no queue between,
  // and returns the id of the control focused afterwards.
  auto key = [&](WPARAM vk) {
    MSG msg{GetFocus(), WM_KEYDOWN, vk, 0, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &msg));
    return GetDlgCtrlID(GetFocus());
  };
  // Tab skips the disabled (11), non-tab-stop (12) and hidden (13) controls
  // and the radios after the first; it wraps round.
  EXPECT_EQ(key(VK_TAB), 100);
  // The label 20 lies between the radios and OK but is no tab stop, so it is passed over.
  EXPECT_EQ(key(VK_TAB), IDOK);
  EXPECT_EQ(key(VK_TAB), IDCANCEL);
  EXPECT_EQ(key(VK_TAB), 10);
  // Shift is read from the key state, not from the message, so it must be released again or the
  // later keys would count as shifted.
  platform::windows::SetKeyState(VK_SHIFT, true);
  EXPECT_EQ(key(VK_TAB), IDCANCEL);
  platform::windows::SetKeyState(VK_SHIFT, false);

  // Arrows move within the radio group and click the radio they reach.
  SetFocus(GetDlgItem(dialog, 100));
  EXPECT_EQ(key(VK_DOWN), 101);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 101), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(key(VK_DOWN), 102);
  EXPECT_EQ(key(VK_DOWN), 100);  // wraps within the group
  // Up from the first radio wraps to the last one, the reverse of the step before.
  EXPECT_EQ(key(VK_UP), 102);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 100), static_cast<UINT>(BST_UNCHECKED));
  // The edit wants its arrows.
  SetFocus(GetDlgItem(dialog, 10));
  // The edit asks for arrows through its dialog code, so the key goes to it and the focus stays;
  // the message still counts as handled.
  EXPECT_EQ(key(VK_DOWN), 10);

  // The radios clicked by the arrows sent commands of their own, which must not mix with those
  // checked below.
  r.commands.clear();
  key(VK_RETURN);  // from the edit: the default button
  SetFocus(GetDlgItem(dialog, IDCANCEL));
  key(VK_RETURN);  // a focused push button is clicked itself
  key(VK_ESCAPE);
  EXPECT_EQ(r.commands, (std::vector<UINT>{IDOK, IDCANCEL, IDCANCEL}));

  // DM_SETDEFID moves the default; Enter follows it.
  SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
  // Focus has to leave Cancel first: a focused push button answers Enter itself, and the result
  // would be IDCANCEL whether or not the default had moved.
  SetFocus(GetDlgItem(dialog, 10));
  r.commands.clear();
  key(VK_RETURN);
  EXPECT_EQ(r.commands, std::vector<UINT>{IDCANCEL});

  // Messages for other windows are not the dialog's.
  MSG other{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  // A message with no window belongs neither to the dialog nor to a control in it, so the caller
  // must dispatch it.
  EXPECT_FALSE(IsDialogMessageW(dialog, &other));
  DestroyWindow(dialog);
}

TEST_F(DialogTest, ModalLoopEndsWithEndDialogAndReenablesTheOwner) {
  DialogTemplate ownerTemplate = Sample();
  Recorder ownerRecorder;
  HWND owner = CreateDialogIndirectParamW(nullptr, &ownerTemplate, nullptr, RecordingProc,
                                          reinterpret_cast<LPARAM>(&ownerRecorder));
  ASSERT_NE(owner, nullptr);

  Recorder r;
  r.endOnCommand = true;
  bool ownerDisabledMeanwhile = false;
  int idles = 0;
  // The hook runs when the modal loop has nothing left to do. The owner's state is sampled here
  // because it is disabled only while that loop runs.
  platform::windows::SetModalIdleHook([&](HWND modal) {
    ++idles;
    ownerDisabledMeanwhile = !IsWindowEnabled(owner);
    // Press Escape in the dialog, as a person would.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindowVisible(modal));
    return true;
  });
  // The template lacks WS_VISIBLE, yet the hook finds the dialog visible: the modal call shows it
  // before it first idles.
  DialogTemplate t = Sample(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  // The owner given is a control inside the first dialog, and it is the dialog around it that gets
  // disabled. Escape becomes the command IDCANCEL, the handler passes that to EndDialog, and so it
  // becomes the result.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, GetDlgItem(owner, 10), RecordingProc, reinterpret_cast<LPARAM>(&r)),
            IDCANCEL);
  // A single idle is enough, as the key posted there ends the loop.
  EXPECT_EQ(idles, 1);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(r.commands, std::vector<UINT>{IDCANCEL});
  DestroyWindow(owner);
}

TEST_F(DialogTest, ModalLoopsNestInHandlers) {
  // The outer modal dialog's OK handler opens a second modal dialog; the idle
  // hook answers the inner one first, then the outer one.
  Recorder inner;
  inner.endOnCommand = true;
  Recorder outer;
  INT_PTR innerResult = 0;
  DialogTemplate t = Sample(WS_POPUP | WS_CAPTION);
  // OK runs a whole inner modal loop before this handler goes on to end the outer dialog. Adding
  // 1000 keeps the outer result, 1001 for IDOK, apart from the inner one.
  outer.onCommand = [&](HWND hwnd, int id) {
    if (id == IDOK) {
      innerResult = DialogBoxIndirectParamW(nullptr, &t, hwnd, RecordingProc, reinterpret_cast<LPARAM>(&inner));
      EXPECT_TRUE(IsWindowEnabled(hwnd));  // enabled again once the inner loop ended
    }
    EndDialog(hwnd, 1000 + id);
  };
  std::vector<HWND> driven;
  platform::windows::SetModalIdleHook([&](HWND modal) {
    // The hook is entered again while its first call is still waiting: sending OK to the outer
    // dialog returns only after the inner loop has ended. So the list holds the outer dialog first
    // and the inner one second, which then gets Cancel.
    driven.push_back(modal);
    SendMessageW(modal, WM_COMMAND, MAKEWPARAM(driven.size() == 1 ? IDOK : IDCANCEL, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&outer)), 1000 + IDOK);
  EXPECT_EQ(innerResult, IDCANCEL);
  ASSERT_EQ(driven.size(), 2u);
  EXPECT_NE(driven[0], driven[1]);
  EXPECT_FALSE(IsWindow(driven[0]));
  EXPECT_FALSE(IsWindow(driven[1]));
}

TEST_F(DialogTest, QuitInsideAModalLoopReachesTheOuterLoop) {
  Recorder r;
  platform::windows::SetModalIdleHook([&](HWND) {
    // The loop that takes WM_QUIT ends with result 0 and must put the message back with its code,
    // or the program's main loop would not learn that it should stop.
    PostQuitMessage(7);
    return true;
  });
  DialogTemplate t = Sample();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r)), 0);
  platform::windows::SetModalIdleHook(nullptr);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(DialogTest, DestroyWindowFromInsideAHandler) {
  Recorder r;
  r.destroyOnCommand = true;
  DialogTemplate t = Sample();
  // Two controls keep the expected destruction log short.
  t.items.resize(2);  // the edit and the disabled button
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  ASSERT_NE(dialog, nullptr);
  // Creation gave the edit the focus, which was logged; only the teardown is wanted here.
  g_log.clear();
  // The procedure destroys its own window while handling the command; the
  // dialog manager must not touch the window afterwards.
  EXPECT_EQ(SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), 0), TRUE);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(GetFocus(), nullptr);
  // The dialog hears WM_DESTROY before its controls and WM_NCDESTROY after them, and each control
  // is finished before the next begins. No killfocus entry is expected for the edit, although it
  // had the focus.
  EXPECT_EQ(g_log, (std::vector<std::string>{"dialog:destroy", "10:destroy", "10:ncdestroy", "11:destroy",
                                             "11:ncdestroy", "dialog:ncdestroy"}));
  // A modal dialog destroyed by its own handler ends its loop with 0.
  platform::windows::SetModalIdleHook([&](HWND modal) {
    // The Recorder still has destroyOnCommand set, so this command destroys the dialog without any
    // call to EndDialog.
    SendMessageW(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r)), 0);
}

TEST_F(DialogTest, CloseBecomesCancel) {
  Recorder r;
  DialogTemplate t = Sample();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  // The close request comes back as a Cancel command; pumping delivers it if it was posted and not
  // sent directly.
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(r.commands, std::vector<UINT>{IDCANCEL});
  // EndDialog on a modeless dialog only hides it.
  EXPECT_TRUE(EndDialog(dialog, 5));
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(IsWindowVisible(dialog));
  // Whoever created a modeless dialog has to destroy it, since EndDialog leaves the window in
  // existence.
  DestroyWindow(dialog);
  SetLastError(0);
  EXPECT_FALSE(EndDialog(dialog, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DialogTest, TemplatesComeFromTheProgramsResources) {
  Recorder r;
  // A null module stands for the program itself, whose resources hold a template numbered 100.
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  ASSERT_NE(dialog, nullptr);
  WCHAR title[32];
  GetWindowTextW(dialog, title, 32);
  EXPECT_EQ(std::u16string(title), u"From resources");
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 10));
  RECT rc;
  GetWindowRect(dialog, &rc);
  EXPECT_EQ(rc.left, 15);  // 10 dialog units from the screen's origin (no owner)
  DestroyWindow(dialog);

  platform::windows::SetModalIdleHook([](HWND modal) {
    // Enter in the edit presses the default button, so the result is IDOK.
    PostMessageW(GetDlgItem(modal, 10), WM_KEYDOWN, VK_RETURN, 0);
    return true;
  });
  r.endOnCommand = true;
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r)), IDOK);

  SetLastError(0);
  // A missing template gives -1, which sets it apart from the 0 of a loop that ended without a
  // result.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(101), nullptr, RecordingProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

struct IntCase {
  const char* name;
  const char16_t* text;
  BOOL isSigned;
  UINT value;
  BOOL translated;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

// Takes the class registration and log clearing from DialogTest and adds the table row as
// parameter.
class DialogItemInt : public DialogTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(DialogItemInt, Translates) {
  const IntCase& c = GetParam();
  Recorder r;
  DialogTemplate t = Sample();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  SetDlgItemTextW(dialog, 20, c.text);
  // Starts at 2, neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check.
  BOOL translated = 2;
  EXPECT_EQ(GetDlgItemInt(dialog, 20, &translated, c.isSigned), c.value);
  EXPECT_EQ(translated, c.translated);
  DestroyWindow(dialog);
}

// The limits are tested on both sides: 4294967295 is the largest 32-bit value and one more fails,
// while 2147483648 is one above the signed maximum. Failures return 0, so only the flag can tell
// them from a real zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogItemInt,
    ::testing::Values(IntCase{"plain", u"42", FALSE, 42, TRUE}, IntCase{"blanks around", u"  42 ", FALSE, 42, TRUE},
                      IntCase{"negative signed", u"-5", TRUE, static_cast<UINT>(-5), TRUE},
                      IntCase{"negative unsigned", u"-5", FALSE, 0, FALSE},
                      IntCase{"largest unsigned", u"4294967295", FALSE, 4294967295u, TRUE},
                      IntCase{"unsigned overflow", u"4294967296", FALSE, 0, FALSE},
                      IntCase{"signed overflow", u"2147483648", TRUE, 0, FALSE},
                      IntCase{"letters after", u"12ab", FALSE, 0, FALSE}, IntCase{"empty", u"", FALSE, 0, FALSE},
                      IntCase{"sign alone", u"-", TRUE, 0, FALSE}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace

namespace {

// A dialog becoming active again gives the focus back to the control that
// last had it, whatever took the activation or the focus meanwhile; with
// none, to the first tab stop.
enum class Away { kOwnedDialogShownThenHidden, kOtherWindowThenRaised, kDisabledUnderABox, kNeverFocused };
struct AwayRow {
  const char* label;
  Away away;
  int focusedBefore;  // 0: nothing was focused in the dialog
  int expected;
};
void PrintTo(const AwayRow& row, std::ostream* os) { *os << row.label; }

class FocusComesBack : public DialogTest, public ::testing::WithParamInterface<AwayRow> {};

TEST_P(FocusComesBack, WhenTheDialogIsActiveAgain) {
  const AwayRow& row = GetParam();
  Recorder r;
  DialogTemplate t = Sample();
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
  ASSERT_NE(dialog, nullptr);
  SetActiveWindow(dialog);
  if (row.focusedBefore != 0) {
    SetFocus(GetDlgItem(dialog, row.focusedBefore));
  } else {
    // Creating the dialog already focused its first tab stop, so focus and activation are both
    // taken away to make the "nothing focused" state.
    SetFocus(nullptr);
    SetActiveWindow(nullptr);
  }
  HWND other = nullptr;
  switch (row.away) {
    case Away::kOwnedDialogShownThenHidden: {
      other = CreateDialogIndirectParamW(nullptr, &t, dialog, RecordingProc, reinterpret_cast<LPARAM>(&r));
      ASSERT_NE(other, nullptr);
      ShowWindow(other, SW_SHOW);
      // The case proves something only if the activation really left the first dialog. Hiding the
      // owned one must then hand it back to the owner.
      ASSERT_EQ(GetActiveWindow(), other);
      ShowWindow(other, SW_HIDE);
      break;
    }
    case Away::kOtherWindowThenRaised:
    case Away::kNeverFocused: {
      other = CreateDialogIndirectParamW(nullptr, &t, nullptr, RecordingProc, reinterpret_cast<LPARAM>(&r));
      ASSERT_NE(other, nullptr);
      SetActiveWindow(other);
      // The focus is placed in the other dialog on purpose, so the first one has to remember its
      // own control and cannot rely on the current focus.
      SetFocus(GetDlgItem(other, IDOK));
      SetForegroundWindow(dialog);
      break;
    }
    case Away::kDisabledUnderABox:
      // What a box does to the window it concerns: the window loses the
      // activation and is disabled (which takes its focus), then the box
      // closes and gives both back.
      SetActiveWindow(nullptr);
      EnableWindow(dialog, FALSE);
      // Disabling the dialog takes the focus from the control inside it, so what returns below
      // must have been remembered.
      EXPECT_EQ(GetFocus(), nullptr);
      EnableWindow(dialog, TRUE);
      SetActiveWindow(dialog);
      break;
  }
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, row.expected));
  // The other dialog goes first, as in one case it is owned by the dialog under test. It stays
  // null when only a box was imitated.
  if (other != nullptr) DestroyWindow(other);
  DestroyWindow(dialog);
}

// The first three rows focus a control other than 10, the first tab stop, so falling back to that
// one would fail them. Only the last row expects it.
INSTANTIATE_TEST_SUITE_P(
    Ways, FocusComesBack,
    ::testing::Values(AwayRow{"AnOwnedDialogClosing", Away::kOwnedDialogShownThenHidden, 100, 100},
                      AwayRow{"TheWindowRaisedAfterAnother", Away::kOtherWindowThenRaised, IDCANCEL, IDCANCEL},
                      AwayRow{"ABoxClosingAfterItDisabledTheWindow", Away::kDisabledUnderABox, 100, 100},
                      AwayRow{"NothingFocusedGivesTheFirstTabStop", Away::kNeverFocused, 0, 10}),
    [](const ::testing::TestParamInfo<AwayRow>& info) { return std::string(info.param.label); });

}  // namespace
