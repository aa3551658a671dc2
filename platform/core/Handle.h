// Kernel-object handles.
//
// On Linux: a HANDLE is a key into one process-wide table of objects that the
// layer's families (threads, events, mutexes, files, serial ports, ...) derive
// from HandleObject. Keys are multiples of 4 and are not reused while the
// process lives, so a stale handle fails with ERROR_INVALID_HANDLE instead of
// reaching a new object. An object lives while a handle or a lookup holds it:
// CloseHandle drops the table's reference, and a thread that looked the object
// up before keeps it until it is done.
#pragma once

#include <memory>

#include "platform/core/WinTypes.h"

namespace platform {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
  // Called by CloseHandle when the table drops this handle, before the table's
  // reference goes. Objects that must act at close (a port that wakes its
  // waiters, a named object that leaves shared memory) override it.
  virtual void OnClose() {}
};

// Enters an object in the table and returns its new handle.
HANDLE NewHandle(std::shared_ptr<HandleObject> object);

// The object behind a handle, or null for an unknown or closed handle (and for
// INVALID_HANDLE_VALUE and NULL).
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Number of live handles in the table (leak checks in tests).
std::size_t LiveHandleCount();

}  // namespace platform

// Closes a handle: FALSE with ERROR_INVALID_HANDLE for one that is not open.
BOOL CloseHandle(HANDLE handle);
