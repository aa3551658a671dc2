// modemsim: the simulated modem as a program, for scripts/run, for trying AT
// commands by hand and for tests that need it in another process.
//
//   modemsim [--pin CODE] [--voice] [--script FILE]... [--root DIR [--card NAME] [--diag]] [--help]
//
// It serves the modem's application port on a pseudo-terminal and prints its
// slave path. With --root it presents a whole USB card under DIR: DIR/sys is
// a sysfs-like tree and DIR/dev its device nodes (set WH_SYSFS_ROOT and
// WH_DEVNODE_ROOT to them in the process that should find the card); the
// modem port, a second port of the same modem, has its own pty, the
// diagnostics port a silent one (with --diag the modem's diagnostic task with
// its download modes and flash memory, for the firmware updater; the card
// then leaves and comes back whenever the modem re-enumerates). A card with a
// network adapter also has the adapter's driver: its control device
// "\\.\WHNDIS0" is served in DIR/ctl (set WH_DEVICE_ROOT to it as well) and
// follows the modem's packet data calls. A Broadcom-stack PC card (--card
// "Wanderhawk GC701 Broadcom") is presented under DIR/sys/bus/pcmcia; its
// application port is the control port "\\.\BCMWW_CTRL0" in DIR/ctl, which
// carries the modem's AT bytes (the application port's pty) and its adapter
// driver's requests. Lines on
// the standard input control the modem and the device (ModemControl.h:
// "urc TEXT", "signal 9", "unplug", "plug", "help", ...). Ctrl-C, SIGTERM
// or "quit" stop it. Nothing runs while nothing happens: the program waits
// on its ptys, its standard input and the stop signal.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Resources.h"
#include "platform/serial/PtyPair.h"
#include "platform/system/Environment.h"
#include "platform/system/StopSignal.h"
#include "tools/modemsim/at/AdapterDriver.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/DiagServer.h"
#include "tools/modemsim/at/ModemControl.h"
#include "tools/modemsim/at/PtyServer.h"
#include "tools/modemsim/device/DevicePresenter.h"
#include "tools/modemsim/download/FlashListing.h"

namespace {

constexpr const char* kDefaultCard = "Wanderhawk UM2301 (no NDIS)";

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: modemsim [--pin CODE] [--voice] [--script FILE]... [--root DIR [--card NAME] [--diag]] [--help]\n"
               "  Serves a simulated modem on a pseudo-terminal and prints its path.\n"
               "  --pin CODE     locks the SIM with this PIN (4 to 8 digits; PUK 12345678).\n"
               "  --voice        the modem places and takes voice calls (ATD...;, ATA, RING).\n"
               "  --script FILE  adds the rows of a two-column script (command, answer;\n"
               "                 see tools/modemsim/at/AtScript.h); later rows win.\n"
               "  --root DIR     presents the whole card under DIR (DIR/sys, DIR/dev), plugged.\n"
               "  --card NAME    the card of the built-in card database to present\n"
               "                 (default \"%s\").\n"
               "  --diag         serves the diagnostics port (download modes, flash memory)\n"
               "                 for the firmware updater.\n"
               "  Standard input: control lines (type \"help\"), \"quit\" stops.\n",
               kDefaultCard);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The card database built into this program.
std::string BuiltInDatabase() {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(101), u"VK_DATA");
  HGLOBAL loaded = res != nullptr ? LoadResource(nullptr, res) : nullptr;
  const void* text = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (text == nullptr) return {};
  return std::string(static_cast<const char*>(text), SizeofResource(nullptr, res));
}

// The presented card's identity on the modem's line, as the card itself
// answers: its name as the model (+CGMM, ATI) and the product name (_OPMN),
// its serial number (_OGSN, the same as on the bus) and its product code
// (_OWHC?).
void AnswerAsCard(modemsim::ModemState& state, const modemsim::PresentedCard& card) {
  state.identity.model = card.product;
  state.identity.serial = card.serial;
  state.identity.productCode = card.productCode;
  state.maker.productName = card.product;
}

bool Configure(modemsim::AtModem& modem, const std::string& pin, const std::vector<std::string>& scripts,
               const std::optional<modemsim::PresentedCard>& card, bool voice) {
  modem.WithState([&](modemsim::ModemState& state) {
    if (card) AnswerAsCard(state, *card);
    if (voice) state.identity.voice = true;
    if (pin.empty()) return;
    state.sim.pin = pin;
    state.sim.pinEnabled = true;
    state.Restart();
  });
  for (const std::string& path : scripts) {
    const auto text = ReadFile(path);
    if (!text) {
      std::fprintf(stderr, "modemsim: cannot read script %s\n", path.c_str());
      return false;
    }
    try {
      modem.AddScript(*text);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "modemsim: %s: %s\n", path.c_str(), e.what());
      return false;
    }
  }
  return true;
}

// The application port tells the firmware the diagnostics task runs: the
// revision and software version of what is in the flash.
void TellFirmware(modemsim::AtModem& modem, const modemsim::download::DownloadTarget& target) {
  const std::string revision = target.Revision();
  const std::string software = target.SoftwareVersion();
  modem.WithState([&](modemsim::ModemState& s) {
    s.identity.revision = revision;
    if (!software.empty()) s.maker.softwareVersion = software;
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the stop signals
  // to the wait at the end.
  platform::system::BlockStopSignals();

  std::vector<std::string> scripts;
  std::string pin;
  std::string root;
  std::string cardName = kDefaultCard;
  bool diag = false;
  bool voice = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--pin" && hasValue) {
      pin = argv[++i];
      const bool digits = pin.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || pin.size() < 4 || pin.size() > 8) {
        std::fprintf(stderr, "modemsim: a PIN has 4 to 8 digits\n");
        return 2;
      }
    } else if (arg == "--script" && hasValue) {
      scripts.push_back(argv[++i]);
    } else if (arg == "--root" && hasValue) {
      root = argv[++i];
    } else if (arg == "--card" && hasValue) {
      cardName = argv[++i];
    } else if (arg == "--voice") {
      voice = true;
    } else if (arg == "--diag") {
      diag = true;
    } else {
      std::fprintf(stderr, "modemsim: unknown argument %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!root.empty() && root[0] != '/') {
    std::fprintf(stderr, "modemsim: --root needs an absolute path\n");
    return 2;
  }

  std::optional<modemsim::PresentedCard> card;
  if (!root.empty()) {
    card = modemsim::CardFromDatabase(BuiltInDatabase(), cardName);
    if (!card) {
      std::fprintf(stderr,
                   "modemsim: no supported USB or PC card \"%s\" with modem and application ports in the database\n",
                   cardName.c_str());
      return 2;
    }
  }

  // The application port's modem; the modem port is a second port of the
  // same modem (one SIM, one network, settings of its own).
  modemsim::AtModem modem;
  modemsim::AtModem modemPort(modem);
  if (!Configure(modem, pin, scripts, card, voice) || !Configure(modemPort, std::string(), scripts, card, false)) {
    return 1;
  }
  if (card) {
    // The presented card's chipset: how it numbers its message places and
    // codes its phone-book texts.
    modem.WithState([&](modemsim::ModemState& s) { s.PlayChipset(card->stackType); });
  }
  // The diagnostics task and the application port tell the same firmware,
  // and the product code the firmware was made for (the package's).
  modemsim::download::DownloadTarget target;
  if (diag) {
    const std::string productCode = target.MutableConfig().productCode;
    modem.WithState([&](modemsim::ModemState& s) { s.identity.productCode = productCode; });
    TellFirmware(modem, target);
  }
  modemsim::PtyServer server(modem);
  std::unique_ptr<modemsim::PtyServer> modemServer;
  std::unique_ptr<platform::serial::PtyPair> diagnostics;
  std::unique_ptr<modemsim::DevicePresenter> presenter;
  if (card) {
    modemServer = std::make_unique<modemsim::PtyServer>(modemPort);
    diagnostics = std::make_unique<platform::serial::PtyPair>();
    presenter = std::make_unique<modemsim::DevicePresenter>(
        root + "/sys", root + "/dev", *card,
        modemsim::PresentedPorts{modemServer->SlavePath(), server.SlavePath(), diagnostics->SlavePath()});
    try {
      presenter->Plug();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "modemsim: cannot present the card under %s: %s\n", root.c_str(), e.what());
      return 1;
    }
  }
  // Held while the card's tree changes (plug, unplug, the adapter's address).
  std::mutex presenterLock;
  // The network adapter's driver, on its control device in DIR/ctl.
  std::unique_ptr<modemsim::AdapterDriver> adapter;
  const std::string controlRoot = root + "/ctl";
  if (card && (card->controlPort || !card->networkInterface.empty())) {
    std::error_code failed;
    std::filesystem::create_directories(controlRoot, failed);
    if (!failed) std::filesystem::permissions(controlRoot, std::filesystem::perms::owner_all, failed);
    const std::u16string wideRoot(controlRoot.begin(), controlRoot.end());
    if (failed || !SetEnvironmentVariableW(u"WH_DEVICE_ROOT", wideRoot.c_str())) {
      std::fprintf(stderr, "modemsim: cannot use %s for the network adapter's driver\n", controlRoot.c_str());
      return 1;
    }
    adapter = std::make_unique<modemsim::AdapterDriver>(modem, card->controlPort ? u"BCMWW_CTRL0" : u"WHNDIS0",
                                                        presenter->AdapterInstanceId());
    // The Broadcom control port is the application port: the AT bytes on its pty.
    if (card->controlPort) adapter->ServeBroadcomPort(server.SlavePath());
    adapter->SetLinkListener([&](const std::string& address) {
      std::lock_guard<std::mutex> hold(presenterLock);
      presenter->SetAdapterAddress(address);
    });
    if (!adapter->Start()) {
      std::fprintf(stderr, "modemsim: cannot serve the network adapter's driver in %s\n", controlRoot.c_str());
      return 1;
    }
  }
  // The control lines and the diagnostics port's re-enumerations both plug
  // and unplug the card.
  std::unique_ptr<modemsim::DiagServer> diagServer;
  if (diag && presenter) {
    diagServer = std::make_unique<modemsim::DiagServer>(target, *diagnostics, [&](bool present) {
      std::lock_guard<std::mutex> hold(presenterLock);
      // An unplugged card is gone for the operator's "plug", not for a
      // re-enumeration.
      if (target.Unplugged()) return;
      try {
        // Not changed: the operator's "plug" came first.
        if (!(present ? presenter->Plug() : presenter->Unplug())) return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "modemsim: %s\n", e.what());
      }
      // Back after a reset it runs what is in its flash now.
      if (present) TellFirmware(modem, target);
      std::printf("modemsim: the card %s\n", present ? "is back" : "re-enumerates");
      std::fflush(stdout);
    });
  }

  std::printf("modemsim: simulated modem on %s\n", server.SlavePath().c_str());
  if (card) {
    std::printf(
        "modemsim: card \"%s\" plugged under %s\n"
        "  WH_SYSFS_ROOT=%s/sys WH_DEVNODE_ROOT=%s/dev\n",
        cardName.c_str(), root.c_str(), root.c_str(), root.c_str());
    if (card->controlPort) {
      std::printf("  application port \\\\.\\BCMWW_CTRL0 (AT on %s) with the network adapter's driver:"
                  " WH_DEVICE_ROOT=%s\n  modem port %s (ttyS0)\n",
                  server.SlavePath().c_str(), controlRoot.c_str(), modemServer->SlavePath().c_str());
    } else {
      std::printf("  application port %s (%s), modem port %s (%s)\n", server.SlavePath().c_str(),
                  presenter->TtyOf(card->applicationNumber).c_str(), modemServer->SlavePath().c_str(),
                  presenter->TtyOf(card->modemNumber).c_str());
    }
    if (adapter && !card->controlPort) {
      std::printf("  network adapter \"%s\" (wwan0), its driver at \\\\.\\WHNDIS0: WH_DEVICE_ROOT=%s\n",
                  card->networkInterface.c_str(), controlRoot.c_str());
    }
  }
  std::printf(
      "Open it at 115200 8N1, for example:\n"
      "  picocom -b 115200 %s      (leave with Ctrl-A Ctrl-X)\n"
      "then type AT commands and Enter (try AT, ATI, AT+CPIN?). Type \"help\" here for control\n"
      "lines; Ctrl-C or \"quit\" stops the modem.\n",
      server.SlavePath().c_str());
  std::fflush(stdout);

  modemsim::ModemControl::Device device;
  if (presenter) {
    // Every port goes and comes back at once: the device tree, the AT ports
    // and the diagnostics port, a transfer running on it too.
    auto present = [&](bool on) {
      server.SetPresent(on);
      if (modemServer) modemServer->SetPresent(on);
      if (!diag) return;
      if (on)
        target.Plug();
      else
        target.Unplug();
      TellFirmware(modem, target);
    };
    device.plug = [&, present] {
      std::lock_guard<std::mutex> hold(presenterLock);
      if (!presenter->Plug()) return false;
      present(true);
      return true;
    };
    device.unplug = [&, present] {
      std::lock_guard<std::mutex> hold(presenterLock);
      if (!presenter->Unplug()) return false;
      present(false);
      return true;
    };
  }
  if (diag) device.flash = [&target] { return modemsim::download::ListFlash(target); };
  modemsim::ModemControl control(modem, device);
  // Standard input is read on its own thread; a blocking read takes no time.
  // At its end the program goes on serving until it is stopped.
  std::thread input([&control] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "quit" || line == "exit") {
        platform::system::RequestStop();
        return;
      }
      std::string answer;
      try {
        answer = control.Run(line);
      } catch (const std::exception& e) {
        answer = std::string("modemsim: ") + e.what();
      }
      std::printf("%s\n", answer.empty() ? "ok" : answer.c_str());
      std::fflush(stdout);
    }
  });
  input.detach();  // a read of the terminal cannot be interrupted; it ends with the process

  platform::system::WaitForStopSignal();
  diagServer.reset();
  adapter.reset();
  presenter.reset();  // unplugged: the tree goes and listeners hear it
  std::printf("modemsim: stopped\n");
  std::fflush(stdout);
  std::_Exit(0);  // the input thread may still wait on the terminal
}
