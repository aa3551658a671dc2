/*
 * Turns stop signals into window messages on one thread. The blocked signals collect in a
 * descriptor that the thread's loop watches; OnStopSignal drains it, takes a list of windows, and
 * finishes the round of queries before it sends the first end message.
 */
#include "platform/windows/SessionEnd.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows {

namespace {

using detail::CurrentQueue;
using detail::S;

int g_fd = -1;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The calling thread's top-level windows, oldest first.
std::vector<HWND> ThreadTopLevelWindows() {
  std::vector<HWND> windows;
  auto queue = CurrentQueue();
  std::lock_guard lock(S().mu);
  for (const auto& [key, w] : S().windows) {
    if (w->remote || w->messageOnly || w->parent != nullptr || w->destroying || w->owner != queue) continue;
    windows.push_back(w->hwnd);
  }
  return windows;
}

void OnStopSignal() {
  signalfd_siginfo info{};
  // Read every pending signal; one session end is delivered for them.
  bool any = false;
  while (read(g_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) any = true;
  if (!any) return;
  std::vector<HWND> windows = ThreadTopLevelWindows();
  for (HWND hwnd : windows) {
    // A handler may destroy windows later in the list, so each handle is tested again just before
    // its send.
    if (IsWindow(hwnd) && SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP) == 0) return;
  }
  for (HWND hwnd : windows) {
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  }
}

}  // namespace

BOOL EndSessionOnStopSignals() {
  const sigset_t set = StopSet();
  // Blocking comes first: an unblocked signal would take its normal action instead of waiting for
  // the descriptor.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (g_fd >= 0) return TRUE;
  int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Set before AddLoopFd, since OnStopSignal is passed no descriptor and reads g_fd.
  g_fd = fd;
  if (!AddLoopFd(fd, &OnStopSignal)) {
    close(fd);
    g_fd = -1;
    return FALSE;
  }
  return TRUE;
}

void StopEndSessionOnStopSignals() {
  if (g_fd < 0) return;
  // Taken out of the loop before the close, so that the loop is not left with a closed or reused
  // descriptor number.
  RemoveLoopFd(g_fd);
  close(g_fd);
  g_fd = -1;
}

}  // namespace platform::windows
