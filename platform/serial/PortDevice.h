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
};

}  // namespace platform::serial
