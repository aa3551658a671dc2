/*
 * Talks to logind over a system bus connection that is opened for one request and closed right
 * after it. Both requests follow the same path: connect, build the method call, wait for the
 * reply, and turn a failure into error text. An inhibitor lock outlives its connection, because it
 * lasts as long as the descriptor kept in fd_ stays open.
 */
#include "platform/system/Logind.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::system {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr int kTimeoutMs = 25000;  // logind may wait for the user's authorisation

// A private connection to the system bus, closed with the object.
class Bus {
 public:
  // On failure connection_ stays null and error holds the reason, so callers must test the object
  // before using Call.
  explicit Bus(std::string& error) {
    DBusError e;
    dbus_error_init(&e);
    // libdbus reads the system bus's address once per process; it is read
    // here at each connection, so that it may change (tests).
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address != nullptr && *address != '\0') {
      connection_ = dbus_connection_open_private(address, &e);
      // A connection opened by address has not yet introduced itself to the bus, which accepts no
      // other calls before that; dbus_bus_get_private does this step itself.
      if (connection_ != nullptr && !dbus_bus_register(connection_, &e)) {
        // A private connection must be closed before its last reference is dropped.
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
      }
    } else {
      connection_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e);
    }
    if (connection_ == nullptr) {
      error = e.message != nullptr ? e.message : "no system bus";
      dbus_error_free(&e);
      return;
    }
    // libdbus can end the whole process when a bus connection is lost; this turns that off.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  }
  ~Bus() {
    if (connection_ == nullptr) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Sends the call and waits for its answer; null with the error text.
  DBusMessage* Call(DBusMessage* call, std::string& error) {
    DBusError e;
    dbus_error_init(&e);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, call, kTimeoutMs, &e);
    // Call takes over the caller's reference to the message and drops it whether or not a reply
    // came, so callers must not use the message afterwards.
    dbus_message_unref(call);
    if (reply == nullptr) {
      error = e.message != nullptr ? e.message : "no answer from logind";
      dbus_error_free(&e);
    }
    return reply;
  }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Acquire(const std::string& who, const std::string& why, std::string& error) {
  // With a lock already held, the new who and why are ignored.
  if (fd_ >= 0) return true;
  Bus bus(error);
  if (!bus) return false;
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kManager, "Inhibit");
  if (call == nullptr) {
    error = "out of memory";
    return false;
  }
  const char* what = "sleep:shutdown";
  const char* mode = "block";
  const char* whoText = who.c_str();
  const char* whyText = why.c_str();
  // libdbus wants the address of each value, for strings the address of the char pointer, hence
  // the local variables. The order is that of Inhibit's parameters: what, who, why, mode.
  dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &whoText, DBUS_TYPE_STRING, &whyText,
                           DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
  DBusMessage* reply = bus.Call(call, error);
  if (reply == nullptr) return false;
  DBusError e;
  dbus_error_init(&e);
  int fd = -1;
  if (!dbus_message_get_args(reply, &e, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
    error = e.message != nullptr ? e.message : "logind answered without a lock";
    dbus_error_free(&e);
    dbus_message_unref(reply);
    return false;
  }
  dbus_message_unref(reply);
  // libdbus hands over a descriptor of our own (close-on-exec).
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  return true;
}

void SleepInhibitor::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  // The reset makes a second Release, such as the destructor's, do nothing instead of closing a
  // number that may since belong to another file.
  fd_ = -1;
}

bool PowerOffThroughLogind(std::string& error) {
  Bus bus(error);
  if (!bus) return false;
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kManager, "PowerOff");
  if (call == nullptr) {
    error = "out of memory";
    return false;
  }
  dbus_bool_t interactive = TRUE;
  dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
  DBusMessage* reply = bus.Call(call, error);
  // An error reply from logind also arrives as null, so a reply that is not null means the request
  // was accepted.
  if (reply == nullptr) return false;
  dbus_message_unref(reply);
  return true;
}

}  // namespace platform::system
