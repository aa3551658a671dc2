#include "tools/modemsim/at/PtyServer.h"

#include <functional>
#include <utility>

namespace modemsim {

PtyServer::PtyServer(AtModem& modem) : modem_(modem) {
  modem_.SetOutput([this](std::string_view bytes) {
    if (present_.load()) pty_.WriteMaster(bytes);
  });
  reader_ = std::thread([this] { Serve(); });
}

PtyServer::~PtyServer() { Disconnect(); }

void PtyServer::Serve() {
  char buffer[4096];
  // The read waits on the pty (and, while no client has it open, on its
  // opening) until Disconnect interrupts it: nothing runs while idle.
  // A pty has no modem lines: the slave's last close is DTR dropped, as a
  // tty's close drops it (HUPCL); the next bytes come with DTR raised.
  bool hungUp = false;
  // The line also forgets the exclusive use its last user may have left
  // (gammu does): possible when this program may open a line in exclusive
  // use (CAP_SYS_ADMIN), else the next plain opener finds it busy.
  const std::function<void()> onHangUp = [&] {
    if (std::exchange(hungUp, true)) return;
    modem_.SetDtr(false);
    pty_.ClearSlaveExclusive();
  };
  while (!stop_.load()) {
    const std::size_t n = pty_.ReadMasterUntilInterrupted(buffer, sizeof buffer, onHangUp);
    if (n == 0 || !present_.load()) continue;
    if (std::exchange(hungUp, false)) modem_.SetDtr(true);
    modem_.Receive(std::string_view(buffer, n));
  }
}

void PtyServer::Disconnect() {
  if (disconnected_) return;
  disconnected_ = true;
  modem_.SetOutput(nullptr);
  stop_.store(true);
  pty_.Interrupt();
  reader_.join();
  pty_.CloseMaster();
}

}  // namespace modemsim
