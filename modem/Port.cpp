/*
 * Opens a device in overlapped mode, configures it and runs a receiver thread that passes incoming
 * bytes to OnRxChar, while writes run on the caller's thread. Open and Run meet at the
 * receiverStarted_ event: Open returns normally only after Run has set it. Reads and writes use
 * separate OVERLAPPED records, so one of each can be in progress at the same time. The receiver
 * uses handle_ without a lock, so the order at the end is fixed: StopAndWait first, Close after
 * it.
 */
#include "modem/Port.h"

#include "modem/CxResult.h"
#include "modem/PortLog.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace GSM {

namespace {

constexpr DWORD kBaudRate = CBR_115200;
constexpr DWORD kSettleMs = 100;             // pause after configuring and after starting the receiver
constexpr DWORD kReceiverStartTimeoutMs = 5000;
constexpr DWORD kReadChunk = 2048;
constexpr DWORD kPollPauseMs = 50;           // a plain device has no comm events: poll
// Consecutive failures of the comm-event wait after which the port counts as
// gone. A failure that repeats at once (a mask cleared behind our back, a
// driver in a bad state) would otherwise spin the receiver on a CPU.
constexpr int kMaxWaitFailures = 3;

}  // namespace

// A derived class has to stop the receiver in its own destructor: once this one runs, the
// overrides of OnRxChar and OnPortGone that the receiver calls are gone.
Port::~Port() {
  StopAndWait();
  Close();
}

// The error comes in as an argument, so GetLastError() is read before the logging and closing here
// can change it.
void Port::FailOpen(const char16_t* format, DWORD error, bool closePort) {
  const HRESULT code = CxResultFromWin32(error);
  XLogEx(XLOG_ERROR, format, code);
  lastError_ = code;
  if (closePort) Close();
  CxThrow(code);
}

void Port::Open(const std::u16string& name, bool serial) {
  portName_ = name;
  serial_ = serial ? 1 : 0;
  overlapped_ = 1;
  // Cleared before Start: a flag left at 1 by an earlier Stop would make Run leave its loop at
  // once.
  stop_.store(0);
  lastError_ = 0;
  goingDown_.store(0);
  readDumpSuppressed_.store(false);

  // Auto-reset and initially unset: the single wait at the end of Open uses the signal up.
  receiverStarted_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (receiverStarted_ == nullptr) FailOpen(u"Cx: Port::Open: CreateEvent() failed, rc=0x%x", GetLastError(), true);
  writeOverlapped_ = OVERLAPPED{};
  writeOverlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (writeOverlapped_.hEvent == nullptr) {
    FailOpen(u"Cx: Port::Open: CreateEvent() failed, rc=0x%x", GetLastError(), true);
  }

  // Share mode 0 makes the open exclusive: while this handle exists, a second open of the same
  // device fails.
  handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) FailOpen(u"Cx: Port::Open: CreateFile() failed, rc=0x%x", GetLastError(), true);

  if (serial_) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // The current settings are read first, so that the fields not assigned below keep the driver's
    // values.
    if (!GetCommState(handle_, &dcb)) FailOpen(u"Cx: Port::Open: GetCommState() failed, rc=0x%x", GetLastError(), true);
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    // With XON/XOFF off in both directions, the bytes 0x11 and 0x13 pass through as ordinary data.
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    // If this were set, a line error would block further reads and writes until ClearCommError is
    // called.
    dcb.fAbortOnError = 0;
    if (!SetCommState(handle_, &dcb)) FailOpen(u"Cx: Port::Open: SetCommState() failed, rc=0x%x", GetLastError(), true);
    // A read returns at once with what is buffered; the receiver sleeps only
    // in the comm-event wait.
    COMMTIMEOUTS timeouts{};
    // MAXDWORD has this effect only together with zero total read time-outs, which the empty
    // initialiser supplies.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(handle_, &timeouts)) {
      FailOpen(u"Cx: Port::Open: SetCommTimeouts() failed, rc=0x%x", GetLastError(), true);
    }
    if (!SetCommMask(handle_, EV_RXCHAR)) FailOpen(u"Cx: Port::Open: SetCommMask() failed, rc=0x%x", GetLastError(), true);
  } else {
    // A plain device is polled: its reads must return with what is there.
    // Here every device path is a tty that takes the same time-outs; a
    // device that refuses them keeps its own.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle_, &timeouts);
  }

  Sleep(kSettleMs);
  // Purging comes before Start: afterwards it could throw away bytes the receiver has yet to
  // deliver.
  if (serial_) PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR);

  try {
    Start();
  } catch (const CxException& e) {
    XLogEx(XLOG_ERROR, u"Cx: Port::Open: Could not start receiver thread");
    lastError_ = e.Code();
    Close();
    throw;
  }

  const DWORD rc = WaitForSingleObject(receiverStarted_, kReceiverStartTimeoutMs);
  if (rc != WAIT_OBJECT_0) {
    // A time-out sets no last error, so its own code is converted; GetLastError() counts only when
    // the wait itself failed. Run also ends in a time-out here when it cannot create its event,
    // because it then returns without signalling.
    const HRESULT code = CxResultFromWin32(rc == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError());
    XLogEx(XLOG_ERROR, u"Cx: Port::Open: Receiver thread did not respond, rc=0x%x", rc);
    lastError_ = code;
    // A port whose receiver is not known to run is of no use: stop the
    // thread, wait until it has ended, and only then close the port.
    StopAndWait();
    Close();
    CxThrow(code);
  }

  Sleep(kSettleMs);
  XLogEx(XLOG_INFO, u"Cx: Port opened successfully in %s I/O mode", u"overlapped");
}

// Each handle goes back to its empty value after closing, so a second call does nothing. The
// destructor relies on this after a failed Open, which has already closed the port.
void Port::Close() {
  platform::LastErrorKeeper keep;
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (receiverStarted_ != nullptr) CloseHandle(receiverStarted_);
  receiverStarted_ = nullptr;
  if (writeOverlapped_.hEvent != nullptr) CloseHandle(writeOverlapped_.hEvent);
  writeOverlapped_ = OVERLAPPED{};
}

void Port::Write(const BYTE* bytes, DWORD& count, bool sensitive) {
  if (handle_ == INVALID_HANDLE_VALUE || IsGoingDown()) {
    XLogEx(XLOG_WARNING, u"Cx: Write request is ignored because %s",
           handle_ == INVALID_HANDLE_VALUE ? u"there is no valid handle" : u"the device is going down");
    CxThrowLibraryError(CX_E_DEVICE_NOT_READY);
  }
  if (count == 0 || bytes == nullptr) {
    XLogEx(XLOG_ERROR, u"Cx: Port::Write(): buffer error");
    CxThrowLibraryError(CX_E_INVALID_ARGUMENT);
  }
  if (sensitive) {
    XLogEx(XLOG_DETAIL, u"Cx: Port write: <Binary logging of sensitive information is disabled>");
  } else {
    LogHexDump(u"Port write: ", bytes, count);
  }
  DWORD written = 0;
  BOOL ok = WriteFile(handle_, bytes, count, &written, &writeOverlapped_);
  // A pending write is completed here: the next write reuses the record and
  // the caller's buffer is only borrowed.
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle_, &writeOverlapped_, &written, TRUE);
  if (!ok) {
    const HRESULT code = CxResultFromWin32(GetLastError());
    XLogEx(XLOG_ERROR, u"Cx: Writing failed with 0x%x", code);
    lastError_ = code;
    CxThrow(code);
  }
  // Reached only on success: after a throw, count still holds the number of bytes asked for.
  count = written;
}

// The flag is set before the mask is cleared. Clearing the mask completes a pending WaitCommEvent,
// and the receiver then looks at stop_; in the opposite order it could wake, find the flag still 0
// and wait again.
BOOL Port::Stop() {
  stop_.store(1);
  if (handle_ != INVALID_HANDLE_VALUE) SetCommMask(handle_, 0);
  return 1;
}

void Port::DumpRead(const BYTE* bytes, DWORD count) {
  if (readDumpSuppressed_.load()) {
    XLogEx(XLOG_DETAIL, u"Cx: Port read: <Binary logging of sensitive information is disabled>");
  } else {
    LogHexDump(u"Port read: ", bytes, count);
  }
}

// EV_RXCHAR does not say how many bytes came, so reading goes on until a read brings nothing. With
// 5000 bytes buffered the reads yield 2048, 2048, 904 and then 0. A failed read mostly returns
// true as well: the next comm-event wait or the next poll decides whether the port is gone.
bool Port::ReadAvailable(OVERLAPPED& overlapped) {
  BYTE buffer[kReadChunk];
  for (;;) {
    DWORD count = 0;
    BOOL ok = ReadFile(handle_, buffer, kReadChunk, &count, &overlapped);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
      // Waits for completion, since buffer and count live on this stack frame and the driver may
      // write to them until then.
      ok = GetOverlappedResult(handle_, &overlapped, &count, TRUE);
      error = ok ? ERROR_SUCCESS : GetLastError();
    }
    if (!ok || count == 0) {
      if (!serial_) {
        if (!ok && error == ERROR_ACCESS_DENIED && !stop_.load()) {
          XLogEx(XLOG_ERROR, u"Cx: Access denied detected on the serial port, receiver thread is stopping...");
          OnPortGone(ERROR_ACCESS_DENIED);
          return false;
        }
        // Sets the pace of the polling loop in Run, which has no other wait for a plain device.
        Sleep(kPollPauseMs);
      }
      return true;
    }
    DumpRead(buffer, count);
    for (DWORD i = 0; i < count; ++i) OnRxChar(buffer[i]);
  }
}

void Port::Run() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    XLogEx(XLOG_ERROR, u"Cx: LoopOverlappedIo(): CreateEvent() failed with 0x%x", CxResultFromWin32(GetLastError()));
    return;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  XLogEx(XLOG_INFO, u"Cx: overlapped ReceiverThread 0x%x started", GetCurrentThreadId());
  // Signalled only once the event for the overlapped calls exists, so a successful Open means the
  // loop can work.
  SetEvent(receiverStarted_);

  int failures = 0;
  while (!stop_.load()) {
    if (serial_) {
      DWORD mask = 0;
      BOOL ok = WaitCommEvent(handle_, &mask, &overlapped);
      DWORD error = ok ? ERROR_SUCCESS : GetLastError();
      if (!ok && error == ERROR_IO_PENDING) {
        // A comm-event wait transfers no bytes; its result arrives in mask, which has to stay
        // alive until the wait completes.
        DWORD unused = 0;
        ok = GetOverlappedResult(handle_, &overlapped, &unused, TRUE);
        error = ok ? ERROR_SUCCESS : GetLastError();
      }
      if (!ok) {
        // Checked before the error is judged, so that a wait that fails during a requested stop is
        // not reported through OnPortGone.
        if (stop_.load()) break;
        if (error == ERROR_ACCESS_DENIED) {
          XLogEx(XLOG_ERROR, u"Cx: Access denied detected on the serial port, receiver thread is stopping...");
          OnPortGone(ERROR_ACCESS_DENIED);
          break;
        }
        if (++failures >= kMaxWaitFailures) {
          XLogEx(XLOG_ERROR, u"Cx: Waiting for serial port events failed %d times (0x%x), receiver thread is stopping...",
                 failures, CxResultFromWin32(error));
          OnPortGone(error);
          break;
        }
        continue;
      }
      // Only failures in a row count: two failures, a success and two more failures keep the
      // receiver running, while three in succession end it.
      failures = 0;
      if (stop_.load()) break;
      if ((mask & EV_RXCHAR) == 0) continue;
    }
    // The wait and the reads share one OVERLAPPED record, which works because each operation is
    // completed before the next one starts.
    if (!ReadAvailable(overlapped)) break;
  }

  CloseHandle(event);
  XLogEx(XLOG_INFO, u"Cx: ReceiverThread 0x%x ended", GetCurrentThreadId());
}

}  // namespace GSM
