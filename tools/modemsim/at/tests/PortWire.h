// What one port of the simulated modem sends, as the DTE reads it: for the
// simulator's tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/modemsim/at/AtModem.h"

namespace modemsim::testing_support {

class PortWire {
 public:
  explicit PortWire(AtModem& port) : port_(port) {
    port.SetOutput([this](std::string_view bytes) {
      std::lock_guard<std::mutex> guard(lock_);
      bytes_.append(bytes);
      cv_.notify_all();
    });
  }
  ~PortWire() { port_.SetOutput(nullptr); }
  PortWire(const PortWire&) = delete;
  PortWire& operator=(const PortWire&) = delete;

  // Everything up to and including tail, taken (a bounded wait: the bound
  // is reached only on failure).
  std::string Through(const std::string& tail) {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return bytes_.find(tail) != std::string::npos; });
    const std::size_t end = bytes_.find(tail);
    if (end == std::string::npos) return "<missing " + tail + "> " + bytes_;
    std::string out = bytes_.substr(0, end + tail.size());
    bytes_.erase(0, end + tail.size());
    return out;
  }
  // What has come so far, taken.
  std::string Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string out;
    out.swap(bytes_);
    return out;
  }

 private:
  AtModem& port_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::string bytes_;
};

}  // namespace modemsim::testing_support
