// Fuzz target: the kernel uevent parser takes datagrams from a socket.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/devices/Sysfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto event = platform::devices::ParseUevent(std::string_view(reinterpret_cast<const char*>(data), size));
  if (event) (void)platform::devices::UeventChangesTree(*event);
  return 0;
}
