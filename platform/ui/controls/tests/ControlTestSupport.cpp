/*
 * Implements the parent window that collects what controls report, and the helpers that feed
 * controls input. The constructor registers the classes and passes `this` through window creation
 * to Proc, which keeps it in the window's user data and from then on appends each command and
 * notification to the log. The input helpers use SendMessageW, so a control has handled
 * everything, and the log is complete, when they return.
 */
#include "platform/ui/controls/tests/ControlTestSupport.h"

namespace controltest {

Parent::Parent() {
  platform::ui::RegisterControlClasses();
  WNDCLASSW wc{};
  // The class outlives a single Parent, so later ones find it already registered.
  if (!GetClassInfoW(nullptr, u"WhControlTestParent", &wc)) {
    wc.lpfnWndProc = &Parent::Proc;
    wc.lpszClassName = u"WhControlTestParent";
    RegisterClassW(&wc);
  }
  hwnd_ = CreateWindowExW(0, u"WhControlTestParent", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                          nullptr, nullptr, this);
}

Parent::~Parent() {
  // The window may already have been destroyed during the test.
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

HWND Parent::Create(LPCWSTR className, DWORD style, int id, LPCWSTR text, int x, int y, int cx, int cy) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

LRESULT CALLBACK Parent::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages that come before WM_NCCREATE find no object and go to DefWindowProcW.
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<Parent*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == WM_COMMAND) {
    self->log.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
    if (self->onCommand) self->onCommand(wParam, lParam);
    return 0;
  }
  if (self && msg == WM_NOTIFY) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    LRESULT r = self->onNotify ? self->onNotify(h) : 0;
    std::string name = self->codeName ? self->codeName(h->code) : std::to_string(static_cast<int>(h->code));
    // A codeName that returns an empty string keeps that notification out of the log.
    if (!name.empty()) self->log.push_back("notify " + std::to_string(h->idFrom) + " " + name);
    return r;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Click(HWND control, int x, int y) {
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The second press comes as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, as Windows sends it to
// classes with CS_DBLCLKS.
void DoubleClick(HWND control, int x, int y) {
  Click(control, x, y);
  SendMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// No WM_CHAR follows, because sent messages do not pass through TranslateMessage; Type sends
// characters instead.
void Key(HWND control, WPARAM vk) {
  SendMessageW(control, WM_KEYDOWN, vk, 0);
  SendMessageW(control, WM_KEYUP, vk, 0);
}

void Type(HWND control, const std::u16string& text) {
  for (char16_t c : text) SendMessageW(control, WM_CHAR, c, 0);
}

}  // namespace controltest
