#include "platform/system/Memory.h"

#include <atomic>
#include <cstdlib>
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

namespace platform::system {

void FailNthLocalAlloc(unsigned n) { g_failAllocCountdown = n; }
void FailNextLocalFree() { g_failNextFree = true; }
std::size_t LiveLocalBlocks() { return g_live; }

}  // namespace platform::system
