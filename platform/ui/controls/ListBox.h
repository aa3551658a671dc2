// The list box (class "ListBox"): a column of strings with item data, one
// selected (or several with LBS_MULTIPLESEL / LBS_EXTENDEDSEL).
//
// Rows are kListBoxItemHeight pixels high. With LBS_NOTIFY a click or an
// arrow key that changes the selection sends LBN_SELCHANGE, a double click
// LBN_DBLCLK, and the focus LBN_SETFOCUS / LBN_KILLFOCUS (WM_COMMAND); the
// LB_* messages themselves notify nothing, as on Windows. LBS_SORT keeps the
// strings sorted ignoring case. Searches (LB_FINDSTRING, LB_FINDSTRINGEXACT,
// LB_SELECTSTRING) ignore case, start after the given index and wrap round.
// With WS_VSCROLL a scroll bar shows at the right when the rows do not all
// fit (drawn in the client area); it sends the list WM_VSCROLL, which the
// list also takes from the program. The mouse wheel scrolls three rows a
// notch, Page Up and Page Down move a page, and the chosen row is scrolled
// into sight.
#pragma once

#include "platform/windows/Scrolling.h"
#include "platform/windows/Windows.h"

#define WC_LISTBOXW u"ListBox"

inline constexpr int kListBoxItemHeight = 16;

#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L

#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_ITEMFROMPOINT 0x01A9
#define LB_OKAY 0
#define LB_ERR (-1)

#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5
