/*
 * Drives a program's windows from a test by finding a control, sending or posting the messages a
 * person's action would cause, and draining the queue through PumpUntilIdle before returning. The
 * constructor puts a strict headless backend in place and points the dialog manager's idle hook
 * and the menu tracker at it; the destructor undoes this. Answers, menu choices and steps are only
 * queued in that backend and used up later, when a box, menu or idle modal loop asks for them.
 * They must therefore be queued before the action that opens the box, menu or dialog.
 */
#include "platform/ui/backend/TestDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/ui/controls/ListBox.h"
#include "platform/ui/controls/SysLink.h"
#include "platform/ui/controls/ToolBar.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Menus.h"
#include "platform/time/Clock.h"

namespace platform::ui {

namespace {

// List messages (values as on Windows; the controls define them too).
constexpr UINT kLvmSetItemState = 0x1000 + 43;
constexpr UINT kLvifState = 0x0008;
constexpr UINT kLvisFocused = 0x0001;
constexpr UINT kLvisSelected = 0x0002;
constexpr UINT kLvisStateImageMask = 0xF000;

// LVITEMW's layout, for LVM_SETITEMSTATE.
struct ListItem {
  // The list view reads this struct through a bare address in LPARAM, so the order and types of
  // the fields must stay as they are, including those that SetListItemState leaves zero.
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
};

// The result is in client coordinates, x in the low word and y in the high word: a client area of
// 81 by 24 gives (40, 12).
LPARAM CentreOf(HWND hwnd) {
  RECT rect{};
  ::GetClientRect(hwnd, &rect);
  return MAKELPARAM((rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2);
}

// Changes just the state bits named in mask; the row's other bits keep their values. A zero reply
// from the list comes back as false.
bool SetListItemState(HWND list, int row, UINT state, UINT mask) {
  ListItem item{};
  item.mask = kLvifState;
  item.iItem = row;
  item.state = state;
  item.stateMask = mask;
  return ::SendMessageW(list, kLvmSetItemState, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
}

}  // namespace

TestDriver::TestDriver() {
  auto headless = std::make_unique<HeadlessBackend>();
  // Without strict mode Idle would wait for a message once the steps run out, and the branch below
  // that ends the dialog would not be reached.
  headless->SetStrict(true);
  // The raw pointer has to be taken before the move, which leaves headless null. The driver does
  // not own the backend through it.
  backend_ = headless.get();
  previous_ = SetBackend(std::move(headless));
  // The dialog manager's modal loops take their steps from the backend too; a
  // loop with nothing left to do ends.
  platform::windows::SetModalIdleHook([this](HWND modal) {
    if (backend_->Idle(modal)) return true;
    std::fprintf(stderr, "TestDriver: modal loop with nothing left to do; it ends with -1\n");
    ::EndDialog(modal, -1);
    return true;
  });
  // The tracker callback carries no flags, so 0 is passed on; the choice comes from the same queue
  // that ChooseNextMenuCommand fills.
  platform::windows::SetMenuTracker(
      [this](HMENU menu, HWND owner, POINT at) { return backend_->TrackPopupMenu(menu, 0, at, owner); });
}

TestDriver::~TestDriver() {
  // Both hooks call through this and backend_, so they are removed before the headless backend is
  // replaced.
  platform::windows::SetMenuTracker(nullptr);
  platform::windows::SetModalIdleHook(nullptr);
  SetBackend(std::move(previous_));
}

HWND TestDriver::Control(HWND dialog, int id) const {
  HWND control = ::GetDlgItem(dialog, id);
  if (control == nullptr) std::fprintf(stderr, "TestDriver: no control %d\n", id);
  return control;
}

// BM_CLICK is sent, not posted: if the button's handler opens a modal dialog, this call does not
// return until that dialog has ended.
bool TestDriver::Click(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  if (control == nullptr) return false;
  ::SendMessageW(control, BM_CLICK, 0, 0);
  PumpUntilIdle();
  return true;
}

bool TestDriver::Type(HWND dialog, int id, std::u16string_view text) {
  HWND control = Control(dialog, id);
  if (control == nullptr) return false;
  ::SetFocus(control);
  for (char16_t ch : text) {
    // Zero means an ordinary character. In "ab\tc" the a and b go as WM_CHAR, the tab goes through
    // PressKey, and c then goes to whatever control has the focus by that time.
    UINT key = ch == u'\r' ? VK_RETURN : ch == u'\t' ? VK_TAB : ch == 0x1B ? VK_ESCAPE : 0;
    if (key != 0) {
      PressKey(key);
      continue;
    }
    ::PostMessageW(::GetFocus(), WM_CHAR, ch, 1);
    // Pumping after each character lets its handlers run, and perhaps move the focus, before
    // GetFocus is asked for the next one.
    PumpUntilIdle();
  }
  return true;
}

bool TestDriver::PressKey(UINT virtualKey) {
  // The focus is read once, so the key-up goes to the window that got the key-down. In the
  // key-up's LPARAM the top two bits say that the key was down and is being released; the low word
  // is a repeat count of 1.
  HWND focus = ::GetFocus();
  if (focus == nullptr) return false;
  ::PostMessageW(focus, WM_KEYDOWN, virtualKey, 1);
  ::PostMessageW(focus, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  PumpUntilIdle();
  return true;
}

bool TestDriver::PressAltKey(UINT virtualKey) {
  HWND target = ::GetFocus() != nullptr ? ::GetFocus() : ::GetForegroundWindow();
  if (target == nullptr) return false;
  constexpr LPARAM kAltHeld = 0x20000000;  // the context code of a key pressed with Alt
  ::PostMessageW(target, WM_SYSKEYDOWN, virtualKey, 1 | kAltHeld);
  // Letters become lower case, so 'F' (0x46) gives 'f' (0x66); digits and the space stay as they
  // are. Other keys, such as VK_F4, give 0 and get no WM_SYSCHAR.
  WPARAM character = virtualKey == VK_SPACE || (virtualKey >= '0' && virtualKey <= '9') ? virtualKey
                     : virtualKey >= 'A' && virtualKey <= 'Z'                              ? virtualKey + ('a' - 'A')
                                                                                            : 0;
  if (character != 0) ::PostMessageW(target, WM_SYSCHAR, character, 1 | kAltHeld);
  ::PostMessageW(target, WM_SYSKEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u) | kAltHeld);
  PumpUntilIdle();
  return true;
}

bool TestDriver::RightClick(HWND dialog, int id) {
  HWND window = id == 0 ? dialog : Control(dialog, id);
  if (window == nullptr || !::IsWindow(window)) return false;
  RECT client{};
  ::GetClientRect(window, &client);
  // A client rectangle starts at (0, 0), so half of right and bottom is the centre.
  LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  ::PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, at);
  ::PostMessageW(window, WM_RBUTTONUP, 0, at);
  PumpUntilIdle();
  return true;
}

bool TestDriver::Paste(HWND dialog, int id, std::u16string_view text) {
  HWND control = Control(dialog, id);
  if (control == nullptr || !::OpenClipboard(dialog)) return false;
  ::EmptyClipboard();
  // One unit more than the text holds the closing zero: "abc" needs four.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
  if (block != nullptr) {
    auto* chars = static_cast<WCHAR*>(::GlobalLock(block));
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = 0;
    ::GlobalUnlock(block);
    // The clipboard owns the block once it has accepted it, so it is freed here only when
    // SetClipboardData fails.
    if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) ::GlobalFree(block);
  }
  ::CloseClipboard();
  ::SetFocus(control);
  ::SendMessageW(control, WM_PASTE, 0, 0);
  PumpUntilIdle();
  return block != nullptr;
}

bool TestDriver::SelectListBoxRow(HWND dialog, int id, int row) {
  HWND list = Control(dialog, id);
  if (list == nullptr) return false;
  RECT client{}, item{};
  ::GetClientRect(list, &client);
  if (::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
    std::fprintf(stderr, "TestDriver: list box %d has no row %d\n", id, row);
    return false;
  }
  // A row cut off at the bottom counts too: in a client area 100 high, a row from 96 to 112 has
  // its centre at 104, where a click would miss. The rectangle is fetched again after scrolling
  // because the old one no longer fits.
  if (item.top < 0 || item.bottom > client.bottom) {  // scrolled out of sight: scroll it in first
    ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  ClickAt(list, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
  return true;
}

bool TestDriver::SelectListViewRow(HWND dialog, int id, int row) {
  HWND list = Control(dialog, id);
  if (list == nullptr) return false;
  // State and mask are equal, so both bits are switched on. No mouse message is involved, and the
  // row need not be in sight.
  bool done = SetListItemState(list, row, kLvisSelected | kLvisFocused, kLvisSelected | kLvisFocused);
  PumpUntilIdle();
  return done;
}

// The clicks are posted so that they pass through PreTranslateMessage in PumpUntilIdle, which a
// sent message would skip.
void TestDriver::ClickAt(HWND window, POINT at) {
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  PumpUntilIdle();
}

namespace {
// The toolbar `toolbarId` of dialog that has a button for command (bars of
// the framework may share one id); NULL when none has.
HWND ToolBarWith(HWND dialog, int toolbarId, int command, LRESULT& index) {
  // Looks at direct children only. A bar without the command answers with a negative index and the
  // search goes on, so index means something only when a window is returned.
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(child) != toolbarId) continue;
    index = ::SendMessageW(child, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0);
    if (index >= 0) return child;
  }
  std::fprintf(stderr, "TestDriver: no toolbar %d with a button %d\n", toolbarId, command);
  return nullptr;
}
}  // namespace

bool TestDriver::ClickToolBarButton(HWND dialog, int toolbarId, int command) {
  LRESULT index = -1;
  HWND bar = ToolBarWith(dialog, toolbarId, command, index);
  RECT rect{};
  // TB_GETITEMRECT wants the button's index, while TB_GETSTATE in ToolBarButtonState wants its
  // command id.
  if (bar == nullptr || !::SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)))
    return false;
  ClickAt(bar, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
  return true;
}

int TestDriver::ToolBarButtonState(HWND dialog, int toolbarId, int command) {
  LRESULT index = -1;
  HWND bar = ToolBarWith(dialog, toolbarId, command, index);
  return bar == nullptr ? -1 : static_cast<int>(::SendMessageW(bar, TB_GETSTATE, static_cast<WPARAM>(command), 0));
}

bool TestDriver::ClickLink(HWND dialog, int id, int link) {
  HWND control = Control(dialog, id);
  if (control == nullptr) return false;
  RECT client{};
  ::GetClientRect(control, &client);
  // The first pixel of the link, row by row: where a person would aim.
  LHITTESTINFO hit{};
  // Every second pixel row is enough to meet a line of text and halves the messages: a control 200
  // wide and 20 high takes at most 10 rows of 200 hit tests.
  for (LONG y = 1; y < client.bottom; y += 2) {
    for (LONG x = 0; x < client.right; ++x) {
      hit.pt = POINT{x, y};
      if (::SendMessageW(control, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) && hit.item.iLink == link) {
        // One pixel further in, so that the click does not sit on the link's very edge.
        ClickAt(control, POINT{x + 1, y});
        return true;
      }
    }
  }
  std::fprintf(stderr, "TestDriver: control %d shows no link %d\n", id, link);
  return false;
}

bool TestDriver::CheckRow(HWND dialog, int id, int row, bool checked) {
  HWND list = Control(dialog, id);
  if (list == nullptr) return false;
  // State image 2 is the ticked box, 1 the empty one.
  bool done = SetListItemState(list, row, (checked ? 2u : 1u) << 12, kLvisStateImageMask);
  PumpUntilIdle();
  return done;
}

bool TestDriver::Hover(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  if (control == nullptr) return false;
  // As a backend does with a person's move: the pointer goes there, the
  // window under it sets the cursor, then the move is posted.
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  // The pointer was placed in screen coordinates, whereas the posted messages carry client ones.
  // WM_MOUSEHOVER is posted directly, so no hover time has to pass.
  platform::windows::SendSetCursor(control, WM_MOUSEMOVE);
  ::PostMessageW(control, WM_MOUSEMOVE, 0, CentreOf(control));
  ::PostMessageW(control, WM_MOUSEHOVER, 0, CentreOf(control));
  PumpUntilIdle();
  return true;
}

// The pointer stays where Hover put it; the control is merely told that the mouse has left.
bool TestDriver::Leave(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  if (control == nullptr) return false;
  ::PostMessageW(control, WM_MOUSELEAVE, 0, 0);
  PumpUntilIdle();
  return true;
}

bool TestDriver::TrayEvent(HWND hwnd, UINT iconId, UINT mouseMessage) {
  if (!PostTrayEvent(hwnd, iconId, mouseMessage)) return false;
  PumpUntilIdle();
  return true;
}

void TestDriver::ChooseNextMenuCommand(UINT command) {
  backend_->QueueMenuChoice([command](HMENU) { return command; });
}

bool TestDriver::ChooseMenuCommand(HWND owner, UINT command) {
  // The high word of WPARAM and the LPARAM are zero, which marks the command as coming from a
  // menu. Choices queued for popup menus are not used up.
  if (!::PostMessageW(owner, WM_COMMAND, command, 0)) return false;
  PumpUntilIdle();
  return true;
}

void TestDriver::AnswerNextMessageBox(int button) {
  backend_->QueueMessageBoxAnswer([button](const MessageBoxRequest&) { return button; });
}

void TestDriver::AnswerNextMessageBox(HeadlessBackend::BoxAnswer answer) {
  backend_->QueueMessageBoxAnswer(std::move(answer));
}

// A strict backend runs one step per idle turn, in the order queued, so a step may open a nested
// dialog that the following steps then work on.
void TestDriver::Then(std::function<void()> step) { backend_->QueueIdleStep(std::move(step)); }

std::size_t TestDriver::PumpUntilIdle() {
  CWinThread* thread = AfxGetThread();
  std::size_t count = 0;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));  // left for the loop that ends with it
      // Leaving the loop is essential: the quit message has just been posted again, and another
      // PeekMessageW would fetch it without end. It is not counted.
      break;
    }
    ++count;
    if (thread != nullptr) {
      thread->m_msgCur = msg;
      // True means the message has been dealt with, for example as dialog navigation, and
      // dispatching it as well would handle it twice. It still counts as taken.
      if (thread->PreTranslateMessage(&msg)) continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return count;
}

std::size_t TestDriver::AdvanceClock(unsigned milliseconds) {
  platform::time::Advance(static_cast<platform::time::Ms>(milliseconds));
  return PumpUntilIdle();
}

std::filesystem::path TestDriver::PictureFolder() {
  // A variable that is set but empty is treated as unset. This folder is used as it stands, while
  // WH_TEST_STATE gets a subfolder: /tmp/s gives /tmp/s/pictures.
  if (const char* kept = std::getenv("WH_TEST_PICTURES"); kept != nullptr && *kept != '\0') return kept;
  if (const char* state = std::getenv("WH_TEST_STATE"); state != nullptr && *state != '\0') {
    return std::filesystem::path(state) / "pictures";
  }
  return std::filesystem::temp_directory_path() / "wh-test-pictures";
}

bool TestDriver::SaveWindowAsPng(HWND hwnd, const std::filesystem::path& file) {
  std::error_code ignored;
  // A bare file name has no parent to make. The error code keeps a failure here from throwing; if
  // the folder is really missing, the save below reports it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  return platform::gdi::SaveWindowToPng(hwnd, file) != FALSE;
}

}  // namespace platform::ui
