// File descriptors in the message loop. One poller thread per process watches
// every registered fd; a readable fd is handed to its owner's queue and not
// watched again until the owner has run its callback, so a slow owner sees one
// call per readiness, not a flood.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

namespace {

// Runs a detached thread that polls the registered descriptors and passes readable ones to the
// queue that owns them. The list and the armed and removed marks are shared under S().mu, which
// the thread releases while it blocks in poll. Changes to the list or to a mark therefore write to
// an eventfd, so that the thread takes a new snapshot. An entry goes from armed to ready and back
// to armed through RearmLoopFd, and a queue can also poll its own entries directly.
struct Poller {
  // Stays negative until the thread is started, so it also tells whether the poller runs.
  int wakeFd = -1;
  std::vector<std::shared_ptr<LoopFd>> fds;
};

// Guarded by S().mu.
Poller& ThePoller() {
  // Not deleted, so the detached thread can still use it while statics are destroyed at exit.
  static Poller* p = new Poller;
  return *p;
}

void MarkReadyLocked(const std::shared_ptr<LoopFd>& fd);

void WakePollerLocked() {
  Poller& p = ThePoller();
  if (p.wakeFd < 0) return;
  std::uint64_t one = 1;
  while (write(p.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Run(int wakeFd) {
  // The shared pointers keep entries alive during the unlocked poll, even if they are erased from
  // the list meanwhile.
  std::vector<std::shared_ptr<LoopFd>> watched;
  std::vector<pollfd> pfds;
  for (;;) {
    {
      std::lock_guard lk(S().mu);
      watched.clear();
      for (auto& fd : ThePoller().fds)
        if (fd->armed && !fd->removed) watched.push_back(fd);
    }
    // Slot 0 is the wake descriptor, so watched[i] matches pfds[i + 1].
    pfds.assign(1, pollfd{wakeFd, POLLIN, 0});
    for (auto& fd : watched) pfds.push_back(pollfd{fd->fd, POLLIN, 0});
    if (poll(pfds.data(), pfds.size(), -1) < 0) continue;
    if (pfds[0].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the eventfd counter; left nonzero, it would make the next poll return at
      // once.
      while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard lk(S().mu);
    for (std::size_t i = 0; i < watched.size(); ++i) {
      auto& fd = watched[i];
      short ev = pfds[i + 1].revents;
      // The marks may have changed during the unlocked poll. Without this check an entry already
      // queued by PollOwnFdsLocked would be queued twice.
      if (ev == 0 || fd->removed || !fd->armed) continue;
      if (ev & POLLNVAL) {  // closed without RemoveLoopFd: stop watching it
        fd->armed = false;
        continue;
      }
      MarkReadyLocked(fd);
    }
  }
}

bool StartPollerLocked() {
  Poller& p = ThePoller();
  if (p.wakeFd >= 0) return true;
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  p.wakeFd = fd;
  std::thread(Run, fd).detach();
  return true;
}

// Hands a readable fd to its owner (S().mu held).
void MarkReadyLocked(const std::shared_ptr<LoopFd>& fd) {
  fd->armed = false;
  fd->owner->readyFds.push_back(fd);
  ++fd->owner->newSeq;
  Signal(*fd->owner);
}

}  // namespace

// Lets a queue find its own readable descriptors without waiting for the poller thread. S().mu is
// held, so the poll uses a zero timeout.
bool PollOwnFdsLocked(Queue& q) {
  if (q.loopFds == 0) return false;
  std::vector<std::shared_ptr<LoopFd>> mine;
  std::vector<pollfd> pfds;
  for (auto& fd : ThePoller().fds) {
    if (fd->owner.get() != &q || !fd->armed || fd->removed) continue;
    mine.push_back(fd);
    pfds.push_back(pollfd{fd->fd, POLLIN, 0});
  }
  if (pfds.empty() || poll(pfds.data(), pfds.size(), 0) <= 0) return false;
  bool found = false;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (pfds[i].revents == 0 || (pfds[i].revents & POLLNVAL)) continue;
    MarkReadyLocked(mine[i]);
    found = true;
  }
  return found;
}

void DropLoopFdsLocked(const Queue& q) {
  auto& fds = ThePoller().fds;
  // Marked before being erased, because the poller may still hold these entries in its snapshot
  // and checks removed.
  for (auto& fd : fds)
    if (fd->owner.get() == &q) fd->removed = true;
  std::erase_if(fds, [](const auto& fd) { return fd->removed; });
  WakePollerLocked();
}

// Takes no lock itself, so the caller must hold S().mu. The wake is needed because a blocked poll
// does not include this descriptor yet.
void RearmLoopFd(const std::shared_ptr<LoopFd>& fd) {
  if (fd->removed) return;
  fd->armed = true;
  WakePollerLocked();
}

}  // namespace platform::windows::detail

namespace platform::windows {

using namespace detail;

BOOL AddLoopFd(int fd, std::function<void()> onReadable) {
  if (fd < 0 || !onReadable) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto& fds = ThePoller().fds;
  // A descriptor number can be registered once in the whole process, which lets RemoveLoopFd find
  // it by number alone.
  if (std::any_of(fds.begin(), fds.end(), [&](const auto& r) { return r->fd == fd; })) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StartPollerLocked()) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  auto entry = std::make_shared<LoopFd>();
  entry->fd = fd;
  entry->onReadable = std::move(onReadable);
  entry->owner = CurrentQueueLocked();
  entry->owner->loopFds++;
  fds.push_back(entry);
  WakePollerLocked();
  return TRUE;
}

BOOL RemoveLoopFd(int fd) {
  std::lock_guard lk(S().mu);
  auto& fds = ThePoller().fds;
  auto it = std::find_if(fds.begin(), fds.end(), [&](const auto& r) { return r->fd == fd; });
  if (it == fds.end()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  if ((*it)->owner != CurrentQueueLocked()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  (*it)->removed = true;
  (*it)->owner->loopFds--;
  // Drops a readiness that is queued but not yet handled. This must come before the erase below,
  // which invalidates the iterator.
  std::erase((*it)->owner->readyFds, *it);
  fds.erase(it);
  WakePollerLocked();
  return TRUE;
}

}  // namespace platform::windows
