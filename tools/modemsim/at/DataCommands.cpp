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
//   D<number>;  A  H                   voice calls (ITU-T V.250 6.3.1, 6.3.5, 6.3.6)
#include "platform/time/Clock.h"
#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

std::string N(long v) { return std::to_string(v); }

bool PacketRegistered(const ModemState& s) { return s.network.psStat == 1 || s.network.psStat == 5; }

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

// "D" and the dial string: a voice call when it ends in ";".
Reply Dial(AtModem&, ModemState& s, const std::string& command) {
  std::string number = command.substr(1);
  if (number.empty() || number.back() != ';') return Reply{"NO CARRIER", nullptr};
  number.pop_back();
  if (!number.empty() && (number.front() == 'T' || number.front() == 'P')) number.erase(0, 1);
  if (number.empty()) return Error();
  for (char ch : number) {
    if (!IsDiallingDigit(ch)) return Error();
  }
  if (!s.identity.voice) return Reply{"NO CARRIER", nullptr};
  if (s.network.csStat != 1 && s.network.csStat != 5) return Reply{"NO CARRIER", nullptr};
  if (s.data.voice != 0) return Cme(kCmeOperationNotAllowed);
  s.data.voice = 1;
  s.data.dialled = number;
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
  modem.AddHandler("H", Parsed([](AtModem&, ModemState& s, const AtCommand&) {
                     s.data.voice = 0;
                     s.data.dialled.clear();
                     return Ok();
                   }));
}

}  // namespace modemsim::detail
