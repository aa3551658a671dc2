// Registered window messages: numbers derived from names.
#include <map>
#include <mutex>
#include <set>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kCount = 0x4000;
constexpr std::size_t kMaxName = 255;  // the atom table's limit

struct Registry {
  std::mutex mu;
  std::map<std::u16string, UINT> byName;
  std::set<UINT> used;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

// FNV-1a over the UTF-16 code units, low byte first: fixed here because every
// process must compute the same number.
std::uint32_t Hash(std::u16string_view s) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : s) {
    h = (h ^ (c & 0xFFu)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  }
  return h;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
  using platform::windows::detail::FoldCase;
  using platform::windows::detail::ToView;
  if (name == nullptr || ToView(name).empty() || ToView(name).size() > kMaxName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = FoldCase(ToView(name));
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  if (auto it = r.byName.find(key); it != r.byName.end()) return it->second;
  if (r.used.size() >= kCount) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT slot = Hash(key) % kCount;
  while (r.used.count(kFirst + slot)) slot = (slot + 1) % kCount;
  r.used.insert(kFirst + slot);
  r.byName.emplace(key, kFirst + slot);
  return kFirst + slot;
}
