// The process-wide state behind the message functions: queues, windows,
// classes and timers, all under one lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/windows/UpdateRegion.h"
#include "platform/windows/Windows.h"

namespace platform::windows::detail {

using Ms = platform::time::Ms;

struct Queue;

// A message sent from another thread, waiting for the owner to handle it.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool failed = false;  // the window or its thread went before handling it
  std::shared_ptr<Queue> sender;  // woken when done
};

struct Timer {
  HWND hwnd = nullptr;  // null for a thread timer
  UINT_PTR id = 0;
  Ms period = 0;
  Ms due = 0;
  TIMERPROC proc = nullptr;
};

struct LoopFd;

// One thread's message queue. Every field is guarded by State::mu.
struct Queue : std::enable_shared_from_this<Queue> {
  DWORD tid = 0;
  bool alive = true;
  std::condition_variable cv;
  bool signalled = false;  // something changed since the owner last looked
  bool waiting = false;    // the owner sits in a wait on cv
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  std::deque<std::shared_ptr<LoopFd>> readyFds;
  int loopFds = 0;  // fds registered by this thread (AddLoopFd)
  bool quit = false;
  int quitCode = 0;
  std::uint64_t newSeq = 0;   // bumped by every arrival (WaitMessage)
  std::uint64_t seenSeq = 0;  // newSeq when the owner last read the queue
  Ms lastRead = 0;            // when the owner last read the queue (hung test)
  HWND focus = nullptr;       // SetFocus
  HWND active = nullptr;      // SetActiveWindow
  HWND capture = nullptr;     // SetCapture
  int wakeFd = -1;            // GetQueueWakeFd: written at every arrival
  ~Queue();
};

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  std::u16string menuName;  // when the class names its menu by a string
  WNDCLASSW info{};
  int windows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  // Local window.
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<Queue> owner;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::u16string title;
  HWND parent = nullptr;
  int controlId = 0;      // a child window's id (the menu argument of its creation)
  bool disabled = false;  // WS_DISABLED
  DWORD style = 0;        // WS_DISABLED is kept in `disabled`
  DWORD exStyle = 0;
  RECT rect{};               // in the parent's client coordinates (screen for top-level)
  std::uint64_t zOrder = 0;  // siblings sort by it: lower is on top, first in tab order
  std::vector<BYTE> extra;   // the class's cbWndExtra bytes
  bool minimized = false;
  bool redraw = true;     // WM_SETREDRAW
  bool needsPaint = false;
  bool needsErase = false;
  UpdateRegion update;    // what is to be painted (client coordinates)
  std::uint64_t invalidations = 0;  // counts InvalidateRect calls that reached the window
  std::shared_ptr<void> dialog;  // the dialog manager's record of a dialog window
  // SetLayeredWindowAttributes' values while WS_EX_LAYERED stays.
  bool layeredSet = false;
  COLORREF layeredKey = 0;
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;
  HICON bigIcon = nullptr;    // WM_SETICON's, not owned
  HICON smallIcon = nullptr;
  HMENU systemMenu = nullptr;    // GetSystemMenu's, owned by the window
  HMENU menuBar = nullptr;       // SetMenu's, destroyed with the window
  bool messageOnly = false;
  bool published = false;  // findable from other processes (PublishWindow)
  std::vector<UINT> accepted;  // messages it takes from other processes (PublishWindow)
  bool destroying = false;
  // Window of another process (FindWindowW's proxies).
  bool remote = false;
  DWORD remotePid = 0;
  DWORD remoteTid = 0;
  std::uint64_t remoteHwnd = 0;
  std::uint64_t remoteNonce = 0;  // the serving process's nonce: tells a later process with that id apart
};

struct LoopFd {
  int fd = -1;
  std::function<void()> onReadable;
  std::shared_ptr<Queue> owner;
  bool armed = true;  // the poller watches it
  bool removed = false;
};

struct State {
  std::mutex mu;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  std::map<std::uintptr_t, std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::uintptr_t nextHwnd = 0x10000;
  ATOM nextAtom = 0xC000;
  UINT_PTR nextThreadTimer = 0x7F00;
  std::uint64_t nextZOrder = 1ull << 32;  // new windows go below their siblings
  std::uint64_t topZOrder = 1ull << 32;   // moved to the top: below this
  HWND foreground = nullptr;
  bool systemClasses = false;  // "#32770" registered
  DroppedMessageHook droppedHook;
};

// The one state; never destroyed, so threads still running at exit find it.
State& S();

// The kernel's thread id (gettid), the id GetCurrentThreadId gives.
DWORD CurrentThreadId();

// The calling thread's queue, made on first use. Takes S().mu: call unlocked.
std::shared_ptr<Queue> CurrentQueue();
// As CurrentQueue with S().mu held.
std::shared_ptr<Queue> CurrentQueueLocked();

// The window behind hwnd, or null (S().mu held).
std::shared_ptr<Window> FindWindowLocked(HWND hwnd);
// The window of this process behind hwnd; null with ERROR_INVALID_WINDOW_HANDLE
// for a handle that is no window or the proxy of another process's window,
// which no call here acts on in place (S().mu held).
std::shared_ptr<Window> LocalWindowLocked(HWND hwnd);

// Marks the queue changed and wakes its owner (S().mu held).
void Signal(Queue& q);
// Makes the queue's wake descriptor readable, when it has one (S().mu held).
void WakeFdLocked(Queue& q);

// Removes the window's timers and queued posted messages, appending the
// messages to `dropped` (S().mu held).
void DropWindowMessagesLocked(HWND hwnd, std::vector<MSG>& dropped);

// Hands dropped messages to the hook (S().mu not held).
void ReportDropped(const std::vector<MSG>& dropped);

// Posts to a local window or thread queue (S().mu held).
BOOL PostLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As PostLocked, leaving the wake-up of a waiting owner to the caller.
BOOL EnqueueLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// True for system messages whose parameters are pointers.
bool CarriesPointer(UINT msg);

// ASCII case folding for names of classes, titles and messages.
std::u16string FoldCase(std::u16string_view s);
std::u16string_view ToView(LPCWSTR s);
bool IsAtom(LPCWSTR name);

// Destroys every window of the thread and forgets its queue (thread exit).
void EndThreadQueue(const std::shared_ptr<Queue>& q);

// Loop fds: removes the fds of a dead thread (S().mu held), re-arms an fd
// after its callback.
void DropLoopFdsLocked(const Queue& q);
void RearmLoopFd(const std::shared_ptr<LoopFd>& fd);
// Looks (without waiting) whether the queue's own fds are readable and hands
// those to it, so that a reader sees what is readable when it looks, not only
// once the poller thread has noticed. Returns whether one was found.
bool PollOwnFdsLocked(Queue& q);

// Window core additions (Window.cpp, Geometry.cpp, Paint.cpp, Focus.cpp).
// The window's children of this process in Z order (S().mu held).
std::vector<std::shared_ptr<Window>> ChildrenLocked(HWND parent);
bool IsChildWindow(const Window& w);
// The frame's insets (left, top, right, bottom) of a style.
RECT FrameInsets(DWORD style, DWORD exStyle);
// A window of this process with an update region that `filter` lets through,
// visible and owned by `q` (S().mu held); null when none.
HWND PaintTargetLocked(Queue& q, HWND filter);
// Called by DispatchMessageW around WM_PAINT: afterwards the update region is
// validated unless something invalidated the window while it painted, so a
// procedure that does not paint does not get WM_PAINT again and again.
std::uint64_t InvalidationsOf(HWND hwnd);
void AfterPaint(HWND hwnd, std::uint64_t invalidationsBefore);
// The focus, capture and active window of a destroyed window's thread are
// cleared (S().mu held).
void ForgetWindowLocked(Queue& q, HWND hwnd);
// `control` has just taken the focus: each dialog above it keeps it as the
// control that last had the focus, which its activation gives back
// (S().mu not held).
void RememberDialogFocus(HWND control);
// Registers the dialog class "#32770" once (S().mu held).
void RegisterSystemClassesLocked();
// Tells the top-level hook (SetTopLevelHook) about the top-level window of
// `hwnd` (itself or its root), when that is a shown-able window of the calling
// thread; S().mu must not be held.
void NotifyTopLevel(HWND hwnd, TopLevelChange change);
// SetWindowLongPtrW(GWL_EXSTYLE): a window that stops being layered forgets
// its layered attributes (and is shown opaque again).
LONG_PTR SetExStyle(HWND hwnd, DWORD exStyle);
// DefWindowProcW's WM_SETICON and WM_GETICON.
LRESULT DefIconMessage(HWND hwnd, UINT msg, WPARAM which, LPARAM icon);
// Calls the hook for a top-level window that is already gone.
void NotifyTopLevelGone(HWND hwnd);

// Test loop: dispatches what the calling thread's queue holds, stopping at
// WM_QUIT (left queued); returns the number of messages dispatched.
std::size_t PumpUntilIdle();
// The earliest due time of the calling thread's timers, kNoDeadline for none.
Ms NextTimerDue();

}  // namespace platform::windows::detail
