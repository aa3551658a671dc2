// Relatives, geometry, showing and window text.
#include <algorithm>
#include <functional>

#include "platform/windows/Dialogs.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

namespace {

// Answers questions about the window tree and changes a window's place, size, visibility and text.
// A child's stored rectangle is relative to its parent's client area, a top-level window's to the
// screen; FrameInsets gives the step from outer rectangle to client area, and ClientOriginLocked
// adds these steps up to reach screen coordinates. SetWindowPos and ShowWindow change the shared
// state under S().mu, then release it before they send messages, notify the desktop and
// invalidate. Handlers can therefore call back in, and even destroy the window in between.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kCaption = 20;
constexpr int kBorder = 1;
constexpr int kDialogFrame = 3;
constexpr int kSizingFrame = 4;
constexpr int kEdge = 2;

// The screen position of the window's client origin (S().mu held).
POINT ClientOriginLocked(const Window& w) {
  // A captioned dialog frame at (100, 50) has insets 3 and 23, so its client origin is (103, 73).
  // A frameless child at (10, 20) in it then starts at (113, 93).
  RECT in = FrameInsets(w.style, w.exStyle);
  POINT p{w.rect.left + in.left, w.rect.top + in.top};
  if (IsChildWindow(w)) {
    if (auto parent = FindWindowLocked(w.parent)) {
      POINT o = ClientOriginLocked(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// The window's rectangle in its parent's client coordinates.
void SendMoveSize(HWND hwnd, bool moved, bool sized, POINT origin, SIZE client) {
  // The origin is that of the client area, not the outer corner: relative to the parent's client
  // area for a child, to the screen for a top-level window.
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (sized) SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.cx, client.cy));
}

bool ForgetFocusIn(HWND hwnd) {
  // Only reports whether the focus is at this window or below it. ShowWindow does the actual move
  // of the focus.
  HWND focus = GetFocus();
  return focus != nullptr && (focus == hwnd || IsChild(hwnd, focus));
}

}  // namespace

RECT FrameInsets(DWORD style, DWORD exStyle) {
  // One frame kind is chosen, the widest first, and the extended edges are added to it. A sizing
  // frame with caption and client edge gives 4 + 2 = 6 on the sides and bottom, and 6 + 20 = 26 at
  // the top.
  int edge = 0;
  if (style & WS_THICKFRAME)
    edge = kSizingFrame;
  // DS_MODALFRAME is a dialog style: in a control's style the bit is its own
  // (ES_AUTOHSCROLL, BS_BITMAP, ...).
  else if ((style & WS_DLGFRAME) || (!(style & WS_CHILD) && (style & DS_MODALFRAME)) ||
           (exStyle & WS_EX_DLGMODALFRAME))
    edge = kDialogFrame;
  else if (style & WS_BORDER)
    edge = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) edge += kEdge;
  if (exStyle & WS_EX_STATICEDGE) edge += kBorder;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared. A
  // plain border would otherwise get a caption's height.
  int top = edge + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
  return RECT{edge, top, edge, edge};
}

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

// --- Relatives -----------------------------------------------------------------

HWND GetParent(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w || w->parent == HWND_MESSAGE) return nullptr;
  // For a top-level window the parent field holds its owner, so the owner is returned here.
  // GetAncestor with GA_PARENT gives NULL in that case.
  return w->parent;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) {
    auto children = ChildrenLocked(hwnd);
    return children.empty() ? nullptr : children.front()->hwnd;
  }
  if (cmd == GW_OWNER) return IsChildWindow(*w) || w->parent == HWND_MESSAGE ? nullptr : w->parent;
  if (!IsChildWindow(*w)) {
    if (cmd == GW_HWNDFIRST || cmd == GW_HWNDLAST) return hwnd;  // top-level siblings are not kept in order
    if (cmd == GW_HWNDNEXT || cmd == GW_HWNDPREV) return nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Siblings come in Z order, topmost first, so GW_HWNDNEXT goes towards the back and GW_HWNDPREV
  // towards the front.
  auto siblings = ChildrenLocked(w->parent);
  auto it = std::find(siblings.begin(), siblings.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.front()->hwnd;
    case GW_HWNDLAST: return siblings.back()->hwnd;
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : (*(it + 1))->hwnd;
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : (*(it - 1))->hwnd;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return IsChildWindow(*w) ? w->parent : nullptr;
  if (flags == GA_ROOT) {
    while (IsChildWindow(*w)) {
      auto p = FindWindowLocked(w->parent);
      if (!p) break;
      w = p;
    }
    return w->hwnd;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lk(S().mu);
  // A window is not its own child, and an owned top-level window is not a child of its owner.
  auto w = FindWindowLocked(hwnd);
  while (w && !w->remote && IsChildWindow(*w)) {
    if (w->parent == parent) return TRUE;
    w = FindWindowLocked(w->parent);
  }
  return FALSE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  // Walks depth first, each child before its own children. The handles of one level are copied
  // under the lock and the lock is released, so that the callback may create or destroy windows.
  std::function<bool(HWND)> walk = [&](HWND p) {
    std::vector<HWND> children;
    {
      std::lock_guard lk(S().mu);
      for (const auto& c : ChildrenLocked(p))
        if (!c->destroying) children.push_back(c->hwnd);
    }
    for (HWND c : children) {
      // An earlier callback may have destroyed this window since the copy was taken.
      if (!IsWindow(c)) continue;
      if (!proc(c, lParam)) return false;
      // A refusal by the callback is passed up through every level, so the whole walk stops and
      // not just this branch.
      if (!walk(c)) return false;
    }
    return true;
  };
  walk(parent);
  // TRUE also when the callback stopped the walk early.
  return TRUE;
}

// --- Geometry ------------------------------------------------------------------

int GetSystemMetrics(int index) {
  // Frame and caption sizes come from the constants that FrameInsets uses, so a program's own
  // layout sums agree with the real client areas. An unlisted index gives 0.
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CYFULLSCREEN: return kScreenHeight - kCaption;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizingFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CYMENU: return 19;
    default: return 0;
  }
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The reverse of GetClientRect. A client area of (0, 0, 200, 100) with WS_CAPTION becomes (-3,
  // -23, 203, 103), and a menu moves the top further up to -42.
  RECT in = FrameInsets(style, exStyle);
  rect->left -= in.left;
  rect->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return FALSE;
  *rect = w->rect;
  // A child's rectangle is stored relative to its parent's client area and is shifted to the
  // screen here.
  if (IsChildWindow(*w)) {
    if (auto p = FindWindowLocked(w->parent)) {
      POINT o = ClientOriginLocked(*p);
      OffsetRect(rect, o.x, o.y);
    }
  }
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return FALSE;
  RECT in = FrameInsets(w->style, w->exStyle);
  LONG cx = w->rect.right - w->rect.left - in.left - in.right;
  LONG cy = w->rect.bottom - w->rect.top - in.top - in.bottom;
  *rect = RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // NULL stands for the screen, whose origin stays (0, 0).
  POINT a{0, 0}, b{0, 0};
  {
    std::lock_guard lk(S().mu);
    if (from != nullptr) {
      auto w = LocalWindowLocked(from);
      if (!w) return 0;
      a = ClientOriginLocked(*w);
    }
    if (to != nullptr) {
      auto w = LocalWindowLocked(to);
      if (!w) return 0;
      b = ClientOriginLocked(*w);
    }
  }
  // From a window with client origin (103, 73) to the screen the offset is (103, 73); the point
  // (10, 20) becomes (113, 93).
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Windows with the same client origin also give a return value of 0, so success clears the error
  // to tell the two apart.
  SetLastError(0);
  // Each offset is cut to 16 bits before packing, so that the sign of a negative dx does not spill
  // into the half that holds dy.
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point || !IsWindow(hwnd)) {
    SetLastError(point ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MapWindowPoints(nullptr, hwnd, point, 1);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point || !IsWindow(hwnd)) {
    SetLastError(point ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MapWindowPoints(hwnd, nullptr, point, 1);
  return TRUE;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  RECT client;
  // GetClientRect takes the lock itself, so it is called before the lock is taken here. A point
  // outside the parent's client area gives NULL.
  if (!GetClientRect(parent, &client) || !PtInRect(&client, point)) return nullptr;
  std::lock_guard lk(S().mu);
  HWND at = parent;
  // The topmost (first in Z order) visible child under the point, then its children.
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const auto& c : ChildrenLocked(at)) {
      // Disabled children are still found; only hidden ones and those being destroyed are passed
      // over.
      if (!(c->style & WS_VISIBLE) || c->destroying) continue;
      if (!PtInRect(&c->rect, point)) continue;
      RECT in = FrameInsets(c->style, c->exStyle);
      // The point now becomes relative to this child's client area, which the rectangles of its
      // own children refer to. When none of them contains it, the child itself is the answer.
      point.x -= c->rect.left + in.left;
      point.y -= c->rect.top + in.top;
      at = c->hwnd;
      deeper = true;
      break;
    }
  }
  return at;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false;
  POINT origin{};
  SIZE client{};
  RECT oldRect{};
  HWND parent = nullptr;
  bool child = false;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    if (w->owner != CurrentQueueLocked()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Kept for the end, where the parent must repaint the area that the window has left.
    oldRect = w->rect;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      OffsetRect(&r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes count as 0, so the stored rectangle never turns inside out.
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    // Compared by value, so a call that leaves the rectangle as it was sends no WM_MOVE or WM_SIZE
    // and causes no repaint.
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      auto& st = S();
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      // Smaller numbers are nearer the top: topZOrder counts down for raised windows, nextZOrder
      // counts up for those sent to the back. An `after` that is no sibling leaves the order
      // alone.
      if (after == HWND_BOTTOM) {
        w->zOrder = st.nextZOrder++;
      } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        w->zOrder = --st.topZOrder;
      } else if (auto a = FindWindowLocked(after); a && a->parent == w->parent && a != w) {
        // Behind `after`: renumber the siblings so there is room.
        auto siblings = ChildrenLocked(w->parent);
        // Taken out first so that the window does not appear twice when it is put in behind
        // `after`.
        std::erase(siblings, w);
        auto pos = std::find(siblings.begin(), siblings.end(), a);
        siblings.insert(pos == siblings.end() ? pos : pos + 1, w);
        // With siblings A, B, C and C going behind A, the new order is A, C, B. From a base of 10
        // they get 10, 11 and 12, and nextZOrder becomes 13.
        std::uint64_t base = st.nextZOrder;
        for (auto& sib : siblings) sib->zOrder = base++;
        st.nextZOrder = base;
      }
    }
    RECT in = FrameInsets(w->style, w->exStyle);
    origin = POINT{r.left + in.left, r.top + in.top};
    client = SIZE{std::max<LONG>(r.right - r.left - in.left - in.right, 0),
                  std::max<LONG>(r.bottom - r.top - in.top - in.bottom, 0)};
    parent = w->parent;
    child = IsChildWindow(*w);
  }
  SendMoveSize(hwnd, moved, sized, origin, client);
  if (!child && (moved || sized)) NotifyTopLevel(hwnd, platform::windows::TopLevelChange::kMoved);
  // Showing comes after the move, so the window appears at its new place.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!(flags & SWP_NOREDRAW) && (moved || sized)) {
    InvalidateRect(hwnd, nullptr, TRUE);
    // The old rectangle is already in the parent's client coordinates, as InvalidateRect expects.
    if (child) InvalidateRect(parent, &oldRect, TRUE);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The NULL for `after` equals HWND_TOP; SWP_NOZORDER keeps it from raising the window.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL PtInRect(const RECT* rect, POINT p) {
  // The right and bottom edges are outside, so neighbouring rectangles never both contain a point.
  // NULL contains nothing.
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->left >= rect->right || rect->top >= rect->bottom; }

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Negative amounts shrink the rectangle and can turn it inside out, which IsRectEmpty reports as
  // empty.
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // (0, 0, 10, 10) and (5, 5, 20, 20) give (5, 5, 10, 10). Rectangles that only touch give an
  // empty result and FALSE. Computed in a local first, so `out` may be one of the inputs.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle adds nothing; otherwise (0, 0, 0, 0) would stretch the union to the origin.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(LPRECT out, const RECT* in) {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
}

// --- Showing ---------------------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible, child, wasMinimized;
  HWND parent;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    if (w->owner != CurrentQueueLocked()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The state before the call decides below which messages and notices are due.
    wasVisible = (w->style & WS_VISIBLE) != 0;
    wasMinimized = w->minimized;
    child = IsChildWindow(*w);
    parent = w->parent;
  }
  bool show = cmd != SW_HIDE;
  bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
  // No maximised state is kept, so SW_SHOWMAXIMIZED only ends a minimised one. SW_SHOW leaves a
  // minimised window minimised.
  bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED;
  bool activate = !child && show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
                  cmd != SW_MINIMIZE;

  if (!show && wasVisible) {
    // The focus leaves before the window disappears, so that keys do not go to something hidden:
    // to the parent for a child, to nothing for a top-level window.
    if (ForgetFocusIn(hwnd)) SetFocus(child ? parent : nullptr);
  }
  // Sent before the style bit changes, so a handler that asks still sees the old visibility.
  if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  RECT oldRect{};
  {
    std::lock_guard lk(S().mu);
    // Looked up afresh, because the handlers that ran since the first lookup may have destroyed
    // the window.
    auto w = FindWindowLocked(hwnd);
    if (!w) return wasVisible ? TRUE : FALSE;  // destroyed by WM_SHOWWINDOW
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (minimize) w->minimized = true;
    if (restore) w->minimized = false;
    oldRect = w->rect;
  }
  if (minimize && !wasMinimized) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
  if (restore && wasMinimized) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  }
  if (show && !wasVisible) InvalidateRect(hwnd, nullptr, TRUE);
  // Also when the model thinks the window minimised already: the desktop may
  // have restored it meanwhile.
  if (!child && (minimize || (restore && wasMinimized)))
    NotifyTopLevel(hwnd, platform::windows::TopLevelChange::kMinimized);
  if (!child && show != wasVisible) NotifyTopLevel(hwnd, show ? platform::windows::TopLevelChange::kShown
                                                         : platform::windows::TopLevelChange::kHidden);
  // The parent repaints the area that the hidden child covered.
  if (!show && wasVisible && child) InvalidateRect(parent, &oldRect, TRUE);
  if (activate) SetActiveWindow(hwnd);
  // The active window went out of sight: its owner, where the person goes
  // back to, becomes active (and so gets its focus back).
  if (!child && !show && wasVisible && GetActiveWindow() == hwnd) {
    HWND owner = GetWindow(hwnd, GW_OWNER);
    // A hidden or disabled owner is passed over, and the hidden window then stays the active one.
    if (owner != nullptr && IsWindowVisible(owner) && IsWindowEnabled(owner)) SetActiveWindow(owner);
  }
  // Tells whether the window was visible before, not whether the call succeeded.
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  while (w && !w->remote) {
    // Every window up to the top-level one needs the bit. A child with WS_VISIBLE inside a hidden
    // parent is not visible.
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!IsChildWindow(*w)) return TRUE;
    w = FindWindowLocked(w->parent);
  }
  return FALSE;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  return w && !w->remote && w->minimized;
}

BOOL IsZoomed(HWND) { return FALSE; }

// --- Text --------------------------------------------------------------------------

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // NULL sets an empty text. The text goes through WM_SETTEXT so that the window's own procedure
  // can handle it.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  // Emptied before any check, so the caller has a terminated string even when the call fails.
  if (buffer && maxCount > 0) buffer[0] = 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buffer || maxCount <= 0) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

namespace platform::windows {

std::vector<HWND> GetThreadTopLevelWindows() {
  std::lock_guard lk(detail::S().mu);
  // Only the calling thread's windows are listed, and message-only windows are left out.
  auto me = detail::CurrentQueueLocked();
  std::vector<HWND> out;
  // Handles grow with age, and the map is ordered by handle.
  for (const auto& [key, w] : detail::S().windows)
    if (w && !w->remote && w->owner == me && !detail::IsChildWindow(*w) && w->parent != HWND_MESSAGE)
      out.push_back(w->hwnd);
  return out;
}

}  // namespace platform::windows
