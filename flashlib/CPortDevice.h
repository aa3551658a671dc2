// What a CComPort drives: one serial device opened by name. The library's own
// binding runs over the platform's serial ports (CSerialPortDevice); tests may
// install a factory that connects the ports to a simulated device in-process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/WinTypes.h"

namespace flash {

// The five time-out members of the Windows COMMTIMEOUTS record, in ms.
struct PortTimeouts {
  DWORD readInterval = 0;
  DWORD readMultiplier = 0;
  DWORD readConstant = 0;
  DWORD writeMultiplier = 0;
  DWORD writeConstant = 0;
};

class CPortDevice {
 public:
  virtual ~CPortDevice() = default;
  // Opens the named device for reading and writing, exclusively.
  virtual bool Open(const std::u16string& name) = 0;
  // Baud rate, 8 data bits, no parity, one stop bit, binary, no flow control.
  // readError tells which call failed ("GetCommState" or "SetCommState").
  virtual bool SetLine(DWORD baud, const char** failedCall) = 0;
  virtual bool GetTimeouts(PortTimeouts& t) = 0;
  virtual bool SetTimeouts(const PortTimeouts& t) = 0;
  // One synchronous write; written may be less than length.
  virtual bool Write(const BYTE* data, DWORD length, DWORD& written) = 0;
  // One synchronous read under the current time-outs.
  virtual bool Read(BYTE* data, DWORD capacity, DWORD& read) = 0;
  // Drops what was received and not yet read.
  virtual bool Purge() = 0;
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
};

using PortDeviceFactory = std::function<std::unique_ptr<CPortDevice>()>;

// Installs the factory of port devices (null restores the serial binding).
void SetPortDeviceFactory(PortDeviceFactory factory);
std::unique_ptr<CPortDevice> NewPortDevice();

}  // namespace flash
