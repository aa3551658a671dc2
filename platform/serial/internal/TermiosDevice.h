// A tty as a port device: opened exclusive and raw, its bytes moved by a pump
// thread that polls the tty and an eventfd (which the port writes to when there
// is output or room, and Stop writes to when the port closes). Output queued
// into an empty buffer is first written on the writer's own thread, as far as
// the tty takes it without blocking; the pump writes the rest. A caller that
// waits inside the port for input polls the tty itself (AwaitInput); while one
// does, the pump stops reading, and it reads again when the port says input
// is wanted with nobody polling for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial/PortDevice.h"

namespace platform::serial::detail {

class TermiosDevice : public PortDevice {
 public:
  // Opens path non-blocking, locks it (flock, TIOCEXCL) and makes the line raw
  // at its current rate, 8N1, DTR and RTS raised. Null with the last error set:
  // ERROR_FILE_NOT_FOUND (no such tty, or not a tty), ERROR_ACCESS_DENIED (in
  // use or no permission), or the error of the failing call.
  static std::unique_ptr<TermiosDevice> Open(const std::string& path);
  ~TermiosDevice() override;

  void Start(SerialPort& port) override;
  void Stop() override;
  void OutputQueued() override;
  void InputDrained() override;
  DWORD ApplyLine(const DCB& dcb) override;
  void ReadLine(DCB& dcb) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void Purge(bool input, bool output) override;
  std::size_t PendingInput() override;
  bool CanAwaitInput() override { return true; }
  void AwaitInput(std::uint64_t deadline, std::uint64_t generation) override;
  void InterruptAwait() override;
  void InputWanted() override;
  void PullInput() override;

 private:
  TermiosDevice(int fd, int wake, int awaitWake) : fd_(fd), wake_(wake), awaitWake_(awaitWake) {}
  void Pump();
  void Wake();
  // Reads what the tty holds, up to room bytes (gather: until it has no
  // more), and delivers it (readLock_ held); false when the line hung up.
  bool Receive(std::size_t room, bool gather = true);
  // Writes queued output until the tty would block; true when some is left.
  bool TryWrite();
  void SetModemLine(int bit, bool on);

  int fd_;
  int wake_;
  int awaitWake_;  // eventfd: InterruptAwait
  SerialPort* port_ = nullptr;
  std::thread pump_;
  std::atomic<bool> stop_{false};
  std::mutex writeLock_;  // one writer of the tty at a time: the pump or TryWrite
  std::mutex readLock_;   // one reader of the tty at a time: the pump, AwaitInput or PullInput
  bool directReader_ = false;        // a caller is in AwaitInput (readLock_)
  std::atomic<bool> pumpReads_{true};  // the pump polls the tty for input
  std::atomic<bool> awaitSignalled_{false};  // awaitWake_ may hold a count
};

}  // namespace platform::serial::detail
