// Helpers the connection manager's list dialogs share.
#pragma once

#include <functional>

#include "platform/core/CString.h"
#include "platform/ui/controls/ListView.h"
#include "platform/windows/Windows.h"

class CWnd;

// One stage of a list view's custom draw: asks for the rows at pre-paint and
// draws the rows for which `emphasise` holds in `colour` with the list's
// font at `weight`. The font is made once into `font` (the caller deletes
// it). When it cannot be made or selected the row is drawn as usual and the
// failed step is logged at detail level as "Dv: <where> GetObject returned 0"
// or "Dv: <where> SelectObject returned 0".
LRESULT DrawEmphasisedRow(NMLVCUSTOMDRAW* draw, bool emphasise, HWND list, HFONT& font, COLORREF colour, LONG weight,
                          LPCWSTR where);

// The application's main window, where the dialogs post their requests; null
// when there is none.
CWnd* ApplicationMainWindow();

// Marks a dialog or message box that runs its own message loop beneath a
// window's handler, for as long as the loop runs (user-interface thread
// only). The main window is never destroyed under such a loop: the handler
// that opened it would return into freed windows. An exit that arrives
// meanwhile is deferred: each running loop that can be ended is ended
// (Cancel) and the exit is carried out once the last loop has returned.
class CNestedLoopGuard {
 public:
  // `cancel` ends the loop as Cancel would; empty for a loop only the user
  // can end (a message box).
  explicit CNestedLoopGuard(std::function<void()> cancel = nullptr);
  ~CNestedLoopGuard();
  CNestedLoopGuard(const CNestedLoopGuard&) = delete;
  CNestedLoopGuard& operator=(const CNestedLoopGuard&) = delete;

  // True while a guarded loop runs.
  static bool Running();
  // Cancels the running loops that can be cancelled and runs `then` when the
  // last of them has returned (a later call replaces an earlier `then`).
  static void Defer(std::function<void()> then);

 private:
  std::function<void()> cancel_;
};
