// DeviceIoControl and the modem maker's control devices.
//
// On Linux: the maker's drivers are not here. Their control devices,
// "\\.\whpxrbus<n>" (the bus device), "\\.\WHNDIS<n>" (the network adapter's
// NDIS port) and "\\.\BCMWW_CTRL<n>" (the Broadcom control port), n from 0 to
// 99, open through CreateFileW (this family registers a device opener with
// platform/files; names compared ignoring case) and reach a
// ControlDeviceServer (ControlDeviceServer.h) that the simulated modem or a
// test runs: each device is a Unix socket named after the lower-cased device
// name ("whndis0") in the device root, a directory of mode 0700 that must
// belong to the user: $WH_DEVICE_ROOT when set, else
// $XDG_RUNTIME_DIR/wanderhawk-devices, else /tmp/wanderhawk-devices-<uid>.
// Both ends check that the peer runs as the same user.
//
// Opening: a device nobody serves fails with ERROR_FILE_NOT_FOUND; the server
// may refuse an open with its own error (ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION, ...). ReadFile and WriteFile on a control device
// fail with ERROR_INVALID_FUNCTION, FlushFileBuffers succeeds.
//
// A control device may carry bytes as well: the Broadcom control port is the
// card's application port, read and written like a serial port (AT commands)
// while the network adapter's requests go through the same handle. Its server
// names a line when it accepts an open (ControlDeviceServer::SetLine: the
// simulator's pty, whose slave path it gives); the handle is then a serial
// port on that line (platform/serial: opened exclusive, every comm call,
// overlapped I/O with FILE_FLAG_OVERLAPPED) that also takes DeviceIoControl.
// Only port names platform/serial accepts are opened, so a server can name
// no file outside the ttys. When the server's side closes the line, reads
// and writes fail with ERROR_ACCESS_DENIED as its requests do.
//
// A device whose
// server went away answers every request with ERROR_ACCESS_DENIED, as a
// Windows device does once its hardware is removed (delete pending).
// CloseHandle never waits for a request in flight on another thread: that
// request ends at once with ERROR_OPERATION_ABORTED.
#pragma once

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Control codes (winioctl.h): device type, function, method and access.
#define CTL_CODE(DeviceType, Function, Method, Access) \
  ((static_cast<DWORD>(DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define METHOD_BUFFERED 0u
#define METHOD_IN_DIRECT 1u
#define METHOD_OUT_DIRECT 2u
#define METHOD_NEITHER 3u
#define FILE_ANY_ACCESS 0u
#define FILE_READ_ACCESS 1u
#define FILE_WRITE_ACCESS 2u

// Sends control request `code` to the device behind `device` with `inSize`
// bytes of input; the answer (at most outSize bytes) lands in `out` and its
// length in *returned (set to 0 first; required unless overlapped is given,
// else ERROR_INVALID_PARAMETER). Returns TRUE, or FALSE with the error the
// device answered: its answer bytes, if any, are still copied and counted
// (ERROR_MORE_DATA carries a partial answer, as on Windows). A handle that is
// not open: ERROR_INVALID_HANDLE; an open handle of an object that takes no
// control requests (a disk file): ERROR_INVALID_FUNCTION. Synchronous only:
// an OVERLAPPED is refused with ERROR_INVALID_PARAMETER.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped);

namespace platform::devices {

// What DeviceIoControl reaches behind a handle: a HandleObject of another
// family (a serial port carrying the Broadcom requests) derives from it too.
// The contract is DeviceIoControl's, with *returned already zeroed and
// overlapped null.
class IoControlTarget {
 public:
  virtual ~IoControlTarget() = default;
  virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};

// Makes CreateFileW open the control devices. Done when the program starts
// (whenever DeviceIoControl is linked in); idempotent.
void RegisterControlDeviceOpener();

// The device root directory (created with mode 0700 when missing), or empty
// with the last error set when it cannot be made or belongs to someone else.
std::string DeviceRoot();

}  // namespace platform::devices
