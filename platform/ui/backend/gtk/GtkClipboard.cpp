/*
 * Carries text between the window layer's UTF-16 and GTK's UTF-8, holding the earlier clipboard
 * from construction until destruction puts it back.
 */
#include "platform/ui/backend/gtk/GtkClipboard.h"

#include <gtk/gtk.h>

#include "platform/ui/backend/gtk/internal/GtkSupport.h"

namespace platform::ui::gtk {

DesktopTextClipboard::DesktopTextClipboard() : previous_(platform::windows::SetDesktopClipboard(this)) {}

DesktopTextClipboard::~DesktopTextClipboard() {
  // The setter returns the clipboard it replaces, so the current one is learned only by swapping.
  platform::windows::DesktopClipboard* current = platform::windows::SetDesktopClipboard(previous_);
  if (current != this) platform::windows::SetDesktopClipboard(current);  // another took over since: it stays
}

void DesktopTextClipboard::SetText(const std::u16string& text) {
  std::string utf8 = detail::Utf8(text);
  // The length counts bytes: "é" is one UTF-16 unit but gives 2.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
}

bool DesktopTextClipboard::GetText(std::u16string& text) {
  gchar* utf8 = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // Without text to read, the caller's string stays unchanged.
  if (utf8 == nullptr) return false;
  text = detail::Utf16(utf8);
  g_free(utf8);
  return true;
}

}  // namespace platform::ui::gtk
