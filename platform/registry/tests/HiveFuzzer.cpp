// Parses arbitrary text as a hive; whatever parses must serialize and parse
// back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/Hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::registry::detail;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Key root;
  if (Parse(text, "HKEY_USERS", root)) return 0;
  std::string once = Serialize(root, "HKEY_USERS");
  Key again;
  if (Parse(once, "HKEY_USERS", again)) std::abort();
  if (Serialize(again, "HKEY_USERS") != once) std::abort();
  return 0;
}
