// modemsim: the simulated modem on a pseudo-terminal, for scripts/run and
// for trying AT commands by hand.
//
//   modemsim [--pin CODE] [--script FILE]... [--help]
//
// It prints the slave path of its pty; open that at 115200 8N1 (a pty takes
// any setting) with a terminal program or with the connection manager, type
// AT commands ending with Enter, and stop the modem with Ctrl-C.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/PtyServer.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) { g_stop.store(true); }

void Usage(std::FILE* to) {
  std::fputs(
      "usage: modemsim [--pin CODE] [--script FILE]... [--help]\n"
      "  Serves a simulated modem on a pseudo-terminal and prints its path.\n"
      "  --pin CODE     locks the SIM with this PIN (4 to 8 digits; PUK 12345678).\n"
      "  --script FILE  adds the rows of a two-column script (command, answer;\n"
      "                 see tools/modemsim/at/AtScript.h); later rows win.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts;
  std::string pin;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--pin" && i + 1 < argc) {
      pin = argv[++i];
      const bool digits = pin.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || pin.size() < 4 || pin.size() > 8) {
        std::fprintf(stderr, "modemsim: a PIN has 4 to 8 digits\n");
        return 2;
      }
      continue;
    }
    if (arg == "--script" && i + 1 < argc) {
      scripts.push_back(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "modemsim: unknown argument %s\n", arg.c_str());
    Usage(stderr);
    return 2;
  }

  modemsim::AtModem modem;
  if (!pin.empty()) {
    modem.WithState([&](modemsim::ModemState& state) {
      state.sim.pin = pin;
      state.sim.pinEnabled = true;
      state.Restart();
    });
  }
  for (const std::string& path : scripts) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "modemsim: cannot read script %s\n", path.c_str());
      return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    try {
      modem.AddScript(text.str());
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "modemsim: %s: %s\n", path.c_str(), e.what());
      return 1;
    }
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  modemsim::PtyServer server(modem);
  std::printf(
      "modemsim: simulated modem on %s\n"
      "Open it at 115200 8N1, for example:\n"
      "  picocom -b 115200 %s      (leave with Ctrl-A Ctrl-X)\n"
      "  screen %s 115200          (leave with Ctrl-A k)\n"
      "then type AT commands and Enter (try AT, ATI, AT+CMEE=1). Ctrl-C here stops the modem.\n",
      server.SlavePath().c_str(), server.SlavePath().c_str(), server.SlavePath().c_str());
  std::fflush(stdout);
  while (!g_stop.load()) Sleep(100);
  std::printf("modemsim: stopped\n");
  return 0;
}
