// Tray icons on a Linux desktop, for the GTK backend.
//
// Where the session bus has a status-notifier watcher
// (org.kde.StatusNotifierWatcher), each icon is a StatusNotifierItem object
// of this process, registered with the watcher by its object path (again
// when a watcher appears later); else, on X11, a GtkStatusIcon embedded by
// an XEmbed tray (when one runs, or appears). With neither the icons are
// kept but not seen, and the log says so once: the main window is enough.
//
// A person's actions come back as the Windows tray messages, posted with
// platform::ui::PostTrayEvent after the mouse position is set to where the
// desktop says the person clicked (GetCursorPos, for the tray menu):
// - a click: WM_LBUTTONDOWN, WM_LBUTTONUP; a second one within the
//   double-click time (GetDoubleClickTime): WM_LBUTTONDBLCLK, WM_LBUTTONUP;
// - the context menu (right click): WM_RBUTTONDOWN, WM_RBUTTONUP.
// A status notifier reports a click as Activate and a right click as
// ContextMenu; an XEmbed tray reports the buttons themselves.
// Everything runs on the user-interface thread, in GLib's default context.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/ui/backend/Backend.h"

namespace platform::ui::gtk {

class TrayIcons {
 public:
  TrayIcons();
  ~TrayIcons();
  TrayIcons(const TrayIcons&) = delete;
  TrayIcons& operator=(const TrayIcons&) = delete;

  // Adds, changes or removes an icon. False only for a change or removal of
  // an icon that is not there.
  bool Apply(TrayAction action, const TrayIconState& icon);

  // Which kind of tray the icons are on: "status-notifier", "xembed" or "none".
  const char* Kind() const;
  // Whether a person can see the icons now: a status-notifier watcher is on
  // the bus, or an XEmbed tray has taken one of them. An X display alone
  // has no tray.
  bool Shown() const;

  struct Item;

 private:
  void Detect();

  enum class Host { kUnknown, kStatusNotifier, kXEmbed, kNone };
  Host host_ = Host::kUnknown;
  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::map<std::pair<HWND, UINT>, std::unique_ptr<Item>> items_;
  bool noneLogged_ = false;
  unsigned embedCheck_ = 0;  // the GLib source that looks whether a tray took the icons
  static int CheckEmbedded(void* self);
};

}  // namespace platform::ui::gtk
