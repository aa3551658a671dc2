// The desktop's clipboard (GTK's CLIPBOARD selection) behind the window
// layer's, for Unicode text (platform/windows/Clipboard.h): the GTK backend
// connects it on its thread when it starts and disconnects it when it goes.
// Text is put there with gtk_clipboard_set_text (GTK then serves other
// programs' pastes from the loop) and read with gtk_clipboard_wait_for_text,
// which waits for the owning program's answer while GLib's loop runs.
#pragma once

#include <string>

#include "platform/windows/Clipboard.h"

namespace platform::ui::gtk {

class DesktopTextClipboard : public platform::windows::DesktopClipboard {
 public:
  // Connects itself on the calling thread.
  DesktopTextClipboard();
  // Disconnects itself (when still the one connected).
  ~DesktopTextClipboard() override;
  DesktopTextClipboard(const DesktopTextClipboard&) = delete;
  DesktopTextClipboard& operator=(const DesktopTextClipboard&) = delete;

  void SetText(const std::u16string& text) override;
  bool GetText(std::u16string& text) override;

 private:
  platform::windows::DesktopClipboard* previous_ = nullptr;
};

}  // namespace platform::ui::gtk
