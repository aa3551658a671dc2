// Collects the library's log lines for a test (level 1: every severity).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/XLog.h"

namespace veskor::test {

// Routes the library's log lines into a vector for as long as the object lives. Sink gets each
// line with the object's address as context and appends it under mutex_. The readers take the same
// lock, so a test may query while another thread logs. Copying is deleted because the registered
// address must stay that of the live object.
class LogCapture {
 public:
  LogCapture() : oldLevel_(XGetLogLevel()) {
    XSetLogLevel(1);
    XSetLogCallback(&LogCapture::Sink, this);
  }
  ~LogCapture() {
    // The old level is put back, but the callback becomes none, so captures must not overlap.
    XSetLogCallback(nullptr, nullptr);
    XSetLogLevel(oldLevel_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::u16string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Number of lines that contain `text`.
  int Count(const std::u16string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) {
      // A line holding the text twice still adds 1.
      n += line.find(text) != std::u16string::npos ? 1 : 0;
    }
    return n;
  }
  bool Has(const std::u16string& text) const { return Count(text) > 0; }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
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

// Narrow text of a wide string, for test messages.
inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace veskor::test
