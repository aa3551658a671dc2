#include "platform/ui/backend/gtk/GtkBackend.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/gtk/GtkClipboard.h"
#include "platform/ui/backend/gtk/GtkEdits.h"
#include "platform/ui/backend/gtk/GtkTray.h"
#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Scrolling.h"
#include "platform/windows/WorkArea.h"
#include "platform/windows/Windows.h"

// Last: the X11 headers define short names (None, Status, Bool) as macros.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace platform::ui::gtk {

namespace {

namespace win = platform::windows;
using detail::Utf8;

std::string TitleOf(HWND hwnd) {
  WCHAR buffer[512] = {};
  int n = GetWindowTextW(hwnd, buffer, 512);
  return Utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n > 0 ? n : 0));
}

LPARAM PointParam(POINT p) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) | (p.x & 0xFFFF));
}

// The deepest visible child of `top` under client point `p` (top's client
// coordinates); `p` comes back in that window's client coordinates.
HWND TargetAt(HWND top, POINT& p) {
  HWND target = top;
  for (;;) {
    HWND child = ChildWindowFromPoint(target, p);
    if (child == nullptr || child == target) return target;
    MapWindowPoints(target, child, &p, 1);
    target = child;
  }
}

WPARAM KeysOf(guint state) {
  WPARAM keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
  if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
  return keys;
}

// The message queue as a GLib source: ready when the queue's event descriptor
// is readable or a timer is due. Dispatching resets the descriptor (the
// loop that woke looks at the whole queue next) and marks the wake.
struct QueueSource {
  GSource base;
  gpointer tag;
  int fd;
  bool* woke;
};

gboolean QueuePrepare(GSource* /*source*/, gint* timeout) {
  DWORD wait = win::GetQueueWaitMs();
  // In virtual time only Advance moves the clock, and it wakes the descriptor.
  *timeout = wait == INFINITE || platform::time::IsVirtual() ? -1 : static_cast<gint>(std::min<DWORD>(wait, G_MAXINT));
  return wait == 0;
}

gboolean QueueCheck(GSource* source) {
  auto* qs = reinterpret_cast<QueueSource*>(source);
  return (g_source_query_unix_fd(source, qs->tag) & G_IO_IN) != 0 || win::GetQueueWaitMs() == 0;
}

gboolean QueueDispatch(GSource* source, GSourceFunc /*callback*/, gpointer /*data*/) {
  auto* qs = reinterpret_cast<QueueSource*>(source);
  std::uint64_t count;
  while (read(qs->fd, &count, sizeof count) > 0) {
  }
  *qs->woke = true;
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

// The desktop's work area: the screen less its panels. On X11 what the
// desktop publishes on the root window (_NET_WORKAREA, for the current
// desktop), read even where no window manager announces it (a panel may set
// it alone); else GDK's work area of the primary monitor.
RECT DesktopWorkArea() {
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    auto property = [&](const char* name, long count, std::vector<long>& values) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      values.clear();
      if (XGetWindowProperty(x, root, XInternAtom(x, name, False), 0, count, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) == Success &&
          type == XA_CARDINAL && format == 32 && data != nullptr) {
        auto* longs = reinterpret_cast<long*>(data);  // format 32 comes as longs
        values.assign(longs, longs + items);
      }
      if (data != nullptr) XFree(data);
    };
    std::vector<long> desktop, areas;
    property("_NET_CURRENT_DESKTOP", 1, desktop);
    property("_NET_WORKAREA", 4 * 64, areas);
    const std::size_t at = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]) * 4;
    if (at + 4 <= areas.size() && areas[at + 2] > 0 && areas[at + 3] > 0)
      return RECT{static_cast<LONG>(areas[at]), static_cast<LONG>(areas[at + 1]),
                  static_cast<LONG>(areas[at] + areas[at + 2]), static_cast<LONG>(areas[at + 1] + areas[at + 3])};
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return RECT{};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

void ShowWorkArea() {
  const RECT area = DesktopWorkArea();
  win::SetWorkArea(&area);
}

// A change of the root window's work area (a panel came, went or grew).
GdkFilterReturn OnRootProperty(GdkXEvent* native, GdkEvent* /*event*/, gpointer /*data*/) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type == PropertyNotify &&
      (event->xproperty.atom == XInternAtom(event->xproperty.display, "_NET_WORKAREA", True) ||
       event->xproperty.atom == XInternAtom(event->xproperty.display, "_NET_CURRENT_DESKTOP", True)))
    ShowWorkArea();
  return GDK_FILTER_CONTINUE;
}

bool HasCaption(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }

class GtkBackend : public Backend {
 public:
  GtkBackend() : thread_(std::this_thread::get_id()) {
    ShowWorkArea();
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      GdkWindow* root = gdk_get_default_root_window();
      gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
      gdk_window_add_filter(root, &OnRootProperty, nullptr);
    }
  }

  ~GtkBackend() override {
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      gdk_window_remove_filter(gdk_get_default_root_window(), &OnRootProperty, nullptr);
    win::SetWorkArea(nullptr);
    for (auto& [hwnd, shown] : windows_) {
      edits_.Forget(hwnd);
      gtk_widget_destroy(shown.window);
    }
    if (source_ != nullptr) {
      platform::time::RemoveAdvanceListener(advanceListener_);
      g_source_destroy(source_);
      g_source_unref(source_);
    }
  }

  const char* Name() const override { return "gtk"; }

  void TopLevelChanged(HWND hwnd, WindowChange change) override {
    if (std::this_thread::get_id() != thread_) return;  // windows of other threads are not shown
    switch (change) {
      case WindowChange::kInvalidated: {
        // What a window paints while it is being drawn (pending paints, its
        // frame) is in that very frame: drawing again would never rest.
        if (hwnd == drawing_) break;
        auto it = windows_.find(hwnd);
        if (it != windows_.end() && it->second.visible) gtk_widget_queue_draw(it->second.area);
        break;
      }
      case WindowChange::kDestroyed: Drop(hwnd); break;
      case WindowChange::kOpacity: {
        auto it = windows_.find(hwnd);
        if (it != windows_.end()) ShowOpacity(hwnd, it->second, true);
        break;
      }
      case WindowChange::kIcon: {
        auto it = windows_.find(hwnd);
        if (it != windows_.end()) ShowIcon(hwnd, it->second);
        break;
      }
      case WindowChange::kRaised: {
        // In front of the program's other windows, as SetForegroundWindow asks.
        SyncWindow(hwnd);
        auto it = windows_.find(hwnd);
        if (it != windows_.end() && it->second.visible) gtk_window_present(GTK_WINDOW(it->second.window));
        break;
      }
      default: SyncWindow(hwnd); break;
    }
  }

  bool NotifyIcon(TrayAction action, const TrayIconState& icon) override { return tray_.Apply(action, icon); }
  bool TrayShown() const override { return tray_.Shown(); }

  void CursorChanged(HCURSOR cursor) override {
    if (std::this_thread::get_id() != thread_) return;
    for (auto& [hwnd, shown] : windows_) ShowCursor(shown, cursor);
    // Now, not at the next turn of the loop: a wait cursor is set just before
    // the thread goes busy.
    gdk_display_flush(gdk_display_get_default());
  }

  UINT TrackPopupMenu(HMENU menu, UINT /*flags*/, POINT at, HWND /*owner*/) override {
    return detail::RunPopupMenu(menu, at, Serving());
  }

  int MessageBox(const MessageBoxRequest& request) override {
    // A program's first box may come before any window (a check at start).
    ScheduleScreenshot();
    return detail::RunMessageBox(request, GtkWindowOf(request.owner), Serving());
  }

  bool FileDialog(const FileDialogRequest& request, std::u16string& path) override {
    return detail::RunFileChooser(request, GtkWindowOf(request.owner), Serving(), path);
  }

  bool Idle(HWND /*modalWindow*/) override {
    if (!Attach()) {
      ::WaitMessage();
      return true;
    }
    Sync();
    woke_ = false;
    while (!woke_) g_main_context_iteration(nullptr, TRUE);
    return true;
  }

  // What the tests look at.
  GtkWidget* WindowOf(HWND hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.window;
  }
  const NativeEdits& Edits() const { return edits_; }
  const TrayIcons& Tray() const { return tray_; }

 private:
  struct Shown {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* area = nullptr;
    int width = 0;
    int height = 0;
    POINT clientOffset{0, 0};  // of the client area in the window rectangle
    POINT placed{0, 0};        // where a window without caption was last moved
    bool visible = false;
    bool iconic = false;  // as the desktop last showed it
  };

  bool Attach() {
    if (source_ != nullptr) return true;
    wakeFd_ = win::GetQueueWakeFd();
    if (wakeFd_ < 0) return false;
    source_ = g_source_new(&g_queueFuncs, sizeof(QueueSource));
    auto* qs = reinterpret_cast<QueueSource*>(source_);
    qs->woke = &woke_;
    qs->fd = wakeFd_;
    qs->tag = g_source_add_unix_fd(source_, wakeFd_, G_IO_IN);
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, nullptr);
    // A timer may fall due when another thread moves a virtual clock.
    int fd = wakeFd_;
    advanceListener_ = platform::time::AddAdvanceListener([fd] {
      std::uint64_t one = 1;
      if (write(fd, &one, sizeof one) < 0) {
        // Already readable (the counter is full): the loop wakes anyway.
      }
    });
    return true;
  }

  // The modal loop of message boxes, file choosers and popup menus: the
  // thread's messages are handled meanwhile, as in Windows' own loops.
  // The loop also ends when the program's end ends it (ModalLoop.h); false
  // then, as for WM_QUIT.
  detail::Serve Serving() {
    return [this](const std::function<bool()>& done) {
      Attach();
      const win::ModalLoop* loop = win::CurrentModalLoop();
      while (!done()) {
        if (loop != nullptr && loop->Ended()) return false;
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
          }
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
          continue;
        }
        Sync();
        g_main_context_iteration(nullptr, TRUE);
      }
      return true;
    };
  }

  GtkWindow* GtkWindowOf(HWND hwnd) const {
    if (hwnd == nullptr || !IsWindow(hwnd)) return nullptr;
    auto it = windows_.find(GetAncestor(hwnd, GA_ROOT));
    return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
  }

  // The layered window's opacity. The desktop applies it where a compositor
  // runs (without one, as under a bare Xvfb, the window stays opaque). A fade
  // runs its steps inside one message: what GTK has pending (the window's
  // first frame) is done and the display flushed at each step, so that each
  // reaches the screen.
  static void ShowOpacity(HWND hwnd, Shown& shown, bool now) {
    double opacity = win::GetWindowOpacity(hwnd) / 255.0;
    if (gtk_widget_get_opacity(shown.window) == opacity) return;
    gtk_widget_set_opacity(shown.window, opacity);
    if (!now) return;
    for (int turn = 0; turn < 20 && g_main_context_iteration(nullptr, FALSE); ++turn) {
    }
    gdk_display_flush(gdk_display_get_default());
  }

  // The cursor over the window's client area (the native edits show their
  // own): the desktop's cursor of the same look, or none.
  static void ShowCursor(Shown& shown, HCURSOR cursor) {
    gtk_widget_realize(shown.area);
    GdkWindow* window = gtk_widget_get_window(shown.area);
    GdkCursor* shape = detail::DesktopCursor(cursor);
    if (window != nullptr && gdk_window_get_cursor(window) != shape) gdk_window_set_cursor(window, shape);
  }

  // The title bar's icon: WM_SETICON's, else the class's.
  static void ShowIcon(HWND hwnd, Shown& shown) {
    GdkPixbuf* icon = detail::IconPixbuf(win::GetWindowIcon(hwnd));
    gtk_window_set_icon(GTK_WINDOW(shown.window), icon);
    if (icon != nullptr) g_object_unref(icon);
  }

  void Drop(HWND hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    edits_.Forget(hwnd);
    gtk_widget_destroy(it->second.window);
    windows_.erase(it);
  }

  // Brings the GtkWindows in line with the thread's top-level windows.
  void Sync() {
    for (auto it = windows_.begin(); it != windows_.end();) {
      HWND hwnd = (it++)->first;
      if (!IsWindow(hwnd)) Drop(hwnd);
    }
    for (HWND hwnd : win::GetThreadTopLevelWindows()) SyncWindow(hwnd);
  }

  void SyncWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return Drop(hwnd);
    bool visible = IsWindowVisible(hwnd) != FALSE;
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) {
      if (!visible) return;
      it = windows_.emplace(hwnd, Make(hwnd)).first;
      ShowCursor(it->second, GetCursor());
      ShowIcon(hwnd, it->second);
      ShowOpacity(hwnd, it->second, false);
    }
    Shown& shown = it->second;
    RECT window, client;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    shown.clientOffset = POINT{origin.x - window.left, origin.y - window.top};
    int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    bool resized = width != shown.width || height != shown.height;
    if (resized) {
      shown.width = width;
      shown.height = height;
      gtk_widget_set_size_request(shown.area, width, height);
    }
    std::string title = TitleOf(hwnd);
    const char* shownTitle = gtk_window_get_title(GTK_WINDOW(shown.window));
    if (shownTitle == nullptr || title != shownTitle) gtk_window_set_title(GTK_WINDOW(shown.window), title.c_str());
    // The person's frame is the desktop's; the model's position is where its
    // client area lands below the frame's own decoration.
    // Only a change goes to the X server: a window at rest sends it nothing.
    if (!HasCaption(hwnd) && (origin.x != shown.placed.x || origin.y != shown.placed.y || !shown.visible)) {
      shown.placed = origin;
      gtk_window_move(GTK_WINDOW(shown.window), origin.x, origin.y);
    }
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    if (enabled != (gtk_widget_get_sensitive(shown.fixed) != FALSE)) gtk_widget_set_sensitive(shown.fixed, enabled);
    if (visible && !shown.visible) {
      if (HasCaption(hwnd)) gtk_window_move(GTK_WINDOW(shown.window), window.left, window.top);
      HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_HWNDPARENT));
      if (GtkWindow* parent = GtkWindowOf(owner))
        if (parent != GTK_WINDOW(shown.window)) gtk_window_set_transient_for(GTK_WINDOW(shown.window), parent);
      gtk_widget_show_all(shown.window);
    } else if (!visible && shown.visible) {
      gtk_widget_hide(shown.window);
    }
    bool appeared = visible && !shown.visible;
    shown.visible = visible;
    // Minimised by the model (ShowWindow): the desktop iconifies the window,
    // and restores it when the model does.
    bool iconic = visible && IsIconic(hwnd) != FALSE;
    if (iconic != shown.iconic) {
      shown.iconic = iconic;
      if (iconic) gtk_window_iconify(GTK_WINDOW(shown.window));
      else gtk_window_deiconify(GTK_WINDOW(shown.window));
    }
    if (visible) {
      edits_.Sync(hwnd, shown.fixed);
      // Keys follow the model's focus: off an entry once the focus left its edit.
      HWND focus = GetFocus();
      if (focus != nullptr && GetAncestor(focus, GA_ROOT) == hwnd && edits_.EntryOf(focus) == nullptr &&
          !gtk_widget_is_focus(shown.area))
        gtk_widget_grab_focus(shown.area);
      // New pixels come with the window layer's report of a paint; here only
      // a window that appeared or changed size is drawn.
      if (appeared || resized) gtk_widget_queue_draw(shown.area);
    }
  }

  Shown Make(HWND hwnd) {
    Shown shown;
    // Windows without a caption (tooltips, popups) are placed exactly and
    // not decorated by the window manager.
    bool framed = HasCaption(hwnd);
    shown.window = gtk_window_new(framed ? GTK_WINDOW_TOPLEVEL : GTK_WINDOW_POPUP);
    gtk_window_set_resizable(GTK_WINDOW(shown.window), FALSE);
    if (!framed) gtk_window_set_type_hint(GTK_WINDOW(shown.window), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    if (framed) Decorate(hwnd, GTK_WINDOW(shown.window));
    shown.fixed = gtk_fixed_new();
    shown.area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(shown.area, TRUE);
    gtk_widget_add_events(shown.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK |
                                          GDK_SMOOTH_SCROLL_MASK);
    gtk_fixed_put(GTK_FIXED(shown.fixed), shown.area, 0, 0);
    gtk_container_add(GTK_CONTAINER(shown.window), shown.fixed);
    gpointer data = hwnd;
    g_signal_connect(shown.area, "draw", G_CALLBACK(&GtkBackend::OnDraw), this);
    g_object_set_data(G_OBJECT(shown.area), "wh-hwnd", data);
    g_object_set_data(G_OBJECT(shown.window), "wh-hwnd", data);
    g_signal_connect(shown.area, "button-press-event", G_CALLBACK(&GtkBackend::OnButton), this);
    g_signal_connect(shown.area, "button-release-event", G_CALLBACK(&GtkBackend::OnButton), this);
    g_signal_connect(shown.area, "motion-notify-event", G_CALLBACK(&GtkBackend::OnMotion), this);
    g_signal_connect(shown.area, "scroll-event", G_CALLBACK(&GtkBackend::OnScroll), this);
    g_signal_connect(shown.area, "key-press-event", G_CALLBACK(&GtkBackend::OnKey), this);
    g_signal_connect(shown.area, "key-release-event", G_CALLBACK(&GtkBackend::OnKey), this);
    g_signal_connect(shown.window, "delete-event", G_CALLBACK(&GtkBackend::OnDelete), this);
    g_signal_connect(shown.window, "window-state-event", G_CALLBACK(&GtkBackend::OnWindowState), this);
    gtk_widget_grab_focus(shown.area);
    return shown;
  }

  // What the desktop's title bar offers is what the window's style allows:
  // a dialog without a minimise box is shown as a dialog, a minimise box
  // only with WS_MINIMIZEBOX, never a maximise box (the model's windows keep
  // their size), the close box with WS_SYSMENU.
  static void Decorate(HWND hwnd, GtkWindow* window) {
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    const bool minimisable = (style & WS_MINIMIZEBOX) != 0;
    if (win::IsDialogWindow(hwnd) && !minimisable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_deletable(window, (style & WS_SYSMENU) != 0);
    gtk_widget_realize(GTK_WIDGET(window));
    int functions = GDK_FUNC_MOVE;
    if (minimisable) functions |= GDK_FUNC_MINIMIZE;
    if (style & WS_SYSMENU) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(window)), static_cast<GdkWMFunction>(functions));
  }

  static HWND HwndOf(GtkWidget* widget) { return static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "wh-hwnd")); }

  static gboolean OnDraw(GtkWidget* area, cairo_t* cr, GtkBackend* self) {
    HWND hwnd = HwndOf(area);
    auto it = self->windows_.find(hwnd);
    if (it == self->windows_.end()) return FALSE;
    POINT offset = it->second.clientOffset;
    HWND outer = std::exchange(self->drawing_, hwnd);
    platform::gdi::UseWindowPixels(hwnd, [&](const unsigned char* pixels, int width, int height, int stride) {
      cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
      cairo_set_source_surface(cr, image, -offset.x, -offset.y);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_surface_destroy(image);
    });
    self->drawing_ = outer;
    ++self->draws_;
    self->ScheduleScreenshot();
    return TRUE;
  }

  // Once the first window or message box and a tray's answer are on the
  // screen, or later where WH_UI_SCREENSHOT_DELAY says (milliseconds: a
  // program that first has to find its device is pictured once it has), the
  // screen is saved where WH_UI_SCREENSHOT says.
  void ScheduleScreenshot() {
    if (screenshotTaken_ || screenshotPath_.empty()) return;
    screenshotTaken_ = true;
    g_timeout_add(ScreenshotDelayMs(), &GtkBackend::SaveScreen, this);
  }

  static guint ScreenshotDelayMs() {
    const char* text = std::getenv("WH_UI_SCREENSHOT_DELAY");
    if (text == nullptr || *text == 0) return 300;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end == 0 && value <= 15000 ? static_cast<guint>(value) : 300;
  }

  // Saves the whole screen (what a person sees, window manager included) as
  // a PNG where WH_UI_SCREENSHOT says: scripts/screenshot uses it.
  static gboolean SaveScreen(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    std::string partial = self->screenshotPath_ + ".part";
    GError* error = nullptr;
    if (picture == nullptr || !gdk_pixbuf_save(picture, partial.c_str(), "png", &error, nullptr) ||
        std::rename(partial.c_str(), self->screenshotPath_.c_str()) != 0) {
      std::fprintf(stderr, "gtk: the screen cannot be saved to %s: %s\n", self->screenshotPath_.c_str(),
                   error != nullptr ? error->message : "no picture");
    }
    if (error != nullptr) g_error_free(error);
    if (picture != nullptr) g_object_unref(picture);
    return G_SOURCE_REMOVE;
  }

  static gboolean OnButton(GtkWidget* area, GdkEventButton* event, GtkBackend* /*self*/) {
    HWND top = HwndOf(area);
    if (!IsWindow(top) || event->type == GDK_3BUTTON_PRESS) return TRUE;
    bool twice = event->type == GDK_2BUTTON_PRESS;
    bool down = event->type == GDK_BUTTON_PRESS || twice;
    UINT msg;
    WPARAM keys = KeysOf(event->state);
    switch (event->button) {
      case 1:
        msg = twice ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        keys = down ? (keys | MK_LBUTTON) : (keys & ~static_cast<WPARAM>(MK_LBUTTON));
        break;
      case 3:
        if (twice) return TRUE;
        msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        keys = down ? (keys | MK_RBUTTON) : (keys & ~static_cast<WPARAM>(MK_RBUTTON));
        break;
      default: return TRUE;
    }
    if (down) gtk_widget_grab_focus(area);
    SetCursorPos(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    POINT p{static_cast<LONG>(event->x), static_cast<LONG>(event->y)};
    HWND target = GetCapture() != nullptr && GetAncestor(GetCapture(), GA_ROOT) == top ? GetCapture() : nullptr;
    if (target != nullptr)
      MapWindowPoints(top, target, &p, 1);
    else
      target = TargetAt(top, p);
    if (down) win::SendSetCursor(target, msg);
    PostMessageW(target, msg, keys, PointParam(p));
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget* area, GdkEventMotion* event, GtkBackend* /*self*/) {
    HWND top = HwndOf(area);
    if (!IsWindow(top)) return TRUE;
    SetCursorPos(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    POINT p{static_cast<LONG>(event->x), static_cast<LONG>(event->y)};
    HWND target = GetCapture() != nullptr && GetAncestor(GetCapture(), GA_ROOT) == top ? GetCapture() : nullptr;
    if (target != nullptr)
      MapWindowPoints(top, target, &p, 1);
    else
      target = TargetAt(top, p);
    win::SendSetCursor(target, WM_MOUSEMOVE);
    PostMessageW(target, WM_MOUSEMOVE, KeysOf(event->state), PointParam(p));
    return TRUE;
  }

  // The wheel turns the window under the pointer (as Windows 10 does, not
  // only the focused one): WM_MOUSEWHEEL with WHEEL_DELTA a notch, a smooth
  // wheel's or touchpad's fractions in proportion; sideways turns are left out.
  static gboolean OnScroll(GtkWidget* area, GdkEventScroll* event, GtkBackend* /*self*/) {
    HWND top = HwndOf(area);
    if (!IsWindow(top)) return TRUE;
    double notches = 0;
    switch (event->direction) {
      case GDK_SCROLL_UP: notches = 1; break;
      case GDK_SCROLL_DOWN: notches = -1; break;
      case GDK_SCROLL_SMOOTH: notches = -event->delta_y; break;
      default: return TRUE;
    }
    auto delta = static_cast<int>(notches * WHEEL_DELTA);
    if (delta == 0) return TRUE;
    SetCursorPos(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
    POINT p{static_cast<LONG>(event->x), static_cast<LONG>(event->y)};
    HWND target = TargetAt(top, p);
    POINT screen{static_cast<LONG>(event->x_root), static_cast<LONG>(event->y_root)};
    PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(KeysOf(event->state), static_cast<WORD>(static_cast<short>(delta))),
                 PointParam(screen));
    return TRUE;
  }

  static gboolean OnKey(GtkWidget* area, GdkEventKey* event, GtkBackend* /*self*/) {
    HWND top = HwndOf(area);
    if (!IsWindow(top)) return TRUE;
    HWND focus = GetFocus();
    detail::PostKey(focus != nullptr && GetAncestor(focus, GA_ROOT) == top ? focus : top, event);
    return TRUE;
  }

  // The desktop minimised or restored the window (its title bar, a task
  // bar): the model follows, so IsIconic and WM_SIZE tell the program.
  static gboolean OnWindowState(GtkWidget* window, GdkEventWindowState* event, GtkBackend* self) {
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
    const bool iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    HWND top = HwndOf(window);
    auto it = self->windows_.find(top);
    if (it != self->windows_.end()) it->second.iconic = iconic;
    if (IsWindow(top) && (IsIconic(top) != FALSE) != iconic) ShowWindow(top, iconic ? SW_MINIMIZE : SW_RESTORE);
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget* window, GdkEvent* /*event*/, GtkBackend* /*self*/) {
    HWND top = HwndOf(window);
    if (IsWindow(top)) PostMessageW(top, WM_CLOSE, 0, 0);
    return TRUE;  // the model decides; the window goes when it is destroyed
  }

  std::thread::id thread_;
  std::map<HWND, Shown> windows_;
  NativeEdits edits_;
  TrayIcons tray_;
  DesktopTextClipboard clipboard_;  // the window layer's clipboard reaches the desktop's
  GSource* source_ = nullptr;
  int wakeFd_ = -1;
  platform::time::AdvanceListenerId advanceListener_{};
  bool woke_ = false;
  HWND drawing_ = nullptr;  // the window OnDraw is drawing
  std::string screenshotPath_ = std::getenv("WH_UI_SCREENSHOT") != nullptr ? std::getenv("WH_UI_SCREENSHOT") : "";
  bool screenshotTaken_ = false;

 public:
  int draws_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeGtkBackend() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The desktop's double-click time, for the tray's clicks and the program's own.
  gint doubleClickMs = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
  if (doubleClickMs > 0) SetDoubleClickTime(static_cast<UINT>(doubleClickMs));
  return std::make_unique<GtkBackend>();
}

void UseGtkWhenDisplayed() { SetOnScreenBackendFactory(&MakeGtkBackend); }

void* ShownWindow(Backend& backend, HWND hwnd) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  return gtk != nullptr ? gtk->WindowOf(hwnd) : nullptr;
}

std::vector<RECT> NativeRects(Backend& backend, HWND hwnd) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  return gtk != nullptr ? gtk->Edits().Covered(hwnd) : std::vector<RECT>{};
}

void* NativeEntry(Backend& backend, HWND edit) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  return gtk != nullptr ? gtk->Edits().EntryOf(edit) : nullptr;
}

const char* TrayKind(Backend& backend) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  return gtk != nullptr ? gtk->Tray().Kind() : "none";
}

int DrawCount(Backend& backend) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  return gtk != nullptr ? gtk->draws_ : 0;
}

}  // namespace platform::ui::gtk
