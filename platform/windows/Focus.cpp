// Keyboard focus, the active and foreground windows, mouse capture.
#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

// Keeps focus, active window and capture as three handles in each thread's queue, plus one
// foreground window shared by all queues. A change is made under S().mu, and the messages about it
// are sent after the lock is released, because handlers may call back into these functions.
// SetFocus first activates the root window through SetActiveWindow, then stores the focus and
// tells the old and new holders. ForgetWindowLocked clears a window from a queue without sending
// messages, and its caller holds the lock. Key states live apart, in a bit table per thread.
void ForgetWindowLocked(Queue& q, HWND hwnd) {
  if (q.focus == hwnd) q.focus = nullptr;
  if (q.active == hwnd) q.active = nullptr;
  if (q.capture == hwnd) q.capture = nullptr;
}

namespace {

// The top-level window above `hwnd` (S().mu held).
std::shared_ptr<Window> RootLocked(std::shared_ptr<Window> w) {
  // An owned top-level window is its own root, since the climb follows child windows only. If a
  // parent cannot be found, the highest window reached so far is the answer.
  while (w && IsChildWindow(*w)) {
    auto p = FindWindowLocked(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

}  // namespace

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

HWND SetFocus(HWND hwnd) {
  HWND old;
  HWND root = nullptr;
  {
    std::lock_guard lk(S().mu);
    auto q = CurrentQueueLocked();
    old = q->focus;
    if (hwnd != nullptr) {
      auto w = LocalWindowLocked(hwnd);
      if (!w) return nullptr;
      // Focus belongs to a queue, so a window of another thread is refused rather than focused
      // there.
      if (w->owner != q) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      // A disabled window, or one inside a disabled parent, cannot take the focus.
      for (auto a = w; a; a = IsChildWindow(*a) ? FindWindowLocked(a->parent) : nullptr)
        if (a->disabled) return nullptr;
      auto r = RootLocked(w);
      if (r && q->active != r->hwnd) root = r->hwnd;
    }
  }
  // Activation comes before the focus change because WM_ACTIVATE handlers may set a focus
  // themselves; a dialog gives it back to its last control. The requested window is stored
  // afterwards and so has the last word.
  if (root != nullptr) SetActiveWindow(root);
  {
    std::lock_guard lk(S().mu);
    auto q = CurrentQueueLocked();
    // Read again, since the activation above may have changed the focus. WM_KILLFOCUS must go to
    // the window that holds it now.
    old = q->focus;
    if (old == hwnd) return old;
    q->focus = hwnd;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr && IsWindow(hwnd)) {
    bool stillMine;
    {
      std::lock_guard lk(S().mu);
      stillMine = CurrentQueueLocked()->focus == hwnd;
    }
    // A WM_KILLFOCUS handler that moved the focus elsewhere wins.
    if (stillMine) {
      SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
      RememberDialogFocus(hwnd);
    }
  }
  return old;
}

HWND GetFocus() {
  std::lock_guard lk(S().mu);
  return CurrentQueueLocked()->focus;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lk(S().mu);
    auto q = CurrentQueueLocked();
    if (hwnd != nullptr) {
      auto w = LocalWindowLocked(hwnd);
      if (!w || w->owner != q) {
        SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      hwnd = RootLocked(w)->hwnd;
    }
    old = q->active;
    // Activating the window that is already active sends nothing, so handlers may call this again
    // without an endless exchange of WM_ACTIVATE.
    if (old == hwnd) return old;
    q->active = hwnd;
    // Deactivating with NULL leaves the foreground window as it was.
    if (hwnd != nullptr) S().foreground = hwnd;
  }
  if (old != nullptr && IsWindow(old))
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (hwnd != nullptr && IsWindow(hwnd))
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard lk(S().mu);
  return CurrentQueueLocked()->active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Checked here because a NULL from SetActiveWindow can also mean that no window was active
  // before, so it would not show a failure.
  if (GetWindowThreadProcessId(hwnd, nullptr) != CurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetActiveWindow(hwnd);
  NotifyTopLevel(hwnd, platform::windows::TopLevelChange::kRaised);
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard lk(S().mu);
  return S().foreground;
}

BOOL BringWindowToTop(HWND hwnd) {
  if (!SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) return FALSE;
  // A child is only raised among its siblings; activation and the desktop notice are for top-level
  // windows.
  if (GetAncestor(hwnd, GA_ROOT) == hwnd) {
    SetActiveWindow(hwnd);
    NotifyTopLevel(hwnd, platform::windows::TopLevelChange::kRaised);
  }
  return TRUE;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    auto q = CurrentQueueLocked();
    if (!w || w->owner != q) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = q->capture;
    q->capture = hwnd;
  }
  // Capturing again with the same window sends no WM_CAPTURECHANGED.
  if (old != nullptr && old != hwnd && IsWindow(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lk(S().mu);
    auto q = CurrentQueueLocked();
    old = q->capture;
    q->capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lk(S().mu);
  return CurrentQueueLocked()->capture;
}

namespace {
thread_local std::uint32_t t_keysDown[8];  // one bit per virtual key 0..255
}

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // Key 65 is bit 1 of word 2, as 65 / 32 is 2 and 65 % 32 is 1. A pressed key gives a negative
  // SHORT; the low toggle bit is not reported.
  bool down = (t_keysDown[virtualKey / 32] >> (virtualKey % 32)) & 1u;
  return down ? static_cast<SHORT>(0x8000) : 0;
}

void platform::windows::SetKeyState(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  std::uint32_t bit = 1u << (virtualKey % 32);
  if (down)
    t_keysDown[virtualKey / 32] |= bit;
  else
    t_keysDown[virtualKey / 32] &= ~bit;
}
