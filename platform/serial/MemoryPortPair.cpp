/*
 * Joins the two ends of an in-memory serial line through a shared MemoryLine, which both
 * MemoryPortPair and the MemoryDevice behind an open port own. A registry maps names to lines, so
 * OpenMemoryDevice can find what a MemoryPortPair created. Far-end writes go straight into the
 * SerialPort as input; port output stays queued in the SerialPort until Read takes it or Deliver
 * passes it to the receiver. The registry lock and a line's lock are never held together, and
 * calls into the port or receiver are made with neither held.
 */
#include "platform/serial/MemoryPortPair.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/internal/MemoryDevice.h"

namespace platform::serial {
namespace detail {

struct MemoryLine {
  std::string name;
  mutable std::mutex lock;
  std::weak_ptr<SerialPort> port;  // the open port, once started
  // Set by OpenMemoryDevice before Start fills in port, so for a moment a line can be open while
  // Write still returns false.
  bool open = false;
  bool removed = false;
  bool held = false;
  std::function<void(std::string_view)> receiver;
  DCB dcb{};
  bool dtr = false;
  bool rts = false;
  std::recursive_mutex delivering;  // deliveries to the receiver one at a time, in order
};

namespace {

struct Registry {
  std::mutex lock;
  // Weak, so an entry does not keep its line alive.
  std::map<std::string, std::weak_ptr<MemoryLine>> lines;
};

Registry& Lines() {
  static Registry* registry = new Registry;  // lives past static destructors
  return *registry;
}

// Compares the line itself as well as the name, so an entry that refers to another line stays.
void Unregister(const MemoryLine& line) {
  Registry& r = Lines();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.lines.find(line.name);
  if (it != r.lines.end() && it->second.lock().get() == &line) r.lines.erase(it);
}

// Hands what the port wrote to the receiver until nothing is left.
void Deliver(MemoryLine& line) {
  // Held across both taking and handing over: otherwise one thread could take "ab", another "cd",
  // and "cd" arrive first. It is recursive because a receiver may cause another delivery on its
  // own thread.
  std::lock_guard<std::recursive_mutex> delivering(line.delivering);
  for (;;) {
    std::function<void(std::string_view)> receiver;
    std::shared_ptr<SerialPort> port;
    {
      std::lock_guard<std::mutex> guard(line.lock);
      if (!line.receiver || line.held) return;
      // Copied so that the receiver runs without the line's lock and can call Write or Close,
      // which take it. Each pass reads the state afresh, so a Hold or a new receiver takes effect
      // between chunks.
      receiver = line.receiver;
      port = line.port.lock();
    }
    if (!port) return;
    std::string bytes = port->TakeOutput(std::string::npos);
    if (bytes.empty()) return;
    receiver(bytes);
  }
}

class MemoryDevice : public PortDevice {
 public:
  explicit MemoryDevice(std::shared_ptr<MemoryLine> line) : line_(std::move(line)) {}
  ~MemoryDevice() override { Stop(); }

  void Start(SerialPort& port) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    // The port must already be owned by a shared_ptr; otherwise this stays empty and the far end
    // finds no port.
    line_->port = port.weak_from_this();
  }
  void Stop() override {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->port.reset();
    line_->open = false;
  }
  void OutputQueued() override { Deliver(*line_); }
  void InputDrained() override {}
  DWORD ApplyLine(const DCB& dcb) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    CopyLine(dcb, line_->dcb);
    return ERROR_SUCCESS;
  }
  void ReadLine(DCB& dcb) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    CopyLine(line_->dcb, dcb);
  }
  void SetDtr(bool on) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->dtr = on;
  }
  void SetRts(bool on) override {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->rts = on;
  }
  void Purge(bool, bool) override {}  // the far end holds no bytes of its own
  std::size_t PendingInput() override { return 0; }

 private:
  // Copies just these four settings, so ReadLine leaves the other fields of the caller's DCB as
  // they were.
  static void CopyLine(const DCB& from, DCB& to) {
    to.BaudRate = from.BaudRate;
    to.ByteSize = from.ByteSize;
    to.Parity = from.Parity;
    to.StopBits = from.StopBits;
  }

  std::shared_ptr<MemoryLine> line_;
};

}  // namespace

std::unique_ptr<PortDevice> OpenMemoryDevice(const std::string& name) {
  std::shared_ptr<MemoryLine> line;
  {
    Registry& r = Lines();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.lines.find(name);
    if (it != r.lines.end()) line = it->second.lock();
  }
  if (!line) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(line->lock);
  // Close may have run after the lookup above released the registry lock.
  if (line->removed) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (line->open) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Tested and set under one lock, so of two simultaneous opens one gets ERROR_ACCESS_DENIED. The
  // settings start afresh, but the receiver and the held state carry over from earlier opens.
  line->open = true;
  line->dcb = DCB{};
  line->dcb.BaudRate = CBR_9600;
  line->dcb.ByteSize = 8;
  line->dcb.Parity = NOPARITY;
  line->dcb.StopBits = ONESTOPBIT;
  line->dtr = line->rts = true;  // raised at open, as a tty's are
  return std::make_unique<MemoryDevice>(line);
}

}  // namespace detail

MemoryPortPair::MemoryPortPair(const std::string& name) : line_(std::make_shared<detail::MemoryLine>()) {
  line_->name = name;
  detail::Registry& r = detail::Lines();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.lines.find(name);
  if (it != r.lines.end() && !it->second.expired())
    throw std::invalid_argument("memory port exists: " + name);
  r.lines[name] = line_;
}

MemoryPortPair::~MemoryPortPair() { Close(); }

std::u16string MemoryPortPair::Path() const {
  std::u16string path = u"mem:";
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : line_->name) path.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return path;
}

bool MemoryPortPair::IsOpen() const {
  std::lock_guard<std::mutex> guard(line_->lock);
  // Close leaves open set until the device stops, so both flags count.
  return line_->open && !line_->removed;
}

bool MemoryPortPair::Write(std::string_view bytes) {
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard<std::mutex> guard(line_->lock);
    if (line_->removed) return false;
    port = line_->port.lock();
  }
  if (!port) return false;
  port->DeliverInput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return true;
}

// An empty result means no port or no bytes. Removal is not checked, so output can still be taken
// after Close while the port remains attached.
std::string MemoryPortPair::Read(std::size_t max, std::chrono::milliseconds realLimit) {
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard<std::mutex> guard(line_->lock);
    port = line_->port.lock();
  }
  if (!port) return {};
  return realLimit.count() > 0 ? port->TakeOutputWithin(max, realLimit) : port->TakeOutput(max);
}

void MemoryPortPair::SetReceiver(std::function<void(std::string_view)> receiver) {
  {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->receiver = std::move(receiver);
  }
  detail::Deliver(*line_);
}

void MemoryPortPair::Hold(bool held) {
  {
    std::lock_guard<std::mutex> guard(line_->lock);
    line_->held = held;
  }
  if (!held) detail::Deliver(*line_);
}

void MemoryPortPair::Close() {
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard<std::mutex> guard(line_->lock);
    if (line_->removed) return;
    // Marked before unregistering, so an open that already found the line still fails. A second
    // call, such as the destructor's, returns early.
    line_->removed = true;
    port = line_->port.lock();
  }
  detail::Unregister(*line_);
  if (port) port->DeviceGone();
}

// All zero before the first open; after the port closes, the last settings remain.
DCB MemoryPortPair::Line() const {
  std::lock_guard<std::mutex> guard(line_->lock);
  return line_->dcb;
}

bool MemoryPortPair::Dtr() const {
  std::lock_guard<std::mutex> guard(line_->lock);
  return line_->dtr;
}

bool MemoryPortPair::Rts() const {
  std::lock_guard<std::mutex> guard(line_->lock);
  return line_->rts;
}

}  // namespace platform::serial
