// The simulated modem's diagnostics port for the program: a DownloadTarget
// (the modem's diagnostic task, its download modes and flash memory) served
// on a pty's master, the way a flashing program meets it. When the target
// re-enumerates (after go-to-download or a reset) the port vanishes and
// comes back: the server reports each change, so that the program can take
// the card's device tree away and plug it again.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/serial/PtyPair.h"
#include "tools/modemsim/download/DownloadTarget.h"

namespace modemsim {

class DiagServer {
 public:
  // present(false) when the port vanished, present(true) when it is back;
  // called on the server's thread.
  DiagServer(download::DownloadTarget& target, platform::serial::PtyPair& pty, std::function<void(bool)> present);
  ~DiagServer();
  DiagServer(const DiagServer&) = delete;
  DiagServer& operator=(const DiagServer&) = delete;

 private:
  void Run();

  download::DownloadTarget& target_;
  platform::serial::PtyPair& pty_;
  std::function<void(bool)> present_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace modemsim
