#include "tools/modemsim/at/PtyServer.h"

#include <chrono>

namespace modemsim {

namespace {
// How long one read of the master waits before it looks at the stop flag.
constexpr std::chrono::milliseconds kReadSlice(50);
}  // namespace

PtyServer::PtyServer(AtModem& modem) : modem_(modem) {
  modem_.SetOutput([this](std::string_view bytes) { pty_.WriteMaster(bytes); });
  reader_ = std::thread([this] { Serve(); });
}

PtyServer::~PtyServer() { Disconnect(); }

void PtyServer::Serve() {
  char buffer[4096];
  while (!stop_.load()) {
    const std::size_t n = pty_.ReadMaster(buffer, sizeof buffer, kReadSlice);
    if (n > 0) modem_.Receive(std::string_view(buffer, n));
  }
}

void PtyServer::Disconnect() {
  if (disconnected_) return;
  disconnected_ = true;
  modem_.SetOutput(nullptr);
  stop_.store(true);
  reader_.join();
  pty_.CloseMaster();
}

}  // namespace modemsim
