/*
 * Checks that the last error belongs to one thread, survives a scope guarded by LastErrorKeeper
 * and is set from errno values, and also covers the HRESULT and word macros.
 */
#include "platform/core/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seenByOther = 12345;
  // The join makes the other thread's write to seenByOther visible before it is read.
  std::thread([&] { seenByOther = GetLastError(); }).join();
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(LastError, KeeperRestoresOnScopeExit) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  {
    platform::LastErrorKeeper keep;
    SetLastError(ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(LastError, ErrnoMapsToTheCodesCallersTestFor) {
  struct Row {
    const char* label;
    int err;
    DWORD win;
  } rows[] = {
      {"missing file", ENOENT, ERROR_FILE_NOT_FOUND},
      {"permission", EACCES, ERROR_ACCESS_DENIED},
      {"busy port", EBUSY, ERROR_BUSY},
      {"device gone", ENODEV, ERROR_DEVICE_NOT_CONNECTED},
      {"exists", EEXIST, ERROR_ALREADY_EXISTS},
      {"unknown", 9999, ERROR_GEN_FAILURE},
  };
  for (const Row& r : rows) {
    // The mapped code is both returned and stored, and an errno without a mapping, such as 9999,
    // gives ERROR_GEN_FAILURE.
    EXPECT_EQ(platform::SetLastErrorFromErrno(r.err), r.win) << r.label;
    EXPECT_EQ(GetLastError(), r.win) << r.label;
  }
}

TEST(WinTypes, HresultFromWin32) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  // Zero must stay S_OK: adding the failure bits to it would turn success into an error.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
}
