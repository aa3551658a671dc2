// Test helpers: a temporary folder removed at the end of the test, and an
// environment variable set for the test's duration.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "platform/system/Environment.h"

namespace test {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("wh-support-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as wide text.
  std::u16string WidePath(const std::u16string& name) const {
    std::u16string out;
    for (char c : path_.string()) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out + u"/" + name;
  }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char16_t* name, const std::string& value) : name_(name) {
    WCHAR old[4096];
    DWORD n = GetEnvironmentVariableW(name, old, 4096);
    if (n > 0 && n < 4096) old_ = std::u16string(old);
    std::u16string wide;
    for (char c : value) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    SetEnvironmentVariableW(name, wide.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const char16_t* name_;
  std::optional<std::u16string> old_;
};

}  // namespace test
