#include "platform/net/Interfaces.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::net {

namespace {

constexpr int kLoopbackType = 772;  // ARPHRD_LOOPBACK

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
    if (ReadFirstLine(entry.path() / "operstate") == "up") ++count;
  }
  return count;
}

}  // namespace platform::net
