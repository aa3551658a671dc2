// Message boxes: MessageBoxW and the framework's AfxMessageBox.
//
// On Linux: the box is run by the user-interface backend (on screen a dialog
// a person answers; headless the answer a test queued, see
// platform/ui/backend/HeadlessBackend.h), so every box in the program can be
// answered by a test. The box is modal to the top-level window of its owner
// (a control or page may be named): that window is disabled while the box is
// open and messages of the thread are still handled, as in Windows' modal
// loop; on screen the box stays above it. The box takes the activation
// meanwhile, and when it closes the owner is enabled again (when it was
// before) and active, with the focus back on the control that last had it
// (framework/internal/OwnedBox.h). The box is one of the thread's modal
// loops (platform/windows/ModalLoop.h): when the program ends while it
// shows, it closes and answers as Cancel would (MessageBoxEndAnswer). A box
// needs no window: a program may show one from InitInstance on, before its first
// window (a check at start), and it shows on screen where a display is (the
// backend is chosen at the first box as at the first window); the icon the
// type asks for (MB_ICONWARNING, ...) stands beside the text.
// MessageBoxW returns the button chosen (IDOK, IDCANCEL, IDYES, ...); 0 with
// ERROR_INVALID_MSGBOX_STYLE for a type without buttons, and
// ERROR_INVALID_WINDOW_HANDLE for an owner that is not a window. A null
// caption is "Error", as on Windows.
#pragma once

#include "platform/core/WinTypes.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif
#ifndef IDRETRY
#define IDRETRY 4
#endif
#ifndef IDIGNORE
#define IDIGNORE 5
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef IDTRYAGAIN
#define IDTRYAGAIN 10
#endif
#ifndef IDCONTINUE
#define IDCONTINUE 11
#endif

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The framework's box: owner the main window (AfxGetMainWnd) when it is a
// window, or the active window when the main window owns it (the window the
// person is in, as MFC's last active popup); caption the application name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// The same with string idPrompt of the current resource module; a string that
// does not exist shows an empty text (and says so on stderr).
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
