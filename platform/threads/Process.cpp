// Process handles over pidfds: waitable through the hub like the named
// objects, with a watcher thread that wakes the hub when the process ends.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "platform/threads/Process.h"
#include "platform/threads/internal/Sync.h"

namespace platform::threads::detail {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool Ended(int pidfd) {
  pollfd ready{pidfd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0;
}

class ProcessObject : public Waitable {
 public:
  explicit ProcessObject(int pidfd) : pidfd_(pidfd) {}
  ~ProcessObject() override {
    if (watcher_.joinable()) {
      std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof(one));
      watcher_.join();
    }
    if (stop_ >= 0) ::close(stop_);
    ::close(pidfd_);
  }

  int Pidfd() const { return pidfd_; }

  // Its state lives in the kernel, changed by another process: waits watch it
  // as they watch a named object.
  bool IsNamed() const override { return true; }
  bool Ready(ThreadRecord&) override { return Ended(pidfd_); }
  Take TryTake(ThreadRecord&) override { return Ended(pidfd_) ? Take::kYes : Take::kNo; }
  void WatchForChange() override {
    if (watcher_.joinable()) return;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) return;
    watcher_ = std::thread([pidfd = pidfd_, stop = stop_] {
      pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop, POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if ((fds[0].revents & POLLIN) != 0) NotifyChanged();
    });
  }

 private:
  int pidfd_;
  int stop_ = -1;
  std::thread watcher_;
};

}  // namespace
}  // namespace platform::threads::detail

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
  using platform::threads::detail::ProcessObject;
  if (processId == 0 || ::kill(static_cast<pid_t>(processId), 0) != 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int pidfd = platform::threads::detail::PidfdOpen(static_cast<pid_t>(processId));
  if (pidfd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = platform::NewHandle(std::make_shared<ProcessObject>(pidfd));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL TerminateProcess(HANDLE process, UINT /*exitCode*/) {
  using platform::threads::detail::ProcessObject;
  auto object = platform::LookupHandleAs<ProcessObject>(process);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (::syscall(SYS_pidfd_send_signal, object->Pidfd(), SIGKILL, nullptr, 0) != 0) {
    // Already gone counts as done.
    bool gone = errno == ESRCH;
    SetLastError(gone ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    return gone ? TRUE : FALSE;
  }
  return TRUE;
}
