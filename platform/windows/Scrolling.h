// Scrolling messages: WM_VSCROLL, WM_HSCROLL and the mouse wheel.
//
// On Linux: scroll bars are no part of the non-client frame. A control that
// scrolls (platform/ui/controls) draws and works its own bars inside its
// client area and answers WM_VSCROLL and WM_HSCROLL itself; a backend turns
// the wheel into WM_MOUSEWHEEL for the window under the pointer, and
// DefWindowProcW passes a WM_MOUSEWHEEL that a child does not answer on to
// its parent, as on Windows.
#pragma once

#include "platform/windows/Windows.h"

#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEWHEEL 0x020A

// WM_MOUSEWHEEL: the wheel's turn in wParam's high word, WHEEL_DELTA a notch
// (positive away from the user), the keys in its low word, the pointer's
// screen position in lParam.
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

// WM_VSCROLL and WM_HSCROLL: the request in wParam's low word, the thumb's
// position for SB_THUMBTRACK and SB_THUMBPOSITION in its high word.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
