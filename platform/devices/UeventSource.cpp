// Uevent sources: udev's monitor, the kernel's netlink group, or Unix
// datagram sockets under a moved sysfs root.
#include "platform/devices/internal/UeventSource.h"

#include <libudev.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/devices/Sysfs.h"

namespace platform::devices {

namespace {

namespace fs = std::filesystem;

// Folder under the sysfs root where OpenListener binds its socket files. SendUevent looks in the
// same folder for receivers, so both sides must agree on this name.
constexpr const char* kListenerDir = ".uevents";

// The subsystems whose events may change what the tree reads.
constexpr const char* kSubsystems[] = {"usb", "tty", "net", "usb-serial", "usbmisc", "pcmcia", "pci"};

// How a descriptor is read and closed: a listener is drained with recv and has a socket file to
// remove, udev goes through its monitor object, and the kernel group needs the sender's address
// and credentials for each message.
enum class Kind { kListener, kUdev, kKernel };

// What must be remembered about an open descriptor to drain and close it. The udev pointers are
// plain references with no destructor behind them, so copying a Source takes no new reference;
// CloseUeventSource releases them once, after taking the entry out of the map. The defaults
// describe a kernel group socket.
struct Source {
  Kind kind = Kind::kKernel;
  std::string path;                  // a listener's socket file
  udev* context = nullptr;           // udev's monitor
  udev_monitor* monitor = nullptr;
  unsigned long long lastSequence = 0;  // a listener's last SEQNUM (0: none yet)
};

std::mutex& SourceLock() {
  static std::mutex* lock = new std::mutex;  // lives past static destructors
  return *lock;
}
// Open sources by descriptor number. Callers hold SourceLock while they use the map or an entry in
// it.
std::map<int, Source>& Sources() {
  static auto* sources = new std::map<int, Source>;
  return *sources;
}

// Replaces any entry left under the same number, since the system reuses descriptor numbers.
void Remember(int fd, Source source) {
  std::lock_guard<std::mutex> guard(SourceLock());
  Sources()[fd] = std::move(source);
}

// An empty WH_SYSFS_ROOT counts as unset.
bool MovedRoot() {
  const char* root = std::getenv("WH_SYSFS_ROOT");
  return root != nullptr && *root != '\0';
}

// Needs room for the terminating zero as well: with the 108-byte sun_path of Linux, a path of 107
// bytes fits and one of 108 is refused rather than cut, as a cut path would name another socket.
bool FillAddress(sockaddr_un& address, const std::string& path) {
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string Failed(const char* call, int error) { return std::string(call) + ": " + std::strerror(error); }

// udev's monitor, receiving before the caller reads the tree.
int OpenUdevMonitor(std::string* why) {
  udev* context = udev_new();
  if (context == nullptr) {
    if (why) *why = Failed("udev_new", errno);
    return -1;
  }
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) {
    if (why) *why = Failed("udev_monitor_new_from_netlink", errno);
    udev_unref(context);
    return -1;
  }
  // The filters are added before receiving is enabled, because enabling installs them on the
  // socket. A null devtype matches every device type of the subsystem.
  for (const char* subsystem : kSubsystems) udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr);
  udev_monitor_set_receive_buffer_size(monitor, 4 * 1024 * 1024);
  const int rc = udev_monitor_enable_receiving(monitor);
  const int fd = udev_monitor_get_fd(monitor);
  if (rc < 0 || fd < 0) {
    // udev_monitor_enable_receiving returns a negated errno value, so it is turned positive for
    // strerror.
    if (why) *why = Failed("udev_monitor_enable_receiving", rc < 0 ? -rc : errno);
    udev_monitor_unref(monitor);
    udev_unref(context);
    return -1;
  }
  Source source;
  source.kind = Kind::kUdev;
  source.context = context;
  source.monitor = monitor;
  // From here the map entry holds the only references to the context and monitor. The descriptor
  // belongs to the monitor, so it must be closed through CloseUeventSource and not with a plain
  // close.
  Remember(fd, source);
  return fd;
}

// The kernel's uevent multicast group (group 1 carries the kernel's own
// messages), with the senders' credentials.
int OpenKernelGroup(std::string* why) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) {
    if (why) *why = Failed("socket", errno);
    return -1;
  }
  const int on = 1;
  // Makes each received message carry its sender's credentials. Without them DrainKernel finds no
  // uid and FromKernel rejects every message.
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  const int size = 1024 * 1024;
  // The forced size may exceed the system's limit but needs a privilege; without it the ordinary
  // option asks for the same size and the kernel caps it. A larger queue makes an overrun less
  // likely during a burst of events.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (why) *why = Failed("bind", errno);
    close(fd);
    return -1;
  }
  Remember(fd, Source{});
  return fd;
}

// Binds a datagram socket at "<root>/.uevents/<pid>-<n>". The process id keeps processes apart and
// the counter keeps several listeners of one process apart, for example "4711-0" and "4711-1".
int OpenListener(const std::string& root, std::string* why) {
  static std::atomic<unsigned> counter{0};
  const fs::path dir = fs::path(root) / kListenerDir;
  std::error_code ec;
  // An error here is not checked: if the folder is really missing, bind fails below and reports
  // it.
  fs::create_directories(dir, ec);
  const std::string path =
      (dir / (std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)))).string();
  sockaddr_un address{};
  if (!FillAddress(address, path)) {
    if (why) *why = "the listener's path is too long: " + path;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (why) *why = Failed("socket", errno);
    return -1;
  }
  // A process that ended without closing its source leaves its file behind, and a later process
  // may get the same id. Bind fails on an existing path, so the old file goes first.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (why) *why = Failed("bind", errno) + " (" + path + ")";
    close(fd);
    return -1;
  }
  Source source;
  source.kind = Kind::kListener;
  source.path = path;
  Remember(fd, source);
  return fd;
}

bool Concerns(const Uevent& event) { return UeventChangesTree(event); }

// Reads until the monitor has nothing more, folding all waiting events into two flags. An overrun
// means that events were lost, so the caller cannot rely on changed alone.
detail::Drained DrainUdev(udev_monitor* monitor) {
  detail::Drained out;
  for (;;) {
    // A null device is explained only by errno, so a value left from an earlier call must not be
    // mistaken for ENOBUFS or EINTR.
    errno = 0;
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) {
      if (errno == ENOBUFS) {
        out.overrun = true;
        continue;
      }
      if (errno == EINTR) continue;
      return out;
    }
    const char* action = udev_device_get_action(device);
    const char* subsystem = udev_device_get_subsystem(device);
    Uevent event;
    event.action = action != nullptr ? action : "";
    event.subsystem = subsystem != nullptr ? subsystem : "";
    // udev's "change" after a rule gave the user access counts too.
    if (Concerns(event) || event.action == "change") out.changed = true;
    // The action and subsystem strings belong to the device; they were copied into the event
    // before this release.
    udev_device_unref(device);
  }
}

detail::Drained DrainKernel(int fd) {
  detail::Drained out;
  char buffer[8192];
  char control[CMSG_SPACE(sizeof(ucred))];
  for (;;) {
    // The header is built anew for each message because recvmsg overwrites its name and control
    // lengths with what it received.
    sockaddr_nl sender{};
    iovec io{buffer, sizeof buffer};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &header, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // The kernel reports a full receive queue once as an error; messages still queued can be read
    // afterwards, so the loop goes on.
    if (got < 0 && errno == ENOBUFS) {
      out.overrun = true;
      continue;
    }
    if (got <= 0) return out;
    std::optional<unsigned> uid;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
        uid = credentials.uid;
      }
    }
    // Another process can also send to a netlink socket, so a message without the kernel's port id
    // and root credentials is dropped before it is parsed.
    if (!detail::FromKernel(sender.nl_pid, uid)) continue;
    auto event = ParseUevent(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (event && Concerns(*event)) out.changed = true;
  }
}

detail::Drained DrainListener(int fd) {
  detail::Drained out;
  char buffer[8192];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    const std::string_view message(buffer, static_cast<std::size_t>(got));
    // The number is noted before the message is judged relevant, so events of other subsystems do
    // not look like gaps. After 5, a 6 is in order while an 8 means that 6 and 7 were missed and
    // sets overrun. The first number seen has nothing to compare with.
    if (auto sequence = detail::SequenceOf(message)) {
      std::lock_guard<std::mutex> guard(SourceLock());
      auto it = Sources().find(fd);
      if (it != Sources().end()) {
        // A message that did not fit the queue was dropped by its sender.
        if (it->second.lastSequence != 0 && *sequence > it->second.lastSequence + 1) out.overrun = true;
        it->second.lastSequence = *sequence;
      }
    }
    auto event = ParseUevent(message);
    if (event && Concerns(*event)) out.changed = true;
  }
}

}  // namespace

namespace detail {

// Picks the source in order: a moved root gets its own listener, since real system events say
// nothing about a simulated tree; then udev if its control socket exists; then the kernel group.
// Returns a descriptor for DrainUeventSource and CloseUeventSource, or -1 with the reason in why,
// which may be null.
int OpenUeventSource(std::string* why) {
  if (MovedRoot()) return OpenListener(SysfsRoot(), why);
  std::error_code ec;
  if (fs::exists("/run/udev/control", ec)) {
    std::string udevWhy;
    const int fd = OpenUdevMonitor(&udevWhy);
    if (fd >= 0) return fd;
    // udev runs but its monitor would not open: the kernel's own events
    // still tell of every change, if earlier than udev finishes.
    const int kernel = OpenKernelGroup(why);
    // Both attempts failed, so the message gives udev's reason first and then the kernel group's.
    if (kernel < 0 && why) *why = udevWhy + "; " + *why;
    return kernel;
  }
  return OpenKernelGroup(why);
}

// A negative descriptor is ignored, and one without an entry is simply closed. The entry is
// removed before the descriptor is closed: once closed, its number may be given to a new source at
// once, whose entry would otherwise be the one erased.
void CloseUeventSource(int fd) {
  if (fd < 0) return;
  Source source;
  {
    std::lock_guard<std::mutex> guard(SourceLock());
    auto it = Sources().find(fd);
    if (it != Sources().end()) {
      source = it->second;
      Sources().erase(it);
    }
  }
  if (source.kind == Kind::kUdev) {
    udev_monitor_unref(source.monitor);  // closes the descriptor
    udev_unref(source.context);
    return;
  }
  close(fd);
  if (!source.path.empty()) unlink(source.path.c_str());
}

Drained DrainUeventSource(int fd) {
  // A descriptor the layer did not open carries plain datagrams.
  Kind kind = Kind::kListener;
  udev_monitor* monitor = nullptr;
  {
    std::lock_guard<std::mutex> guard(SourceLock());
    auto it = Sources().find(fd);
    if (it == Sources().end()) return DrainListener(fd);
    kind = it->second.kind;
    monitor = it->second.monitor;
  }
  switch (kind) {
    case Kind::kUdev: return DrainUdev(monitor);
    case Kind::kListener: return DrainListener(fd);
    case Kind::kKernel: break;
  }
  return DrainKernel(fd);
}

// The kernel sends with netlink port id 0. Both signs are required, and missing credentials count
// as a refusal.
bool FromKernel(unsigned senderPortId, std::optional<unsigned> senderUid) {
  return senderPortId == 0 && senderUid.has_value() && *senderUid == 0;
}

// Walks the zero-separated fields, header included, to the first SEQNUM with a value. "SEQNUM=42"
// gives 4, then 42; a character that is not a digit ends the search with nullopt.
std::optional<unsigned long long> SequenceOf(std::string_view message) {
  while (!message.empty()) {
    const std::size_t end = message.find('\0');
    const std::string_view field = message.substr(0, end);
    if (field.rfind("SEQNUM=", 0) == 0 && field.size() > 7) {
      unsigned long long value = 0;
      for (char c : field.substr(7)) {
        // Checked before the multiplication, so the value stays near 10^16 at most and cannot
        // overflow 64 bits.
        if (c < '0' || c > '9' || value > 1'000'000'000'000'000ull) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      return value;
    }
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace detail

std::string FormatUevent(const Uevent& event, unsigned long long sequence) {
  // The header repeats the action and path of the fields below because ParseUevent rejects a
  // message where they disagree.
  std::string message = event.action + "@" + event.devpath;
  message.push_back('\0');
  auto field = [&](const char* key, const std::string& value) {
    // An empty value leaves its whole field out, so an event without a devtype has no DEVTYPE
    // entry.
    if (value.empty()) return;
    message += key;
    message += '=';
    message += value;
    message.push_back('\0');
  };
  field("ACTION", event.action);
  field("DEVPATH", event.devpath);
  field("SUBSYSTEM", event.subsystem);
  field("DEVTYPE", event.devtype);
  field("SEQNUM", std::to_string(sequence));
  return message;
}

// One unbound socket serves all receivers, each addressed by its file. Without a socket or a
// listener folder the result is 0.
std::size_t SendUevent(const std::string& root, std::string_view message) {
  std::size_t reached = 0;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(root) / kListenerDir, ec), end; !ec && it != end; it.increment(ec)) {
    // Other files in the folder are passed over, and a symbolic link is not followed.
    if (it->symlink_status(ec).type() != fs::file_type::socket) continue;
    sockaddr_un address{};
    const std::string path = it->path().string();
    if (!FillAddress(address, path)) continue;
    // Never waits for a slow listener: when its queue is full the message is dropped and not
    // counted, and that listener later notices the gap in SEQNUM.
    const ssize_t sent = sendto(fd, message.data(), message.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == static_cast<ssize_t>(message.size())) {
      // A refused connection means that the file exists but no socket is bound to it any more.
      // Other errors, such as a full queue, leave the file in place.
      ++reached;
    } else if (sent < 0 && errno == ECONNREFUSED) {
      unlink(path.c_str());  // its listener is gone
    }
  }
  close(fd);
  return reached;
}

}  // namespace platform::devices
