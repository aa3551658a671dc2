/*
 * Each call to Run turns one line of text into one change or event on the simulated modem. Run
 * trims the line, takes the first word as the command and keeps the remainder both as raw text and
 * as separate words, so a branch can use whichever form it needs. Arguments are checked before
 * anything is changed. State is then altered inside modem_.WithState, while plug, unplug and flash
 * go through the callbacks in device_. The operators put aside by "radio off" stay in this object
 * until "radio on".
 */
#include "tools/modemsim/at/ModemControl.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace modemsim {

namespace {

// A whole number within [min, max]; false when the text is not one.
bool Number(const std::string& text, int min, int max, int& out) {
  // Six digits at most keep std::stoi from overflowing, and the digit test refuses signs and
  // blanks. Leading zeros pass, so "007" reads as 7. A number outside the range is still written
  // to out, so callers use out only after a true result.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return out >= min && out <= max;
}

// A network code is three digits for the country and two or three for the network, as in "26201".
bool Plmn(const std::string& text) {
  return (text.size() == 5 || text.size() == 6) && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const char* ModemControl::Help() {
  return "commands: urc TEXT | signal RSSI [BER] | wcdma N | cells C2G C3G | cell LAC CI | tech gsm|umts |\n"
         "          home PLMN | forbid PLMN | allow PLMN |\n"
         "          radio off|on | sim remove|insert | idle TEXT | antenna 0|1 | plug | unplug |\n"
         "          sms FROM TEXT | smsparts ORDER FROM TEXT | ussd TEXT | ussdask TEXT | drop |\n"
         "          call NUMBER | hangup | flash | help";
}

std::string ModemControl::Run(std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  std::istringstream in(line);
  std::string command;
  in >> command;
  std::string rest;
  // Blanks before the remainder are skipped but those inside it stay, so free text arrives with
  // its own spacing. With no arguments, rest stays empty.
  std::getline(in >> std::ws, rest);
  std::vector<std::string> args;
  {
    std::istringstream words(rest);
    for (std::string w; words >> w;) args.push_back(w);
  }
  auto bad = [&] { return "modemsim: cannot read \"" + line + "\"; " + Help(); };

  if (command.empty()) return {};
  if (command == "help") return Help();
  if (command == "urc") {
    if (rest.empty()) return bad();
    modem_.SendUnsolicited(rest);
    return {};
  }
  // Unlike urc, an empty remainder is accepted here and sets an empty idle text.
  if (command == "idle") {
    modem_.WithState([&](ModemState& s) { s.SetIdleText(rest); });
    return {};
  }
  if (command == "signal") {
    // 3GPP TS 27.007 8.5: rssi 0 to 31, ber 0 to 7, 99 for either unknown.
    int rssi = 0;
    int ber = 99;
    if (args.empty() || args.size() > 2) return bad();
    // Two tests are needed because 32 to 98 must be refused. For "99" the first fails and the
    // second accepts; "50" fails both.
    if (!Number(args[0], 0, 31, rssi) && !(Number(args[0], 99, 99, rssi))) return bad();
    if (args.size() == 2 && !Number(args[1], 0, 7, ber) && !Number(args[1], 99, 99, ber)) return bad();
    modem_.WithState([&](ModemState& s) { s.SetSignal(rssi, ber); });
    return {};
  }
  if (command == "cells") {
    int c2g = 0;
    int c3g = 0;
    if (args.size() != 2 || !Number(args[0], 0, 3, c2g) || !Number(args[1], 0, 3, c3g)) return bad();
    modem_.WithState([&](ModemState& s) { s.SetCellTypes(c2g, c3g); });
    return {};
  }
  if (command == "cell") {
    // The widths allow a location area of 16 bits and a cell identity of up to 32. Digits are
    // stored in upper case without padding: "1a2f" becomes "1A2F".
    auto hex = [](const std::string& t, std::size_t max) {
      return !t.empty() && t.size() <= max && t.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
    };
    if (args.size() != 2 || !hex(args[0], 4) || !hex(args[1], 8)) return bad();
    std::string lac = args[0];
    std::string ci = args[1];
    for (char& c : lac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : ci) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    modem_.WithState([&](ModemState& s) { s.SetCell(lac, ci); });
    return {};
  }
  if (command == "tech") {
    if (args.size() != 1 || (args[0] != "gsm" && args[0] != "umts")) return bad();
    // These are the access technology numbers of 3GPP TS 27.007: 0 is GSM, 2 is UTRAN.
    modem_.WithState([&](ModemState& s) { s.SetServingTechnology(args[0] == "gsm" ? 0 : 2); });
    return {};
  }
  if (command == "wcdma") {
    int value = 0;
    if (args.size() != 1 || !Number(args[0], 0, 99, value)) return bad();
    modem_.WithState([&](ModemState& s) { s.SetWcdmaSignal(value); });
    return {};
  }
  if (command == "antenna") {
    int position = 0;
    if (args.size() != 1 || !Number(args[0], 0, 1, position)) return bad();
    modem_.WithState([&](ModemState& s) { s.SetAntennaPosition(position); });
    return {};
  }
  if (command == "home" || command == "forbid" || command == "allow") {
    if (args.size() != 1 || !Plmn(args[0])) return bad();
    // The home network needs no entry in the operator list, so it counts as known from the start.
    // forbid and allow must find one, and they change every entry with that code. After "radio
    // off" the list is empty and neither finds any.
    bool known = command == "home";
    modem_.WithState([&](ModemState& s) {
      if (command == "home") {
        s.network.homePlmn = args[0];
      } else {
        for (Operator& op : s.network.operators) {
          if (op.numeric != args[0]) continue;
          op.forbidden = command == "forbid";
          known = true;
        }
      }
      s.UpdateRegistration();
    });
    return known ? std::string() : "modemsim: no operator " + args[0];
  }
  if (command == "radio" && args.size() == 1 && (args[0] == "off" || args[0] == "on")) {
    modem_.WithState([&](ModemState& s) {
      if (args[0] == "off") {
        // Appending makes repeats harmless: a second "off" adds an empty list and keeps the
        // operators already put aside, and a second "on" restores nothing twice. Their forbidden
        // flags travel with them.
        outOfReach_.insert(outOfReach_.end(), s.network.operators.begin(), s.network.operators.end());
        s.network.operators.clear();
      } else {
        s.network.operators.insert(s.network.operators.end(), outOfReach_.begin(), outOfReach_.end());
        outOfReach_.clear();
      }
      s.UpdateRegistration();
    });
    return {};
  }
  if (command == "drop" && args.empty()) {
    // The network ends the dial-up call: its port answers NO CARRIER.
    const bool dropped = modem_.WithState([](ModemState& s) {
      PacketData& d = s.data;
      if (d.dialCid == 0) return false;
      // The context keeps its definition and loses only its activation and address. dialCid is
      // cleared even if the context is no longer in the map.
      if (auto it = d.contexts.find(d.dialCid); it != d.contexts.end()) {
        it->second.active = false;
        it->second.address.clear();
      }
      d.dialCid = 0;
      return true;
    });
    return dropped ? std::string() : "modemsim: no dial-up call";
  }
  if (command == "call" && args.size() == 1) {
    // A voice call comes in from args[0]: it rings until answered (ATA, S0),
    // rejected (ATH) or given up ("hangup").
    const std::string& from = args[0];
    // A plus sign may stand only in first place: "+49123" passes, "49+123" does not.
    if (from.size() > 20 || from.find_first_not_of("+0123456789*#", 0) != std::string::npos ||
        from.find('+', 1) != std::string::npos) {
      return bad();
    }
    // The checks and the change share one WithState call, so the call is placed in the same state
    // that was checked. nullptr means accepted; it must not be turned into a std::string, hence
    // the conditional below.
    const char* refused = modem_.WithState([&](ModemState& s) -> const char* {
      if (!s.identity.voice) return "modemsim: this modem has no voice calls (start it with --voice)";
      // Registered means 1 (home) or 5 (roaming).
      if (s.network.csStat != 1 && s.network.csStat != 5) return "modemsim: not registered";
      if (s.data.voice != 0) return "modemsim: a voice call is already there";
      s.data.voice = 2;
      s.data.caller = from;
      s.data.rings = 0;
      return nullptr;
    });
    return refused ? refused : std::string();
  }
  if (command == "hangup" && args.empty()) {
    // The other side ends the voice call: an answered or dialled one with
    // NO CARRIER, a ringing one stops ringing.
    const int was = modem_.WithState([](ModemState& s) {
      // The old value is kept because it decides the outcome: 0 is no call, 2 is ringing.
      const int voice = std::exchange(s.data.voice, 0);
      s.data.dialled.clear();
      s.data.caller.clear();
      return voice;
    });
    if (was == 0) return "modemsim: no voice call";
    if (was != 2) modem_.SendUnsolicited("NO CARRIER");
    return {};
  }
  if (command == "sim" && args.size() == 1 && (args[0] == "remove" || args[0] == "insert")) {
    modem_.WithState([&](ModemState& s) {
      s.sim.inserted = args[0] == "insert";
      // The card is powered on before registration is worked out again, so that the result
      // reflects its new state.
      if (s.sim.inserted) s.sim.PowerOn();
      s.UpdateRegistration();
    });
    return {};
  }
  if (command == "sms" || command == "smsparts") {
    std::istringstream words(rest);
    std::string orderText;
    std::string from;
    if (command == "smsparts") words >> orderText;
    words >> from;
    std::string text;
    std::getline(words >> std::ws, text);
    std::vector<int> order;
    {
      std::istringstream items(orderText);
      // "3,1,2" gives 3, 1, 2. An empty item, as in "1,,2", is refused. Repeated numbers pass here
      // and are turned down by DeliverSms. For plain sms the list stays empty, which means natural
      // order.
      for (std::string item; std::getline(items, item, ',');) {
        int part = 0;
        if (!Number(item, 1, 255, part)) return bad();
        order.push_back(part);
      }
    }
    if (from.empty() || text.empty() || (command == "smsparts" && order.empty())) return bad();
    const bool delivered = modem_.WithState([&](ModemState& s) { return DeliverSms(s, from, text, order); });
    return delivered ? std::string() : "modemsim: the message was not stored (SIM not ready, memory full or bad order)";
  }
  if (command == "ussd" || command == "ussdask") {
    if (rest.empty()) return bad();
    modem_.WithState([&](ModemState& s) { NetworkUssd(s, rest, command == "ussdask"); });
    return {};
  }
  if (command == "plug" || command == "unplug") {
    const auto& action = command == "plug" ? device_.plug : device_.unplug;
    // Calling an empty std::function throws, so it is tested first. The modem restarts only after
    // a successful unplug; a refused one leaves its state alone.
    if (!action) return "modemsim: no device tree (start with --root DIR)";
    if (!action()) return command == "plug" ? "modemsim: already plugged" : "modemsim: not plugged";
    // Unplugged, the stick has no power: it starts afresh when it comes back.
    if (command == "unplug") modem_.WithState([](ModemState& s) { s.Restart(); });
    return {};
  }
  if (command == "flash") {
    if (!device_.flash) return "modemsim: no flash memory (start with --diag)";
    // Here success returns text, not an empty string.
    std::string listing = device_.flash();
    while (!listing.empty() && listing.back() == '\n') listing.pop_back();
    return listing;
  }
  // Unknown commands end here, and so do those whose arguments are tested along with the name,
  // such as "drop now".
  return bad();
}

}  // namespace modemsim
