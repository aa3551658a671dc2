// The edit control (class "Edit"): single- and multi-line text with a
// selection, a text limit, one level of undo, password and number modes and
// read-only.
//
// Typing arrives as WM_CHAR and WM_KEYDOWN through the window procedure (so a
// subclass sees them first): characters replace the selection; backspace and
// Delete remove; Ctrl+A selects all; Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z send
// WM_COPY, WM_PASTE, WM_CUT and WM_UNDO to the control itself (a subclass can
// refuse them); Enter starts a new line ("\r\n") in a multi-line edit;
// arrows, Home and End move the caret (Shift extends the selection).
//
// Every change the user makes (typing, paste, cut, clear, undo,
// EM_REPLACESEL) sends EN_UPDATE and then EN_CHANGE (WM_COMMAND); WM_SETTEXT
// does too for a single-line edit, not for a multi-line one, and it empties
// the undo buffer and clears the modified flag. Text beyond the limit
// (EM_LIMITTEXT / EM_SETLIMITTEXT, 32767 by default, 0 meaning 0x7FFFFFFE) is
// cut off and EN_MAXTEXT is sent; WM_SETTEXT is not limited. A read-only edit
// (ES_READONLY, EM_SETREADONLY) takes no typing, paste, cut or clear. ES_NUMBER
// refuses characters other than digits; ES_UPPERCASE and ES_LOWERCASE convert
// ASCII letters. ES_PASSWORD shows the password character (EM_SETPASSWORDCHAR,
// '*' by default) and refuses WM_COPY and WM_CUT. EN_SETFOCUS and EN_KILLFOCUS
// follow the focus. Painting asks the parent for WM_CTLCOLOREDIT
// (WM_CTLCOLORSTATIC when read-only or disabled).
//
// A multi-line edit shows its text as lines: one per line of the text and,
// unless ES_AUTOHSCROLL or WS_HSCROLL, long lines wrapped after the last
// space that fits. Line messages (EM_GETLINECOUNT, EM_LINEINDEX,
// EM_LINEFROMCHAR, EM_LINELENGTH) count these lines, as Windows does. It
// scrolls by lines: to keep the caret in view after typing, keys and
// EM_SCROLLCARET (EM_SETSEL alone does not scroll), and on WM_VSCROLL,
// EM_SCROLL, EM_LINESCROLL and the mouse wheel (three lines a notch), each
// of which sends EN_VSCROLL; EM_GETFIRSTVISIBLELINE tells the first line
// shown, EM_POSFROMCHAR where a character is drawn and EM_CHARFROMPOS the
// character (low word) and line (high word) nearest a point. With WS_VSCROLL it draws a scroll bar at its right (inside the
// client area). Up and Down move the caret a line, Page Up and Page Down a
// page, Control with Home or End to the text's ends. A click puts the caret
// under the pointer, a drag selects, Shift with a click extends the
// selection, a double click selects a word. The selection is drawn
// highlighted and the caret as a bar while the edit has the focus.
#pragma once

#include "platform/windows/Scrolling.h"
#include "platform/windows/Windows.h"

#define WC_EDITW u"Edit"

#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602
