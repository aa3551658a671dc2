// The link control (class "SysLink"): text with links marked as
// <a href="url" id="name">text</a> (both attributes optional).
//
// The window text keeps the marks; the control shows the text without them,
// wrapped at the control's width, links in the hot-light colour and
// underlined. A click (button down and up over one link) sends NM_CLICK with
// NMLINK (the link's index, id and URL); Enter on the focused control sends
// NM_RETURN for its focused link (the first one when the control takes the
// focus). Over a link the cursor is the hand (WM_SETCURSOR). LM_HITTEST,
// LM_GETITEM and LM_SETITEM (state and URL) work on the links.
#pragma once

#include "platform/ui/controls/Controls.h"
#include "platform/windows/Windows.h"

#define WC_LINK u"SysLink"

#define LWS_TRANSPARENT 0x0001
#define LWS_IGNORERETURN 0x0002

#define MAX_LINKID_TEXT 48
#define L_MAX_URL_LENGTH (2048 + 32 + 3)

#define LIF_ITEMINDEX 0x00000001
#define LIF_STATE 0x00000002
#define LIF_ITEMID 0x00000004
#define LIF_URL 0x00000008
#define LIS_FOCUSED 0x00000001
#define LIS_ENABLED 0x00000002
#define LIS_VISITED 0x00000004

#define LM_HITTEST (WM_USER + 0x300)
#define LM_GETIDEALHEIGHT (WM_USER + 0x301)
#define LM_SETITEM (WM_USER + 0x302)
#define LM_GETITEM (WM_USER + 0x303)

struct LITEM {
  UINT mask;
  int iLink;
  UINT state;
  UINT stateMask;
  WCHAR szID[MAX_LINKID_TEXT];
  WCHAR szUrl[L_MAX_URL_LENGTH];
};

struct LHITTESTINFO {
  POINT pt;
  LITEM item;
};

struct NMLINK {
  NMHDR hdr;
  LITEM item;
};
using PNMLINK = NMLINK*;
