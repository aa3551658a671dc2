#include "platform/ui/backend/gtk/tests/XvfbDesktop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ui/backend/gtk/GtkBackend.h"

extern char** environ;

// GTK, fontconfig and the X libraries keep caches for the life of the
// process, which a leak check at exit would report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace wh_gtk_test {

std::string SpawnAndRead(std::vector<std::string> args, int fd, int& pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  for (auto& a : args)
    if (auto at = a.find("FD"); at != std::string::npos) a.replace(at, 2, std::to_string(fds[1]));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Not the test's output: a runner reading it must not wait for these.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd != fds[1]) posix_spawn_file_actions_adddup2(&actions, fds[1], fd);
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string line;
  if (rc == 0) {
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  } else {
    pid = -1;
  }
  close(fds[0]);
  return line;
}

void XvfbEnvironment::SetUp() {
  // GTK's accessibility bridge would have the bus start the accessibility
  // bus helpers, which outlive the test program.
  setenv("NO_AT_BRIDGE", "1", 1);
  if (access("/usr/bin/dbus-daemon", X_OK) == 0) {
    // --print-address: the bus's address once it takes connections.
    std::string address =
        SpawnAndRead({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=FD"}, -1, busPid_);
    if (!address.empty()) {
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      busAddress_ = address;
    }
  }
  if (access("/usr/bin/Xvfb", X_OK) != 0) return;
  // -displayfd: Xvfb picks a free display number and writes it once it
  // accepts clients, so nothing here polls or sleeps.
  std::string number = SpawnAndRead(
      {"/usr/bin/Xvfb", "-displayfd", "FD", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, -1, xPid_);
  if (number.empty()) return;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (auto backend = platform::ui::gtk::MakeGtkBackend()) {
    backend_ = backend.get();
    previous_ = platform::ui::SetBackend(std::move(backend));
  }
}

void XvfbEnvironment::TearDown() {
  if (backend_ != nullptr) platform::ui::SetBackend(std::move(previous_));
  backend_ = nullptr;
  // GTK's settings use the session bus too; its end must not end the program.
  if (!busAddress_.empty()) {
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
  }
  for (pid_t pid : {xPid_, busPid_}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
}

// Calls `step` from GLib's loop, again and again until it returns true (the
// widget it waits for is on the screen).
void WhenReady(std::function<bool()> step) {
  auto* held = new std::function<bool()>(std::move(step));
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<bool()>*>(data);
        return (*f)() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      held, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

// The mapped top-level GTK windows whose child is of `type`.
std::vector<GtkWidget*> Toplevels(GType type) {
  std::vector<GtkWidget*> out;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) && G_TYPE_CHECK_INSTANCE_TYPE(l->data, type))
      out.push_back(GTK_WIDGET(l->data));
    else if (child != nullptr && gtk_widget_get_mapped(child) && G_TYPE_CHECK_INSTANCE_TYPE(child, type))
      out.push_back(child);
  }
  g_list_free(tops);
  return out;
}

}  // namespace wh_gtk_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wh_gtk_test::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
