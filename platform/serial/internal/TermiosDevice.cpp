#include "platform/serial/internal/TermiosDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/serial/Serial.h"
#include "platform/serial/SerialPort.h"
#include "platform/time/Clock.h"

namespace platform::serial::detail {
namespace {

// The user whose permissions ttys are opened with; -1: the process's.
std::atomic<long>& OpenAsUser() {
  static std::atomic<long> user{-1};
  return user;
}

struct Rate {
  DWORD baud;
  speed_t speed;
};

constexpr Rate kRates[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The errors by which a tty tells that it is no longer there.
bool IsGoneErrno(int err) { return err == EIO || err == ENODEV || err == ENXIO || err == EPIPE; }

DWORD LineError(int err) { return IsGoneErrno(err) ? ERROR_ACCESS_DENIED : WinErrorFromErrno(err); }

void Signal(int eventFd) {
  std::uint64_t one = 1;
  ssize_t n = ::write(eventFd, &one, sizeof one);
  (void)n;  // a full counter already wakes the waiter
}

void Drain(int eventFd) {
  std::uint64_t count;
  ssize_t n = ::read(eventFd, &count, sizeof count);
  (void)n;
}

// Milliseconds of real time until deadline on the port's clock (which may run
// faster than real time), for poll: -1 for none, 0 when it has come.
int PollTimeout(time::Ms deadline) {
  if (deadline == time::kNoDeadline) return -1;
  time::Ms now = time::Now();
  if (now >= deadline) return 0;
  static const double scale = time::detail::ParseTimeScale(std::getenv("WH_TIME_SCALE"));
  double real = static_cast<double>(deadline - now) / scale;
  return real >= 1e9 ? 1000000000 : static_cast<int>(std::ceil(real));
}

// How long the issuer of an overlapped operation has to come and poll the
// line for it before the pump takes the input up (InputWantedSoon).
constexpr long kGraceNs = 1000 * 1000;

void SetTimer(int timerFd, long ns) {
  itimerspec spec{};
  spec.it_value.tv_nsec = ns;
  ::timerfd_settime(timerFd, 0, &spec, nullptr);
}

constexpr std::size_t kChunk = 16 * 1024;
// What a writer's thread writes per call; a pty takes about 4 KiB at a time.
constexpr std::size_t kDirectChunk = 4 * 1024;

}  // namespace

std::unique_ptr<TermiosDevice> TermiosDevice::Open(const std::string& path) {
  int fd = -1;
  int err = 0;
  const long user = OpenAsUser().load();
  if (user >= 0) {
    // setfsuid and setfsgid answer with the ids in force before the call.
    const int gid = ::setfsgid(static_cast<gid_t>(user));
    const int uid = ::setfsuid(static_cast<uid_t>(user));
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    err = errno;
    ::setfsuid(static_cast<uid_t>(uid));
    ::setfsgid(static_cast<gid_t>(gid));
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    err = errno;
  }
  if (fd < 0) {
    // EBUSY is TIOCEXCL set by another opener; ENXIO and ENODEV a device node
    // whose device has gone.
    // EACCES and EPERM: this user may not open the node (its group or the
    // seat's access list leaves it out), which is not the same as in use.
    if (err == EBUSY) SetLastError(ERROR_ACCESS_DENIED);
    else if (err == EACCES || err == EPERM) SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    else if (err == ENXIO || err == ENODEV || err == ENOTDIR) SetLastError(ERROR_FILE_NOT_FOUND);
    else SetLastErrorFromErrno(err);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // flock keeps out every other opener, root included (TIOCEXCL does not stop
  // root), and is released by the kernel when the descriptor goes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    SetLastError(err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : WinErrorFromErrno(err));
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    int err = errno;
    ::close(fd);
    SetLastError(LineError(err));
    return nullptr;
  }
  speed_t speed = ::cfgetospeed(&tio);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    int err = errno;
    ::close(fd);
    SetLastError(LineError(err));
    return nullptr;
  }
  // The pump's, a reading caller's and a writing caller's eventfd; the grace timer.
  int wakes[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    int& wake = wakes[i];
    wake = i < 3 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wake >= 0) continue;
    int err = errno;
    for (int open : wakes)
      if (open >= 0) ::close(open);
    ::close(fd);
    SetLastErrorFromErrno(err);
    return nullptr;
  }
  std::unique_ptr<TermiosDevice> device(new TermiosDevice(fd, wakes[0], wakes[1], wakes[2], wakes[3]));
  device->SetDtr(true);
  device->SetRts(true);
  return device;
}

TermiosDevice::~TermiosDevice() {
  Stop();
}

void TermiosDevice::Start(SerialPort& port) {
  port_ = &port;
  pump_ = std::thread([this] { Pump(); });
}

void TermiosDevice::Stop() {
  stop_ = true;
  if (pump_.joinable()) {
    Wake();
    pump_.join();
  }
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  for (int* own : {&wake_, &grace_}) {
    if (*own >= 0) ::close(*own);
    *own = -1;
  }
  for (Caller* caller : {&reader_, &writer_}) {
    if (caller->wake >= 0) ::close(caller->wake);
    caller->wake = -1;
  }
}

void TermiosDevice::Wake() { Signal(wake_); }

// The writer's own thread writes what the tty takes at once, so a short
// write costs no hand-off; a rest the tty cannot take yet waits for a writer
// in AwaitOutput, or for OutputWanted to give it to the pump.
void TermiosDevice::OutputQueued() { TryWrite(); }

TermiosDevice::Wrote TermiosDevice::TryWrite() {
  std::lock_guard<std::mutex> guard(writeLock_);
  unsigned char out[kDirectChunk];
  for (;;) {
    std::size_t pending = port_->PeekOutput(out, sizeof out);
    if (pending == 0) return Wrote::kAll;
    ssize_t n = ::write(fd_, out, pending);
    if (n < 0) {
      int err = errno;
      port_->ConsumeOutput(0);
      return err == EAGAIN || err == EINTR ? Wrote::kRest : Wrote::kFailed;
    }
    port_->ConsumeOutput(static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < pending) return Wrote::kRest;
  }
}

void TermiosDevice::InputDrained() {
  look_ = true;
  ++inputWanted_;
  Wake();
}

bool TermiosDevice::PumpReads() const { return inputWanted_.load() != stoodDown_.load(); }

// The pump leaves the input to a caller polling the tty, until the port next
// wants input with nobody polling (InputWanted moves inputWanted_ on). It
// stands down only while that caller is still polling (readLock_ keeps it
// there): a stand-down landing after the caller left would go unseen by the
// port, which asks for input again only when an operation is issued or a
// polling caller leaves, and an overlapped read waited for by its event alone
// would never complete.
void TermiosDevice::StandDown() {
  if (!directReader_.load()) return;
  std::lock_guard<std::mutex> guard(readLock_);
  StandDownLocked();
}

void TermiosDevice::StandDownLocked() {
  if (directReader_.load()) stoodDown_.store(inputWanted_.load());
}

// Writes what the port has queued for the pump; false when the tty failed.
// wantOutput: poll for room, since more may be queued.
bool TermiosDevice::PumpOutput(unsigned char* out, std::size_t size, bool& wantOutput) {
  wantOutput = false;
  std::lock_guard<std::mutex> guard(writeLock_);
  // A caller writing for itself has the output, until the port wants it
  // written with nobody waiting on the line (OutputWanted).
  if (directWriter_) pumpWrites_ = false;
  std::size_t pending = pumpWrites_ ? port_->PeekOutput(out, size) : 0;
  if (pending == 0) return true;
  ssize_t n = ::write(fd_, out, pending);
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    port_->ConsumeOutput(0);
    return false;
  }
  port_->ConsumeOutput(n > 0 ? static_cast<std::size_t>(n) : 0);
  wantOutput = true;  // poll tells at once whether more fits
  return true;
}

void TermiosDevice::Pump() {
  unsigned char out[kChunk];
  bool wantOutput = false;
  std::size_t room = 0;
  for (bool look = true; !stop_;) {
    if (look) {
      if (!PumpOutput(out, sizeof out, wantOutput)) break;
      room = port_->InputRoom();
    }
    if (room != 0 && PumpReads()) StandDown();
    bool wantInput = room != 0 && PumpReads();
    pollfd fds[3] = {{fd_, static_cast<short>((wantInput ? POLLIN : 0) | (wantOutput ? POLLOUT : 0)), 0},
                     {wake_, POLLIN, 0},
                     {grace_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) Drain(wake_);
    if (stop_) return;
    // Nobody came to poll for the operation issued: the input is the pump's.
    if (fds[2].revents & POLLIN) {
      Drain(grace_);
      if (graceArmed_.exchange(false)) ++inputWanted_;
    }
    short events = fds[0].revents;
    if (events & POLLNVAL) break;
    // Woken only to read, or by input that a caller polling the tty takes,
    // the pump has nothing new to look at in the port, whose lock that caller
    // is about to want.
    look = look_.exchange(false) || (events & (POLLOUT | POLLHUP | POLLERR));
    if (events & (POLLHUP | POLLERR)) {
      // A hang-up with a full input buffer cannot wait for room: the line is
      // gone either way. A caller polling the tty sees it too; whoever reads
      // first reports it.
      if (room == 0) break;
      std::lock_guard<std::mutex> guard(readLock_);
      if (!Receive(room)) break;
    } else if (events & POLLIN) {
      // A caller polling the tty woke with the same bytes: they are its to
      // read, and it is never kept waiting for the pump's lock.
      if (directReader_) {
        StandDown();
        continue;
      }
      std::unique_lock<std::mutex> guard(readLock_, std::try_to_lock);
      // Held: a caller reads at this moment; poll tells again if it leaves
      // bytes behind.
      if (!guard.owns_lock()) continue;
      if (directReader_) {
        StandDownLocked();
        continue;
      }
      look = true;
      if (!Receive(room)) break;
    }
  }
  if (!stop_) port_->DeviceGone();
}

bool TermiosDevice::Receive(std::size_t room, bool gather) {
  // A pty hands over at most its 4 KiB line buffer per read: the pump gathers
  // what is there before waking the port's readers; a caller reading for
  // itself takes one read and comes back for more if its read wants it.
  unsigned char in[kChunk];
  std::size_t want = std::min(room, sizeof in);
  std::size_t filled = 0;
  bool hungUp = false;
  while (filled < want) {
    ssize_t n = ::read(fd_, in + filled, want - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      if (!gather) break;
    } else {
      // 0 is end of file on a tty: hang-up.
      hungUp = n == 0 || (errno != EAGAIN && errno != EINTR);
      break;
    }
  }
  port_->DeliverInput(in, filled);
  return !hungUp;
}

// Polls the tty for one direction and the caller's interrupt, once the wait
// is set up and the port's state is still the caller's; false when the wait
// ended without the line being ready.
bool TermiosDevice::PollLine(Caller& caller, short events, std::uint64_t deadline, std::uint64_t generation) {
  // From here on the pump leaves this direction alone; what it moved before
  // shows in the port's state.
  if (caller.signalled.exchange(false)) Drain(caller.wake);
  if (port_->ChangedSince(generation)) return false;
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {caller.wake, POLLIN, 0}};
    int ready = ::poll(fds, 2, PollTimeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && !(fds[1].revents & POLLIN) && !(fds[0].revents & POLLNVAL) && fds[0].revents != 0;
  }
}

void TermiosDevice::AwaitInput(std::uint64_t deadline, std::uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(readLock_);
    directReader_ = true;
  }
  // The caller the grace was for has come: the pump stays asleep.
  if (graceArmed_.exchange(false)) SetTimer(grace_, 0);
  bool gone = false;
  if (PollLine(reader_, POLLIN, deadline, generation)) {
    std::size_t room = port_->InputRoom();
    std::lock_guard<std::mutex> guard(readLock_);
    if (room != 0) gone = !Receive(room, false);
  }
  {
    std::lock_guard<std::mutex> guard(readLock_);
    directReader_ = false;
  }
  if (gone) port_->DeviceGone();
}

void TermiosDevice::AwaitOutput(std::uint64_t deadline, std::uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    directWriter_ = true;
  }
  bool gone = PollLine(writer_, POLLOUT, deadline, generation) && TryWrite() == Wrote::kFailed;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    directWriter_ = false;
  }
  if (gone) port_->DeviceGone();
}

void TermiosDevice::InterruptAwait(bool output) {
  Caller& caller = output ? writer_ : reader_;
  caller.signalled = true;
  Signal(caller.wake);
}

void TermiosDevice::OutputWanted() {
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    pumpWrites_ = true;
  }
  look_ = true;
  Wake();
}

void TermiosDevice::InputWanted() {
  std::uint64_t wanted = inputWanted_++;
  if (stoodDown_.load() == wanted) Wake();
}

void TermiosDevice::InputWantedSoon() {
  if (PumpReads()) return;  // the pump reads already
  graceArmed_ = true;
  SetTimer(grace_, kGraceNs);
}

void TermiosDevice::PullInput() {
  if (PumpReads()) return;  // the pump delivers what comes
  std::lock_guard<std::mutex> guard(readLock_);
  if (directReader_) return;
  std::size_t room = port_->InputRoom();
  if (room != 0 && !Receive(room)) port_->DeviceGone();
}

DWORD TermiosDevice::ApplyLine(const DCB& dcb) {
  speed_t speed = B0;
  for (const Rate& rate : kRates)
    if (rate.baud == dcb.BaudRate) speed = rate.speed;
  if (speed == B0) return ERROR_INVALID_PARAMETER;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return LineError(errno);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (dcb.ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  switch (dcb.Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;  // 1.5 with 5 data bits, else 2
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return LineError(errno);
  return ERROR_SUCCESS;
}

void TermiosDevice::ReadLine(DCB& dcb) {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return;
  speed_t speed = ::cfgetospeed(&tio);
  for (const Rate& rate : kRates)
    if (rate.speed == speed) dcb.BaudRate = rate.baud;
  switch (tio.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  if (!(tio.c_cflag & PARENB)) dcb.Parity = NOPARITY;
  else if (tio.c_cflag & CMSPAR) dcb.Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  else dcb.Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  if (!(tio.c_cflag & CSTOPB)) dcb.StopBits = ONESTOPBIT;
  else dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
}

void TermiosDevice::SetModemLine(int bit, bool on) {
  // A pty has no modem lines and refuses with EINVAL or ENOTTY: nothing to do.
  ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void TermiosDevice::SetDtr(bool on) { SetModemLine(TIOCM_DTR, on); }
void TermiosDevice::SetRts(bool on) { SetModemLine(TIOCM_RTS, on); }

void TermiosDevice::Purge(bool input, bool output) {
  if (input && output) ::tcflush(fd_, TCIOFLUSH);
  else if (input) ::tcflush(fd_, TCIFLUSH);
  else if (output) ::tcflush(fd_, TCOFLUSH);
}

std::size_t TermiosDevice::PendingInput() {
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace platform::serial::detail

namespace platform::serial {

void OpenPortsAsUserForTesting(std::optional<unsigned> id) {
  detail::OpenAsUser().store(id ? static_cast<long>(*id) : -1);
}

}  // namespace platform::serial
