// The headless backend: no display; what a person would do is scripted by
// the test (usually through platform::ui::TestDriver).
//
// - Message boxes take the next queued answer; the answer may be a function,
//   which runs while the box is "open" (inside its modal state) and may
//   itself pump, click or advance the clock. A box with no answer queued is
//   answered with its default button, written to stderr and counted
//   (UnansweredMessageBoxes), so a test notices it.
// - Popup menus take the next queued choice; none queued chooses nothing.
// - File dialogs take the next queued answer; none queued is a cancel.
// - Idle runs the next queued step. With none left it waits for the next
//   message (a program running without a display), or, once a test has made
//   the backend strict (SetStrict), returns false, so a loop that waits for a
//   person who never comes ends instead of hanging the test (counted in
//   Stalls).
// - Top-level windows (shown, their opacity) and tray icons are only
//   recorded, for the test to look at.
// Everything runs on the thread that calls it; the records are guarded so a
// test may read them from any thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/ui/backend/Backend.h"

namespace platform::ui {

class HeadlessBackend : public Backend {
 public:
  using BoxAnswer = std::function<int(const MessageBoxRequest&)>;
  using MenuChoice = std::function<UINT(HMENU)>;
  using Step = std::function<void()>;

  // One message box run: what was asked and what was answered.
  struct BoxRecord {
    MessageBoxRequest request;
    int answer = 0;
    bool answered = false;  // false: nothing was queued, the default button was taken
  };

  const char* Name() const override { return "headless"; }
  void TopLevelChanged(HWND hwnd, WindowChange change) override;
  bool NotifyIcon(TrayAction action, const TrayIconState& icon) override;
  bool TrayShown() const override { return trayShown_; }
  // A desktop without a tray (tests): the icons are kept but not seen.
  void SetTrayShown(bool shown) { trayShown_ = shown; }
  UINT TrackPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner) override;
  int MessageBox(const MessageBoxRequest& request) override;
  bool FileDialog(const FileDialogRequest& request, std::u16string& path) override;
  bool Idle(HWND modalWindow) override;

  void QueueMessageBoxAnswer(BoxAnswer answer);
  void QueueMenuChoice(MenuChoice choice);
  void QueueFileDialogAnswer(std::optional<std::u16string> path);
  void QueueIdleStep(Step step);
  void SetStrict(bool strict);
  // Steps not yet run.
  std::size_t PendingSteps() const;

  std::vector<BoxRecord> MessageBoxes() const;
  int UnansweredMessageBoxes() const;
  std::vector<FileDialogRequest> FileDialogs() const;
  int Stalls() const;

  // The icon's state, when it is in the tray.
  std::optional<TrayIconState> TrayIcon(HWND hwnd, UINT id) const;
  std::size_t TrayIconCount() const;
  // Popup menus shown, with the command chosen.
  std::vector<std::pair<HMENU, UINT>> Menus() const;
  bool IsShown(HWND hwnd) const;
  // The opacity of a top-level window after each change of it, in order
  // (what a desktop with a compositor would show: a fade is its steps).
  std::vector<BYTE> Opacities(HWND hwnd) const;

 private:
  mutable std::mutex mu_;
  std::deque<BoxAnswer> boxAnswers_;
  std::deque<MenuChoice> menuChoices_;
  std::deque<std::optional<std::u16string>> fileAnswers_;
  std::deque<Step> steps_;
  std::vector<BoxRecord> boxes_;
  std::vector<FileDialogRequest> fileDialogs_;
  std::vector<std::pair<HMENU, UINT>> menus_;
  std::map<std::pair<HWND, UINT>, TrayIconState> tray_;
  bool trayShown_ = true;
  std::set<HWND> shown_;
  std::map<HWND, std::vector<BYTE>> opacities_;
  int unanswered_ = 0;
  bool strict_ = false;
  int stalls_ = 0;
};

// The current backend when it is the headless one, else null.
HeadlessBackend* CurrentHeadlessBackend();

}  // namespace platform::ui
