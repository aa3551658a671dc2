/*
 * Shows the program's tray icons on whatever the desktop offers and turns clicks on them into
 * Windows mouse messages. Apply is the way in: Detect picks the host on the first call, either a
 * status-notifier watcher on the session bus or GTK's status icon on X11, and Apply then creates,
 * changes or removes an Item. On the bus the host reads an item's properties when it wants them,
 * so changes are only announced. Clicks from both hosts end in Item::Post.
 */
#include "platform/ui/backend/gtk/GtkTray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Windows.h"

namespace platform::ui::gtk {

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// The status-notifier item interface, as the desktops' hosts read it.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The tip's first line is the title, the rest the description.
std::pair<std::string, std::string> TipLines(const std::u16string& tip) {
  // "Network\nConnected\n5 bars" gives the title "Network" and the description "Connected\n5
  // bars": only the first line break splits. A tip without one has an empty description.
  std::size_t newline = tip.find(u'\n');
  if (newline == std::u16string::npos) return {detail::Utf8(tip), ""};
  return {detail::Utf8(tip.substr(0, newline)), detail::Utf8(tip.substr(newline + 1))};
}

// Looks for a bus before GIO is asked to connect. An empty variable counts as unset, and the
// socket is only tested for existence, so connecting can still fail.
bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  // The per-user bus of systemd's session; never an autolaunched one.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime != '\0' && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

}  // namespace

// One icon, keyed in items_ by window and id. Its address is handed to GDBus and to GTK's signals,
// so it must not move while it is shown; items_ holds it through a unique_ptr for that.
struct TrayIcons::Item {
  TrayIconState state;
  // Tick count of the last first click; it counts only while clickPending is set.
  DWORD lastClick = 0;
  bool clickPending = false;  // a click that a second one would make a double click
  // On a status-notifier host.
  GDBusConnection* bus = nullptr;
  // 0 until the object is exported, and still 0 if that failed. Emit and the clean-up code test
  // it.
  guint registration = 0;
  std::string path;
  // On an XEmbed tray.
  GtkStatusIcon* status = nullptr;

  void Post(UINT mouse) const { PostTrayEvent(state.hwnd, state.id, mouse); }

  // The host reports single activations, so double clicks are worked out here. With a limit of 500
  // ms, clicks at 1000, 1300 and 1400 give down and up, double click and up, then down and up
  // again, as the second click cleared clickPending.
  void Click(int x, int y) {
    // Set before the messages are posted, so the position is in place when the window handles
    // them.
    SetCursorPos(x, y);
    DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (clickPending && now - lastClick <= GetDoubleClickTime()) {
      clickPending = false;
      Post(WM_LBUTTONDBLCLK);
    } else {
      clickPending = true;
      lastClick = now;
      Post(WM_LBUTTONDOWN);
    }
    Post(WM_LBUTTONUP);
  }

  void Context(int x, int y) const {
    SetCursorPos(x, y);
    Post(WM_RBUTTONDOWN);
    Post(WM_RBUTTONUP);
  }

  // Takes over a floating `parameters` in either case: the emit call consumes it, and the last
  // branch sinks and frees it when the item is not on the bus.
  void Emit(const char* signal, GVariant* parameters = nullptr) const {
    if (bus != nullptr && registration != 0)
      g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.kde.StatusNotifierItem", signal, parameters,
                                    nullptr);
    else if (parameters != nullptr)
      g_variant_unref(g_variant_ref_sink(parameters));
  }
};

namespace {

using Item = TrayIcons::Item;

// An array of at most one picture. Without an icon it is empty, which is why the builder gets its
// type up front.
GVariant* PixmapVariant(HICON icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  std::vector<unsigned char> argb = detail::IconArgb(icon);
  if (!argb.empty()) {
    // The bytes are copied into the variant, so the vector may go when the function returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", detail::kIconSize, detail::kIconSize, bytes);
  }
  return g_variant_builder_end(&builder);
}

// Answers from the item's current state at each read, so Apply must store the new state before it
// signals a change. The names are those declared in kItemXml, and GDBus takes over the returned
// variant.
GVariant* GetItemProperty(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                          const gchar* /*interface*/, const gchar* name, GError** /*error*/, gpointer data) {
  auto* item = static_cast<Item*>(data);
  auto [title, description] = TipLines(item->state.tip);
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  // The icon's id sets apart several icons of one program: id 3 of "demo" gives "demo-3".
  if (std::strcmp(name, "Id") == 0) {
    const char* program = g_get_prgname();
    return g_variant_new_string((std::string(program != nullptr ? program : "program") + "-" +
                                 std::to_string(item->state.id))
                                    .c_str());
  }
  if (std::strcmp(name, "Title") == 0) return g_variant_new_string(title.c_str());
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string(item->state.hidden ? "Passive" : "Active");
  if (std::strcmp(name, "WindowId") == 0) return g_variant_new_int32(0);
  if (std::strcmp(name, "IconName") == 0) return g_variant_new_string("");
  if (std::strcmp(name, "IconPixmap") == 0) return PixmapVariant(item->state.icon);
  if (std::strcmp(name, "ToolTip") == 0) {
    // "@" in the format takes a ready-made value, so the empty picture list has to be built with
    // its element type.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new("(s@a(iiay)ss)", "", none, title.c_str(), description.c_str());
  }
  if (std::strcmp(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
  return nullptr;
}

// GDBus checks the arguments against kItemXml first, so "(ii)" fits here. Methods that are ignored
// get an empty reply too, or the caller would wait until its call timed out.
void CallItemMethod(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                    const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<Item*>(data);
  gint x = 0, y = 0;
  if (std::strcmp(method, "Activate") == 0) {
    g_variant_get(parameters, "(ii)", &x, &y);
    item->Click(x, y);
  } else if (std::strcmp(method, "ContextMenu") == 0) {
    g_variant_get(parameters, "(ii)", &x, &y);
    item->Context(x, y);
  }
  // SecondaryActivate and Scroll mean nothing to a Windows tray icon.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// No setter, as the properties are declared read-only.
const GDBusInterfaceVTable kItemVTable = {&CallItemMethod, &GetItemProperty, nullptr, {}};

// A refusal is only logged. The object stays exported, and Appeared announces it again if the
// watcher comes back.
void OnRegistered(GObject* source, GAsyncResult* result, gpointer /*data*/) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) {
    std::fprintf(stderr, "gtk: the status-notifier watcher refused a tray icon: %s\n", error->message);
    g_error_free(error);
  }
}

// Asynchronous, so the user interface does not wait for the watcher. The object must be exported
// already, since a host may read its properties as soon as it hears of the path.
void RegisterWithWatcher(const Item& item) {
  g_dbus_connection_call(item.bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item.path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         &OnRegistered, nullptr);
}

// Unlike Item::Click this relies on GDK to recognise double clicks. TRUE ends the handling for
// other buttons too, though nothing is posted for them.
gboolean OnStatusButton(GtkStatusIcon* /*status*/, GdkEventButton* event, Item* item) {
  SetCursorPos(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  bool press = event->type == GDK_BUTTON_PRESS;
  if (event->button == 1) {
    if (event->type == GDK_2BUTTON_PRESS)
      item->Post(WM_LBUTTONDBLCLK);
    else
      item->Post(press ? WM_LBUTTONDOWN : WM_LBUTTONUP);
  } else if (event->button == 3 && (press || event->type == GDK_BUTTON_RELEASE)) {
    item->Post(press ? WM_RBUTTONDOWN : WM_RBUTTONUP);
  }
  return TRUE;
}

}  // namespace

// What the status-notifier host needs, made by Detect only when a watcher was found. It owns the
// connection that the items merely borrow.
struct TrayIcons::Bus {
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint watch = 0;
  bool watcherPresent = false;
  // Counts up and is not reset, so an icon added after another was deleted gets a path of its own.
  unsigned nextPath = 1;
  TrayIcons* owner = nullptr;

  ~Bus() {
    // The watch goes first, since its callbacks use this object.
    if (watch != 0) g_bus_unwatch_name(watch);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) g_object_unref(connection);
  }

  // A watcher that was restarted knows nothing of earlier icons, so the exported ones are
  // announced again. Items whose export failed are skipped.
  static void Appeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/, gpointer data) {
    auto* self = static_cast<Bus*>(data);
    self->watcherPresent = true;
    for (auto& [key, item] : self->owner->items_)
      if (item->registration != 0) RegisterWithWatcher(*item);
  }
  // The objects stay exported; clearing the flag makes Shown false and keeps Apply from calling an
  // absent watcher.
  static void Vanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer data) {
    static_cast<Bus*>(data)->watcherPresent = false;
  }
};

TrayIcons::TrayIcons() = default;

TrayIcons::~TrayIcons() {
  // The pending timer holds a pointer to this object.
  if (embedCheck_ != 0) g_source_remove(embedCheck_);
  for (auto& [key, item] : items_) {
    if (item->registration != 0) g_dbus_connection_unregister_object(item->bus, item->registration);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (item->status != nullptr) g_object_unref(item->status);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  items_.clear();
  // Last, because the loop above still uses the connection that Bus releases.
  bus_.reset();
}

const char* TrayIcons::Kind() const {
  switch (host_) {
    case Host::kStatusNotifier: return "status-notifier";
    case Host::kXEmbed: return "xembed";
    default: return "none";
  }
}

// For a status notifier a running watcher is enough; on X11 at least one icon must really have
// been embedded. Before Detect has run the answer is false.
bool TrayIcons::Shown() const {
  switch (host_) {
    case Host::kStatusNotifier: return bus_ != nullptr && bus_->watcherPresent;
    case Host::kXEmbed: {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      for (const auto& [key, item] : items_)
        if (item->status != nullptr && gtk_status_icon_is_embedded(item->status)) return true;
      G_GNUC_END_IGNORE_DEPRECATIONS
      return false;
    }
    default: return false;
  }
}

// Each way out sets host_, so the search happens once and its result holds for the life of this
// object.
void TrayIcons::Detect() {
  if (host_ != Host::kUnknown) return;
  if (SessionBusKnown()) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (connection != nullptr) {
      // A session bus that goes away takes the tray with it, not the program.
      g_dbus_connection_set_exit_on_close(connection, FALSE);
      // Blocks for at most two seconds. A timeout or error leaves no reply and counts as no
      // watcher.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      gboolean present = FALSE;
      if (reply != nullptr) {
        g_variant_get(reply, "(b)", &present);
        g_variant_unref(reply);
      }
      if (present) {
        bus_ = std::make_unique<Bus>();
        // The owner and connection are filled in before the watch starts, as its callbacks reach
        // the items through them. The connection's reference passes to Bus here; without a watcher
        // it is released below.
        bus_->owner = this;
        bus_->connection = connection;
        bus_->watcherPresent = true;
        bus_->node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
        bus_->watch = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     &Bus::Appeared, &Bus::Vanished, bus_.get(), nullptr);
        host_ = Host::kStatusNotifier;
        return;
      }
      g_object_unref(connection);
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  // Comparing the type's name needs no X11 headers. On another display, such as Wayland, there is
  // no tray of this kind.
  if (display != nullptr && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0) {
    host_ = Host::kXEmbed;
    return;
  }
  host_ = Host::kNone;
}

// Runs once from the timer Apply starts. The id is cleared first because returning G_SOURCE_REMOVE
// ends the source, and the destructor must not remove it a second time.
int TrayIcons::CheckEmbedded(void* data) {
  auto* self = static_cast<TrayIcons*>(data);
  self->embedCheck_ = 0;
  bool embedded = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (auto& [key, item] : self->items_)
    if (item->status != nullptr && gtk_status_icon_is_embedded(item->status)) embedded = true;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!embedded && !self->items_.empty() && !self->noneLogged_) {
    self->noneLogged_ = true;
    std::fprintf(stderr, "gtk: no tray shows the icons here; the main window is enough\n");
  }
  return G_SOURCE_REMOVE;
}

// Returns false only when asked to change or delete an icon it does not know. Adding one that
// exists already works as a change.
bool TrayIcons::Apply(TrayAction action, const TrayIconState& icon) {
  Detect();
  auto key = std::make_pair(icon.hwnd, icon.id);
  auto it = items_.find(key);
  if (action == TrayAction::kDelete) {
    if (it == items_.end()) return false;
    Item& item = *it->second;
    // The export holds the item's address, so it ends before the item is erased.
    if (item.registration != 0) g_dbus_connection_unregister_object(item.bus, item.registration);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (item.status != nullptr) {
      gtk_status_icon_set_visible(item.status, FALSE);
      g_object_unref(item.status);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    items_.erase(it);
    return true;
  }
  if (action == TrayAction::kModify && it == items_.end()) return false;
  if (it == items_.end()) it = items_.emplace(key, std::make_unique<Item>()).first;
  Item& item = *it->second;
  // Both are taken before the new state overwrites the old: `before` tells what changed, and a
  // null window marks a record that was just made.
  TrayIconState before = item.state;
  bool fresh = item.state.hwnd == nullptr;
  item.state = icon;

  switch (host_) {
    case Host::kStatusNotifier:
      if (fresh) {
        item.bus = bus_->connection;
        item.path = "/org/wanderhawk/StatusNotifierItem/" + std::to_string(bus_->nextPath++);
        GError* error = nullptr;
        // Exported before it is announced. If this fails, the item is kept with registration 0,
        // later changes emit nothing, and Apply still returns true.
        item.registration = g_dbus_connection_register_object(item.bus, item.path.c_str(), bus_->node->interfaces[0],
                                                              &kItemVTable, &item, nullptr, &error);
        if (error != nullptr) {
          std::fprintf(stderr, "gtk: a tray icon cannot be offered on the session bus: %s\n", error->message);
          g_error_free(error);
        }
        if (item.registration != 0 && bus_->watcherPresent) RegisterWithWatcher(item);
      } else {
        if (before.icon != icon.icon) item.Emit("NewIcon");
        // The tip supplies both the title and the tool tip, so two signals are due.
        if (before.tip != icon.tip) {
          item.Emit("NewTitle");
          item.Emit("NewToolTip");
        }
        // This signal carries the new value itself, unlike the others.
        if (before.hidden != icon.hidden) item.Emit("NewStatus", g_variant_new("(s)", icon.hidden ? "Passive" : "Active"));
      }
      break;
    case Host::kXEmbed: {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (fresh) {
        // No tray manager may run: look once a tray had time to take the icon.
        if (embedCheck_ == 0 && !noneLogged_) embedCheck_ = g_timeout_add_seconds(3, &TrayIcons::CheckEmbedded, this);
        item.status = gtk_status_icon_new();
        g_signal_connect(item.status, "button-press-event", G_CALLBACK(&OnStatusButton), &item);
        g_signal_connect(item.status, "button-release-event", G_CALLBACK(&OnStatusButton), &item);
      }
      if (fresh || before.icon != icon.icon) {
        // No pixbuf comes back for a null icon; a named icon from the theme then stands in, so the
        // place in the tray is not blank.
        if (GdkPixbuf* pixbuf = detail::IconPixbuf(icon.icon)) {
          gtk_status_icon_set_from_pixbuf(item.status, pixbuf);
          g_object_unref(pixbuf);
        } else {
          gtk_status_icon_set_from_icon_name(item.status, "network-wireless");
        }
      }
      gtk_status_icon_set_tooltip_text(item.status, detail::Utf8(icon.tip).c_str());
      gtk_status_icon_set_visible(item.status, !icon.hidden);
      G_GNUC_END_IGNORE_DEPRECATIONS
      break;
    }
    default:
      // noneLogged_ is shared with CheckEmbedded, so one of the two messages appears at most once.
      // The item is kept although nothing is shown, so later changes and the deletion still
      // succeed.
      if (!noneLogged_) {
        noneLogged_ = true;
        std::fprintf(stderr, "gtk: this desktop has no tray; the icons are not shown, the main window is enough\n");
      }
      break;
  }
  return true;
}

}  // namespace platform::ui::gtk
