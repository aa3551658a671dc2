// Fault injection for tests: a platform call made to fail on the calling
// thread, so that a test can walk the error paths of the code above it
// (releasing what was made before the failing step) without a real shortage.
//
// Armed per thread: calls made on other threads (the layer's own helpers, a
// test's other threads) never see it. Each armed call fails once, at the n-th
// call from the arming on, with the given last error, before it touches
// anything.
#pragma once

#include "platform/core/WinTypes.h"

namespace platform::faults {

enum class Call {
  kCreateThread,                // CreateThread
  kCreateEvent,                 // CreateEventW
  kRegisterClass,               // RegisterClassW
  kCreateWindow,                // CreateWindowExW
  kRegisterDeviceNotification,  // RegisterDeviceNotificationW
  kCount
};

// The n-th call of `call` on this thread from now on (1: the next one) fails
// with `error`; n 0 disarms it.
void FailNth(Call call, unsigned n, DWORD error);

// Disarms every call on this thread.
void Reset();

// For the layer, at the top of each call above: true, with the last error
// set, when this call is the one to fail.
bool ShouldFail(Call call);

}  // namespace platform::faults
