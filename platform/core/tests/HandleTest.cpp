/*
 * Checks the life of a handle: NewHandle registers a shared object, lookups return it until
 * CloseHandle runs its OnClose once, and the key then stays invalid.
 */
#include "platform/core/Handle.h"

#include <gtest/gtest.h>

#include "platform/core/LastError.h"

namespace {

struct Probe : platform::HandleObject {
  explicit Probe(int* closes) : closes_(closes) {}
  void OnClose() override { ++*closes_; }
  // Points at a counter owned by the test, which must outlive the probe; the count thus stays
  // readable after the object is gone.
  int* closes_;
};

TEST(Handle, LookupFindsObjectUntilClosed) {
  int closes = 0;
  HANDLE h = platform::NewHandle(std::make_shared<Probe>(&closes));
  auto probe = platform::LookupHandleAs<Probe>(h);
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(platform::LookupHandle(h), nullptr);
  EXPECT_NE(probe->closes_, nullptr);  // a lookup keeps the object alive past the close
}

TEST(Handle, ClosingUnknownHandlesFails) {
  int closes = 0;
  HANDLE h = platform::NewHandle(std::make_shared<Probe>(&closes));
  ASSERT_TRUE(CloseHandle(h));
  // h is already closed here, so the unchanged count afterwards shows that a second close does not
  // reach OnClose again.
  for (HANDLE bad : {h, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(closes, 1);
}

TEST(Handle, KeysAreNotReused) {
  int closes = 0;
  HANDLE a = platform::NewHandle(std::make_shared<Probe>(&closes));
  CloseHandle(a);
  HANDLE b = platform::NewHandle(std::make_shared<Probe>(&closes));
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::LookupHandle(a), nullptr);
  CloseHandle(b);
}

}  // namespace
