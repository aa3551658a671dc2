// The keyboard and mouse ways to a window's system menu, for DefWindowProcW.
#include "platform/windows/internal/SystemMenu.h"

#include "platform/windows/Cursors.h"
#include "platform/windows/Menus.h"
#include "platform/windows/Windows.h"

namespace platform::windows::detail {

namespace {

constexpr LPARAM kKeyboardPoint = -1;  // WM_CONTEXTMENU from a key: (-1, -1)

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

bool IsChild(HWND hwnd) { return (StyleOf(hwnd) & WS_CHILD) != 0; }

LPARAM PointParam(POINT p) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x & 0xFFFF), static_cast<WORD>(p.y & 0xFFFF)));
}

// Shows the system menu of `hwnd` at `at` (screen) and posts the command
// chosen as WM_SYSCOMMAND, as the menu loop does on Windows.
void TrackSystemMenu(HWND hwnd, POINT at, LPARAM commandParam) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (menu == nullptr) return;
  auto chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, hwnd, nullptr));
  if (chosen != 0 && IsWindow(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, chosen, commandParam);
}

// Below the window's top-left corner: where Windows opens the system menu
// from the keyboard (under the caption icon).
POINT KeyboardMenuPoint(HWND hwnd) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  POINT client{0, 0};
  ClientToScreen(hwnd, &client);
  return POINT{window.left, client.y};
}

}  // namespace

bool DefSystemMenuMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_SYSCHAR:
      if (wParam != VK_SPACE) return false;
      if (IsChild(hwnd)) {
        if (HWND parent = GetParent(hwnd)) result = SendMessageW(parent, msg, wParam, lParam);
      } else if (StyleOf(hwnd) & WS_SYSMENU) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
      }
      return true;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_KEYMENU) return false;
      if (lParam == VK_SPACE && !IsChild(hwnd)) TrackSystemMenu(hwnd, KeyboardMenuPoint(hwnd), 0);
      return true;
    case WM_RBUTTONUP: {
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &at);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), PointParam(at));
      return true;
    }
    case WM_KEYUP:
      if (wParam != VK_APPS) return false;
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), kKeyboardPoint);
      return true;
    case WM_SYSKEYDOWN:
      if (wParam != VK_F10 || (GetKeyState(VK_SHIFT) & 0x8000) == 0) return false;
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), kKeyboardPoint);
      return true;
    case WM_CONTEXTMENU:
      // Children pass it on in the caller; here only the top-level window.
      if (IsChild(hwnd) || (StyleOf(hwnd) & WS_SYSMENU) == 0) return false;
      if (lParam == kKeyboardPoint)
        TrackSystemMenu(hwnd, KeyboardMenuPoint(hwnd), 0);
      else
        TrackSystemMenu(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, lParam);
      return true;
    default: return false;
  }
}

}  // namespace platform::windows::detail
