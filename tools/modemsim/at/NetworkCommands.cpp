// Networks: 3GPP TS 27.007 +COPS (7.3), +CREG (7.2), +CGREG (10.1.20),
// +CSQ (8.5), +CGATT (10.1.9).
//
// The operator scan (AT+COPS=?) takes NetworkState::scanMs on the platform
// clock and is aborted by the next command line (V.250 5.6.1), which is
// then answered as usual. Registration follows ModemState::UpdateRegistration.
#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

// Serves both the +COPS read answer and the lookup in FindOperator. The two names are encoded in
// the +CSCS character set, while the numeric code is returned as stored.
std::string OperatorName(const ModemState& s, const Operator& op, int format) {
  switch (format) {
    case 0: return s.Text(op.longName);
    case 1: return s.Text(op.shortName);
    default: return op.numeric;
  }
}

// The operator that format and name give; -1 when there is none.
int FindOperator(const ModemState& s, int format, const std::string& name) {
  for (std::size_t i = 0; i < s.network.operators.size(); ++i) {
    const Operator& op = s.network.operators[i];
    // The comparison is made on the encoded form, so a long or short name must arrive in the
    // current +CSCS set and match exactly. The first match wins: format 2 with "26202" gives index
    // 1 in the default list.
    if (OperatorName(s, op, format) == name) return static_cast<int>(i);
  }
  return -1;
}

Reply Scan(ModemState& s) {
  const NetworkState& n = s.network;
  // The scan needs only the radio; it makes no SIM check, unlike selecting a network.
  if (n.fun != 1) return Cme(kCmeNoNetworkService);
  Answer answer;
  std::string list = "+COPS: ";
  for (std::size_t i = 0; i < n.operators.size(); ++i) {
    const Operator& op = n.operators[i];
    // 27.007 7.3: 1 available, 2 current, 3 forbidden.
    const int stat = op.forbidden ? 3 : static_cast<int>(i) == n.current ? 2 : 1;
    // The group is left without its closing bracket because the one-line form still adds the
    // access technology, as in (1,"Old Town GSM","OldTown","26203",0), while the line-per-network
    // form closes it at once.
    const std::string group = "(" + std::to_string(stat) + ",\"" + s.Text(op.longName) + "\",\"" +
                              s.Text(op.shortName) + "\",\"" + op.numeric + "\"";
    if (n.scanLinePerNetwork) {
      answer.Line("+COPS: " + group + ")");
    } else {
      list += group + "," + std::to_string(op.act) + "),";
    }
  }
  // Each group already ends in a comma, so this second one yields the empty field that separates
  // the networks from the supported modes and formats.
  if (!n.scanLinePerNetwork) answer.Line(list + ",(0-4),(0-2)");
  Reply reply = answer.Ok();
  // The scan time goes in front of the finished answer, "@delay 3000|" with the default scanMs.
  reply.answer = "@delay " + std::to_string(n.scanMs) + "|" + reply.answer;
  reply.abortable = true;
  return reply;
}

Reply SelectOperator(ModemState& s, const AtCommand& c) {
  NetworkState& n = s.network;
  const auto mode = c.Number(0);
  // An omitted format keeps the one in use, so AT+COPS=0 does not reset how names are shown.
  const auto format = c.Number(1, n.format);
  const auto act = c.Number(3, 0);
  if (!mode || !format || !act || *mode > 4 || *format > 2 || c.args.size() > 4) return Cme(kCmeIncorrectParameters);
  // Mode 3 only sets the name format. It is handled before the SIM check and leaves the
  // registration alone, so it works with a locked SIM.
  if (*mode == 3) {
    if (c.args.size() > 2) return Cme(kCmeIncorrectParameters);
    n.format = static_cast<int>(*format);
    return Ok();
  }
  if (const int error = s.sim.BlockingError()) return Cme(error);
  // Automatic and deregister take no operator name, hence at most two parameters. An old
  // manualTarget may remain, since UpdateRegistration reads it only in modes 1 and 4.
  if (*mode == 0 || *mode == 2) {
    if (c.args.size() > 2) return Cme(kCmeIncorrectParameters);
    n.format = static_cast<int>(*format);
    n.selectionMode = static_cast<int>(*mode);
    s.UpdateRegistration();
    return Ok();
  }
  const auto name = c.String(2);
  if (!name) return Cme(kCmeIncorrectParameters);
  n.format = static_cast<int>(*format);
  const int index = FindOperator(s, static_cast<int>(*format), *name);
  if (n.fun != 1) return Cme(kCmeNoNetworkService);
  // Manual mode is checked in full before the mode and target are stored, so a refused network
  // leaves the previous selection and registration in force. Asking for technology 2 on an
  // operator whose act is 0 is refused here.
  if (*mode == 1) {
    if (index < 0) return Cme(kCmeNoNetworkService);
    const Operator& op = n.operators[static_cast<std::size_t>(index)];
    if (op.forbidden) return Cme(kCmeNetworkNotAllowed);
    if (s.TechnologyOn(op) < 0 || (c.Has(3) && *act > op.act)) return Cme(kCmeNoNetworkService);
  }
  n.selectionMode = static_cast<int>(*mode);
  // In mode 4 an unknown name is no error: the empty target matches no operator that has a numeric
  // code, and UpdateRegistration goes on to the automatic choice.
  n.manualTarget = index < 0 ? std::string() : n.operators[static_cast<std::size_t>(index)].numeric;
  s.UpdateRegistration();
  return Ok();
}

Reply Operators(AtModem&, ModemState& s, const AtCommand& c) {
  const NetworkState& n = s.network;
  switch (c.form) {
    case Form::kTest: return Scan(s);
    case Form::kAction: return Error();
    case Form::kSet: return SelectOperator(s, c);
    case Form::kRead: break;
  }
  std::string line = "+COPS: " + std::to_string(n.selectionMode);
  // Without a serving operator the answer is the mode alone, "+COPS: 0". With one, the last number
  // is the technology in use and not the operator's best: in format 2 at home under GSM only it
  // reads +COPS: 0,2,"26201",0.
  if (n.current >= 0) {
    const Operator& op = n.operators[static_cast<std::size_t>(n.current)];
    line += "," + std::to_string(n.format) + ",\"" + OperatorName(s, op, n.format) + "\"," +
            std::to_string(n.technology);
  }
  return Answer().Line(line).Ok();
}

// +CREG and +CGREG share their forms.
Reply Registration(const char* prefix, int& mode, int stat, ModemState& s, const AtCommand& c) {
  switch (c.form) {
    case Form::kTest: return Answer().Line(std::string(prefix) + "(0-2)").Ok();
    case Form::kRead: return Answer().Line(prefix + s.RegistrationText(mode, stat, true)).Ok();
    // The mode is a reference into NetworkState, so this assignment changes the setting itself;
    // the command without "=" switches the reports off.
    case Form::kAction: mode = 0; return Ok();
    case Form::kSet: break;
  }
  const auto n = c.Number(0, 0);
  if (!n || *n > 2 || c.args.size() > 1) return Cme(kCmeIncorrectParameters);
  // Setting the mode queues no line by itself; the current state is seen with the read form, later
  // changes through the reports.
  mode = static_cast<int>(*n);
  return Ok();
}

}  // namespace

void InstallNetworkCommands(AtModem& modem) {
  modem.AddHandler("+COPS", Parsed(Operators));
  // Both registration commands bind their own mode and state to the shared handler: +CREG the
  // circuit-switched pair, +CGREG the packet pair.
  modem.AddHandler("+CREG", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Registration("+CREG: ", s.network.cregMode, s.network.csStat, s, c);
                   }));
  modem.AddHandler("+CGREG", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Registration("+CGREG: ", s.network.cgregMode, s.network.psStat, s, c);
                   }));
  modem.AddHandler("+CSQ", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CSQ: (0-31,99),(0-7,99)").Ok();
                     if (c.form != Form::kAction) return Error();
                     // 27.007 8.5: 99 is "not known or not detectable". The
                     // radio measures the cell it camps on whether or not it
                     // may register there (no SIM, a SIM waiting for its PIN,
                     // forbidden networks: limited service); with the radio
                     // off or no network in reach there is nothing to measure.
                     const bool camped = s.network.fun == 1 && !s.network.operators.empty();
                     const int rssi = camped ? s.network.rssi : 99;
                     const int ber = camped ? s.network.ber : 99;
                     return Answer().Line("+CSQ: " + std::to_string(rssi) + "," + std::to_string(ber)).Ok();
                   }));
  modem.AddHandler("+CGATT", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     const bool attached = s.network.psStat == 1 || s.network.psStat == 5;
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CGATT: (0,1)").Ok();
                       case Form::kRead: return Answer().Line(std::string("+CGATT: ") + (attached ? "1" : "0")).Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
                     // Only the set form needs the SIM; the test and read forms have answered by
                     // now.
                     if (const int error = s.sim.BlockingError()) return Cme(error);
                     // This stores the wish, and UpdateRegistration derives the packet state from
                     // it. Detaching therefore leaves csStat as it is while psStat drops to 0.
                     s.network.attachWanted = *v == 1;
                     s.UpdateRegistration();
                     // When there is no registration to attach to, the command fails but the wish
                     // stays, so the modem attaches as soon as a later update registers it.
                     if (*v == 1 && !(s.network.psStat == 1 || s.network.psStat == 5)) return Cme(kCmeNoNetworkService);
                     return Ok();
                   }));
}

}  // namespace modemsim::detail
