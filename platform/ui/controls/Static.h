// The static control (class "Static"): text, icon, bitmap, etched lines and
// frames, owner-drawn.
//
// - Text kinds (SS_LEFT, SS_CENTER, SS_RIGHT, SS_LEFTNOWORDWRAP, SS_SIMPLE)
//   draw the window text with the colours and brush of WM_CTLCOLORSTATIC.
// - SS_ICON and SS_BITMAP show the image set with STM_SETICON or
//   STM_SETIMAGE (which return the previous one; the control never deletes
//   an image); a creation text "#id" names the image resource of the
//   creation's instance, loaded shared (LR_SHARED) at creation. Without
//   SS_CENTERIMAGE or SS_REALSIZEIMAGE the control takes the image's size.
// - With SS_NOTIFY, a click sends STN_CLICKED, a double click STN_DBLCLK,
//   and enabling STN_ENABLE / STN_DISABLE (WM_COMMAND to the parent). Without
//   it the control is transparent to the mouse (WM_NCHITTEST answers
//   HTTRANSPARENT) and sends nothing.
// - SS_OWNERDRAW sends WM_DRAWITEM (ODT_STATIC) to the parent.
#pragma once

#include "platform/windows/Windows.h"

#define WC_STATICW u"Static"

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

