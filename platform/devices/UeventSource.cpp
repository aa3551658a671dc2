// Uevent sources: the kernel's netlink group, or Unix datagram sockets under
// a moved sysfs root.
#include "platform/devices/internal/UeventSource.h"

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

constexpr const char* kListenerDir = ".uevents";

std::mutex& PathLock() {
  static std::mutex* lock = new std::mutex;  // lives past static destructors
  return *lock;
}
std::map<int, std::string>& Paths() {
  static auto* paths = new std::map<int, std::string>;
  return *paths;
}

bool MovedRoot() {
  const char* root = std::getenv("WH_SYSFS_ROOT");
  return root != nullptr && *root != '\0';
}

bool FillAddress(sockaddr_un& address, const std::string& path) {
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel's uevent multicast group (linux/netlink.h: group 1 carries the
// kernel's own messages; udev re-broadcasts on group 2, which we skip).
int OpenNetlink() {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenListener(const std::string& root) {
  static std::atomic<unsigned> counter{0};
  const fs::path dir = fs::path(root) / kListenerDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string path =
      (dir / (std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)))).string();
  sockaddr_un address{};
  if (!FillAddress(address, path)) return -1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  std::lock_guard<std::mutex> guard(PathLock());
  Paths()[fd] = path;
  return fd;
}

}  // namespace

namespace detail {

int OpenUeventSource() { return MovedRoot() ? OpenListener(SysfsRoot()) : OpenNetlink(); }

void CloseUeventSource(int fd) {
  if (fd < 0) return;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(PathLock());
    auto it = Paths().find(fd);
    if (it != Paths().end()) {
      path = it->second;
      Paths().erase(it);
    }
  }
  close(fd);
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace detail

std::string FormatUevent(const Uevent& event, unsigned long long sequence) {
  std::string message = event.action + "@" + event.devpath;
  message.push_back('\0');
  auto field = [&](const char* key, const std::string& value) {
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

std::size_t SendUevent(const std::string& root, std::string_view message) {
  std::size_t reached = 0;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(root) / kListenerDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::file_type::socket) continue;
    sockaddr_un address{};
    const std::string path = it->path().string();
    if (!FillAddress(address, path)) continue;
    const ssize_t sent = sendto(fd, message.data(), message.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == static_cast<ssize_t>(message.size())) {
      ++reached;
    } else if (sent < 0 && errno == ECONNREFUSED) {
      unlink(path.c_str());  // its listener is gone
    }
  }
  close(fd);
  return reached;
}

}  // namespace platform::devices
