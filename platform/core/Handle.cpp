/*
 * Maps integer keys to shared objects behind one mutex. NewHandle stores a reference under a fresh
 * key, LookupHandle hands out a copy of it, and CloseHandle takes it out of the map. The mutex is
 * not recursive, so code that runs while it is held must not call back into these functions.
 */
#include "platform/core/Handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/LastError.h"

namespace platform {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<UINT_PTR, std::shared_ptr<HandleObject>> objects;
  // Starting above zero keeps keys distinct from the null handle: the first ones are 0x100, 0x104,
  // 0x108.
  UINT_PTR next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives until exit, past static destructors
  return *table;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<HandleObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  UINT_PTR key = t.next;
  t.next += 4;
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::size_t LiveHandleCount() {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.objects.size();
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<platform::HandleObject> object;
  {
    platform::HandleTable& t = platform::Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out before the erase so the object survives for OnClose. If this was the last
    // reference, the destructor also runs after the lock is released.
    object = std::move(it->second);
    t.objects.erase(it);
  }
  object->OnClose();  // outside the table lock: closing may wake or join others
  return TRUE;
}
