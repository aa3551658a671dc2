// Costs of the threads family: an event round trip between two threads and an
// uncontended mutex take-and-release, each for unnamed objects and for named
// ones in shared memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/threads/Threads.h"

namespace {

std::u16string BenchName(const char* tag) {
  std::string name = std::string("Local\\whbench-") + tag + "-" + std::to_string(std::random_device{}()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return std::u16string(name.begin(), name.end());
}

HANDLE NewEvent(bool named, const char* tag) {
  std::u16string name = BenchName(tag);
  return CreateEventW(nullptr, FALSE, FALSE, named ? name.c_str() : nullptr);
}

// One iteration: set the partner's event and wait for its answer.
void BM_EventRoundTrip(benchmark::State& state) {
  bool named = state.range(0) != 0;
  HANDLE ping = NewEvent(named, "ping");
  HANDLE pong = NewEvent(named, "pong");
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread partner([&] {
    HANDLE wake[2] = {stop, ping};
    while (WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  SetEvent(stop);
  partner.join();
  for (HANDLE h : {ping, pong, stop}) CloseHandle(h);
}
BENCHMARK(BM_EventRoundTrip)->ArgName("named")->Arg(0)->Arg(1)->UseRealTime();

void BM_MutexTakeAndRelease(benchmark::State& state) {
  std::u16string name = BenchName("mutex");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, state.range(0) != 0 ? name.c_str() : nullptr);
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}
BENCHMARK(BM_MutexTakeAndRelease)->ArgName("named")->Arg(0)->Arg(1);

}  // namespace
