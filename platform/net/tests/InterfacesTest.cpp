/*
 * Tests the count of operational network interfaces against a made-up sysfs tree instead of the
 * machine's own. The fixture points WH_SYSFS_ROOT at a temporary folder, each test fills class/net
 * there with small text files, and the count is then read back. The variable is process-wide, so
 * its earlier value is put back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/net/Interfaces.h"

namespace {

namespace fs = std::filesystem;

class InterfacesTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wh-net-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "class" / "net");
    const char* previous = std::getenv("WH_SYSFS_ROOT");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    previous_ = previous != nullptr ? previous : "";
    ::setenv("WH_SYSFS_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_.empty()) {
      ::unsetenv("WH_SYSFS_ROOT");
    } else {
      ::setenv("WH_SYSFS_ROOT", previous_.c_str(), 1);
    }
    fs::remove_all(root_);
  }
  // The default flags 0x1003 have the up bit (0x1) but not the running bit (0x40).
  void Interface(const std::string& name, const std::string& type, const std::string& state,
                 const std::string& flags = "0x1003") {
    fs::path folder = root_ / "class" / "net" / name;
    fs::create_directories(folder);
    std::ofstream(folder / "type") << type << "\n";
    std::ofstream(folder / "operstate") << state << "\n";
    std::ofstream(folder / "flags") << flags << "\n";
  }
  fs::path root_;
  std::string previous_;
};

TEST_F(InterfacesTest, CountsInterfacesThatAreUpLeavingOutLoopback) {
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 0);
  Interface("lo", "772", "up");
  Interface("eth0", "1", "up");
  Interface("wlan0", "1", "down");
  Interface("wwan0", "1", "unknown", "0x1003");  // up, not running
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 1);
  Interface("usb0", "1", "up");
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 2);
}

// A ppp link reports its operational state as "unknown": it counts by its
// flags, up and running.
TEST_F(InterfacesTest, AnUnknownStateCountsWhenTheInterfaceIsUpAndRunning) {
  // Both bits must be set: 0x10d1 has 0x1 and 0x40, 0x1091 lacks 0x40, and 0x1040 lacks 0x1.
  struct Row {
    const char* label;
    const char* flags;
    int counted;
  } rows[] = {
      {"ppp link up and running", "0x10d1", 1},
      {"up, no carrier", "0x1091", 0},
      {"running but taken down", "0x1040", 0},
      {"flags unreadable", "", 0},
      {"flags not a number", "0x10zz", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // Rewrites the same ppp0 files on each pass, so counts don't add up across rows.
    Interface("ppp0", "512", "unknown", r.flags);
    EXPECT_EQ(platform::net::CountOperationalInterfaces(), r.counted);
  }
}

TEST_F(InterfacesTest, AMissingFolderCountsNone) {
  // Removes class/net itself, unlike the empty folder counted in the first test.
  fs::remove_all(root_ / "class");
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 0);
}

}  // namespace
