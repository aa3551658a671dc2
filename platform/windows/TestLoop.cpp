/*
 * Moves a virtual clock in steps, pumping the calling thread's queue after each one, and gives a
 * test process a socket directory that only the process which made it removes.
 */
#include "platform/windows/TestLoop.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/windows/internal/State.h"

namespace platform::windows {

std::size_t PumpUntilIdle() { return detail::PumpUntilIdle(); }

std::size_t AdvanceAndPump(platform::time::Ms ms) {
  platform::time::Advance(ms);
  return PumpUntilIdle();
}

std::size_t RunFor(platform::time::Ms ms) {
  using platform::time::Now;
  // The end is fixed before anything is pumped. For 25 ms and a 10 ms timer the loop stops at 10
  // and 20, then the clock moves the last 5.
  const auto end = Now() + ms;
  std::size_t count = PumpUntilIdle();
  for (;;) {
    auto next = detail::NextTimerDue();
    auto now = Now();
    if (next > end || next <= now) break;  // none left in the span, or one the pump cannot take
    platform::time::Advance(next - now);
    count += PumpUntilIdle();
  }
  if (Now() < end) platform::time::Advance(end - Now());
  return count + PumpUntilIdle();
}

std::string UsePrivateSocketDirectory() {
  // A child started by a test inherits its parent's directory.
  const char* inherited = std::getenv("WH_WINDOWS_DIR_PRIVATE");
  const char* dir = std::getenv("WH_WINDOWS_DIR");
  if (inherited && dir && std::string(inherited) == dir) return dir;
  char name[] = "/tmp/wh-windows-test-XXXXXX";
  if (!mkdtemp(name)) return {};
  setenv("WH_WINDOWS_DIR", name, 1);
  setenv("WH_WINDOWS_DIR_PRIVATE", name, 1);
  static const pid_t creator = getpid();
  static const std::string made = name;
  std::atexit([] {
    std::error_code ignored;
    // A forked child inherits this exit handler, so without the pid check it would delete the
    // directory while its parent still uses it.
    if (getpid() == creator) std::filesystem::remove_all(made, ignored);
  });
  return name;
}

}  // namespace platform::windows
