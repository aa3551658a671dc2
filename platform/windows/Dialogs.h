// The dialog manager: dialogs from templates, modeless and modal, the dialog
// procedure, keyboard navigation and dialog item helpers.
//
// On Linux: a template is our in-memory DialogTemplate
// (platform/files/ResourceTemplates.h), and an RT_DIALOG resource holds its
// encoded bytes (compiled from the resource script, see
// platform/files/ResourceScript.h). The dialog class "#32770" exists from the
// start, with DefDlgProcW as its procedure and DLGWINDOWEXTRA extra bytes;
// a program may register a copy under another name and name it in a
// template. Controls are windows of the classes that the template names; the
// standard ones ("Button", "Edit", "Static", "SysListView32", ...) exist once
// platform/ui/controls has registered them (InitCommonControlsEx or
// platform::ui::RegisterControlClasses), and a dialog naming a class that does
// not exist is not created (ERROR_CANNOT_FIND_WND_CLASS).
//
// Creation: the dialog window (client size from the template in dialog units,
// DS_CENTER centring it on its owner or the screen, otherwise x and y taken
// from the owner's client origin), WM_SETFONT with the template's font from
// the painter (platform/windows/Painter.h; NULL without one), the controls in
// template order each followed by WM_SETFONT, then WM_INITDIALOG (wParam: the
// first control with WS_TABSTOP; lParam: the init parameter). When the
// procedure answers TRUE that control gets the focus once the dialog is
// visible. WS_VISIBLE in the template shows the dialog at the end. Messages
// that arrive before WM_INITDIALOG (WM_NCCREATE, WM_CREATE, WM_SETFONT) reach
// the dialog procedure too.
//
// Modal dialogs: DialogBox* disables the owner, shows the dialog and runs a
// nested loop (GetMessageW, IsDialogMessageW, DispatchMessageW) until
// EndDialog was called or the dialog was destroyed; then it enables and
// activates the owner again and destroys the dialog. Each time the loop finds
// its queue empty it sends WM_ENTERIDLE (MSGF_DIALOGBOX, the dialog) to the
// owner and calls the modal idle hook (SetModalIdleHook), which is how a test
// drives a modal dialog without threads. A WM_QUIT ends the loop and is
// posted again for the outer loop. The loop is one of the thread's modal
// loops (ModalLoop.h): the program's end closes it as Cancel (IDCANCEL).
//
// Where it differs from Windows: no mnemonics (Alt+letter), no DS_SETFOREGROUND
// flashing, no dialog-box-class-private messages besides DM_GETDEFID,
// DM_SETDEFID and DM_REPOSITION.
#pragma once

#include <functional>

#include "platform/files/ResourceTemplates.h"
#include "platform/windows/DialogUnits.h"
#include "platform/windows/Windows.h"

using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DialogTemplate = platform::files::DialogTemplate;
using DialogItemTemplate = platform::files::DialogItemTemplate;
using LPCDLGTEMPLATEW = const DialogTemplate*;

// The dialog class's extra bytes: message result, dialog procedure, user value.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define DLGWINDOWEXTRA 30

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Command ids of the standard buttons.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// Dialog messages and WM_GETDLGCODE answers.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define WM_ENTERIDLE 0x0121
#define MSGF_DIALOGBOX 0

// Button messages and states the dialog item helpers send (the button
// control answers them, platform/ui/controls).
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0

// Creates a modeless dialog from a template. NULL when the template is NULL
// (ERROR_INVALID_PARAMETER), a class does not exist
// (ERROR_CANNOT_FIND_WND_CLASS), the parent is not a window, or a control or
// the dialog refused its creation.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM init);
// As CreateDialogIndirectParamW with the RT_DIALOG resource `name` (an id
// through MAKEINTRESOURCEW or a name) of `instance` (NULL: the program).
// Errors of FindResourceW; ERROR_INVALID_DATA for a damaged template.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init);
// Modal: see the top. Returns EndDialog's result; -1 when the dialog could not
// be created; 0 when it was destroyed without EndDialog or the loop met
// WM_QUIT first.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM init);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM init);
// Ends a modal dialog's loop with `result` (the dialog is hidden now and
// destroyed by the loop); a modeless dialog is only hidden. FALSE with
// ERROR_WINDOW_NOT_DIALOG for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The procedure of the dialog class: calls the DLGPROC (DWLP_DLGPROC) first;
// when it answers nonzero the result is DWLP_MSGRESULT (the DLGPROC's own
// answer for WM_INITDIALOG, WM_CTLCOLOR*, WM_QUERYDRAGICON), else the dialog
// default: WM_SETFONT/WM_GETFONT keep the font, DM_GETDEFID/DM_SETDEFID the
// default button (restyling push buttons with BM_SETSTYLE), WM_CLOSE posts
// WM_COMMAND IDCANCEL, WM_NEXTDLGCTL moves the focus, WM_ACTIVATE and
// WM_SETFOCUS give the focus back to the control that had it (or the first
// tab stop), WM_ERASEBKGND fills with the WM_CTLCOLORDLG brush; everything
// else DefWindowProcW.
LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles a message meant for `dialog` or one of its descendants and returns
// TRUE; FALSE (nothing done) for other messages. Keys, unless the focused
// control asks for them with WM_GETDLGCODE: Tab and Shift+Tab move the focus
// between WS_TABSTOP controls; arrows move it within a WS_GROUP group (and
// click an auto radio button they reach); Enter clicks the focused push
// button or else the default button (IDOK when none is set); Escape sends
// WM_COMMAND IDCANCEL. Everything else is dispatched.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

// The next (or previous) visible, enabled WS_TABSTOP control after `control`
// (NULL: from the start), wrapping; `control` itself when it is the only one.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of `control`'s group
// (WS_GROUP starts a group), wrapping within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Dialog units to pixels with the fixed base units (DialogUnits.h).
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// Dialog item helpers: each finds the control with GetDlgItem (its errors)
// and sends it the message.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
// Decimal text of the control: optional blanks, a minus sign when `isSigned`,
// digits, optional blanks. Anything else or a value out of range: 0 with
// *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks every other button with an id from first to last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

namespace platform::windows {

// Called by every modal loop (dialogs, message boxes of the framework, popup
// menus) each time its queue is empty, with the modal window; what it does
// (click a button, post a message, EndDialog) the loop then handles. Returns
// whether it did something; a loop whose hook did nothing waits for messages.
// NULL removes the hook. Per thread.
using ModalIdleHook = std::function<bool(HWND modal)>;
void SetModalIdleHook(ModalIdleHook hook);
// Runs the hook for `modal` (for the framework's own modal loops).
bool RunModalIdleHook(HWND modal);

// Whether `hwnd` is a dialog of this manager (made from a template); a
// desktop shows such a top-level window as a dialog.
bool IsDialogWindow(HWND hwnd);

// The dialog of a window created by this manager, with the template's font
// (NULL without painter); for the framework.
HFONT GetDialogFont(HWND dialog);

}  // namespace platform::windows
