// The library's ports over the platform's serial ports.
#include <memory>

#include "flashlib/CPortDevice.h"
#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/serial/Serial.h"

namespace flash {
namespace {

// Holds one port handle for the CPortDevice interface; INVALID_HANDLE_VALUE marks it closed. Open
// comes first, since the other calls work on that handle, and the port must be closed before a
// second Open, which overwrites the handle.
class CSerialPortDevice : public CPortDevice {
 public:
  ~CSerialPortDevice() override { Close(); }

  bool Open(const std::u16string& name) override {
    handle_ = platform::serial::OpenPort(name, GENERIC_READ | GENERIC_WRITE, 0);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  bool SetLine(DWORD baud, const char** failedCall) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that DCB fields not set below keep the driver's values.
    if (!GetCommState(handle_, &dcb)) {
      *failedCall = "GetCommState";
      return false;
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    // With software flow control off, bytes such as 0x13 pass as plain data; CSDI tests for 0x13
    // as an answer code.
    dcb.fOutX = 0;
    dcb.fInX = 0;
    // Zero bytes are part of the binary frames and must not be discarded on receipt.
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(handle_, &dcb)) {
      *failedCall = "SetCommState";
      return false;
    }
    return true;
  }
  bool GetTimeouts(PortTimeouts& t) override {
    COMMTIMEOUTS c{};
    if (!GetCommTimeouts(handle_, &c)) return false;
    t = {c.ReadIntervalTimeout, c.ReadTotalTimeoutMultiplier, c.ReadTotalTimeoutConstant, c.WriteTotalTimeoutMultiplier,
         c.WriteTotalTimeoutConstant};
    return true;
  }
  bool SetTimeouts(const PortTimeouts& t) override {
    COMMTIMEOUTS c{t.readInterval, t.readMultiplier, t.readConstant, t.writeMultiplier, t.writeConstant};
    return SetCommTimeouts(handle_, &c) != FALSE;
  }
  bool Write(const BYTE* data, DWORD length, DWORD& written) override {
    // Zeroed first so that the count is defined even when the call fails.
    written = 0;
    return platform::serial::WritePort(handle_, data, length, &written, nullptr) != FALSE;
  }
  bool Read(BYTE* data, DWORD capacity, DWORD& read) override {
    read = 0;
    return platform::serial::ReadPort(handle_, data, capacity, &read, nullptr) != FALSE;
  }
  // Drops only received data and pending reads; output still waiting to be sent is kept.
  bool Purge() override { return PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR) != FALSE; }
  bool Flush() override { return platform::serial::FlushPort(handle_) != FALSE; }
  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const BOOL ok = CloseHandle(handle_);
    // Cleared even if CloseHandle failed, so a later Close or the destructor does not close the
    // handle twice.
    handle_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<CPortDevice> NewSerialPortDevice() { return std::make_unique<CSerialPortDevice>(); }

}  // namespace flash
