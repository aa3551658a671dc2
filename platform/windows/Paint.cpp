// Update regions, WM_PAINT, device contexts through the painter, colours.
#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "platform/windows/Painter.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows {

namespace {
// Process-wide and shared by all threads. It may be null, and each user below loads it once into a
// local and checks that copy, so a swap between check and call cannot turn the pointer null.
std::atomic<Painter*> g_painter{nullptr};
}

// Reduces the update region to one bounding rectangle and opens an ordinary client context on it.
// For example, {0,0,10,10} and {20,20,30,30} open {0,0,30,30}, which also covers the gap between
// them.
HDC Painter::OpenPaintDC(HWND hwnd, const std::vector<RECT>& region) {
  UpdateRegion bounds;
  for (const RECT& r : region) bounds.Add(r);
  return OpenDC(hwnd, bounds.Bounds(), false);
}

// Returns the painter it replaced, so a caller can put that one back later.
Painter* SetPainter(Painter* painter) { return g_painter.exchange(painter); }
Painter* GetPainter() { return g_painter.load(); }

}  // namespace platform::windows

namespace platform::windows::detail {

namespace {

struct OpenContext {
  HWND hwnd;
  HDC dc;
};
// Contexts that GetDC and GetWindowDC handed out, so ReleaseDC can tell them.
std::mutex g_dcMu;
// Guarded by g_dcMu, not by S().mu. Contexts from BeginPaint are not listed here, so ReleaseDC
// answers 0 for them; EndPaint closes those.
std::vector<OpenContext> g_openDCs;

// Takes the frame off the window's size and moves the origin to 0,0. A window 100 wide with insets
// of 4 on the left and right has a client width of 92; a frame wider than the window gives 0, not
// a negative size.
RECT ClientRectLocked(const Window& w) {
  RECT in = FrameInsets(w.style, w.exStyle);
  return RECT{0, 0, std::max<LONG>(w.rect.right - w.rect.left - in.left - in.right, 0),
              std::max<LONG>(w.rect.bottom - w.rect.top - in.top - in.bottom, 0)};
}

// Climbs from the window through its parents: one hidden or dying ancestor hides everything
// beneath it. The climb succeeds at the first window that is not a child; a missing or remote
// parent counts as not visible.
bool VisibleLocked(std::shared_ptr<Window> w) {
  while (w && !w->remote) {
    if (!(w->style & WS_VISIBLE) || w->destroying) return false;
    if (!IsChildWindow(*w)) return true;
    w = FindWindowLocked(w->parent);
  }
  return false;
}

// Adds `rect` (client coordinates, null: all) to the window's update region
// and, when asked, to the children it covers (S().mu held).
void InvalidateLocked(const std::shared_ptr<Window>& w, const RECT* rect, bool erase, bool children,
                      bool allChildren) {
  RECT client = ClientRectLocked(*w);
  RECT r = client;
  if (rect) IntersectRect(&r, rect, &client);
  if (!IsRectEmpty(&r) && VisibleLocked(w)) {
    // PaintTargetLocked can lower needsPaint and leave old rectangles in the region, so a fresh
    // round starts from an empty one.
    if (!w->needsPaint) w->update.Clear();
    w->update.Add(r);
    w->needsPaint = true;
    if (erase) w->needsErase = true;
    // AfterPaint compares this count to notice an invalidation made while the window was painting.
    ++w->invalidations;
    // Wakes an owner sleeping in its message loop, which then looks for paint targets again.
    if (w->owner) Signal(*w->owner);
  }
  if (!children || IsRectEmpty(&r)) return;
  if (!allChildren && (w->style & WS_CLIPCHILDREN)) return;
  for (const auto& c : ChildrenLocked(w->hwnd)) {
    RECT inChild;
    if (!IntersectRect(&inChild, &r, &c->rect)) continue;
    RECT in = FrameInsets(c->style, c->exStyle);
    // From the parent's client coordinates to the child's. With r {0,0,50,50}, a child at
    // {30,10,130,60} and insets of 2, the overlap {30,10,50,50} becomes {-2,-2,18,38}; the
    // recursive call clips it to the child's client area, {0,0,18,38}.
    OffsetRect(&inChild, -(c->rect.left + in.left), -(c->rect.top + in.top));
    InvalidateLocked(c, &inChild, erase, true, allChildren);
  }
}

void ValidateLocked(const std::shared_ptr<Window>& w, const RECT* rect, bool children) {
  if (rect == nullptr) {
    w->needsPaint = false;
    w->needsErase = false;
    w->update.Clear();
  } else if (w->needsPaint) {
    w->update.Subtract(*rect);
    // A partial validation leaves the paint pending until nothing of the region remains.
    if (w->update.Empty()) {
      w->needsPaint = false;
      w->needsErase = false;
    }
  }
  if (!children) return;
  for (const auto& c : ChildrenLocked(w->hwnd)) ValidateLocked(c, nullptr, true);
}

}  // namespace

// Finds a window of this queue that awaits painting, but leaves its flag set, so the same window
// is found again until it is painted or validated. A filter also admits the children beneath it at
// any depth.
HWND PaintTargetLocked(Queue& q, HWND filter) {
  HWND found = nullptr;
  for (const auto& [key, w] : S().windows) {
    if (w->remote || !w->needsPaint || w->owner.get() != &q || w->destroying) continue;
    if (filter != nullptr && filter != w->hwnd) {
      bool inside = false;
      // The climb stops at the first window that is not a child, so a top-level window does not
      // match through its parent field.
      for (auto a = w; a && IsChildWindow(*a); a = FindWindowLocked(a->parent))
        if (a->parent == filter) inside = true;
      if (!inside) continue;
    }
    if (!VisibleLocked(w)) {
      w->needsPaint = false;
      continue;
    }
    // Parents paint before their children (their handles are smaller).
    found = w->hwnd;
    break;
  }
  return found;
}

std::uint64_t InvalidationsOf(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  return w && !w->remote ? w->invalidations : 0;
}

// Ends a paint whose handler never called BeginPaint, which would otherwise be asked for again
// without end. If the count moved meanwhile, the new region is kept. The window is looked up anew
// because the handler may have destroyed it.
void AfterPaint(HWND hwnd, std::uint64_t invalidationsBefore) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  if (w && !w->remote && w->invalidations == invalidationsBefore) {
    w->needsPaint = false;
    w->needsErase = false;
    w->update.Clear();
  }
}

}  // namespace platform::windows::detail

using namespace platform::windows;
using namespace platform::windows::detail;

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags) {
  if (region != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    bool children = !(flags & RDW_NOCHILDREN);
    bool all = (flags & RDW_ALLCHILDREN) != 0;
    if (flags & RDW_INVALIDATE) InvalidateLocked(w, rect, (flags & RDW_ERASE) != 0, children, all);
    if (flags & RDW_VALIDATE) ValidateLocked(w, rect, all);
  }
  // Runs after the lock's block has closed: UpdateWindow takes S().mu itself and calls window
  // procedures, which may call back into these functions.
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(hwnd);
    EnumChildWindows(
        hwnd,
        [](HWND child, LPARAM) -> BOOL {
          UpdateWindow(child);
          return TRUE;
        },
        0);
  }
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->needsPaint ? w->update.Bounds() : RECT{0, 0, 0, 0};
  return w->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    // Only the owning thread paints at once; a window of another thread keeps its pending paint
    // for that thread's own loop.
    paint = w->needsPaint && w->owner == CurrentQueueLocked();
  }
  if (paint) {
    std::uint64_t before = InvalidationsOf(hwnd);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    AfterPaint(hwnd, before);
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  bool erase;
  std::vector<RECT> region;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return nullptr;
    erase = w->needsErase;
    if (w->needsPaint) region = w->update.Rects();
    // Cleared before any drawing, so whatever the handler invalidates while it paints becomes a
    // new pending paint.
    w->needsPaint = false;
    w->needsErase = false;
    w->update.Clear();
  }
  UpdateRegion painted;
  for (const RECT& r : region) painted.Add(r);
  ps->rcPaint = painted.Bounds();
  Painter* painter = GetPainter();
  // Drawing, the background's erasing included, stays inside the region.
  ps->hdc = painter ? painter->OpenPaintDC(hwnd, region) : nullptr;
  // A nonzero answer means the handler erased the background, so fErase is FALSE. Without a
  // context nothing can be erased here, and fErase passes the pending erase on to the caller.
  if (erase && ps->hdc) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  else ps->fErase = erase ? TRUE : FALSE;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  // A null context means BeginPaint opened nothing, so there is nothing to close or report.
  if (ps->hdc) {
    if (Painter* painter = GetPainter()) painter->CloseDC(hwnd, ps->hdc);
    NotifyTopLevel(hwnd, TopLevelChange::kPainted);
  }
  return TRUE;
}

namespace {

HDC OpenFor(HWND hwnd, bool whole) {
  RECT r;
  if (whole) {
    RECT wr;
    if (!GetWindowRect(hwnd, &wr)) return nullptr;
    // Window contexts have their origin at the window's own corner: {100,50,300,200} on screen
    // becomes {0,0,200,150}.
    r = RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  } else if (!GetClientRect(hwnd, &r)) {
    return nullptr;
  }
  Painter* painter = GetPainter();
  HDC dc = painter ? painter->OpenDC(hwnd, r, whole) : nullptr;
  if (dc) {
    std::lock_guard lk(g_dcMu);
    g_openDCs.push_back(OpenContext{hwnd, dc});
  }
  return dc;
}

}  // namespace

HDC GetDC(HWND hwnd) { return OpenFor(hwnd, false); }
HDC GetWindowDC(HWND hwnd) { return OpenFor(hwnd, true); }

int ReleaseDC(HWND hwnd, HDC dc) {
  {
    std::lock_guard lk(g_dcMu);
    auto it = std::find_if(g_openDCs.begin(), g_openDCs.end(),
                           [&](const OpenContext& c) { return c.dc == dc && (hwnd == nullptr || c.hwnd == hwnd); });
    if (it == g_openDCs.end()) return 0;
    // A null hwnd matches on the context alone, so the window recorded at opening is used from
    // here on. Removing the entry under the lock makes a second release of the same context return
    // 0.
    hwnd = it->hwnd;
    g_openDCs.erase(it);
  }
  if (Painter* painter = GetPainter()) painter->CloseDC(hwnd, dc);
  NotifyTopLevel(hwnd, TopLevelChange::kPainted);
  return 1;
}

// Fixed colours, independent of the painter. An unknown index gives 0, which cannot be told from
// black.
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(51, 153, 255);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(67, 78, 84);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(215, 228, 242);
    case COLOR_MENUHILIGHT: return RGB(51, 153, 255);
    case COLOR_MENUBAR: return RGB(240, 240, 240);
    default: return 0;
  }
}

// Null when no painter is set, so callers must be ready for that.
HBRUSH GetSysColorBrush(int index) {
  Painter* painter = GetPainter();
  return painter ? painter->SysColorBrush(index) : nullptr;
}
