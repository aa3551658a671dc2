// The simulator program presents its card to this process: card detection
// here, through the platform's device layer under the program's roots,
// finds the card, loses it when the program is told to unplug it and finds
// it again when it is plugged back. Real time and two processes: the waits
// are bounded and end as soon as the card state changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "carddetect/tests/LibraryFixture.h"

namespace modemsim {
namespace {

namespace fs = std::filesystem;

class TwoProcessTest : public veskor::test::LibraryBench {
 protected:
  void TearDown() override {
    if (control_.is_open()) {
      control_ << "quit" << std::endl;
      control_.close();
    }
    LibraryBench::TearDown();
    ::unsetenv("WH_SYSFS_ROOT");
    ::unsetenv("WH_DEVNODE_ROOT");
  }

  // Starts the program on a named pipe as its standard input (bounded by
  // timeout(1) should this test die before it says "quit").
  void Launch() {
    root_ = base_ / "card";
    const fs::path pipe = base_ / "control";
    const std::string command = "mkfifo '" + pipe.string() + "' && (timeout 120 '" MODEMSIM_PROGRAM "' --root '" +
                                root_.string() + "' < '" + pipe.string() + "' > '" + (base_ / "out").string() +
                                "' 2>&1 &)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    control_.open(pipe);  // returns once the program has its end open
    ASSERT_TRUE(control_.is_open());
    ::setenv("WH_SYSFS_ROOT", (root_ / "sys").c_str(), 1);
    ::setenv("WH_DEVNODE_ROOT", (root_ / "dev").c_str(), 1);
  }

  void Tell(const char* line) { control_ << line << std::endl; }

  // Runs this process's loop until the card state is `state`: each message
  // (the device layer's, the library's, a 100 ms tick) lets it look again;
  // 30 s bound it.
  bool WaitForState(LONG state) {
    const UINT_PTR tick = SetTimer(nullptr, 0, 100, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG msg;
    while (State() != state && std::chrono::steady_clock::now() < end && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageW(&msg);
    }
    KillTimer(nullptr, tick);
    return State() == state;
  }

  fs::path root_;
  std::ofstream control_;
};

TEST_F(TwoProcessTest, CardDetectionFindsLosesAndFindsTheProgramsCard) {
  Launch();
  Start();
  ASSERT_TRUE(WaitForState(CardStateStarted));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\ttyUSB0");

  Tell("unplug");
  EXPECT_TRUE(WaitForState(CardStateStopped));
  Tell("plug");
  EXPECT_TRUE(WaitForState(CardStateStarted));
}

}  // namespace
}  // namespace modemsim
