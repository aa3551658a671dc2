// A window with a few controls, shown by whatever backend the process
// chooses: the program scripts/screenshot and a person can look at to see the
// on-screen backend at work. Closing the window ends it.
#include "platform/ui/backend/Backend.h"
#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/windows/Windows.h"

namespace {

constexpr int kHello = 100;

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kHello) SetWindowTextW(hwnd, u"Wanderhawk UI demo: clicked");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int main() {
  platform::ui::gtk::UseGtkWhenDisplayed();
  platform::ui::RegisterControlClasses();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DemoProc;
  wc.lpszClassName = u"WhUiDemo";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"WhUiDemo", u"Wanderhawk UI demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                              360, 200, nullptr, nullptr, nullptr, nullptr);
  if (main == nullptr) return 1;
  CreateWindowExW(0, u"Static", u"Connection manager user interface", WS_CHILD | WS_VISIBLE, 20, 20, 300, 20, main,
                  nullptr, nullptr, nullptr);
  CreateWindowExW(0, u"Button", u"Hello", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 60, 100, 28, main,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kHello)), nullptr, nullptr);
  platform::ui::Backend& backend = platform::ui::CurrentBackend();
  backend.TopLevelChanged(main, platform::ui::WindowChange::kShown);
  MSG msg;
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else if (!backend.Idle(nullptr)) {
      return 1;
    }
  }
}
