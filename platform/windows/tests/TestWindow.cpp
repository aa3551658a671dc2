/*
 * Logs the messages that reach a window procedure and lets a test run code on a second thread that
 * owns such a window. The object's address travels through CreateWindowExW into the window's user
 * data, where Proc finds it, logs the message under the mutex and then asks the handler.
 * LoopThread builds its window on its own thread, and Call reaches that thread with a sent message
 * that carries a function's address.
 */
#include "platform/windows/tests/TestWindow.h"

#include <unistd.h>

namespace testwin {

DWORD ThisThread() { return static_cast<DWORD>(gettid()); }

LPCWSTR TestWindow::ClassName() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TestWindow::Proc;
    wc.lpszClassName = u"WhTestWindow";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return u"WhTestWindow";
}

TestWindow::TestWindow(HWND parent, LPCWSTR title, LPCWSTR className) {
  hwnd_ = CreateWindowExW(0, className ? className : ClassName(), title, 0, 0, 0, 0, 0, parent, nullptr, nullptr,
                          this);
}

TestWindow::~TestWindow() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void TestWindow::SetHandler(Handler h) {
  std::lock_guard lk(mu_);
  handler_ = std::move(h);
}

std::vector<Seen> TestWindow::Messages(bool all) const {
  std::lock_guard lk(mu_);
  std::vector<Seen> out;
  for (const auto& s : seen_)
    if (all || s.msg >= WM_USER) out.push_back(s);
  return out;
}

std::vector<UINT> TestWindow::Ids(bool all) const {
  std::vector<UINT> out;
  for (const auto& s : Messages(all)) out.push_back(s.msg);
  return out;
}

LRESULT CALLBACK TestWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Until WM_NCCREATE stores the address, and for windows created with a null last argument, no
  // object is found and DefWindowProcW answers unrecorded.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // The handler is copied under the lock and run outside it: it may re-enter Proc by sending a
  // message, and the mutex is not recursive.
  Handler handler;
  {
    std::lock_guard lk(self->mu_);
    self->seen_.push_back(Seen{msg, wParam, lParam, ThisThread()});
    handler = self->handler_;
  }
  if (msg == kCallMessage) return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
  if (handler)
    if (auto r = handler(hwnd, msg, wParam, lParam)) return *r;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LoopThread::LoopThread(TestWindow::Handler handler) {
  std::promise<void> ready;
  thread_ = std::thread([&, handler] {
    TestWindow window;
    window.SetHandler(handler);
    window_ = &window;
    hwnd_ = window.hwnd();
    tid_ = ThisThread();
    // Set last, so the constructor's wait also makes the three fields above visible to the
    // creating thread.
    ready.set_value();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  ready.get_future().wait();
}

LoopThread::~LoopThread() {
  Quit();
  thread_.join();
}

void LoopThread::Quit() {
  if (!quit_) PostThreadMessageW(tid_, WM_QUIT, 0, 0);
  quit_ = true;
}

LRESULT LoopThread::Call(std::function<LRESULT()> f) {
  // Passing the address of a parameter works because SendMessageW returns after Proc has run it.
  return SendMessageW(hwnd_, kCallMessage, 0, reinterpret_cast<LPARAM>(&f));
}

}  // namespace testwin
