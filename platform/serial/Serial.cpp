/*
 * Puts the Windows comm calls on top of SerialPort objects. Most calls look the handle up with
 * PortOf and forward to the port, which sets its own errors; a failed lookup gives FALSE. Opening
 * runs the other way: the name is parsed to a target, the target opened as a PortDevice, and the
 * device handed to a SerialPort that is started and given a handle. CreateFileW enters the same
 * path through an opener registered during static initialisation. GetOverlappedResult differs,
 * since it can answer from the OVERLAPPED record when the handle no longer leads to a port.
 */
#include "platform/serial/Serial.h"

#include <memory>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/files/Files.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/internal/MemoryDevice.h"
#include "platform/serial/internal/PortName.h"
#include "platform/serial/internal/TermiosDevice.h"
#include "platform/threads/Threads.h"

namespace {

using platform::serial::SerialPort;

// The returned shared pointer keeps the port alive for the whole call, even if another thread
// closes the handle meanwhile. On null the last error is already set, so callers just return
// FALSE.
std::shared_ptr<SerialPort> PortOf(HANDLE handle) {
  auto port = platform::LookupHandleAs<SerialPort>(handle);
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

HANDLE OpenThroughCreateFile(const std::u16string& path, DWORD access, DWORD /*share*/,
                             LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD flags) {
  // A port exists or not; it is never created or truncated.
  if (creation != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return platform::serial::OpenPort(path, access, flags);
}

// CreateFileW reaches ports through this registration, made when the
// library's comm calls are linked in (and by RegisterPortOpener).
const bool kOpenerRegistered = platform::serial::RegisterPortOpener();

// Works on UTF-16 units, so a character outside the basic plane becomes two question marks. Plain
// names such as COM3 pass unchanged.
std::string Narrow(const std::u16string& name) {
  std::string narrow;
  for (char16_t c : name) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

}  // namespace

BOOL GetCommState(HANDLE handle, LPDCB dcb) {
  auto port = PortOf(handle);
  return port ? port->GetState(dcb) : FALSE;
}

BOOL SetCommState(HANDLE handle, LPDCB dcb) {
  auto port = PortOf(handle);
  return port ? port->SetState(dcb) : FALSE;
}

BOOL GetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  auto port = PortOf(handle);
  return port ? port->GetTimeouts(timeouts) : FALSE;
}

BOOL SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  auto port = PortOf(handle);
  return port ? port->SetTimeouts(timeouts) : FALSE;
}

BOOL SetCommMask(HANDLE handle, DWORD mask) {
  auto port = PortOf(handle);
  return port ? port->SetMask(mask) : FALSE;
}

BOOL GetCommMask(HANDLE handle, LPDWORD mask) {
  auto port = PortOf(handle);
  return port ? port->GetMask(mask) : FALSE;
}

BOOL WaitCommEvent(HANDLE handle, LPDWORD eventMask, LPOVERLAPPED overlapped) {
  auto port = PortOf(handle);
  return port ? port->WaitEvent(eventMask, overlapped) : FALSE;
}

BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  // Looks up directly instead of through PortOf, because a failed lookup is not yet an error here.
  if (auto port = platform::LookupHandleAs<SerialPort>(handle)) return port->OverlappedResult(overlapped, transferred, wait);
  // The handle is closed (or not a port): the record alone tells the result,
  // as on Windows, where closing a port completes what was pending.
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (overlapped->Internal == STATUS_PENDING) {
    if (!wait || overlapped->hEvent == nullptr) {
      // Two cases end here: a caller that does not wait gets ERROR_IO_INCOMPLETE, and one that
      // wants to wait but gave no event has nothing to wait on and gets ERROR_INVALID_HANDLE.
      SetLastError(wait ? ERROR_INVALID_HANDLE : ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    WaitForSingleObject(overlapped->hEvent, INFINITE);
  }
  // Read after the wait, so the count is the final one. It is stored for failed operations too,
  // letting the caller see what moved before the error.
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  DWORD error = SerialPort::ErrorOf(overlapped->Internal);
  // Set on success as well, so an older error does not linger beside a TRUE result.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  auto port = PortOf(handle);
  return port ? port->Purge(flags) : FALSE;
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status) {
  auto port = PortOf(handle);
  return port ? port->ClearError(errors, status) : FALSE;
}

BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) {
  auto port = PortOf(handle);
  return port ? port->Setup(inQueue, outQueue) : FALSE;
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function) {
  auto port = PortOf(handle);
  return port ? port->Escape(function) : FALSE;
}

namespace platform::serial {

std::unique_ptr<PortDevice> OpenPortDevice(const std::u16string& name) {
  std::optional<detail::PortTarget> target = detail::ParsePortName(name, detail::LookupComPort);
  // A tty target with an empty path names no device to open, so it is reported like a name that
  // does not parse.
  if (!target || (target->kind == detail::PortTarget::kTty && target->path.empty())) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (target->kind == detail::PortTarget::kMemory) return detail::OpenMemoryDevice(target->path);
  return detail::TermiosDevice::Open(target->path);
}

HANDLE OpenPort(const std::u16string& name, DWORD /*access*/, DWORD flags) {
  std::unique_ptr<PortDevice> device = OpenPortDevice(name);
  // The last error was set while opening the device and is left for the caller.
  if (!device) return INVALID_HANDLE_VALUE;
  auto port = std::make_shared<SerialPort>(std::move(device), (flags & FILE_FLAG_OVERLAPPED) != 0, Narrow(name));
  // Started before the handle is made, so no call can reach the port through a handle before its
  // device is running.
  port->Start();
  HANDLE handle = NewHandle(port);
  // Clears whatever the steps above left behind, so a successful open reports no error.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// Passes a lookup that finds nothing, so the form of the name decides and the COM port table is
// not consulted. A COM name without a mapping can thus be claimed here and still fail in OpenPort
// with ERROR_FILE_NOT_FOUND.
bool IsPortName(const std::u16string& name) {
  return detail::ParsePortName(name, [](const std::string&) { return std::optional<std::string>(); }).has_value();
}

BOOL ReadPort(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  auto port = PortOf(handle);
  return port ? port->Read(buffer, toRead, read, overlapped) : FALSE;
}

BOOL WritePort(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  auto port = PortOf(handle);
  return port ? port->Write(buffer, toWrite, written, overlapped) : FALSE;
}

BOOL FlushPort(HANDLE handle) {
  auto port = PortOf(handle);
  return port ? port->Flush() : FALSE;
}

bool RegisterPortOpener() {
  // The static local makes the registration happen once, however often and from whichever thread
  // this is called. It also works when another file's static initialiser calls it before
  // kOpenerRegistered is set.
  static const int id = files::RegisterDeviceOpener(IsPortName, OpenThroughCreateFile);
  return id != 0;
}

void MapComPort(const std::u16string& comName, const std::string& devicePath) {
  // The name goes through Narrow as in OpenPort, while the device path is passed on as given.
  detail::SetComPort(Narrow(comName), devicePath);
}

}  // namespace platform::serial
