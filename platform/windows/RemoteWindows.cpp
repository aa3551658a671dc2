// Reaching windows of other processes of the same user.
//
// Each process that has published a window listens on <dir>/<pid>.sock, a
// SOCK_SEQPACKET Unix socket served by one thread. FindWindowW asks every other
// socket in the directory; PostMessageW to a found window asks its process to
// queue the message. Both ends check the peer's user id (SO_PEERCRED). A
// client never blocks on a peer: it connects without waiting (a stopped peer
// whose backlog is full is simply not reached) and waits a bounded time for
// the answer. Each server draws a random nonce at start; a found window is
// addressed with its process id and that nonce, so that a later process that
// gets the same id is not taken for the one that was found.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/windows/internal/Remote.h"
#include "platform/windows/internal/RemoteWire.h"

namespace platform::windows::detail {

namespace {

// How long a client waits for a peer's answer. A peer that is stopped or
// wedged must not hang the caller; this is real time on purpose, since the
// peer's clock is not ours.
constexpr int kReplyLimitMs = 2000;
constexpr std::size_t kMaxClients = 64;

struct Server {
  std::mutex mu;
  pid_t pid = 0;  // process that started it (a forked child starts its own)
  std::string path;
  std::uint64_t nonce = 0;
  bool exitHookSet = false;
};

Server& TheServer() {
  static Server* server = new Server;
  return *server;
}

void RemoveSocketAtExit() {
  Server& s = TheServer();
  if (s.pid == getpid() && !s.path.empty()) unlink(s.path.c_str());
}

bool PeerIsUs(int fd, pid_t* pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  if (cred.uid != geteuid()) return false;
  if (pid) *pid = cred.pid;
  return true;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::copy(path.begin(), path.end(), addr->sun_path);
  return true;
}

std::uint64_t DrawNonce() {
  std::uint64_t nonce = 0;
  while (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce)) {
    if (errno != EINTR) {
      // No kernel randomness: the time and our id still tell processes apart.
      nonce = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              (static_cast<std::uint64_t>(getpid()) << 40);
      break;
    }
  }
  return nonce;
}

wire::Reply Handle(const wire::Request& req, std::uint64_t nonce) {
  wire::Reply reply;
  std::lock_guard lk(S().mu);
  if (req.op != wire::Op::Find && req.nonce != nonce) {
    reply.error = ERROR_INVALID_WINDOW_HANDLE;  // meant for an earlier process with our id
    return reply;
  }
  switch (req.op) {
    case wire::Op::Find: {
      std::u16string cls = req.className.value_or(u""), title = req.title.value_or(u"");
      auto w = FindLocalTopLevelLocked(req.className ? cls.c_str() : nullptr, req.title ? title.c_str() : nullptr,
                                       true);
      if (!w) {
        reply.error = ERROR_FILE_NOT_FOUND;
        break;
      }
      reply.ok = true;
      reply.tid = w->owner->tid;
      reply.hwnd = reinterpret_cast<std::uintptr_t>(w->hwnd);
      reply.nonce = nonce;
      break;
    }
    case wire::Op::Post: {
      auto w = FindPublishedLocked(req.hwnd);
      if (!w) {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        break;
      }
      if (!AcceptsFromOtherProcesses(*w, req.msg)) {
        reply.error = ERROR_ACCESS_DENIED;
        break;
      }
      reply.ok = PostLocked(*w->owner, w->hwnd, req.msg, static_cast<WPARAM>(req.wParam),
                            static_cast<LPARAM>(req.lParam)) != FALSE;
      if (!reply.ok) reply.error = GetLastError();
      break;
    }
    case wire::Op::IsWindow:
      reply.ok = FindPublishedLocked(req.hwnd) != nullptr;
      if (!reply.ok) reply.error = ERROR_INVALID_WINDOW_HANDLE;
      break;
  }
  return reply;
}

void Serve(int listenFd, std::uint64_t nonce) {
  std::vector<int> clients;
  std::vector<pollfd> fds;
  std::vector<std::uint8_t> buffer(wire::kRequestSize + 1);
  for (;;) {
    fds.clear();
    fds.push_back(pollfd{listenFd, POLLIN, 0});
    for (int c : clients) fds.push_back(pollfd{c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::vector<int> keep;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      int fd = fds[i].fd;
      if (fds[i].revents == 0) {
        keep.push_back(fd);
        continue;
      }
      ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        keep.push_back(fd);
        continue;
      }
      auto req = n > 0 ? wire::DecodeRequest(std::span(buffer.data(), static_cast<std::size_t>(n))) : std::nullopt;
      if (!req) {  // closed, failed or malformed: drop the peer
        close(fd);
        continue;
      }
      auto out = wire::EncodeReply(Handle(*req, nonce));
      if (send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        close(fd);
        continue;
      }
      keep.push_back(fd);
    }
    clients.swap(keep);
    if (fds[0].revents & POLLIN) {
      int c = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) {
        if (clients.size() >= kMaxClients || !PeerIsUs(c, nullptr))
          close(c);
        else
          clients.push_back(c);
      }
    }
  }
}

// Connects to the server of process `pid` without waiting; -1 when it is not
// there (a socket left by a dead process is removed) or does not take the
// connection now (EAGAIN: its backlog is full, as when it is stopped). *peer
// gets the server's process id.
int Connect(const std::string& dir, DWORD pid, pid_t* peer) {
  std::string path = dir + "/" + std::to_string(pid) + ".sock";
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    close(fd);
    if (err == ECONNREFUSED && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink(path.c_str());
    return -1;
  }
  if (!PeerIsUs(fd, peer) || *peer != static_cast<pid_t>(pid)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request and its reply; nullopt when the peer cannot be reached or does
// not answer properly in time.
std::optional<wire::Reply> Ask(DWORD pid, const wire::Request& req) {
  std::string dir = SocketDirectory();
  auto packet = wire::EncodeRequest(req);
  if (dir.empty() || !packet) return std::nullopt;
  pid_t peer = 0;
  int fd = Connect(dir, pid, &peer);
  if (fd < 0) return std::nullopt;
  std::optional<wire::Reply> reply;
  if (send(fd, packet->data(), packet->size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(packet->size())) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, kReplyLimitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1) {
      std::uint8_t buffer[wire::kReplySize + 1];
      ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) reply = wire::DecodeReply(std::span(buffer, static_cast<std::size_t>(n)));
    }
  }
  close(fd);
  return reply;
}

std::vector<DWORD> PeerProcesses(const std::string& dir) {
  std::vector<DWORD> pids;
  DIR* d = opendir(dir.c_str());
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
    std::string digits = name.substr(0, name.size() - 5);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    auto pid = static_cast<DWORD>(std::stoul(digits));
    if (pid != static_cast<DWORD>(getpid())) pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

std::string SocketDirectory() {
  std::string dir;
  if (const char* env = std::getenv("WH_WINDOWS_DIR"); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/wanderhawk-windows";
  } else {
    dir = "/tmp/wanderhawk-windows-" + std::to_string(geteuid());
  }
  return PrepareSocketDirectory(dir);
}

std::string PrepareSocketDirectory(const std::string& dir) {
  if (dir.empty()) return {};
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return {};
  return dir;
}

bool StartWindowServer() {
  Server& s = TheServer();
  std::lock_guard lk(s.mu);
  if (s.pid == getpid()) return true;
  std::string dir = SocketDirectory();
  if (dir.empty()) return false;
  std::string path = dir + "/" + std::to_string(getpid()) + ".sock";
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path.c_str());  // left by an earlier process with our id
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    unlink(path.c_str());
    return false;
  }
  s.pid = getpid();
  s.path = path;
  s.nonce = DrawNonce();
  if (!s.exitHookSet) {
    s.exitHookSet = true;
    std::atexit(RemoveSocketAtExit);
  }
  std::thread(Serve, fd, s.nonce).detach();
  return true;
}

bool AcceptsFromOtherProcesses(const Window& w, UINT msg) {
  constexpr UINT kCopyData = 0x004A, kNotify = 0x004E, kDeviceChange = 0x0219;
  if (CarriesPointer(msg) || msg == kCopyData || msg == kNotify || msg == kDeviceChange || msg == WM_TIMER)
    return false;
  return std::find(w.accepted.begin(), w.accepted.end(), msg) != w.accepted.end();
}

BOOL PostRemote(const RemoteTarget& target, UINT msg, WPARAM wParam, LPARAM lParam) {
  wire::Request req;
  req.op = wire::Op::Post;
  req.hwnd = target.hwnd;
  req.nonce = target.nonce;
  req.msg = msg;
  req.wParam = wParam;
  req.lParam = static_cast<std::uint64_t>(lParam);
  auto reply = Ask(target.pid, req);
  if (!reply) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // the process is gone
    return FALSE;
  }
  if (!reply->ok) {
    SetLastError(reply->error);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoteIsWindow(const RemoteTarget& target) {
  wire::Request req;
  req.op = wire::Op::IsWindow;
  req.hwnd = target.hwnd;
  req.nonce = target.nonce;
  auto reply = Ask(target.pid, req);
  return reply && reply->ok ? TRUE : FALSE;
}

std::optional<RemoteWindowInfo> FindRemoteWindow(LPCWSTR className, LPCWSTR windowName) {
  wire::Request req;
  req.op = wire::Op::Find;
  if (className) req.className = std::u16string(ToView(className));
  if (windowName) req.title = std::u16string(ToView(windowName));
  if (!wire::EncodeRequest(req)) return std::nullopt;  // names no window can have
  std::string dir = SocketDirectory();
  if (dir.empty()) return std::nullopt;
  for (DWORD pid : PeerProcesses(dir)) {
    auto reply = Ask(pid, req);
    if (reply && reply->ok) return RemoteWindowInfo{pid, reply->tid, reply->hwnd, reply->nonce};
  }
  return std::nullopt;
}

}  // namespace platform::windows::detail

namespace platform::windows {

BOOL PublishWindow(HWND hwnd, std::vector<UINT> accepted) {
  using namespace detail;
  auto usable = [&] {
    auto w = FindWindowLocked(hwnd);
    return w && !w->remote && w->parent == nullptr && w->owner == CurrentQueueLocked() ? w : nullptr;
  };
  {
    std::lock_guard lk(S().mu);
    if (!usable()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  if (!StartWindowServer()) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto w = usable();
  if (!w) {  // destroyed meanwhile, from inside its own procedure
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->accepted = std::move(accepted);
  w->published = true;
  return TRUE;
}

}  // namespace platform::windows
