// Fuzz target for the whole modem: arbitrary bytes from a DTE reach one
// modem with state (identity, SIM, networks, phone books, the maker's
// commands), which keeps what earlier inputs left, as a modem on a line
// does. Seeds: corpus/command_line/.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/modemsim/at/AtModem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static modemsim::AtModem* modem = [] {
    auto* m = new modemsim::AtModem;  // lives for the whole run
    m->SetOutput([](std::string_view) {});
    return m;
  }();
  modem->Receive(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
