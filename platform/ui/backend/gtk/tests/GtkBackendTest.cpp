// The GTK backend on a real X server: a private Xvfb started by the test
// (skipped only when Xvfb is not installed), and a private session bus with a
// stand-in status-notifier watcher for the tray (skipped without
// dbus-daemon). Input is put into GDK's own event queue or comes over D-Bus,
// so it travels the path a person's would: GLib's main loop, the backend's
// handlers, the window layer's queue. Modal boxes, menus and the file
// chooser are answered by pressing their own GTK buttons and items.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/backend/gtk/GtkTray.h"
#include "platform/ui/backend/gtk/tests/XvfbDesktop.h"
#include "platform/ui/backend/sample/SampleDialog.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Menus.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Windows.h"

namespace {

using platform::ui::Backend;
using wh_gtk_test::Toplevels;
using wh_gtk_test::WhenReady;
using wh_gtk_test::XvfbEnvironment;

// The three vectors run in parallel: RecordingProc appends to all of them for each message it
// keeps, so index i in each describes the same message. Tests rely on this when they compare
// messages[1] with params[1].
struct Seen {
  std::vector<UINT> messages;
  std::vector<WPARAM> params;
  std::vector<LPARAM> lparams;
};
// A window procedure is a plain function without a pointer to the fixture, so the running test
// lends it its record here. Null means that nothing is recorded; SetUp sets it before the window
// is made and TearDown clears it after the window is gone.
Seen* g_seen = nullptr;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Tests count messages, so just the kinds they expect are kept; paints, mouse moves and key
  // releases would upset RunUntilSeen. WM_SYSCOMMAND is compared without its low four bits, which
  // Windows keeps for itself. SC_KEYMENU, the command that opens the system menu, is dropped,
  // while an item with the id 16 passes: 16 & 0xFFF0 is still 16.
  if (g_seen != nullptr && (msg >= WM_USER || msg == WM_TIMER || msg == WM_COMMAND || msg == WM_CLOSE ||
                            msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_LBUTTONDBLCLK ||
                            (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) != SC_KEYMENU))) {
    g_seen->messages.push_back(msg);
    g_seen->params.push_back(wParam);
    g_seen->lparams.push_back(lParam);
  }
  // DefWindowProcW would destroy the window on WM_CLOSE, and TearDown and the checks that follow
  // still need the handle.
  if (msg == WM_CLOSE) return 0;  // kept: the test looks at it
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Each test gets a fresh top-level window whose messages land in seen_. The usual course is to put
// an event into GDK's queue or call the window layer, then serve both loops with RunUntil until
// the effect shows, and then compare. Nothing put or posted is handled before a loop turns.
class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = XvfbEnvironment::TheBackend();
    // A skip in SetUp returns from it and leaves out the test's body, but TearDown still runs.
    // This is why TearDown looks whether window_ was made.
    if (backend_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or GTK cannot open its display";
    platform::ui::RegisterControlClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"GtkBackendTestWindow";
    // SetUp runs once per test, so the same class name is registered again and again and the
    // result is not looked at. A class that is really missing shows up in the check of window_
    // below.
    RegisterClassW(&wc);
    // Set before the window is created, so that messages sent during its creation are recorded as
    // well.
    g_seen = &seen_;
    window_ = CreateWindowExW(0, u"GtkBackendTestWindow", u"Under test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window goes first, while g_seen still points at seen_: what its procedure is sent during
    // destruction has a live record to go to. A test that destroys the window itself sets window_
    // to null.
    if (window_ != nullptr) DestroyWindow(window_);
    g_seen = nullptr;
  }

  // Serves the queue as a program's loop does, waiting in the backend, until
  // `count` messages were seen.
  void RunUntilSeen(std::size_t count) {
    // The count is the total since the test began, not the number of new messages. A test that has
    // seen one message and expects two more asks for 3.
    RunUntil([&] { return seen_.messages.size() >= count; });
  }
  // Turns the message queue and GLib's loop until the condition holds, and looks at it again after
  // each dispatched message. There is no time limit here; a test that needs one adds a flag to its
  // condition, as the test with xdotool does. A failed Idle ends this helper but not the test that
  // called it.
  void RunUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
      // Queued messages come before the wait, one per turn. Since `done` is asked after each, the
      // loop stops at the message the test waited for and leaves later ones in the queue. The null
      // window also lets thread messages through, such as the WM_NULL posted below.
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        continue;
      }
      // What the test waits for may be GTK's doing (a widget shown, a text
      // set): once GLib has nothing more urgent, a thread message wakes the
      // backend's wait so the condition is looked at again.
      g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer) -> gboolean {
            // Without a window the message goes to this thread's queue and to no window procedure,
            // so it cannot appear in seen_. The source is removed after one run because each
            // waiting turn adds its own; one that stayed would keep posting.
            PostMessageW(nullptr, WM_NULL, 0, 0);
            return G_SOURCE_REMOVE;
          },
          nullptr, nullptr);
      ASSERT_TRUE(backend_->Idle(nullptr));
    }
  }
  // Lets GLib finish what is pending (drawing included) without waiting; a
  // bounded number of turns, as the message queue's source stays ready while
  // the queue holds something.
  static void Settle() {
    // The first round trip makes the X server carry out what was sent, so that the events it
    // causes can be picked up by the turns below. The last one makes the server finish the drawing
    // those turns produced, before a test reads pixels back.
    gdk_display_sync(gdk_display_get_default());
    for (int turn = 0; turn < 50 && g_main_context_iteration(nullptr, FALSE); ++turn) {
    }
    gdk_display_sync(gdk_display_get_default());
  }

  // The GTK widget drawing `hwnd`, once it is on screen.
  GtkWidget* AreaOf(HWND hwnd) {
    // Walks from the top-level window to its one child, a container, and takes that container's
    // first child as the drawing widget; native entries are therefore expected after it. The list
    // is the caller's to free, the widgets in it are not. Null when the backend shows no window
    // for `hwnd` or the container is empty.
    auto* window = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, hwnd));
    if (window == nullptr) return nullptr;
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    GtkWidget* area = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return area;
  }

  // Takes over the event: GDK queues a copy, so the original is freed here and the caller must not
  // touch it afterwards. Handling starts with the next turn of the loop.
  void Put(GdkEvent* event) {
    gdk_event_put(event);
    gdk_event_free(event);
  }

  // x and y count from the top left corner of `area`, that is, of the client area. The button is
  // the left one; a caller that wants another changes the field before Put.
  GdkEvent* ButtonEvent(GtkWidget* area, GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    // Freeing an event drops a reference to its window, so the event needs one of its own. Without
    // it each event would take away a reference that belongs to the widget.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    // An event made by hand has no device, and GTK expects one on input events; the default seat's
    // pointer stands for the person's mouse.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    return event;
  }

  // The event names the top-level window, not the widget's own, because that is where the X server
  // delivers keys; GTK then passes them to the widget with the focus. So the widget must have the
  // focus before the key is put. `state` holds the modifiers that are down, such as
  // GDK_CONTROL_MASK.
  GdkEvent* KeyEvent(GtkWidget* widget, GdkEventType type, guint keyval, guint state = 0) {
    GdkEvent* key = gdk_event_new(type);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
    key->key.keyval = keyval;
    key->key.state = state;
    gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    return key;
  }

  Backend* backend_ = nullptr;
  Seen seen_;
  HWND window_ = nullptr;
};

TEST_F(GtkBackendTest, PostedMessagesAndTimersAreServedInOrderByGLibsLoop) {
  // The timer's 100 milliseconds pass when Advance says so and not by themselves. That makes the
  // order certain: a slow machine cannot let WM_TIMER in before the posted messages.
  platform::time::VirtualTimeScope virtualTime;
  PostMessageW(window_, WM_USER + 1, 1, 0);
  ASSERT_NE(SetTimer(window_, 7, 100, nullptr), 0u);
  // Empties the queue, so that the next wait has nothing to do until the other thread posts. The
  // totals then go 1, 3 and 4.
  RunUntilSeen(1);
  // Another thread posts while this one waits in GLib's poll; then the clock
  // passes the timer.
  std::thread poster([&] {
    PostMessageW(window_, WM_USER + 2, 2, 0);
    PostMessageW(window_, WM_USER + 3, 3, 0);
  });
  RunUntilSeen(3);
  poster.join();
  // The clock is moved from a second thread so that this one can already be waiting in GLib; the
  // change of time has to wake it, or the timer's message would not arrive.
  std::thread advancer([] { platform::time::Advance(100); });
  RunUntilSeen(4);
  advancer.join();
  KillTimer(window_, 7);
  EXPECT_EQ(seen_.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_TIMER}));
  // For WM_TIMER the first parameter is the timer's id, hence the 7 after the three posted
  // numbers.
  EXPECT_EQ(seen_.params, (std::vector<WPARAM>{1, 2, 3, 7}));
}

TEST_F(GtkBackendTest, AClickOnTheScreenReachesTheButtonUnderIt) {
  // For a child window the menu argument carries the control's id, which is why 42 is cast to a
  // menu handle. It returns in the low word of WM_COMMAND.
  HWND button = CreateWindowExW(0, u"Button", u"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 30, 100, 28,
                                window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(42)), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  GtkWidget* area = AreaOf(window_);  // shown when it was made: the window layer told the backend
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(gtk_widget_get_realized(area));
  // The event goes to the parent's drawing widget, as the button has no GTK widget addressed here.
  // The point lies in the button, which covers x 20 to 119 and y 30 to 57, and is 40,14 in its own
  // coordinates. Finding the child under the point is thus part of what is tested.
  Put(ButtonEvent(area, GDK_BUTTON_PRESS, 60, 44));
  Put(ButtonEvent(area, GDK_BUTTON_RELEASE, 60, 44));
  // One message is enough: the button-down and button-up messages go to the button and are not
  // among the recorded kinds, so WM_COMMAND is the first to be seen.
  RunUntilSeen(1);
  ASSERT_EQ(seen_.messages.back(), static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(LOWORD(seen_.params.back()), 42);
  EXPECT_EQ(HIWORD(seen_.params.back()), BN_CLICKED);
}

TEST_F(GtkBackendTest, KeysAndTheCloseBoxBecomeMessages) {
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(area))));
  key->key.keyval = GDK_KEY_a;
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  Put(key);
  // One press gives two messages. WM_KEYDOWN carries the virtual key, which for a letter is its
  // capital 'A', and WM_CHAR the character typed, the small 'a'.
  RunUntilSeen(2);
  EXPECT_EQ(seen_.messages[0], static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(seen_.params[0], static_cast<WPARAM>('A'));
  EXPECT_EQ(seen_.messages[1], static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(seen_.params[1], static_cast<WPARAM>('a'));

  // GDK makes this event when the window manager passes on a click on the close box. Left to
  // itself GTK would destroy the widget, so the backend has to stop that and leave the decision to
  // the program.
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(area))));
  Put(close);
  RunUntilSeen(3);
  EXPECT_EQ(seen_.messages[2], static_cast<UINT>(WM_CLOSE));
  // The program did not agree to the closing, so the window has to be there still.
  EXPECT_TRUE(IsWindow(window_));
}


TEST_F(GtkBackendTest, TheWindowFollowsItsModelAndGoesWithIt) {
  auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, window_));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(shown));
  SetWindowTextW(window_, u"Renamed");
  ShowWindow(window_, SW_HIDE);
  // No loop turns between these calls and checks: showing and hiding must reach the GTK window
  // before ShowWindow returns.
  EXPECT_FALSE(gtk_widget_get_visible(shown));
  ShowWindow(window_, SW_SHOW);
  EXPECT_TRUE(gtk_widget_get_visible(shown));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Renamed");
  DestroyWindow(window_);
  // The handle is stale by now and serves as a mere key: the backend must have forgotten the
  // window that belonged to it.
  EXPECT_EQ(platform::ui::gtk::ShownWindow(*backend_, window_), nullptr);
  // Keeps TearDown from destroying the window a second time.
  window_ = nullptr;
}

// What the person sees is what the headless tests check: the sample dialog's
// pixels on the X server equal its drawing layer's, except where native
// entries stand.
TEST_F(GtkBackendTest, TheSampleDialogOnScreenIsPixelForPixelItsHeadlessPicture) {
  platform::ui::sample::SampleDialog dialog;
  DialogTemplate t = platform::ui::sample::SampleTemplate();
  ASSERT_TRUE(dialog.CreateIndirect(&t));
  dialog.ShowWindow(SW_SHOW);
  GtkWidget* area = AreaOf(dialog.m_hWnd);
  ASSERT_NE(area, nullptr);
  // Being mapped is not enough, as the window may still be empty then. The count is taken after
  // the dialog was shown, so a later, higher count proves that the drawing handler has run since.
  int drawsBefore = platform::ui::gtk::DrawCount(*backend_);
  RunUntil([&] { return gtk_widget_get_mapped(area) && platform::ui::gtk::DrawCount(*backend_) > drawsBefore; });
  Settle();

  RECT window{}, client{};
  GetWindowRect(dialog.m_hWnd, &window);
  GetClientRect(dialog.m_hWnd, &client);
  POINT origin{0, 0};
  ClientToScreen(dialog.m_hWnd, &origin);
  // The drawing layer's pixels cover the whole window with its frame, the widget the client area
  // alone. The offset is the distance between the two corners: a window at 60,60 whose client area
  // starts at 63,82 gives 3,22, and the screen's pixel 0,0 is then compared with the model's pixel
  // 3,22.
  POINT offset{origin.x - window.left, origin.y - window.top};
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0, client.right, client.bottom);
  ASSERT_NE(screen, nullptr);
  std::vector<RECT> native = platform::ui::gtk::NativeRects(*backend_, dialog.m_hWnd);
  EXPECT_EQ(native.size(), 3u) << "the name and PIN edits are native entries, the message a native text view";

  int compared = 0, different = 0;
  POINT firstDifference{-1, -1};
  platform::gdi::UseWindowPixels(dialog.m_hWnd, [&](const unsigned char* pixels, int, int, int stride) {
    const guchar* shot = gdk_pixbuf_get_pixels(screen);
    int shotStride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) {
        POINT p{x, y};
        bool covered = false;
        for (const RECT& r : native) covered = covered || PtInRect(&r, p);
        // Native widgets draw with GTK's own fonts and so cannot match; their pixels count neither
        // as compared nor as different.
        if (covered) continue;
        const unsigned char* model = pixels + (y + offset.y) * stride + (x + offset.x) * 4;  // B G R A
        const guchar* seen = shot + y * shotStride + x * channels;                          // R G B
        ++compared;
        if (seen[0] != model[2] || seen[1] != model[1] || seen[2] != model[0]) {
          // The old value of the counter is tested, so the point is stored for the first mismatch
          // and the later ones just add to the count.
          if (different++ == 0) firstDifference = p;
        }
      }
    }
  });
  g_object_unref(screen);
  // Guards against an empty success: if nothing were compared, because the rectangles cover too
  // much or the callback did not run, `different` would be 0 as well. More than half of the client
  // area has to take part.
  EXPECT_GT(compared, client.right * client.bottom / 2);
  EXPECT_EQ(different, 0) << "first at " << firstDifference.x << "," << firstDifference.y;
  dialog.DestroyWindow();
}

// A window at rest is not drawn again: drawing it (its frame, pending
// paints) and the loop's idle turns queue no further frame, so GTK sends the
// X server nothing until the program paints.
TEST_F(GtkBackendTest, AWindowAtRestQueuesNoFrameAndAPaintQueuesOne) {
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  int drawsBefore = platform::ui::gtk::DrawCount(*backend_);
  RunUntil([&] { return gtk_widget_get_mapped(area) && platform::ui::gtk::DrawCount(*backend_) > drawsBefore; });
  GdkWindow* shown = gtk_widget_get_window(area);
  // Whether a frame is queued (GDK hands over and forgets what waits).
  auto queued = [&] {
    cairo_region_t* pending = gdk_window_get_update_area(shown);
    if (pending == nullptr) return false;
    cairo_region_destroy(pending);
    return true;
  };
  // The answer is thrown away; the call is made for its effect, which is to clear the area that
  // was waiting, so that later answers speak of new frames.
  queued();  // whatever the window's first frames left
  int draws = platform::ui::gtk::DrawCount(*backend_);
  gtk_widget_queue_draw(area);
  RunUntil([&] { return platform::ui::gtk::DrawCount(*backend_) > draws; });
  EXPECT_FALSE(queued()) << "drawing the window queued another frame";
  // Gives Idle something to return for. With an empty queue and a window at rest it would wait for
  // an event that does not come.
  PostMessageW(window_, WM_NULL, 0, 0);
  ASSERT_TRUE(backend_->Idle(nullptr));
  EXPECT_FALSE(queued()) << "an idle turn queued a frame";

  InvalidateRect(window_, nullptr, TRUE);
  // Paints at once instead of waiting for the queue to be empty, so the frame can be looked for
  // without a turn of the loop, which might already have drawn it.
  UpdateWindow(window_);
  EXPECT_TRUE(queued()) << "a paint of the window reaches the screen";
}

// The title bar offers what the window's style allows, and a dialog is
// shown as one: the window type and the functions the desktop reads.
TEST_F(GtkBackendTest, TheTitleBarOffersWhatTheStyleAllows) {
  // Reads the first atom of the property and gives its name, or an empty string when the property
  // is missing. For the type ATOM GDK has already turned the X atoms into its own, which is why
  // the data is read as GdkAtom values.
  auto windowType = [](GtkWidget* shown) {
    GdkAtom type = nullptr, value = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    std::string name;
    if (gdk_property_get(gtk_widget_get_window(shown), gdk_atom_intern_static_string("_NET_WM_WINDOW_TYPE"),
                         gdk_atom_intern_static_string("ATOM"), 0, 1, FALSE, &type, &format, &length, &data)) {
      if (length > 0) value = reinterpret_cast<GdkAtom*>(data)[0];
      gchar* text = value != nullptr ? gdk_atom_name(value) : nullptr;
      name = text != nullptr ? text : "";
      g_free(text);
      g_free(data);
    }
    return name;
  };
  // _MOTIF_WM_HINTS' functions: move 4, minimise 8, maximise 16, close 32.
  auto functions = [](GtkWidget* shown) -> long {
    GdkAtom hints = gdk_atom_intern_static_string("_MOTIF_WM_HINTS");
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    // The length counts units of four bytes, but a property of format 32 comes back as an array of
    // long, and `length` is then in bytes of that array.
    if (!gdk_property_get(gtk_widget_get_window(shown), hints, hints, 0, 5, FALSE, &type, &format, &length, &data))
      return -1;
    const long* fields = reinterpret_cast<const long*>(data);
    // The first field holds flags, and its lowest bit says whether the second, the functions,
    // means anything. So at least two longs must have arrived, 16 bytes on a 64-bit system, and
    // the bit must be set; otherwise the answer is -1, as for a missing property, and it matches
    // no row.
    long value = length >= static_cast<gint>(2 * sizeof(long)) && (fields[0] & 1) ? fields[1] : -1;
    g_free(data);
    return value;
  };
  // Each row pairs a style with the exact type and the exact sum of functions: the overlapped
  // window expects 4 + 8 + 32 = 44, and no row expects maximise although that style includes the
  // box. The third row differs from a plain dialog by its minimise box, and this alone makes it a
  // normal window.
  struct Row {
    const char* label;
    bool dialog;
    DWORD style;
    const char* type;
    long functions;
  } rows[] = {
      {"overlapped window", false, WS_OVERLAPPEDWINDOW, "_NET_WM_WINDOW_TYPE_NORMAL", 4 | 8 | 32},
      {"modal dialog", true, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "_NET_WM_WINDOW_TYPE_DIALOG", 4 | 32},
      {"dialog with a minimise box", true, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       "_NET_WM_WINDOW_TYPE_NORMAL", 4 | 8 | 32},
      {"dialog without system menu", true, WS_POPUP | WS_CAPTION | DS_MODALFRAME, "_NET_WM_WINDOW_TYPE_DIALOG", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HWND hwnd;
    // The two ways of creation matter: a dialog made from a template and a window of the test's
    // own class are told apart by the backend, not by style alone. The template's size is in
    // dialog units, the window's in pixels.
    if (row.dialog) {
      DialogTemplate t;
      t.style = row.style;
      t.cx = 100;
      t.cy = 40;
      t.title = u"Dialog";
      hwnd = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    } else {
      hwnd = CreateWindowExW(0, u"GtkBackendTestWindow", u"Window", row.style, 40, 40, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    }
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, hwnd));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(gtk_widget_get_realized(shown));
    gdk_display_sync(gdk_display_get_default());
    EXPECT_EQ(windowType(shown), row.type);
    EXPECT_EQ(functions(shown), row.functions);
    DestroyWindow(hwnd);
  }
}

TEST_F(GtkBackendTest, TypedAndPastedTextReachesTheEditFirstAndTheEntryShowsItsText) {
  HWND edit = CreateWindowExW(0, WC_EDITW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER, 10, 10, 120, 20,
                              window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(7)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  // The native entry is made while the loop turns, not by CreateWindowExW, so a test has to wait
  // for it before it can use the pointer.
  RunUntil([&] { return platform::ui::gtk::NativeEntry(*backend_, edit) != nullptr; });
  auto* entry = static_cast<GtkWidget*>(platform::ui::gtk::NativeEntry(*backend_, edit));
  // Keys are passed to the widget with the focus. Put before the entry has it, they would go
  // elsewhere.
  RunUntil([&] { return gtk_widget_is_focus(entry); });
  // "1", "x" and "2" typed: the number edit refuses the letter.
  for (guint key : {GDK_KEY_1, GDK_KEY_x, GDK_KEY_2}) {
    Put(KeyEvent(entry, GDK_KEY_PRESS, key));
    Put(KeyEvent(entry, GDK_KEY_RELEASE, key));
  }
  // The filter sits in the edit, and the entry is told the result afterwards, so the wait is for
  // the entry. The text of both is compared because each holds a copy.
  RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "12"; });
  WCHAR text[32] = {};
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"12");

  // Text an input method commits goes through the edit's filter too.
  gint position = gtk_editable_get_position(GTK_EDITABLE(entry));
  // Inserts straight into the widget, without a key event, as an input method does. The caret
  // stands after "12", the letter is taken out and "34" remains, which gives "1234".
  gtk_editable_insert_text(GTK_EDITABLE(entry), "3a4", -1, &position);
  RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "1234"; });

  // Control+V takes the desktop's clipboard; the edit refuses what is not a number.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "56", -1);
  Put(KeyEvent(entry, GDK_KEY_PRESS, GDK_KEY_v, GDK_CONTROL_MASK));
  RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "123456"; });
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"123456");

  // A text the program sets shows in the entry.
  SetWindowTextW(edit, u"99");
  RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "99"; });
}

TEST_F(GtkBackendTest, AMessageBoxIsAnsweredOnScreenWhileMessagesAreServed) {
  // Posted before the box opens and not served here, so the only loop that can deliver it is the
  // one that runs inside MessageBoxW.
  PostMessageW(window_, WM_USER + 5, 5, 0);
  bool servedBeforeAnswer = false;
  // MessageBoxW blocks, so the answer has to be arranged first. The function is called from the
  // loop; false means "not yet, ask again" and true ends it. It can refer to the test's local
  // variables because the box returns before they go.
  WhenReady([&] {
    std::vector<GtkWidget*> boxes = Toplevels(GTK_TYPE_MESSAGE_DIALOG);
    if (boxes.empty()) return false;
    servedBeforeAnswer = !seen_.messages.empty() && seen_.messages[0] == WM_USER + 5;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(boxes[0])), "Caption");
    // The Windows button ids serve as GTK's response numbers, so the button can be found by the id
    // that MessageBoxW will return.
    GtkWidget* no = gtk_dialog_get_widget_for_response(GTK_DIALOG(boxes[0]), IDNO);
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(boxes[0]), IDCANCEL), nullptr);
    if (no != nullptr) gtk_button_clicked(GTK_BUTTON(no));
    return true;
  });
  EXPECT_EQ(::MessageBoxW(window_, u"Disconnect now?", u"Caption", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
  EXPECT_TRUE(servedBeforeAnswer);
  EXPECT_TRUE(IsWindowEnabled(window_));
}

// A box that names a control of a window is modal to that window: the
// window takes no input while the box shows, and the box is its transient,
// kept above it by the desktop.
TEST_F(GtkBackendTest, ABoxIsModalToTheWindowOfTheControlItNames) {
  HWND button = CreateWindowExW(0, WC_BUTTONW, u"Delete", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, window_,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(9)), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  RunUntil([&] { return platform::ui::gtk::ShownWindow(*backend_, window_) != nullptr; });
  auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, window_));
  bool transientForTheWindow = false;
  bool modal = false;
  bool windowEnabled = true;
  WhenReady([&] {
    std::vector<GtkWidget*> boxes = Toplevels(GTK_TYPE_MESSAGE_DIALOG);
    if (boxes.empty()) return false;
    // The facts are noted while the box is up and compared after it has closed, as the window's
    // enabled state is different by then: off during the box, on after it.
    transientForTheWindow = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(boxes[0]))) == shown;
    modal = gtk_window_get_modal(GTK_WINDOW(boxes[0])) != FALSE;
    windowEnabled = IsWindowEnabled(window_) != FALSE;
    gtk_dialog_response(GTK_DIALOG(boxes[0]), IDOK);
    return true;
  });
  // The owner passed is the button, a child window. The box still has to attach itself to the
  // top-level window around it, which is what `shown` is.
  EXPECT_EQ(::MessageBoxW(button, u"Deleted.", u"Caption", MB_OK), IDOK);
  EXPECT_TRUE(transientForTheWindow);
  EXPECT_TRUE(modal);
  EXPECT_FALSE(windowEnabled);
  EXPECT_TRUE(IsWindowEnabled(window_));
}

// The program ends while a box shows (its exit arrives as a message the
// box's loop serves): the box closes at once as Cancel, and the exit's
// message comes once the box has returned.
TEST_F(GtkBackendTest, TheProgramsEndClosesTheBoxOnScreenAsCancel) {
  bool boxWasUp = false;
  WhenReady([&] {
    if (Toplevels(GTK_TYPE_MESSAGE_DIALOG).empty()) return false;
    boxWasUp = true;
    // Ends the box from inside its own loop and names the message that window_ is to get
    // afterwards.
    platform::windows::EndModalLoops(window_, WM_USER + 9, 0, 0);
    return true;
  });
  // A Yes/No box has no Cancel button to report, so its end without an answer comes back as IDNO.
  EXPECT_EQ(::MessageBoxW(window_, u"Delete it?", u"Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_TRUE(boxWasUp);
  // The box has returned, but GTK may have its removal from the screen still pending; these turns
  // finish it before the list of windows is read.
  Settle();
  EXPECT_TRUE(Toplevels(GTK_TYPE_MESSAGE_DIALOG).empty()) << "the box left the screen";
  EXPECT_TRUE(IsWindowEnabled(window_));
  RunUntilSeen(1);
  EXPECT_EQ(seen_.messages.back(), static_cast<UINT>(WM_USER + 9));
}

// What the person types after a box closes reaches the edit that had the
// focus before it, on a bare X server and under a window manager: the
// window the box concerned is active again, with its edit focused, and has
// the keyboard of the X server.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The parameter says whether openbox runs: false is the bare X server, where no one but the
// programs moves the keyboard focus, and true is a desktop whose window manager decides about it.
class KeysAfterABox : public GtkBackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeysAfterABox, ReachTheEditThatHadTheFocus) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  const bool windowManager = GetParam();
  if (windowManager && access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
  // Starts a program with its output thrown away and returns its process id, or -1 when it cannot
  // start. The arguments are taken by value because argv points into these strings, and the array
  // must end with a null. posix_spawn does not search the path, hence the full paths.
  auto spawn = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
    return pid;
  };
  pid_t wm = -1;
  if (windowManager) {
    wm = spawn({"/usr/bin/openbox", "--sm-disable"});
    ASSERT_GT(wm, 0);
    GdkScreen* screen = gdk_screen_get_default();
    // The process exists before it manages anything. Once this hint is announced on the root
    // window, openbox is at work and requests for the active window have someone to answer them.
    RunUntil([&] { return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")); });
  }
  // A window with an edit that has the focus, as the PIN dialog.
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.x = 60;
  t.y = 60;
  t.cx = 160;
  t.cy = 60;
  t.title = u"Code";
  DialogItemTemplate edit;
  edit.id = 7;
  edit.className = WC_EDITW;
  edit.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER;
  edit.x = 10;
  edit.y = 10;
  edit.cx = 80;
  edit.cy = 12;
  DialogItemTemplate cancel;
  cancel.id = IDCANCEL;
  cancel.className = WC_BUTTONW;
  cancel.text = u"Cancel";
  cancel.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  cancel.x = 100;
  cancel.y = 30;
  cancel.cx = 50;
  cancel.cy = 14;
  t.items = {edit, cancel};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, &PlainDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND field = GetDlgItem(dialog, 7);
  SetForegroundWindow(dialog);
  SetFocus(field);
  RunUntil([&] { return platform::ui::gtk::NativeEntry(*backend_, field) != nullptr; });
  auto* entry = static_cast<GtkWidget*>(platform::ui::gtk::NativeEntry(*backend_, field));
  // The person cancels and then refuses to leave: the box's No.
  WhenReady([&] {
    std::vector<GtkWidget*> boxes = Toplevels(GTK_TYPE_MESSAGE_DIALOG);
    // Being in the list is not enough here: the box must have been on screen, or it might be
    // answered before it had a chance to take the keyboard away, and nothing would have to be
    // given back.
    if (boxes.empty() || !gtk_widget_get_mapped(boxes[0])) return false;
    gtk_dialog_response(GTK_DIALOG(boxes[0]), IDNO);
    return true;
  });
  EXPECT_EQ(::MessageBoxW(dialog, u"Leave without the code?", u"Code", MB_YESNO | MB_ICONQUESTION), IDNO);
  // This is the window layer's idea of the focus, which is right as soon as the box returns. Where
  // the X server sends its keys is a separate matter and is waited for below.
  EXPECT_EQ(GetFocus(), field);

  // The window has the X server's keyboard again (the desktop's doing, so
  // waited for, at most five seconds).
  bool late = false;
  // One real-time limit for both waits that follow. When it runs out it sets the flag, which ends
  // the waits and lets the checks fail with a message instead of a test that hangs.
  guint bound = g_timeout_add(5000, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, dialog));
  ASSERT_NE(shown, nullptr);
  RunUntil([&] { return late || gtk_window_has_toplevel_focus(GTK_WINDOW(shown)); });
  EXPECT_TRUE(gtk_window_has_toplevel_focus(GTK_WINDOW(shown)));
  // Typed on the X server's keyboard, as a person types.
  pid_t typist = spawn({"/usr/bin/xdotool", "type", "--delay", "20", "12"});
  ASSERT_GT(typist, 0);
  // This thread blocks until xdotool has sent both keys. They are not lost: the X server's events
  // wait on the connection until the next RunUntil reads them.
  waitpid(typist, nullptr, 0);
  RunUntil([&] { return late || std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "12"; });
  // A source that has fired is already removed, and removing it again would make GLib complain. If
  // it has not fired it must go now, because it points at the local variable `late`.
  if (!late) g_source_remove(bound);
  WCHAR text[16] = {};
  GetWindowTextW(field, text, 16);
  EXPECT_EQ(std::u16string(text), u"12") << (windowManager ? "under openbox" : "without a window manager");
  DestroyWindow(dialog);
  if (wm > 0) {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  }
}

// Turns the two parameters into readable endings for the test names in place of the numbers 0 and
// 1.
INSTANTIATE_TEST_SUITE_P(Desktops, KeysAfterABox, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "UnderOpenbox" : "WithoutAWindowManager");
                         });

TEST_F(GtkBackendTest, APopupMenuShowsTheItemsStatesAndReturnsTheChosenCommand) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1298, u"&Open Wanderhawk");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | MF_CHECKED, 1297, u"Connect");
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 48, u"Diagnostics");
  // FALSE means that 1298 is a command id and not a position in the menu.
  SetMenuDefaultItem(menu, 1298, FALSE);
  std::vector<std::string> labels;
  std::vector<bool> sensitive, checked;
  // Arranges the answer to the next menu and so must be called before TrackPopupMenu, which
  // blocks. `wanted` is copied because the function runs after `choose` has returned; the lists it
  // fills belong to the test. A null `wanted` dismisses the menu.
  auto choose = [&](const char* wanted) {
    WhenReady([&, wanted] {
      std::vector<GtkWidget*> menus = Toplevels(GTK_TYPE_MENU);
      if (menus.empty()) return false;
      GList* items = gtk_container_get_children(GTK_CONTAINER(menus[0]));
      GtkWidget* pick = nullptr;
      labels.clear();
      for (GList* l = items; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
          // A separator adds a label but no states, so four labels go with three entries in
          // `sensitive` and `checked`.
          labels.push_back("-");
          continue;
        }
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        sensitive.push_back(gtk_widget_get_sensitive(item));
        checked.push_back(GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
        if (wanted != nullptr && labels.back() == wanted) pick = item;
      }
      g_list_free(items);
      if (pick != nullptr)
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menus[0]), pick, TRUE);
      else
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menus[0]));
      return true;
    });
  };
  choose("Connect");
  EXPECT_EQ(backend_->TrackPopupMenu(menu, TPM_RETURNCMD, POINT{100, 100}, window_), 1297u);
  // The ampersand that marks a mnemonic on Windows is an underscore in GTK, and the default item
  // is made bold with markup, which therefore appears in the label.
  EXPECT_EQ(labels, (std::vector<std::string>{"<b>_Open Wanderhawk</b>", "-", "Connect", "Diagnostics"}));  // default in bold
  EXPECT_EQ(sensitive, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));
  choose(nullptr);  // dismissed
  // A dismissed menu returns 0, so 0 cannot serve as the id of a command.
  EXPECT_EQ(backend_->TrackPopupMenu(menu, TPM_RETURNCMD, POINT{100, 100}, window_), 0u);
  DestroyMenu(menu);
}

// The desktop's title bar and its window menu are not the program's: Alt+Space
// (where the desktop leaves it to the window, as here with no window
// manager) and a right click in the window open the window's own system menu
// with the program's items, and the choice comes back as WM_SYSCOMMAND.
TEST_F(GtkBackendTest, AltSpaceAndARightClickOpenTheWindowsOwnSystemMenu) {
  // A multiple of 16, since the low four bits of WM_SYSCOMMAND's parameter belong to Windows, and
  // far below the system's own commands, which start at 0xF000.
  constexpr UINT kAbout = 16;
  HMENU system = GetSystemMenu(window_, FALSE);
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, kAbout, u"&About Wanderhawk Connect...");
  // The window layer opens the system menu itself and needs a way to show it; this hands it on to
  // the backend. The function holds the fixture's pointer, so it is taken back at the end of the
  // test.
  platform::windows::SetMenuTracker(
      [this](HMENU menu, HWND owner, POINT at) { return backend_->TrackPopupMenu(menu, 0, at, owner); });
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(gtk_widget_get_realized(area));
  std::vector<std::string> labels, greyed;
  // Used three times, once before each way of opening the menu. Both lists are cleared on every
  // opening, so the checks speak of the latest menu. A menu without the About item is dismissed,
  // as the loop it runs in would otherwise not end.
  auto chooseAbout = [&labels, &greyed] {
    WhenReady([&labels, &greyed] {
      std::vector<GtkWidget*> menus = Toplevels(GTK_TYPE_MENU);
      if (menus.empty()) return false;
      labels.clear();
      greyed.clear();
      GtkWidget* about = nullptr;
      GList* items = gtk_container_get_children(GTK_CONTAINER(menus[0]));
      for (GList* l = items; l != nullptr; l = l->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) continue;
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
        if (!gtk_widget_get_sensitive(GTK_WIDGET(l->data))) greyed.push_back(labels.back());
        if (labels.back() == "_About Wanderhawk Connect...") about = GTK_WIDGET(l->data);
      }
      g_list_free(items);
      if (about != nullptr)
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menus[0]), about, TRUE);
      else
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menus[0]));
      return true;
    });
  };

  chooseAbout();
  Put(KeyEvent(area, GDK_KEY_PRESS, GDK_KEY_space, GDK_MOD1_MASK));
  // The key that opens the menu causes no recorded message: the system key messages are not among
  // the kept kinds and SC_KEYMENU is left out on purpose. The first entry is therefore the choice
  // made in the menu.
  RunUntilSeen(1);
  EXPECT_EQ(seen_.messages[0], static_cast<UINT>(WM_SYSCOMMAND));
  EXPECT_EQ(seen_.params[0], kAbout);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "_Restore");
  EXPECT_EQ(labels.back(), "_About Wanderhawk Connect...");
  EXPECT_EQ(greyed, std::vector<std::string>{"_Restore"}) << "a window neither minimised nor maximised";

  // A fixed-size window offers neither Size nor Maximize.
  SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE);
  chooseAbout();
  Put(KeyEvent(area, GDK_KEY_PRESS, GDK_KEY_space, GDK_MOD1_MASK));
  RunUntilSeen(2);
  EXPECT_EQ(seen_.messages[1], static_cast<UINT>(WM_SYSCOMMAND));
  // The items stay in the menu but grey: the new style lacks the sizing frame and the maximise
  // box, and the window is still in its normal state, so Restore is grey too.
  EXPECT_EQ(greyed, (std::vector<std::string>{"_Restore", "_Size", "Ma_ximize"}));
  SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);

  chooseAbout();
  // The events are made for the left button and changed to 3, the right one, before they are put.
  // The second half of the click is needed as well, because Windows opens context menus on the
  // release.
  GdkEvent* press = ButtonEvent(area, GDK_BUTTON_PRESS, 150, 90);
  press->button.button = 3;
  GdkEvent* release = ButtonEvent(area, GDK_BUTTON_RELEASE, 150, 90);
  release->button.button = 3;
  Put(press);
  Put(release);
  RunUntilSeen(3);
  EXPECT_EQ(seen_.messages[2], static_cast<UINT>(WM_SYSCOMMAND));
  EXPECT_EQ(seen_.params[2], kAbout);
  platform::windows::SetMenuTracker(nullptr);
}

// A layered window's opacity goes to the desktop (the _NET_WM_WINDOW_OPACITY
// hint a compositor applies; without one, as here, the window looks opaque)
// at once, and the window's icon to its title bar.
TEST_F(GtkBackendTest, OpacityAndIconReachTheDesktop) {
  auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, window_));
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(gtk_widget_get_realized(shown));
  // Gives the hint's value, -1 when there is none and -2 when it is there in another form than one
  // 32-bit number, so that a failed check tells the cases apart.
  auto opacityHint = [&]() -> long {
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(gtk_widget_get_window(shown), gdk_atom_intern_static_string("_NET_WM_WINDOW_OPACITY"),
                          gdk_atom_intern_static_string("CARDINAL"), 0, 1, FALSE, &type, &format, &length, &data))
      return -1;  // none: opaque
    long value = format == 32 && length >= static_cast<gint>(sizeof(long)) ? *reinterpret_cast<long*>(data) : -2;
    g_free(data);
    return value;
  };
  EXPECT_EQ(opacityHint(), -1);
  // The style has to come first: on a window that is not layered SetLayeredWindowAttributes fails.
  SetWindowLongW(window_, GWL_EXSTYLE, WS_EX_LAYERED);
  ASSERT_TRUE(SetLayeredWindowAttributes(window_, 0, 64, LWA_ALPHA));
  EXPECT_NEAR(gtk_widget_get_opacity(shown), 64 / 255.0, 1e-6);
  // The hint is a fraction of 0xFFFFFFFF. For an alpha of 64 that is about 0x40404040, or 0.251.
  // The value arrives in a long that may be wider, so just its low 32 bits are used.
  EXPECT_NEAR(static_cast<double>(static_cast<unsigned long>(opacityHint()) & 0xFFFFFFFFul) / 0xFFFFFFFFul, 64 / 255.0,
              1e-3);
  // Taking the style away drops the opacity with it, and the hint must disappear rather than stay
  // behind.
  SetWindowLongW(window_, GWL_EXSTYLE, 0);
  EXPECT_EQ(gtk_widget_get_opacity(shown), 1.0);
  EXPECT_EQ(opacityHint(), -1) << "opaque again";

  EXPECT_EQ(gtk_window_get_icon(GTK_WINDOW(shown)), nullptr);
  HICON icon = LoadIconW(nullptr, IDI_ERROR);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  GdkPixbuf* pixbuf = gtk_window_get_icon(GTK_WINDOW(shown));
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  // The icon's centre, as the drawing layer draws it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(32, 32, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_IMAGE);
  COLORREF centre = GetPixel(dc, 16, 16);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // Four bytes per pixel, red first, then green, blue and alpha. With a row of 128 bytes the
  // centre, 16,16, is at 16 * 128 + 16 * 4 = 2112. The row length is asked for because rows may be
  // padded.
  const guchar* at = gdk_pixbuf_get_pixels(pixbuf) + 16 * gdk_pixbuf_get_rowstride(pixbuf) + 16 * 4;
  // The drawing layer is asked for the same point of the same icon, so the check depends on no
  // fixed colour.
  EXPECT_EQ(RGB(at[0], at[1], at[2]), centre & 0xFFFFFF);
  EXPECT_EQ(at[3], 0xFF);
}

TEST_F(GtkBackendTest, TheFileChooserReturnsThePathChosen) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("wh-chooser-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  WhenReady([&] {
    std::vector<GtkWidget*> choosers = Toplevels(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (choosers.empty()) return false;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(choosers[0]);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // The request's filter holds pairs of a text and a pattern, parted by bars and closed by two
    // of them. Its two pairs must give two filters. The list is freed here, the filters in it
    // belong to the chooser.
    EXPECT_EQ(g_slist_length(filters), 2u);
    g_slist_free(filters);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // Replaces the suggested name "report", so the path returned must come from the chooser and
    // not from the request.
    gtk_file_chooser_set_current_name(chooser, "report.txt");
    gtk_dialog_response(GTK_DIALOG(choosers[0]), GTK_RESPONSE_ACCEPT);
    return true;
  });
  platform::ui::FileDialogRequest request;
  request.owner = window_;
  request.save = true;
  request.filter = u"Text files (*.txt)|*.txt|All files (*.*)|*.*||";
  request.initialName = u"report";
  std::u16string path;
  ASSERT_TRUE(backend_->FileDialog(request, path));
  // Each UTF-16 unit is narrowed to one byte, which holds for the ASCII paths this test makes but
  // for no others.
  EXPECT_EQ(std::filesystem::path(std::string(path.begin(), path.end())), folder / "report.txt");
  std::filesystem::remove_all(folder);
}

// A stand-in status-notifier host: owns the watcher's name on the private
// session bus, records the items that register, and calls them as a panel
// does when a person clicks.
class Watcher {
 public:
  // Opens its own connection to the bus, so calls between it and the backend travel through the
  // bus as between two programs. Both ends are nevertheless served by this one thread's loop, and
  // for this reason nothing in the class waits for an answer after the setup.
  explicit Watcher(const std::string& address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ == nullptr) return;
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg name='service' type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::Call, nullptr, nullptr, {}};
    // The object is there before the name is asked for: a program that sees the name appear may
    // call it at once.
    object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &Watcher::Acquired, nullptr, this, nullptr);
  }
  // The name is given up first, so that no one is led to an object that is no longer registered;
  // the connection goes last because the other steps use it.
  ~Watcher() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    if (object_ != 0) g_dbus_connection_unregister_object(connection_, object_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  // Becomes true from the loop once the bus has granted the name, so a test has to turn the loop
  // before it can count on the watcher.
  bool acquired = false;
  // Where the item that registered last can be reached: the sender's name on the bus and its
  // object path. Empty until a registration has come in.
  std::string itemSender, itemPath;

  // Calls a method of the registered item without waiting for its answer.
  void CallItem(const char* method, GVariant* parameters) {
    g_dbus_connection_call(connection_, itemSender.c_str(), itemPath.c_str(), "org.kde.StatusNotifierItem", method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  // Asks for a property of the item; `reply` gets the answer (the item is
  // served by the thread that waits, so nothing here blocks).
  void AskItemProperty(const char* name, GVariant** reply, bool* answered) {
    struct Ask {
      GVariant** reply;
      bool* answered;
    };
    g_dbus_connection_call(
        connection_, itemSender.c_str(), itemPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* ask = static_cast<Ask*>(data);
          GVariant* outer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // A failed call leaves the caller's `reply` as it was, null in the tests, but `answered`
          // is still set below, so the wait ends and the check for null reports the failure.
          if (outer != nullptr) {
            g_variant_get(outer, "(v)", ask->reply);
            g_variant_unref(outer);
          }
          *ask->answered = true;
          delete ask;
        },
        new Ask{reply, answered});
  }

 private:
  static void Acquired(GDBusConnection*, const gchar*, gpointer data) { static_cast<Watcher*>(data)->acquired = true; }
  // The interface has a single method, so its name is not looked at.
  static void Call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    const gchar* path = nullptr;
    // The "&" borrows the string from `parameters`; it is copied into itemPath before those go.
    g_variant_get(parameters, "(&s)", &path);
    // The item passes just its path, so the address for later calls is taken from the bus, which
    // names the sender of each message.
    self->itemSender = sender;
    self->itemPath = path;
    // The method returns nothing, but the caller still gets an empty answer; without it the
    // registration would stay open until it timed out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

TEST_F(GtkBackendTest, TrayClicksFromAStatusNotifierHostBecomeTheWindowsTrayMessages) {
  if (XvfbEnvironment::BusAddress().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  platform::time::VirtualTimeScope virtualTime;  // no time passes between two clicks: a double click
  Watcher watcher(XvfbEnvironment::BusAddress());
  // The name must be on the bus before the icon is added, so that the tray finds a watcher when it
  // first looks for one and does not settle for XEmbed.
  RunUntil([&] { return watcher.acquired; });

  constexpr UINT kTrayMessage = WM_APP + 1;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window_;
  icon.uID = 1;
  icon.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  icon.uCallbackMessage = kTrayMessage;
  icon.hIcon = LoadIconW(nullptr, IDI_INFORMATION);
  const char16_t tip[] = u"Connected\nUMTS";
  std::copy(std::begin(tip), std::end(tip), icon.szTip);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
  EXPECT_STREQ(platform::ui::gtk::TrayKind(*backend_), "status-notifier");
  EXPECT_TRUE(backend_->TrayShown());
  // The registration is a call over the bus to an object of this very thread, so it arrives when
  // the loop turns and not inside Shell_NotifyIconW.
  RunUntil([&] { return !watcher.itemPath.empty(); });

  GVariant* tooltip = nullptr;
  GVariant* pixmap = nullptr;
  bool tooltipAnswered = false, pixmapAnswered = false;
  watcher.AskItemProperty("ToolTip", &tooltip, &tooltipAnswered);
  watcher.AskItemProperty("IconPixmap", &pixmap, &pixmapAnswered);
  RunUntil([&] { return tooltipAnswered && pixmapAnswered; });
  ASSERT_NE(tooltip, nullptr);
  const gchar* title = nullptr;
  const gchar* description = nullptr;
  // The four parts are an icon name, pictures, a title and a description; null skips the first
  // two. The tip's first line becomes the title and the second the description. The strings belong
  // to `tooltip`, which is released after they have been compared.
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &description);
  EXPECT_STREQ(title, "Connected");
  EXPECT_STREQ(description, "UMTS");
  g_variant_unref(tooltip);
  ASSERT_NE(pixmap, nullptr);
  EXPECT_EQ(g_variant_n_children(pixmap), 1u);
  g_variant_unref(pixmap);

  watcher.CallItem("Activate", g_variant_new("(ii)", 1200, 1010));
  // Each call gives two messages, so the totals are 2, 4 and 6. Waiting in between keeps the calls
  // in order, and as the virtual clock stands still the second click falls within the double-click
  // time.
  RunUntilSeen(2);
  watcher.CallItem("Activate", g_variant_new("(ii)", 1200, 1010));
  RunUntilSeen(4);
  watcher.CallItem("ContextMenu", g_variant_new("(ii)", 1201, 1011));
  RunUntilSeen(6);
  EXPECT_EQ(seen_.messages, std::vector<UINT>(6, kTrayMessage));
  EXPECT_EQ(seen_.lparams, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                                WM_RBUTTONDOWN, WM_RBUTTONUP}));
  // The first parameter of a tray message is the icon's uID, which is 1 here.
  EXPECT_EQ(seen_.params, std::vector<WPARAM>(6, 1));
  POINT cursor{};
  GetCursorPos(&cursor);
  // The position of the last call, the context menu's 1201,1011, and not the clicks' 1200,1010:
  // each action moves the cursor to its own place before its messages are handled.
  EXPECT_EQ(cursor.x, 1201);
  EXPECT_EQ(cursor.y, 1011);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
}

// The GTK window that shows `hwnd`, null when none does.
GtkWindow* ShownWindowOf(HWND hwnd) {
  // Searches GTK's own list of windows by the handle stored on each one and does not ask the
  // backend. The list is freed, the windows in it are borrowed.
  GtkWindow* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), "wh-hwnd") == hwnd) found = GTK_WINDOW(l->data);
  g_list_free(tops);
  return found;
}

// Tells what the desktop has done, as reported back to GDK, where IsIconic tells what the window
// layer believes. The test below compares the two. False also when there is no GTK window or it
// has not been realized.
bool ShownIconified(HWND hwnd) {
  GtkWindow* window = ShownWindowOf(hwnd);
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// Minimising needs a window manager: openbox runs for the test's length.
TEST_F(GtkBackendTest, AWindowMinimisedByTheProgramOrTheDesktopIsSoForBoth) {
  if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
  pid_t wm = -1;
  // Arrays and not literals, since posix_spawn takes pointers to characters that are not const.
  char program[] = "/usr/bin/openbox";
  char option[] = "--sm-disable";
  char* argv[] = {program, option, nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&wm, program, &quiet, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  GdkScreen* screen = gdk_screen_get_default();
  // openbox announces this hint once it manages windows. Before that a request to minimise would
  // find no one to carry it out.
  RunUntil([&] { return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN")); });
  RunUntil([&] { return ShownWindowOf(window_) != nullptr; });

  ShowWindow(window_, SW_MINIMIZE);
  RunUntil([&] { return ShownIconified(window_); });
  EXPECT_TRUE(IsIconic(window_));
  ShowWindow(window_, SW_RESTORE);
  // The desktop answers later, so the window's state on screen is waited for, while IsIconic
  // follows the program's own call at once.
  RunUntil([&] { return !ShownIconified(window_); });

  // The desktop's minimise button, then a task bar's restore.
  gtk_window_iconify(ShownWindowOf(window_));
  // Here the order is the other way round: the change starts on the desktop and the window layer
  // has to learn of it from an event.
  RunUntil([&] { return IsIconic(window_) != FALSE; });
  gtk_window_deiconify(ShownWindowOf(window_));
  RunUntil([&] { return IsIconic(window_) == FALSE; });
  // A window the program shows in front again comes back from the desktop's
  // minimising too.
  gtk_window_iconify(ShownWindowOf(window_));
  RunUntil([&] { return IsIconic(window_) != FALSE; });
  SetForegroundWindow(window_);
  RunUntil([&] { return !ShownIconified(window_) && IsIconic(window_) == FALSE; });

  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
}

// An X display with neither a status-notifier watcher nor an XEmbed tray
// shows no icon: a program that hid its window there could not be had back.
TEST_F(GtkBackendTest, AnIconNoTrayTookIsNotShown) {
  // An object of the test's own, apart from the one in the backend, so that icons and choices left
  // by other tests do not count.
  platform::ui::gtk::TrayIcons tray;
  platform::ui::TrayIconState icon;
  icon.hwnd = window_;
  icon.id = 7;
  icon.icon = LoadIconW(nullptr, IDI_INFORMATION);
  icon.tip = u"Connected";
  EXPECT_FALSE(tray.Shown()) << "no icon yet";
  ASSERT_TRUE(tray.Apply(platform::ui::TrayAction::kAdd, icon));
  // Kind names the way that is used, which the X display alone decides when there is no watcher.
  // Shown asks for more: a tray must have taken the icon, and none runs here. A program that may
  // hide its window has to go by Shown.
  ASSERT_STREQ(tray.Kind(), "xembed");
  // GTK has had its chance to find a tray.
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  EXPECT_FALSE(tray.Shown());
  // True because the icon was there to be removed, although no one could see it.
  EXPECT_TRUE(tray.Apply(platform::ui::TrayAction::kDelete, icon));
}

TEST_F(GtkBackendTest, TheWheelOverAListScrollsIt) {
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 200, 100, window_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(9)), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 150;
  col.pszText = const_cast<LPWSTR>(u"Name");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  // Twenty rows do not fit into a list 100 pixels high, so there is room to scroll to the
  // positions expected below.
  for (int i = 0; i < 20; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(u"row");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  RunUntil([&] { return gtk_widget_get_realized(area); });
  // Sends one wheel event at 60,60, inside the list. `dy` counts for GDK_SCROLL_SMOOTH, where it
  // is the number of notches; with the other directions the event itself means one notch.
  auto wheel = [&](GdkScrollDirection direction, double dy) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    event->scroll.x = 60;
    event->scroll.y = 60;
    event->scroll.direction = direction;
    event->scroll.delta_y = dy;
    event->scroll.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    Put(event);
  };
  auto top = [&] { return SendMessageW(list, LVM_GETTOPINDEX, 0, 0); };
  wheel(GDK_SCROLL_DOWN, 0);
  // One notch is three rows. From row 0 the first step leads to 3, the two smooth notches add 6
  // and lead to 9, and one notch up goes back to 6.
  RunUntil([&] { return top() == 3; });
  wheel(GDK_SCROLL_SMOOTH, 2.0);  // a smooth wheel's two notches
  RunUntil([&] { return top() == 9; });
  wheel(GDK_SCROLL_UP, 0);
  RunUntil([&] { return top() == 6; });
  DestroyWindow(list);
}


TEST_F(GtkBackendTest, AMultiLineEditIsATextViewWithACaretAndTheEditsFilters) {
  HWND edit = CreateWindowExW(0, WC_EDITW, u"",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_UPPERCASE | ES_WANTRETURN | WS_VSCROLL,
                              10, 10, 160, 60, window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(8)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  RunUntil([&] { return platform::ui::gtk::NativeEntry(*backend_, edit) != nullptr; });
  auto* view = static_cast<GtkWidget*>(platform::ui::gtk::NativeEntry(*backend_, edit));
  // The same function returns a text view for a multi-line edit and an entry for a single line, so
  // the kind has to be checked before the view's functions are used.
  ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
  RunUntil([&] { return gtk_widget_is_focus(view); });
  EXPECT_TRUE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  // The text is a copy that GLib allocated, so it is freed once the string has been made.
  auto shown = [&] {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
    std::string out = text;
    g_free(text);
    return out;
  };
  // Typed keys reach the edit first: its upper-case filter applies, Enter starts a line.
  for (guint key : {GDK_KEY_a, GDK_KEY_Return, GDK_KEY_b}) {
    Put(KeyEvent(view, GDK_KEY_PRESS, key));
    Put(KeyEvent(view, GDK_KEY_RELEASE, key));
  }
  // Enter is two characters in the edit, carriage return and line feed, and the view's buffer
  // holds both. This keeps the offsets of the two the same.
  RunUntil([&] { return shown() == "A\r\nB"; });
  WCHAR text[32] = {};
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"A\r\nB");
  // Text an input method commits, line break included, goes through the edit too.
  gtk_text_buffer_insert_at_cursor(buffer, "c\nd", -1);
  // The inserted "c\nd" comes back as "C\r\nD": letters become capitals and the single line feed
  // is made into the pair.
  RunUntil([&] { return shown() == "A\r\nBC\r\nD"; });
  // A selection made in the view is the edit's.
  GtkTextIter from, to;
  // In "A\r\nBC\r\nD" the B is at offset 3 and the end of the C at 5, so "BC" is selected. The
  // carriage return and the line feed count as one character each, in the view as in the edit.
  gtk_text_buffer_get_iter_at_offset(buffer, &from, 3);
  gtk_text_buffer_get_iter_at_offset(buffer, &to, 5);
  gtk_text_buffer_select_range(buffer, &to, &from);
  DWORD start = 0, end = 0;
  RunUntil([&] {
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start == 3 && end == 5;
  });
  // Read-only follows the edit.
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  RunUntil([&] { return !gtk_text_view_get_editable(GTK_TEXT_VIEW(view)); });
  DestroyWindow(edit);
}

// Another program on the same display, run while GLib's loop serves the
// clipboard: its standard output once it ended.
class OtherProgram {
 public:
  // The argument list gets the null that ends it here, so callers leave it out. Standard output is
  // always a pipe; standard input is one just when `input` is true, which Write needs.
  explicit OtherProgram(const std::vector<const char*>& argv, bool input) {
    std::vector<const char*> args = argv;
    args.push_back(nullptr);
    auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                               (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_NONE));
    process_ = g_subprocess_newv(args.data(), flags, nullptr);
  }
  // A program that was not read to its end may still be running, as xclip does while it owns the
  // clipboard, so it is stopped. The wait then collects it in either case.
  ~OtherProgram() {
    if (process_ == nullptr) return;
    if (!done_) g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  bool started() const { return process_ != nullptr; }
  // Closing the pipe matters as much as the text: xclip reads to the end of its input before it
  // offers the text to others.
  void Write(const std::string& text) {
    GOutputStream* in = g_subprocess_get_stdin_pipe(process_);
    g_output_stream_write_all(in, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
  }
  // Starts reading its output to the end; Done tells when it has.
  void ReadAll() {
    // Reading must not block, because the other program may be asking this process for the
    // clipboard at that moment, and the loop has to turn to answer it. The callback gets `this`,
    // so the object must outlive the reading.
    g_subprocess_communicate_utf8_async(
        process_, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<OtherProgram*>(data);
          gchar* out = nullptr;
          if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) && out)
            self->output_ = out;
          g_free(out);
          // Set after a failure too, with the output left empty, so that a wait for Done comes to
          // an end.
          self->done_ = true;
        },
        this);
  }
  bool Done() const { return done_; }
  const std::string& output() const { return output_; }

 private:
  GSubprocess* process_ = nullptr;
  bool done_ = false;
  std::string output_;
};

// Empty when the clipboard cannot be opened or holds no text, which lets a test ask again and
// again. The block stays the clipboard's: it is locked for the copy and not freed.
std::u16string ClipboardText() {
  std::u16string out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    out = static_cast<const char16_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

TEST_F(GtkBackendTest, CopiedTextReachesAnotherProgramAndItsTextIsPastedIntoAnEdit) {
  if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
  // Copied here, as the Diagnostics dialog copies its list.
  const std::u16string copied = u"APN\tinternet.example \u00e9t\u00e9";
  ASSERT_TRUE(OpenClipboard(window_));
  EmptyClipboard();
  // One more character than the text has, for the zero that ends it; the copy below takes that
  // zero along. The clipboard wants a movable block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(char16_t));
  std::copy_n(copied.c_str(), copied.size() + 1, static_cast<char16_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  // From here on the clipboard owns the block, which is why it is not freed.
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  CloseClipboard();
  {
    OtherProgram paste({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, false);
    ASSERT_TRUE(paste.started());
    paste.ReadAll();
    RunUntil([&] { return paste.Done(); });
    EXPECT_EQ(paste.output(), "APN\tinternet.example \xc3\xa9t\xc3\xa9");
  }
  // Copied in another program, pasted with Control+V into an edit here.
  HWND edit = CreateWindowExW(0, WC_EDITW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 20, window_,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(6)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  // With -quiet xclip stays in the foreground, so the process held here is the one that owns the
  // clipboard and can be stopped at the end of the test.
  OtherProgram copy({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, true);
  ASSERT_TRUE(copy.started());
  copy.Write("from xclip");
  // xclip takes the clipboard over at a time of its own, and until then the text copied above is
  // still there. Waiting for the new text makes sure that Control+V pastes the right one.
  RunUntil([&] { return ClipboardText() == u"from xclip"; });
  RunUntil([&] { return platform::ui::gtk::NativeEntry(*backend_, edit) != nullptr; });
  auto* entry = static_cast<GtkWidget*>(platform::ui::gtk::NativeEntry(*backend_, edit));
  RunUntil([&] { return gtk_widget_is_focus(entry); });
  Put(KeyEvent(entry, GDK_KEY_PRESS, GDK_KEY_v, GDK_CONTROL_MASK));
  RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "from xclip"; });
  // Control+A selects all of it.
  Put(KeyEvent(entry, GDK_KEY_PRESS, GDK_KEY_a, GDK_CONTROL_MASK));
  // Starts at 9 so that the 0 expected must really have been written. "from xclip" has 10
  // characters, so the selection runs from 0 to 10.
  DWORD start = 9, end = 0;
  RunUntil([&] {
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start == 0 && end == 10;
  });
  DestroyWindow(edit);
}

TEST_F(GtkBackendTest, AStatusBarPanesTipShowsOnScreenOnHoverAndGoesOnAClick) {
  platform::time::VirtualTimeScope virtualTime;
  HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | SBT_TOOLTIPS, 0, 0, 0, 0, window_,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(59393)), nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  // Right edges of the two panes: the first ends at 120 and -1 takes the second to the bar's end.
  // The tip belongs to pane 1, the second.
  int rights[] = {120, -1};
  SendMessageW(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rights));
  SendMessageW(bar, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(u"Excellent signal"));
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  RunUntil([&] { return gtk_widget_get_realized(area); });
  RECT pane{};
  SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&pane));
  POINT at{(pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2};
  // SB_GETRECT counts from the bar's corner, but the event is put into the parent's drawing
  // widget, so the centre of the pane is converted to the parent's client area.
  MapWindowPoints(bar, window_, &at, 1);
  GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
  move->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
  move->motion.x = at.x;
  move->motion.y = at.y;
  move->motion.time = GDK_CURRENT_TIME;
  gdk_event_set_device(move, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  Put(move);
  HWND tip = nullptr;
  RunUntil([&] {
    // The bar makes its tooltip itself and the test has no handle to it, so it is found among the
    // thread's top-level windows as the one that the bar owns.
    for (HWND top : platform::windows::GetThreadTopLevelWindows())
      if (GetWindow(top, GW_OWNER) == bar) tip = top;
    return tip != nullptr;
  });
  EXPECT_EQ(platform::ui::gtk::ShownWindow(*backend_, tip), nullptr) << "nothing before the delay";
  // Passes the delay by moving the virtual clock; up to here the tooltip exists in the window
  // layer without a window on screen.
  platform::time::Advance(500);
  GtkWidget* shown = nullptr;
  RunUntil([&] {
    shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, tip));
    return shown != nullptr && gtk_widget_get_mapped(shown);
  });
  WCHAR text[64] = {};
  GetWindowTextW(tip, text, 64);
  EXPECT_EQ(std::u16string(text), u"Excellent signal");
  // A popup window is left alone by the window manager, so the tip gets no title bar and takes no
  // focus.
  EXPECT_EQ(gtk_window_get_window_type(GTK_WINDOW(shown)), GTK_WINDOW_POPUP);
  Put(ButtonEvent(area, GDK_BUTTON_PRESS, at.x, at.y));
  Put(ButtonEvent(area, GDK_BUTTON_RELEASE, at.x, at.y));
  // The widget can still be asked after the click, so the tip is expected to be hidden and not
  // destroyed.
  RunUntil([&] { return !gtk_widget_get_visible(shown); });
  DestroyWindow(bar);
}

// Disabled and read-only edits on screen are drawn as the drawing layer draws
// them: on the parent's static background, the disabled one in grey text.
TEST_F(GtkBackendTest, DisabledAndReadOnlyEditsLookSoOnScreen) {
  struct Case {
    const char* label;
    DWORD style;
    bool enabled;
    COLORREF back;
    COLORREF text;
  };
  const Case cases[] = {
      {"enabled", 0, true, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)},
      {"read-only", ES_READONLY, true, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_WINDOWTEXT)},
      {"disabled", 0, false, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT)},
      {"disabled multi-line", ES_MULTILINE, false, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_GRAYTEXT)},
  };
  int y = 10;
  std::vector<HWND> edits;
  // The edits stand 45 pixels apart, enough for the multi-line one with its 40, so that none
  // covers the pixel read from another.
  for (const Case& c : cases) {
    HWND edit = CreateWindowExW(0, WC_EDITW, u"123", WS_CHILD | WS_VISIBLE | WS_BORDER | c.style, 10, y, 120,
                                (c.style & ES_MULTILINE) ? 40 : 20, window_, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    EnableWindow(edit, c.enabled ? TRUE : FALSE);
    edits.push_back(edit);
    y += 45;
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Case& c = cases[i];
    RunUntil([&] { return platform::ui::gtk::NativeEntry(*backend_, edits[i]) != nullptr; });
    auto* widget = static_cast<GtkWidget*>(platform::ui::gtk::NativeEntry(*backend_, edits[i]));
    // Its colours as GTK draws them in the widget's state now.
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // GTK's colours run from 0 to 1; adding a half rounds to the nearest of 256 steps, where
    // cutting off could miss the expected value by one.
    auto rgb = [](const GdkRGBA& c) {
      return RGB(static_cast<int>(c.red * 255 + 0.5), static_cast<int>(c.green * 255 + 0.5),
                 static_cast<int>(c.blue * 255 + 0.5));
    };
    // The native widget takes over the edit's state from the loop, so text colour and sensitivity
    // are waited for together before the screen is read.
    RunUntil([&] {
      GdkRGBA color;
      gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
      return rgb(color) == c.text && gtk_widget_is_sensitive(widget) == (c.enabled ? TRUE : FALSE);
    });
    // And the background a person sees, from the screen. On a busy machine
    // the server may not have drawn it yet: read again for a while (the
    // round trips of Settle wait for the server) until it shows.
    GtkWidget* area = AreaOf(window_);
    // Reads one pixel of the widget's background, or nothing when the screen cannot be read. It
    // runs Settle each time, so every try sees the newest picture.
    auto shown = [&]() -> std::optional<COLORREF> {
      Settle();
      GtkAllocation at;
      gtk_widget_get_allocation(widget, &at);
      GtkWidget* parent = gtk_widget_get_parent(widget);
      // A multi-line edit lies in a scrolled window, and what is seen of it is the size of that
      // window, not of the text view inside.
      if (GTK_IS_SCROLLED_WINDOW(parent)) gtk_widget_get_allocation(parent, &at);
      int ox = 0, oy = 0;
      gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
      // Reads from the root window, so the pixel is what the screen really shows there. Half the
      // width across and 3 rows down lies inside the border and away from the text "123" at the
      // left.
      GdkPixbuf* seen = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + at.x + at.width / 2,
                                                   oy + at.y + 3, 1, 1);
      if (seen == nullptr) return std::nullopt;
      const guchar* p = gdk_pixbuf_get_pixels(seen);
      const COLORREF color = RGB(p[0], p[1], p[2]);
      g_object_unref(seen);
      return color;
    };
    std::optional<COLORREF> color = shown();
    // Real time, not virtual: the wait is for the X server, which knows nothing of the test's
    // clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (color != c.back && std::chrono::steady_clock::now() < end) color = shown();
    ASSERT_TRUE(color.has_value()) << c.label;
    EXPECT_EQ(*color, c.back) << c.label;
  }
  for (HWND edit : edits) DestroyWindow(edit);
}

}  // namespace

// The desktop's panel (a work area smaller than the screen, published on the
// root window) reaches SPI_GETWORKAREA, and goes again.
TEST_F(GtkBackendTest, TheWorkAreaIsTheScreenLessTheDesktopsPanel) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(x);
  const long width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
  const Atom workArea = XInternAtom(x, "_NET_WORKAREA", False);
  // Asks anew each time, as a program does, so the waits below notice when the backend has taken
  // in the change.
  auto reported = [] {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
  };
  // Left, top, width and height: a panel 40 pixels high along the bottom edge. Xlib wants values
  // of format 32 as an array of long even where a long has 64 bits.
  long abovePanel[4] = {0, 0, width, height - 40};
  XChangeProperty(x, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(abovePanel), 4);
  // Sends the request now. RunUntil turns GLib's loop, and the news of the change comes back from
  // the X server as an event.
  XFlush(x);
  RunUntil([&] { return reported().bottom == height - 40; });
  EXPECT_EQ(reported().right, width);
  XDeleteProperty(x, root, workArea);
  XFlush(x);
  // With the property gone the whole screen counts again, so an old value must not be kept.
  RunUntil([&] { return reported().bottom == height; });
}

// A control that, as a link does, shows the hand over itself and adds its
// tooltip only when asked for the cursor (WM_SETCURSOR); it relays the mouse
// to its tooltip control itself.
struct LinkSeen {
  std::vector<LPARAM> setCursor;  // WM_SETCURSOR's hit-test code and mouse message
  HWND tip = nullptr;
  int moves = 0;
};
// Lends the record to LinkProc, which has no other way to it. While it is null the procedure
// behaves like any plain window.
LinkSeen* g_link = nullptr;

LRESULT CALLBACK LinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SETCURSOR && g_link != nullptr) {
    g_link->setCursor.push_back(lParam);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With this flag uId is the handle of the control itself, so the tool covers its whole area
    // and needs no rectangle.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = GetParent(hwnd);
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = const_cast<LPWSTR>(u"Operator support");
    // The cursor is asked for on each move, so the tool is added just when the tooltip has none
    // yet.
    if (SendMessageW(g_link->tip, TTM_GETTOOLCOUNT, 0, 0) == 0)
      SendMessageW(g_link->tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // TRUE says that the cursor is settled. Passed on to DefWindowProcW, the message would put the
    // arrow back.
    return TRUE;
  }
  if (msg == WM_MOUSEMOVE && g_link != nullptr) {
    ++g_link->moves;
    // The tooltip learns of the mouse just from what is relayed, so the message is put together
    // again from its parts. This works because WM_SETCURSOR comes before the move and has added
    // the tool by then.
    MSG relayed{hwnd, msg, wParam, lParam, 0, POINT{0, 0}};
    SendMessageW(g_link->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The cursor a person sees over the window's client area, as GDK set it.
GdkCursorType ShownCursor(GtkWidget* area) {
  GdkCursor* cursor = gdk_window_get_cursor(gtk_widget_get_window(area));
  // No cursor set is reported as a type that no check here expects, so it cannot pass for the
  // arrow or the hand.
  return cursor == nullptr ? GDK_CURSOR_IS_PIXMAP : gdk_cursor_get_cursor_type(cursor);
}

TEST_F(GtkBackendTest, ThePointerOverAWindowLetsItSetTheCursorAndAddItsTooltip) {
  platform::time::VirtualTimeScope virtualTime;
  LinkSeen seen;
  g_link = &seen;
  WNDCLASSW wc{};
  wc.lpfnWndProc = LinkProc;
  wc.lpszClassName = u"GtkBackendTestLink";
  RegisterClassW(&wc);
  HWND link = CreateWindowExW(0, u"GtkBackendTestLink", u"", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, window_, nullptr,
                              nullptr, nullptr);
  HWND button = CreateWindowExW(0, u"Button", u"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 80, 100, 28,
                                window_, nullptr, nullptr, nullptr);
  seen.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, window_,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(seen.tip, nullptr);
  GtkWidget* area = AreaOf(window_);
  ASSERT_NE(area, nullptr);
  RunUntil([&] { return gtk_widget_get_realized(area); });
  auto moveTo = [&](int x, int y) {
    GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
    move->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
    move->motion.x = x;
    move->motion.y = y;
    move->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(move, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    Put(move);
  };

  // Inside the link, which covers x 20 to 99 and y 20 to 49; the later point 60,94 is inside the
  // button, which starts at y 80.
  moveTo(60, 35);
  RunUntil([&] { return ShownCursor(area) == GDK_HAND2 && seen.moves > 0; });
  ASSERT_FALSE(seen.setCursor.empty());
  // The low word says which part of the window is under the pointer, the client area, and the high
  // word which mouse message gave rise to the question.
  EXPECT_EQ(seen.setCursor.front(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  platform::time::Advance(500);
  GtkWidget* shown = nullptr;
  RunUntil([&] {
    shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, seen.tip));
    return shown != nullptr && gtk_widget_get_mapped(shown);
  });
  WCHAR text[64] = {};
  GetWindowTextW(seen.tip, text, 64);
  EXPECT_EQ(std::u16string(text), u"Operator support");

  // Over a control whose class shows the arrow, the arrow is back.
  moveTo(60, 94);
  RunUntil([&] { return ShownCursor(area) == GDK_LEFT_PTR; });
  // A wait cursor shows at once, before the loop turns again (the thread is
  // about to be busy), and goes the same way.
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Compared without a turn of the loop in between: SetCursor has to reach the GDK window itself
  // and cannot leave it to a later event.
  EXPECT_EQ(ShownCursor(area), GDK_WATCH);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(ShownCursor(area), GDK_LEFT_PTR);
  // A window with the capture gets the moves but sets no cursor.
  seen.setCursor.clear();
  SetCapture(link);
  // The number of moves so far. An increase proves that the link got the new move, without which
  // an empty list of cursor questions would mean nothing.
  const int moves = seen.moves;
  moveTo(60, 35);
  RunUntil([&] { return seen.moves > moves; });
  ReleaseCapture();
  EXPECT_TRUE(seen.setCursor.empty());

  DestroyWindow(seen.tip);
  DestroyWindow(button);
  DestroyWindow(link);
  // `seen` is a local variable, so the pointer to it must not outlive the test; the windows whose
  // procedure uses it are destroyed before.
  g_link = nullptr;
}
