// The simulated modem in-process: it sits at the far end of an in-memory
// serial line ("mem:NAME"), which the code under test opens like any port.
// Fast and deterministic: no tty, and the modem's timing runs on the platform
// clock (virtual in tests).
#pragma once

#include <string>

#include "platform/serial/MemoryPortPair.h"
#include "tools/modemsim/at/AtModem.h"

namespace modemsim {

class MemoryLink {
 public:
  // Creates the line "mem:<name>" and connects the modem to it.
  MemoryLink(AtModem& modem, const std::string& name);
  // Disconnects the modem and removes the line.
  ~MemoryLink();
  MemoryLink(const MemoryLink&) = delete;
  MemoryLink& operator=(const MemoryLink&) = delete;

  std::u16string Path() const { return pair_.Path(); }
  platform::serial::MemoryPortPair& Pair() { return pair_; }

  // The device goes away: the open port fails from now on.
  void Disconnect();

 private:
  AtModem& modem_;
  platform::serial::MemoryPortPair pair_;
};

}  // namespace modemsim
