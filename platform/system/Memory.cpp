#include "platform/system/Memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/core/LastError.h"

namespace {

constexpr std::uint64_t kLiveMagic = 0x4C4F43414C4C4956ull;  // "LOCALLIV"
constexpr std::uint64_t kDeadMagic = 0x4C4F43414C444541ull;

struct alignas(std::max_align_t) Header {
  std::uint64_t magic;
  std::size_t size;
};

std::atomic<unsigned> g_failAllocCountdown{0};
std::atomic<bool> g_failNextFree{false};
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_probes{0};

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & LMEM_MOVEABLE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  unsigned countdown = g_failAllocCountdown.load();
  while (countdown != 0 && !g_failAllocCountdown.compare_exchange_weak(countdown, countdown - 1)) {
  }
  if (countdown == 1 || bytes > (SIZE_T{1} << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(Header) + bytes) : std::malloc(sizeof(Header) + bytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<Header*>(raw);
  header->magic = kLiveMagic;
  header->size = bytes;
  ++g_live;
  return header + 1;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  Header* header = static_cast<Header*>(block) - 1;
  if (header->magic != kLiveMagic || g_failNextFree.exchange(false)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  header->magic = kDeadMagic;
  std::free(header);
  --g_live;
  return nullptr;
}

BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR max) {
  ++g_probes;
  if (text == nullptr) return max != 0;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t bytesLeft = max > (SIZE_MAX / 2) ? SIZE_MAX : static_cast<std::size_t>(max) * 2;
  WCHAR chunk[2048];
  std::size_t consumed = 0;
  unsigned char low = 1;
  while (bytesLeft > 0) {
    // Probe to the end of the page (at most the chunk), so a string that ends
    // just before an unmapped page is still readable.
    std::size_t toPageEnd = page - (reinterpret_cast<std::uintptr_t>(p) % page);
    std::size_t n = std::min({toPageEnd, bytesLeft, sizeof(chunk)});
    iovec local{chunk, n};
    iovec remote{const_cast<unsigned char*>(p), n};
    ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    // EFAULT, or fewer bytes than asked: the range is not readable. Any other
    // failure (EPERM or ENOSYS where a seccomp profile of a container or
    // sandbox refuses the call) means the memory cannot be checked, which
    // says nothing against it.
    if (got < 0) return errno == EFAULT ? TRUE : FALSE;
    if (got != static_cast<ssize_t>(n)) return TRUE;
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk);
    for (std::size_t i = 0; i < n; ++i, ++consumed) {
      // Characters pair the bytes counted from the string's start.
      if (consumed % 2 == 0) {
        low = bytes[i];
      } else if (low == 0 && bytes[i] == 0) {
        return FALSE;
      }
    }
    p += n;
    bytesLeft -= n;
  }
  return FALSE;
}

namespace platform::system {

void FailNthLocalAlloc(unsigned n) { g_failAllocCountdown = n; }
void FailNextLocalFree() { g_failNextFree = true; }
std::size_t LiveLocalBlocks() { return g_live; }
std::size_t StringProbes() { return g_probes; }

}  // namespace platform::system
