// DeviceIoControl, and control-device handles that reach a ControlDeviceServer.
#include "platform/devices/IoControl.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/devices/internal/ControlWire.h"
#include "platform/files/Files.h"
#include "platform/serial/Serial.h"
#include "platform/serial/SerialPort.h"

namespace platform::devices {

namespace detail {

std::optional<std::string> ControlDeviceName(const std::u16string& path) {
  static const char* const kPrefixes[] = {"whpxrbus", "whndis", "bcmww_ctrl"};
  if (path.size() < 5 || path.compare(0, 4, u"\\\\.\\") != 0) return std::nullopt;
  std::string name;
  for (std::size_t i = 4; i < path.size(); ++i) {
    char16_t c = path[i];
    if (c >= 0x80) return std::nullopt;
    name.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
  }
  for (const char* prefix : kPrefixes) {
    std::string p(prefix);
    if (name.rfind(p, 0) != 0) continue;
    std::string number = name.substr(p.size());
    if (number.empty() || number.size() > 2) return std::nullopt;
    for (char c : number)
      if (c < '0' || c > '9') return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

bool SamePeer(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// The request side of a control device: its connection to the server, one
// request at a time.
class ControlChannel {
 public:
  explicit ControlChannel(int fd) : fd_(fd) {}
  // The descriptor goes with the handle object, whose last reference a
  // request in flight holds, so it is never closed (and its number reused)
  // under that request.
  ~ControlChannel() { close(fd_); }
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Without the request lock: a request in flight may wait for an answer
  // that never comes. Shutting the socket down ends its wait at once.
  void Close() {
    closed_.store(true);
    shutdown(fd_, SHUT_RDWR);
  }

  BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_.load()) return Fail(ERROR_INVALID_HANDLE);
    if (inSize > detail::kMaxMessage - 16) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<unsigned char> message;
    detail::PutWord(message, detail::kRequest);
    detail::PutWord(message, code);
    detail::PutWord(message, outSize);
    const auto* bytes = static_cast<const unsigned char*>(in);
    if (inSize != 0) message.insert(message.end(), bytes, bytes + inSize);
    ssize_t sent;
    do sent = send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A server that went away is a device whose hardware was removed: Windows
    // fails its requests with ERROR_ACCESS_DENIED (delete pending). A request
    // that the handle's close ended is aborted.
    if (sent != static_cast<ssize_t>(message.size())) return Fail(Gone());
    // The answer buffer is kept for the handle's life: a status monitor asks
    // several times a second.
    if (answer_.empty()) answer_.resize(detail::kMaxMessage);
    ssize_t got;
    do got = recv(fd_, answer_.data(), answer_.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return Fail(Gone());
    const auto read = detail::ReadServerAnswer(answer_.data(), static_cast<std::size_t>(got), outSize);
    if (!read) return Fail(Gone());
    if (read->outputLength != 0) std::memcpy(out, read->output, read->outputLength);
    *returned = static_cast<DWORD>(read->outputLength);
    if (read->status != ERROR_SUCCESS) return Fail(read->status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  DWORD Gone() const { return closed_.load() ? ERROR_OPERATION_ABORTED : ERROR_ACCESS_DENIED; }

  std::mutex lock_;  // one request at a time
  std::vector<unsigned char> answer_;  // under lock_
  const int fd_;
  std::atomic<bool> closed_{false};
};

// A control device that carries no bytes.
class ControlDeviceHandle : public files::FileLike, public IoControlTarget {
 public:
  explicit ControlDeviceHandle(int fd) : channel_(fd) {}

  BOOL Read(void*, DWORD, DWORD* done, OVERLAPPED*) override {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL Write(const void*, DWORD, DWORD* done, OVERLAPPED*) override {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL Flush() override { return TRUE; }
  void OnClose() override { channel_.Close(); }
  BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return channel_.IoControl(code, in, inSize, out, outSize, returned);
  }

 private:
  ControlChannel channel_;
};

// A control device that carries bytes (the Broadcom control port): a serial
// port on the line its server named, so that every comm call, ReadFile and
// WriteFile work as on any port, and the requests go to the server.
class ControlPortHandle : public serial::SerialPort, public IoControlTarget {
 public:
  ControlPortHandle(std::unique_ptr<serial::PortDevice> line, bool overlapped, std::string name, int fd)
      : SerialPort(std::move(line), overlapped, std::move(name)), channel_(fd) {}

  void OnClose() override {
    channel_.Close();
    SerialPort::OnClose();
  }
  BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return channel_.IoControl(code, in, inSize, out, outSize, returned);
  }

 private:
  ControlChannel channel_;
};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

HANDLE OpenControlDevice(const std::u16string& path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                         DWORD flags) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  std::optional<std::string> name = detail::ControlDeviceName(path);
  if (!name) return fail(ERROR_FILE_NOT_FOUND);
  if (creation != OPEN_EXISTING)
    return fail(creation == CREATE_NEW || creation == CREATE_ALWAYS ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  std::string root = DeviceRoot();
  if (root.empty()) return fail(ERROR_FILE_NOT_FOUND);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = root + "/" + *name;
  if (socketPath.size() >= sizeof address.sun_path) return fail(ERROR_FILE_NOT_FOUND);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(WinErrorFromErrno(errno));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !SamePeer(fd)) {
    close(fd);
    return fail(ERROR_FILE_NOT_FOUND);
  }
  std::vector<unsigned char> open;
  detail::PutWord(open, detail::kOpen);
  detail::PutWord(open, access);
  detail::PutWord(open, share);
  unsigned char answer[4 + detail::kMaxLineName];
  ssize_t got = -1;
  if (send(fd, open.data(), open.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(open.size())) {
    do got = recv(fd, answer, sizeof answer, 0);
    while (got < 0 && errno == EINTR);
  }
  if (got < 4) {
    close(fd);
    return fail(ERROR_FILE_NOT_FOUND);
  }
  DWORD status = detail::Word(answer);
  if (status != ERROR_SUCCESS) {
    close(fd);
    return fail(status);
  }
  if (got == 4) {
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<ControlDeviceHandle>(fd));
  }
  // The line is opened as a port by its name, with the port's own checks
  // (only names of ttys and memory lines; exclusive).
  const std::string line(reinterpret_cast<const char*>(answer + 4), static_cast<std::size_t>(got - 4));
  std::unique_ptr<serial::PortDevice> device = serial::OpenPortDevice(Widen(line));
  if (!device) {
    const DWORD error = GetLastError();
    close(fd);
    return fail(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
  }
  std::string portName;
  for (char16_t c : path) portName.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  auto port = std::make_shared<ControlPortHandle>(std::move(device), (flags & FILE_FLAG_OVERLAPPED) != 0,
                                                  std::move(portName), fd);
  port->Start();
  HANDLE handle = NewHandle(port);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

void RegisterControlDeviceOpener();

namespace {
// Control devices open through CreateFileW whenever DeviceIoControl is linked.
const bool kOpenerRegistered = (RegisterControlDeviceOpener(), true);
}  // namespace

void RegisterControlDeviceOpener() {
  static const int id = files::RegisterDeviceOpener(
      [](const std::u16string& path) { return detail::ControlDeviceName(path).has_value(); }, OpenControlDevice);
  (void)id;
}

std::string DeviceRoot() {
  std::string root;
  if (const char* set = std::getenv("WH_DEVICE_ROOT"); set != nullptr && *set != '\0') {
    root = set;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    root = std::string(runtime) + "/wanderhawk-devices";
  } else {
    root = "/tmp/wanderhawk-devices-" + std::to_string(geteuid());
  }
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  struct stat info {};
  if (lstat(root.c_str(), &info) != 0) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return root;
}

}  // namespace platform::devices

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped) {
  platform::devices::RegisterControlDeviceOpener();
  if (returned != nullptr) *returned = 0;
  auto object = platform::LookupHandle(device);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* target = dynamic_cast<platform::devices::IoControlTarget*>(object.get());
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (overlapped != nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return target->IoControl(code, in, inSize, out, outSize, returned);
}
