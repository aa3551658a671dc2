// Base of the library's own threads (the serial receiver, the status monitors
// of the data connections).
//
// Start runs Run on a new thread and returns once the thread is running;
// StopAndWait asks Run to return (Stop) and waits for the thread before it
// closes the handles. A thread-start lock, one for the process, keeps the
// running flag and the handle consistent between Start and the end of the
// thread; it is never held while a body runs.
//
// The object must outlive its thread: its owner calls StopAndWait before the
// object goes, and neither StopAndWait nor a failed Start return while the
// thread may still run.
#pragma once

#include "platform/core/WinTypes.h"

class Thread {
 public:
  Thread() = default;
  // Closes the handles; the thread must have ended (StopAndWait).
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread's body.
  virtual void Run() = 0;
  // Asks the body to return; nonzero when the caller is to wait for the thread.
  virtual BOOL Stop() = 0;

  // Starts the thread unless it runs; waits up to 10 s for it to come up.
  // Throws the failure as a result code (HRESULT of the Windows error,
  // WAIT_TIMEOUT when the thread did not come up). After a failure no thread
  // of this object runs.
  void Start();

  // Stops the thread and waits for it, then closes the handles. A thread that
  // has not ended after 10 s is logged and waited for further: the handles and
  // what the body uses are released only after it ended.
  void StopAndWait();

  // Closes the thread handle and the start event; clears handle, id and the
  // running flag.
  void Close();

  bool IsRunning() const;
  DWORD ThreadId() const { return threadId_; }
  HANDLE ThreadHandle() const { return threadHandle_; }

 private:
  static DWORD ThreadFn(LPVOID object);

  INT running_ = 0;  // written only under the thread-start lock
  DWORD threadId_ = 0;
  HANDLE threadHandle_ = nullptr;
  HANDLE startEvent_ = nullptr;
};
