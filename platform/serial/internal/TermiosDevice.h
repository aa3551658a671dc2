// A tty as a port device: opened exclusive and raw, its bytes moved by a pump
// thread that polls the tty and an eventfd (which the port writes to when there
// is output or room, and Stop writes to when the port closes). Output queued
// into an empty buffer is first written on the writer's own thread, as far as
// the tty takes it without blocking. A caller that waits inside the port for
// input, or for its output to go, polls the tty itself (AwaitInput,
// AwaitOutput); while one does, the pump leaves that direction alone, and
// takes it up again when the port says it is wanted with nobody polling
// (for an overlapped operation just issued, only if its issuer has not come
// to poll within a millisecond).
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
  // use), ERROR_PRIVILEGE_NOT_HELD (this user may not open it), or the error
  // of the failing call.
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
  bool CanAwaitLine() override { return true; }
  void AwaitInput(std::uint64_t deadline, std::uint64_t generation) override;
  void AwaitOutput(std::uint64_t deadline, std::uint64_t generation) override;
  void InterruptAwait(bool output) override;
  void InputWanted() override;
  void InputWantedSoon() override;
  void OutputWanted() override;
  void PullInput() override;

 private:
  // A caller waiting on the line in one direction: its interrupt.
  struct Caller {
    int wake = -1;                        // eventfd
    std::atomic<bool> signalled{false};  // wake may hold a count
  };
  enum class Wrote { kAll, kRest, kFailed };

  TermiosDevice(int fd, int wake, int readerWake, int writerWake, int grace) : fd_(fd), wake_(wake), grace_(grace) {
    reader_.wake = readerWake;
    writer_.wake = writerWake;
  }
  void Pump();
  bool PumpOutput(unsigned char* out, std::size_t size, bool& wantOutput);
  void Wake();
  bool PollLine(Caller& caller, short events, std::uint64_t deadline, std::uint64_t generation);
  bool PumpReads() const;
  void StandDown();
  void StandDownLocked();  // readLock_ held
  // Reads what the tty holds, up to room bytes (gather: until it has no
  // more), and delivers it (readLock_ held); false when the line hung up.
  bool Receive(std::size_t room, bool gather = true);
  // Writes queued output until the tty would block or fails.
  Wrote TryWrite();
  void SetModemLine(int bit, bool on);

  int fd_;
  int wake_;  // eventfd: the pump's
  // timerfd: the moment InputWantedSoon leaves a caller to take the input up
  // before the pump does; armed while graceArmed_.
  int grace_;
  std::atomic<bool> graceArmed_{false};
  Caller reader_, writer_;
  SerialPort* port_ = nullptr;
  std::thread pump_;
  std::atomic<bool> stop_{false};
  std::mutex writeLock_;  // one writer of the tty at a time: the pump or TryWrite
  std::mutex readLock_;   // one reader of the tty at a time: the pump, AwaitInput or PullInput
  std::atomic<bool> directReader_{false};  // a caller is in AwaitInput (set under readLock_)
  // The pump reads the tty unless it stood down for a caller polling it and
  // no call for input came since: InputWanted counts the calls, the pump
  // notes the count it stood down at.
  std::atomic<std::uint64_t> inputWanted_{0};
  std::atomic<std::uint64_t> stoodDown_{~std::uint64_t{0}};
  // The pump must look at the port again (output wanted, room made); a
  // wake-up without it is for reading only.
  std::atomic<bool> look_{false};
  bool directWriter_ = false;          // a caller is in AwaitOutput (writeLock_)
  bool pumpWrites_ = true;             // the pump writes queued output (writeLock_)
};

}  // namespace platform::serial::detail
