/*
 * Owns the two serial ports and runs AT commands over one of them. A port object outlives its
 * device: Open makes a new device through the factory, sets line and time-outs, and Close or a
 * failed set-up discards it, so device_ is only used while the port is open or being opened. Reads
 * pass through a read-ahead buffer that has to be emptied whenever the device's own input is
 * dropped. CAtCommands looks up the application port for each command, opens it afresh, writes,
 * then polls for an answer.
 */
#include "flashlib/CComPort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "flashlib/CErrorLog.h"
#include "flashlib/CFlashString.h"

namespace {

// A function-local static is built on first use, so a factory can be set during static
// initialisation too.
flash::PortDeviceFactory& Factory() {
  static flash::PortDeviceFactory factory;
  return factory;
}

struct Registry {
  std::unique_ptr<CComPort> application;
  std::unique_ptr<CComPort> diagnostics;
};

Registry& Ports() {
  static Registry registry;
  return registry;
}

// A failed allocation leaves the slot empty and returns null, so the next request tries again.
CComPort* Get(std::unique_ptr<CComPort>& slot) {
  if (!slot) slot.reset(new (std::nothrow) CComPort());
  return slot.get();
}

}  // namespace

namespace flash {

// Takes effect at the next Open; a port that is already open keeps its device. An empty factory
// brings back the serial device.
void SetPortDeviceFactory(PortDeviceFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<CPortDevice> NewSerialPortDevice();

std::unique_ptr<CPortDevice> NewPortDevice() {
  if (Factory()) return Factory()();
  return NewSerialPortDevice();
}

CComPort* ApplicationPort() { return Get(Ports().application); }
CComPort* DiagnosticsPort() { return Get(Ports().diagnostics); }
CComPort* ExistingApplicationPort() { return Ports().application.get(); }
CComPort* ExistingDiagnosticsPort() { return Ports().diagnostics.get(); }

void ReleasePorts() {
  Ports().application.reset();
  Ports().diagnostics.reset();
}

}  // namespace flash

CComPort::CComPort() : log_(CErrorLog::Instance()) {}

CComPort::~CComPort() { Close(); }

// Only stores the name, cut to the limit; an open port stays on its old device until it is opened
// again.
bool CComPort::AssignName(const WCHAR* name) {
  name_ = name ? std::u16string(name) : std::u16string();
  if (name_.size() > kMaxName) name_.resize(kMaxName);
  return true;
}

bool CComPort::Open(DWORD baud) {
  if (open_) Close();
  DropReadAhead();
  device_ = flash::NewPortDevice();
  if (!device_ || !device_->Open(name_)) {
    device_.reset();
    open_ = false;
    return false;
  }
  const char* failed = nullptr;
  if (!device_->SetLine(baud, &failed)) {
    const bool get = failed && std::strcmp(failed, "GetCommState") == 0;
    device_->Close();
    device_.reset();
    open_ = false;
    if (log_) log_->Error(flash::kPortFailed, get ? "GetCommState faied" : "SetCommState faied", "CComPort");
    return false;
  }
  open_ = true;
  if (!ApplyTimeouts()) {
    open_ = false;
    return false;
  }
  return true;
}

// On failure the device is closed and discarded, so a false result from SetTimeoutMode on an open
// port means the port is now closed.
bool CComPort::ApplyTimeouts() {
  flash::PortTimeouts t;
  if (!device_->GetTimeouts(t)) {
    device_->Close();
    device_.reset();
    open_ = false;
    if (log_) log_->Error(flash::kPortFailed, "GetCommTimeouts faied", "CComPort");
    return false;
  }
  if (mode_ == 0 || mode_ == 2) {
    t.readInterval = 0xFFFFFFFFu;
    t.readMultiplier = 0xFFFFFFFFu;
    t.readConstant = mode_ == 0 ? 1000 : 100;
    t.writeMultiplier = 20;
    t.writeConstant = mode_ == 0 ? 1000 : 100;
  }
  if (!device_->SetTimeouts(t)) {
    device_->Close();
    device_.reset();
    open_ = false;
    if (log_) log_->Error(flash::kPortFailed, "SetCommTimeouts faied", "CComPort");
    return false;
  }
  return true;
}

// On a closed port the mode is only remembered, and the next Open applies it.
bool CComPort::SetTimeoutMode(int mode) {
  mode_ = mode;
  if (!open_) return true;
  return ApplyTimeouts();
}

bool CComPort::Write(const BYTE* data, DWORD length, DWORD& written) {
  written = 0;
  if (!open_) return false;
  return device_->Write(data, length, written);
}

// True with read at 0 means that nothing came in time, not a failure. With 300 bytes waiting, a
// one-byte read fetches all 300, and the next 299 such reads are served from memory.
bool CComPort::Read(BYTE* data, DWORD capacity, DWORD& read) {
  read = 0;
  if (!open_) return false;
  if (aheadBegin_ == aheadEnd_ && capacity != 0 && capacity < kReadAhead && (mode_ == 0 || mode_ == 2)) {
    DWORD got = 0;
    if (!device_->Read(ahead_.data(), kReadAhead, got)) return false;
    if (got == 0) return true;
    aheadBegin_ = 0;
    aheadEnd_ = got;
  }
  if (aheadBegin_ != aheadEnd_) {
    // What is read ahead goes out first, even to a large read, which keeps the bytes in order.
    // With 10 bytes left, a request for 5000 returns 10.
    read = std::min(capacity, aheadEnd_ - aheadBegin_);
    std::memcpy(data, ahead_.data() + aheadBegin_, read);
    aheadBegin_ += read;
    return true;
  }
  return device_->Read(data, capacity, read);
}

bool CComPort::Purge() {
  if (!open_) return false;
  DropReadAhead();
  return device_->Purge();
}

bool CComPort::Close() {
  DropReadAhead();
  if (!open_) {
    device_.reset();
    return true;
  }
  device_->Flush();
  const bool ok = device_->Close();
  device_.reset();
  open_ = false;
  return ok;
}

CAtCommands::CAtCommands() : log_(CErrorLog::Instance()) {}

bool CAtCommands::SendReceive(const char* command, char* answer) {
  CComPort* port = flash::ApplicationPort();
  if (port == nullptr) return false;
  if (port->IsAtSuppressed()) return true;
  if (!port->Open(115200)) {
    if (log_) log_->Error(flash::kPortOpenFailed, "Failed to open application port", "ATCommand");
    return false;
  }
  // Drops input left from earlier, which would otherwise be taken for the answer to this command.
  port->Purge();
  // Writes the rest after a short write: sending the whole command again would
  // put its first bytes on the line twice.
  const BYTE* bytes = reinterpret_cast<const BYTE*>(command);
  const DWORD length = static_cast<DWORD>(std::strlen(command));
  DWORD sent = 0;
  for (int attempt = 0; attempt < 6 && sent < length; ++attempt) {
    DWORD written = 0;
    if (!port->Write(bytes + sent, length - sent, written)) {
      if (log_) log_->Error(flash::kPortFailed, "WriteFile Failed", "CAtCommands");
      return false;
    }
    sent += written;
  }
  // Each round pauses and then reads once. In time-out mode 0 a silent port holds each read for up
  // to 1000 ms, so giving up takes about 11 seconds plus the pauses.
  for (int round = 0; round < 11; ++round) {
    flash::Delay(100);
    DWORD got = 0;
    // Asks for one byte less than the buffer holds, 100 of 101, so the terminator at answer[got]
    // still fits.
    if (!port->Read(reinterpret_cast<BYTE*>(answer), kAnswerCapacity - 1, got)) {
      if (log_) log_->Error(flash::kPortFailed, "ReadFile Failed", "CAtCommands");
      return false;
    }
    if (got > 0) {
      answer[got] = '\0';
      if (log_) log_->Log("CAtCommands", "%s", answer);
      return true;
    }
  }
  if (!port->Close() && log_) log_->Error(flash::kPortFailed, "CloseComPort Failed", "CAtCommands");
  return false;
}
