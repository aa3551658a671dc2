#include "platform/serial/SerialPort.h"

#include <algorithm>
#include <utility>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/serial/internal/LineRules.h"
#include "platform/threads/Threads.h"

namespace platform::serial {

using time::Ms;
using time::kNoDeadline;

namespace {

// NTSTATUS facility that carries a Win32 error (FACILITY_NTWIN32, severity
// error), so an OVERLAPPED record's status tells success, pending and failure
// apart as on Windows.
constexpr ULONG_PTR kWin32StatusBase = 0xC0070000u;

constexpr DWORD kSupportedEvents = EV_RXCHAR | EV_TXEMPTY;
constexpr DWORD kPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kMaxQueue = 16u * 1024 * 1024;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

// One read, write or event wait. Step runs under the port's lock; it moves
// what it can and says whether the operation is complete.
struct SerialPort::Op {
  virtual ~Op() = default;
  // Whether the operation is complete (error and count set).
  virtual bool Step(SerialPort& port, Ms now) = 0;
  // When Step must run again without anything else happening.
  virtual Ms Deadline() const { return kNoDeadline; }
  // Releases the operation's turn (the port's lock held).
  virtual void Release(SerialPort& port) = 0;
  // What moves it on: arriving input (kNeedInput), output leaving
  // (kNeedOutput).
  virtual unsigned Needs(const SerialPort&) const { return 0; }

  DWORD error = ERROR_SUCCESS;
  DWORD count = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD* eventMask = nullptr;  // WaitCommEvent's output, written at completion
  DWORD events = 0;

 protected:
  bool Done(DWORD err, DWORD n) {
    error = err;
    count = n;
    return true;
  }
};

struct SerialPort::ReadOp : Op {
  ReadOp(SerialPort& port, void* buffer, DWORD toRead, Ms now)
      : data(static_cast<unsigned char*>(buffer)),
        size(toRead),
        start(now),
        plan(detail::PlanRead(port.timeouts_, toRead)),
        ticket(port.readTickets_++),
        abortGeneration(port.rxAbort_) {}

  bool Step(SerialPort& port, Ms now) override {
    if (port.closed_ || port.rxAbort_ != abortGeneration) return Done(ERROR_OPERATION_ABORTED, got);
    if (port.readServing_ != ticket) return false;
    std::size_t before = port.in_.Size();
    got += static_cast<DWORD>(port.in_.Take(data + got, size - got));
    if (before != port.in_.Size() && port.inputStarved_ && port.in_.Size() < port.inLimit_) {
      port.inputStarved_ = false;
      port.kicks_ |= static_cast<unsigned>(Kick::kInput);
    }
    if (got == size) return Done(ERROR_SUCCESS, got);
    if (port.gone_) return got > 0 ? Done(ERROR_SUCCESS, got) : Done(ERROR_ACCESS_DENIED, 0);
    switch (plan.mode) {
      case detail::ReadPlan::kImmediate:
        return Done(ERROR_SUCCESS, got);
      case detail::ReadPlan::kFirstBytes:
        if (got > 0 || now >= start + plan.total) return Done(ERROR_SUCCESS, got);
        return false;
      case detail::ReadPlan::kTimed:
        if (plan.useTotal && now >= start + plan.total) return Done(ERROR_SUCCESS, got);
        if (plan.interval != 0 && got > 0 && now >= IntervalDeadline(port)) return Done(ERROR_SUCCESS, got);
        lastInput = port.lastInput_;
        return false;
    }
    return false;
  }

  unsigned Needs(const SerialPort&) const override { return kNeedInput; }

  Ms IntervalDeadline(const SerialPort& port) const { return std::max(port.lastInput_, start) + plan.interval; }

  Ms Deadline() const override {
    Ms deadline = kNoDeadline;
    if (plan.mode == detail::ReadPlan::kFirstBytes || (plan.mode == detail::ReadPlan::kTimed && plan.useTotal))
      deadline = start + plan.total;
    if (plan.mode == detail::ReadPlan::kTimed && plan.interval != 0 && got > 0)
      deadline = std::min(deadline, std::max(lastInput, start) + plan.interval);
    return deadline;
  }

  void Release(SerialPort& port) override {
    if (port.readServing_ == ticket) ++port.readServing_;
    else port.readServing_ = std::max(port.readServing_, ticket + 1);
  }

  unsigned char* data;
  DWORD size;
  DWORD got = 0;
  Ms start;
  Ms lastInput = 0;
  detail::ReadPlan plan;
  std::uint64_t ticket;
  std::uint64_t abortGeneration;
};

struct SerialPort::WriteOp : Op {
  WriteOp(SerialPort& port, const void* buffer, DWORD toWrite, Ms now)
      : data(static_cast<const unsigned char*>(buffer)),
        size(toWrite),
        start(now),
        plan(detail::PlanWrite(port.timeouts_, toWrite)),
        ticket(port.writeTickets_++),
        abortGeneration(port.txAbort_) {}

  bool Step(SerialPort& port, Ms now) override {
    if (port.closed_ || port.txAbort_ != abortGeneration) return EndEarly(port, ERROR_OPERATION_ABORTED);
    if (port.writeServing_ != ticket) return false;
    if (port.gone_) return EndEarly(port, ERROR_ACCESS_DENIED);
    if (!queued) {
      if (size == 0) return Done(ERROR_SUCCESS, 0);
      if (port.out_.Empty()) port.kicks_ |= static_cast<unsigned>(Kick::kOutput);
      position = port.outTaken_ + port.out_.Size();
      port.out_.Append(data, size);
      queued = true;
    }
    DWORD sent = Sent(port);
    if (sent == size) return Done(ERROR_SUCCESS, sent);
    if (plan.useTotal && now >= start + plan.total) return EndEarly(port, ERROR_SUCCESS);
    return false;
  }

  DWORD Sent(const SerialPort& port) const {
    if (!queued || port.outTaken_ <= position) return 0;
    return static_cast<DWORD>(std::min<std::uint64_t>(port.outTaken_ - position, size));
  }

  // Takes back what the device has not started to send; bytes in flight count
  // as written since they will go.
  bool EndEarly(SerialPort& port, DWORD err) {
    DWORD sent = Sent(port);
    if (queued) {
      std::size_t keep = port.inFlight_;
      port.out_.DropBack(port.out_.Size() - std::min(keep, port.out_.Size()));
      std::uint64_t end = port.outTaken_ + port.out_.Size();
      sent = end > position ? static_cast<DWORD>(std::min<std::uint64_t>(end - position, size)) : 0;
    }
    return Done(err, err == ERROR_SUCCESS ? sent : 0);
  }

  Ms Deadline() const override { return plan.useTotal ? start + plan.total : kNoDeadline; }
  unsigned Needs(const SerialPort&) const override { return kNeedOutput; }

  void Release(SerialPort& port) override {
    if (port.writeServing_ == ticket) ++port.writeServing_;
    else port.writeServing_ = std::max(port.writeServing_, ticket + 1);
  }

  const unsigned char* data;
  DWORD size;
  Ms start;
  detail::WritePlan plan;
  std::uint64_t ticket;
  std::uint64_t abortGeneration;
  bool queued = false;
  std::uint64_t position = 0;  // of the first byte in the port's output stream
};

struct SerialPort::WaitOp : Op {
  explicit WaitOp(SerialPort& port) : maskGeneration(port.maskGeneration_) { port.waitPending_ = true; }

  bool Step(SerialPort& port, Ms) override {
    if (port.closed_) return Done(ERROR_OPERATION_ABORTED, 0);
    if (port.maskGeneration_ != maskGeneration) {
      events = 0;
      return Done(ERROR_SUCCESS, 0);
    }
    if (port.history_ != 0) {
      events = std::exchange(port.history_, 0);
      return Done(ERROR_SUCCESS, 0);
    }
    if (port.gone_) return Done(ERROR_ACCESS_DENIED, 0);
    return false;
  }

  void Release(SerialPort& port) override { port.waitPending_ = false; }
  unsigned Needs(const SerialPort& port) const override { return (port.mask_ & EV_RXCHAR) ? unsigned{kNeedInput} : 0u; }

  std::uint64_t maskGeneration;
};

SerialPort::SerialPort(std::unique_ptr<PortDevice> device, bool overlapped, std::string name)
    : device_(std::move(device)), overlapped_(overlapped), name_(std::move(name)) {
  dcb_.DCBlength = sizeof(DCB);
  dcb_.fBinary = 1;
  dcb_.fDtrControl = DTR_CONTROL_ENABLE;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.XonLim = 2048;
  dcb_.XoffLim = 512;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
}

SerialPort::~SerialPort() { Shutdown(); }

void SerialPort::Start() {
  device_->ReadLine(dcb_);
  device_->Start(*this);
}

void SerialPort::OnClose() { Shutdown(); }

void SerialPort::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (shutDown_) return;
    shutDown_ = true;
    closed_ = true;
    Notify();
    WakeCompletion();
    // The device stops only once no caller polls its line.
    std::unique_lock<std::mutex> lock(lock_, std::adopt_lock);
    cv_.wait(lock, [&] { return !readerActive_ && !writerActive_; });
    lock.release();
  }
  {
    std::lock_guard<std::mutex> device(deviceLock_);
    std::lock_guard<std::mutex> stop(stopLock_);
    deviceStopped_ = true;
    device_->Stop();
  }
  if (completion_.joinable()) completion_.join();
}

ULONG_PTR SerialPort::StatusOf(DWORD error) { return error == ERROR_SUCCESS ? 0 : kWin32StatusBase | error; }

DWORD SerialPort::ErrorOf(ULONG_PTR status) {
  if (status == 0) return ERROR_SUCCESS;
  if ((status & 0xFFFF0000u) == kWin32StatusBase) return static_cast<DWORD>(status & 0xFFFFu);
  return ERROR_GEN_FAILURE;
}

void SerialPort::Notify(unsigned concerns) {
  ++generation_;
  if (!stepping_ && !pending_.empty()) StepPending();
  cv_.notify_all();
  const std::thread::id self = std::this_thread::get_id();
  if ((concerns & kNeedInput) && readerActive_ && reader_ != self) device_->InterruptAwait(false);
  if ((concerns & kNeedOutput) && writerActive_ && writer_ != self) device_->InterruptAwait(true);
}

unsigned SerialPort::PendingNeeds() const {
  unsigned needs = 0;
  for (const auto& op : pending_) needs |= op->Needs(*this);
  return needs;
}

// A waiter on a device that can wait for its line polls the line itself and
// moves the bytes on its own thread: arriving input wakes the thread that
// wants it, a tty taking more output wakes the writer whose bytes they are.
// One waiter per direction at a time; the others wait for it on the
// condition. Virtual time keeps to the condition, where Advance reaches
// every timed wait.
void SerialPort::AwaitChange(std::unique_lock<std::mutex>& lock, std::uint64_t seen, Ms deadline, unsigned needs) {
  const bool direct = !closed_ && !gone_ && !time::IsVirtual() && device_->CanAwaitLine();
  const bool output = direct && (needs & kNeedOutput) && !writerActive_ && !out_.Empty();
  if (output || (direct && (needs & kNeedInput) && !readerActive_ && in_.Size() < inLimit_)) {
    bool& active = output ? writerActive_ : readerActive_;
    std::thread::id& who = output ? writer_ : reader_;
    active = true;
    who = std::this_thread::get_id();
    lock.unlock();
    if (output) device_->AwaitOutput(deadline, seen);
    else device_->AwaitInput(deadline, seen);
    lock.lock();
    active = false;
    who = std::thread::id();
    // Another waiter takes over the line, or the device moves the bytes of
    // the overlapped operations nobody waits on here.
    ++generation_;
    cv_.notify_all();
    if (PendingNeeds() & (output ? kNeedOutput : kNeedInput)) {
      kicks_ |= static_cast<unsigned>(output ? Kick::kOutputWanted : Kick::kInputWanted);
      DoKicks(lock);
    }
    return;
  }
  WantLine(lock, needs);
  if (generation_ == seen) time::WaitUntil(lock, cv_, deadline, [&] { return generation_ != seen; });
}

// Without a caller of its own on the line in a direction the waiter needs,
// the device's thread moves those bytes.
void SerialPort::WantLine(std::unique_lock<std::mutex>& lock, unsigned needs, bool issued) {
  if ((needs & kNeedInput) && !readerActive_) {
    // Its issuer may come to wait for it here and read the line itself; in
    // virtual time waits keep to the condition, so the device reads at once.
    const bool soon = issued && !time::IsVirtual() && device_->CanAwaitLine();
    kicks_ |= static_cast<unsigned>(soon ? Kick::kInputWantedSoon : Kick::kInputWanted);
  }
  if ((needs & kNeedOutput) && !writerActive_ && !out_.Empty()) kicks_ |= static_cast<unsigned>(Kick::kOutputWanted);
  DoKicks(lock);
}

// Whoever changes the port's state completes the overlapped operations that
// change allows, on its own thread, so an arriving byte reaches a waiting
// receiver without a hop through the completion thread. That thread is left
// the deadlines and the device kicks.
void SerialPort::StepPending() {
  stepping_ = true;
  for (bool progress = true; progress;) {
    progress = false;
    Ms now = time::Now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      Op& op = **it;
      if (op.Step(*this, now)) {
        Finish(op, op.error, op.count);
        it = pending_.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
  }
  stepping_ = false;
  Ms deadline = kNoDeadline;
  for (const auto& op : pending_) deadline = std::min(deadline, op->Deadline());
  if (kicks_ != 0 || deadline < completionDeadline_) WakeCompletion();
}

void SerialPort::WakeCompletion() {
  ++completionGeneration_;
  completionCv_.notify_one();
}

void SerialPort::DoKicks(std::unique_lock<std::mutex>& lock) {
  while (kicks_ != 0) {
    unsigned kicks = std::exchange(kicks_, 0u);
    lock.unlock();
    {
      std::lock_guard<std::mutex> stop(stopLock_);
      if (!deviceStopped_) {
        if (kicks & static_cast<unsigned>(Kick::kOutput)) device_->OutputQueued();
        if (kicks & static_cast<unsigned>(Kick::kInput)) device_->InputDrained();
        if (kicks & static_cast<unsigned>(Kick::kInputWanted)) device_->InputWanted();
        else if (kicks & static_cast<unsigned>(Kick::kInputWantedSoon)) device_->InputWantedSoon();
        if (kicks & static_cast<unsigned>(Kick::kOutputWanted)) device_->OutputWanted();
      }
    }
    lock.lock();
  }
}

// Writes the result into the operation's outputs (the port's lock held). The
// event is set under the lock too, so that whoever sees the record complete
// also finds the event set, and a next operation on the same record cannot
// have its event set by this one's completion.
void SerialPort::Finish(Op& op, DWORD error, DWORD count) {
  op.Release(*this);
  if (op.eventMask != nullptr && error == ERROR_SUCCESS) *op.eventMask = op.events;
  if (op.overlapped != nullptr) {
    op.overlapped->InternalHigh = count;
    op.overlapped->Internal = StatusOf(error);
    if (op.overlapped->hEvent != nullptr) SetEvent(op.overlapped->hEvent);
  }
  // A finished operation hands its turn to the next, which may be the one
  // polling the line in its direction.
  if (!stepping_) Notify(op.Needs(*this));
}

BOOL SerialPort::Run(std::unique_ptr<Op> op, OVERLAPPED* overlapped, DWORD* count) {
  std::unique_lock<std::mutex> lock(lock_);
  op->overlapped = overlapped;
  if (overlapped != nullptr) {
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent != nullptr) ResetEvent(overlapped->hEvent);
  }
  bool asynchronous = overlapped_ && overlapped != nullptr;
  for (;;) {
    bool done = op->Step(*this, time::Now());
    if (kicks_ != 0) {
      DoKicks(lock);
      if (!done) continue;
    }
    if (done) break;
    if (asynchronous) {
      // The completion thread looks at it when it serves a deadline sooner
      // than the one the thread sleeps until (0: it is awake and will look).
      Ms deadline = op->Deadline();
      unsigned needs = op->Needs(*this);
      pending_.push_back(std::move(op));
      if (!completion_.joinable()) completion_ = std::thread([this] { CompletionLoop(); });
      else if (deadline < completionDeadline_) WakeCompletion();
      WantLine(lock, needs, true);
      return Fail(ERROR_IO_PENDING);
    }
    AwaitChange(lock, generation_, op->Deadline(), op->Needs(*this));
  }
  Finish(*op, op->error, op->count);
  lock.unlock();
  if (op->error != ERROR_SUCCESS) return Fail(op->error);
  if (count != nullptr) *count = op->count;
  return TRUE;
}

void SerialPort::CompletionLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    Notify();  // steps what is pending, at the clock's present time
    if (kicks_ != 0) {
      DoKicks(lock);
      continue;
    }
    if (closed_ && pending_.empty()) return;
    Ms deadline = kNoDeadline;
    for (const auto& op : pending_) deadline = std::min(deadline, op->Deadline());
    completionDeadline_ = deadline;
    std::uint64_t seen = completionGeneration_;
    time::WaitUntil(lock, completionCv_, deadline, [&] { return completionGeneration_ != seen; });
    completionDeadline_ = 0;
  }
}

BOOL SerialPort::Read(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && toRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_ptr<ReadOp> op;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    op = std::make_unique<ReadOp>(*this, buffer, toRead, time::Now());
  }
  // A read that returns at once looks at what the line holds now, also when
  // nobody has been polling it.
  if (op->plan.mode == detail::ReadPlan::kImmediate) {
    std::lock_guard<std::mutex> stop(stopLock_);
    if (!deviceStopped_) device_->PullInput();
  }
  return Run(std::move(op), overlapped, read);
}

BOOL SerialPort::Write(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && toWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_ptr<Op> op;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    op = std::make_unique<WriteOp>(*this, buffer, toWrite, time::Now());
  }
  return Run(std::move(op), overlapped, written);
}

BOOL SerialPort::WaitEvent(DWORD* eventMask, OVERLAPPED* overlapped) {
  if (eventMask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_ptr<Op> op;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return Fail(ERROR_INVALID_HANDLE);
    if (gone_ && history_ == 0) return Fail(ERROR_ACCESS_DENIED);
    if (mask_ == 0 || waitPending_) return Fail(ERROR_INVALID_PARAMETER);
    op = std::make_unique<WaitOp>(*this);
    op->eventMask = eventMask;
  }
  return Run(std::move(op), overlapped, nullptr);
}

BOOL SerialPort::OverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_lock<std::mutex> lock(lock_);
  if (overlapped->Internal == STATUS_PENDING && !wait) return Fail(ERROR_IO_INCOMPLETE);
  while (overlapped->Internal == STATUS_PENDING) {
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& op) { return op->overlapped == overlapped; });
    AwaitChange(lock, generation_, kNoDeadline, it != pending_.end() ? (*it)->Needs(*this) : 0u);
  }
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  DWORD error = ErrorOf(overlapped->Internal);
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

DWORD SerialPort::DeviceCall(bool failWhenGone) {
  if (deviceStopped_) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (failWhenGone && gone_) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

BOOL SerialPort::GetState(DCB* dcb) {
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> device(deviceLock_);
  if (DWORD error = DeviceCall(true)) return Fail(error);
  // The settings as last applied: a pty keeps only the rate and the stop bits
  // (it forces 8 bits without parity), a port's driver keeps them all.
  *dcb = dcb_;
  return TRUE;
}

BOOL SerialPort::SetState(const DCB* dcb) {
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DCB wanted = *dcb;
  if (DWORD error = detail::CheckLine(wanted)) return Fail(error);
  std::lock_guard<std::mutex> device(deviceLock_);
  if (DWORD error = DeviceCall(true)) return Fail(error);
  if (DWORD error = device_->ApplyLine(wanted)) {
    if (error == ERROR_ACCESS_DENIED) DeviceGone();
    return Fail(error);
  }
  device_->SetDtr(wanted.fDtrControl == DTR_CONTROL_ENABLE);
  device_->SetRts(wanted.fRtsControl == RTS_CONTROL_ENABLE);
  wanted.DCBlength = sizeof(DCB);
  dcb_ = wanted;
  return TRUE;
}

BOOL SerialPort::GetTimeouts(COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  *timeouts = timeouts_;
  return TRUE;
}

BOOL SerialPort::SetTimeouts(const COMMTIMEOUTS* timeouts) {
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (timeouts->ReadIntervalTimeout == MAXDWORD && timeouts->ReadTotalTimeoutMultiplier == MAXDWORD &&
      timeouts->ReadTotalTimeoutConstant == MAXDWORD)
    return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  timeouts_ = *timeouts;
  return TRUE;
}

BOOL SerialPort::SetMask(DWORD mask) {
  if ((mask & ~kSupportedEvents) != 0) return Fail(ERROR_NOT_SUPPORTED);
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  mask_ = mask;
  history_ = 0;
  ++maskGeneration_;
  Notify();
  // The pending wait is released even on a port that is gone, so a receiver
  // told to stop always gets out.
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL SerialPort::GetMask(DWORD* mask) {
  if (mask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  *mask = mask_;
  return TRUE;
}

BOOL SerialPort::Purge(DWORD flags) {
  if (flags == 0 || (flags & ~kPurgeFlags) != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> device(deviceLock_);
  if (DWORD error = DeviceCall(true)) return Fail(error);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (flags & PURGE_RXABORT) ++rxAbort_;
    if (flags & PURGE_TXABORT) ++txAbort_;
    if (flags & PURGE_RXCLEAR) {
      in_.Clear();
      if (inputStarved_) {
        inputStarved_ = false;
        kicks_ |= static_cast<unsigned>(Kick::kInput);
      }
    }
    Notify();
  }
  if (flags & (PURGE_RXCLEAR | PURGE_TXCLEAR)) device_->Purge(flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR);
  std::unique_lock<std::mutex> lock(lock_);
  DoKicks(lock);
  return TRUE;
}

BOOL SerialPort::ClearError(DWORD* errors, COMSTAT* status) {
  std::lock_guard<std::mutex> device(deviceLock_);
  if (DWORD error = DeviceCall(false)) return Fail(error);
  std::size_t kernelInput = device_->PendingInput();
  std::lock_guard<std::mutex> guard(lock_);
  if (gone_ && in_.Empty()) return Fail(ERROR_ACCESS_DENIED);
  if (errors != nullptr) *errors = 0;
  if (status != nullptr) {
    *status = COMSTAT{};
    status->cbInQue = static_cast<DWORD>(std::min<std::size_t>(in_.Size() + kernelInput, MAXDWORD));
    status->cbOutQue = static_cast<DWORD>(std::min<std::size_t>(out_.Size(), MAXDWORD));
  }
  return TRUE;
}

BOOL SerialPort::Setup(DWORD inQueue, DWORD outQueue) {
  if (inQueue == 0 || outQueue == 0 || inQueue > kMaxQueue || outQueue > kMaxQueue)
    return Fail(ERROR_INVALID_PARAMETER);
  std::unique_lock<std::mutex> lock(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  inLimit_ = inQueue;
  if (inputStarved_ && in_.Size() < inLimit_) {
    inputStarved_ = false;
    kicks_ |= static_cast<unsigned>(Kick::kInput);
  }
  DoKicks(lock);
  return TRUE;
}

BOOL SerialPort::Escape(DWORD function) {
  if (function != SETDTR && function != CLRDTR && function != SETRTS && function != CLRRTS)
    return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> device(deviceLock_);
  if (DWORD error = DeviceCall(true)) return Fail(error);
  if (function == SETDTR || function == CLRDTR) device_->SetDtr(function == SETDTR);
  else device_->SetRts(function == SETRTS);
  return TRUE;
}

BOOL SerialPort::Flush() {
  std::unique_lock<std::mutex> lock(lock_);
  if (closed_) return Fail(ERROR_INVALID_HANDLE);
  std::uint64_t abort = txAbort_;
  while (!out_.Empty() && !closed_ && !gone_ && txAbort_ == abort) AwaitChange(lock, generation_, kNoDeadline, kNeedOutput);
  if (closed_ || txAbort_ != abort) return Fail(ERROR_OPERATION_ABORTED);
  if (gone_) return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

std::size_t SerialPort::InputRoom() {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t room = inLimit_ > in_.Size() ? inLimit_ - in_.Size() : 0;
  if (room == 0) inputStarved_ = true;
  return room;
}

void SerialPort::DeliverInput(const unsigned char* data, std::size_t n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return;
  in_.Append(data, n);
  lastInput_ = time::Now();
  if (mask_ & EV_RXCHAR) history_ |= EV_RXCHAR;
  Notify(kNeedInput);
}

std::size_t SerialPort::PeekOutput(unsigned char* out, std::size_t max) {
  std::lock_guard<std::mutex> guard(lock_);
  inFlight_ = out_.Peek(out, max);
  return inFlight_;
}

void SerialPort::ConsumeOutput(std::size_t n) {
  std::lock_guard<std::mutex> guard(lock_);
  n = std::min(n, inFlight_);
  inFlight_ = 0;
  if (n == 0) return;
  out_.DropFront(n);
  outTaken_ += n;
  // Only one write has bytes in the buffer at a time, so writes complete, and
  // flushes end, when it runs empty: the writer need not wake before.
  if (!out_.Empty()) return;
  bool event = (mask_ & EV_TXEMPTY) != 0;
  if (event) history_ |= EV_TXEMPTY;
  Notify(event ? kNeedInput : 0u);
}

std::string SerialPort::TakeOutput(std::size_t max) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string bytes(std::min(max, out_.Size()), '\0');
  std::size_t n = out_.Take(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  if (n != 0) {
    outTaken_ += n;
    bool event = out_.Empty() && (mask_ & EV_TXEMPTY);
    if (event) history_ |= EV_TXEMPTY;
    Notify(event ? kNeedInput : 0u);
  }
  return bytes;
}

std::string SerialPort::TakeOutputWithin(std::size_t max, std::chrono::milliseconds realLimit) {
  {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, realLimit, [&] { return !out_.Empty() || closed_ || gone_; });
  }
  return TakeOutput(max);
}

void SerialPort::DeviceGone() {
  std::lock_guard<std::mutex> guard(lock_);
  if (gone_) return;
  gone_ = true;
  Notify();
}

bool SerialPort::ChangedSince(std::uint64_t generation) {
  std::lock_guard<std::mutex> guard(lock_);
  return generation_ != generation;
}

bool SerialPort::IsGone() {
  std::lock_guard<std::mutex> guard(lock_);
  return gone_;
}

}  // namespace platform::serial
