// The on-screen backend: GTK 3 on X11 or Wayland.
//
// Each visible top-level window of the user-interface thread is a GtkWindow
// the size of its client area, titled with the window's text and painted
// from the window's GDI surface (the pixels the tests check). A person's
// clicks, keys and the window manager's close box come back as the messages
// the window layer expects (WM_LBUTTONDOWN and friends in client coordinates
// of the child under the pointer, WM_KEYDOWN/WM_CHAR/WM_KEYUP to the focused
// window, WM_CLOSE), posted to the window's queue.
//
// The user-interface thread waits in GLib's main loop: its message queue is a
// GLib source on the queue's event descriptor (platform::windows::
// GetQueueWakeFd) with the next timer as its timeout, so posted and sent
// messages, timers and GTK events are served by one loop. Idle runs that loop
// until the queue has something, then brings the GtkWindows in line with the
// window models.
//
// Not here yet: tray icons (NotifyIcon reports no tray, once), native popup
// menus, message boxes and file dialogs (answered as a person who closes
// them would: nothing chosen, cancelled).
#pragma once

#include <memory>

#include "platform/ui/backend/Backend.h"

namespace platform::ui::gtk {

// Makes the GTK backend when GTK can open the display; null otherwise.
std::unique_ptr<Backend> MakeGtkBackend();

// Installs MakeGtkBackend as the on-screen backend (SetOnScreenBackendFactory):
// a program calls it first thing, before any window exists.
void UseGtkWhenDisplayed();

}  // namespace platform::ui::gtk
