// Helpers for the message tests: a window that records what reaches its
// procedure, and a thread that owns such a window and runs a message loop.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/windows/Windows.h"

namespace testwin {

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tid;
  bool operator==(const Seen&) const = default;
};

DWORD ThisThread();

// A window whose procedure records every message and then asks `handler`
// (when set) for the result; unanswered messages go to DefWindowProcW.
class TestWindow {
 public:
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  explicit TestWindow(HWND parent = HWND_MESSAGE, LPCWSTR title = nullptr, LPCWSTR className = nullptr);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void SetHandler(Handler h);
  // Messages recorded so far, those below WM_USER left out unless `all`.
  std::vector<Seen> Messages(bool all = false) const;
  std::vector<UINT> Ids(bool all = false) const;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LPCWSTR ClassName();

 private:
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  Handler handler_;
  HWND hwnd_ = nullptr;
};

// A thread that creates a TestWindow, then runs GetMessageW/DispatchMessageW
// until WM_QUIT. The constructor returns once the window exists.
class LoopThread {
 public:
  explicit LoopThread(TestWindow::Handler handler = nullptr);
  ~LoopThread();  // posts WM_QUIT and joins
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  HWND hwnd() const { return hwnd_; }
  DWORD tid() const { return tid_; }
  TestWindow& window() { return *window_; }
  void Quit();
  // Runs `f` on the loop thread (through a sent message) and returns its result.
  LRESULT Call(std::function<LRESULT()> f);

 private:
  std::thread thread_;
  TestWindow* window_ = nullptr;
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
  bool quit_ = false;
};

// A message number LoopThread::Call uses.
inline constexpr UINT kCallMessage = WM_APP + 0x3FF;

}  // namespace testwin
