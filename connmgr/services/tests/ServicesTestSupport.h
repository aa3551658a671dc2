// Test support of the services: a fixture with a clean registry tree, a
// private data folder and program folder, and a fixed calendar clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "platform/core/CString.h"
// The thread and registry headers spell SYNCHRONIZE differently; a test
// that needs both (the windows' tests) gets the thread header first and the
// registry's spelling.
#include "platform/threads/Threads.h"
#undef SYNCHRONIZE
#include "platform/registry/Registry.h"
#include "platform/system/Environment.h"
#include "support/XLog.h"
#include "support/XRegistry.h"

namespace test {

// Collects the log lines written while it lives.
class LogCapture {
 public:
  // Every severity is let through while it lives.
  LogCapture() : level_(XGetLogLevel()) {
    XSetLogLevel(1);
    XSetLogCallback(&LogCapture::Sink, this);
  }
  ~LogCapture() {
    XSetLogCallback(nullptr, nullptr);
    XSetLogLevel(level_);
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  static void Sink(const WCHAR* line, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard lock(self->mutex_);
    for (const WCHAR* p = line; *p != 0; ++p) self->text_ += *p < 0x80 ? static_cast<char>(*p) : '?';
    self->text_ += '\n';
  }
  WORD level_;
  std::mutex mutex_;
  std::string text_;
};

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Sets an environment variable while it lives, then gives it back its value
// (the test program's own folders, never the user's).
class ScopedVariable {
 public:
  ScopedVariable(const char16_t* name, const std::string& value) : name_(name) {
    WCHAR previous[4096] = {};
    DWORD length = GetEnvironmentVariableW(name, previous, 4096);
    had_ = length > 0 && length < 4096;
    if (had_) previous_ = previous;
    SetEnvironmentVariableW(name, Wide(value).c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? previous_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::u16string name_;
  std::u16string previous_;
  bool had_ = false;
};
inline std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

// The machine tree that the installer fills, read as the fallback.
inline constexpr const WCHAR* kMachineTree =
    u"System\\CurrentControlSet\\Services\\{WH5E3DA4-11ED-4329-B92E-3ADA2FCFCDD0}";

class ServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("wh-svc-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "program");
    // A registry of the test's own: ctest runs the cases of one program side by side.
    std::filesystem::create_directories(dir_ / "registry");
    std::filesystem::permissions(dir_ / "registry", std::filesystem::perms::owner_all);
    WCHAR previous[4096] = {};
    DWORD length = GetEnvironmentVariableW(u"WH_REGISTRY_ROOT", previous, 4096);
    previousRegistryRoot_ = length > 0 && length < 4096 ? std::u16string(previous) : std::u16string();
    SetEnvironmentVariableW(u"WH_REGISTRY_ROOT", Wide((dir_ / "registry").string()).c_str());
    SetEnvironmentVariableW(u"XDG_DATA_HOME", Wide((dir_ / "data").string()).c_str());
    connmgr::SetProgramFolderForTests(Wide((dir_ / "program").string()).c_str());
    connmgr::SetWallClockForTests([this] { return now_; });
    CRegistryHelper::DeleteAll();
    XRegDeleteKey(HKEY_LOCAL_MACHINE, kMachineTree, TRUE);
    // The language is decided once per run; each test is a run of its own,
    // whatever an earlier test in this process chose.
    CLanguageHelper::ResetForTests();
  }
  void TearDown() override {
    CLanguageHelper::ResetForTests();
    connmgr::SetWallClockForTests(nullptr);
    CRegistryHelper::DeleteAll();
    XRegDeleteKey(HKEY_LOCAL_MACHINE, kMachineTree, TRUE);
    SetEnvironmentVariableW(u"WH_REGISTRY_ROOT", previousRegistryRoot_.empty() ? nullptr : previousRegistryRoot_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The folder in the form the platform hands out.
  std::u16string ProgramFolder() const { return Wide((dir_ / "program").string()); }
  std::filesystem::path HistoryFolder() const { return dir_ / "data" / "Wanderhawk Connect"; }
  void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::u16string previousRegistryRoot_;
  connmgr::Time64 now_ = 1262304000;  // 2010-01-01 00:00:00 UTC
};

}  // namespace test
