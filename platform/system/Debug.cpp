/*
 * Hands each debug text to the installed capture function or, when there is none, writes it as
 * UTF-8 to standard error.
 */
#include "platform/system/Debug.h"

#include <unistd.h>

#include <mutex>

#include "platform/core/LastError.h"
#include "platform/system/internal/Text.h"

namespace {

std::mutex g_lock;
std::function<void(const std::u16string&)> g_capture;

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
  platform::LastErrorKeeper keep;
  if (text == nullptr) return;
  std::u16string copy(text);
  std::function<void(const std::u16string&)> capture;
  {
    // The function is copied under g_lock and called after the lock is released, so a capture may
    // itself call OutputDebugStringW or SetDebugOutputCapture without deadlocking.
    std::lock_guard<std::mutex> guard(g_lock);
    capture = g_capture;
  }
  if (capture) {
    capture(copy);
    return;
  }
  std::string bytes = platform::system::internal::Utf8(copy);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

namespace platform::system {

void SetDebugOutputCapture(std::function<void(const std::u16string&)> capture) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_capture = std::move(capture);
}

}  // namespace platform::system
