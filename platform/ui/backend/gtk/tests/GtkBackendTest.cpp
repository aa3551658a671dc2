// The GTK backend on a real X server: a private Xvfb started by the test
// (skipped only when Xvfb is not installed). Input is put into GDK's own
// event queue, so it travels the path a person's would: GLib's main loop,
// the backend's handlers, the window layer's queue.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/windows/Windows.h"

extern char** environ;

// GTK, fontconfig and the X libraries keep caches for the life of the
// process, which a leak check at exit would report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

using platform::ui::Backend;

// One Xvfb for the whole program (GTK opens one display per process).
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    // -displayfd: Xvfb picks a free display number and writes it once it
    // accepts clients, so nothing here polls or sleeps.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    backend_ = platform::ui::gtk::MakeGtkBackend();
  }
  void TearDown() override {
    backend_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  static Backend* TheBackend() { return backend_.get(); }

 private:
  pid_t pid_ = -1;
  static inline std::unique_ptr<Backend> backend_;
};

struct Seen {
  std::vector<UINT> messages;
  std::vector<WPARAM> params;
};
Seen* g_seen = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_seen != nullptr && (msg >= WM_USER || msg == WM_TIMER || msg == WM_COMMAND || msg == WM_CLOSE ||
                            msg == WM_KEYDOWN || msg == WM_CHAR)) {
    g_seen->messages.push_back(msg);
    g_seen->params.push_back(wParam);
  }
  if (msg == WM_CLOSE) return 0;  // kept: the test looks at it
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = XvfbEnvironment::TheBackend();
    if (backend_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or GTK cannot open its display";
    platform::ui::RegisterControlClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"GtkBackendTestWindow";
    RegisterClassW(&wc);
    g_seen = &seen_;
    window_ = CreateWindowExW(0, u"GtkBackendTestWindow", u"Under test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    g_seen = nullptr;
  }

  // Serves the queue as a program's loop does, waiting in the backend, until
  // `count` messages were seen.
  void RunUntilSeen(std::size_t count) {
    MSG msg;
    while (seen_.messages.size() < count) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
      } else {
        ASSERT_TRUE(backend_->Idle(nullptr));
      }
    }
  }

  // The GTK widget drawing `hwnd`, once it is on screen.
  GtkWidget* AreaOf(HWND hwnd) {
    GList* tops = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = tops; l != nullptr; l = l->next)
      if (g_object_get_data(G_OBJECT(l->data), "wh-hwnd") == hwnd) found = gtk_bin_get_child(GTK_BIN(l->data));
    g_list_free(tops);
    return found;
  }

  void Put(GdkEvent* event) {
    gdk_event_put(event);
    gdk_event_free(event);
  }

  GdkEvent* ButtonEvent(GtkWidget* area, GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    return event;
  }

  Backend* backend_ = nullptr;
  Seen seen_;
  HWND window_ = nullptr;
};

TEST_F(GtkBackendTest, PostedMessagesAndTimersAreServedInOrderByGLibsLoop) {
  platform::time::VirtualTimeScope virtualTime;
  PostMessageW(window_, WM_USER + 1, 1, 0);
  ASSERT_NE(SetTimer(window_, 7, 100, nullptr), 0u);
  RunUntilSeen(1);
  // Another thread posts while this one waits in GLib's poll; then the clock
  // passes the timer.
  std::thread poster([&] {
    PostMessageW(window_, WM_USER + 2, 2, 0);
    PostMessageW(window_, WM_USER + 3, 3, 0);
  });
  RunUntilSeen(3);
  poster.join();
  std::thread advancer([] { platform::time::Advance(100); });
  RunUntilSeen(4);
  advancer.join();
  KillTimer(window_, 7);
  EXPECT_EQ(seen_.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_TIMER}));
  EXPECT_EQ(seen_.params, (std::vector<WPARAM>{1, 2, 3, 7}));
}

TEST_F(GtkBackendTest, AClickOnTheScreenReachesTheButtonUnderIt) {
  HWND button = CreateWindowExW(0, u"Button", u"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 30, 100, 28,
                                window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(42)), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  backend_->TopLevelChanged(window_, platform::ui::WindowChange::kShown);
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(gtk_widget_get_realized(area));
  Put(ButtonEvent(area, GDK_BUTTON_PRESS, 60, 44));
  Put(ButtonEvent(area, GDK_BUTTON_RELEASE, 60, 44));
  RunUntilSeen(1);
  ASSERT_EQ(seen_.messages.back(), static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(LOWORD(seen_.params.back()), 42);
  EXPECT_EQ(HIWORD(seen_.params.back()), BN_CLICKED);
}

TEST_F(GtkBackendTest, KeysAndTheCloseBoxBecomeMessages) {
  backend_->TopLevelChanged(window_, platform::ui::WindowChange::kShown);
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(area))));
  key->key.keyval = GDK_KEY_a;
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  Put(key);
  RunUntilSeen(2);
  EXPECT_EQ(seen_.messages[0], static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(seen_.params[0], static_cast<WPARAM>('A'));
  EXPECT_EQ(seen_.messages[1], static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(seen_.params[1], static_cast<WPARAM>('a'));

  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(area))));
  Put(close);
  RunUntilSeen(3);
  EXPECT_EQ(seen_.messages[2], static_cast<UINT>(WM_CLOSE));
  EXPECT_TRUE(IsWindow(window_));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return RUN_ALL_TESTS();
}
