// Port names and the COM port table come from outside (device tree, registry,
// environment): no input may crash the parser or lead outside /dev.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/serial/internal/PortName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string name;
  for (std::size_t i = 0; i + 1 < size; i += 2) name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  auto target = platform::serial::detail::ParsePortName(
      name, [&](const std::string& com) { return platform::serial::detail::FindComPortIn(bytes, com); });
  if (target && target->kind == platform::serial::detail::PortTarget::kTty && !target->path.empty() &&
      target->path.find("..") != std::string::npos && bytes.find("..") == std::string::npos)
    std::abort();  // a name alone reached a path with ".."
  return 0;
}
