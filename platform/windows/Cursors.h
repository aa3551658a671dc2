// Cursors, the mouse position and mouse tracking.
//
// On Linux: nothing moves a pointer here. The cursor is a state that SetCursor
// changes and a backend (or a test) reads with GetCursor; a backend that
// shows windows hears of each change (SetCursorHook) and shows it at once, so
// a wait cursor set before a long step shows during it. The system cursors
// (IDC_*) are handles that stay valid for the life of the process and
// platform::windows::SystemCursorId names them. As on Windows, the cursor
// over a window is that window's to set: whoever turns the pointer's moves
// and presses into mouse messages (a backend, the test driver) first calls
// SendSetCursor, which asks the window under the pointer with WM_NCHITTEST
// and WM_SETCURSOR; DefWindowProcW then asks the parent, and sets the class
// cursor of the window under the pointer in its client area or the arrow
// elsewhere. The mouse position is what
// SetCursorPos (the test driver, or a backend following the real pointer)
// last set. TrackMouseEvent posts WM_MOUSEHOVER after the hover time on the
// platform clock (a window timer) and WM_MOUSELEAVE once SetCursorPos moves
// the mouse off the window.
#pragma once

#include "platform/windows/Windows.h"

#define IDC_ARROW MAKEINTRESOURCEW_CURSOR(32512)
#define IDC_IBEAM MAKEINTRESOURCEW_CURSOR(32513)
#define IDC_WAIT MAKEINTRESOURCEW_CURSOR(32514)
#define IDC_CROSS MAKEINTRESOURCEW_CURSOR(32515)
#define IDC_UPARROW MAKEINTRESOURCEW_CURSOR(32516)
#define IDC_SIZEALL MAKEINTRESOURCEW_CURSOR(32646)
#define IDC_NO MAKEINTRESOURCEW_CURSOR(32648)
#define IDC_HAND MAKEINTRESOURCEW_CURSOR(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW_CURSOR(32650)
#define MAKEINTRESOURCEW_CURSOR(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_QUERY 0x40000000u
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu
// The hover time TrackMouseEvent uses for HOVER_DEFAULT (Windows' default).
#define WH_HOVER_TIME_MS 400u

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// A system cursor (instance NULL and an IDC_* id); NULL with
// ERROR_RESOURCE_NAME_NOT_FOUND for anything else (cursor resources of
// programs do not exist here).
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Sets the process's cursor (NULL hides it); returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL GetCursorPos(LPPOINT point);
// Moves the mouse (screen coordinates): windows tracking TME_LEAVE that are
// no longer under it get WM_MOUSELEAVE. No WM_MOUSEMOVE is sent.
BOOL SetCursorPos(int x, int y);
// The deepest visible window under a screen point (top-level windows newest
// first), NULL when none.
HWND WindowFromPoint(POINT point);
// The longest time between two clicks of a double click, in milliseconds:
// 500, Windows' default, until SetDoubleClickTime sets another (the GTK
// backend sets the desktop's when it starts; a backend that maps a desktop's
// clicks uses it too).
UINT GetDoubleClickTime();
// Sets that time for the process; 0 sets the default of 500 again. TRUE.
BOOL SetDoubleClickTime(UINT ms);
// TME_HOVER and TME_LEAVE for a window of this thread; TME_CANCEL stops them;
// TME_QUERY fills in what is tracked.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);

namespace platform::windows {

// The IDC_* number of a system cursor handle, 0 for anything else.
WORD SystemCursorId(HCURSOR cursor);

// What the desktop does before it delivers mouse message `mouseMessage`
// (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) to `hwnd`, a window of the calling
// thread under the pointer (GetCursorPos): the window is asked where the
// point lies (WM_NCHITTEST; HTERROR for a window that is disabled or under a
// disabled top-level window) and may then set the cursor (WM_SETCURSOR with
// `hwnd`, and the hit-test code and `mouseMessage` in the low and high words).
// Nothing is sent while a window of the thread has the capture, as on
// Windows. Returns the hit-test code (0, HTNOWHERE, when nothing was sent).
LRESULT SendSetCursor(HWND hwnd, UINT mouseMessage);

// Called on the calling thread, outside the layer's locks, whenever SetCursor
// changes the cursor; NULL removes it. One for the process (the backend's).
using CursorHook = void (*)(HCURSOR cursor);
void SetCursorHook(CursorHook hook);

}  // namespace platform::windows
