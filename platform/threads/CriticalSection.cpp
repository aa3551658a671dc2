/*
 * Backs each critical section with a recursive mutex on the heap, so its owner may enter again and
 * must leave as often; initialization comes before any other call, and deletion only once nobody
 * holds it.
 */
#include <mutex>

#include "platform/threads/Threads.h"

namespace {

std::recursive_mutex& Lock(LPCRITICAL_SECTION section) { return *static_cast<std::recursive_mutex*>(section->impl); }

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete static_cast<std::recursive_mutex*>(section->impl);
  section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { Lock(section).lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { Lock(section).unlock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return Lock(section).try_lock() ? TRUE : FALSE; }
