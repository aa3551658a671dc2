// A 64 KiB transfer over a pty: through the serial port layer (OpenPort,
// WritePort, ReadPort on the slave) against the same transfer with raw
// read/write on the slave. The master end runs on a thread of its own in both.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/Handle.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"

namespace {

using platform::serial::PtyPair;

// Measures throughput in both directions over a pty pair, one kTransfer block per iteration. In
// the write benchmarks a Drainer empties the master while the timed loop writes to the slave, and
// an iteration ends once the drained count reaches the total sent. In the read benchmarks a Feeder
// writes one payload per Send while the timed loop reads the slave. Both helpers keep a reference
// to the PtyPair, so it is declared before them and outlives their threads.
constexpr std::size_t kTransfer = 64 * 1024;

// 131 is odd, so the bytes run through all 256 values before they repeat: 7, 138, 13 and so on.
std::string Payload() {
  std::string data(kTransfer, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

// Reads everything the slave sends, counting it.
class Drainer {
 public:
  explicit Drainer(PtyPair& pty) : pty_(pty), thread_([this] { Run(); }) {}
  ~Drainer() {
    // The loop tests the flag between reads, so the join waits for the ReadMaster call under way
    // to return.
    stop_ = true;
    thread_.join();
  }
  // Takes a running total since construction, not the size of one transfer, because received_ is
  // never reset.
  void WaitFor(std::size_t total) {
    while (received_.load(std::memory_order_acquire) < total) std::this_thread::yield();
  }

 private:
  void Run() {
    static char buffer[kTransfer];
    while (!stop_) {
      std::size_t n = pty_.ReadMaster(buffer, sizeof buffer, std::chrono::milliseconds(50));
      received_.fetch_add(n, std::memory_order_release);
    }
  }
  PtyPair& pty_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  // Declared last, so the flag and the counter are initialised before the thread that uses them
  // starts.
  std::thread thread_;
};

// Writes one payload to the master each time it is asked.
class Feeder {
 public:
  explicit Feeder(PtyPair& pty) : pty_(pty), data_(Payload()), thread_([this] { Run(); }) {}
  ~Feeder() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Send() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // A count rather than a flag, so a Send made while a write is still under way is not lost.
      ++asked_;
    }
    cv_.notify_all();
  }

 private:
  void Run() {
    std::size_t done = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        cv_.wait(lock, [&] { return stop_ || asked_ > done; });
        // Tested before the count, so transfers asked for but not yet started are dropped at
        // destruction.
        if (stop_) return;
      }
      // Written outside the lock, so Send need not wait for a transfer to finish.
      pty_.WriteMaster(data_, std::chrono::seconds(10));
      ++done;
    }
  }
  PtyPair& pty_;
  std::string data_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::size_t asked_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

void BM_WriteThroughPort(benchmark::State& state) {
  PtyPair pty;
  HANDLE port = platform::serial::OpenPort(pty.Path(), GENERIC_READ | GENERIC_WRITE, 0);
  if (port == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the pty slave");
    return;
  }
  std::string data = Payload();
  Drainer drainer(pty);
  std::size_t total = 0;
  for (auto _ : state) {
    DWORD written = 0;
    platform::serial::WritePort(port, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Adds what the port reported, so after a short write WaitFor does not wait for bytes that
    // were never sent.
    total += written;
    drainer.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  CloseHandle(port);
}
BENCHMARK(BM_WriteThroughPort)->UseRealTime();

void BM_WriteRaw(benchmark::State& state) {
  PtyPair pty;
  PtyPair::RawSlave slave(pty.SlavePath());
  std::string data = Payload();
  Drainer drainer(pty);
  std::size_t total = 0;
  for (auto _ : state) {
    slave.WriteAll(data.data(), data.size());
    total += data.size();
    drainer.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_WriteRaw)->UseRealTime();

void BM_ReadThroughPort(benchmark::State& state) {
  PtyPair pty;
  HANDLE port = platform::serial::OpenPort(pty.Path(), GENERIC_READ | GENERIC_WRITE, 0);
  if (port == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the pty slave");
    return;
  }
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};  // a read returns when all its bytes came
  SetCommTimeouts(port, &timeouts);
  Feeder feeder(pty);
  static char buffer[kTransfer];
  std::size_t total = 0;
  for (auto _ : state) {
    feeder.Send();
    DWORD got = 0;
    platform::serial::ReadPort(port, buffer, sizeof buffer, &got, nullptr);
    total += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  CloseHandle(port);
}
BENCHMARK(BM_ReadThroughPort)->UseRealTime();

void BM_ReadRaw(benchmark::State& state) {
  PtyPair pty;
  PtyPair::RawSlave slave(pty.SlavePath());
  Feeder feeder(pty);
  static char buffer[kTransfer];
  std::size_t total = 0;
  for (auto _ : state) {
    feeder.Send();
    std::size_t got = 0;
    // One read may return only part of the block, so reading goes on until kTransfer bytes are in.
    // A zero result ends it early, and only the bytes read are counted.
    while (got < kTransfer) {
      std::size_t n = slave.ReadSome(buffer + got, kTransfer - got);
      if (n == 0) break;
      got += n;
    }
    total += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_ReadRaw)->UseRealTime();

}  // namespace
