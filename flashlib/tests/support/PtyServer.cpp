#include "flashlib/tests/support/PtyServer.h"

#include <chrono>
#include <vector>

#include "platform/time/Clock.h"

namespace flashtest {

PtyServer::PtyServer(modemsim::download::DownloadTarget& target, platform::serial::PtyPair& pty, bool advanceTime)
    : target_(target), pty_(pty), advanceTime_(advanceTime), thread_([this] { Run(); }) {}

PtyServer::~PtyServer() {
  stop_.store(true);
  thread_.join();
}

void PtyServer::Run() {
  std::vector<std::uint8_t> buffer(64 * 1024);
  bool answered = false;
  while (!stop_.load()) {
    // After an answer the host speaks only once it has read it: wait first.
    const auto limit = std::chrono::milliseconds(advanceTime_ ? 2 : 20);
    const std::size_t n = answered ? pty_.AwaitMaster(buffer.data(), buffer.size(), limit)
                                   : pty_.ReadMaster(buffer.data(), buffer.size(), limit);
    answered = false;
    bool busy = false;
    if (n > 0) {
      busy = true;
      // Bytes sent while the device is away are lost, as on a vanished port.
      if (target_.Present()) target_.Write(target_.Generation(), buffer.data(), n);
    }
    std::size_t got = 0;
    while (target_.Present() && target_.Read(target_.Generation(), buffer.data(), buffer.size(), got) && got > 0) {
      busy = answered = true;
      pty_.WriteMaster(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    }
    if (busy) target_.Settle();
    if (!busy && advanceTime_ && platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1)))
      platform::time::Advance(10);
  }
}

}  // namespace flashtest
