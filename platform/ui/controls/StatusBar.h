// The status bar (class "msctls_statusbar32"): a strip of panes at the
// bottom of its parent, each with a text, an icon and a tip.
//
// The bar keeps itself at the bottom of the parent's client area, full width
// and kStatusBarHeight high, when created and on every WM_SIZE the parent
// passes on to it (unless CCS_NOPARENTALIGN or CCS_NORESIZE). SB_SETPARTS
// takes the right edges of the panes (-1: to the end of the bar). Clicks send
// NM_CLICK, NM_DBLCLK and NM_RCLICK (WM_NOTIFY with NMMOUSE, dwItemSpec the
// pane, SB_SIMPLEID in simple mode). SB_SETTIPTEXTW and SB_GETTIPTEXTW keep a
// tip per pane; with SBT_TOOLTIPS the bar shows the tip of the pane under the
// mouse in a tooltip control of its own (ToolTip.h: after its initial delay,
// hidden when the mouse leaves the pane or a button is pressed; a pane with
// an empty tip shows none). The window text is pane
// 0's. SB_GETTEXTW writes the whole text, as on Windows: size the buffer with
// SB_GETTEXTLENGTHW first.
#pragma once

#include "platform/windows/Windows.h"

#define STATUSCLASSNAMEW u"msctls_statusbar32"

inline constexpr int kStatusBarHeight = 22;

#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define SBARS_SIZEGRIP 0x0100
#define SBT_TOOLTIPS 0x0800

#define SB_SETTEXTW (WM_USER + 11)
#define SB_GETTEXTW (WM_USER + 13)
#define SB_GETTEXTLENGTHW (WM_USER + 12)
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)
#define SB_SETICON (WM_USER + 15)
#define SB_SETTIPTEXTW (WM_USER + 17)
#define SB_GETTIPTEXTW (WM_USER + 19)
#define SB_GETICON (WM_USER + 20)
#define SB_SETBKCOLOR 0x2001
#define SB_SIMPLEID 0x00FF

#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400
#define SBT_NOTABPARSING 0x0800
