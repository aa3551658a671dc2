// Test helpers for code that runs a message loop: drive the calling thread's
// queue by hand, with virtual time (platform::time::VirtualTimeScope).
#pragma once

#include <cstddef>
#include <string>

#include "platform/time/Clock.h"

namespace platform::windows {

// Handles everything the calling thread's queue holds now: messages sent from
// other threads, callbacks of its loop fds that are readable, posted messages
// and due timers (dispatched with DispatchMessageW), until nothing is left. Stops before a WM_QUIT, which
// stays queued. Returns the number of messages dispatched.
std::size_t PumpUntilIdle();

// Advances the clock by ms in one step, then PumpUntilIdle: each due timer
// fires once, however many periods passed (coalescing).
std::size_t AdvanceAndPump(platform::time::Ms ms);

// Runs the calling thread's loop through ms of virtual time, advancing from
// one of its timer deadlines to the next and pumping at each, so a periodic
// timer fires as often as it would in real time.
std::size_t RunFor(platform::time::Ms ms);

// Gives this process (and the processes it starts, through the environment) a
// socket directory of its own for FindWindowW, removed at exit, so that tests
// running side by side never find each other's windows. Call it before the
// first top-level window or FindWindowW. Returns the directory, empty when it
// could not be made.
std::string UsePrivateSocketDirectory();

}  // namespace platform::windows
