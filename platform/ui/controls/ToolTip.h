// The tooltip control (class "tooltips_class32"): tools (a rectangle of a
// window, or a whole window with TTF_IDISHWND) and the tip shown for the tool
// under the mouse.
//
// The control sees the mouse only through TTM_RELAYEVENT: a relayed
// WM_MOUSEMOVE over a tool starts the initial delay (500 ms on the platform
// clock, TTM_SETDELAYTIME TTDT_INITIAL); when it runs out, a tool whose text
// is LPSTR_TEXTCALLBACKW is asked for it with TTN_GETDISPINFOW (WM_NOTIFY to
// the tool's window, NMTTDISPINFOW, idFrom the tool's id), the tip window
// shows the text below the mouse and TTN_SHOW is sent; after the automatic
// pop delay (5000 ms, TTDT_AUTOPOP), a mouse button, the mouse leaving the
// tool or TTM_POP it hides again and TTN_POP is sent. An empty text shows no
// tip. TTF_SUBCLASS (the control watching the tool window by itself) does
// not exist here: relay the mouse messages.
#pragma once

#include "platform/ui/controls/Controls.h"
#include "platform/windows/Windows.h"

#define TOOLTIPS_CLASSW u"tooltips_class32"

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02

#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)

#define TTN_FIRST (0u - 520u)
#define TTN_GETDISPINFOA (TTN_FIRST - 0)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_NEEDTEXTA TTN_GETDISPINFOA
#define TTN_NEEDTEXTW TTN_GETDISPINFOW
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)

#ifndef LPSTR_TEXTCALLBACKW
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1)))
#endif

struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
using LPTOOLINFOW = TOOLINFOW*;

struct NMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
using LPNMTTDISPINFOW = NMTTDISPINFOW*;
