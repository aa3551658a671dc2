// Shared pieces of the engine tests: a log collector, an engine that records
// what the device would get, and a driver that lets virtual time pass only
// while every busy thread waits on the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modem/CxResult.h"
#include "modem/Modem.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace GSM::testing_support {

using namespace std::chrono_literals;

// Collects every log line (level 1: all severities) while it lives. A test
// may also stop the thread that logs a given line right there, to make
// another thread act at that point of its work.
class LogCapture {
 public:
  LogCapture() {
    XSetLogLevel(1);
    XSetLogCallback(&LogCapture::Sink, this);
  }
  ~LogCapture() {
    Release();
    XSetLogCallback(nullptr, nullptr);
    XSetLogLevel(0);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::u16string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  // Lines that contain text.
  std::vector<std::u16string> Matching(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (const std::u16string& line : Lines()) {
      if (line.find(text) != std::u16string::npos) found.push_back(line);
    }
    return found;
  }
  bool Contains(std::u16string_view text) { return !Matching(text).empty(); }
  // Waits (bounded, real time) for a line that contains text.
  bool WaitFor(std::u16string_view text, std::chrono::milliseconds limit = 30s) { return WaitForCount(text, 1, limit); }
  // Waits (bounded, real time) until `count` lines contain text.
  bool WaitForCount(std::u16string_view text, std::size_t count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(lock_);
    return cv_.wait_for(lock, limit, [&] {
      std::size_t found = 0;
      for (const std::u16string& line : lines_) {
        if (line.find(text) != std::u16string::npos) ++found;
      }
      return found >= count;
    });
  }

  // The next thread that logs a line containing text (after the line is
  // kept) waits there until Release, or for at most `limit`. One hold at a
  // time.
  void HoldAt(std::u16string text, std::chrono::milliseconds limit = 30s) {
    std::lock_guard<std::mutex> guard(lock_);
    holdText_ = std::move(text);
    holdLimit_ = limit;
    held_ = false;
    released_ = false;
  }
  // Waits (bounded, real time) until a thread stops at the held line.
  bool WaitHeld(std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(lock_);
    return cv_.wait_for(lock, limit, [&] { return held_; });
  }
  // Lets the held thread go on; no further thread stops.
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      holdText_.clear();
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  static void Sink(const WCHAR* line, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::unique_lock<std::mutex> lock(self->lock_);
    self->lines_.emplace_back(line);
    const bool hold = !self->holdText_.empty() && self->lines_.back().find(self->holdText_) != std::u16string::npos;
    if (hold) {
      self->holdText_.clear();
      self->held_ = true;
    }
    self->cv_.notify_all();
    if (hold) self->cv_.wait_for(lock, self->holdLimit_, [self] { return self->released_; });
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<std::u16string> lines_;
  std::u16string holdText_;
  std::chrono::milliseconds holdLimit_{0};
  bool held_ = false;
  bool released_ = false;
};

// The engine with the device's reactions reduced to records: unsolicited
// lines are kept, a port that is gone sets going-down and aborts the waits.
class TestModem : public Modem {
 public:
  struct Unsolicited {
    std::u16string text;
    INT row;
    INT cursor;
  };

  ~TestModem() override {
    StopAndWait();
    Close();
  }

  void OnRxChar(BYTE b) override {
    Modem::OnRxChar(b);
    bytesReceived_.fetch_add(1);
  }
  std::uint64_t BytesReceived() const { return bytesReceived_.load(); }

  void OnPortGone(DWORD error) override {
    SetGoingDown(true);
    AbortWaits();
    std::lock_guard<std::mutex> guard(lock_);
    portGoneErrors_.push_back(error);
    cv_.notify_all();
  }

  void HandleUnsolicited(AnswerLine& line, INT row) override {
    std::lock_guard<std::mutex> guard(lock_);
    unsolicited_.push_back(Unsolicited{line.Text(), row, line.Cursor()});
    cv_.notify_all();
    if (throwOnUnsolicited_) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
  }

  void ThrowOnUnsolicited(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    throwOnUnsolicited_ = on;
  }
  std::vector<Unsolicited> UnsolicitedLines() {
    std::lock_guard<std::mutex> guard(lock_);
    return unsolicited_;
  }
  bool WaitForUnsolicited(std::size_t n, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(lock_);
    return cv_.wait_for(lock, limit, [&] { return unsolicited_.size() >= n; });
  }
  std::vector<DWORD> PortGoneErrors() {
    std::lock_guard<std::mutex> guard(lock_);
    return portGoneErrors_;
  }
  bool WaitForPortGone(std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> lock(lock_);
    return cv_.wait_for(lock, limit, [&] { return !portGoneErrors_.empty(); });
  }
  // Waits (bounded, real time) until n lines are queued.
  bool WaitForQueued(std::size_t n, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (QueuedLineCount() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Unsolicited> unsolicited_;
  std::vector<DWORD> portGoneErrors_;
  bool throwOnUnsolicited_ = false;
  std::atomic<std::uint64_t> bytesReceived_{0};
};

// Runs fn on its own thread and lets virtual time pass for it in steps of
// `step` ms whenever some thread waits on the clock, giving the other threads
// a moment after each step. For sequences without traffic (opening a port).
template <class Fn>
auto Drive(Fn&& fn, platform::time::Ms step = 100) {
  auto task = std::async(std::launch::async, std::forward<Fn>(fn));
  while (task.wait_for(0ms) != std::future_status::ready) {
    if (platform::time::WaitForTimedWaiters(1, 1ms)) {
      platform::time::Advance(step);
      task.wait_for(1ms);
    }
  }
  return task.get();
}

// One step of the drivers of exchanges with the simulated modem: how far
// virtual time may move now, 0 while something is in flight. Time moves only
// while the modem has nothing due now, the receiver has taken every byte the
// modem sent (`received`: its count of them) and some thread waits on the
// clock (beside the modem's output queue when that holds something); then to
// the modem's next due output, at most `step` ms. The line is looked at before
// the waiters are counted and again after: bytes that came meanwhile may have
// woken a waiter that was counted, which then works while time would run.
template <class Sim, class Received>
platform::time::Ms QuietStep(Sim& sim, Received&& received, platform::time::Ms step) {
  const std::uint64_t sent = sim.BytesSent();
  if (sim.Busy() || received() != sent) {
    std::this_thread::yield();
    return 0;
  }
  const platform::time::Ms next = sim.NextDue();
  const std::size_t waiters = next == platform::time::kNoDeadline ? 1 : 2;
  if (!platform::time::WaitForTimedWaiters(waiters, 1ms)) return 0;
  if (sim.Busy() || sim.BytesSent() != sent || received() != sent || sim.NextDue() != next) return 0;
  const platform::time::Ms now = platform::time::Now();
  if (next != platform::time::kNoDeadline && next > now && next - now < step) return next - now;
  return step;
}

// Runs fn (a command exchange with the simulated modem) on its own thread and
// lets virtual time pass as QuietStep allows. So time never runs past an
// answer that is on its way, nor while fn works.
template <class Sim, class Fn>
auto DriveExchange(Sim& sim, TestModem& modem, Fn&& fn, platform::time::Ms step = 50) {
  auto task = std::async(std::launch::async, std::forward<Fn>(fn));
  while (task.wait_for(0ms) != std::future_status::ready) {
    if (const platform::time::Ms by = QuietStep(sim, [&] { return modem.BytesReceived(); }, step)) {
      platform::time::Advance(by);
    }
  }
  return task.get();
}

// The code fn throws as CxException, 0 when it returns.
template <class Fn>
HRESULT CodeOf(Fn&& fn) {
  try {
    fn();
    return 0;
  } catch (const CxException& e) {
    return e.Code();
  }
}

}  // namespace GSM::testing_support
