// Serves a DownloadTarget on the master side of a pty pair, so the library
// reaches it through the real serial layer. The serving thread also moves the
// virtual clock, in small steps and only while nothing is in flight, so time
// passes for the library's waits without outrunning the device.
#pragma once

#include <atomic>
#include <thread>

#include "platform/serial/PtyPair.h"
#include "tools/modemsim/download/DownloadTarget.h"

namespace flashtest {

class PtyServer {
 public:
  PtyServer(modemsim::download::DownloadTarget& target, platform::serial::PtyPair& pty, bool advanceTime);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

 private:
  void Run();

  modemsim::download::DownloadTarget& target_;
  platform::serial::PtyPair& pty_;
  bool advanceTime_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace flashtest
