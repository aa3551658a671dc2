// The simulated modem on a pseudo-terminal: the slave is the modem's port
// (open it by SlavePath, at any line settings: a pty carries bytes only), the
// server reads and writes the master.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/serial/PtyPair.h"
#include "tools/modemsim/at/AtModem.h"

namespace modemsim {

class PtyServer {
 public:
  // Creates the pty and starts serving it; throws std::system_error when no
  // pty can be had.
  explicit PtyServer(AtModem& modem);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& SlavePath() const { return pty_.SlavePath(); }
  std::u16string Path() const { return pty_.Path(); }
  platform::serial::PtyPair& Pty() { return pty_; }

  // The device goes away: serving stops and the slave is hung up.
  void Disconnect();
  // The device is unplugged (false) or plugged again (true): while it is
  // away, bytes sent to it are lost and it sends nothing.
  void SetPresent(bool present) { present_.store(present); }

 private:
  void Serve();

  AtModem& modem_;
  platform::serial::PtyPair pty_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> present_{true};
  std::thread reader_;
  bool disconnected_ = false;
};

}  // namespace modemsim
