// The maker's own commands (AT_O..., AT*M...) and the report switches that
// the connection library's start-up turns on, with answers in the forms its
// parsers read:
//   _OSSYS=1 / _OSSYS?      "_OSSYS: 1,t" (t: 0 GSM/GPRS, 2 UMTS, 3 none); reports "_OSSYSI: t"
//   _OPSYS=? / ? / =m,d     technology selection (m: 0 GSM only, 1 UMTS only, 2 GSM first,
//                           3 UMTS first, 5 automatic)
//   _OCTI=n / _OCTI?        "_OCTI: n,c" (2G cell type c); reports "_OCTI: c"
//   _OWCTI?                 "_OWCTI: c" (3G cell type)
//   _OSQI=1                 reports "_OSIGQ: rssi,ber"
//   _OEANT=1 / _OEANT       "_OEANT: n" (WCDMA signal), also reported
//   _OGACT=1                reports "_OGACT: cid,state" (data calls)
//   _OPCMENABLE?            "_OPCMENABLE: n" (1: the card has voice)
//   _OWIND=1                call progress reports
//   _OIDLETEXT=1 / ?        "_OIDLETEXT: n,\"text\"", also reported
//   _OANTPOS=1 / ?          "_OANTPOS: n,p" (p 1: pulled out); reports "_OANTPOSI: p"
//   _OHSPACAT?              "_OHSPACAT: hsdpa,hsupa"
//   _OHWV, _OWHC?, _OGSN    "_OHWV: ", "_OWHC: ", "_OGSN: " and the text
//   _OCFGF=i / _OCFGF=i,"v" "_OCFGF: v" / write
//   _OSWLED? / =n           "_OSWLED: n"
//   _OSPDS                  OK
//   _OPMN                   "_OPMN: " and the product name
//   _OISOV?                 "_OISOV: " and the software version ("ERROR" without one)
//   _OSTARTSTAT             "_OSTARTSTAT: n", the last start's status
//   _OPCSC? / =n            "_OPCSC: n", the smart-card driver on (1) or off (0)
//   _OZERO=n / ?, _OLPR=n / ?  settings the updater writes after flashing
//   _OMSIDSW                OK; the modem switches to its installed software
//   *MRINFO=1 / ?           "*MRINFO: a,t" (bit 1 of a: EDGE)
//   *MCSQ=1 / ?             "*MCSQ: rssi,ber", also reported
// and the call set-up switches of 3GPP TS 27.007 +CLIP (7.6), +COLP (7.8)
// and +CRC (6.11).
#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

std::string N(int v) { return std::to_string(v); }

// A report switch "=0" / "=1"; its read form answers prefix and the switch
// followed by what more() adds.
CommandHandler ReportSwitch(bool MakerState::*flag, std::string prefix,
                            std::function<std::string(const ModemState&)> more = nullptr) {
  return [flag, prefix, more](AtModem&, ModemState& s, const AtCommand& c) {
    switch (c.form) {
      case Form::kTest: return Answer().Line(prefix + "(0,1)").Ok();
      case Form::kRead:
        return Answer().Line(prefix + ((s.maker.*flag) ? "1" : "0") + (more ? "," + more(s) : std::string())).Ok();
      case Form::kAction: return Error();
      case Form::kSet: break;
    }
    const auto v = c.Number(0);
    if (!v || *v > 1 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
    s.maker.*flag = *v == 1;
    return Ok();
  };
}

// A query with a fixed text answer.
AtModem::Handler Query(Form form, std::function<std::string(const ModemState&)> line) {
  return Parsed([form, line](AtModem&, ModemState& s, const AtCommand& c) {
    if (c.form != form) return c.form == Form::kTest ? Ok() : Error();
    return Answer().Line(line(s)).Ok();
  });
}

// A number setting: "=n" (0 to max), read "prefix: n", test "prefix: (0-max)".
CommandHandler Setting(int MakerState::*value, std::string prefix, int max) {
  return [value, prefix, max](AtModem&, ModemState& s, const AtCommand& c) {
    switch (c.form) {
      case Form::kTest: return Answer().Line(prefix + "(0-" + N(max) + ")").Ok();
      case Form::kRead: return Answer().Line(prefix + N(s.maker.*value)).Ok();
      case Form::kAction: return Error();
      case Form::kSet: break;
    }
    const auto v = c.Number(0);
    if (!v || *v > max || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
    s.maker.*value = static_cast<int>(*v);
    return Ok();
  };
}

int ServingTechnology(const ModemState& s) { return s.network.technology < 0 ? 3 : s.network.technology; }

}  // namespace

void InstallMakerCommands(AtModem& modem) {
  modem.AddHandler("_OSSYS", Parsed(ReportSwitch(&MakerState::accessTechnologyReports, "_OSSYS: ",
                                                 [](const ModemState& s) { return N(ServingTechnology(s)); })));
  modem.AddHandler("_OPSYS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("_OPSYS: (0-3,5),(0-2)").Ok();
                       case Form::kRead: return Answer().Line("_OPSYS: " + N(s.network.techPreference) + ",2").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto mode = c.Number(0);
                     const auto domain = c.Number(1, 2);
                     if (!mode || !domain || *mode > 5 || *mode == 4 || *domain > 2 || c.args.size() > 2) {
                       return Cme(kCmeIncorrectParameters);
                     }
                     s.network.techPreference = static_cast<int>(*mode);
                     s.UpdateRegistration();
                     return Ok();
                   }));
  modem.AddHandler("_OCTI", Parsed(ReportSwitch(&MakerState::cellTypeReports, "_OCTI: ",
                                                [](const ModemState& s) { return N(s.network.cellType2g); })));
  modem.AddHandler("_OWCTI", Query(Form::kRead, [](const ModemState& s) {
                     return "_OWCTI: " + N(s.network.technology == 2 ? s.network.cellType3g : 0);
                   }));
  modem.AddHandler("_OSQI", Parsed(ReportSwitch(&MakerState::signalReports, "_OSQI: ")));
  modem.AddHandler("_OEANT", Parsed([](AtModem& m, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kAction) return Answer().Line("_OEANT: " + N(s.maker.wcdmaSignal)).Ok();
                     return ReportSwitch(&MakerState::wcdmaSignalReports, "_OEANT: ")(m, s, c);
                   }));
  modem.AddHandler("_OGACT", Parsed(ReportSwitch(&MakerState::contextReports, "_OGACT: ")));
  modem.AddHandler("_OWIND", Parsed(ReportSwitch(&MakerState::callReports, "_OWIND: ")));
  modem.AddHandler("_OPCMENABLE", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("_OPCMENABLE: (0,1)").Ok();
                       case Form::kRead: return Answer().Line(std::string("_OPCMENABLE: ") + (s.identity.voice ? "1" : "0")).Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
                     s.identity.voice = *v == 1;
                     return Ok();
                   }));
  modem.AddHandler("+CLIP", Parsed(ReportSwitch(&MakerState::clip, "+CLIP: ", [](const ModemState&) { return "1"; })));
  modem.AddHandler("+COLP", Parsed(ReportSwitch(&MakerState::colp, "+COLP: ", [](const ModemState&) { return "1"; })));
  modem.AddHandler("+CRC", Parsed(ReportSwitch(&MakerState::crc, "+CRC: ")));
  modem.AddHandler("_OIDLETEXT", Parsed(ReportSwitch(&MakerState::idleTextReports, "_OIDLETEXT: ", [](const ModemState& s) {
                     return "\"" + s.Text(s.maker.idleText) + "\"";
                   })));
  modem.AddHandler("_OANTPOS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (!s.maker.antenna) return Cme(kCmeOperationNotSupported);
                     if (c.form == Form::kRead) {
                       return Answer()
                           .Line("_OANTPOS: " + std::string(s.maker.antennaReports ? "1" : "0") + "," +
                                 N(s.maker.antennaPosition))
                           .Ok();
                     }
                     if (c.form != Form::kSet) return c.form == Form::kTest ? Answer().Line("_OANTPOS: (0,1)").Ok() : Error();
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
                     s.maker.antennaReports = *v == 1;
                     return Ok();
                   }));
  modem.AddHandler("_OHSPACAT", Query(Form::kRead, [](const ModemState& s) {
                     return "_OHSPACAT: " + N(s.identity.hsdpaCategory) + "," + N(s.identity.hsupaCategory);
                   }));
  modem.AddHandler("_OHWV", Query(Form::kAction, [](const ModemState& s) { return "_OHWV: " + s.identity.hardware; }));
  modem.AddHandler("_OWHC", Query(Form::kRead, [](const ModemState& s) { return "_OWHC: " + s.identity.productCode; }));
  modem.AddHandler("_OGSN", Query(Form::kAction, [](const ModemState& s) { return "_OGSN: " + s.identity.serial; }));
  modem.AddHandler("_OCFGF", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kSet) return c.form == Form::kTest ? Ok() : Error();
                     const auto item = c.Number(0);
                     if (!item || c.args.size() > 2) return Cme(kCmeIncorrectParameters);
                     auto it = s.maker.config.find(static_cast<int>(*item));
                     if (it == s.maker.config.end()) return Cme(21);  // invalid index
                     if (c.args.size() == 1) return Answer().Line("_OCFGF: " + it->second).Ok();
                     const auto value = c.String(1);
                     if (!value) return Cme(kCmeIncorrectParameters);
                     it->second = *value;
                     return Ok();
                   }));
  modem.AddHandler("_OSWLED", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("_OSWLED: (0,1)").Ok();
                       case Form::kRead: return Answer().Line(std::string("_OSWLED: ") + (s.maker.softwareLed ? "1" : "0")).Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
                     s.maker.softwareLed = *v == 1;
                     return Ok();
                   }));
  modem.AddHandler("_OPMN", Query(Form::kAction, [](const ModemState& s) { return "_OPMN: " + s.maker.productName; }));
  modem.AddHandler("_OISOV", Query(Form::kRead, [](const ModemState& s) {
                     return "_OISOV: " + (s.maker.softwareVersion.empty() ? std::string("ERROR") : s.maker.softwareVersion);
                   }));
  modem.AddHandler("_OSTARTSTAT",
                   Query(Form::kAction, [](const ModemState& s) { return "_OSTARTSTAT: " + N(s.maker.startStatus); }));
  modem.AddHandler("_OPCSC", Parsed(Setting(&MakerState::smartCard, "_OPCSC: ", 1)));
  modem.AddHandler("_OZERO", Parsed(Setting(&MakerState::zero, "_OZERO: ", 255)));
  modem.AddHandler("_OLPR", Parsed(Setting(&MakerState::lpr, "_OLPR: ", 1)));
  modem.AddHandler("_OMSIDSW", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction) return Error();
                     ++s.maker.softwareSwitches;
                     return Ok();
                   }));
  modem.AddHandler("_OSPDS", Parsed([](AtModem&, ModemState&, const AtCommand& c) {
                     return c.form == Form::kAction ? Ok() : Error();
                   }));
  // Bits 0 and 1 of the first number are both set on an EDGE cell.
  modem.AddHandler("*MRINFO", Parsed([](AtModem& m, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kRead) {
                       return Answer().Line(s.RadioInfo()).Ok();
                     }
                     return ReportSwitch(&MakerState::radioInfoReports, "*MRINFO: ")(m, s, c);
                   }));
  modem.AddHandler("*MCSQ", Parsed([](AtModem& m, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kRead) {
                       return Answer().Line("*MCSQ: " + N(s.network.rssi) + "," + N(s.network.ber)).Ok();
                     }
                     return ReportSwitch(&MakerState::broadcomSignalReports, "*MCSQ: ")(m, s, c);
                   }));
}

}  // namespace modemsim::detail
