// Message queues, window classes, windows, timers and window messages.
//
// On Linux: every thread gets a message queue the first time it calls one of
// these functions (or when a window is created on it). A window is a record in
// a process-wide table, owned by the thread that created it; its procedure
// runs only on that thread, called from SendMessageW on that thread or from
// DispatchMessageW in its loop. Windows have styles, a parent or owner,
// geometry, visibility, focus and an update region; they draw only through
// the drawing layer that installs itself behind BeginPaint and GetDC
// (platform/windows/Painter.h): without one, painting validates and draws
// nothing. There is no display here: a backend shows windows if one runs.
//
// Where it differs from Windows:
// - Window classes form one process-wide name space (as if every class had
//   CS_GLOBALCLASS); the instance handle is kept but does not separate classes.
// - A window whose owner thread ends is destroyed without calling its
//   procedure; its timers, queued messages and pending sent messages go with
//   it (senders get 0). The main thread's queue and windows are the
//   exception: they stay until the process ends, so that exit hooks (atexit,
//   which run after the thread's own objects are gone) still find them. A
//   thread whose queue has ended (a late call from a thread-local object's
//   destructor) has no queue any more: posts to it fail.
// - Posted messages still queued for a window when it is destroyed are
//   dropped. A caller that posts heap records must know that they are then
//   lost to the receiver: SetDroppedMessageHook lets the program see (and
//   free) every dropped message.
// - WM_TIMER is generated when the owner reads its queue and the timer is
//   due, at most one per timer (as on Windows); the timer then restarts its
//   period from that read. Periods use the platform clock, so tests drive
//   timers with virtual time.
// - Only top-level windows that their program publishes (PublishWindow) can
//   be found from other processes of the same user: see FindWindowW. Posting
//   to such a window from another process carries the message and both
//   parameters as plain integers, and the window takes only the messages it
//   lists, never one that carries a pointer; nothing else crosses processes.
// - Registered window messages are derived from the name, so the same name
//   gives the same number in every process: see RegisterWindowMessageW.
// - The loop can also wait on file descriptors: see AddLoopFd.
// - The screen is a fixed 1280 x 1024 pixels at 96 dots per inch; the
//   non-client frame has fixed sizes (see GetSystemMetrics) and no
//   WM_NCCALCSIZE or WM_NCPAINT is sent. An update region is one rectangle
//   (the bounding box of what was invalidated).
// - Input comes only from messages the program (or a test driver) sends or
//   posts: WM_LBUTTONDOWN and friends with client coordinates, WM_KEYDOWN
//   and WM_CHAR (WM_SYSKEYDOWN and WM_SYSCHAR with Alt). TranslateMessage
//   makes no WM_CHAR.
// - The title bar belongs to the desktop, which shows its own window menu
//   there. So that a window's system menu (with the items the program added)
//   can still be opened, DefWindowProcW shows it, besides on Alt+Space and a
//   right click in the caption as on Windows, also for the context-menu key
//   (VK_APPS, Shift+F10) and for a right click anywhere in a top-level
//   window that nothing answered (see DefWindowProcW).
#pragma once

#include <functional>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);
using PDWORD_PTR = DWORD_PTR*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using PMSG = MSG*;
using LPMSG = MSG*;

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};
using LPWNDCLASSW = WNDCLASSW*;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

// Messages this layer generates or handles itself (values as on Windows).
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETREDRAW 0x000B
#define WM_PAINT 0x000F
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_NCHITTEST 0x0084
// WM_NCHITTEST's answers used here: the mouse refused (a disabled window), let
// through to what lies beneath, nowhere, the client area (anything else counts
// as the frame).
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_SYSCOMMAND 0x0112
#define WM_INITMENUPOPUP 0x0117
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304

// Key states in the wParam of mouse messages, virtual keys.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_APPS 0x5D
#define VK_F10 0x79
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2
#define WS_EX_NOACTIVATE 0x08000000L
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define MAKEINTATOM(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

#define GWLP_WNDPROC (-4)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// --- Window classes ---------------------------------------------------------

// Registers a class under lpszClassName and returns its atom (0xC000 and up).
// 0 with ERROR_CLASS_ALREADY_EXISTS when the name (compared ignoring case) is
// registered, ERROR_INVALID_PARAMETER without a name or procedure.
ATOM RegisterClassW(const WNDCLASSW* wc);
// As RegisterClassW; cbSize must be sizeof(WNDCLASSEXW) (ERROR_INVALID_PARAMETER).
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
// Removes a class: ERROR_CLASS_DOES_NOT_EXIST for an unknown one,
// ERROR_CLASS_HAS_WINDOWS while windows of it exist. The name may be an atom.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// Copies the registration of a class (name or atom) into *wc; lpszClassName
// points at the caller's argument. ERROR_CLASS_DOES_NOT_EXIST when unknown.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);

// --- Windows ----------------------------------------------------------------

// Creates a window owned by the calling thread. The procedure receives
// WM_NCCREATE and then WM_CREATE, both with a CREATESTRUCTW whose
// lpCreateParams is `param`; FALSE from WM_NCCREATE or -1 from WM_CREATE
// destroys the window again and the call returns NULL. `parent` is NULL for a
// top-level window, HWND_MESSAGE for a message-only window (never found by
// FindWindowW), or a window of this process. Position and size are only passed
// on in CREATESTRUCTW. Errors: ERROR_CANNOT_FIND_WND_CLASS,
// ERROR_INVALID_WINDOW_HANDLE (bad parent).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);

// Destroys a window of the calling thread: WM_DESTROY, then its child windows
// of this thread, then WM_NCDESTROY; its timers and its queued posted messages
// go with it (dropped, see SetDroppedMessageHook). ERROR_INVALID_WINDOW_HANDLE for a
// dead window, ERROR_ACCESS_DENIED for a window of another thread or process.
// A call for a window already being destroyed returns TRUE and does nothing.
BOOL DestroyWindow(HWND hwnd);

// TRUE while the window exists (for a window of another process: while that
// process has it).
BOOL IsWindow(HWND hwnd);

// Default handling: WM_NCCREATE takes the title from CREATESTRUCTW and
// returns TRUE; WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH work on the
// title; WM_CLOSE destroys the window; WM_QUERYENDSESSION returns TRUE;
// WM_SETICON keeps the window's big (ICON_BIG) or small icon and returns the
// one it replaces (the window does not own them), WM_GETICON returns it
// (ICON_SMALL2: the small one, else the big one).
// The system menu: WM_SYSCHAR of a space (Alt+Space) goes from a child to its
// parent and, at a window with WS_SYSMENU, becomes WM_SYSCOMMAND SC_KEYMENU,
// which shows the window's system menu (GetSystemMenu) below its top-left
// corner; WM_RBUTTONUP becomes WM_CONTEXTMENU at the cursor, as do WM_KEYUP
// of VK_APPS and WM_SYSKEYDOWN of Shift+F10 with the point (-1, -1); a
// WM_CONTEXTMENU that reaches a top-level window with WS_SYSMENU unanswered
// shows its system menu (at the point, or below the top-left corner for the
// keyboard). A command chosen there is posted to the window as WM_SYSCOMMAND
// (lParam: the point for the mouse, 0 for the keyboard). WM_SYSCOMMAND
// SC_CLOSE sends WM_CLOSE. Any other message returns 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Layered windows: the opacity (LWA_ALPHA, 0 transparent to 255 opaque) and
// colour key (LWA_COLORKEY) of a window with WS_EX_LAYERED. Here the values
// are kept for the backend that shows the window (on screen the desktop
// applies the opacity where a compositor runs); the drawing layer's pixels
// stay opaque and the colour key is kept but not applied. FALSE with
// ERROR_INVALID_PARAMETER for a window without WS_EX_LAYERED (Set) or one
// whose attributes were never set (Get). Taking WS_EX_LAYERED away forgets
// them: the window is opaque again.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// Calls a window procedure (a subclass passes on to the one it replaced).
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GWLP_USERDATA, GWLP_WNDPROC, GWLP_ID, GWLP_HWNDPARENT (read only: the
// parent or owner), GWL_STYLE, GWL_EXSTYLE, and the class's extra bytes
// (index 0 and up, cbWndExtra of them, read as LONG_PTR) of a window of this
// process; any other index fails with ERROR_INVALID_INDEX. Set returns the
// previous value; setting GWL_STYLE changes the stored bits only (use
// ShowWindow and EnableWindow to show and enable). As on Windows, a result of
// 0 leaves the last error untouched when it is the value.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);

// Child windows as dialog items: a window created with WS_CHILD and a parent
// takes the creation's menu argument as its id. GetDlgItem finds the first
// child of `dialog` with that id (ERROR_CONTROL_ID_NOT_FOUND when none);
// GetDlgCtrlID gives a window's id (0 for a window that has none).
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
// Enabled state (WS_DISABLED at creation). EnableWindow sends WM_ENABLE when
// the state changes and returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Thread id of the window's owner and, when processId is given, its process
// id (also for a window found in another process). 0 with
// ERROR_INVALID_WINDOW_HANDLE for a dead window.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// Finds a top-level window that is not message-only by class name (NULL: any;
// ignoring case; an atom finds only this process's windows) and title (NULL:
// any; ignoring case). This process's windows come first, newest first; then
// the published windows (PublishWindow) of other processes of the same user,
// asked without waiting for a peer that does not take the connection and for
// at most 2 s of real time for its answer, reached over Unix sockets in
// $XDG_RUNTIME_DIR/wanderhawk-windows/ (or /tmp/wanderhawk-windows-<uid>/, or
// the directory in WH_WINDOWS_DIR), a directory of mode 0700 that must belong
// to the user; each peer's user id is checked on both ends. A window of another
// process comes back as a local handle that PostMessageW, IsWindow and
// GetWindowThreadProcessId accept; SendMessageW, timers and window longs refuse
// it with ERROR_ACCESS_DENIED. NULL with ERROR_FILE_NOT_FOUND when none matches.
// Tests keep to themselves with platform::windows::UsePrivateSocketDirectory.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// --- Posting and sending ----------------------------------------------------

// Queues a message for the window's owner thread (NULL hwnd: the calling
// thread, as PostThreadMessageW). FALSE with ERROR_INVALID_WINDOW_HANDLE for a
// dead window, so the caller can free what the message carries;
// ERROR_NOT_ENOUGH_QUOTA when the owner's queue holds 10000 posted messages;
// ERROR_MESSAGE_SYNC_ONLY for the system messages whose parameters are
// pointers (WM_CREATE, WM_NCCREATE, WM_SETTEXT, WM_GETTEXT). For a window of
// another process both parameters travel as integers, and the call waits
// (at most two seconds of real time) for that process to queue the message.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues a message with no window for thread `threadId`. FALSE with
// ERROR_INVALID_THREAD_ID when that thread has no message queue; other errors
// as PostMessageW.
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);

// Calls the window procedure and returns its result. On the owner thread it
// is a direct call; from another thread the message is queued for the owner,
// which handles it the next time it reads its queue, and the sender waits
// without a time limit, handling meanwhile the messages other threads send to
// it (so two threads that send to each other do not deadlock). 0 with
// ERROR_INVALID_WINDOW_HANDLE for a dead window; 0 when the window or its
// thread goes before the message is handled.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// SendMessageW with a time-out on the platform clock. Flags: SMTO_BLOCK (do
// not handle incoming sent messages while waiting), SMTO_ABORTIFHUNG (fail at
// once when the owner thread has not read its queue for 5 seconds and is not
// waiting in it), SMTO_NOTIMEOUTIFNOTHUNG (the time-out applies only while the
// owner is hung). Returns nonzero with *result set, or 0 with ERROR_TIMEOUT;
// the message then stays queued and its result is discarded.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);

// --- The loop ---------------------------------------------------------------

// Waits for a message for the calling thread and removes it. While waiting it
// handles messages sent from other threads and the callbacks of AddLoopFd.
// Order: messages sent from other threads (handled), posted messages (oldest
// first), loop-fd callbacks (handled), WM_QUIT from PostQuitMessage, due timers. `hwnd` filters: NULL all, (HWND)-1 only thread messages,
// a window that window and its children; [minMsg, maxMsg] filters by number
// (0, 0: all). WM_QUIT passes every filter. Returns 0 for WM_QUIT, -1 with
// ERROR_INVALID_WINDOW_HANDLE when `hwnd` is not a window, else nonzero.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg);

// As GetMessageW without waiting: TRUE when a message was found (removed with
// PM_REMOVE, left with PM_NOREMOVE), FALSE when none. Unknown flags give
// ERROR_INVALID_FLAGS.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT removeFlags);

// Waits until a message arrives that the thread has not yet seen through
// GetMessageW or PeekMessageW, or a timer falls due; handles sent messages
// meanwhile.
BOOL WaitMessage();

// Calls the window procedure of msg->hwnd with the message. A WM_TIMER whose
// lParam is the procedure of a live timer of this thread calls that procedure
// instead (a posted WM_TIMER naming a procedure that is not a live timer's is
// not called). Messages without a window do nothing. Returns the procedure's
// result; 0 with ERROR_INVALID_WINDOW_HANDLE for a dead window and
// ERROR_WINDOW_OF_OTHER_THREAD for a window of another thread.
LRESULT DispatchMessageW(const MSG* msg);

// Keyboard translation does not exist here: always FALSE.
BOOL TranslateMessage(const MSG* msg);

// Makes the calling thread's GetMessageW return 0 with wParam = exitCode once
// its posted messages are read.
void PostQuitMessage(int exitCode);

// --- Timers -----------------------------------------------------------------

// Window timer (hwnd set): starts or restarts timer `id` of the window, from
// any thread of the process; it fires on the window's owner thread. Returns
// `id` (1 for id 0). Thread timer (hwnd NULL): when `id` is a live thread timer
// of the calling thread it is restarted, else a new timer is made with a new
// id, which is returned. WM_TIMER carries the id in wParam and `proc` in
// lParam. Periods are clamped to [USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM].
// 0 with ERROR_INVALID_WINDOW_HANDLE for a dead window.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);

// Stops a window timer (from any thread) or a thread timer of the calling
// thread. FALSE with ERROR_INVALID_PARAMETER when no such timer runs,
// ERROR_INVALID_WINDOW_HANDLE for a dead window.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- Registered messages ----------------------------------------------------

// A message number in 0xC000..0xFFFF for the name, ignoring ASCII case. The
// number is a hash of the name, so every process of every user gets the same
// number for the same name; two names of one process that hash alike get the
// next free numbers in the order they are registered (a process registering
// such a pair in the other order would number them the other way round). 0
// with ERROR_INVALID_PARAMETER for a NULL, empty or over-255-character name.
UINT RegisterWindowMessageW(LPCWSTR name);

// --- Relatives --------------------------------------------------------------

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2

using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// Siblings are kept in Z order, which is creation order unless SetWindowPos
// moves one to the top or bottom; for a dialog's controls it is the tab order.
// GetParent: the parent of a child window, the owner of an owned top-level
// window, NULL for others (ERROR_INVALID_WINDOW_HANDLE for a dead one).
HWND GetParent(HWND hwnd);
// GW_HWNDFIRST/LAST/NEXT/PREV among siblings, GW_OWNER, GW_CHILD (first
// child); NULL when there is none (last error untouched).
HWND GetWindow(HWND hwnd, UINT cmd);
// GA_PARENT (the parent of a child, NULL for a top-level window), GA_ROOT
// (the top-level window above a child, the window itself when top-level).
HWND GetAncestor(HWND hwnd, UINT flags);
BOOL IsChild(HWND parent, HWND hwnd);
// Calls proc for every descendant of `parent` (depth first, in Z order) until
// it returns FALSE; windows created or destroyed meanwhile are seen as the
// walk finds them. Returns TRUE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// --- Geometry ---------------------------------------------------------------

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// Fixed metrics (pixels): screen 1280 x 1024, caption 20, border 1, dialog
// frame 3, sizing frame 4, edge 2, caption buttons 18 x 18, icons 32 and 16,
// menu bar 19, scroll bars 17. Unknown indexes: 0.
int GetSystemMetrics(int index);

// Moves and sizes a window: x and y in the parent's client coordinates (screen
// coordinates for a top-level window). Sends WM_MOVE (client origin) and
// WM_SIZE (SIZE_RESTORED, client size) when they change. With `repaint` the
// window is invalidated, and so is the uncovered part of the parent.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// SWP_NOMOVE, SWP_NOSIZE, SWP_NOZORDER (else after = HWND_TOP, HWND_BOTTOM
// or a sibling to place it behind; HWND_TOPMOST and HWND_NOTOPMOST set and
// clear WS_EX_TOPMOST and move to the top), SWP_SHOWWINDOW, SWP_HIDEWINDOW,
// SWP_NOREDRAW; SWP_NOACTIVATE, SWP_FRAMECHANGED and SWP_NOOWNERZORDER are
// accepted and change nothing more.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// The client area: (0, 0) to its width and height. The frame taken from the
// window rectangle follows the style: WS_CAPTION adds the caption; a dialog
// frame (WS_DLGFRAME, DS_MODALFRAME, WS_EX_DLGMODALFRAME), a sizing frame
// (WS_THICKFRAME) or WS_BORDER its edge; WS_EX_CLIENTEDGE and
// WS_EX_STATICEDGE their edges.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
// Grows a client rectangle to the window rectangle of that style.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
// Converts `count` points from `from`'s client coordinates to `to`'s (NULL:
// the screen). Returns the offset (x in the low word, y in the high word, as
// signed 16-bit values); 0 with ERROR_INVALID_WINDOW_HANDLE for a dead window.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The deepest visible, enabled or disabled child of `parent` under the point
// (parent's client coordinates); `parent` itself when none; NULL when the
// point is outside the parent's client area.
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL CopyRect(LPRECT out, const RECT* in);

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// --- Showing ----------------------------------------------------------------

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Shows, hides, minimises or restores a window; sends WM_SHOWWINDOW when
// visibility changes (and WM_SIZE for minimising and restoring). Showing a
// top-level window with a command that activates makes it the active window.
// Hiding the window that has (or contains) the focus moves the focus to its
// parent, or nowhere. Returns TRUE when the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
// TRUE when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// --- Text -------------------------------------------------------------------

// Send WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH (so subclasses see them).
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);

// --- Focus, activation, capture -------------------------------------------

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Focus, the active window and the capture are per thread. SetFocus sends
// WM_KILLFOCUS to the window losing it (wParam: the new one) and then
// WM_SETFOCUS to the new one (wParam: the old one); it first activates the
// new window's top-level window. NULL removes the focus. A disabled window or
// one of another thread keeps the focus where it is (NULL returned). Returns
// the window that had the focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Makes a top-level window of this thread the active one: WM_ACTIVATE
// (WA_INACTIVE, lParam the new one) to the old, WM_ACTIVATE (WA_ACTIVE,
// lParam the old one) to the new. Returns the previous active window.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
// The foreground window is the process's last activated window; setting it
// activates the window on its thread (this thread's windows only).
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// Moves a window to the top of its siblings' Z order (and activates a
// top-level one).
BOOL BringWindowToTop(HWND hwnd);
// Mouse messages go to the capture window while it holds it; taking or
// releasing it sends WM_CAPTURECHANGED to the window losing it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Whether a key is down (high bit set, 0x8000 as a SHORT) for this thread.
// Nothing reads a keyboard here: the state is what the program or a test
// driver set with platform::windows::SetKeyState.
SHORT GetKeyState(int virtualKey);

// --- Painting -----------------------------------------------------------------

struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// Adds `rect` (client coordinates; NULL: the whole client area) to the
// window's update region and, without WS_CLIPCHILDREN, to its children's
// that it covers. Only visible windows collect an update region; a window
// with one gets WM_PAINT when its thread's queue has nothing else but timers
// (the message stays until the region is validated). `erase` asks for
// WM_ERASEBKGND in BeginPaint.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// RDW_INVALIDATE/RDW_VALIDATE with RDW_ERASE, RDW_ALLCHILDREN,
// RDW_NOCHILDREN and RDW_UPDATENOW (paints now, children included);
// `region` must be NULL.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
// Sends WM_PAINT now when the window has an update region (not its children).
BOOL UpdateWindow(HWND hwnd);
// The update region's bounding box; FALSE when there is none.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Takes the update region (validating it), sends WM_ERASEBKGND when erasing
// was asked for, and gives a device context of the drawing layer clipped to
// the region; ps->hdc is NULL when no drawing layer is installed. EndPaint
// returns the device context.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A device context on the client area (GetDC) or the whole window
// (GetWindowDC), from the drawing layer; NULL without one. ReleaseDC gives it
// back (1), 0 for a context that GetDC did not give.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// --- Control notifications ---------------------------------------------------

// The header of every WM_NOTIFY record.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

// WM_DRAWITEM: an owner-drawn control asks its parent to draw it.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_HOTLIGHT 0x0040
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};

// Image kinds of LoadImage, BM_SETIMAGE and STM_SETIMAGE.
#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#endif

// --- Colours ----------------------------------------------------------------

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// The Windows 7 standard scheme's colours; 0 for an unknown index.
DWORD GetSysColor(int index);
// A solid brush of that colour, owned by the drawing layer (NULL without one).
HBRUSH GetSysColorBrush(int index);

// The default WM_CTLCOLOR* answer of DefWindowProcW: text COLOR_WINDOWTEXT
// (COLOR_BTNTEXT for buttons and statics is the same), background mode left
// as is, brush COLOR_WINDOW for edits and list boxes and COLOR_BTNFACE for
// the others.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

namespace platform::windows {

// Sets the state GetKeyState reports for a key on the calling thread (the
// test driver's Shift and Control).
void SetKeyState(int virtualKey, bool down);

// Called, on the thread that drops them, for each posted message dropped
// because its window was destroyed or its thread ended, so that a program
// that posts heap records can free them. NULL removes the hook. The hook must
// not call back into this layer.
using DroppedMessageHook = std::function<void(const MSG&)>;
void SetDroppedMessageHook(DroppedMessageHook hook);

// Has the calling thread's loop call onReadable (on this thread, from
// GetMessageW, PeekMessageW or WaitMessage) whenever fd is readable; the
// callback should read what is there, or it is called again. A thread that
// looks at its queue sees the fds readable at that moment; while it waits, a
// poller thread watches them for it. FALSE with
// ERROR_INVALID_PARAMETER for a negative fd or an fd already registered.
BOOL AddLoopFd(int fd, std::function<void()> onReadable);
// Removes the registration; only its thread may (ERROR_ACCESS_DENIED),
// ERROR_NOT_FOUND when the fd is not registered. After it returns the callback
// is not called again and the caller may close the fd.
BOOL RemoveLoopFd(int fd);

// For a loop that waits elsewhere (GLib's main loop on screen): an event
// descriptor of the calling thread's queue that turns readable whenever a
// message is posted or sent to it, a loop fd is ready or the queue is woken
// (read it to reset it); it is readable at once when the queue already holds
// something. The queue owns it. -1 with the error when none can be made.
int GetQueueWakeFd();
// Milliseconds until the calling thread's next timer falls due on the
// platform clock: 0 when one is due, INFINITE when it has none.
DWORD GetQueueWaitMs();
// The calling thread's top-level windows (not message-only ones), oldest first.
std::vector<HWND> GetThreadTopLevelWindows();

// What happened to a top-level window, for the backend that shows windows.
enum class TopLevelChange { kShown, kHidden, kMoved, kPainted, kDestroyed, kRaised, kOpacity, kIcon, kMinimized };
// Called on the window's own thread, without this layer's lock held, when a
// top-level window (not a message-only one) of this process is shown or
// hidden (ShowWindow), moved or resized (SetWindowPos, MoveWindow), has drawn
// into it or one of its children (EndPaint, ReleaseDC: kPainted, for the
// top-level window), is destroyed (after WM_NCDESTROY; the handle is then
// dead) or is brought in front of the others (SetForegroundWindow,
// BringWindowToTop: kRaised), changes its opacity (SetLayeredWindowAttributes,
// WS_EX_LAYERED taken away: kOpacity) or its icon (WM_SETICON: kIcon), or is
// minimised or restored (ShowWindow: kMinimized; IsIconic tells which). A plain
// function so the paint path stays cheap; NULL removes it.
using TopLevelHook = void (*)(HWND hwnd, TopLevelChange change);
void SetTopLevelHook(TopLevelHook hook);

// The opacity a window is shown with: the alpha of SetLayeredWindowAttributes
// (LWA_ALPHA) while it is layered, else 255.
BYTE GetWindowOpacity(HWND hwnd);
// The icon a backend shows for a window: its big icon (WM_SETICON), else its
// small one, else its class's hIcon; NULL without one.
HICON GetWindowIcon(HWND hwnd);

// Publishes a top-level window of the calling thread to the other processes of
// this user: FindWindowW there finds it, and their IsWindow and PostMessageW
// reach it. Windows are private to their process unless published. From
// other processes the window takes only the messages listed in `accepted`,
// whose parameters its procedure must treat as plain integers; messages that
// carry pointers (WM_CREATE, WM_NCCREATE, WM_SETTEXT, WM_GETTEXT, WM_COPYDATA,
// WM_NOTIFY, WM_DEVICECHANGE, WM_TIMER) are refused even when listed. Any
// other message fails there with ERROR_ACCESS_DENIED; with no list the window
// can be found but takes nothing. Calling it again replaces the list. FALSE
// with ERROR_INVALID_WINDOW_HANDLE for a window that is not a top-level,
// non-message-only window of this thread; ERROR_NOT_READY when this process's
// window server cannot start (no private socket directory).
BOOL PublishWindow(HWND hwnd, std::vector<UINT> accepted = {});

}  // namespace platform::windows
