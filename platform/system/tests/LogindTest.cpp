// The sleep inhibitor and the power-off against a stand-in logind on a
// private bus of our own (dbus-daemon), never the machine's.
#include "platform/system/Logind.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A dbus-daemon on a socket in a folder of the test's; the system bus of
// this process while it runs.
class PrivateBus {
 public:
  // Starts the daemon and points DBUS_SYSTEM_BUS_ADDRESS at it. Any failure returns early with the
  // address still empty, which is what the tests assert on before going further.
  PrivateBus() {
    char folder[] = "/tmp/wh-logind-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    std::ofstream(folder_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (folder_ / "bus").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
           "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
    // Carries the daemon's address back: the child's write end becomes descriptor 3, the one named
    // in --print-address.
    int out[2];
    if (::pipe(out) != 0) return;
    std::string config = "--config-file=" + (folder_ / "bus.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 3);
      ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=3", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    char buffer[512];
    // Blocks until the address arrives. If the daemon cannot be started, the child exits and, with
    // the parent's write end already closed, the read returns 0 instead of hanging.
    ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    if (n <= 0) return;
    address_.assign(buffer, static_cast<std::size_t>(n));
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The check matters: pid_ is -1 when no child was started, and kill with -1 would signal every
    // process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  const std::string& Address() const { return address_; }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  std::string address_;
};

// Answers the Manager's Inhibit (with the write end of a pipe whose read end
// the test watches) and PowerOff (granted or refused).
class StandInLogind {
 public:
  // Connects, takes logind's name and only then starts the serving thread. A failure on the way
  // leaves the thread unstarted, so Serving returns false.
  explicit StandInLogind(const std::string& address) {
    DBusError e;
    dbus_error_init(&e);
    // A private connection is not shared with other users of libdbus in this process, so the
    // destructor may close it.
    connection_ = dbus_connection_open_private(address.c_str(), &e);
    if (connection_ == nullptr || !dbus_bus_register(connection_, &e) ||
        dbus_bus_request_name(connection_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      dbus_error_free(&e);
      return;
    }
    // Added before the thread starts dispatching, so no call is dispatched without the filter.
    dbus_connection_add_filter(connection_, &StandInLogind::Filter, this, nullptr);
    thread_ = std::thread([this] {
      // The 50 ms limit lets the loop look at stop_ again when no message arrives; it also ends
      // when the connection is lost.
      while (!stop_.load() && dbus_connection_read_write_dispatch(connection_, 50)) {
      }
    });
  }
  // The thread is joined first because it uses the connection and lockEnd_. A private connection
  // must be closed before its last reference is dropped.
  ~StandInLogind() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (connection_ != nullptr) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
    if (lockEnd_ >= 0) ::close(lockEnd_);
  }
  bool Serving() const { return thread_.joinable(); }

  // True once every copy of the lock handed out is closed (waits for it).
  bool LockEnded(int waitMs) {
    // Nothing is ever written to the pipe, so it becomes ready only when the last write end
    // closes; poll reports that hang-up even though only POLLIN is requested. With a wait of 0
    // this is a plain "still held" check.
    pollfd p{lockEnd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char byte;
    // A read of 0 bytes is end of file, which confirms that no write end remains.
    return ::read(lockEnd_, &byte, 1) == 0;
  }

  // Guards the two records and refusePowerOff, which the serving thread and the test both use.
  std::mutex lock;
  std::vector<std::string> inhibits;  // "what who why mode"
  std::vector<bool> powerOffs;        // the interactive flag of each call
  bool refusePowerOff = false;

 private:
  // Static because libdbus takes a plain function pointer; the object comes back through data. It
  // runs on the serving thread.
  static DBusHandlerResult Filter(DBusConnection* connection, DBusMessage* message, void* data) {
    auto* self = static_cast<StandInLogind*>(data);
    if (dbus_message_is_method_call(message, "org.freedesktop.login1.Manager", "Inhibit")) {
      const char *what = "", *who = "", *why = "", *mode = "";
      dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                            DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
      // ends[0] stays here to be watched, while ends[1] goes to the caller as its lock.
      int ends[2];
      if (::pipe(ends) != 0) return DBUS_HANDLER_RESULT_NEED_MEMORY;
      {
        std::lock_guard<std::mutex> hold(self->lock);
        self->inhibits.push_back(std::string(what) + " " + who + " " + why + " " + mode);
        // A new lock replaces the watched one, so LockEnded speaks of the latest Inhibit only.
        if (self->lockEnd_ >= 0) ::close(self->lockEnd_);
        self->lockEnd_ = ends[0];
      }
      DBusMessage* reply = dbus_message_new_method_return(message);
      // Passing the descriptor duplicates it. The local one must then be closed, or the pipe would
      // never reach end of file and LockEnded would keep timing out.
      dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
      ::close(ends[1]);  // the message holds its own copy
      dbus_connection_send(connection, reply, nullptr);
      dbus_message_unref(reply);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_is_method_call(message, "org.freedesktop.login1.Manager", "PowerOff")) {
      dbus_bool_t interactive = FALSE;
      dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
      bool refuse;
      {
        std::lock_guard<std::mutex> hold(self->lock);
        self->powerOffs.push_back(interactive != FALSE);
        // Copied under the lock so that the reply can be built and sent without holding it.
        refuse = self->refusePowerOff;
      }
      DBusMessage* reply = refuse ? dbus_message_new_error(message, "org.freedesktop.DBus.Error.AccessDenied",
                                                           "Interactive authentication required.")
                                  : dbus_message_new_method_return(message);
      dbus_connection_send(connection, reply, nullptr);
      dbus_message_unref(reply);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Leaves other messages, such as the bus's own signals, to libdbus's default handling.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  DBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int lockEnd_ = -1;
};

// Follows the lock through its pipe: open while held, at end of file after Release, and again
// after the destructor.
TEST(Logind, SleepAndShutdownAreBlockedWhileTheLockIsHeld) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  StandInLogind logind(bus.Address());
  ASSERT_TRUE(logind.Serving());
  std::string error;
  {
    platform::system::SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Acquire("Updater Utility", "The modem's firmware is being updated.", error)) << error;
    EXPECT_TRUE(inhibitor.Held());
    EXPECT_TRUE(inhibitor.Acquire("Updater Utility", "again", error));  // kept, not taken twice
    {
      std::lock_guard<std::mutex> hold(logind.lock);
      // Still one entry, with the first reason: the second Acquire succeeded without sending
      // another Inhibit.
      EXPECT_EQ(logind.inhibits,
                std::vector<std::string>{"sleep:shutdown Updater Utility The modem's firmware is being updated. block"});
    }
    EXPECT_FALSE(logind.LockEnded(0));
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    // The close may reach the pipe a little later, as the message's copy is freed on the serving
    // thread, hence the wait of up to 5 seconds.
    EXPECT_TRUE(logind.LockEnded(5000));
  }
  {
    // The destructor ends a lock still held.
    platform::system::SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Acquire("Updater Utility", "again", error)) << error;
  }
  // This watches the second lock's pipe, since the second Inhibit replaced the first read end.
  EXPECT_TRUE(logind.LockEnded(5000));
}

// The bus runs but nobody owns logind's name, so the error has to mention the missing service.
TEST(Logind, WithoutLogindTheLockFailsWithTheReason) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  std::string error;
  platform::system::SleepInhibitor inhibitor;
  EXPECT_FALSE(inhibitor.Acquire("Updater Utility", "update", error));
  EXPECT_FALSE(inhibitor.Held());
  EXPECT_NE(error.find("org.freedesktop.login1"), std::string::npos) << error;
}

// No socket exists at this address, so connecting itself fails, for the inhibitor and the
// power-off alike.
TEST(Logind, WithoutABusTheLockFailsWithTheReason) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wh-no-bus", 1);
  std::string error;
  platform::system::SleepInhibitor inhibitor;
  EXPECT_FALSE(inhibitor.Acquire("Updater Utility", "update", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::system::PowerOffThroughLogind(error));
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(Logind, PowerOffAsksInteractivelyAndReportsARefusal) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  StandInLogind logind(bus.Address());
  ASSERT_TRUE(logind.Serving());
  std::string error;
  EXPECT_TRUE(platform::system::PowerOffThroughLogind(error)) << error;
  {
    // The serving thread reads the flag, so it is changed under the lock; the next PowerOff is
    // then answered with an error.
    std::lock_guard<std::mutex> hold(logind.lock);
    logind.refusePowerOff = true;
  }
  EXPECT_FALSE(platform::system::PowerOffThroughLogind(error));
  EXPECT_NE(error.find("Interactive authentication required."), std::string::npos) << error;
  std::lock_guard<std::mutex> hold(logind.lock);
  EXPECT_EQ(logind.powerOffs, (std::vector<bool>{true, true}));
}

}  // namespace
