// Modal loops of a thread, and ending them before the program ends.
//
// Every loop the window layer runs beneath a window's handler registers
// itself here for as long as it runs: a dialog's or property sheet's DoModal
// (CWnd::RunModalLoop), the dialog manager's DialogBox*, a message box, a
// popup menu and a file dialog. Nothing else needs to: a program gets this
// for every loop it opens.
//
// Why: a handler that opens a loop still runs beneath it, and so do its
// window and object. A program that ends from inside such a loop (its Exit
// command, the end of the session, a second start's "stop", all of which
// arrive as messages the loop dispatches) must not destroy those windows, or
// the handler returns into freed memory. It calls EndModalLoops instead,
// which does what a desktop's session end does to a program's loops:
// - every loop running on the thread is ended as its Cancel would end it: a
//   dialog or property sheet with IDCANCEL, a message box with Cancel (else
//   No, else its default button: MessageBoxEndAnswer in
//   platform/ui/backend/Backend.h), a popup menu with no command, a file
//   dialog cancelled; each returns once control comes back to it;
// - a loop that starts while the end is pending (a handler that opens
//   another box once the first returned) is ended at once;
// - once the last loop has returned, the message given is posted, so the
//   exit is carried out from the thread's main loop after every handler
//   that ran a loop has returned.
//
// Everything here is per thread and called on that thread; a loop belongs to
// the thread that runs it.
#pragma once

#include <functional>

#include "platform/windows/Windows.h"

namespace platform::windows {

class ModalLoop {
 public:
  // Registers a loop of the calling thread. `end` ends it as its Cancel
  // would; it runs at most once, on this thread, from EndModalLoops or, when
  // an end is pending, from this constructor. A loop that has no such call
  // passes none and looks at Ended() after each message it handles.
  explicit ModalLoop(std::function<void()> end = nullptr);
  // Unregisters it; the last loop to go posts a pending end's message.
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Whether the loop was ended by EndModalLoops (not by the person).
  bool Ended() const { return ended_; }

 private:
  friend void EndModalLoops(HWND, UINT, WPARAM, LPARAM);
  void End();

  std::function<void()> end_;
  bool ended_ = false;
};

// The innermost loop running on the calling thread; null when none runs.
ModalLoop* CurrentModalLoop();

// Whether a modal loop runs on the calling thread.
bool ModalLoopsRunning();

// Ends every modal loop of the calling thread (see the top) and posts
// `message` to `hwnd` once the last of them has returned; with none running
// the message is posted at once. A later call while an end is pending
// replaces the message to post.
void EndModalLoops(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::windows
