// Window classes and windows.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/core/Faults.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Menus.h"
#include "platform/windows/Painter.h"
#include "platform/windows/Scrolling.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/Remote.h"
#include "platform/windows/internal/State.h"
#include "platform/windows/internal/SystemMenu.h"

namespace platform::windows::detail {

namespace {

// Windows limits class names to 256 characters.
constexpr std::size_t kMaxClassName = 256;

// Accepts a class name or an atom. The system classes are registered on the first lookup, so they
// are in the list before it is searched. Names are folded on both sides, so "EDIT" finds a class
// registered as "Edit".
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  RegisterSystemClassesLocked();
  auto& classes = S().classes;
  if (IsAtom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  std::u16string folded = FoldCase(ToView(name));
  for (auto& c : classes)
    if (FoldCase(c->name) == folded) return c;
  return nullptr;
}

// A null name matches every class. It has to be tested before IsAtom, which also answers true for
// null.
bool ClassMatches(const WindowClass& cls, LPCWSTR name) {
  if (name == nullptr) return true;
  if (IsAtom(name)) return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return FoldCase(cls.name) == FoldCase(ToView(name));
}

ATOM RegisterLocked(const WNDCLASSW& wc) {
  // IsAtom is asked before ToView, which would otherwise read a small number as an address. A name
  // of 256 characters and 4096 extra bytes still pass; 257 or 4097 do not.
  if (wc.lpszClassName == nullptr || IsAtom(wc.lpszClassName) || wc.lpfnWndProc == nullptr ||
      ToView(wc.lpszClassName).empty() || ToView(wc.lpszClassName).size() > kMaxClassName || wc.cbWndExtra < 0 ||
      wc.cbWndExtra > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& st = S();
  if (FindClassLocked(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (st.nextAtom == 0) {  // wrapped past 0xFFFF
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = std::u16string(ToView(wc.lpszClassName));
  cls->atom = st.nextAtom++;
  cls->info = wc;
  // The copied struct still points at the caller's strings. Both names are redirected to strings
  // the class owns, so the caller may free its own after registering. A menu name that is an atom
  // stays the number it is.
  cls->info.lpszClassName = cls->name.c_str();
  if (wc.lpszMenuName && !IsAtom(wc.lpszMenuName)) {
    cls->menuName = std::u16string(ToView(wc.lpszMenuName));
    cls->info.lpszMenuName = cls->menuName.c_str();
  }
  st.classes.push_back(cls);
  return cls->atom;
}

ATOM Register(const WNDCLASSW& wc) {
  std::lock_guard lk(S().mu);
  return RegisterLocked(wc);
}

// Sends WM_NCDESTROY and forgets the window (creation refused).
void Discard(HWND hwnd) {
  // WM_NCDESTROY goes out while the handle can still be looked up, and without the lock, since the
  // window procedure may call functions that take it.
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::vector<MSG> dropped;
  {
    std::lock_guard lk(S().mu);
    // Looked up again because the handler ran in between and the window may be gone. Lowering the
    // class count here pairs with the increment in CreateWindowExW and is what lets
    // UnregisterClassW succeed later.
    auto it = S().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it != S().windows.end()) {
      it->second->cls->windows--;
      S().windows.erase(it);
    }
    DropWindowMessagesLocked(hwnd, dropped);
  }
  // Dropped messages are collected under the lock but reported after it is released.
  ReportDropped(dropped);
}

}  // namespace

void RegisterSystemClassesLocked() {
  auto& st = S();
  if (st.systemClasses) return;
  // Set before registering: RegisterLocked looks the name up through FindClassLocked, which calls
  // back into this function, and the flag ends that recursion.
  st.systemClasses = true;
  WNDCLASSW dialog{};
  dialog.style = 0;
  dialog.lpfnWndProc = DefDlgProcW;
  dialog.cbWndExtra = DLGWINDOWEXTRA;
  // A system colour stands in for a brush as its index plus one, so that index 0 is not mistaken
  // for no brush.
  dialog.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  dialog.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  dialog.lpszClassName = u"#32770";
  RegisterLocked(dialog);
}

namespace {
std::atomic<TopLevelHook> g_topLevelHook{nullptr};
}  // namespace

// Reports a change to the top-level window above hwnd, which may be hwnd itself. Nothing is
// reported for remote or message-only windows, for one being destroyed, or when the calling thread
// does not own the top-level window.
void NotifyTopLevel(HWND hwnd, TopLevelChange change) {
  TopLevelHook hook = g_topLevelHook.load(std::memory_order_acquire);
  if (hook == nullptr) return;
  HWND root = nullptr;
  {
    std::lock_guard lk(S().mu);
    // Climbs parent by parent while the window is a real child. The climb also ends with null if a
    // parent is no longer in the table, and the test below then gives up.
    auto w = FindWindowLocked(hwnd);
    while (w && !w->remote && IsChildWindow(*w)) w = FindWindowLocked(w->parent);
    if (!w || w->remote || w->messageOnly || w->parent == HWND_MESSAGE || w->destroying ||
        w->owner != CurrentQueueLocked())
      return;
    root = w->hwnd;
  }
  // The lock is released by now, so the hook can call window functions that take it.
  hook(root, change);
}

// Passes the handle on without a lookup, because DestroyWindow calls this after the window has
// left the table and NotifyTopLevel would no longer find it.
void NotifyTopLevelGone(HWND hwnd) {
  if (TopLevelHook hook = g_topLevelHook.load(std::memory_order_acquire)) hook(hwnd, TopLevelChange::kDestroyed);
}

// The style bit alone is not enough: a WS_CHILD window created with no parent, or under
// HWND_MESSAGE, does not count as a child.
bool IsChildWindow(const Window& w) {
  return (w.style & WS_CHILD) != 0 && w.parent != nullptr && w.parent != HWND_MESSAGE;
}

std::vector<std::shared_ptr<Window>> ChildrenLocked(HWND parent) {
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [key, w] : S().windows)
    if (!w->remote && w->parent == parent && IsChildWindow(*w)) out.push_back(w);
  // Lowest zOrder first. New windows take rising numbers, so children come in creation order until
  // something changes zOrder; equal numbers keep the table's order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->zOrder < b->zOrder; });
  return out;
}

std::u16string_view ToView(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// True for null as well, so callers that treat a missing name differently test for null
// themselves.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

// Folds the letters a to z and nothing else: "Edit" and "EDIT" compare equal, while "é" and "É"
// stay different.
std::u16string FoldCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

std::shared_ptr<Window> FindWindowLocked(HWND hwnd) {
  auto& windows = S().windows;
  auto it = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == windows.end() ? nullptr : it->second;
}

// Treats a proxy for another process's window like an unknown handle. The last error is already
// set when this returns null, so callers just return.
std::shared_ptr<Window> LocalWindowLocked(HWND hwnd) {
  auto w = FindWindowLocked(hwnd);
  if (w && !w->remote) return w;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

std::shared_ptr<Window> FindPublishedLocked(std::uint64_t hwnd) {
  auto w = FindWindowLocked(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd)));
  return w && w->published ? w : nullptr;
}

// Walks the table from the highest handle down. Handles are given out in rising order, so the
// newest matching window wins. Windows with any parent are passed over, message-only ones
// included.
std::shared_ptr<Window> FindLocalTopLevelLocked(LPCWSTR className, LPCWSTR windowName, bool publishedOnly) {
  auto& windows = S().windows;
  // A null title matches every window, but an empty one matches only windows whose title is empty.
  std::u16string title = windowName ? FoldCase(ToView(windowName)) : std::u16string();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& w = it->second;
    if (w->remote || w->parent != nullptr || (publishedOnly && !w->published)) continue;
    if (!ClassMatches(*w->cls, className)) continue;
    if (windowName && FoldCase(w->title) != title) continue;
    return w;
  }
  return nullptr;
}

// Returns a local handle that stands for a window of another process, reusing the one made
// earlier. Pid, handle and nonce must all agree, so a later process that got the same pid and
// handle is not taken for the old one unless its nonce is equal too.
HWND ProxyForLocked(const RemoteWindowInfo& info) {
  auto& st = S();
  for (auto& [key, w] : st.windows)
    if (w->remote && w->remotePid == info.pid && w->remoteHwnd == info.hwnd && w->remoteNonce == info.nonce)
      return w->hwnd;
  auto w = std::make_shared<Window>();
  w->hwnd = reinterpret_cast<HWND>(st.nextHwnd);
  // Proxies and local windows draw from the same counter, so their handles cannot collide in the
  // table.
  st.nextHwnd += 2;
  w->remote = true;
  w->remotePid = info.pid;
  w->remoteTid = info.tid;
  w->remoteHwnd = info.hwnd;
  w->remoteNonce = info.nonce;
  st.windows[reinterpret_cast<std::uintptr_t>(w->hwnd)] = w;
  return w->hwnd;
}

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (platform::faults::ShouldFail(platform::faults::Call::kRegisterClass)) return 0;
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // The size must match exactly before any other field is read.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSW plain{wc->style,     wc->lpfnWndProc, wc->cbClsExtra,    wc->cbWndExtra,   wc->hInstance,
                  wc->hIcon,     wc->hCursor,     wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
  return Register(plain);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard lk(S().mu);
  auto cls = FindClassLocked(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Live windows still use the class's procedure, brush and extra size, so it stays registered
  // until the last one is discarded.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  std::erase(S().classes, cls);
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto cls = FindClassLocked(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = cls->info;
  // Callers get back the name or atom they passed in, not a pointer to the class's own string.
  wc->lpszClassName = className;
  return TRUE;
}

// Puts the window in the table under the lock, then sends WM_NCCREATE and WM_CREATE without it.
// Either message can refuse the window, and then null is returned with a last error that is not
// zero.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  if (platform::faults::ShouldFail(platform::faults::Call::kCreateWindow)) return nullptr;
  HWND hwnd;
  {
    std::lock_guard lk(S().mu);
    auto& st = S();
    auto cls = FindClassLocked(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent != nullptr && parent != HWND_MESSAGE) {
      auto p = FindWindowLocked(parent);
      if (!p || p->remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    auto w = std::make_shared<Window>();
    hwnd = reinterpret_cast<HWND>(st.nextHwnd);
    st.nextHwnd += 2;
    w->hwnd = hwnd;
    w->cls = cls;
    w->owner = CurrentQueueLocked();
    w->proc = cls->info.lpfnWndProc;
    w->parent = parent;
    w->messageOnly = parent == HWND_MESSAGE;
    // For a child the menu argument carries its control id, the value GetDlgItem searches for.
    if ((style & WS_CHILD) && parent != nullptr && parent != HWND_MESSAGE)
      w->controlId = static_cast<int>(reinterpret_cast<INT_PTR>(menu));
    w->disabled = (style & WS_DISABLED) != 0;
    // Visible only once created, as on Windows (children keep the bit and
    // show at once; top-level windows are shown by ShowWindow below).
    w->style = style & ~static_cast<DWORD>(WS_DISABLED | WS_VISIBLE);
    if ((style & WS_CHILD) && parent != nullptr && parent != HWND_MESSAGE) w->style |= style & WS_VISIBLE;
    w->exStyle = exStyle;
    // CW_USEDEFAULT in x makes y count for nothing, and in width it does the same to height: x
    // default with y 50 gives top 0. The creation messages still see the values as passed.
    int left = x == CW_USEDEFAULT ? 0 : x;
    int top = x == CW_USEDEFAULT ? 0 : y;
    int cx = width == CW_USEDEFAULT ? 0 : width;
    int cy = width == CW_USEDEFAULT ? 0 : height;
    w->rect = RECT{left, top, left + std::max(cx, 0), top + std::max(cy, 0)};
    w->zOrder = st.nextZOrder++;
    // Zeroed extra bytes, sized from the class; GetWindowLongPtrW checks its non-negative indexes
    // against this size.
    w->extra.assign(static_cast<std::size_t>(cls->info.cbWndExtra), 0);
    cls->windows++;
    // Entered before any message is sent, so a WM_NCCREATE handler can already use the handle.
    st.windows[reinterpret_cast<std::uintptr_t>(hwnd)] = w;
  }

  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  DWORD errorBefore = GetLastError();
  // Cleared so that refuse can tell whether a handler set its own error. If none did,
  // ERROR_CANCELLED is reported.
  SetLastError(0);
  auto refuse = [&] {
    if (GetLastError() == 0) SetLastError(ERROR_CANCELLED);
    return nullptr;
  };
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    // Cleanup sends messages and can change the last error, so the handler's value is saved and
    // put back around it.
    DWORD error = GetLastError();
    Discard(hwnd);
    SetLastError(error);
    return refuse();
  }
  // By now WM_NCCREATE has succeeded, so refusal goes through the full DestroyWindow with
  // WM_DESTROY, where the earlier refusal sends only WM_NCDESTROY.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DWORD error = GetLastError();
    DestroyWindow(hwnd);
    SetLastError(error);
    return refuse();
  }
  SetLastError(errorBefore);

  if (!IsWindow(hwnd)) return refuse();  // destroyed by its own creation messages
  // A WS_CHILD window without a real parent is shown like a top-level one. A real child already
  // has its visible bit and only needs painting, and only if IsWindowVisible agrees.
  if ((style & WS_VISIBLE) && !((style & WS_CHILD) && parent != nullptr && parent != HWND_MESSAGE))
    ShowWindow(hwnd, SW_SHOW);
  else if ((style & WS_VISIBLE) && IsWindowVisible(hwnd))
    InvalidateRect(hwnd, nullptr, TRUE);
  return hwnd;
}

// Order matters here: WM_DESTROY to the window, then the windows below it, then its menus, then
// WM_NCDESTROY and removal in Discard. Only the owning thread may do this.
BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
  bool topLevel = false;
  {
    std::lock_guard lk(S().mu);
    auto w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->remote || w->owner != CurrentQueueLocked()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys the window again during WM_DESTROY gets TRUE at once instead of
    // starting a second teardown.
    if (w->destroying) return TRUE;
    w->destroying = true;
    topLevel = !IsChildWindow(*w) && !w->messageOnly && w->parent != HWND_MESSAGE;
    // A destroyed window leaves no focus, capture or activation behind.
    ForgetWindowLocked(*w->owner, hwnd);
    if (S().foreground == hwnd) S().foreground = nullptr;
    w->needsPaint = false;
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard lk(S().mu);
    auto me = CurrentQueueLocked();
    // Collected after WM_DESTROY, so windows the handler added or removed are accounted for. There
    // is no test for WS_CHILD, so popups with this window as parent go too. Handles are copied
    // because each destruction changes the table.
    for (auto& [key, w] : S().windows)
      if (!w->remote && w->parent == hwnd && w->owner == me) children.push_back(w->hwnd);
  }
  for (HWND child : children) DestroyWindow(child);
  HMENU menus[2] = {nullptr, nullptr};
  {
    std::lock_guard lk(S().mu);
    if (auto w = FindWindowLocked(hwnd)) {
      // The menus are detached under the lock and destroyed outside it, so the window no longer
      // refers to them when they go.
      menus[0] = std::exchange(w->systemMenu, nullptr);
      menus[1] = std::exchange(w->menuBar, nullptr);
    }
  }
  for (HMENU m : menus)
    if (m) DestroyMenu(m);
  Discard(hwnd);
  if (topLevel) NotifyTopLevelGone(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  RemoteTarget target;
  {
    std::lock_guard lk(S().mu);
    auto w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    if (!w->remote) return TRUE;
    // The target is copied so that the other process is asked without holding the lock.
    target = TargetOf(*w);
  }
  return RemoteIsWindow(target);
}

namespace {

// WM_SETCURSOR that no window took: in the client area the class cursor of
// the window under the pointer (none leaves the cursor as it is), elsewhere
// the arrow.
LRESULT DefSetCursor(HWND under, int hit) {
  HCURSOR cursor = nullptr;
  if (hit == HTCLIENT) {
    std::lock_guard lk(S().mu);
    auto w = FindWindowLocked(under);
    if (w && !w->remote && w->cls) cursor = w->cls->info.hCursor;
    // FALSE tells the caller that nothing was set, and the current cursor stays.
    if (cursor == nullptr) return FALSE;
  } else {
    cursor = LoadCursorW(nullptr, IDC_ARROW);
  }
  SetCursor(cursor);
  return TRUE;
}

}  // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_CONTEXTMENU is held back because a child has to offer it to its parent first; the case
  // below calls the same helper for windows without one.
  if (msg != WM_CONTEXTMENU) {
    LRESULT result = 0;
    if (DefSystemMenuMessage(hwnd, msg, wParam, lParam, result)) return result;
  }
  switch (msg) {
    case WM_NCCREATE:
    case WM_SETTEXT: {
      if (msg == WM_NCCREATE && lParam == 0) return TRUE;
      LPCWSTR text = msg == WM_SETTEXT ? reinterpret_cast<LPCWSTR>(lParam)
                                       : reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName;
      std::lock_guard lk(S().mu);
      auto w = LocalWindowLocked(hwnd);
      if (!w) return FALSE;
      // Null and atoms both pass IsAtom and give an empty title, so neither is read as a string.
      w->title = IsAtom(text) ? std::u16string() : std::u16string(ToView(text));
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::lock_guard lk(S().mu);
      auto w = LocalWindowLocked(hwnd);
      if (!w) return 0;
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(w->title.size());
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      if (wParam == 0 || buffer == nullptr) return 0;
      // wParam counts the terminator. A title of 10 characters with wParam 5 copies 4, adds the
      // zero and returns 4. The zero test above keeps the subtraction from wrapping.
      std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1);
      std::copy_n(w->title.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETICON:
    case WM_GETICON:
      return DefIconMessage(hwnd, msg, wParam, lParam);
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_MOUSEWHEEL: {
      // Each child that leaves the wheel unhandled passes it to its parent, until a window handles
      // it or a top-level one returns 0.
      HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
      return parent != nullptr ? SendMessageW(parent, msg, wParam, lParam) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Even with nothing to draw, BeginPaint has to take the update region away, or the window
      // would still need painting.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        std::lock_guard lk(S().mu);
        auto w = LocalWindowLocked(hwnd);
        if (!w) return 0;
        brush = w->cls->info.hbrBackground;
      }
      auto* painter = platform::windows::GetPainter();
      // Returning 0 says the background was not erased, which is the case without a class brush, a
      // painter or a device context.
      if (brush == nullptr || painter == nullptr || wParam == 0) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      painter->FillRect(reinterpret_cast<HDC>(wParam), rc, brush);
      return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      auto* painter = platform::windows::GetPainter();
      if (painter == nullptr) return 0;
      // The offset turns the message into a control kind counted from 0: WM_CTLCOLORMSGBOX gives
      // 0, WM_CTLCOLOREDIT 1, and WM_CTLCOLORSTATIC 6.
      return reinterpret_cast<LRESULT>(
          painter->DefaultControlColor(reinterpret_cast<HDC>(wParam), static_cast<int>(msg - WM_CTLCOLORMSGBOX)));
    }
    case WM_SETREDRAW: {
      std::lock_guard lk(S().mu);
      if (auto w = FindWindowLocked(hwnd); w && !w->remote) w->redraw = wParam != 0;
      return 0;
    }
    case WM_SETCURSOR:
    case WM_CONTEXTMENU: {
      // Children ask their parent first, as on Windows.
      HWND parent = nullptr;
      {
        std::lock_guard lk(S().mu);
        auto w = FindWindowLocked(hwnd);
        if (w && !w->remote && IsChildWindow(*w)) parent = w->parent;
      }
      if (parent != nullptr) {
        LRESULT result = SendMessageW(parent, msg, msg == WM_SETCURSOR ? wParam : reinterpret_cast<WPARAM>(hwnd), lParam);
        // For the cursor, a nonzero answer means the parent dealt with it, and zero lets this
        // window go on. A context menu ends at the parent whatever it answers, so a child does not
        // open a second one.
        if (result != 0 || msg == WM_CONTEXTMENU) return result;
      }
      // The cast to short keeps negative hit codes negative; HTERROR would otherwise arrive as
      // 65534 instead of -2.
      if (msg == WM_SETCURSOR) return DefSetCursor(reinterpret_cast<HWND>(wParam), static_cast<short>(LOWORD(lParam)));
      LRESULT result = 0;
      DefSystemMenuMessage(hwnd, msg, wParam, lParam, result);
      return result;
    }
    case WM_SYSCOMMAND:
      // The low four bits are masked off, so 0xF063 still counts as SC_CLOSE (0xF060). Sending
      // WM_CLOSE lets the window's own procedure decide, where DestroyWindow would give it no say.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCHITTEST:
      return 1;  // HTCLIENT
    default:
      return 0;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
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
  if (index >= 0) {
    // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 is the last
    // one accepted.
    if (static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG_PTR v;
    // Copied bytewise because the index need not be aligned.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  switch (index) {
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->controlId;
    // A message-only window reports no parent, which hides the HWND_MESSAGE marker.
    case GWLP_HWNDPARENT: return w->parent == HWND_MESSAGE ? 0 : reinterpret_cast<LONG_PTR>(w->parent);
    // The disabled bit lives in its own field and is merged in here, so the style always agrees
    // with EnableWindow.
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style | (w->disabled ? WS_DISABLED : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Keeps the low 32 bits only, so pointers on a 64-bit build need GetWindowLongPtrW.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE)  // style bits are unsigned 32-bit values
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  // Handed over before the lock is taken; the remaining indexes are handled here.
  if (index == GWL_EXSTYLE) return SetExStyle(hwnd, static_cast<DWORD>(value));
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
  if (index >= 0) {
    if (static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    LONG_PTR old;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  switch (index) {
    case GWLP_USERDATA: return std::exchange(w->userData, value);
    case GWLP_ID: return std::exchange(w->controlId, static_cast<int>(value));
    case GWL_STYLE: {
      auto old = static_cast<LONG_PTR>(w->style | (w->disabled ? WS_DISABLED : 0));
      // The disabled bit is split off into its own field, the reverse of the merge in
      // GetWindowLongPtrW. No WM_ENABLE is sent from here, unlike in EnableWindow.
      w->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_DISABLED);
      w->disabled = (static_cast<DWORD>(value) & WS_DISABLED) != 0;
      return old;
    }
    case GWLP_WNDPROC:
      if (value == 0) {  // a window without a procedure could not take its next message
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      return reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(value)));
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // For a proxy, the ids are those recorded from the other process; a proxy has no owner queue to
  // ask.
  if (processId) *processId = w->remote ? w->remotePid : static_cast<DWORD>(getpid());
  return w->remote ? w->remoteTid : w->owner->tid;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  {
    std::lock_guard lk(S().mu);
    // Windows of this process win over remote ones, and they are found whether published or not.
    if (auto w = FindLocalTopLevelLocked(className, windowName, false)) return w->hwnd;
  }
  // An atom is a number from this process's class list, so it is not used to search other
  // processes. Null also passes IsAtom, hence the second test: it means any class and may go out.
  if (!IsAtom(className) || className == nullptr) {
    if (auto info = FindRemoteWindow(className, windowName)) {
      std::lock_guard lk(S().mu);
      return ProxyForLocked(*info);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lk(S().mu);
  auto parent = FindWindowLocked(dialog);
  if (!parent || parent->remote) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The first in the children's Z order (their tab order), as on Windows.
  for (const auto& w : ChildrenLocked(dialog))
    if (w->controlId == id && !w->destroying) return w->hwnd;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return 0;
  return w->controlId;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  return w && !w->remote && !w->disabled;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return FALSE;
    wasDisabled = w->disabled;
    w->disabled = !enable;
  }
  // No change means no message and no repaint. The result is the earlier state, TRUE if the window
  // was disabled, and not a sign of success.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (!enable) {
    HWND focus = GetFocus();
    // Focus leaves a window being disabled, and any child inside it, before WM_ENABLE is sent, so
    // keys stop going there.
    if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  return wasDisabled ? TRUE : FALSE;
}

namespace platform::windows {

// The release store pairs with the acquire loads in the notify functions, so a thread that sees
// the hook also sees what was set up before it. Null turns reports off.
void SetTopLevelHook(TopLevelHook hook) { detail::g_topLevelHook.store(hook, std::memory_order_release); }

}  // namespace platform::windows
