// Packet data and voice commands, and the maker's data-call, band and
// power-up radio commands:
//   +CGDCONT=cid,"type","apn" / ?      contexts kept and read back (3GPP TS 27.007 10.1.1)
//   +CGACT=state,cid / ?               context activation (10.1.10), needs packet registration
//   +CGPADDR=cid                       the address of an active context (10.1.14)
//   $QCPDPP=cid,type[,password[,user]] authentication, password and user unquoted
//   _OPDPP=cid,type,"password","user"  the same, quoted
//   _OWANCALL=cid,on,r / ?             the maker's data call: "_OWANCALL: cid,state,r"
//                                      (0 down, 1 up, 2 being set up, 3 dropped)
//   _OPBM="band",on / ?                bands: one "NAME: n" line per supported band;
//                                      "ANY" switches every supported band
//   _OAIR=n / ?                        power-up flags, bit 0: radio off at power-up
//   D*99[*[address][*[L2P][*[cid]]]]#  a packet call: CONNECT and data mode (27.007 10.2.1.1)
//   +CGDATA[="L2P"[,cid]]              the same (10.1.12); L2P "PPP" only
//   O  H                               back to data mode; the call (data or voice) ends
//   D<number>;  A                      voice calls (ITU-T V.250 6.3.1, 6.3.5, 6.3.6)
//   +CHUP                              the voice call ends (3GPP TS 27.007 6.5)
//   +CPAS  +CLCC                       activity and the current call (8.1, 7.18)
#include "platform/time/Clock.h"
#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

std::string N(long v) { return std::to_string(v); }

bool PacketRegistered(const ModemState& s) { return s.PacketRegistered(); }

// The state of the data call now: a call being set up is up (or refused)
// once its set-up time has passed on the platform clock.
int WanCallState(PacketData& d) {
  if (d.wanCall == 2 && platform::time::Now() >= d.wanCallUpAt) d.wanCall = d.wanCallFails ? 3 : 1;
  return d.wanCall;
}

Reply Contexts(AtModem&, ModemState& s, const AtCommand& c) {
  PacketData& d = s.data;
  switch (c.form) {
    case Form::kRead: {
      Answer answer;
      for (const auto& [cid, ctx] : d.contexts) {
        answer.Line("+CGDCONT: " + N(cid) + ",\"" + ctx.type + "\",\"" + ctx.apn + "\",\"" + ctx.address + "\",0,0");
      }
      return answer.Ok();
    }
    case Form::kTest: return Answer().Line("+CGDCONT: (1-10),\"IP\",,,(0-2),(0-4)").Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto cid = c.Number(0);
  if (!cid || *cid < 1 || *cid > 10) return Cme(kCmeIncorrectParameters);
  if (c.args.size() == 1) {  // "+CGDCONT=cid": the context becomes undefined
    d.contexts.erase(static_cast<int>(*cid));
    return Ok();
  }
  const auto type = c.String(1);
  if (!type || (*type != "IP" && *type != "IPV6" && *type != "IPV4V6" && *type != "PPP")) {
    return Cme(kCmeIncorrectParameters);
  }
  std::string apn;
  if (c.Has(2)) {
    const auto text = c.String(2);
    if (!text || text->size() > 100) return Cme(kCmeIncorrectParameters);
    apn = *text;
  }
  PdpContext& ctx = d.contexts[static_cast<int>(*cid)];
  if (ctx.active) return Cme(kCmeOperationNotAllowed);
  ctx.type = *type;
  ctx.apn = apn;
  return Ok();
}

Reply Activation(AtModem&, ModemState& s, const AtCommand& c) {
  PacketData& d = s.data;
  switch (c.form) {
    case Form::kRead: {
      Answer answer;
      for (const auto& [cid, ctx] : d.contexts) answer.Line("+CGACT: " + N(cid) + "," + (ctx.active ? "1" : "0"));
      return answer.Ok();
    }
    case Form::kTest: return Answer().Line("+CGACT: (0,1)").Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto state = c.Number(0);
  if (!state || *state > 1) return Cme(kCmeIncorrectParameters);
  std::vector<int> cids;
  for (std::size_t i = 1; i < c.args.size(); ++i) {
    const auto cid = c.Number(i);
    if (!cid || d.contexts.count(static_cast<int>(*cid)) == 0) return Cme(kCmeIncorrectParameters);
    cids.push_back(static_cast<int>(*cid));
  }
  if (cids.empty()) {
    for (const auto& entry : d.contexts) cids.push_back(entry.first);
  }
  if (*state == 1 && !PacketRegistered(s)) return Cme(kCmeNoNetworkService);
  for (int cid : cids) {
    PdpContext& ctx = d.contexts[cid];
    ctx.active = *state == 1;
    ctx.address = ctx.active ? "10.64.0." + N(cid + 1) : "";
  }
  return Ok();
}

Reply Addresses(AtModem&, ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    std::string list;
    for (const auto& entry : s.data.contexts) list += (list.empty() ? "" : ",") + N(entry.first);
    return Answer().Line("+CGPADDR: (" + list + ")").Ok();
  }
  if (c.form != Form::kSet && c.form != Form::kAction) return Error();
  Answer answer;
  std::vector<int> cids;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const auto cid = c.Number(i);
    if (!cid) return Cme(kCmeIncorrectParameters);
    cids.push_back(static_cast<int>(*cid));
  }
  if (cids.empty()) {
    for (const auto& entry : s.data.contexts) cids.push_back(entry.first);
  }
  for (int cid : cids) {
    auto it = s.data.contexts.find(cid);
    if (it == s.data.contexts.end()) return Cme(kCmeIncorrectParameters);
    answer.Line("+CGPADDR: " + N(cid) + ",\"" + it->second.address + "\"");
  }
  return answer.Ok();
}

// AT$QCPDPP: the values after the type are bare words (or numbers).
Reply QcAuthentication(AtModem&, ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Answer().Line("$QCPDPP: (1-10),(0-2),,").Ok();
  if (c.form == Form::kRead) {
    return Answer().Line("$QCPDPP: 1," + N(s.data.authType) + (s.data.authUser.empty() ? "" : ",\"" + s.data.authUser + "\"")).Ok();
  }
  if (c.form != Form::kSet) return Error();
  const auto cid = c.Number(0);
  const auto type = c.Number(1);
  if (!cid || *cid < 1 || *cid > 10 || !type || *type > 2 || c.args.size() > 4) return Cme(kCmeIncorrectParameters);
  if (*type != 0 && c.args.size() < 3) return Cme(kCmeIncorrectParameters);
  if (*type == 0 && c.args.size() > 2) return Cme(kCmeIncorrectParameters);
  s.data.authType = static_cast<int>(*type);
  s.data.authPassword = c.args.size() > 2 ? c.args[2].text : "";
  s.data.authUser = c.args.size() > 3 ? c.args[3].text : "";
  return Ok();
}

Reply MakerAuthentication(AtModem&, ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Answer().Line("_OPDPP: (1-10),(0-2),,").Ok();
  if (c.form != Form::kSet) return Error();
  const auto cid = c.Number(0);
  const auto type = c.Number(1);
  const auto password = c.String(2);
  const auto user = c.String(3);
  if (!cid || *cid < 1 || *cid > 10 || !type || *type > 2 || !password || !user) return Cme(kCmeIncorrectParameters);
  s.data.authType = static_cast<int>(*type);
  s.data.authPassword = *password;
  s.data.authUser = *user;
  return Ok();
}

Reply WanCall(AtModem&, ModemState& s, const AtCommand& c) {
  PacketData& d = s.data;
  switch (c.form) {
    // The answer carries a third field, the report switch; the report
    // itself has two ("_OWANCALL: cid,state").
    case Form::kRead: return Answer().Line("_OWANCALL: 1," + N(WanCallState(d)) + "," + N(d.wanCallReports ? 1 : 0)).Ok();
    case Form::kTest: return Answer().Line("_OWANCALL: (1-10),(0,1),(0,1)").Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto cid = c.Number(0);
  const auto on = c.Number(1);
  const auto report = c.Number(2, 0);
  if (!cid || *cid != 1 || !on || *on > 1 || !report || *report > 1) return Cme(kCmeIncorrectParameters);
  if (*on == 0) {
    d.wanCall = 0;
    if (auto it = d.contexts.find(1); it != d.contexts.end()) {
      it->second.active = false;
      it->second.address.clear();
    }
    return Ok();
  }
  if (!PacketRegistered(s)) return Cme(kCmeNoNetworkService);
  if (WanCallState(d) == 1 || d.wanCall == 2) return Ok();
  d.wanCallReports = *report == 1;
  d.wanCall = 2;
  d.wanCallUpAt = platform::time::Now() + d.wanCallSetUpMs;
  return Ok();
}

Reply Bands(AtModem&, ModemState& s, const AtCommand& c) {
  PacketData& d = s.data;
  switch (c.form) {
    case Form::kRead: {
      Answer answer;
      for (const RadioBand& band : d.bands) {
        if (band.supported) answer.Line(band.name + ": " + (band.enabled ? "1" : "0"));
      }
      return answer.Ok();
    }
    case Form::kTest: {
      std::string names;
      for (const RadioBand& band : d.bands) {
        if (band.supported) names += (names.empty() ? "\"" : ",\"") + band.name + "\"";
      }
      return Answer().Line("_OPBM: (\"ANY\"," + names + "),(0,1)").Ok();
    }
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto name = c.String(0);
  const auto on = c.Number(1);
  if (!name || !on || *on > 1 || c.args.size() != 2) return Cme(kCmeIncorrectParameters);
  if (*name == "ANY") {
    for (RadioBand& band : d.bands) band.enabled = band.supported && *on == 1;
    return Ok();
  }
  for (RadioBand& band : d.bands) {
    if (band.name != *name) continue;
    if (!band.supported) return Cme(kCmeOperationNotSupported);
    band.enabled = *on == 1;
    return Ok();
  }
  return Cme(kCmeIncorrectParameters);
}

Reply PowerUpRadio(AtModem&, ModemState& s, const AtCommand& c) {
  switch (c.form) {
    case Form::kRead: return Answer().Line("_OAIR: " + N(s.data.powerUpFlags)).Ok();
    case Form::kTest: return Answer().Line("_OAIR: (0-255)").Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto flags = c.Number(0);
  if (!flags || *flags > 255 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
  s.data.powerUpFlags = static_cast<int>(*flags);
  return Ok();
}

bool IsDiallingDigit(char ch) {
  return (ch >= '0' && ch <= '9') || ch == '*' || ch == '#' || ch == '+' || (ch >= 'A' && ch <= 'D');
}

// 27.007 9.2.2 (unknown PDP context).
constexpr int kCmeUnknownContext = 143;

// A packet call on context cid (0: the lowest defined one), for "D*99#"
// (dialled) and "+CGDATA". The modem attaches first when it may.
Reply PacketCall(AtModem& modem, ModemState& s, long cid, bool dialled) {
  if (const int error = s.sim.BlockingError()) return Cme(error);
  if (modem.InOnlineCommand()) return Error();  // this line's call is up
  PacketData& d = s.data;
  if (cid == 0 && !d.contexts.empty()) cid = d.contexts.begin()->first;
  if (cid < 1 || d.contexts.count(static_cast<int>(cid)) == 0) return Cme(kCmeUnknownContext);
  if (d.dialCid != 0) return Cme(kCmeOperationNotAllowed);  // another port's call holds the packet line
  if (!PacketRegistered(s) && !s.network.attachWanted) {
    s.network.attachWanted = true;
    s.UpdateRegistration();
  }
  if (!PacketRegistered(s)) return dialled ? Reply{"NO CARRIER", nullptr} : Cme(kCmeNoNetworkService);
  modem.StartDataCall(static_cast<int>(cid));
  return Reply{"CONNECT", nullptr};
}

// "*99[*[address][*[L2P][*[cid]]]]#": the context number, 0 when left out;
// nullopt when the string is not of this form.
std::optional<long> PacketDialString(const std::string& number) {
  if (number.size() < 4 || number.compare(0, 3, "*99") != 0 || number.back() != '#') return std::nullopt;
  const std::string rest = number.substr(3, number.size() - 4);
  if (rest.empty()) return 0;
  if (rest[0] != '*') return std::nullopt;
  std::vector<std::string> fields(1);
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '*') {
      fields.emplace_back();
    } else {
      fields.back() += rest[i];
    }
  }
  if (fields.size() > 3) return std::nullopt;
  if (fields.size() > 1 && !fields[1].empty() && fields[1] != "1") return std::nullopt;  // L2P 1: PPP
  if (fields.size() < 3 || fields[2].empty()) return 0;
  const std::string& cid = fields[2];
  if (cid.size() > 2 || cid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stol(cid);
}

// "D" and the dial string: a packet call for "*99...#", a voice call when it
// ends in ";"; the modem places no circuit-switched data call.
Reply Dial(AtModem& modem, ModemState& s, const std::string& command) {
  std::string number = command.substr(1);
  if (!number.empty() && (number.front() == 'T' || number.front() == 'P')) number.erase(0, 1);
  if (const auto cid = PacketDialString(number)) return PacketCall(modem, s, *cid, true);
  if (number.empty() || number.back() != ';') return Reply{"NO CARRIER", nullptr};
  number.pop_back();
  if (number.empty()) return Error();
  for (char ch : number) {
    if (!IsDiallingDigit(ch)) return Error();
  }
  // A modem without voice calls does not support the command at all (no call
  // was tried: NO CARRIER would leave a client waiting for the call's end).
  if (!s.identity.voice) return Cme(kCmeOperationNotSupported);
  if (s.network.csStat != 1 && s.network.csStat != 5) return Reply{"NO CARRIER", nullptr};
  if (s.data.voice != 0) return Cme(kCmeOperationNotAllowed);
  s.data.voice = 1;
  s.data.dialled = number;
  s.data.caller.clear();
  return Ok();
}

}  // namespace

void InstallDataCommands(AtModem& modem) {
  modem.AddHandler("+CGDCONT", NeedsSim(Contexts));
  modem.AddHandler("+CGACT", NeedsSim(Activation));
  modem.AddHandler("+CGPADDR", NeedsSim(Addresses));
  modem.AddHandler("$QCPDPP", Parsed(QcAuthentication));
  modem.AddHandler("_OPDPP", Parsed(MakerAuthentication));
  modem.AddHandler("_OWANCALL", NeedsSim(WanCall));
  modem.AddHandler("_OPBM", Parsed(Bands));
  modem.AddHandler("_OAIR", Parsed(PowerUpRadio));
  modem.AddHandler("D", [](AtModem& m, const std::string& command) { return Dial(m, m.State(), command); });
  modem.AddHandler("A", Parsed([](AtModem&, ModemState& s, const AtCommand&) {
                     if (s.data.voice != 2) return Reply{"NO CARRIER", nullptr};
                     s.data.voice = 3;
                     return Ok();
                   }));
  modem.AddHandler("H", Parsed([](AtModem& m, ModemState& s, const AtCommand& c) {
                     if (c.basicValue > 0) return Error();
                     m.EndDataCall();
                     s.data.voice = 0;
                     s.data.dialled.clear();
                     s.data.caller.clear();
                     return Ok();
                   }));
  // 27.007 8.1: 0 ready, 3 ringing, 4 a call in progress.
  modem.AddHandler("+CPAS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CPAS: (0,3,4)").Ok();
                     if (c.form != Form::kAction) return Error();
                     const int activity = s.data.voice == 2 ? 3 : s.data.voice != 0 ? 4 : 0;
                     return Answer().Line("+CPAS: " + N(activity)).Ok();
                   }));
  // 27.007 7.18: the voice call, if any: id 1, direction (0 placed, 1
  // received), state (0 active, 2 dialling, 4 incoming), voice, no party
  // call, number and type.
  modem.AddHandler("+CLCC", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Ok();
                     if (c.form != Form::kAction) return Error();
                     const PacketData& d = s.data;
                     if (d.voice == 0) return Ok();
                     const bool received = d.dialled.empty();
                     const std::string& number = received ? d.caller : d.dialled;
                     const int state = d.voice == 1 ? 2 : d.voice == 2 ? 4 : 0;
                     const int type = !number.empty() && number[0] == '+' ? 145 : 129;
                     return Answer()
                         .Line("+CLCC: 1," + N(received ? 1 : 0) + "," + N(state) + ",0,0,\"" + number + "\"," + N(type))
                         .Ok();
                   }));
  // 27.007 6.5: hangs up the voice call (a packet call is left alone).
  modem.AddHandler("+CHUP", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Ok();
                     if (c.form != Form::kAction) return Error();
                     s.data.voice = 0;
                     s.data.dialled.clear();
                     s.data.caller.clear();
                     return Ok();
                   }));
  // V.250 6.3.7: back to the online data state of the call.
  modem.AddHandler("O", Parsed([](AtModem& m, ModemState&, const AtCommand& c) {
                     if (c.basicValue > 0) return Error();
                     if (!m.InOnlineCommand()) return Reply{"NO CARRIER", nullptr};
                     m.ResumeData();
                     return Reply{"CONNECT", nullptr};
                   }));
  modem.AddHandler("+CGDATA", Parsed([](AtModem& m, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CGDATA: (\"PPP\")").Ok();
                     if (c.form == Form::kRead) return Error();
                     long cid = 0;
                     if (c.form == Form::kSet) {
                       if (c.Has(0)) {
                         const auto l2p = c.String(0);
                         if (!l2p) return Cme(kCmeIncorrectParameters);
                         if (*l2p != "PPP") return Cme(kCmeOperationNotSupported);
                       }
                       if (c.args.size() > 2) return Cme(kCmeIncorrectParameters);  // one context per call here
                       const auto number = c.Number(1, 0);
                       if (!number || *number < 0) return Cme(kCmeIncorrectParameters);
                       cid = *number;
                       if (c.Has(1) && cid == 0) return Cme(kCmeUnknownContext);
                     }
                     return PacketCall(m, s, cid, false);
                   }));
}

}  // namespace modemsim::detail
