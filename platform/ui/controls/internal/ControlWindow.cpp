/*
 * The common base of the controls: it passes messages to the control object, reports to the parent
 * and handles fonts, text and redrawing in one way for all. Run hands each message to the
 * control's Handle, which leaves what it does not treat to Default, and from there it may go on to
 * DefWindowProcW. The object lives as long as its window and deletes itself after WM_NCDESTROY.
 */
#include "platform/ui/controls/internal/ControlWindow.h"

#include <string>
#include <vector>

#include "platform/windows/Cursors.h"

namespace platform::ui::controls::detail {

void ControlWindow::Command(WORD code) const {
  HWND parent = Parent();
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(hwnd_));
}

// Fills in the header itself, so callers set only their own extra fields. SendMessageW returns
// after the parent is done, so the header may live on the caller's stack.
LRESULT ControlWindow::Notify(NMHDR& header, UINT code) const {
  header.hwndFrom = hwnd_;
  header.idFrom = static_cast<UINT_PTR>(Id());
  header.code = code;
  HWND parent = Parent();
  return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

HBRUSH ControlWindow::ControlColor(UINT msg, HDC dc) const {
  HWND parent = Parent();
  auto brush = reinterpret_cast<HBRUSH>(
      parent ? SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)) : 0);
  // Without a parent, or when it returns no brush, the system's default supplies the brush and
  // sets the DC's colours.
  if (brush == nullptr) brush = reinterpret_cast<HBRUSH>(DefWindowProcW(hwnd_, msg, reinterpret_cast<WPARAM>(dc), 0));
  return brush;
}

RECT ControlWindow::Client() const {
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  return rc;
}

std::u16string ControlWindow::Text() const {
  int n = GetWindowTextLengthW(hwnd_);
  // One more character makes room for the terminating zero; the resize then cuts the string to
  // what was really copied, as the length asked for beforehand may be too large.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), n + 1)));
  return text;
}

LRESULT ControlWindow::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFONT:
      // Only the handle is stored, so the font must exist for as long as the control draws with
      // it.
      font_ = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd_, msg, wParam, lParam);
      Redraw();
      return r;
    }
    case WM_ENABLE:
      Redraw();
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wParam, lParam);
  }
}

// Handling a message can send further ones to the same window, even its destruction. depth_ counts
// these nested calls, and the object is deleted only when the outermost one ends, so a Handle
// still running keeps valid members.
LRESULT ControlWindow::Run(ControlWindow* self, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = self->hwnd_;
  ++self->depth_;
  LRESULT r = self->Handle(msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, 0, 0);
    self->dead_ = true;
  }
  if (--self->depth_ == 0 && self->dead_) delete self;
  return r;
}

bool ControlWindow::RegisterClass(LPCWSTR className, WNDPROC proc, UINT classStyle, int background, LPCWSTR cursor) {
  WNDCLASSW existing;
  // A class that is already registered counts as success, so repeated calls do no harm.
  if (GetClassInfoW(nullptr, className, &existing)) return true;
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(ControlWindow*);
  wc.lpszClassName = className;
  wc.hCursor = LoadCursorW(nullptr, cursor != nullptr ? cursor : IDC_ARROW);
  // A system colour is given as its index plus one, because index 0 would otherwise read as no
  // brush. A negative value leaves the class without one.
  if (background >= 0) wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
  return RegisterClassW(&wc) != 0;
}

// Finds the run of siblings, in z-order, that begins at a WS_GROUP window and ends before the
// next. With A (WS_GROUP), B, C, D (WS_GROUP), asking for C gives A, B, C. If no earlier sibling
// has the style, the run begins at the first child; a window without a parent is its own group.
std::vector<HWND> GroupOf(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  std::vector<HWND> siblings;
  for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    siblings.push_back(c);
  auto style = [](HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); };
  std::size_t at = 0;
  while (at < siblings.size() && siblings[at] != hwnd) ++at;
  if (at == siblings.size()) return {hwnd};
  std::size_t first = at;
  while (first > 0 && !(style(siblings[first]) & WS_GROUP)) --first;
  std::size_t last = at + 1;
  while (last < siblings.size() && !(style(siblings[last]) & WS_GROUP)) ++last;
  return std::vector<HWND>(siblings.begin() + static_cast<std::ptrdiff_t>(first),
                           siblings.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace platform::ui::controls::detail
