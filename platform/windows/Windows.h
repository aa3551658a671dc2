// Message queues, window classes, windows, timers and window messages.
//
// On Linux: every thread gets a message queue the first time it calls one of
// these functions (or when a window is created on it). A window is a record in
// a process-wide table, owned by the thread that created it; its procedure
// runs only on that thread, called from SendMessageW on that thread or from
// DispatchMessageW in its loop. Nothing is drawn: windows here are the
// message targets the code keeps (hidden notification windows, message-only
// windows, and the records under the user-interface layer's windows).
//
// Where it differs from Windows:
// - Window classes form one process-wide name space (as if every class had
//   CS_GLOBALCLASS); the instance handle is kept but does not separate classes.
// - A window whose owner thread ends is destroyed without calling its
//   procedure; its timers, queued messages and pending sent messages go with
//   it (senders get 0).
// - Posted messages still queued for a window when it is destroyed are
//   dropped. A caller that posts heap records must know that they are then
//   lost to the receiver: SetDroppedMessageHook lets the program see (and
//   free) every dropped message.
// - WM_TIMER is generated when the owner reads its queue and the timer is
//   due, at most one per timer (as on Windows); the timer then restarts its
//   period from that read. Periods use the platform clock, so tests drive
//   timers with virtual time.
// - Top-level windows that are not message-only can be found from other
//   processes of the same user: see FindWindowW. Posting to such a window from
//   another process carries the message and both parameters as plain
//   integers; nothing else crosses processes.
// - Registered window messages are derived from the name, so the same name
//   gives the same number in every process: see RegisterWindowMessageW.
// - The loop can also wait on file descriptors: see AddLoopFd.
#pragma once

#include <functional>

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
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WS_CHILD 0x40000000L
#define WS_DISABLED 0x08000000L
#define WS_VISIBLE 0x10000000L
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define MAKEINTATOM(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

#define GWLP_WNDPROC (-4)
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
// title; WM_CLOSE destroys the window; WM_QUERYENDSESSION returns TRUE; any
// other message returns 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GWLP_USERDATA and GWLP_WNDPROC of a window of this process; any other index
// fails with ERROR_INVALID_INDEX. Set returns the previous value. As on
// Windows, a result of 0 leaves the last error untouched when it is the value.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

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
// the windows of other processes of the same user, reached over Unix sockets in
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

namespace platform::windows {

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

}  // namespace platform::windows
