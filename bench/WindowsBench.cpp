// Message round trips between two threads through the message queues.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "platform/windows/Windows.h"

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kPong = WM_APP + 2;

HWND g_back = nullptr;  // the benchmark thread's window, target of the answer

LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPing) {
    PostMessageW(g_back, kPong, wParam, lParam);
    return 0;
  }
  if (msg == kPong) return static_cast<LRESULT>(wParam) + 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"WhBenchEcho";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"WhBenchEcho", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A second thread owning a window and running GetMessageW/DispatchMessageW.
class Peer {
 public:
  Peer() {
    std::promise<void> ready;
    thread_ = std::thread([&] {
      hwnd_ = MakeWindow();
      tid_ = static_cast<DWORD>(GetWindowThreadProcessId(hwnd_, nullptr));
      ready.set_value();
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(hwnd_);
    });
    ready.get_future().wait();
  }
  ~Peer() {
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
};

// One round trip: post to the peer's window, whose procedure posts back; this
// thread reads and dispatches the answer.
void BM_PostMessageRoundTrip(benchmark::State& state) {
  g_back = MakeWindow();
  Peer peer;
  MSG m;
  for (auto _ : state) {
    PostMessageW(peer.hwnd(), kPing, 1, 0);
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      DispatchMessageW(&m);
      if (m.message == kPong) break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(g_back);
}
BENCHMARK(BM_PostMessageRoundTrip)->UseRealTime();

// The same with SendMessageW: queued for the peer, the sender waits.
void BM_SendMessageAcrossThreads(benchmark::State& state) {
  Peer peer;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(peer.hwnd(), kPong, 1, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageAcrossThreads)->UseRealTime();

// Post and dispatch on one thread: the queue's own cost without a thread switch.
void BM_PostMessageSameThread(benchmark::State& state) {
  HWND hwnd = MakeWindow();
  MSG m;
  for (auto _ : state) {
    PostMessageW(hwnd, kPong, 1, 0);
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(DispatchMessageW(&m));
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(hwnd);
}
BENCHMARK(BM_PostMessageSameThread);

}  // namespace
