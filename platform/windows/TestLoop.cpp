#include "platform/windows/TestLoop.h"

#include "platform/windows/internal/State.h"

namespace platform::windows {

std::size_t PumpUntilIdle() { return detail::PumpUntilIdle(); }

std::size_t AdvanceAndPump(platform::time::Ms ms) {
  platform::time::Advance(ms);
  return PumpUntilIdle();
}

std::size_t RunFor(platform::time::Ms ms) {
  using platform::time::Now;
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

}  // namespace platform::windows
