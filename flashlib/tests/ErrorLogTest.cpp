/*
 * Checks how the error log shares out progress among the sections of a run, what it reports to a
 * callback and when an error raises. The log is one shared instance, so the fixture releases it
 * around each test and takes a new one. Calls to the callback are gathered in a global list that
 * the tests read back.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "flashlib/CErrorLog.h"

namespace {

std::vector<std::pair<int, DWORD>> g_calls;
int Callback(int code, DWORD value, void*) {
  g_calls.emplace_back(code, value);
  return 0;
}

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CErrorLog::Release();
    CErrorLog::ResetMainImageWeight();
    log = CErrorLog::Instance();
    g_calls.clear();
  }
  void TearDown() override { CErrorLog::Release(); }
  CErrorLog* log = nullptr;
};

struct WeightCase {
  const char* label;
  // Bit n selects section n: 0x6 is sections 1 and 2.
  DWORD mask;
  bool result;
  int preloader;
  std::vector<std::pair<int, int>> sections;
};

class WeightTest : public ErrorLogTest, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(WeightTest, SectionWeights) {
  const WeightCase& c = GetParam();
  EXPECT_EQ(log->SetWeights(c.mask), c.result);
  EXPECT_EQ(log->SectionWeight(17), c.preloader);
  // Section 17 takes its share beside the parts: for 0x552E the sum is 12 + 8 * 11 = 100.
  int sum = log->SectionWeight(17);
  for (auto [section, weight] : c.sections) {
    EXPECT_EQ(log->SectionWeight(section), weight) << section;
    sum += weight;
  }
  EXPECT_LE(sum, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, WeightTest,
    ::testing::Values(WeightCase{"main image only", 0x80, true, 10, {{7, 90}}},
                      WeightCase{"parts one and two", 0x6, true, 20, {{1, 40}, {2, 40}}},
                      WeightCase{"no weighted part", 0x0, false, 20, {}},
                      WeightCase{"full partitioned set", 0x1DAE, true, 10, {{1, 5}, {2, 5}, {3, 5}, {5, 10}, {7, 20}, {8, 20}, {10, 5}, {12, 20}}},
                      WeightCase{"software only", 0x100, true, 50, {{8, 50}}},
                      WeightCase{"eight weighted parts", 0x552E, true, 12, {{1, 11}, {2, 11}, {3, 11}, {5, 11}, {8, 11}, {10, 11}, {12, 11}, {14, 11}}}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST_F(ErrorLogTest, BootcodeSectionLowersMainImageWeight) {
  log->SetCallback(&Callback, nullptr);
  log->ExpectedSteps(3, 16);
  log->ExpectedSteps(2, 18);
  log->ExpectedSteps(4, 16);
  ASSERT_EQ(g_calls.size(), 3u);
  // The value packs the section's weight above its step count. Section 18 takes 10, so section 16
  // drops from 80 to 70 afterwards.
  EXPECT_EQ(g_calls[0], std::make_pair(100, (80u << 16) | 3u));
  EXPECT_EQ(g_calls[1], std::make_pair(100, (10u << 16) | 2u));
  EXPECT_EQ(g_calls[2], std::make_pair(100, (70u << 16) | 4u));
}

TEST_F(ErrorLogTest, WeightsOfAnEarlierMaskDoNotLinger) {
  ASSERT_TRUE(log->SetWeights(0x6));  // sections 1 and 2
  EXPECT_EQ(log->SectionWeight(1), 40);
  ASSERT_TRUE(log->SetWeights(0x80));  // then only the main image
  EXPECT_EQ(log->SectionWeight(7), 90);
  EXPECT_EQ(log->SectionWeight(1), 0);
  EXPECT_EQ(log->SectionWeight(2), 0);
  ASSERT_TRUE(log->SetWeights(0x100));  // then only the software part
  EXPECT_EQ(log->SectionWeight(7), 0);
  EXPECT_EQ(log->SectionWeight(8), 50);
}

TEST_F(ErrorLogTest, UnweightedSectionSendsNothingButResetsSteps) {
  log->SetCallback(&Callback, nullptr);
  log->SetWeights(0x6);
  // The arguments are the step count, then the section. Section 1 has a weight under mask 0x6 and
  // gives the first call; section 0 below has none and gives no call.
  log->ExpectedSteps(10, 1);
  log->Step(4);
  log->ExpectedSteps(10, 0);
  log->Step(3);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[1], std::make_pair(101, 4u));
  // The count starts over at the unweighted section: 3 is reported, not 4 + 3 = 7.
  EXPECT_EQ(g_calls[2], std::make_pair(101, 3u));
}

TEST_F(ErrorLogTest, ErrorRaisesOnlyInCallbackMode) {
  EXPECT_NO_THROW(log->Error(0x2000003A, "x", "y"));
  // Setting a callback turns raising on even when the function is null.
  log->SetCallback(nullptr, nullptr);
  EXPECT_THROW(log->Error(0x2000003A, "x", "y"), flash::FlashFailure);
}

}  // namespace
