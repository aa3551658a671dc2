/*
 * Runs the RAS phone book calls against a private folder that the fixture makes for each test and
 * names in WH_REGISTRY_ROOT, so entries never leak from one test to the next. The tests store an
 * entry, read it back whole or in a shorter layout, and pin down the result codes for size
 * queries, absent entries and bad input. The simulated Windows version is not part of that folder,
 * so teardown sets it again separately.
 */
#include "platform/net/Ras.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/core/Version.h"
#include "platform/core/WinError.h"

namespace {

class RasPhoneBook : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; afterwards
    // the same string holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "wh-ras-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The size test ends with 4.10 set; without this, later tests would run under that version.
    platform::SetSimulatedWindowsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
    ::unsetenv("WH_REGISTRY_ROOT");
    std::filesystem::remove_all(root_);
  }

  static std::unique_ptr<RASENTRYW> ModemEntry() {
    auto entry = std::make_unique<RASENTRYW>();
    // The round trip compares whole structures with memcmp, so every byte, padding included, has
    // to start from a known value.
    std::memset(entry.get(), 0, sizeof(RASENTRYW));
    entry->dwSize = sizeof(RASENTRYW);
    entry->dwfNetProtocols = RASNP_Ip;
    entry->dwFramingProtocol = RASFP_Ppp;
    entry->dwType = RASET_Phone;
    // The copy counts include the terminator: this number has 8 characters, so 9 are copied.
    std::char_traits<WCHAR>::copy(entry->szLocalPhoneNumber, u"*99***1#", 9);
    std::char_traits<WCHAR>::copy(entry->szDeviceType, RASDT_Modem, 6);
    std::char_traits<WCHAR>::copy(entry->szDeviceName, u"Wanderhawk Modem [Ünïcode]", 27);
    entry->ipaddrDns = {10, 0, 0, 1};
    entry->guidId = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    return entry;
  }

  std::string root_;
};

TEST_F(RasPhoneBook, SizeQueryFollowsTheWindowsVersion) {
  struct Row {
    const char* label;
    DWORD major, minor, platformId;
    DWORD result, size;
  } rows[] = {
      {"Windows 7", 6, 1, VER_PLATFORM_WIN32_NT, ERROR_BUFFER_TOO_SMALL, 5616},
      {"Windows XP", 5, 1, VER_PLATFORM_WIN32_NT, ERROR_BUFFER_TOO_SMALL, 5616},
      {"Windows 2000", 5, 0, VER_PLATFORM_WIN32_NT, ERROR_BUFFER_TOO_SMALL, 4048},
      {"Windows NT 4", 4, 0, VER_PLATFORM_WIN32_NT, ERROR_BUFFER_TOO_SMALL, 3468},
      {"Windows 95", 4, 0, VER_PLATFORM_WIN32_WINDOWS, ERROR_INVALID_USER_BUFFER, 3496},
      {"Windows 98 reports one byte more", 4, 10, VER_PLATFORM_WIN32_WINDOWS, ERROR_INVALID_USER_BUFFER, 3497},
  };
  for (const Row& r : rows) {
    platform::SetSimulatedWindowsVersion(r.major, r.minor, 1000, r.platformId);
    // A junk start value shows that the size is purely an output here, and that it is written even
    // in the rows that expect ERROR_INVALID_USER_BUFFER.
    DWORD size = 0xA5A5A5A5;
    EXPECT_EQ(RasGetEntryPropertiesW(nullptr, u"Any", nullptr, &size, nullptr, nullptr), r.result) << r.label;
    EXPECT_EQ(size, r.size) << r.label;
  }
}

TEST_F(RasPhoneBook, EntryRoundTripThroughTheTextFile) {
  auto written = ModemEntry();
  ASSERT_EQ(RasSetEntryPropertiesW(nullptr, u"Wanderhawk Connect", written.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/rasphone.pbk"));

  auto read = std::make_unique<RASENTRYW>();
  // Filled with a pattern so that any byte the call leaves unwritten makes the memcmp below fail.
  std::memset(read.get(), 0x5A, sizeof(RASENTRYW));
  read->dwSize = sizeof(RASENTRYW);
  DWORD size = sizeof(RASENTRYW);
  // Starts non-zero to prove that the call itself reports 0 when no device data was stored.
  DWORD devInfoSize = 77;
  ASSERT_EQ(RasGetEntryPropertiesW(nullptr, u"Wanderhawk Connect", read.get(), &size, nullptr, &devInfoSize), 0u);
  EXPECT_EQ(std::memcmp(read.get(), written.get(), sizeof(RASENTRYW)), 0);
  EXPECT_EQ(devInfoSize, 0u);
}

TEST_F(RasPhoneBook, OlderLayoutsAreFilledOnlyUpToTheirSize) {
  auto written = ModemEntry();
  ASSERT_EQ(RasSetEntryPropertiesW(nullptr, u"Entry", written.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  auto read = std::make_unique<RASENTRYW>();
  std::memset(read.get(), 0x5A, sizeof(RASENTRYW));
  // 4048 is the Windows 2000 size from the table above. The buffer and `size` stay at full length,
  // so dwSize alone limits the filling.
  read->dwSize = 4048;
  DWORD size = sizeof(RASENTRYW);
  ASSERT_EQ(RasGetEntryPropertiesW(nullptr, u"Entry", read.get(), &size, nullptr, nullptr), 0u);
  EXPECT_EQ(std::u16string(read->szLocalPhoneNumber), u"*99***1#");
  EXPECT_EQ(read->dwfOptions2, 0x5A5A5A5Au);  // beyond the caller's layout: untouched
}

TEST_F(RasPhoneBook, Errors) {
  DWORD size = sizeof(RASENTRYW);
  auto entry = ModemEntry();
  // Must run before the first write: with no phone book file the error differs from the one for a
  // name absent from an existing file.
  EXPECT_EQ(RasGetEntryPropertiesW(nullptr, u"Entry", entry.get(), &size, nullptr, nullptr),
            static_cast<DWORD>(ERROR_CANNOT_OPEN_PHONEBOOK));
  ASSERT_EQ(RasSetEntryPropertiesW(nullptr, u"Entry", entry.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  EXPECT_EQ(RasGetEntryPropertiesW(nullptr, u"Other", entry.get(), &size, nullptr, nullptr),
            static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  // 1000 matches none of the layout sizes in the size table, and the entry exists, so the size is
  // the sole fault.
  entry->dwSize = 1000;
  EXPECT_EQ(RasGetEntryPropertiesW(nullptr, u"Entry", entry.get(), &size, nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_SIZE));
  entry->dwSize = sizeof(RASENTRYW);
  EXPECT_EQ(RasSetEntryPropertiesW(nullptr, u"bad\nname", entry.get(), sizeof(RASENTRYW), nullptr, 0),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(RasDeleteEntryW(nullptr, u"Entry"), 0u);
  // The file outlives its last entry, so the second delete reports a missing entry and not a
  // missing phone book.
  EXPECT_EQ(RasDeleteEntryW(nullptr, u"Entry"), static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
}

}  // namespace
