// The base of every control: its state lives in an object that the window's
// first extra bytes point at, made at WM_NCCREATE and deleted after
// WM_NCDESTROY, even when a handler destroys the window under itself.
#pragma once

#include "platform/windows/Dialogs.h"
#include "platform/windows/Windows.h"

namespace platform::ui::controls::detail {

class ControlWindow {
 public:
  explicit ControlWindow(HWND hwnd) : hwnd_(hwnd) {}
  virtual ~ControlWindow() = default;
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  // The control's own handling; unhandled messages go to Default.
  virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  HWND hwnd() const { return hwnd_; }
  HWND Parent() const { return GetParent(hwnd_); }
  int Id() const { return GetDlgCtrlID(hwnd_); }
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }
  DWORD ExStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)); }
  bool Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
  bool Focused() const { return GetFocus() == hwnd_; }
  HFONT font() const { return font_; }

  // WM_COMMAND with this control's id and `code` to the parent.
  void Command(WORD code) const;
  // WM_NOTIFY to the parent: fills the header and returns the parent's answer.
  LRESULT Notify(NMHDR& header, UINT code) const;
  void Redraw() const { InvalidateRect(hwnd_, nullptr, TRUE); }
  // WM_CTLCOLOR* to the parent: the brush it answers (NULL without painter).
  HBRUSH ControlColor(UINT msg, HDC dc) const;
  RECT Client() const;
  std::u16string Text() const;

  // Handles what every control handles the same way (fonts), else DefWindowProcW.
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

  // The window procedure of control class T (constructed from the window and
  // its CREATESTRUCTW).
  template <class T>
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(hwnd, 0));
    if (msg == WM_NCCREATE && self == nullptr) {
      self = new T(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(self));
    }
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return Run(self, msg, wParam, lParam);
  }

  // Registers a control class whose procedure is Proc<T>, with the system
  // cursor `cursor` (an IDC_* name) over it.
  template <class T>
  static bool Register(LPCWSTR className, UINT classStyle = 0, int background = -1, LPCWSTR cursor = nullptr) {
    return RegisterClass(className, &Proc<T>, classStyle, background, cursor);
  }

 private:
  static LRESULT Run(ControlWindow* self, UINT msg, WPARAM wParam, LPARAM lParam);
  // `cursor` null: the arrow.
  static bool RegisterClass(LPCWSTR className, WNDPROC proc, UINT classStyle, int background, LPCWSTR cursor);

  HWND hwnd_;
  HFONT font_ = nullptr;
  int depth_ = 0;     // handlers of this control on the stack
  bool dead_ = false;  // WM_NCDESTROY seen: delete once depth_ is 0
};

// The siblings of `hwnd` in its WS_GROUP group, in Z order (itself included).
std::vector<HWND> GroupOf(HWND hwnd);

}  // namespace platform::ui::controls::detail
