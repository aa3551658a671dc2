// Process handles: waiting for another process of the same user to end, and
// ending it.
//
// On Linux: a process handle holds a pidfd, so a process id reused after the
// process ended never stands in for it. The handle is waited on like any
// other object (WaitForSingleObject, WaitForMultipleObjects; the time-out
// goes through the layer's clock) and is signalled once the process has
// ended, also before its parent has reaped it. CloseHandle closes it.
//
// Differences from Windows: desired access is not checked beyond the user
// (a process of another user cannot be opened); TerminateProcess cannot give
// the process an exit status of the caller's choice (Linux lets no one set
// another process's status): the process is killed with SIGKILL.
#pragma once

#include "platform/core/Handle.h"  // CloseHandle
#include "platform/core/LastError.h"
#include "platform/core/WinTypes.h"

#define PROCESS_TERMINATE 0x0001u
#ifndef SYNCHRONIZE  // also defined by platform/threads/Threads.h
#define SYNCHRONIZE 0x00100000u
#endif

// The calling process's id.
DWORD GetCurrentProcessId();
// A handle to a running process of the same user. NULL with
// ERROR_INVALID_PARAMETER when no such process runs (or the id is 0),
// ERROR_ACCESS_DENIED when it belongs to another user.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process at once; TRUE also when it had ended already. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not a process, ERROR_ACCESS_DENIED
// when the signal is refused.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
