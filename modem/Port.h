// The modem's application port and its receiver thread.
//
// Open opens the port in overlapped mode (as a serial port at 115200 baud
// 8N1 without flow control, reads returning at once with what is buffered,
// or as a plain device read by polling) and starts the receiver, which hands
// every received byte, in order, to OnRxChar. When the port fails for good
// the receiver calls OnPortGone once and ends. Writes come from the caller's
// thread, one at a time (the engine above serialises them).
#pragma once

#include <atomic>
#include <string>

#include "modem/Thread.h"
#include "platform/core/WinTypes.h"
#include "platform/serial/Serial.h"

namespace GSM {

class Port : public Thread {
 public:
  Port() = default;
  // Stops the receiver and closes the port.
  ~Port() override;

  // Opens name (a COM port or device path) and starts the receiver. serial:
  // configure it as a serial port and wait for comm events; otherwise poll.
  // Throws the failure (HRESULT of the Windows error; the wait's code when the
  // receiver did not come up) with the port closed.
  void Open(const std::u16string& name, bool serial);

  // Closes the port handle and the receiver-started event. The receiver must
  // have ended (StopAndWait).
  void Close();

  // Writes count bytes and replaces count by the number written. sensitive:
  // the bytes are not dumped to the log. Throws CX_E_DEVICE_NOT_READY without
  // a port or while going down, CX_E_INVALID_ARGUMENT for 0 bytes, the
  // HRESULT of a failed write.
  void Write(const BYTE* bytes, DWORD& count, bool sensitive);

  // Refuses writes from now on (the device is being taken down).
  void SetGoingDown(bool goingDown) { goingDown_.store(goingDown ? 1 : 0); }
  bool IsGoingDown() const { return goingDown_.load() != 0; }

  HANDLE Handle() const { return handle_; }
  const std::u16string& Name() const { return portName_; }
  HRESULT LastError() const { return lastError_; }

  // The receiver loop.
  void Run() override;
  // Sets the stop flag and ends a pending comm-event wait; returns 1.
  BOOL Stop() override;

  // Every byte received, on the receiver thread.
  virtual void OnRxChar(BYTE b) = 0;
  // The port failed for good (the Windows error: ERROR_ACCESS_DENIED when the
  // device went away); called once, on the receiver thread, which then ends.
  virtual void OnPortGone(DWORD error) = 0;

 protected:
  // While set, received bytes are not dumped to the log (the echo of a
  // sensitive command is on its way).
  void SetReadDumpSuppressed(bool suppressed) { readDumpSuppressed_.store(suppressed); }

 private:
  [[noreturn]] void FailOpen(const char16_t* format, DWORD error, bool closePort);
  // Reads until nothing more is buffered; false when the receiver must end
  // (the port is gone).
  bool ReadAvailable(OVERLAPPED& overlapped);
  void DumpRead(const BYTE* bytes, DWORD count);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::u16string portName_;
  HRESULT lastError_ = 0;
  HANDLE receiverStarted_ = nullptr;
  std::atomic<INT> stop_{0};
  INT serial_ = 0;
  INT overlapped_ = 0;
  std::atomic<INT> goingDown_{0};
  OVERLAPPED writeOverlapped_{};
  std::atomic<bool> readDumpSuppressed_{false};
};

}  // namespace GSM
