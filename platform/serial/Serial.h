// Serial ports: the Windows communications calls over termios ports.
//
// On Linux: a port is opened by path with CreateFileW (through the device
// opener this family registers with platform/files) or OpenPort; ReadFile,
// WriteFile and FlushFileBuffers reach it as they reach files. Accepted names:
//   "\\.\COMn" and "COMn"  a COM port, mapped to a device path by the table that
//                          MapComPort fills and by the environment variable
//                          WH_COM_PORTS ("COM3=/dev/ttyUSB0;COM4=/dev/ttyACM0");
//                          an unmapped COM port does not exist;
//   "\\.\ttyUSB0"          a tty by its kernel name, that is /dev/ttyUSB0
//                          ($WH_DEVNODE_ROOT/ttyUSB0 when that variable names the
//                          device nodes of a simulated device tree);
//   "/dev/tty...", "/dev/pts/N"  a tty by its device path;
//   "mem:NAME"             the in-memory port of a MemoryPortPair (tests).
// Opening is exclusive, as Windows opens COM ports: the tty is locked with
// flock and marked TIOCEXCL, and a port already open (in this process or
// another) fails with ERROR_ACCESS_DENIED. A device node this user may not
// open (its group or the seat's access list leaves the user out) fails with
// ERROR_PRIVILEGE_NOT_HELD instead. The line is always raw (no echo, no
// line editing, no character translation), whatever the DCB says.
//
// Each open port has its own input and output buffers, filled and drained by a
// pump thread that polls the tty, so every wait of ReadFile, WriteFile and
// WaitCommEvent is a wait on the platform clock (virtual time in tests), and
// closing the handle or SetCommMask ends it from another thread.
//
// Windows semantics kept:
// - COMMTIMEOUTS as the Windows serial driver reads them: ReadIntervalTimeout
//   MAXDWORD with both read totals 0 returns at once with what is buffered;
//   MAXDWORD with multiplier MAXDWORD and a constant between 0 and MAXDWORD
//   returns at once with what is buffered, else with the first bytes to come
//   within the constant; otherwise a total time-out of multiplier * bytes +
//   constant (when either is non-zero) and an interval time-out between bytes
//   (when neither 0 nor MAXDWORD), and without either the call waits until all
//   bytes are read. Writes have the total time-out only. A time-out is success
//   with fewer bytes than asked.
// - WriteFile completes when all its bytes have been handed to the tty (or the
//   far end of a memory port), however many partial writes that takes.
// - Overlapped I/O on a port opened with FILE_FLAG_OVERLAPPED: a call that
//   cannot complete at once fails with ERROR_IO_PENDING and completes later on
//   the port's own thread, which fills the OVERLAPPED record and sets its
//   event; GetOverlappedResult collects the result. Reads, writes and waits
//   each complete in the order they were issued.
// - WaitCommEvent reports the events of the mask that happened since the mask
//   was set or the last wait returned; SetCommMask ends a pending wait with an
//   event mask of 0 and success.
// - A port that has gone away (tty hang-up, EIO, ENODEV; the far end of a memory
//   port closed) fails every call with ERROR_ACCESS_DENIED, as Windows does for
//   a removed USB serial device. Bytes that arrived before it went are still
//   read first. Calls still waiting when the handle is closed, and those ended
//   by PurgeComm's abort flags, fail with ERROR_OPERATION_ABORTED.
//
// Differences from Windows:
// - Flow control of any kind (CTS/DSR handshake, XON/XOFF, DTR or RTS
//   handshake or toggle), parity checking, DSR sensitivity, error and NUL
//   replacement and abort on error (none of which the line reports) are refused by SetCommState with ERROR_NOT_SUPPORTED; baud rates
//   other than the termios standard rates with ERROR_INVALID_PARAMETER.
// - WaitCommEvent raises EV_RXCHAR and EV_TXEMPTY; SetCommMask refuses other
//   events with ERROR_NOT_SUPPORTED.
// - DTR and RTS are raised and lowered with TIOCMBIS/TIOCMBIC; a tty that has
//   no modem lines (a pty) silently ignores them.
// - A pty forces 8 data bits without parity whatever is set; GetCommState
//   reports what SetCommState set.
// - FlushFileBuffers waits until the port's output buffer has been handed to
//   the tty; the kernel drains its own buffer when the port is closed.
#pragma once

#include <memory>

#include <optional>
#include <string>

#include "platform/core/WinTypes.h"

// Line settings. The layout is the Windows one (28 bytes).
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
using LPDCB = DCB*;
static_assert(sizeof(DCB) == 28);

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;
static_assert(sizeof(COMMTIMEOUTS) == 20);

struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;
static_assert(sizeof(COMSTAT) == 12);

// The record of an overlapped operation. Internal holds the status
// (STATUS_PENDING while the operation runs), InternalHigh the bytes moved.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

#ifndef STATUS_PENDING
#define STATUS_PENDING 0x00000103u
#endif
#define HasOverlappedIoCompleted(lpOverlapped) ((lpOverlapped)->Internal != STATUS_PENDING)

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

// Access, sharing and creation arguments of CreateFileW that a port accepts.
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3u
#endif
#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif

// DCB values.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03
#define CBR_9600 9600
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200

// Events of SetCommMask and WaitCommEvent (only these two are raised).
#define EV_RXCHAR 0x0001u
#define EV_TXEMPTY 0x0004u

// PurgeComm flags.
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// EscapeCommFunction functions.
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6

// Reads the port's line settings into *dcb: as last set by SetCommState; after
// opening, the tty's rate with 8N1, DTR and RTS control enabled, flow control
// off. FALSE with ERROR_INVALID_HANDLE for a handle
// that is not a port, ERROR_INVALID_PARAMETER for a null dcb.
BOOL GetCommState(HANDLE port, LPDCB dcb);

// Applies the line settings of *dcb (see the header's first paragraph for what
// is refused). DTR and RTS follow fDtrControl and fRtsControl. The line stays
// raw; DCBlength, fBinary, fTXContinueOnXoff, the XON/XOFF characters and
// limits and EofChar are kept for GetCommState but change nothing.
BOOL SetCommState(HANDLE port, LPDCB dcb);

BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// Applies to reads and writes issued after the call. ReadIntervalTimeout
// MAXDWORD with multiplier MAXDWORD and constant MAXDWORD is refused with
// ERROR_INVALID_PARAMETER, as Windows does.
BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);

// Sets the events that WaitCommEvent waits for, forgets those that happened,
// and ends a pending WaitCommEvent with an event mask of 0 (success).
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL GetCommMask(HANDLE port, LPDWORD mask);

// Waits for an event of the mask. With an overlapped record on a port opened
// with FILE_FLAG_OVERLAPPED: TRUE when an event is already there, else FALSE
// with ERROR_IO_PENDING; the event mask is written when the wait completes.
// ERROR_INVALID_PARAMETER while the mask is 0 or another wait is pending.
BOOL WaitCommEvent(HANDLE port, LPDWORD eventMask, LPOVERLAPPED overlapped);

// The result of an overlapped operation on a port. While the operation runs:
// with wait FALSE, FALSE and ERROR_IO_INCOMPLETE; with wait TRUE it blocks until
// the operation completes. A completed operation gives its bytes moved (0 for
// WaitCommEvent) and TRUE, or FALSE and its error.
BOOL GetOverlappedResult(HANDLE handle, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);

// PURGE_RXABORT / PURGE_TXABORT end the pending reads / writes with
// ERROR_OPERATION_ABORTED; PURGE_RXCLEAR / PURGE_TXCLEAR drop what the input
// buffer holds / what the tty has not sent yet. Other bits or none:
// ERROR_INVALID_PARAMETER.
BOOL PurgeComm(HANDLE port, DWORD flags);

// Reports no line errors (*errors 0) and the bytes waiting in the input and
// output buffers. Either pointer may be null.
BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status);

// Sets the input buffer size (the output buffer grows as needed). Sizes of 0
// or above 16 MiB: ERROR_INVALID_PARAMETER.
BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);

// SETDTR, CLRDTR, SETRTS, CLRRTS; other functions: ERROR_INVALID_PARAMETER.
BOOL EscapeCommFunction(HANDLE port, DWORD function);

namespace platform::serial {

// Opens a port by name (list in the header's first paragraph), as CreateFileW
// does with OPEN_EXISTING; flags may hold FILE_FLAG_OVERLAPPED. Returns a
// handle for CloseHandle, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND
// (no such port), ERROR_ACCESS_DENIED (already open, or no permission) or the
// error of the failing open.
HANDLE OpenPort(const std::u16string& name, DWORD access, DWORD flags);

// Whether a name is one that OpenPort handles (it may still not exist).
bool IsPortName(const std::u16string& name);

class PortDevice;
// The line behind a port name, opened as OpenPort opens it, for a handle
// object of another family that is a SerialPort too (a control device that
// carries bytes, platform/devices): null with OpenPort's errors.
std::unique_ptr<PortDevice> OpenPortDevice(const std::u16string& name);

// ReadFile and WriteFile for a port handle; the same arguments and results.
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a port.
BOOL ReadPort(HANDLE port, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WritePort(HANDLE port, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);

// FlushFileBuffers for a port handle: waits until the output buffer is empty.
BOOL FlushPort(HANDLE port);

// Makes CreateFileW open the names above as ports (OPEN_EXISTING only; other
// creation values fail with ERROR_INVALID_PARAMETER; the share mode is ignored,
// a port is always exclusive). Done at start-up in every program that links
// the comm calls; a program that reaches ports through CreateFileW and
// ReadFile/WriteFile alone calls it first. Returns true.
bool RegisterPortOpener();

// Maps "COMn" to a device path for this process (before WH_COM_PORTS); an
// empty path removes the mapping.
void MapComPort(const std::u16string& comName, const std::string& devicePath);

// For tests, which run as root: from now on a tty is opened with the
// permissions of user and group `id` (the opening thread's file-system ids,
// for the open alone), as a plain user opens it; nullopt: as the process.
void OpenPortsAsUserForTesting(std::optional<unsigned> id);

}  // namespace platform::serial
