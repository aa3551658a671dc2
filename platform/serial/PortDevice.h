// The seam between a serial port and what carries its bytes: a termios tty
// (TermiosDevice) or the far end of an in-memory port (MemoryPortPair).
//
// A device moves bytes between the port's buffers and the line with the
// port's device-side calls (SerialPort::DeliverInput, PeekOutput,
// ConsumeOutput, TakeOutput, DeviceGone); the port calls the device for line
// settings and to tell it that there is work. The port never calls a device
// while it holds its own lock, and calls the line-setting functions one at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/WinTypes.h"
#include "platform/serial/Serial.h"

namespace platform::serial {

class SerialPort;

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  // Begins moving bytes for the port; the port outlives the device's use of it
  // (Stop comes first).
  virtual void Start(SerialPort& port) = 0;
  // Ends every call into the port and every thread of the device, and
  // releases the line. Called once, when the port is closed.
  virtual void Stop() = 0;

  // The output buffer received bytes while it was empty.
  virtual void OutputQueued() = 0;
  // The input buffer has room again after InputRoom reported none.
  virtual void InputDrained() = 0;

  // Sets rate, byte size, parity and stop bits (checked by the port). Returns
  // 0 or the Windows error.
  virtual DWORD ApplyLine(const DCB& dcb) = 0;
  // Fills rate, byte size, parity and stop bits as the line has them (once,
  // when the port opens).
  virtual void ReadLine(DCB& dcb) = 0;
  // Raises or lowers DTR or RTS; a line without modem lines ignores it.
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // Drops what the line holds and has not yet delivered / sent.
  virtual void Purge(bool input, bool output) = 0;
  // Bytes received by the line and not yet delivered to the port.
  virtual std::size_t PendingInput() = 0;

  // The line on the waiting caller's thread. A device that can wait for its
  // line itself (a tty: poll on the descriptor) lets a thread that waits
  // inside the port for input read the line and deliver it, and one that
  // waits for its output to go write it, so the bytes move with one wake-up of
  // the thread that wants them instead of the device's own thread and a
  // hand-off. Such a device writes on OutputQueued only what the line takes at
  // once; the rest waits for a writer in AwaitOutput or for OutputWanted. The
  // port has at most one reader and one writer of the line at a time; while
  // it has one, the device's own thread leaves that direction to it.
  virtual bool CanAwaitLine() { return false; }
  // Waits on the calling thread until input came and was delivered (output:
  // the line took output, which was consumed), the line went, the clock
  // reached deadline (the port's clock, real time) or InterruptAwait was
  // called; returns at once when the port's state is no longer at
  // `generation` (SerialPort::ChangedSince) once the wait is set up.
  virtual void AwaitInput(std::uint64_t /*deadline*/, std::uint64_t /*generation*/) {}
  virtual void AwaitOutput(std::uint64_t /*deadline*/, std::uint64_t /*generation*/) {}
  // Ends the AwaitOutput (output) or AwaitInput in progress early (or the next
  // one, once). The port calls it with its own lock held: it only signals.
  virtual void InterruptAwait(bool /*output*/) {}
  // Someone waits for input (output to go) without a thread of its own on
  // the line: the device's own thread moves it until the next waiting caller
  // takes over.
  virtual void InputWanted() {}
  virtual void OutputWanted() {}
  // As InputWanted, for an overlapped operation just issued with nobody on
  // the line: its thread mostly waits for it inside the port next
  // (GetOverlappedResult) and polls the line itself. A device that can wait
  // for its line may give that caller a moment to come before its own thread
  // takes the input up, as long as input still moves soon when nobody comes
  // (the operation waited on only through its event).
  virtual void InputWantedSoon() { InputWanted(); }
  // Delivers at once what the line holds and the device has left unread
  // (an immediate read is about to look at the input buffer).
  virtual void PullInput() {}
};

}  // namespace platform::serial
