// The thread's last error.
//
// On Linux: one value per thread, as on Windows. Layer functions that fail
// because a system call failed translate its errno with WinErrorFromErrno, so
// callers see the Windows code they test for.
#pragma once

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// The Windows error that stands for a POSIX errno value; ERROR_GEN_FAILURE for
// one without a closer match.
DWORD WinErrorFromErrno(int err);

// Sets the thread's last error from an errno value and returns the Windows code.
DWORD SetLastErrorFromErrno(int err);

// Keeps the thread's last error across a scope (logging, releasing, closing).
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(saved_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD saved_;
};

}  // namespace platform
