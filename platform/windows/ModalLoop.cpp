// Modal loops of a thread: see ModalLoop.h.
#include "platform/windows/ModalLoop.h"

#include <utility>
#include <vector>

namespace platform::windows {

namespace {

// The message an exit asked for, posted once the last loop has returned.
struct PendingEnd {
  bool pending = false;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct ThreadLoops {
  std::vector<ModalLoop*> running;  // outermost first
  PendingEnd end;
};

ThreadLoops& Loops() {
  static thread_local ThreadLoops loops;
  return loops;
}

void PostPendingEnd() {
  PendingEnd end = std::exchange(Loops().end, PendingEnd{});
  ::PostMessageW(end.hwnd, end.message, end.wParam, end.lParam);
}

}  // namespace

ModalLoop::ModalLoop(std::function<void()> end) : end_(std::move(end)) {
  Loops().running.push_back(this);
  if (Loops().end.pending) End();
}

ModalLoop::~ModalLoop() {
  std::erase(Loops().running, this);
  if (Loops().running.empty() && Loops().end.pending) PostPendingEnd();
}

void ModalLoop::End() {
  if (ended_) return;
  ended_ = true;
  if (end_) end_();
}

ModalLoop* CurrentModalLoop() {
  const auto& running = Loops().running;
  return running.empty() ? nullptr : running.back();
}

bool ModalLoopsRunning() { return !Loops().running.empty(); }

void EndModalLoops(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Loops().end = PendingEnd{true, hwnd, message, wParam, lParam};
  if (Loops().running.empty()) {
    PostPendingEnd();
    return;
  }
  // A copy: each `end` is the loop's own code, and the list must not move
  // under it.
  std::vector<ModalLoop*> running = Loops().running;
  for (ModalLoop* loop : running) loop->End();
}

}  // namespace platform::windows
