// The desktop the GTK backend's tests run on: a private Xvfb started once for
// the test program (tests skip when Xvfb is not installed), a private session
// bus (without dbus-daemon, tests that need it skip), and the GTK backend as
// the process's backend meanwhile. Helpers drive GLib's loop from a test.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend/Backend.h"

namespace wh_gtk_test {

// One Xvfb and one session bus for the whole program (GTK opens one display
// per process); registered by the program's main.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // The GTK backend, null when no display could be had.
  static platform::ui::Backend* TheBackend() { return backend_; }
  // The private bus's address, empty without one.
  static const std::string& BusAddress() { return busAddress_; }

 private:
  int xPid_ = -1;
  int busPid_ = -1;
  std::unique_ptr<platform::ui::Backend> previous_;
  static inline platform::ui::Backend* backend_ = nullptr;
  static inline std::string busAddress_;
};

// Starts a helper program that writes one line to descriptor `fd` once it is
// ready (the text "FD" in an argument is replaced by the descriptor's
// number) and returns the line; empty when it could not start. Its output
// goes to /dev/null.
std::string SpawnAndRead(std::vector<std::string> args, int fd, int& pid);

// Calls `step` from GLib's loop, again and again until it returns true (the
// widget it waits for is on the screen).
void WhenReady(std::function<bool()> step);

// The mapped top-level GTK windows, or their child, of `type`.
std::vector<GtkWidget*> Toplevels(GType type);

}  // namespace wh_gtk_test
