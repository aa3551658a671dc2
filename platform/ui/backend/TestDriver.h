// The headless test driver: what a person does to the program's windows,
// done by a test, on the test's own thread (the user-interface thread), with
// no display.
//
// Constructing a driver installs a strict HeadlessBackend (restored when the
// driver goes) and a modal idle hook, so modal loops (the framework's and the
// dialog manager's) run the steps the test queued with Then and end with -1
// when none is left instead of waiting for ever. Each action sends or posts
// what Windows would for it and then pumps until idle, so its handlers have
// run when the call returns. Times go through the platform clock: run the
// test under platform::time::VirtualTimeScope to advance it with
// AdvanceClock.
//
// Controls are found by dialog and id; an id that the dialog lacks fails the
// action (false) and says so on stderr.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/windows/Windows.h"

namespace platform::ui {

class TestDriver {
 public:
  TestDriver();
  ~TestDriver();
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  HeadlessBackend& backend() { return *backend_; }

  // Clicks control `id` of `dialog` (BM_CLICK: the button notifies its parent).
  bool Click(HWND dialog, int id);
  // Types characters into control `id`: focus, then WM_CHAR for each
  // character through the queue (so subclasses and dialog navigation see
  // them); "\r" and "\t" and "\x1b" go as the keys Enter, Tab and Escape.
  bool Type(HWND dialog, int id, std::u16string_view text);
  // Presses a virtual key on the focused window (WM_KEYDOWN, WM_KEYUP).
  bool PressKey(UINT virtualKey);
  // Presses a key with Alt held on the focused window, or the foreground
  // window when nothing has the focus: WM_SYSKEYDOWN, WM_SYSCHAR for a
  // character key (VK_SPACE: Alt+Space, the system menu), WM_SYSKEYUP.
  bool PressAltKey(UINT virtualKey);
  // Right button down and up at the centre of control `id` of `dialog` (id 0:
  // of the dialog itself), through the queue.
  bool RightClick(HWND dialog, int id);
  // Puts text on the clipboard (CF_UNICODETEXT) and sends WM_PASTE to
  // control `id` with the focus on it.
  bool Paste(HWND dialog, int id, std::u16string_view text);
  // Selects row `row` of a list box with a click on it (scrolled into sight
  // first; the list box notifies as its style says), or of a list view
  // (LVM_SETITEMSTATE with selected and focused; the list view notifies).
  bool SelectListBoxRow(HWND dialog, int id, int row);
  bool SelectListViewRow(HWND dialog, int id, int row);
  // Clicks the toolbar button of command `command` on toolbar `toolbarId`
  // (button down and up at its centre, through the queue), as a person does.
  // Of several toolbars with that id, the one with such a button.
  bool ClickToolBarButton(HWND dialog, int toolbarId, int command);
  // The TBSTATE_* bits of that button, -1 when there is none.
  int ToolBarButtonState(HWND dialog, int toolbarId, int command);
  // Clicks link `link` (0 first) of SysLink control `id` where it is drawn.
  bool ClickLink(HWND dialog, int id, int link);
  // Ticks or clears the check box of a list-view row.
  bool CheckRow(HWND dialog, int id, int row, bool checked);
  // The mouse rests on control `id`: the pointer moves to its centre, the
  // control sets the cursor (platform::windows::SendSetCursor), then
  // WM_MOUSEMOVE and WM_MOUSEHOVER there; Leave sends WM_MOUSELEAVE.
  bool Hover(HWND dialog, int id);
  bool Leave(HWND dialog, int id);
  // A person's action on a tray icon (PostTrayEvent), then pump.
  bool TrayEvent(HWND hwnd, UINT iconId, UINT mouseMessage);
  // The command chosen from the next popup menu that TrackPopupMenu shows
  // (0: none; the menu is first given to its owner's WM_INITMENUPOPUP), and a command
  // chosen from a window's menu now (WM_COMMAND to the owner).
  void ChooseNextMenuCommand(UINT command);
  bool ChooseMenuCommand(HWND owner, UINT command);
  // The answer to the next message box; the function form runs while the
  // box is open.
  void AnswerNextMessageBox(int button);
  void AnswerNextMessageBox(HeadlessBackend::BoxAnswer answer);
  // What to do the next time a modal loop has nothing to do.
  void Then(std::function<void()> step);

  // Dispatches everything pending as the thread's loop would (through its
  // CWinThread's PreTranslateMessage when it has one, so dialogs see keys
  // and can relay the mouse to tooltips); stops before WM_QUIT, which stays
  // queued. Returns how many messages were taken.
  std::size_t PumpUntilIdle();
  // Advances the virtual clock and runs the timers that fell due.
  std::size_t AdvanceClock(unsigned milliseconds);

  // Paints the window and writes it as a PNG file (parent folders are made).
  bool SaveWindowAsPng(HWND hwnd, const std::filesystem::path& file);
  // Where tests save pictures of windows for a person to look at (not
  // compared): the folder that WH_TEST_PICTURES names, else the test
  // process's own folder (WH_TEST_STATE, gone when the process ends), else
  // the temporary folder; never the source or build tree.
  static std::filesystem::path PictureFolder();

 private:
  HWND Control(HWND dialog, int id) const;
  // Left button down and up at client point `at` of `window`, then pump.
  void ClickAt(HWND window, POINT at);

  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<Backend> previous_;
};

}  // namespace platform::ui
