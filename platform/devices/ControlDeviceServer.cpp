// A control device's far end: a listening SOCK_SEQPACKET socket and a thread
// that answers opens and requests, one at a time.
#include "platform/devices/ControlDeviceServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/devices/IoControl.h"
#include "platform/devices/internal/ControlWire.h"

namespace platform::devices {

// Serves one named device from a single thread. Start binds the socket, makes the wake pipe and
// launches Run, which polls the pipe, the listener and the clients; Serve then takes one message
// from a ready client and answers it through the handlers, so a slow handler holds up every
// client. The destructor wakes and joins the thread before it closes what the thread uses. The
// handlers and the line are read without a lock and so must be set before Start, while the
// counters are atomic because other threads read them.
struct ControlDeviceServer::State {
  std::u16string name;
  RequestHandler onRequest;
  OpenHandler onOpen;
  std::string line;  // the port name an accepted open is told, if any
  std::string path;
  dev_t socketDevice = 0;  // the socket file this server made, so that it
  ino_t socketInode = 0;   // never removes one that another server made since
  int listenFd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::atomic<std::uint32_t> opens{0};
  std::atomic<std::uint32_t> requests{0};

  void Run();
  bool Serve(int fd);  // false: drop the connection
};

namespace {

// Compares the client's effective user id, as the kernel recorded it at connect time, with the
// server's own. If the credentials cannot be read, the client counts as a stranger.
bool SamePeer(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// Sends the answer without waiting: a client whose queue is full has stopped
// reading, and waiting for it would stop the server for every other client.
// False when the answer could not go (the client is then dropped).
template <typename Bytes>
bool Reply(int fd, DWORD status, const Bytes& out) {
  std::vector<unsigned char> message;
  detail::PutWord(message, status);
  message.insert(message.end(), out.begin(), out.end());
  ssize_t sent;
  // Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE and could end the
  // whole process. One send makes one message on this socket type, so the answer needs no length
  // field.
  do sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace

bool ControlDeviceServer::State::Serve(int fd) {
  // One recv takes one whole message and discards whatever does not fit, so the buffer must hold
  // the largest message allowed.
  std::vector<unsigned char> message(detail::kMaxMessage);
  ssize_t got;
  do got = recv(fd, message.data(), message.size(), MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  if (got < 0 && errno == EAGAIN) return true;  // nothing after all
  if (got < 0) return false;
  const auto read = detail::ReadClientMessage(message.data(), static_cast<std::size_t>(got));
  if (!read) return false;
  if (read->kind == detail::kOpen) {
    DWORD status = onOpen ? onOpen(read->first, read->second) : ERROR_SUCCESS;
    // A refused open still gets its status, without the line name, before false makes Run close
    // the connection.
    if (!Reply(fd, status, status == ERROR_SUCCESS ? line : std::string()) || status != ERROR_SUCCESS) return false;
    ++opens;
    return true;
  }
  if (read->kind != detail::kRequest) return false;
  DWORD code = read->first;
  DWORD outSize = read->second;
  std::vector<BYTE> in(read->input, read->input + read->inputLength);
  std::vector<BYTE> out;
  DWORD status = onRequest ? onRequest(code, in, outSize, out) : ERROR_INVALID_FUNCTION;
  // With outSize 4, a handler that returns 10 bytes and success gives the client 4 bytes and
  // ERROR_MORE_DATA; an error the handler chose itself is kept.
  if (out.size() > outSize) {
    out.resize(outSize);
    if (status == ERROR_SUCCESS) status = ERROR_MORE_DATA;
  }
  // Counted before the answer goes out, so a client holding its answer is already included in the
  // count.
  ++requests;
  return Reply(fd, status, out);
}

void ControlDeviceServer::State::Run() {
  std::vector<int> clients;
  for (;;) {
    // Rebuilt each round because the clients change: index 0 is the wake pipe, 1 the listener, and
    // clients start at 2.
    std::vector<pollfd> fds;
    fds.push_back({wake[0], POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte is left unread, since the thread is ending.
    if (fds[0].revents != 0) break;
    std::vector<int> kept;
    if ((fds[1].revents & POLLIN) != 0) {
      // A new client goes into kept but not into fds, so it is first served in the next round. A
      // failed accept is passed over.
      int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) {
        if (SamePeer(c))
          kept.push_back(c);
        else
          close(c);
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      int c = fds[i].fd;
      // Any event counts, not just POLLIN, so a hang-up or error also reaches Serve.
      if (fds[i].revents != 0 && !Serve(c)) {
        close(c);
        continue;
      }
      kept.push_back(c);
    }
    clients = std::move(kept);
  }
  for (int c : clients) close(c);
}

ControlDeviceServer::ControlDeviceServer(std::u16string name, RequestHandler onRequest, OpenHandler onOpen)
    : state_(std::make_unique<State>()) {
  state_->name = std::move(name);
  state_->onRequest = std::move(onRequest);
  state_->onOpen = std::move(onOpen);
}

ControlDeviceServer::~ControlDeviceServer() {
  // The thread is joinable only after a successful Start. It must end before the descriptors
  // close, or it could poll numbers that have been reused.
  if (state_->thread.joinable()) {
    char one = 1;
    while (write(state_->wake[1], &one, 1) < 0 && errno == EINTR) {
    }
    state_->thread.join();
  }
  if (state_->listenFd >= 0) {
    close(state_->listenFd);
    struct stat info {};
    // lstat looks at the name itself, not at a link's target, and the device and inode pair tells
    // this server's file from a later one under the same path.
    if (lstat(state_->path.c_str(), &info) == 0 && info.st_dev == state_->socketDevice &&
        info.st_ino == state_->socketInode)
      unlink(state_->path.c_str());
  }
  for (int fd : state_->wake)
    if (fd >= 0) close(fd);
}

void ControlDeviceServer::SetLine(std::string portName) { state_->line = std::move(portName); }

BOOL ControlDeviceServer::Start() {
  RegisterControlDeviceOpener();
  std::optional<std::string> name = detail::ControlDeviceName(u"\\\\.\\" + state_->name);
  // A listenFd that is already set means Start has succeeded before, so a second call is refused.
  if (!name || state_->listenFd >= 0 || state_->line.size() > detail::kMaxLineName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string root = DeviceRoot();
  if (root.empty()) return FALSE;
  state_->path = root + "/" + *name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, hence >=: with the 108 bytes Linux gives
  // sun_path, 107 characters is the longest path accepted.
  if (state_->path.size() >= sizeof address.sun_path) {
    SetLastError(ERROR_BAD_PATHNAME);
    return FALSE;
  }
  std::memcpy(address.sun_path, state_->path.c_str(), state_->path.size() + 1);
  // A live server keeps its name; a socket left by a dead one is replaced.
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    close(probe);
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (probe >= 0) close(probe);
  // bind fails while a file exists at the path. Having no file to remove is normal, so the result
  // is ignored.
  unlink(state_->path.c_str());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      pipe2(state_->wake, O_CLOEXEC) != 0) {
    // errno is saved before close, which could overwrite it.
    SetLastErrorFromErrno(errno);
    if (fd >= 0) close(fd);
    return FALSE;
  }
  struct stat info {};
  if (lstat(state_->path.c_str(), &info) == 0) {
    state_->socketDevice = info.st_dev;
    state_->socketInode = info.st_ino;
  }
  // Set before the thread starts, because Run reads it at once. The thread keeps a plain pointer
  // to the state, which stays valid because the destructor joins first.
  state_->listenFd = fd;
  state_->thread = std::thread([s = state_.get()] { s->Run(); });
  return TRUE;
}

std::uint32_t ControlDeviceServer::OpenCount() const { return state_->opens; }
std::uint32_t ControlDeviceServer::RequestCount() const { return state_->requests; }

}  // namespace platform::devices
