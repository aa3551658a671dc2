/*
 * Plays the person's part from scripts: answers, menu choices and idle steps are queued
 * beforehand, and each request takes the front entry of its queue. Requests and results are
 * recorded, and the readers return copies of them. One mutex guards the queues and records, but
 * queued functions run with it released, so they may call back into the backend. Without a usable
 * answer a message box takes its default button, a menu returns 0 and a file dialog is cancelled.
 */
#include "platform/ui/backend/HeadlessBackend.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/windows/Windows.h"


namespace platform::ui {

namespace {

// What goes to stderr, in UTF-8 (a program without a display tells its
// person there, in the person's language).
std::string Narrow(const std::u16string& text) {
  if (text.empty()) return {};
  // This first call only measures. The length is passed explicitly, so no terminator is counted
  // and the string gets exactly the text's bytes: a lone "é" gives 2.
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

void HeadlessBackend::TopLevelChanged(HWND hwnd, WindowChange change) {
  // Read before mu_ is taken, so the window layer is not called under the lock. The 255 is never
  // stored, as only kOpacity appends to the history.
  BYTE opacity = change == WindowChange::kOpacity ? platform::windows::GetWindowOpacity(hwnd) : 255;
  std::lock_guard<std::mutex> guard(mu_);
  if (change == WindowChange::kOpacity) opacities_[hwnd].push_back(opacity);
  if (change == WindowChange::kShown) shown_.insert(hwnd);
  // Destruction clears the shown state but leaves the opacity history, so a fade can still be
  // examined after its window is gone.
  if (change == WindowChange::kHidden || change == WindowChange::kDestroyed) shown_.erase(hwnd);
}

std::vector<BYTE> HeadlessBackend::Opacities(HWND hwnd) const {
  std::lock_guard<std::mutex> guard(mu_);
  auto found = opacities_.find(hwnd);
  return found != opacities_.end() ? found->second : std::vector<BYTE>{};
}

bool HeadlessBackend::NotifyIcon(TrayAction action, const TrayIconState& icon) {
  std::lock_guard<std::mutex> guard(mu_);
  // An icon is identified by window and id together. Adding and modifying both store the whole
  // state, so modifying an unknown icon adds it; deleting an unknown one does nothing.
  auto key = std::make_pair(icon.hwnd, icon.id);
  if (action == TrayAction::kDelete)
    tray_.erase(key);
  else
    tray_[key] = icon;
  return true;
}

UINT HeadlessBackend::TrackPopupMenu(HMENU menu, UINT /*flags*/, POINT /*at*/, HWND /*owner*/) {
  MenuChoice choice;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (!menuChoices_.empty()) {
      choice = std::move(menuChoices_.front());
      menuChoices_.pop_front();
    }
  }
  // Called unlocked, as the choice may inspect the menu, queue more entries or open another menu.
  // A menu opened from within it is recorded before this one.
  UINT command = choice ? choice(menu) : 0;
  std::lock_guard<std::mutex> guard(mu_);
  menus_.emplace_back(menu, command);
  return command;
}

int HeadlessBackend::MessageBox(const MessageBoxRequest& request) {
  BoxAnswer answer;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (!boxAnswers_.empty()) {
      answer = std::move(boxAnswers_.front());
      boxAnswers_.pop_front();
    }
  }
  BoxRecord record;
  record.request = request;
  std::vector<int> buttons = MessageBoxButtons(request.type);
  if (answer) {
    record.answer = answer(request);
    // An answer must be one of the type's buttons: 6 (Yes) for type 1 (OK, Cancel) is reported,
    // counted as unanswered and replaced by the default, 1.
    record.answered = std::find(buttons.begin(), buttons.end(), record.answer) != buttons.end();
    if (!record.answered)
      std::fprintf(stderr, "headless: answer %d is not a button of the message box \"%s\"\n", record.answer,
                   Narrow(request.text).c_str());
  } else {
    std::fprintf(stderr, "headless: message box with no answer queued: %s: \"%s\"\n", Narrow(request.caption).c_str(),
                 Narrow(request.text).c_str());
  }
  if (!record.answered) record.answer = MessageBoxDefaultButton(request.type);
  std::lock_guard<std::mutex> guard(mu_);
  if (!record.answered) ++unanswered_;
  boxes_.push_back(record);
  return record.answer;
}

bool HeadlessBackend::FileDialog(const FileDialogRequest& request, std::u16string& path) {
  std::lock_guard<std::mutex> guard(mu_);
  fileDialogs_.push_back(request);
  // An empty queue and a queued nullopt both cancel and leave path untouched, but only the nullopt
  // is used up. The request is recorded either way.
  if (fileAnswers_.empty() || !fileAnswers_.front()) {
    if (!fileAnswers_.empty()) fileAnswers_.pop_front();
    return false;
  }
  path = *fileAnswers_.front();
  fileAnswers_.pop_front();
  return true;
}

bool HeadlessBackend::Idle(HWND /*modalWindow*/) {
  Step step;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (!steps_.empty()) {
      step = std::move(steps_.front());
      steps_.pop_front();
    } else if (strict_) {
      // In strict mode a loop with no step left is told to end and counted as a stall, where it
      // would otherwise block in WaitMessage.
      ++stalls_;
      return false;
    }
  }
  // One step runs per call, so the loop can handle the messages it posted before the next step. It
  // runs unlocked: a step that opens a modal loop lets that loop's own Idle calls take the
  // following steps.
  if (step)
    step();
  else
    ::WaitMessage();
  return true;
}

void HeadlessBackend::SetStrict(bool strict) {
  std::lock_guard<std::mutex> guard(mu_);
  strict_ = strict;
}

void HeadlessBackend::QueueMessageBoxAnswer(BoxAnswer answer) {
  std::lock_guard<std::mutex> guard(mu_);
  boxAnswers_.push_back(std::move(answer));
}

void HeadlessBackend::QueueMenuChoice(MenuChoice choice) {
  std::lock_guard<std::mutex> guard(mu_);
  menuChoices_.push_back(std::move(choice));
}

void HeadlessBackend::QueueFileDialogAnswer(std::optional<std::u16string> path) {
  std::lock_guard<std::mutex> guard(mu_);
  fileAnswers_.push_back(std::move(path));
}

void HeadlessBackend::QueueIdleStep(Step step) {
  std::lock_guard<std::mutex> guard(mu_);
  steps_.push_back(std::move(step));
}

std::size_t HeadlessBackend::PendingSteps() const {
  // A step is taken off the queue before it runs, so one in progress is not counted.
  std::lock_guard<std::mutex> guard(mu_);
  return steps_.size();
}

std::vector<HeadlessBackend::BoxRecord> HeadlessBackend::MessageBoxes() const {
  std::lock_guard<std::mutex> guard(mu_);
  return boxes_;
}

int HeadlessBackend::UnansweredMessageBoxes() const {
  // Includes boxes whose queued answer was not one of their buttons.
  std::lock_guard<std::mutex> guard(mu_);
  return unanswered_;
}

std::vector<FileDialogRequest> HeadlessBackend::FileDialogs() const {
  std::lock_guard<std::mutex> guard(mu_);
  return fileDialogs_;
}

int HeadlessBackend::Stalls() const {
  std::lock_guard<std::mutex> guard(mu_);
  return stalls_;
}

std::optional<TrayIconState> HeadlessBackend::TrayIcon(HWND hwnd, UINT id) const {
  std::lock_guard<std::mutex> guard(mu_);
  auto it = tray_.find(std::make_pair(hwnd, id));
  if (it == tray_.end()) return std::nullopt;
  // A copy, so later changes to the icon do not show in it.
  return it->second;
}

std::size_t HeadlessBackend::TrayIconCount() const {
  std::lock_guard<std::mutex> guard(mu_);
  return tray_.size();
}

std::vector<std::pair<HMENU, UINT>> HeadlessBackend::Menus() const {
  std::lock_guard<std::mutex> guard(mu_);
  return menus_;
}

bool HeadlessBackend::IsShown(HWND hwnd) const {
  std::lock_guard<std::mutex> guard(mu_);
  return shown_.count(hwnd) != 0;
}

// Makes the backend if there is none yet; null when the current one is of another kind.
HeadlessBackend* CurrentHeadlessBackend() { return dynamic_cast<HeadlessBackend*>(&CurrentBackend()); }

}  // namespace platform::ui
