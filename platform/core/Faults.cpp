/*
 * Keeps a countdown and an error per platform call in thread-local storage: FailNth sets them and
 * ShouldFail spends them.
 */
#include "platform/core/Faults.h"

#include <array>
#include <cstddef>

#include "platform/core/LastError.h"

namespace platform::faults {
namespace {

struct Armed {
  unsigned countdown = 0;
  DWORD error = ERROR_SUCCESS;
};

thread_local std::array<Armed, static_cast<std::size_t>(Call::kCount)> tArmed;

}  // namespace

void FailNth(Call call, unsigned n, DWORD error) { tArmed[static_cast<std::size_t>(call)] = Armed{n, error}; }

void Reset() { tArmed = {}; }

bool ShouldFail(Call call) {
  Armed& armed = tArmed[static_cast<std::size_t>(call)];
  // Zero stays zero, so an unarmed or spent call passes; n = 3 passes twice, then fails.
  if (armed.countdown == 0 || --armed.countdown != 0) return false;
  SetLastError(armed.error);
  return true;
}

}  // namespace platform::faults
