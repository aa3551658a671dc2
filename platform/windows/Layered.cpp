// Layered windows' attributes and window icons: values kept for the backend
// that shows the window.
#include <utility>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

// Keeps a window's layered attributes and its two icon handles on the window record, guarded by
// S().mu. The setters decide under the lock whether the shown value changed, and call
// NotifyTopLevel after the lock is released. A stored alpha counts when the window has
// WS_EX_LAYERED, layeredSet is true and the flags hold LWA_ALPHA; otherwise the opacity is 255.
// SetLayeredWindowAttributes turns layeredSet on and SetExStyle clears it when the style goes, so
// attributes must be set again after the style comes back.
LONG_PTR SetExStyle(HWND hwnd, DWORD exStyle) {
  DWORD old = 0;
  bool opacityChanged = false;
  {
    std::lock_guard lk(S().mu);
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->remote) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    old = std::exchange(w->exStyle, exStyle);
    if ((old & WS_EX_LAYERED) && !(exStyle & WS_EX_LAYERED) && w->layeredSet) {
      // Has to be worked out before the resets below wipe the old values. An alpha of 128 under
      // LWA_ALPHA jumps to 255 here and is reported; a window with just a colour key stays at 255
      // and is not.
      opacityChanged = (w->layeredFlags & LWA_ALPHA) && w->layeredAlpha != 255;
      w->layeredSet = false;
      w->layeredFlags = 0;
      w->layeredAlpha = 255;
      w->layeredKey = 0;
    }
  }
  if (opacityChanged) NotifyTopLevel(hwnd, TopLevelChange::kOpacity);
  return static_cast<LONG_PTR>(old);
}

LRESULT DefIconMessage(HWND hwnd, UINT msg, WPARAM which, LPARAM icon) {
  HICON previous = nullptr;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return 0;
    if (msg == WM_GETICON) {
      HICON shown = which == ICON_BIG ? w->bigIcon : w->smallIcon;
      // ICON_SMALL2 falls back to the big icon, while ICON_SMALL reports null when no small icon
      // is set.
      if (which == ICON_SMALL2 && shown == nullptr) shown = w->bigIcon;
      return reinterpret_cast<LRESULT>(shown);
    }
    if (which != ICON_BIG && which != ICON_SMALL) return 0;
    HICON& slot = which == ICON_BIG ? w->bigIcon : w->smallIcon;
    previous = std::exchange(slot, reinterpret_cast<HICON>(icon));
    // slot is a reference and already holds the new icon, so this compares old with new: setting
    // the same icon again sends no notice.
    if (previous == slot) return reinterpret_cast<LRESULT>(previous);
  }
  NotifyTopLevel(hwnd, TopLevelChange::kIcon);
  return reinterpret_cast<LRESULT>(previous);
}

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  bool opacityChanged = false;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    if (!(w->exStyle & WS_EX_LAYERED) || (flags & ~static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY)) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Compares effective opacity, not the raw alpha. A first call with LWA_COLORKEY and alpha 0
    // gives 255 before and 255 after, so nothing is reported.
    BYTE before = (w->layeredFlags & LWA_ALPHA) ? w->layeredAlpha : 255;
    w->layeredKey = key;
    w->layeredAlpha = alpha;
    w->layeredFlags = flags;
    w->layeredSet = true;
    BYTE after = (flags & LWA_ALPHA) ? alpha : 255;
    opacityChanged = before != after;
  }
  if (opacityChanged) NotifyTopLevel(hwnd, platform::windows::TopLevelChange::kOpacity);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return FALSE;
  if (!(w->exStyle & WS_EX_LAYERED) || !w->layeredSet) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key != nullptr) *key = w->layeredKey;
  if (alpha != nullptr) *alpha = w->layeredAlpha;
  if (flags != nullptr) *flags = w->layeredFlags;
  return TRUE;
}

namespace platform::windows {

BYTE GetWindowOpacity(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED) || !w->layeredSet || !(w->layeredFlags & LWA_ALPHA))
    return 255;
  return w->layeredAlpha;
}

HICON GetWindowIcon(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return nullptr;
  if (w->bigIcon != nullptr) return w->bigIcon;
  if (w->smallIcon != nullptr) return w->smallIcon;
  return w->cls ? w->cls->info.hIcon : nullptr;
}

}  // namespace platform::windows
