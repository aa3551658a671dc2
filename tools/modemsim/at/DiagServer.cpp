#include "tools/modemsim/at/DiagServer.h"

#include <chrono>
#include <string_view>
#include <vector>

namespace modemsim {

DiagServer::DiagServer(download::DownloadTarget& target, platform::serial::PtyPair& pty,
                       std::function<void(bool)> present)
    : target_(target), pty_(pty), present_(std::move(present)), thread_([this] { Run(); }) {}

DiagServer::~DiagServer() {
  stop_.store(true);
  thread_.join();
}

void DiagServer::Run() {
  std::vector<std::uint8_t> buffer(64 * 1024);
  bool present = target_.Present();
  while (!stop_.load()) {
    // A short wait, so that the port's return is seen soon.
    const std::size_t n = pty_.ReadMaster(buffer.data(), buffer.size(), std::chrono::milliseconds(20));
    // Bytes sent while the device is away are lost, as on a vanished port.
    if (n > 0 && target_.Present()) target_.Write(target_.Generation(), buffer.data(), n);
    std::size_t got = 0;
    while (target_.Present() && target_.Read(target_.Generation(), buffer.data(), buffer.size(), got) && got > 0)
      pty_.WriteMaster(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    const bool now = target_.Present();
    if (now != present) {
      present = now;
      if (present_) present_(now);
    }
  }
}

}  // namespace modemsim
