// The process-local heap: LocalAlloc and LocalFree.
//
// On Linux: blocks come from malloc, with a small header that marks them as
// ours so that LocalFree can refuse a pointer that is not a live block (it
// then returns the pointer and sets ERROR_INVALID_HANDLE, as Windows does for
// a bad handle). Only fixed placement is offered (LMEM_FIXED, with or without
// LMEM_ZEROINIT); a moveable request fails with ERROR_INVALID_PARAMETER.
//
// Tests can make allocations or frees fail through the fault hooks below.
#pragma once

#include <cstddef>

#include "platform/core/WinTypes.h"

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// A fixed block of `bytes` bytes (a zero-size request gives a valid block), or
// null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);

// Frees a block: null on success (also for a null argument), the block itself
// with the last error set on failure.
HLOCAL LocalFree(HLOCAL block);

namespace platform::system {

// Fault injection for tests: the n-th LocalAlloc from now (1 = the next one)
// fails; 0 turns it off.
void FailNthLocalAlloc(unsigned n);
// The next LocalFree of a live block fails with ERROR_INVALID_HANDLE and leaves
// the block allocated (the test frees it later).
void FailNextLocalFree();
// Blocks allocated and not yet freed.
std::size_t LiveLocalBlocks();
// Calls of IsBadStringPtrW so far.
std::size_t StringProbes();

}  // namespace platform::system

// TRUE when the `max` characters from `text` (or the characters up to its
// terminator, whichever comes first) cannot all be read. On Linux the memory
// is probed with process_vm_readv on our own process, so a bad pointer is
// reported instead of faulting. Where the system refuses that call (seccomp
// profiles of containers and sandboxes) nothing can be checked and the answer
// is FALSE: the caller goes on as it would without the check.
BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR max);
