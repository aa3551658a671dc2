#include "platform/system/StopSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

// A stop requested from another thread is taken by the waiting one, and the
// process goes on.
TEST(StopSignal, RequestFromAnotherThreadEndsTheWait) {
  platform::system::BlockStopSignals();
  std::thread requester([] { platform::system::RequestStop(); });
  EXPECT_EQ(platform::system::WaitForStopSignal(), SIGTERM);
  requester.join();
}

}  // namespace
