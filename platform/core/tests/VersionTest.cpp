/*
 * Checks the simulated Windows version that GetVersionExW reports. It comes from a version set by
 * a test, else from WH_WINDOWS_VERSION, else from a default. VersionEnvironment prepares the
 * variable and clears the earlier state, and Query then makes the call on a prefilled record, so
 * fields that were not written can be recognised.
 */
#include "platform/core/Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/LastError.h"

namespace {

// Sets WH_WINDOWS_VERSION for one test and restores the version source after.
class VersionEnvironment {
 public:
  // A null value removes the variable, which differs from an empty one. The reset has to come
  // after the change, so that the next query reads the new value.
  explicit VersionEnvironment(const char* value) {
    if (value) {
      setenv("WH_WINDOWS_VERSION", value, 1);
    } else {
      unsetenv("WH_WINDOWS_VERSION");
    }
    platform::ResetSimulatedWindowsVersion();
  }
  ~VersionEnvironment() {
    unsetenv("WH_WINDOWS_VERSION");
    platform::ResetSimulatedWindowsVersion();
  }
};

// Passes a full extended record even when size names the plain one, so a write beyond the stated
// size lands in memory that can be checked. The last error is read straight after the call, before
// other code can change it; 0xDEAD remains if the call did not set it.
OSVERSIONINFOEXW Query(DWORD size, BOOL* ok = nullptr, DWORD* error = nullptr) {
  OSVERSIONINFOEXW info;
  std::memset(&info, 0xCC, sizeof info);
  info.dwOSVersionInfoSize = size;
  SetLastError(0xDEAD);
  BOOL r = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info));
  if (ok) *ok = r;
  if (error) *error = GetLastError();
  return info;
}

TEST(Version, DefaultIsWindows7ServicePack1) {
  VersionEnvironment env(nullptr);
  BOOL ok = FALSE;
  OSVERSIONINFOEXW info = Query(sizeof(OSVERSIONINFOW), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"Service Pack 1");
  // The last of the 128 cells would still be 0xCCCC if just the text and its terminator had been
  // written.
  EXPECT_EQ(info.szCSDVersion[127], 0);
  EXPECT_EQ(info.wServicePackMajor, 0xCCCC) << "the plain record ends before the extended fields";
  EXPECT_EQ(info.wProductType, 0xCC);
}

TEST(Version, ExtendedRecordGetsItsFields) {
  VersionEnvironment env(nullptr);
  BOOL ok = FALSE;
  OSVERSIONINFOEXW info = Query(sizeof(OSVERSIONINFOEXW), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.wServicePackMajor, 1);
  EXPECT_EQ(info.wServicePackMinor, 0);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
}

TEST(Version, WrongSizeFails) {
  struct Row {
    const char* label;
    // The accepted sizes are 276 bytes for the plain record and 284 for the extended one, so 275
    // and 280 miss them narrowly. 1000 exceeds the real record, so it must be refused before
    // anything is written.
    DWORD size;
  } rows[] = {{"zero", 0}, {"one short", 275}, {"between", 280}, {"too big", 1000}};
  for (const Row& r : rows) {
    BOOL ok = TRUE;
    DWORD error = 0;
    OSVERSIONINFOEXW info = Query(r.size, &ok, &error);
    EXPECT_FALSE(ok) << r.label;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << r.label;
    EXPECT_EQ(info.dwMajorVersion, 0xCCCCCCCCu) << r.label << ": record untouched";
  }
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Version, EnvironmentVariable) {
  struct Row {
    const char* label;
    const char* value;
    DWORD major, minor, build;
    // The service pack follows major and minor alone: 6.1.7600 changes the build but keeps Service
    // Pack 1. An unlisted version such as 7.3 is accepted with build 0 and no service pack text.
    const char16_t* csd;
  } rows[] = {
      {"XP gets service pack 3", "5.1", 5, 1, 2600, u"Service Pack 3"},
      {"Vista", "6.0", 6, 0, 6002, u"Service Pack 2"},
      {"10 has no service pack", "10.0", 10, 0, 19045, u""},
      {"explicit build", "6.1.7600", 6, 1, 7600, u"Service Pack 1"},
      {"unknown version", "7.3", 7, 3, 0, u""},
      // Malformed values keep the default.
      {"empty", "", 6, 1, 7601, u"Service Pack 1"},
      {"one number", "10", 6, 1, 7601, u"Service Pack 1"},
      {"letters", "ten", 6, 1, 7601, u"Service Pack 1"},
      {"trailing dot", "6.1.", 6, 1, 7601, u"Service Pack 1"},
      {"four numbers", "6.1.7601.1", 6, 1, 7601, u"Service Pack 1"},
      {"sign", "-6.1", 6, 1, 7601, u"Service Pack 1"},
      {"overflow", "99999999999.1", 6, 1, 7601, u"Service Pack 1"},
  };
  for (const Row& r : rows) {
    // Lives for one pass of the loop, so each row starts from a cleared version.
    VersionEnvironment env(r.value);
    BOOL ok = FALSE;
    OSVERSIONINFOEXW info = Query(sizeof(OSVERSIONINFOW), &ok);
    ASSERT_TRUE(ok) << r.label;
    EXPECT_EQ(info.dwMajorVersion, r.major) << r.label;
    EXPECT_EQ(info.dwMinorVersion, r.minor) << r.label;
    EXPECT_EQ(info.dwBuildNumber, r.build) << r.label;
    EXPECT_EQ(std::u16string(info.szCSDVersion), r.csd) << r.label;
  }
}

TEST(Version, TestsSetTheVersion) {
  VersionEnvironment env("10.0");
  // Has to follow the construction of env, whose reset would discard it. The service pack number
  // also produces the text: 2 gives "Service Pack 2", and 0 further down gives an empty string.
  platform::SetSimulatedWindowsVersion(5, 1, 2600, 2, VER_NT_WORKSTATION);
  OSVERSIONINFOEXW info = Query(sizeof(OSVERSIONINFOEXW));
  EXPECT_EQ(info.dwMajorVersion, 5u) << "a set version wins over the variable";
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"Service Pack 2");
  EXPECT_EQ(info.wServicePackMajor, 2);
  platform::SetSimulatedWindowsVersion(6, 2, 9200, 0, VER_NT_SERVER);
  info = Query(sizeof(OSVERSIONINFOEXW));
  EXPECT_EQ(std::u16string(info.szCSDVersion), u"");
  EXPECT_EQ(info.wProductType, VER_NT_SERVER);
  platform::ResetSimulatedWindowsVersion();
  EXPECT_EQ(Query(sizeof(OSVERSIONINFOW)).dwMajorVersion, 10u) << "reset reads the variable again";
}

}  // namespace
