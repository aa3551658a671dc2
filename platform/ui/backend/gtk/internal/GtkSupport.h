// What the GTK backend's parts share: text conversion, the modal loop, and
// the modal dialogs and menus a person answers on screen.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/backend/Backend.h"
#include "platform/windows/Windows.h"

namespace platform::ui::gtk::detail {

// UTF-16 to UTF-8 (lone surrogates become U+FFFD) and back.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(const char* text);

// The virtual key of a GDK key, 0 for one the layer does not know; the
// character it types, 0 for none (Enter, Backspace, Tab and Escape type one,
// as on Windows).
UINT VirtualKey(guint keyval);
char16_t CharOf(guint keyval);
// Posts what Windows sends for a key to `target`: WM_KEYDOWN (and WM_CHAR
// unless Control is held) or WM_KEYUP; with Alt held, for Alt itself and for
// F10 the system forms WM_SYSKEYDOWN, WM_SYSCHAR and WM_SYSKEYUP (so Alt+Space
// opens the window's system menu); Shift, Control and Alt also set the
// thread's key state (GetKeyState).
void PostKey(HWND target, const GdkEventKey* event);

// The size tray and window icons are drawn at.
inline constexpr int kIconSize = 32;
// The icon drawn at 32 x 32 as non-premultiplied pixels, A R G B bytes each
// (the status notifier's order); empty without an icon.
std::vector<unsigned char> IconArgb(HICON icon);
// The same as a pixbuf with alpha (the caller unrefs it); null without an icon.
GdkPixbuf* IconPixbuf(HICON icon);

// The desktop's cursor that looks like cursor `cursor` (a system cursor; any
// other shows the arrow), the blank one for NULL. Made once, never freed.
GdkCursor* DesktopCursor(HCURSOR cursor);

// Serves the thread's messages and GLib's loop until `done` says so; false
// when WM_QUIT came first (the caller ends its dialog, WM_QUIT is queued
// again for the loop that ends with it).
using Serve = std::function<bool(const std::function<bool()>& done)>;

// A message box as a GtkMessageDialog: the box's buttons in Windows' order,
// Enter on the default one, the close box allowed only where Windows allows
// it (a Cancel button, or OK alone). Returns the button chosen.
int RunMessageBox(const MessageBoxRequest& request, GtkWindow* parent, const Serve& serve);

// The desktop's file chooser; true with the chosen path.
bool RunFileChooser(const FileDialogRequest& request, GtkWindow* parent, const Serve& serve, std::u16string& path);

// A GtkMenu made from the popup menu (texts with their mnemonics, separators,
// submenus, check and radio marks, disabled and default items) at screen
// point `at`; returns the command chosen, 0 when dismissed.
UINT RunPopupMenu(HMENU menu, POINT at, const Serve& serve);

}  // namespace platform::ui::gtk::detail
