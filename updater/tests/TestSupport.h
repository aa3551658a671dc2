// Helpers of the updater's tests: a log capture, a private folder that stands
// for the program's own folder, and narrow/wide text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "support/XLog.h"
#include "updater/UpdaterState.h"

namespace updater::test {

// Each byte becomes one code unit without any UTF-8 decoding, so only ASCII text comes through as
// the same characters.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The way back is lossy: a code unit of 0x80 or more becomes one '?', so a surrogate pair gives
// two.
inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Collects log lines while it lives. The callback holds this object's address, hence no copying.
// The destructor sets the callback to null, not to an earlier one, so captures must not be nested.
class LogCapture {
 public:
  LogCapture() : oldLevel_(XGetLogLevel()) {
    XSetLogLevel(1);
    XSetLogCallback(&LogCapture::Sink, this);
  }
  ~LogCapture() {
    // The callback goes first, because Sink writes to members that are about to be destroyed.
    XSetLogCallback(nullptr, nullptr);
    XSetLogLevel(oldLevel_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::u16string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  int Count(const std::u16string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }
  bool Has(const std::u16string& text) const { return Count(text) > 0; }
  std::string Dump() const {
    std::string out;
    // Lines() takes the lock itself and returns a copy; holding the mutex here as well would
    // deadlock, as it is not recursive.
    for (const auto& line : Lines()) out += Narrow(line) + "\n";
    return out;
  }

 private:
  static void Sink(const WCHAR* line, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(line);
  }
  WORD oldLevel_;
  mutable std::mutex mutex_;
  std::vector<std::u16string> lines_;
};

// A fresh folder under the build's test state; the program path points into
// it while the object lives, and the state is reset around it.
class ProgramFolder {
 public:
  // Needs a running test, since GoogleTest gives no current test info outside one.
  ProgramFolder() {
    ResetState();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      // Parameterised names hold slashes, which would make nested folders: "Rows/LineRows" becomes
      // "Rows_LineRows".
      if (c == '/') c = '_';
    }
    // The hash of the working directory keeps runs from different build folders apart.
    path_ = std::filesystem::temp_directory_path() / ("wh-updater-" + std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string()))) / name;
    // An aborted run may have left its files here.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    AppState().programPath = platform::files::WindowsPath((path_ / "Main").string());
  }
  ~ProgramFolder() {
    std::error_code ignored;
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
    ResetState();
  }
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path File(const std::string& name) const { return path_ / name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace updater::test
