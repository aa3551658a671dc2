/*
 * Joins an AtModem to an in-memory port pair through two callbacks that capture this; both are
 * cleared before the pair is closed or the link destroyed.
 */
#include "tools/modemsim/at/MemoryLink.h"

namespace modemsim {

MemoryLink::MemoryLink(AtModem& modem, const std::string& name) : modem_(modem), pair_(name) {
  pair_.SetReceiver([this](std::string_view bytes) { modem_.Receive(bytes); });
  modem_.SetOutput([this](std::string_view bytes) { pair_.Write(bytes); });
}

MemoryLink::~MemoryLink() {
  modem_.SetOutput(nullptr);
  pair_.SetReceiver(nullptr);
}

void MemoryLink::Disconnect() {
  modem_.SetOutput(nullptr);
  pair_.SetReceiver(nullptr);
  pair_.Close();
}

}  // namespace modemsim
