// Threads, events, mutexes, semaphores, critical sections and waits.
//
// On Linux: threads are POSIX threads; every other object lives in the layer's
// handle table, so CloseHandle closes all of them. Every wait with a time-out
// goes through the layer's clock (platform/time/Clock.h): in virtual time a
// 300-second WaitForSingleObject times out when a test advances the clock, not
// after 300 seconds. Waits over objects of this process are atomic, as on
// Windows: WaitForMultipleObjects with bWaitAll takes all objects at once or
// none. A mutex belongs to the thread that took it, counts recursion, and is
// abandoned (the next waiter gets WAIT_ABANDONED_0 + i and owns it) when its
// owner thread ends while holding it.
//
// Named mutexes and events are shared between processes through files mapped
// shared, one file per name (the Windows code opens them to every user, which
// we do not copy). "Local\X" and a name without prefix are shared by the
// processes of one user (Linux has no logon sessions): their files live in a
// folder only that user can write, $XDG_RUNTIME_DIR/wanderhawk-objects, mode
// 0600. "Global\X" is shared by the users of the seat: its file lives in
// /run/wanderhawk-objects, which the one-time root set-up makes for root and
// the group dip, mode 0660. Where there is no runtime folder, or no usable
// Global folder, the fallback is described in internal/ObjectFolders.h (in
// short: /dev/shm/wanderhawk-objects-<uid>, and Global names kept to the
// user with a note on standard error). A new file is created exclusively; an
// existing one is used only when it belongs to the caller (a Global one also
// to the folder's group, and never one open to every user), else the call
// fails with ERROR_ACCESS_DENIED, so that another user cannot make our object
// first and hold it; a program treats that failure as a name taken. Names are
// case-sensitive, as on Windows. A named mutex is a robust process-shared
// mutex held by the owning thread, so the kernel marks it abandoned when the
// owner dies, even by SIGKILL. The object lives while any process holds a
// handle: the file counts handles per process, forgets processes that died,
// and is removed when the last handle closes. A file left by processes that
// all died is reused by the next CreateMutexW/CreateEventW of that name. A
// process waiting on a named object runs one watcher thread per such object,
// which turns a change made by another process (a set, a release, an owner's
// death) into a wake-up; the deadline of the wait still comes from the clock,
// so waits mixing named and unnamed objects time out in virtual time too. An
// empty name, as a null one, makes an unnamed object.
//
// Differences from Windows: a wait with bWaitAll that includes named objects
// takes them one by one and puts back what it took when one is not free, so it
// is atomic within this process but not against other processes. Stack sizes
// given to CreateThread are ignored (Linux threads get 8 MiB). Names longer
// than MAX_PATH characters fail with ERROR_FILENAME_EXCED_RANGE. Semaphores
// have no names. Security attributes and desired access are ignored.
#pragma once

#include "platform/core/Handle.h"  // CloseHandle
#include "platform/core/LastError.h"
#include "platform/core/WinTypes.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define SYNCHRONIZE 0x00100000u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u

// Threads.

// Starts a thread running start(parameter). The handle is signalled when the
// thread ends; GetExitCodeThread then gives start's return value. flags may be
// 0 or STACK_SIZE_PARAM_IS_A_RESERVATION (others: NULL, ERROR_INVALID_PARAMETER).
// threadId, when not null, receives the thread's id.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);

// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// The kernel's id of the calling thread (gettid), never 0.
DWORD GetCurrentThreadId();

// Events.

// An unnamed event (name null) or a named one, shared between processes. When
// a named event exists already, it is opened, manualReset and initialState are
// ignored, and the last error is ERROR_ALREADY_EXISTS (ERROR_SUCCESS when it
// was created). A name used by a mutex: NULL, ERROR_INVALID_HANDLE.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
// Opens an existing named event: NULL with ERROR_FILE_NOT_FOUND when none.
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes.

// As CreateEventW; initialOwner is honoured only when the mutex is created.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Undoes one acquisition by the calling thread: FALSE with ERROR_NOT_OWNER when
// the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores (unnamed only: a name gives NULL with ERROR_NOT_SUPPORTED).

// initialCount must lie in 0..maximumCount and maximumCount be positive
// (otherwise NULL, ERROR_INVALID_PARAMETER).
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
// Adds releaseCount: FALSE with ERROR_TOO_MANY_POSTS when the count would pass
// the maximum (the count is then unchanged), ERROR_INVALID_PARAMETER for a
// count below 1.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waits.

// Waits for a thread, event, mutex or semaphore, at most milliseconds of clock
// time (INFINITE: no limit; 0: test without waiting). Returns WAIT_OBJECT_0,
// WAIT_ABANDONED_0 (an abandoned mutex, now owned by the caller),
// WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is
// not open or cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits for any (waitAll FALSE: the lowest index that is signalled) or all of
// count handles. Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i (with waitAll:
// the lowest index of an abandoned mutex), WAIT_TIMEOUT or WAIT_FAILED:
// ERROR_INVALID_PARAMETER for count 0 or above MAXIMUM_WAIT_OBJECTS or a handle
// given twice with waitAll, ERROR_INVALID_HANDLE for a bad handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Critical sections: recursive locks of one process, not kernel objects.

struct CRITICAL_SECTION {
  void* impl;  // the lock, created by InitializeCriticalSection
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations (sequentially consistent); each returns what Windows
// returns: the new value for Increment/Decrement, the old one for the others.

inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

#include <vector>

namespace platform::threads {

// The other processes that hold a handle to the named mutex or event that
// `object` (a handle of this process) stands for: their ids, lowest first,
// processes that died left out. A program finds a running instance of itself
// this way when that instance no longer answers anything else. Empty with
// ERROR_INVALID_HANDLE for a handle that is not a named mutex or event.
std::vector<DWORD> OtherProcessesHolding(HANDLE object);

}  // namespace platform::threads

