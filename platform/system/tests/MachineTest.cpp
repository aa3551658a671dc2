// Administrator test, mains power from a fake power-supply tree, the power-off
// hook and service control with a recorded runner.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/system/Machine.h"

namespace {

// Points WH_POWER_SUPPLY_ROOT at an empty folder of the test's own, so the power supplies of the
// machine running the tests don't decide the result. The variable is process-wide, so the
// destructor unsets it before the next test runs.
class PowerSupplyTree : public ::testing::Test {
 protected:
  PowerSupplyTree() {
    // The hash of the current directory keeps test runs from different build folders apart, and
    // the test's name keeps tests of one run apart. The path is the same on each repeat, hence the
    // removal of leftovers below before the folder is made.
    root_ = std::filesystem::temp_directory_path() /
            ("wh-power-" + std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string())) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    setenv("WH_POWER_SUPPLY_ROOT", root_.c_str(), 1);
  }
  ~PowerSupplyTree() override {
    unsetenv("WH_POWER_SUPPLY_ROOT");
    std::filesystem::remove_all(root_);
  }
  // A second call with the same name overwrites the files, which is how a test changes a supply's
  // state. An empty `online` writes no such file, as for a battery.
  void Supply(const std::string& name, const std::string& type, const std::string& online) {
    std::filesystem::create_directories(root_ / name);
    std::ofstream(root_ / name / "type") << type << "\n";
    if (!online.empty()) std::ofstream(root_ / name / "online") << online << "\n";
  }
  BYTE Line() {
    SYSTEM_POWER_STATUS status{};
    EXPECT_TRUE(GetSystemPowerStatus(&status));
    return status.ACLineStatus;
  }
  std::filesystem::path root_;
};

TEST_F(PowerSupplyTree, LaptopOnMainsAndOnBattery) {
  Supply("AC", "Mains", "1");
  Supply("BAT0", "Battery", "");
  EXPECT_EQ(Line(), 1);
  // With a battery present, the mains supply's own state decides: rewriting AC's `online` from 1
  // to 0 turns the line status from 1 to 0.
  Supply("AC", "Mains", "0");
  EXPECT_EQ(Line(), 0);
}

// The tree is empty here: no supply at all must read as mains (1), not as battery or unknown.
TEST_F(PowerSupplyTree, DesktopWithoutBatteryIsOnMains) { EXPECT_EQ(Line(), 1); }

TEST(Machine, PowerOffOnlyThroughTheHook) {
  // Cleared first, so that the error checked below can only come from the refused call.
  SetLastError(0);
  EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF, 0x80010001));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  UINT flags = 0;
  DWORD reason = 0;
  platform::system::SetPowerOffHook([&](UINT f, DWORD r) {
    flags = f;
    reason = r;
    return TRUE;
  });
  EXPECT_TRUE(ExitWindowsEx(EWX_POWEROFF, 0x80010001));
  EXPECT_EQ(flags, EWX_POWEROFF);
  EXPECT_EQ(reason, 0x80010001u);
  // The hook captures this test's locals by reference, so it must be gone before they are.
  platform::system::SetPowerOffHook(nullptr);
}

// One case of service control: `exists` and `active` are what the fake runner reports,
// `actionStatus` is the exit status of the start or stop itself, and `expected` is the returned
// error code, 0 for success.
struct ServiceRow {
  const char* label;
  bool start;
  bool exists;
  bool active;
  int actionStatus;
  DWORD expected;
};
// GoogleTest finds this overload by argument type and prints the label in place of the struct's
// raw bytes.
void PrintTo(const ServiceRow& row, std::ostream* os) { *os << row.label; }

class ServiceRows : public ::testing::TestWithParam<ServiceRow> {};

TEST_P(ServiceRows, Result) {
  const ServiceRow& row = GetParam();
  std::vector<std::vector<std::string>> calls;
  // Plays systemctl by its verb, argv[1]: status 0 from `cat` means the unit exists, and
  // `is-active` answers 0 for active and 3 for inactive. Each call is recorded for the checks
  // below.
  platform::system::SetServiceRunner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    if (argv[1] == "cat") return row.exists ? 0 : 1;
    if (argv[1] == "is-active") return row.active ? 0 : 3;
    return row.actionStatus;
  });
  EXPECT_EQ(platform::system::ControlSystemService(u"rododedozu", row.start), row.expected);
  platform::system::SetServiceRunner(nullptr);
  // Stops the test here if nothing ran, since calls[0] and calls.back() need an element.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], (std::vector<std::string>{"systemctl", "cat", "--", "rododedozu.service"}));
  // A start or stop must be the last call exactly when the unit exists and isn't yet in the wanted
  // state. "stop not running" has active == start == false, so nothing is done; "start refused"
  // still counts as acted, though its status is 4.
  bool acted = calls.back()[1] == "start" || calls.back()[1] == "stop";
  EXPECT_EQ(acted, row.exists && row.active != row.start);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceRows,
    ::testing::Values(ServiceRow{"stop running", false, true, true, 0, 0},
                      ServiceRow{"stop not running", false, true, false, 0, ERROR_SERVICE_NOT_ACTIVE},
                      ServiceRow{"stop unknown", false, false, false, 0, ERROR_SERVICE_DOES_NOT_EXIST},
                      ServiceRow{"start stopped", true, true, false, 0, 0},
                      ServiceRow{"start running", true, true, true, 0, ERROR_SERVICE_ALREADY_RUNNING},
                      ServiceRow{"start refused", true, true, false, 4, ERROR_ACCESS_DENIED},
                      ServiceRow{"runner cannot run", true, false, false, -1, ERROR_SERVICE_DOES_NOT_EXIST}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Test names may hold only letters, digits and underscores, so "stop running" becomes
      // "stop_running". The cast is needed because isalnum is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// An option with a blank, a path and an empty name must be refused before the runner is called
// even once.
TEST(Machine, ServiceNameThatIsNoPlainUnitNameRunsNothing) {
  int calls = 0;
  platform::system::SetServiceRunner([&](const std::vector<std::string>&) { return ++calls, 0; });
  EXPECT_EQ(platform::system::ControlSystemService(u"--now x", false), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(platform::system::ControlSystemService(u"../x", true), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(platform::system::ControlSystemService(u"", true), static_cast<DWORD>(ERROR_INVALID_NAME));
  platform::system::SetServiceRunner(nullptr);
  EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

struct OsReleaseRow {
  const char* label;
  const char* text;
  const char* name;
};

class OsReleaseRows : public ::testing::TestWithParam<OsReleaseRow> {};

// Feeds the text of an os-release file straight to the parser, so the result doesn't depend on the
// host's distribution.
TEST_P(OsReleaseRows, DistributionName) {
  EXPECT_EQ(platform::system::DistributionName(GetParam().text), GetParam().name);
}

// The rows pin the quoting rules: single quotes leave A\B as it is, while double quotes turn \"
// into " and \$ into $. Without PRETTY_NAME, NAME and VERSION are joined by a blank; with no
// usable line the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Machine, OsReleaseRows,
    ::testing::Values(
        OsReleaseRow{"Debian's file", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n",
                     "Debian GNU/Linux 12 (bookworm)"},
        OsReleaseRow{"bare value", "PRETTY_NAME=Arch\n", "Arch"},
        OsReleaseRow{"single quotes keep backslashes", "PRETTY_NAME='A\\B'\n", "A\\B"},
        OsReleaseRow{"escaped quote and dollar", "PRETTY_NAME=\"Say \\\"hi\\\" \\$5\"\n", "Say \"hi\" $5"},
        OsReleaseRow{"name and version without a pretty name", "NAME=Fedora\nVERSION=\"39 (Workstation)\"\n",
                     "Fedora 39 (Workstation)"},
        OsReleaseRow{"comments, blank lines and CR LF", "# a comment\r\n\r\nPRETTY_NAME=\"Ubuntu 24.04\"\r\n",
                     "Ubuntu 24.04"},
        OsReleaseRow{"malformed lines only", "=x\nPRETTY_NAME\ngarbage\n", ""},
        OsReleaseRow{"empty file", "", ""}),
    [](const ::testing::TestParamInfo<OsReleaseRow>& info) {
      std::string name;
      for (const char* c = info.param.label; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(Machine, TheSystemDescribedIsTheRunningKernel) {
  std::ifstream file("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(file, release);
  // An empty release would leave only "Linux " to compare, which proves nothing about the kernel.
  ASSERT_FALSE(release.empty());
  std::u16string description = platform::system::OperatingSystemDescription();
  std::string narrow(description.begin(), description.end());
  // rfind from position 0 can match only at the start, so this is a prefix test; text after the
  // release is allowed.
  EXPECT_EQ(narrow.rfind("Linux " + release, 0), 0u) << narrow;
}

}  // namespace
