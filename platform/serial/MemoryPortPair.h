// An in-memory serial line for tests and the in-process simulated modem.
//
// Creating a MemoryPortPair makes the port "mem:NAME" exist: the code under
// test opens it with OpenPort (or CreateFileW) like any port, exclusively, and
// the test or simulator holds this object, the far end, as a byte pipe. What
// the far end writes is the port's input; what the port writes waits here to
// be read, or goes to the receiver as it is written. Closing the far end is the
// device going away: the open port is gone and the name no longer opens.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial/Serial.h"

namespace platform::serial {

namespace detail {
struct MemoryLine;
}

class MemoryPortPair {
 public:
  // Registers "mem:<name>"; throws std::invalid_argument when that name exists.
  explicit MemoryPortPair(const std::string& name);
  // Closes the far end (see Close) and forgets the name.
  ~MemoryPortPair();
  MemoryPortPair(const MemoryPortPair&) = delete;
  MemoryPortPair& operator=(const MemoryPortPair&) = delete;

  // The name to open, u"mem:<name>".
  std::u16string Path() const;
  // Whether the port is open now.
  bool IsOpen() const;

  // Sends bytes to the port; false (nothing sent) while it is not open.
  bool Write(std::string_view bytes);
  // Takes what the port wrote, up to max bytes, waiting first up to realLimit
  // of real time for something to come (test helper: the wait is bounded).
  std::string Read(std::size_t max = std::string::npos,
                   std::chrono::milliseconds realLimit = std::chrono::milliseconds(0));
  // Called with what the port writes, on the writing thread, as it is written;
  // null returns to buffering for Read. The receiver may call Write and Close
  // but must not block.
  void SetReceiver(std::function<void(std::string_view)> receiver);
  // While held the receiver gets nothing: the port's writes stay pending and
  // time out as on a line that does not drain (Read still takes them).
  // Releasing delivers what waits to the receiver when there is one.
  void Hold(bool held);
  // The line goes away: the open port fails from now on with
  // ERROR_ACCESS_DENIED, and opening the name fails with ERROR_FILE_NOT_FOUND.
  void Close();

  // The line settings last applied by the port (rate, byte size, parity, stop
  // bits) and the DTR and RTS lines.
  DCB Line() const;
  bool Dtr() const;
  bool Rts() const;

 private:
  std::shared_ptr<detail::MemoryLine> line_;
};

}  // namespace platform::serial
