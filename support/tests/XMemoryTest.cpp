/*
 * Checks the block helpers and the handle closers: their results, the last error they leave and
 * the lines they log. The fixture gathers log lines in a vector, so a test can demand exact lines
 * or none. Failures are provoked through the platform layer's allocation hooks, each armed right
 * before the call it should hit.
 */
#include "support/XMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/system/Memory.h"
#include "support/XLog.h"

namespace {

std::vector<std::u16string>* g_memoryLines = nullptr;
void CollectMemoryLine(const WCHAR* line, void*) { g_memoryLines->push_back(line); }

class SupportMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    g_memoryLines = &lines_;
    XSetLogCallback(&CollectMemoryLine, nullptr);
  }
  void TearDown() override { XSetLogCallback(nullptr, nullptr); }
  std::vector<std::u16string> lines_;
};

TEST_F(SupportMemory, StringsAndFormats) {
  // A stale error, so the 0 expected after XStrDup proves that success clears it.
  SetLastError(ERROR_ACCESS_DENIED);
  LPWSTR copy = XStrDup(u"COM7");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"COM7");
  EXPECT_EQ(GetLastError(), 0u);
  LPWSTR device = XFormatAlloc(u"\\\\.\\%s", u"COM7");
  EXPECT_EQ(std::u16string(device), u"\\\\.\\COM7");
  LPWSTR query = XFormatAlloc2(u"\\StringFileInfo\\%s\\%s", u"040904e4", u"BuildId");
  EXPECT_EQ(std::u16string(query), u"\\StringFileInfo\\040904e4\\BuildId");
  for (LPVOID b : {static_cast<LPVOID>(copy), static_cast<LPVOID>(device), static_cast<LPVOID>(query)}) XRelease(b);
  EXPECT_TRUE(lines_.empty());
}

// Lambdas without captures convert to plain function pointers, which lets helpers with different
// parameters share one table.
TEST_F(SupportMemory, NullArgumentsAreInvalid) {
  struct Row {
    const char* label;
    LPWSTR (*call)();
  } rows[] = {
      {"XStrDup", [] { return XStrDup(nullptr); }},
      {"XFormatAlloc format", [] { return XFormatAlloc(nullptr, u"x"); }},
      {"XFormatAlloc text", [] { return XFormatAlloc(u"%s", nullptr); }},
      {"XFormatAlloc2 second", [] { return XFormatAlloc2(u"%s%s", u"a", nullptr); }},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(r.call(), nullptr) << r.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << r.label;
  }
}

TEST_F(SupportMemory, FreeAndReleaseFailures) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(XFree(nullptr));
  EXPECT_EQ(GetLastError(), 0u);

  // Counts from the next allocation, so 1 hits the XAlloc below.
  platform::system::FailNthLocalAlloc(1);
  SetLastError(0);
  EXPECT_EQ(XAlloc(16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

  LPVOID block = XAlloc(16);
  // Armed only once the block exists. The failed release leaves the block allocated, and the XFree
  // at the end still has to free it.
  platform::system::FailNextLocalFree();
  SetLastError(ERROR_FILE_NOT_FOUND);
  XRelease(block);  // fails, logs, and keeps the caller's error
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(lines_, std::vector<std::u16string>{u"XRelease, XFree: 0x6.\n"});
  EXPECT_TRUE(XFree(block));
}

TEST_F(SupportMemory, ClosersLogAndKeepTheLastError) {
  // 0x7777 stands for no open handle or key, so both closers fail with code 6. They have no result
  // to report it, so the log line is the only trace and the caller's error must survive.
  SetLastError(ERROR_PATH_NOT_FOUND);
  XCloseHandle(reinterpret_cast<HANDLE>(0x7777));
  XRegCloseKey(reinterpret_cast<HKEY>(0x7777));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], u"XCloseHandle, CloseHandle: 0x6.\n");
  EXPECT_EQ(lines_[1], u"XRegCloseKey, RegCloseKey: 0x6.\n");
}

}  // namespace
