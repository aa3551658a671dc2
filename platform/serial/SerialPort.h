// One open serial port: the handle object behind a port HANDLE, reached by
// ReadFile, WriteFile and FlushFileBuffers as a FileLike.
//
// It holds the input and output buffers, the line settings, the time-outs and
// the event mask, and runs every Windows call of Serial.h against them. A call
// that has to wait waits on the port's condition variable through the
// platform clock; the device (PortDevice) fills and drains the buffers and
// wakes it. Overlapped operations that cannot complete at once are finished by
// the port's completion thread, started on the first one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/Handle.h"
#include "platform/files/FileLike.h"
#include "platform/serial/PortDevice.h"
#include "platform/serial/Serial.h"
#include "platform/serial/internal/ByteQueue.h"
#include "platform/time/Clock.h"

namespace platform::serial {

class SerialPort : public files::FileLike, public std::enable_shared_from_this<SerialPort> {
 public:
  // name is for log lines and tests; overlapped is FILE_FLAG_OVERLAPPED.
  SerialPort(std::unique_ptr<PortDevice> device, bool overlapped, std::string name);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Starts the device. Called once, before the port gets a handle.
  void Start();
  // Ends the waiting calls (ERROR_OPERATION_ABORTED) and stops the device.
  void OnClose() override;

  const std::string& Name() const { return name_; }

  // The Windows calls; each returns the BOOL of its Win32 name and sets the
  // last error.
  BOOL Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override;
  BOOL WaitEvent(DWORD* eventMask, OVERLAPPED* overlapped);
  BOOL OverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
  BOOL GetState(DCB* dcb);
  BOOL SetState(const DCB* dcb);
  BOOL GetTimeouts(COMMTIMEOUTS* timeouts);
  BOOL SetTimeouts(const COMMTIMEOUTS* timeouts);
  BOOL SetMask(DWORD mask);
  BOOL GetMask(DWORD* mask);
  BOOL Purge(DWORD flags);
  BOOL ClearError(DWORD* errors, COMSTAT* status);
  BOOL Setup(DWORD inQueue, DWORD outQueue);
  BOOL Escape(DWORD function);
  BOOL Flush() override;

  // Device side.
  // Room left in the input buffer; when 0 the port calls InputDrained once a
  // reader has made room.
  std::size_t InputRoom();
  void DeliverInput(const unsigned char* data, std::size_t n);
  // Copies the front of the output buffer for the device to send; those bytes
  // stay until ConsumeOutput and a write that ends early does not take them
  // back.
  std::size_t PeekOutput(unsigned char* out, std::size_t max);
  // The device sent n of the bytes it peeked (0 when it sent none).
  void ConsumeOutput(std::size_t n);
  // Takes up to max bytes of output at once (a device without its own sending).
  std::string TakeOutput(std::size_t max);
  // As TakeOutput, first waiting up to realLimit of real time for output to
  // come (test helper of in-memory devices).
  std::string TakeOutputWithin(std::size_t max, std::chrono::milliseconds realLimit);
  // The line is gone: calls fail with ERROR_ACCESS_DENIED once the input
  // buffer is read.
  void DeviceGone();
  bool IsGone();
  // Whether the port's state moved on from generation (see
  // PortDevice::AwaitInput).
  bool ChangedSince(std::uint64_t generation);

  // Encodes a Windows error as the status of an OVERLAPPED record.
  static ULONG_PTR StatusOf(DWORD error);
  static DWORD ErrorOf(ULONG_PTR status);

 private:
  struct Op;
  struct ReadOp;
  struct WriteOp;
  struct WaitOp;
  enum class Kick { kNone = 0, kOutput = 1, kInput = 2, kInputWanted = 4, kOutputWanted = 8, kInputWantedSoon = 16 };
  // What moves an operation on; what a change concerns.
  enum Need : unsigned { kNeedInput = 1, kNeedOutput = 2, kNeedAny = 3 };

  BOOL Run(std::unique_ptr<Op> op, OVERLAPPED* overlapped, DWORD* count);
  void Finish(Op& op, DWORD error, DWORD count);
  // A change waiters may care about; concerns: the directions (Need) whose
  // caller polling the line must see it.
  void Notify(unsigned concerns = kNeedAny);
  // Blocks until the state moves on from seen or the clock reaches deadline
  // (lock held on entry and on return); needs: what the waiter's operation
  // waits for, which it may move on the line itself.
  void AwaitChange(std::unique_lock<std::mutex>& lock, std::uint64_t seen, time::Ms deadline, unsigned needs);
  // issued: for an overlapped operation just issued (PortDevice::InputWantedSoon).
  void WantLine(std::unique_lock<std::mutex>& lock, unsigned needs, bool issued = false);
  unsigned PendingNeeds() const;
  void StepPending();
  void WakeCompletion();
  void DoKicks(std::unique_lock<std::mutex>& lock);
  void CompletionLoop();
  void Shutdown();
  // Runs a device call unless the port is closed or gone; the error otherwise.
  DWORD DeviceCall(bool failWhenGone);

  std::unique_ptr<PortDevice> device_;
  const bool overlapped_;
  const std::string name_;

  std::mutex deviceLock_;  // one line-setting call at a time; before stopLock_
  std::mutex stopLock_;    // held while the device is told of work or stopped; before lock_
  bool deviceStopped_ = false;  // written under deviceLock_ and stopLock_

  std::mutex lock_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;  // counts every change a waiter may care about
  bool closed_ = false;
  bool gone_ = false;
  unsigned kicks_ = 0;

  detail::ByteQueue in_;
  std::size_t inLimit_ = 64 * 1024;
  bool inputStarved_ = false;
  time::Ms lastInput_ = 0;

  detail::ByteQueue out_;
  std::size_t inFlight_ = 0;
  std::uint64_t outTaken_ = 0;  // bytes sent since the port opened

  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  DWORD history_ = 0;
  std::uint64_t maskGeneration_ = 0;
  bool waitPending_ = false;

  std::uint64_t readTickets_ = 0, readServing_ = 0, rxAbort_ = 0;
  std::uint64_t writeTickets_ = 0, writeServing_ = 0, txAbort_ = 0;

  // The threads that wait for input, or for output to go, by polling the line
  // themselves, if any.
  bool readerActive_ = false;
  std::thread::id reader_;
  bool writerActive_ = false;
  std::thread::id writer_;

  std::list<std::unique_ptr<Op>> pending_;  // overlapped operations in issue order
  bool stepping_ = false;                   // StepPending is running
  std::thread completion_;
  // The completion thread serves deadlines and device kicks; it sleeps on its
  // own condition until the earliest deadline it knows, and is woken early
  // only when a new operation or kick comes, or a deadline moves earlier.
  std::condition_variable completionCv_;
  std::uint64_t completionGeneration_ = 0;
  time::Ms completionDeadline_ = 0;  // 0 while the thread is awake and will look again
  bool shutDown_ = false;
};

}  // namespace platform::serial
