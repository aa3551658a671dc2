// Pool: heap blocks with a tag, counted while live; double and foreign frees
// are bug checks; the n-th allocation can be made to fail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/internal/PoolInfo.h"
#include "platform/kernel/Wdm.h"

namespace {

// Implements the pool routines over the C heap and records each live block with its tag, size and
// type. Allocation adds a record and free checks and erases it, so misuse ends in BugCheck and the
// counting functions can report what has not been freed. One mutex guards the records, the
// allocation counter and the failure setting made by PoolFailNth.
struct Block {
  ULONG tag;
  SIZE_T bytes;
  POOL_TYPE type;
};

struct PoolState {
  std::mutex lock;
  std::unordered_map<void*, Block> live;
  // Counts every request that passes the IRQL check, including those that return null.
  std::size_t allocations = 0;
  // Zero means no failure is armed.
  std::size_t failCountdown = 0;
  ULONG failTag = 0;
};

PoolState& State() {
  static PoolState* state = new PoolState;  // outlives every static user
  return *state;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
  if (type == PagedPool && KeGetCurrentIrql() >= DISPATCH_LEVEL)
    platform::kernel::BugCheck("paged pool allocated at DISPATCH_LEVEL");
  PoolState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  ++s.allocations;
  // With a countdown of 3 and tag 0, two allocations succeed and the third returns null. The
  // countdown is then zero, so later ones succeed again. Requests with another tag do not count
  // when failTag is set.
  if (s.failCountdown != 0 && (s.failTag == 0 || s.failTag == tag)) {
    if (--s.failCountdown == 0) return nullptr;
  }
  // A zero-byte request still takes one byte, so it gets its own address and null means only
  // failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  // Fresh pool is not zeroed in Windows either; a pattern shows reads of
  // uninitialised fields.
  std::memset(block, 0xA5, bytes);
  s.live.emplace(block, Block{tag, bytes, type});
  return block;
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
  if (block == nullptr) platform::kernel::BugCheck("ExFreePool of a null pointer");
  PoolState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.live.find(block);
    if (it == s.live.end()) platform::kernel::BugCheck("ExFreePool of a block that is not live (double free?)");
    // Tag 0 skips this check, which is how ExFreePool frees a block of any tag.
    if (tag != 0 && it->second.tag != tag) platform::kernel::BugCheck("ExFreePoolWithTag with a wrong tag");
    if (it->second.type == PagedPool && KeGetCurrentIrql() >= DISPATCH_LEVEL)
      platform::kernel::BugCheck("paged pool freed at DISPATCH_LEVEL");
    // Erased before the heap gets the block back. Otherwise another thread could receive the same
    // address while the old record was still there, and emplace would not replace it.
    s.live.erase(it);
  }
  std::free(block);
}

void ExFreePool(PVOID block) { ExFreePoolWithTag(block, 0); }

namespace platform::kernel {

bool InPagedPool(const void* address, std::size_t length) {
  const auto* first = static_cast<const BYTE*>(address);
  std::lock_guard<std::mutex> guard(State().lock);
  for (const auto& [start, block] : State().live) {
    const auto* begin = static_cast<const BYTE*>(start);
    // Overlap test for half-open ranges. For a block at 100 of 16 bytes, address 110 with length 4
    // matches, while address 116 does not.
    if (block.type == PagedPool && first < begin + block.bytes && first + length > begin) return true;
  }
  return false;
}

std::size_t PoolLiveCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().live.size();
}

std::size_t PoolLiveCount(ULONG tag) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::size_t n = 0;
  for (auto& [p, b] : State().live)
    if (b.tag == tag) ++n;
  return n;
}

std::size_t PoolLiveBytes(ULONG tag) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::size_t n = 0;
  for (auto& [p, b] : State().live)
    if (b.tag == tag) n += b.bytes;
  return n;
}

// Replaces any earlier setting: n of 1 fails the next matching allocation, and 0 turns failures
// off.
void PoolFailNth(std::size_t n, ULONG tag) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failCountdown = n;
  State().failTag = tag;
}

std::size_t PoolAllocationCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().allocations;
}

// Does not return, and callers rely on that by having no error path after it.
void BugCheck(const char* what) {
  std::fprintf(stderr, "*** kernel stand-in bug check: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace platform::kernel
