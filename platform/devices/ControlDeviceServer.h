// The far end of a control device: serves the opens and DeviceIoControl
// requests of "\\.\<name>" (IoControl.h) over a Unix socket in the device
// root, for the simulated modem or a test standing in for the maker's driver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::devices {

class ControlDeviceServer {
 public:
  // Answers one request: returns ERROR_SUCCESS or the Windows error the caller
  // of DeviceIoControl gets; `out` (empty on entry) takes the answer, at most
  // outSize bytes are delivered (a longer answer is cut, and the call fails
  // with ERROR_MORE_DATA when the handler returned success).
  using RequestHandler =
      std::function<DWORD(DWORD code, const std::vector<BYTE>& in, DWORD outSize, std::vector<BYTE>& out)>;
  // Decides an open: ERROR_SUCCESS or the error CreateFileW fails with. None:
  // every open succeeds.
  using OpenHandler = std::function<DWORD(DWORD access, DWORD share)>;

  // `name` is the device name without "\\.\" ("WHNDIS0"). Handlers run on the
  // server's own thread, one request at a time. Answers are sent without
  // waiting: a client that stops reading them is dropped, not waited for.
  ControlDeviceServer(std::u16string name, RequestHandler onRequest, OpenHandler onOpen = {});
  // Stops serving: removes the socket, unless another server has made a new
  // one under the name since, and drops every connection (open handles then
  // get ERROR_ACCESS_DENIED).
  ~ControlDeviceServer();
  ControlDeviceServer(const ControlDeviceServer&) = delete;
  ControlDeviceServer& operator=(const ControlDeviceServer&) = delete;

  // Makes the device carry bytes as well, on the line `portName` (a port
  // name of platform/serial, at most 255 bytes, that the server's side keeps
  // open as the far end: a pty's slave path, "mem:<name>"): an open handle is
  // then a serial port on that line that also takes the requests. Called
  // before Start.
  void SetLine(std::string portName);

  // Creates the socket and starts the thread. FALSE with the last error when
  // the root cannot be used, ERROR_ALREADY_EXISTS when a live server already
  // serves the name (a socket left by a dead process is replaced).
  BOOL Start();

  // Number of opens accepted so far and of requests answered.
  std::uint32_t OpenCount() const;
  std::uint32_t RequestCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::devices
