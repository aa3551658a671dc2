// What the updater asks of logind (org.freedesktop.login1 on the system bus,
// reached with libdbus): holding off sleep and shutdown while the modem is
// being written, and switching the machine off.
//
// - SleepInhibitor::Acquire calls Manager.Inhibit("sleep:shutdown", who, why,
//   "block") and keeps the descriptor logind hands back: while it is open
//   neither a suspend nor a power-off goes ahead (unless forced by root).
//   Release (and the destructor) closes it, which ends the lock.
// - PowerOffThroughLogind calls Manager.PowerOff(true): logind switches the
//   machine off when the caller may, asking the user to authorise it where
//   the desktop's policy wants that.
// Where no system bus or no logind answers, both fail with the bus's error
// text in `error`; nothing is retried. The bus is the system bus, or the one
// DBUS_SYSTEM_BUS_ADDRESS names (tests run a private one with a stand-in).
#pragma once

#include <string>

namespace platform::system {

class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes the lock; true when held. A lock already held is kept.
  bool Acquire(const std::string& who, const std::string& why, std::string& error);
  // Ends the lock (nothing when none is held).
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Asks logind to switch the machine off; false with the reason when it
// refused or could not be asked.
bool PowerOffThroughLogind(std::string& error);

}  // namespace platform::system
