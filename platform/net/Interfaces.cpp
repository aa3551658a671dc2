#include "platform/net/Interfaces.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::net {

namespace {

constexpr int kLoopbackType = 772;  // ARPHRD_LOOPBACK
// Interface flags (linux/if.h): administratively up, and carrying traffic.
constexpr unsigned long kFlagUp = 0x1, kFlagRunning = 0x40;

std::string ReadFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int CountOperationalInterfaces() {
  const char* root = std::getenv("WH_SYSFS_ROOT");
  std::filesystem::path folder = std::filesystem::path(root != nullptr && *root != 0 ? root : "/sys") / "class" / "net";
  std::error_code error;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (ReadFirstLine(entry.path() / "type") == std::to_string(kLoopbackType)) continue;
    std::string state = ReadFirstLine(entry.path() / "operstate");
    if (state == "up") {
      ++count;
    } else if (state == "unknown") {
      // Drivers that keep no operational state (ppp, tun and the like) say
      // "unknown": such an interface is up when it is up and running.
      std::string flags = ReadFirstLine(entry.path() / "flags");
      char* end = nullptr;
      unsigned long value = std::strtoul(flags.c_str(), &end, 16);
      if (!flags.empty() && end != nullptr && *end == 0 && (value & (kFlagUp | kFlagRunning)) == (kFlagUp | kFlagRunning))
        ++count;
    }
  }
  return count;
}

}  // namespace platform::net
