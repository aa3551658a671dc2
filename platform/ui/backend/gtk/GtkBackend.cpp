#include "platform/ui/backend/gtk/GtkBackend.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Windows.h"

namespace platform::ui::gtk {

namespace {

namespace win = platform::windows;

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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

// The virtual key of a GDK key, 0 for one the layer does not know.
UINT VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 0x0D;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_space: return 0x20;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return 0x10;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return 0x11;
    default: break;
  }
  guint upper = gdk_keyval_to_upper(keyval);
  if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) return upper;
  return 0;
}

// The character a key types, 0 for none (control keys that type one as on
// Windows: Enter, Backspace, Tab, Escape).
char16_t CharOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return u'\r';
    case GDK_KEY_BackSpace: return u'\b';
    case GDK_KEY_Tab: return u'\t';
    case GDK_KEY_Escape: return 0x1B;
    default: break;
  }
  guint32 c = gdk_keyval_to_unicode(keyval);
  return c >= 0x20 && c < 0xFFFF && c != 0x7F ? static_cast<char16_t>(c) : 0;
}

// The message queue as a GLib source: ready when the queue's event descriptor
// is readable or a timer is due.
struct QueueSource {
  GSource base;
  gpointer tag;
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
  *qs->woke = true;
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

class GtkBackend : public Backend {
 public:
  ~GtkBackend() override {
    for (auto& [hwnd, shown] : windows_) gtk_widget_destroy(shown.window);
    if (source_ != nullptr) {
      platform::time::RemoveAdvanceListener(advanceListener_);
      g_source_destroy(source_);
      g_source_unref(source_);
    }
  }

  const char* Name() const override { return "gtk"; }

  void TopLevelChanged(HWND /*hwnd*/, WindowChange /*change*/) override { Sync(); }

  bool NotifyIcon(TrayAction /*action*/, const TrayIconState& /*icon*/) override {
    if (!trayLogged_) {
      trayLogged_ = true;
      std::fprintf(stderr, "gtk: no tray icon is shown here; the main window is enough\n");
    }
    return false;
  }

  UINT TrackPopupMenu(HMENU /*menu*/, UINT /*flags*/, POINT /*at*/, HWND /*owner*/) override { return 0; }

  int MessageBox(const MessageBoxRequest& request) override { return MessageBoxDefaultButton(request.type); }

  bool FileDialog(const FileDialogRequest& /*request*/, std::u16string& /*path*/) override { return false; }

  bool Idle(HWND /*modalWindow*/) override {
    if (!Attach()) {
      ::WaitMessage();
      return true;
    }
    Sync();
    woke_ = false;
    while (!woke_) g_main_context_iteration(nullptr, TRUE);
    // Reset the descriptor: the loop looks at the whole queue next.
    std::uint64_t count;
    while (read(wakeFd_, &count, sizeof count) > 0) {
    }
    return true;
  }

 private:
  struct Shown {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    int width = 0;
    int height = 0;
    POINT clientOffset{0, 0};  // of the client area in the window rectangle
    bool visible = false;
  };

  bool Attach() {
    if (source_ != nullptr) return true;
    wakeFd_ = win::GetQueueWakeFd();
    if (wakeFd_ < 0) return false;
    source_ = g_source_new(&g_queueFuncs, sizeof(QueueSource));
    auto* qs = reinterpret_cast<QueueSource*>(source_);
    qs->woke = &woke_;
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

  // Brings the GtkWindows in line with the thread's top-level windows.
  void Sync() {
    std::vector<HWND> tops = win::GetThreadTopLevelWindows();
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (IsWindow(it->first)) {
        ++it;
        continue;
      }
      gtk_widget_destroy(it->second.window);
      it = windows_.erase(it);
    }
    for (HWND hwnd : tops) {
      bool visible = IsWindowVisible(hwnd) != FALSE;
      auto it = windows_.find(hwnd);
      if (it == windows_.end()) {
        if (!visible) continue;
        it = windows_.emplace(hwnd, Make(hwnd)).first;
      }
      Shown& shown = it->second;
      RECT window, client;
      GetWindowRect(hwnd, &window);
      GetClientRect(hwnd, &client);
      POINT origin{0, 0};
      ClientToScreen(hwnd, &origin);
      shown.clientOffset = POINT{origin.x - window.left, origin.y - window.top};
      int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
      if (width != shown.width || height != shown.height) {
        shown.width = width;
        shown.height = height;
        gtk_widget_set_size_request(shown.area, width, height);
      }
      gtk_window_set_title(GTK_WINDOW(shown.window), TitleOf(hwnd).c_str());
      if (visible && !shown.visible) {
        gtk_window_move(GTK_WINDOW(shown.window), window.left, window.top);
        gtk_widget_show_all(shown.window);
      } else if (!visible && shown.visible) {
        gtk_widget_hide(shown.window);
      }
      shown.visible = visible;
      if (visible) gtk_widget_queue_draw(shown.area);
    }
  }

  Shown Make(HWND hwnd) {
    Shown shown;
    shown.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_resizable(GTK_WINDOW(shown.window), FALSE);
    shown.area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(shown.area, TRUE);
    gtk_widget_add_events(shown.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                          GDK_KEY_RELEASE_MASK);
    gtk_container_add(GTK_CONTAINER(shown.window), shown.area);
    gpointer data = hwnd;
    g_signal_connect(shown.area, "draw", G_CALLBACK(&GtkBackend::OnDraw), this);
    g_object_set_data(G_OBJECT(shown.area), "wh-hwnd", data);
    g_object_set_data(G_OBJECT(shown.window), "wh-hwnd", data);
    g_signal_connect(shown.area, "button-press-event", G_CALLBACK(&GtkBackend::OnButton), this);
    g_signal_connect(shown.area, "button-release-event", G_CALLBACK(&GtkBackend::OnButton), this);
    g_signal_connect(shown.window, "key-press-event", G_CALLBACK(&GtkBackend::OnKey), this);
    g_signal_connect(shown.window, "key-release-event", G_CALLBACK(&GtkBackend::OnKey), this);
    g_signal_connect(shown.window, "delete-event", G_CALLBACK(&GtkBackend::OnDelete), this);
    gtk_widget_grab_focus(shown.area);
    return shown;
  }

  static HWND HwndOf(GtkWidget* widget) { return static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "wh-hwnd")); }

  static gboolean OnDraw(GtkWidget* area, cairo_t* cr, GtkBackend* self) {
    HWND hwnd = HwndOf(area);
    auto it = self->windows_.find(hwnd);
    if (it == self->windows_.end()) return FALSE;
    POINT offset = it->second.clientOffset;
    platform::gdi::UseWindowPixels(hwnd, [&](const unsigned char* pixels, int width, int height, int stride) {
      cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
      cairo_set_source_surface(cr, image, -offset.x, -offset.y);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_surface_destroy(image);
    });
    if (!self->screenshotTaken_ && !self->screenshotPath_.empty()) {
      self->screenshotTaken_ = true;
      g_idle_add(&GtkBackend::SaveScreen, self);  // once this frame is on the screen
    }
    return TRUE;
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
    if (!IsWindow(top) || event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
    bool down = event->type == GDK_BUTTON_PRESS;
    UINT msg;
    WPARAM keys;
    switch (event->button) {
      case 1: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; keys = down ? MK_LBUTTON : 0; break;
      case 3: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; keys = down ? MK_RBUTTON : 0; break;
      default: return TRUE;
    }
    gtk_widget_grab_focus(area);
    POINT p{static_cast<LONG>(event->x), static_cast<LONG>(event->y)};
    HWND target = TargetAt(top, p);
    PostMessageW(target, msg, keys, PointParam(p));
    return TRUE;
  }

  static gboolean OnKey(GtkWidget* window, GdkEventKey* event, GtkBackend* /*self*/) {
    HWND top = HwndOf(window);
    if (!IsWindow(top)) return TRUE;
    HWND focus = GetFocus();
    HWND target = focus != nullptr && GetAncestor(focus, GA_ROOT) == top ? focus : top;
    UINT vk = VirtualKey(event->keyval);
    bool down = event->type == GDK_KEY_PRESS;
    if (vk != 0) PostMessageW(target, down ? WM_KEYDOWN : WM_KEYUP, vk, down ? 1 : static_cast<LPARAM>(0xC0000001u));
    if (down && (event->state & GDK_CONTROL_MASK) == 0) {
      if (char16_t c = CharOf(event->keyval)) PostMessageW(target, WM_CHAR, c, 1);
    }
    return TRUE;
  }

  static gboolean OnDelete(GtkWidget* window, GdkEvent* /*event*/, GtkBackend* /*self*/) {
    HWND top = HwndOf(window);
    if (IsWindow(top)) PostMessageW(top, WM_CLOSE, 0, 0);
    return TRUE;  // the model decides; the window goes when it is destroyed
  }

  std::map<HWND, Shown> windows_;
  GSource* source_ = nullptr;
  int wakeFd_ = -1;
  platform::time::AdvanceListenerId advanceListener_{};
  bool woke_ = false;
  bool trayLogged_ = false;
  std::string screenshotPath_ = std::getenv("WH_UI_SCREENSHOT") != nullptr ? std::getenv("WH_UI_SCREENSHOT") : "";
  bool screenshotTaken_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeGtkBackend() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkBackend>();
}

void UseGtkWhenDisplayed() { SetOnScreenBackendFactory(&MakeGtkBackend); }

}  // namespace platform::ui::gtk
