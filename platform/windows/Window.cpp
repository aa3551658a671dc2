// Window classes and windows.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/Remote.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

namespace {

// Windows limits class names to 256 characters.
constexpr std::size_t kMaxClassName = 256;

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
  if (name == nullptr) return nullptr;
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

bool ClassMatches(const WindowClass& cls, LPCWSTR name) {
  if (name == nullptr) return true;
  if (IsAtom(name)) return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return FoldCase(cls.name) == FoldCase(ToView(name));
}

ATOM Register(const WNDCLASSW& wc) {
  if (wc.lpszClassName == nullptr || IsAtom(wc.lpszClassName) || wc.lpfnWndProc == nullptr ||
      ToView(wc.lpszClassName).empty() || ToView(wc.lpszClassName).size() > kMaxClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lk(S().mu);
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
  cls->info.lpszClassName = cls->name.c_str();
  if (wc.lpszMenuName && !IsAtom(wc.lpszMenuName)) {
    cls->menuName = std::u16string(ToView(wc.lpszMenuName));
    cls->info.lpszMenuName = cls->menuName.c_str();
  }
  st.classes.push_back(cls);
  return cls->atom;
}

// Sends WM_NCDESTROY and forgets the window (creation refused).
void Discard(HWND hwnd) {
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::vector<MSG> dropped;
  {
    std::lock_guard lk(S().mu);
    auto it = S().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    if (it != S().windows.end()) {
      it->second->cls->windows--;
      S().windows.erase(it);
    }
    DropWindowMessagesLocked(hwnd, dropped);
  }
  ReportDropped(dropped);
}

}  // namespace

std::u16string_view ToView(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

bool IsAtom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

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

std::shared_ptr<Window> FindPublishedLocked(std::uint64_t hwnd) {
  auto w = FindWindowLocked(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd)));
  return w && w->published ? w : nullptr;
}

std::shared_ptr<Window> FindLocalTopLevelLocked(LPCWSTR className, LPCWSTR windowName, bool publishedOnly) {
  auto& windows = S().windows;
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

HWND ProxyForLocked(const RemoteWindowInfo& info) {
  auto& st = S();
  for (auto& [key, w] : st.windows)
    if (w->remote && w->remotePid == info.pid && w->remoteHwnd == info.hwnd) return w->hwnd;
  auto w = std::make_shared<Window>();
  w->hwnd = reinterpret_cast<HWND>(st.nextHwnd);
  st.nextHwnd += 2;
  w->remote = true;
  w->remotePid = info.pid;
  w->remoteTid = info.tid;
  w->remoteHwnd = info.hwnd;
  st.windows[reinterpret_cast<std::uintptr_t>(w->hwnd)] = w;
  return w->hwnd;
}

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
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
  wc->lpszClassName = className;
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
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
    if ((style & WS_CHILD) && parent != nullptr && parent != HWND_MESSAGE)
      w->controlId = static_cast<int>(reinterpret_cast<INT_PTR>(menu));
    w->disabled = (style & WS_DISABLED) != 0;
    cls->windows++;
    st.windows[reinterpret_cast<std::uintptr_t>(hwnd)] = w;
  }

  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  DWORD errorBefore = GetLastError();
  SetLastError(0);
  auto refuse = [&] {
    if (GetLastError() == 0) SetLastError(ERROR_CANCELLED);
    return nullptr;
  };
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DWORD error = GetLastError();
    Discard(hwnd);
    SetLastError(error);
    return refuse();
  }
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DWORD error = GetLastError();
    DestroyWindow(hwnd);
    SetLastError(error);
    return refuse();
  }
  SetLastError(errorBefore);

  if (parent == nullptr) {
    bool publish = false;
    {
      std::lock_guard lk(S().mu);
      auto w = FindWindowLocked(hwnd);
      if (w) publish = w->published = true;
    }
    if (publish) StartWindowServer();
  }
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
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
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard lk(S().mu);
    auto me = CurrentQueueLocked();
    for (auto& [key, w] : S().windows)
      if (!w->remote && w->parent == hwnd && w->owner == me) children.push_back(w->hwnd);
  }
  for (HWND child : children) DestroyWindow(child);
  Discard(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  RemoteTarget target;
  {
    std::lock_guard lk(S().mu);
    auto w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    if (!w->remote) return TRUE;
    target = RemoteTarget{w->remotePid, w->remoteHwnd};
  }
  return RemoteIsWindow(target);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
    case WM_SETTEXT: {
      if (msg == WM_NCCREATE && lParam == 0) return TRUE;
      LPCWSTR text = msg == WM_SETTEXT ? reinterpret_cast<LPCWSTR>(lParam)
                                       : reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName;
      std::lock_guard lk(S().mu);
      auto w = FindWindowLocked(hwnd);
      if (!w || w->remote) return FALSE;
      w->title = IsAtom(text) ? std::u16string() : std::u16string(ToView(text));
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::lock_guard lk(S().mu);
      auto w = FindWindowLocked(hwnd);
      if (!w || w->remote) return 0;
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(w->title.size());
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      if (wParam == 0 || buffer == nullptr) return 0;
      std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1);
      std::copy_n(w->title.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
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
  switch (index) {
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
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
  switch (index) {
    case GWLP_USERDATA: return std::exchange(w->userData, value);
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
  if (processId) *processId = w->remote ? w->remotePid : static_cast<DWORD>(getpid());
  return w->remote ? w->remoteTid : w->owner->tid;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  {
    std::lock_guard lk(S().mu);
    if (auto w = FindLocalTopLevelLocked(className, windowName, false)) return w->hwnd;
  }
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
  HWND found = nullptr;
  for (const auto& [key, w] : S().windows) {
    if (w->parent == dialog && w->controlId == id && !w->destroying && (found == nullptr || w->hwnd < found))
      found = w->hwnd;  // the first created, as the dialog's child order gives it
  }
  if (found == nullptr) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return found;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  if (!w || w->remote) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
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
    auto w = FindWindowLocked(hwnd);
    if (!w || w->remote) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = w->disabled;
    w->disabled = !enable;
  }
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}
