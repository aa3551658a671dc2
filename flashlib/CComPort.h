// The library's two serial ports: the application port (AT commands) and the
// diagnostics port (framed diagnostic and download protocols).
//
// One owner: the port registry holds both objects; everyone else looks the
// port up at each use (ApplicationPort(), DiagnosticsPort()) and keeps no
// pointer across calls, so ReleasePorts (from Cleanup, the service's
// destruction and the engine's destruction) never leaves a dangling user.
//
// Time-out modes: 0 = a read returns at once with what is buffered, else waits
// up to 1000 ms for the first byte; 2 = the same with 100 ms. Other values keep
// the port's time-outs as they are.
//
// In modes 0 and 2 a small read takes what the port has (up to 4 KiB) into a
// read-ahead buffer and is served from there, so a reader that takes a frame
// byte by byte costs one port read per burst, not one per byte. Purge, Close
// and Open drop what is read ahead, as they drop the port's own input.
#pragma once

#include <array>

#include <memory>
#include <string>

#include "flashlib/CPortDevice.h"
#include "platform/core/WinTypes.h"

class CErrorLog;

class CComPort {
 public:
  static constexpr std::size_t kMaxName = 1023;

  CComPort();
  virtual ~CComPort();
  CComPort(const CComPort&) = delete;
  CComPort& operator=(const CComPort&) = delete;

  // Copies the name (at most 1023 characters).
  bool AssignName(const WCHAR* name);
  const std::u16string& Name() const { return name_; }
  // Closes if open, opens at the rate, sets the line and the time-out mode.
  bool Open(DWORD baud);
  bool SetTimeoutMode(int mode);
  int TimeoutMode() const { return mode_; }
  bool Write(const BYTE* data, DWORD length, DWORD& written);
  bool Read(BYTE* data, DWORD capacity, DWORD& read);
  bool Purge();
  bool Close();
  bool IsOpen() const { return open_; }

  void SuppressAt() { atSuppressed_ = true; }
  void AllowAt() { atSuppressed_ = false; }
  bool IsAtSuppressed() const { return atSuppressed_; }

 private:
  bool ApplyTimeouts();
  void DropReadAhead() { aheadBegin_ = aheadEnd_ = 0; }

  static constexpr DWORD kReadAhead = 4096;

  std::u16string name_;
  int mode_ = 0;
  std::unique_ptr<flash::CPortDevice> device_;
  bool open_ = false;
  bool atSuppressed_ = false;
  CErrorLog* log_;
  std::array<BYTE, kReadAhead> ahead_{};
  DWORD aheadBegin_ = 0;
  DWORD aheadEnd_ = 0;
};

namespace flash {
// The two ports, created on first request (null when creation fails).
CComPort* ApplicationPort();
CComPort* DiagnosticsPort();
// The ports if they exist, without creating them.
CComPort* ExistingApplicationPort();
CComPort* ExistingDiagnosticsPort();
// Deletes both (closing them).
void ReleasePorts();
}  // namespace flash

class CAtCommands {
 public:
  static constexpr DWORD kAnswerCapacity = 101;

  CAtCommands();
  // Sends one command (8-bit text with its line end) on the application port
  // and returns the first chunk of the answer, NUL-terminated, in answer (at
  // least 101 bytes). True when an answer arrived; with AT suppressed true at
  // once without touching the port or the buffer.
  bool SendReceive(const char* command, char* answer);
  bool SetDiagOverUsb(char* answer) { return SendReceive("at _opos=0,6\n\r", answer); }
  bool SetDiagOverMmap(char* answer) { return SendReceive("at _opos=0,13\n\r", answer); }
  bool LoopOff(char* answer) { return SendReceive("at_oloop=0,0\n\r", answer); }

 private:
  CErrorLog* log_;
};
