/*
 * Turns logind's sleep signal into power broadcasts on a thread of its own. WatchSystemSleep takes
 * a reference to the system bus, builds a private GLib context and loop, and starts the thread,
 * which subscribes, runs the loop and unsubscribes once it ends. StopWatchingSystemSleep quits
 * that loop, joins the thread and then releases what the two shared. g_watcher is a plain pointer
 * without a lock, so callers must not let start and stop overlap.
 */
#include "platform/devices/SleepWatcher.h"

#include <gio/gio.h>

#include <thread>

#include "platform/core/LastError.h"
#include "platform/devices/DeviceNotify.h"

namespace platform::devices {

namespace {

struct Watcher {
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};
Watcher* g_watcher = nullptr;

void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer) {
  // g_variant_get requires a value that matches its format string, so a signal with another
  // signature is dropped before it is unpacked.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  BroadcastPowerEvent(sleeping ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND);
}

}  // namespace

BOOL WatchSystemSleep() {
  // A second call while watching succeeds without another thread, so one stop ends the watch
  // however often it was started.
  if (g_watcher != nullptr) return TRUE;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto* watcher = new Watcher;
  watcher->bus = bus;
  watcher->context = g_main_context_new();
  watcher->loop = g_main_loop_new(watcher->context, FALSE);
  watcher->thread = std::thread([watcher] {
    // The signal is delivered in the context that was the thread's default
    // when it was subscribed: this thread's.
    g_main_context_push_thread_default(watcher->context);
    guint id = g_dbus_connection_signal_subscribe(watcher->bus, "org.freedesktop.login1",
                                                  "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                  "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  &OnPrepareForSleep, nullptr, nullptr);
    g_main_loop_run(watcher->loop);
    g_dbus_connection_signal_unsubscribe(watcher->bus, id);
    g_main_context_pop_thread_default(watcher->context);
  });
  g_watcher = watcher;
  return TRUE;
}

void StopWatchingSystemSleep() {
  Watcher* watcher = g_watcher;
  if (watcher == nullptr) return;
  g_watcher = nullptr;
  // Through the loop's own context, so a loop that has not started yet still
  // sees it.
  g_main_context_invoke(
      watcher->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      watcher->loop);
  // The thread uses the loop, the context and the bus until it has unsubscribed, so the releases
  // below must wait for it.
  watcher->thread.join();
  g_main_loop_unref(watcher->loop);
  g_main_context_unref(watcher->context);
  g_object_unref(watcher->bus);
  delete watcher;
}

}  // namespace platform::devices
