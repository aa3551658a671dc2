/*
 * Runs a pseudo-terminal from its master end and reports the far end's state. The master is
 * non-blocking, so the timed transfers pair read or write with poll against one deadline computed
 * on entry. ReadMasterUntilInterrupted has no deadline; it sleeps on the master and an eventfd,
 * and on an inotify watch while the slave has no opener. A master_ of -1 means closed, and the
 * transfers then return at once. RawSlave shares none of this state: it is a separate blocking
 * descriptor on the slave's path.
 */
#include "platform/serial/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform::serial {
namespace {

// Reads errno at the call, so nothing that may change errno can run between the failing call and
// this one.
[[noreturn]] void Throw(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Whole milliseconds left, for poll. A deadline already past gives 0, because a negative timeout
// would make poll wait without limit. Fractions are cut: 0.9 ms left also gives 0.
int Remaining(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) Throw("posix_openpt");
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    // close may overwrite errno, so the cause is kept for Throw. The descriptor is closed by hand
    // because a constructor that throws never runs the destructor.
    int err = errno;
    ::close(master_);
    errno = err;
    Throw("pty set-up");
  }
  slavePath_ = name;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  openers_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (openers_ >= 0 && ::inotify_add_watch(openers_, name, IN_OPEN) < 0) {
    ::close(openers_);
    // Without the watch the pty still works; only ReadMasterUntilInterrupted changes, returning 0
    // at a hang-up instead of waiting for an opener.
    openers_ = -1;
  }
  // Termios set on the master apply to the slave's line: raw from the start,
  // so nothing written before the port opens is echoed or edited.
  termios tio{};
  if (::tcgetattr(master_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
  }
}

PtyPair::~PtyPair() {
  CloseMaster();
  if (wake_ >= 0) ::close(wake_);
  if (openers_ >= 0) ::close(openers_);
}

// Nothing reads the eventfd, so its count stays above zero and every later poll finds it readable.
// That is what makes one call end all later waits too.
void PtyPair::Interrupt() {
  if (wake_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

std::size_t PtyPair::ReadMasterUntilInterrupted(void* buffer, std::size_t max, const std::function<void()>& onHangUp) {
  if (wake_ < 0) return 0;
  for (;;) {
    if (master_ < 0) return 0;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // Checked before the master, so an interrupt wins even when bytes are ready.
    if (fds[1].revents & POLLIN) return 0;
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(master_, buffer, max);
      if (n > 0) return static_cast<std::size_t>(n);
      // EIO means no slave is open and is left to the POLLHUP check below; other unexpected errors
      // end the wait.
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return 0;
    }
    if (!(fds[0].revents & POLLHUP)) continue;
    // No one holds the slave: a master polls as hung up at once, so wait for
    // the next open of the slave's node instead. Opens queued before the
    // drain are seen by the check after it; later ones wake the wait.
    if (openers_ < 0) return 0;
    char events[4096];
    while (::read(openers_, events, sizeof events) > 0) {
    }
    // An open between the first poll and the drain has lost its event, but then the master no
    // longer reports a hang-up. Looking again here catches it; going straight to the idle wait
    // could sleep with a slave already open.
    pollfd again{master_, POLLIN, 0};
    const int ready = ::poll(&again, 1, 0);
    if (ready == 0 || (again.revents & POLLIN) || !(again.revents & POLLHUP)) continue;
    // Runs on the reading thread, before it sleeps. It runs again if an opener came and went
    // before the loop looked.
    if (onHangUp) onHangUp();
    pollfd idle[2] = {{openers_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(idle, 2, -1) < 0 && errno != EINTR) return 0;
    if (idle[1].revents & POLLIN) return 0;
  }
}

bool PtyPair::ClearSlaveExclusive() {
  // This open is itself an event for the inotify watch, so an idle ReadMasterUntilInterrupted
  // wakes and looks again.
  const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool cleared = ::ioctl(fd, TIOCNXCL) == 0;
  ::close(fd);
  return cleared;
}

std::u16string PtyPair::Path() const { return std::u16string(slavePath_.begin(), slavePath_.end()); }

// The limit covers the whole transfer, not each write. If 10 bytes are given and the first write
// takes 6, done is 6 and the next write offers the 4 left from offset 6.
std::size_t PtyPair::WriteMaster(std::string_view bytes, std::chrono::milliseconds realLimit) {
  auto end = std::chrono::steady_clock::now() + realLimit;
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd fd{master_, POLLOUT, 0};
    if (::poll(&fd, 1, Remaining(end)) <= 0) break;
  }
  return done;
}

std::size_t PtyPair::ReadMaster(void* buffer, std::size_t max, std::chrono::milliseconds realLimit) {
  auto end = std::chrono::steady_clock::now() + realLimit;
  while (master_ >= 0) {
    // Reading comes before the clock check, so a limit of 0 still collects bytes that are already
    // there.
    ssize_t n = ::read(master_, buffer, max);
    if (n > 0) return static_cast<std::size_t>(n);
    // EIO: no slave is open (yet, or any more); wait as for data.
    if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return 0;
    int left = Remaining(end);
    if (left == 0) return 0;
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, left) < 0 && errno != EINTR) return 0;
    // A master without a slave polls as hung up at once: give the slave's
    // opener a moment instead of spinning.
    if ((fd.revents & POLLHUP) && !(fd.revents & POLLIN)) ::poll(nullptr, 0, 1);
  }
  return 0;
}

std::size_t PtyPair::AwaitMaster(void* buffer, std::size_t max, std::chrono::milliseconds realLimit) {
  auto end = std::chrono::steady_clock::now() + realLimit;
  if (master_ < 0) return 0;
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, Remaining(end)) == 0) return 0;
  // The time passed on may be zero or negative by now; ReadMaster still tries one read, so bytes
  // that came at the last moment are returned.
  return ReadMaster(buffer, max, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
}

std::string PtyPair::ReadMaster(std::size_t max, std::chrono::milliseconds realLimit) {
  std::string bytes(max, '\0');
  bytes.resize(ReadMaster(bytes.data(), max, realLimit));
  return bytes;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

unsigned long PtyPair::SlaveBaudRate() const {
  static const struct {
    speed_t speed;
    unsigned long rate;
  } kRates[] = {{B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  termios tio{};
  if (master_ < 0 || ::tcgetattr(master_, &tio) != 0) return 0;
  // Termios speeds are codes, not necessarily bits per second, so the rate is looked up rather
  // than cast.
  for (const auto& r : kRates)
    if (r.speed == ::cfgetospeed(&tio)) return r.rate;
  return 0;
}

PtyPair::RawSlave::RawSlave(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) Throw("open pty slave");
  termios tio{};
  ::tcgetattr(fd_, &tio);
  ::cfmakeraw(&tio);
  // With VMIN 1 and VTIME 0 a read blocks until at least one byte is there, with no timer.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &tio);
}

PtyPair::RawSlave::~RawSlave() { ::close(fd_); }

std::size_t PtyPair::RawSlave::ReadSome(void* buffer, std::size_t max) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, max);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

bool PtyPair::RawSlave::WriteAll(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write moves both pointer and count: after 3 of 8 bytes, the next write starts at the
    // fourth with 5 to go.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace platform::serial
