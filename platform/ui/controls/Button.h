// The button control (class "Button"): push, default push, check boxes,
// three-state boxes, radio buttons, group boxes and owner-drawn buttons.
//
// Input and notifications (to the parent, WM_COMMAND with the button's id):
// - WM_LBUTTONDOWN takes the focus and the capture and shows the button
//   pushed; WM_LBUTTONUP over the button clicks it, anywhere else only
//   releases it. Space down and up does the same from the keyboard; BM_CLICK
//   clicks at once.
// - A click first changes the check of automatic kinds (an auto check box
//   toggles, an auto three-state box cycles unchecked, checked,
//   indeterminate, an auto radio button checks itself and unchecks the other
//   auto radio buttons of its WS_GROUP group), then sends BN_CLICKED. A
//   disabled button does nothing.
// - WM_LBUTTONDBLCLK: BN_DOUBLECLICKED for radio and owner-drawn buttons and
//   with BS_NOTIFY; other kinds take it as a second press.
// - With BS_NOTIFY, BN_SETFOCUS and BN_KILLFOCUS follow the focus.
// - WM_GETDLGCODE tells the dialog manager the kind: DLGC_DEFPUSHBUTTON or
//   DLGC_UNDEFPUSHBUTTON for push buttons, DLGC_RADIOBUTTON, DLGC_STATIC for
//   group boxes, DLGC_BUTTON for every button.
// - Painting: an owner-drawn button sends WM_DRAWITEM (ODT_BUTTON,
//   ODA_DRAWENTIRE, state ODS_SELECTED while pushed, ODS_FOCUS, ODS_DISABLED,
//   ODS_DEFAULT) to its parent; the others ask the parent for WM_CTLCOLORBTN
//   (WM_CTLCOLORSTATIC for check boxes, radios and group boxes) and draw
//   themselves.
#pragma once

#include "platform/windows/Dialogs.h"
#include "platform/windows/Windows.h"

#define WC_BUTTONW u"Button"

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define BST_HOT 0x0200
