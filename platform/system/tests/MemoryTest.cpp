#include "platform/system/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/LastError.h"

namespace {

TEST(LocalHeap, ZeroInitAndFree) {
  std::size_t before = platform::system::LiveLocalBlocks();
  auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(platform::system::LiveLocalBlocks(), before + 1);
  EXPECT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(platform::system::LiveLocalBlocks(), before);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(LocalHeap, InjectedFailures) {
  platform::system::FailNthLocalAlloc(2);
  HLOCAL first = LocalAlloc(LMEM_FIXED, 8);
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HLOCAL third = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_NE(third, nullptr);

  platform::system::FailNextLocalFree();
  EXPECT_EQ(LocalFree(first), first);  // the block stays allocated
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalFree(first), nullptr);
  EXPECT_EQ(LocalFree(third), nullptr);
}

TEST(LocalHeap, MoveableAndForeignPointersAreRefused) {
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  alignas(std::max_align_t) unsigned char notOurs[64] = {};
  EXPECT_EQ(LocalFree(notOurs + 32), notOurs + 32);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
