/*
 * Checks that localtime_s refuses null pointers and unrepresentable times without touching the
 * output record, and that its results stay right while another thread keeps calling
 * std::localtime.
 */
#include "platform/time/LocalTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

TEST(LocalTime, NullPointersAreRefusedAndLeaveTheRecord) {
  std::time_t t = 0;
  std::tm parts{};
  parts.tm_year = 77;
  EXPECT_EQ(localtime_s(nullptr, &t), EINVAL);
  EXPECT_EQ(localtime_s(&parts, nullptr), EINVAL);
  EXPECT_EQ(parts.tm_year, 77);
}

TEST(LocalTime, ATimeBeyondTheCalendarIsRefused) {
  // The largest 64-bit count of seconds lies in a year far beyond what the int tm_year can hold,
  // so localtime_r fails.
  std::time_t t = static_cast<std::time_t>(0x7FFFFFFFFFFFFFFFLL);
  std::tm parts{};
  parts.tm_year = 77;
  EXPECT_EQ(localtime_s(&parts, &t), EINVAL);
  EXPECT_EQ(parts.tm_year, 77);
}

// Another part of the process converting through std::localtime's shared
// record at the same time never changes what localtime_s gives.
TEST(LocalTime, ConversionsOnOtherThreadsDoNotMeet) {
  const std::time_t mine = 1241179200;   // May 2009
  const std::time_t theirs = 946684800;  // January 2000
  std::tm expected{};
  // Converted by the same function before the other thread starts, so the comparison holds in
  // whatever time zone the test runs.
  ASSERT_EQ(localtime_s(&expected, &mine), 0);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) (void)std::localtime(&theirs);
  });
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) {
    std::tm parts{};
    ASSERT_EQ(localtime_s(&parts, &mine), 0);
    wrong += parts.tm_year != expected.tm_year || parts.tm_mon != expected.tm_mon || parts.tm_mday != expected.tm_mday;
  }
  stop = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
