/*
 * Checks the local heap calls and the string probe at their edges. The heap tests compare a
 * live-block count with its value at the start and use one-shot injected failures to reach the
 * error paths. The probe tests build strings that touch unmapped pages, then repeat the probe in a
 * forked child where a seccomp filter refuses the system call it relies on.
 */
#include "platform/system/Memory.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/core/LastError.h"

namespace {

TEST(LocalHeap, ZeroInitAndFree) {
  // Only the difference from this value is checked, so blocks left alive by other code don't
  // matter.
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
  // Counts from this call on: the first allocation succeeds, the second fails, and the third works
  // again because the failure is used up.
  platform::system::FailNthLocalAlloc(2);
  HLOCAL first = LocalAlloc(LMEM_FIXED, 8);
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HLOCAL third = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_NE(third, nullptr);

  // LocalFree reports failure by returning the block itself and success by returning null. The
  // injected failure holds for one call, so the same block can be freed right after.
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
  // The pointer passed below lies 32 bytes into the array, so the bytes just before it are
  // readable memory too.
  alignas(std::max_align_t) unsigned char notOurs[64] = {};
  EXPECT_EQ(LocalFree(notOurs + 32), notOurs + 32);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(StringProbe, ReadableAndUnreadableStrings) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Four pages, the second and the fourth taken away: a string may end at
  // the end of a page followed by none.
  auto* pages = static_cast<unsigned char*>(
      ::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::munmap(pages + page, page), 0);
  ASSERT_EQ(::munmap(pages + 3 * page, page), 0);
  // Six bytes are three 2-byte characters: 'a', 'b' and the terminator fill the third page's
  // predecessor gap up to the very last byte of page one.
  auto* lastChars = reinterpret_cast<WCHAR*>(pages + page - 6);
  lastChars[0] = u'a';
  lastChars[1] = u'b';
  lastChars[2] = 0;
  // Four bytes hold 'x' and 'y' with no terminator before the gap. With a limit of 100 the probe
  // needs a third character and meets the unmapped page; with a limit of 2 it stops in time.
  auto* unterminated = reinterpret_cast<WCHAR*>(pages + 3 * page - 4);
  unterminated[0] = u'x';
  unterminated[1] = u'y';
  // `max` counts characters, not bytes. A limit of 0 means nothing is read, so even null isn't bad
  // then.
  struct Row {
    const char* label;
    LPCWSTR text;
    UINT_PTR max;
    BOOL bad;
  } rows[] = {
      {"plain string", u"text", 100, FALSE},
      {"terminated just before an unmapped page", lastChars, 100, FALSE},
      {"runs into an unmapped page", unterminated, 100, TRUE},
      {"limit reached before the unmapped page", unterminated, 2, FALSE},
      {"never mapped", reinterpret_cast<LPCWSTR>(16), 10, TRUE},
      {"null with a limit", nullptr, 1, TRUE},
      {"null without one", nullptr, 0, FALSE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(IsBadStringPtrW(r.text, r.max), r.bad);
  }
  ::munmap(pages, page);
  ::munmap(pages + 2 * page, page);
}

// Where a seccomp profile refuses process_vm_readv (containers, sandboxes),
// nothing can be checked: that is no bad pointer. Run in a child, which the
// filter binds for the rest of its life.
TEST(StringProbe, ACheckThatCannotRunIsNoBadPointer) {
  // The child leaves through _exit, so it never returns into the test runner or runs the parent's
  // exit handlers.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Loads the system call number and compares it: on a match the next statement returns EPERM,
    // otherwise one statement is skipped and the call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, so this must
    // come first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
      ::_exit(3);
    }
    int result = 0;
    if (IsBadStringPtrW(u"text", 100)) result |= 1;
    if (IsBadStringPtrW(reinterpret_cast<LPCWSTR>(16), 10)) result |= 2;
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "no seccomp filter could be installed";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a readable string was called bad";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "an unchecked pointer was called bad";
}

}  // namespace
