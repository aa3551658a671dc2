// The on-screen backend: GTK 3 on X11 or Wayland.
//
// A program chooses its backend with one call, first thing in main, before
// any window exists:
//
//   platform::ui::gtk::UseGtkWhenDisplayed();
//
// (link platform_ui_backend_gtk). From then on the process's backend
// (platform::ui::CurrentBackend, made at its first use) is this one when a
// display is present (DISPLAY or WAYLAND_DISPLAY set, GTK can open it, and
// WH_UI_BACKEND is not "headless"), else the headless one, so the same
// program runs in tests, in CI without a display, and for a person.
//
// Each visible top-level window of the user-interface thread is a GtkWindow
// the size of its client area, titled with the window's text and painted
// from the window's GDI surface (the pixels the tests check); windows without
// a caption (tooltips, popups) are undecorated popups placed where the model
// says. The window layer reports shows, hides, moves, paints, destructions,
// opacity and icon changes (Backend::TopLevelChanged) and every idle turn
// brings all windows in line. A window's icon (WM_SETICON, else its class's)
// is its title bar's; a layered window's opacity is the GtkWindow's, which
// the desktop applies where a compositor runs (without one it stays opaque).
// A person's clicks, mouse moves, keys and the window manager's close box
// come back as the messages the window layer expects (WM_LBUTTONDOWN and
// friends, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN/UP, WM_MOUSEMOVE in client
// coordinates of the child under the pointer or of the capture, the wheel
// as WM_MOUSEWHEEL to the child under the pointer,
// WM_KEYDOWN/WM_CHAR/WM_KEYUP to the focused window, and with Alt or F10
// WM_SYSKEYDOWN/WM_SYSCHAR/WM_SYSKEYUP, WM_CLOSE), posted to the window's
// queue; the window layer turns Alt+Space, the context-menu key and a right
// click into the window's own system menu, shown as a GTK menu. Edit controls get native entries and text
// views (GtkEdits.h), tray icons go to the desktop's tray (GtkTray.h), the
// clipboard's Unicode text to the desktop's clipboard (GtkClipboard.h); message
// boxes, popup menus and the file chooser are GTK's own, run modally while
// the thread's messages are still handled; a message box shows the standard
// icon its type asks for as the drawing layer draws it, and may come before
// any window.
//
// The user-interface thread waits in GLib's main loop: its message queue is a
// GLib source on the queue's event descriptor (platform::windows::
// GetQueueWakeFd) with the next timer as its timeout, so posted and sent
// messages, timers and GTK events are served by one loop. Only windows of the
// thread that made the backend are shown.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/backend/Backend.h"

namespace platform::ui::gtk {

// Makes the GTK backend when GTK can open the display; null otherwise.
std::unique_ptr<Backend> MakeGtkBackend();

// Installs MakeGtkBackend as the on-screen backend (SetOnScreenBackendFactory):
// a program calls it first thing, before any window exists.
void UseGtkWhenDisplayed();

// For tests of this backend (null, empty or "none" for another backend):
// the GtkWindow (a GtkWidget*) showing top-level window `hwnd`; the client
// rectangles of `hwnd` that native entries cover; the GtkEntry or
// GtkTextView (a GtkWidget*) over edit control `edit`; the kind of tray in use
// ("status-notifier", "xembed" or "none"); how many times windows were drawn.
void* ShownWindow(Backend& backend, HWND hwnd);
std::vector<RECT> NativeRects(Backend& backend, HWND hwnd);
void* NativeEntry(Backend& backend, HWND edit);
const char* TrayKind(Backend& backend);
int DrawCount(Backend& backend);

}  // namespace platform::ui::gtk
