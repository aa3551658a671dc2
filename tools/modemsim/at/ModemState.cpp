/*
 * Recomputes the modem's network registration and queues the unsolicited lines that a change of
 * state causes. Setters store a new value, compare it with the old one and call Report when the
 * matching switch is on; TakeReports hands the queue over and empties it. UpdateRegistration is
 * the centre: it derives the serving operator, technology and both registration states from the
 * radio, the SIM and the selection settings, so it must run after those inputs change. Restart
 * puts the SIM, the radio and the switches back first and calls it last.
 */
#include "tools/modemsim/at/ModemState.h"

#include <utility>

#include "tools/modemsim/at/MessageStore.h"

namespace modemsim {

int SimCard::BlockingError() const {
  // 3GPP TS 27.007 9.2.1: 10 SIM not inserted, 11 SIM PIN required, 12 SIM
  // PUK required, 13 SIM failure (a SIM blocked for good).
  if (!inserted) return 10;
  switch (lock) {
    case Lock::kReady: return 0;
    case Lock::kPin: return 11;
    case Lock::kPuk: return 12;
    case Lock::kBlocked: return 13;
  }
  // Reached only for a value outside the enum; it counts as a SIM failure, so a command is refused
  // rather than let through.
  return 13;
}

void MakerState::ResetSwitches() {
  accessTechnologyReports = cellTypeReports = signalReports = wcdmaSignalReports = false;
  contextReports = callReports = idleTextReports = antennaReports = false;
  radioInfoReports = broadcomSignalReports = clip = colp = crc = false;
  cnmi = "0,0,0,0,0";
  messageFormat = 0;
}

void SimCard::PowerOn() {
  lock = pinEnabled ? Lock::kPin : Lock::kReady;
  // Runs second so that it overrides the line above: with no PIN tries left the SIM asks for the
  // PUK even when its PIN is disabled, and with no PUK tries left either it is blocked.
  if (pinLeft == 0) lock = pukLeft == 0 ? Lock::kBlocked : Lock::kPuk;
}

void ModemState::Report(std::string line) { reports_.push_back(std::move(line)); }

// The exchange leaves an empty queue behind, so a line is handed out once.
std::vector<std::string> ModemState::TakeReports() { return std::exchange(reports_, {}); }

int ModemState::TechnologyOn(const Operator& op) const {
  // An operator with act 2 gives 2 under automatic, 0 under GSM only. One with act 0 gives -1
  // under UTRAN only, which makes it unusable for UpdateRegistration.
  const bool umts = op.act == 2;
  switch (network.techPreference) {
    case 0: return 0;               // GSM only: every UTRAN network also serves GSM here
    case 1: return umts ? 2 : -1;   // UTRAN only
    default: return umts ? 2 : 0;   // preferences and automatic take the best
  }
}

std::string ModemState::RegistrationText(int mode, int stat, bool withMode) const {
  // The read answer carries the mode, an unsolicited line does not. At home on UTRAN in mode 2
  // with the default cell, the read text is 2,1,"1A2B","00C0FFEE",2 and the report drops the
  // leading "2,".
  std::string text = withMode ? std::to_string(mode) + "," : "";
  text += std::to_string(stat);
  // 3GPP TS 27.007 7.2: mode 2 adds the location while registered.
  if (mode == 2 && (stat == 1 || stat == 5) && network.technology >= 0) {
    text += ",\"" + network.lac + "\",\"" + network.cellId + "\"," + std::to_string(network.technology);
  }
  return text;
}

std::string ModemState::RadioInfo() const {
  // The EDGE bits need GSM as the serving technology, whatever the 2G cell type says: "*MRINFO:
  // 3,0" on an EDGE cell, "*MRINFO: 0,2" on UTRAN, "*MRINFO: 0,3" without service.
  const bool edge = network.technology == 0 && network.cellType2g == 3;
  return "*MRINFO: " + std::to_string(edge ? 3 : 0) + "," + std::to_string(network.technology < 0 ? 3 : network.technology);
}

void ModemState::SetWcdmaSignal(int value) {
  if (value == maker.wcdmaSignal) return;
  maker.wcdmaSignal = value;
  if (maker.wcdmaSignalReports) Report("_OEANT: " + std::to_string(value));
}

void ModemState::UpdateRegistration() {
  NetworkState& n = network;
  // The old values must be taken before the fields are cleared below, because RadioInfo reads the
  // technology and the reports at the end compare against them.
  const std::string oldRadioInfo = RadioInfo();
  const int oldCs = n.csStat;
  const int oldPs = n.psStat;
  const int oldTech = n.technology;

  n.current = -1;
  n.technology = -1;
  int cs = 0;
  // With the radio off, the SIM not ready or mode 2, no search takes place and the state stays 0,
  // not registered.
  if (n.fun == 1 && sim.Ready() && n.selectionMode != 2) {
    auto usable = [&](std::size_t i) { return !n.operators[i].forbidden && TechnologyOn(n.operators[i]) >= 0; };
    int chosen = -1;
    bool denied = false;
    // Modes 1 and 4 look for the chosen network by its numeric code. If it is there but unusable,
    // only a forbidden one counts as denied; one excluded by the technology preference leaves the
    // modem searching.
    if (n.selectionMode == 1 || n.selectionMode == 4) {
      for (std::size_t i = 0; i < n.operators.size(); ++i) {
        if (n.operators[i].numeric != n.manualTarget) continue;
        if (usable(i)) {
          chosen = static_cast<int>(i);
        } else {
          denied = n.operators[i].forbidden;
        }
      }
    }
    // Mode 4 falls back to the automatic choice when its target cannot be used; mode 1 stays
    // without service. The home network is tried first, then the list in its order. With the
    // default list and 26201 forbidden, 26202 is chosen and the state becomes 5, roaming.
    if (chosen < 0 && n.selectionMode != 1) {
      for (std::size_t i = 0; i < n.operators.size() && chosen < 0; ++i) {
        if (n.operators[i].numeric == n.homePlmn && usable(i)) chosen = static_cast<int>(i);
      }
      for (std::size_t i = 0; i < n.operators.size() && chosen < 0; ++i) {
        if (usable(i)) chosen = static_cast<int>(i);
      }
      // Networks in reach but none usable means denied (3); an empty list means still searching
      // (2).
      denied = chosen < 0 && !n.operators.empty();
    }
    if (chosen >= 0) {
      n.current = chosen;
      n.technology = TechnologyOn(n.operators[static_cast<std::size_t>(chosen)]);
      cs = n.operators[static_cast<std::size_t>(chosen)].numeric == n.homePlmn ? 1 : 5;
    } else {
      // 3GPP TS 27.007 7.2: 3 registration denied, 2 still searching.
      cs = denied ? 3 : 2;
    }
  }
  n.csStat = cs;
  const bool registered = cs == 1 || cs == 5;
  // Packet registration follows the circuit-switched one, except that a modem told to detach shows
  // 0 while it is registered.
  n.psStat = registered ? (n.attachWanted ? cs : 0) : cs;

  if (n.csStat != oldCs && n.cregMode > 0) Report("+CREG: " + RegistrationText(n.cregMode, n.csStat, false));
  if (n.psStat != oldPs && n.cgregMode > 0) Report("+CGREG: " + RegistrationText(n.cgregMode, n.psStat, false));
  if (n.technology != oldTech && maker.accessTechnologyReports) {
    // "_OSSYSI:" 0 GSM/GPRS, 2 UMTS, 3 no service.
    Report("_OSSYSI: " + std::to_string(n.technology < 0 ? 3 : n.technology));
  }
  if (maker.radioInfoReports && RadioInfo() != oldRadioInfo) Report(RadioInfo());
}

void ModemState::SetSignal(int rssi, int ber) {
  if (rssi == network.rssi && ber == network.ber) return;
  network.rssi = rssi;
  network.ber = ber;
  // The values are stored even without registration, since +CSQ reads them then too; only the
  // reports need a registered modem.
  if (network.csStat != 1 && network.csStat != 5) return;
  if (maker.signalReports) Report("_OSIGQ: " + std::to_string(rssi) + "," + std::to_string(ber));
  if (maker.broadcomSignalReports) Report("*MCSQ: " + std::to_string(rssi) + "," + std::to_string(ber));
}

void ModemState::SetCell(std::string lac, std::string cellId) {
  if (lac == network.lac && cellId == network.cellId) return;
  network.lac = std::move(lac);
  network.cellId = std::move(cellId);
  const bool registered = network.csStat == 1 || network.csStat == 5;
  if (!registered) return;
  // Only mode 2 lines contain the location, so in mode 1 a moved cell has nothing to report.
  if (network.cregMode == 2) Report("+CREG: " + RegistrationText(2, network.csStat, false));
  if (network.cgregMode == 2 && (network.psStat == 1 || network.psStat == 5)) {
    Report("+CGREG: " + RegistrationText(2, network.psStat, false));
  }
}

void ModemState::SetServingTechnology(int act) {
  if (network.current < 0) return;
  // The new value stays with the operator. If the preference now excludes it, UpdateRegistration
  // may move to another network: under UTRAN only, a home network dropping to 0 hands over to the
  // next usable one.
  network.operators[static_cast<std::size_t>(network.current)].act = act;
  const int before = network.technology;
  UpdateRegistration();
  // A registration that stays but changes technology shows in mode 2.
  if (network.technology != before && network.technology >= 0) {
    if (network.cregMode == 2 && before >= 0) Report("+CREG: " + RegistrationText(2, network.csStat, false));
    if (network.cgregMode == 2 && before >= 0 && (network.psStat == 1 || network.psStat == 5)) {
      Report("+CGREG: " + RegistrationText(2, network.psStat, false));
    }
  }
}

void ModemState::SetCellTypes(int cellType2g, int cellType3g) {
  const std::string oldRadioInfo = RadioInfo();
  const bool changed2g = cellType2g != network.cellType2g;
  network.cellType2g = cellType2g;
  network.cellType3g = cellType3g;
  if (changed2g && maker.cellTypeReports) Report("_OCTI: " + std::to_string(cellType2g));
  if (maker.radioInfoReports && RadioInfo() != oldRadioInfo) Report(RadioInfo());
}

void ModemState::SetIdleText(std::string text) {
  if (text == maker.idleText) return;
  maker.idleText = std::move(text);
  if (maker.idleTextReports) Report("_OIDLETEXT: 0,\"" + Text(maker.idleText) + "\"");
}

void ModemState::SetAntennaPosition(int position) {
  if (position == maker.antennaPosition) return;
  maker.antennaPosition = position;
  if (maker.antennaReports) Report("_OANTPOSI: " + std::to_string(position));
}

// Also a stick plugged in again: its call is gone with the power.
void ModemState::Restart() {
  // Only the active flag and the address go; the type and APN of a context survive the restart.
  for (auto& [cid, context] : data.contexts) {
    context.active = false;
    context.address.clear();
  }
  data.dialCid = 0;
  data.wanCall = 0;
  data.voice = 0;
  data.dialled.clear();
  data.caller.clear();
  dte = storedProfile;
  sim.PowerOn();
  network.fun = 1;
  // Modes and switches are cleared before UpdateRegistration, so the new registration queues no
  // report; the SIM and radio are set before it because it reads both.
  network.cregMode = 0;
  network.cgregMode = 0;
  maker.ResetSwitches();
  UpdateRegistration();
}

void ModemState::PlayChipset(long stackType) {
  for (auto& [name, memory] : messaging.memories) memory.first = ChipsetFirstIndex(stackType);
  // Any other stack type turns the tagged codings off again, so the last call decides.
  phonebooks.simAlphaTags = stackType == 3;
}

}  // namespace modemsim
