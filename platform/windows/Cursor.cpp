// Cursors, the mouse position and mouse tracking: see Cursors.h.
#include <array>
#include <atomic>
#include <utility>
#include <mutex>

#include "platform/windows/Cursors.h"
#include "platform/windows/internal/State.h"

namespace {

// Holds the process's cursor handle and mouse position under one mutex, plus a mouse tracking
// record for each thread. Movement enters through SetCursorPos, which stores the point and then
// checks the calling thread's record for a window that has been left. TrackMouseEvent fills that
// record and starts the timer through which HoverDue reports a hover, so it must run on the thread
// that later moves the mouse. SendSetCursor goes the other way: it asks a window about the stored
// position and lets it choose the cursor.
constexpr WORD kCursorIds[] = {32512, 32513, 32514, 32515, 32516, 32646, 32648, 32649, 32650};
// The handles are the addresses of these records.
struct SystemCursor {
  WORD id;
};
// Handles point into this array, so its elements must stay where they are while the process runs.
std::array<SystemCursor, std::size(kCursorIds)> g_cursors = [] {
  std::array<SystemCursor, std::size(kCursorIds)> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i].id = kCursorIds[i];
  return a;
}();

// Guards g_cursor and g_position. It is not recursive, so it is released before hooks or window
// functions are called.
std::mutex g_mu;
// Entry 0 has id 32512, so the cursor starts as the arrow.
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(&g_cursors[0]);
POINT g_position{0, 0};

struct Tracking {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  DWORD hoverTime = 0;
};
// A null hwnd means that nothing is tracked; flags holds only TME_HOVER and TME_LEAVE bits.
thread_local Tracking t_tracking;

// A timer id no program uses for the hover timer.
constexpr UINT_PTR kHoverTimer = 0xFFFF7A11;

// Window timers repeat, so the timer is killed first to make the hover fire once. The record is
// then checked, since tracking may have been cancelled or moved to another window. TME_LEAVE stays
// set, so leaving is still reported after a hover.
void CALLBACK HoverDue(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  if (t_tracking.hwnd != hwnd || !(t_tracking.flags & TME_HOVER)) return;
  t_tracking.flags &= ~TME_HOVER;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  PostMessageW(hwnd, WM_MOUSEHOVER, 0, MAKELPARAM(p.x, p.y));
}

bool Under(HWND tracked, POINT screen) {
  HWND at = WindowFromPoint(screen);
  return at == tracked || (at != nullptr && IsChild(tracked, at));
}

}  // namespace

using namespace platform::windows::detail;

// A name whose pointer value fits in 16 bits is an id: 32514 matches the third record and returns
// its address.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance == nullptr && reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF) {
    auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : g_cursors)
      if (c.id == id) return reinterpret_cast<HCURSOR>(&c);
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

namespace {
std::atomic<platform::windows::CursorHook> g_cursorHook{nullptr};
}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous;
  {
    std::lock_guard lk(g_mu);
    previous = std::exchange(g_cursor, cursor);
  }
  // The hook runs after the lock is gone, so it can call GetCursor without deadlocking.
  if (previous != cursor)
    if (auto hook = g_cursorHook.load(std::memory_order_acquire)) hook(cursor);
  return previous;
}

HCURSOR GetCursor() {
  std::lock_guard lk(g_mu);
  return g_cursor;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(g_mu);
  *point = g_position;
  return TRUE;
}

namespace {
constexpr UINT kDefaultDoubleClickMs = 500;
std::atomic<UINT> g_doubleClickMs{kDefaultDoubleClickMs};
}  // namespace

UINT GetDoubleClickTime() { return g_doubleClickMs.load(); }

BOOL SetDoubleClickTime(UINT ms) {
  g_doubleClickMs.store(ms != 0 ? ms : kDefaultDoubleClickMs);
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  {
    std::lock_guard lk(g_mu);
    g_position = POINT{x, y};
  }
  Tracking& t = t_tracking;
  if (t.hwnd && (t.flags & TME_LEAVE) && (!IsWindow(t.hwnd) || !Under(t.hwnd, POINT{x, y}))) {
    // The handle is saved because the reset clears it. The reset also drops a pending hover, and
    // clears the record of a destroyed window without posting anything.
    HWND left = t.hwnd;
    t = Tracking{};
    if (IsWindow(left)) {
      KillTimer(left, kHoverTimer);
      PostMessageW(left, WM_MOUSELEAVE, 0, 0);
    }
  }
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  // Candidates are copied under the state lock, and the geometry calls run after its release.
  std::vector<HWND> tops;
  {
    std::lock_guard lk(S().mu);
    for (auto it = S().windows.rbegin(); it != S().windows.rend(); ++it) {
      const auto& w = it->second;
      if (w->remote || w->destroying || IsChildWindow(*w) || w->messageOnly || !(w->style & WS_VISIBLE)) continue;
      tops.push_back(w->hwnd);
    }
  }
  for (HWND top : tops) {
    RECT rc;
    if (!GetWindowRect(top, &rc) || !PtInRect(&rc, point)) continue;
    POINT client = point;
    ScreenToClient(top, &client);
    HWND child = ChildWindowFromPoint(top, client);
    return child ? child : top;
  }
  return nullptr;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Tracking& t = t_tracking;
  // Answered before the window check, because hwndTrack is an output here.
  if (track->dwFlags & TME_QUERY) {
    track->dwFlags = t.flags;
    track->hwndTrack = t.hwnd;
    track->dwHoverTime = t.hoverTime;
    return TRUE;
  }
  if (!IsWindow(track->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (track->dwFlags & TME_CANCEL) {
    if (t.hwnd == track->hwndTrack) {
      // Only the named kinds stop: with both set (3), cancelling TME_HOVER (1) leaves TME_LEAVE
      // (2) and kills the timer.
      t.flags &= ~(track->dwFlags & (TME_HOVER | TME_LEAVE));
      if (!(t.flags & TME_HOVER)) KillTimer(t.hwnd, kHoverTimer);
      if (t.flags == 0) t = Tracking{};
    }
    return TRUE;
  }
  if (t.hwnd && t.hwnd != track->hwndTrack && IsWindow(t.hwnd)) {
    // Tracking moves to another window: the old one has been left.
    KillTimer(t.hwnd, kHoverTimer);
    if (t.flags & TME_LEAVE) PostMessageW(t.hwnd, WM_MOUSELEAVE, 0, 0);
    t = Tracking{};
  }
  t.hwnd = track->hwndTrack;
  t.flags |= track->dwFlags & (TME_HOVER | TME_LEAVE);
  t.hoverTime = track->dwHoverTime == HOVER_DEFAULT ? WH_HOVER_TIME_MS : track->dwHoverTime;
  // Setting a timer with the same window and id replaces it, so a repeated request restarts the
  // wait.
  if (track->dwFlags & TME_HOVER) SetTimer(t.hwnd, kHoverTimer, t.hoverTime, HoverDue);
  POINT p;
  GetCursorPos(&p);
  // Setting the unchanged position runs the leave check at once, which posts WM_MOUSELEAVE and
  // clears the record.
  if ((track->dwFlags & TME_LEAVE) && !Under(t.hwnd, p)) SetCursorPos(p.x, p.y);  // already outside
  return TRUE;
}

// Compares addresses without reading through the handle, so an unknown value is harmless and gives
// 0.
WORD platform::windows::SystemCursorId(HCURSOR cursor) {
  for (auto& c : g_cursors)
    if (reinterpret_cast<HCURSOR>(&c) == cursor) return c.id;
  return 0;
}

void platform::windows::SetCursorHook(CursorHook hook) { g_cursorHook.store(hook, std::memory_order_release); }

LRESULT platform::windows::SendSetCursor(HWND hwnd, UINT mouseMessage) {
  if (!IsWindow(hwnd) || GetCapture() != nullptr) return HTNOWHERE;
  LRESULT hit = HTERROR;
  if (IsWindowEnabled(hwnd) && IsWindowEnabled(GetAncestor(hwnd, GA_ROOT))) {
    POINT p;
    GetCursorPos(&p);
    hit = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  }
  // HTERROR is -2, which the casts turn into the low word 0xFFFE.
  SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
               MAKELPARAM(static_cast<WORD>(static_cast<short>(hit)), mouseMessage));
  return hit;
}
