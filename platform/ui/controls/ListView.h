// The list view (class "SysListView32") in report mode: columns under a
// header, rows with sub-item texts, states, check boxes and item data.
//
// Geometry is fixed: a header kListViewHeaderHeight high (none with
// LVS_NOCOLUMNHEADER), rows kListViewRowHeight high, the check box in the
// first kListViewCheckWidth pixels of column 0 with LVS_EX_CHECKBOXES.
//
// Notifications (WM_NOTIFY to the parent):
// - Every state change (LVM_SETITEMSTATE, LVM_SETITEM, a click, a key, a
//   check box) sends LVN_ITEMCHANGING (an answer of TRUE refuses it) and then
//   LVN_ITEMCHANGED, with NMLISTVIEW's uOldState and uNewState whole and
//   uChanged LVIF_STATE. Selecting with the mouse or keys first deselects the
//   other rows (row by row), then moves the focus (the old row loses
//   LVIS_FOCUSED), then selects and focuses the new row; LVS_SINGLESEL keeps
//   one selected row whatever LVM_SETITEMSTATE asks.
// - Check boxes are state images: INDEXTOSTATEIMAGEMASK(1) unchecked, (2)
//   checked; clicking the box or Space on the focused row toggles it.
// - A click on a row sends NM_CLICK (NMITEMACTIVATE, iItem -1 on empty space,
//   which also deselects), a double click NM_DBLCLK and LVN_ITEMACTIVATE, a
//   right click NM_RCLICK, Enter NM_RETURN and LVN_ITEMACTIVATE; keys first
//   send LVN_KEYDOWN.
// - A click on the header sends HDN_ITEMCLICKW from the header (its id is 0)
//   and then LVN_COLUMNCLICK (NMLISTVIEW, iItem -1, iSubItem the column).
// - LVN_INSERTITEM after an insertion; LVN_DELETEITEM before each deletion;
//   LVM_DELETEALLITEMS sends LVN_DELETEALLITEMS first and LVN_DELETEITEM per
//   row unless the parent answered TRUE.
// - Painting with a device context sends NM_CUSTOMDRAW (NMLVCUSTOMDRAW):
//   CDDS_PREPAINT; with CDRF_NOTIFYITEMDRAW, CDDS_ITEMPREPAINT for each
//   visible row (dwItemSpec the row, uItemState CDIS_SELECTED and CDIS_FOCUS,
//   lItemlParam its data); with CDRF_NOTIFYSUBITEMDRAW from that,
//   CDDS_ITEMPREPAINT | CDDS_SUBITEM per column; CDRF_NOTIFYPOSTPAINT asks for
//   the matching post-paint stage. Colours set in clrText and clrTextBk are
//   used for that row.
// - LVM_SORTITEMS sorts rows stably by the comparison of their item data.
// - Scrolling: a vertical scroll bar shows when the rows do not all fit, a
//   horizontal one when the columns are wider than the list (both drawn in
//   the client area, see internal/ScrollBar.h); they send the list
//   WM_VSCROLL (by rows) and WM_HSCROLL (by pixels, kListViewHorizontalLine
//   a line), which it also takes from the program. The mouse wheel scrolls
//   three rows a notch (WM_MOUSEWHEEL); Page Up and Page Down move the focus
//   a page, and the focused row is scrolled into sight.
// - Custom draw: at CDDS_ITEMPREPAINT the DC holds the list's font; a parent
//   that selects another and answers CDRF_NEWFONT has the row (or, at the
//   sub-item stage, the cell) drawn in it, and the DC gets its font back
//   after the row.
// - A small image list (LVM_SETIMAGELIST, LVSIL_SMALL) puts each row's image
//   (LVIF_IMAGE, 0 when not given) before its first column's text; the list
//   does not own the image list. Column titles are aligned as their columns.
// - LPSTR_TEXTCALLBACKW texts and views other than report do not exist here.
#pragma once

#include "platform/ui/controls/Controls.h"
#include "platform/windows/Scrolling.h"
#include "platform/windows/Windows.h"

#define WC_LISTVIEWW u"SysListView32"
#define WC_HEADERW u"SysHeader32"

inline constexpr int kListViewHeaderHeight = 20;
inline constexpr int kListViewRowHeight = 17;
inline constexpr int kListViewCheckWidth = 16;
inline constexpr int kListViewHorizontalLine = 16;

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_DOUBLEBUFFER 0x00010000

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
#define LVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEMSTATEICON 0x0008
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008

#define LVN_FIRST (0u - 100u)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_KEYDOWN (LVN_FIRST - 55)

#define HDN_FIRST (0u - 300u)
#define HDN_ITEMCLICKW (HDN_FIRST - 22)
#define HDM_FIRST 0x1200
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)

#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<INT_PTR>(-1)))

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
};
using LPLVITEMW = LVITEMW*;

struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
};
using LPLVCOLUMNW = LVCOLUMNW*;

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;

struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};

struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
};

struct NMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;
  void* pitem;
};

struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
};

struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};

using PFNLVCOMPARE = int(CALLBACK*)(LPARAM, LPARAM, LPARAM);

#define CLR_NONE 0xFFFFFFFFu
