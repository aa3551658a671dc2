// A run against this machine's own device tree (sysfs): no modem of ours is
// attached, so the library starts, finds no card and says so, without error.
#include <gtest/gtest.h>

#include "carddetect/tests/LibraryFixture.h"

namespace veskor::test {
namespace {

TEST_F(LibraryTest, RealSystemWithoutCardReportsNoCard) {
  SetEnvironmentVariableW(u"WH_SYSFS_ROOT", nullptr);  // the machine's /sys
  Start();  // no fake tree installed
  EXPECT_EQ(State(), CardStateStopped);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  EXPECT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_DEV_NOT_EXIST));
  EXPECT_TRUE(log_.Has(u"Vk: No supported card detected"));
  EXPECT_EQ(log_.Count(u"failed with"), 0);
  EXPECT_EQ(Reasons(), (std::vector<DWORD>{VkEventReasonListenerRegistered}));
  EXPECT_EQ(VkShutdown(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace veskor::test
