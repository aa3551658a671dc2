// ITU-T V.250 basic commands and the 3GPP TS 27.007 general commands:
// E V Q Z &F &W &V &C &D S I, +CGMI +CGMM +CGMR +CGSN (and the V.250 +GMI
// +GMM +GMR +GSN), +GCAP, +CEER, +CMEE, +CSCS, +CFUN.
#include <cstdio>

#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

// A basic switch such as E0/E1: the value (none is 0) within 0..max.
Reply Switch(const AtCommand& c, int max, const std::function<void(int)>& set) {
  const long v = c.basicValue < 0 ? 0 : c.basicValue;
  if (c.form != Form::kAction || v > max) return Error();
  set(static_cast<int>(v));
  return Ok();
}

// An identity command: the text on action, OK on test.
void AddIdentity(AtModem& modem, std::initializer_list<const char*> names,
                 std::function<std::string(const ModemState&)> text) {
  for (const char* name : names) {
    modem.AddHandler(name, Parsed([text](AtModem&, ModemState& s, const AtCommand& c) {
                       if (c.form == Form::kTest) return Ok();
                       if (c.form != Form::kAction) return Error();
                       return Answer().Line(text(s)).Ok();
                     }));
  }
}

std::string Register(const std::map<int, int>& s, int n) {
  char buffer[16];
  auto it = s.find(n);
  std::snprintf(buffer, sizeof buffer, "%03d", it == s.end() ? 0 : it->second);
  return buffer;
}

}  // namespace

void InstallBasicCommands(AtModem& modem) {
  modem.AddHandler("E", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.echo = v == 1; });
                   }));
  modem.AddHandler("V", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.verbose = v == 1; });
                   }));
  modem.AddHandler("Q", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.quiet = v == 1; });
                   }));
  modem.AddHandler("&C", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.dcd = v; });
                   }));
  modem.AddHandler("&D", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 2, [&](int v) { s.dte.dtr = v; });
                   }));
  // V.250 6.1.1 Z: the stored profile; 6.1.2 &F: the factory settings.
  modem.AddHandler("Z", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 0, [&](int) { s.dte = s.storedProfile; });
                   }));
  modem.AddHandler("&F", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 0, [&](int) { s.dte = DteSettings{}; });
                   }));
  modem.AddHandler("&W", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 0, [&](int) { s.storedProfile = s.dte; });
                   }));
  modem.AddHandler("&V", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction || c.basicValue > 0) return Error();
                     auto profile = [](const DteSettings& d) {
                       std::string line = std::string("E") + (d.echo ? "1" : "0") + " Q" + (d.quiet ? "1" : "0") +
                                          " V" + (d.verbose ? "1" : "0") + " &C" + std::to_string(d.dcd) +
                                          " &D" + std::to_string(d.dtr) + " +CMEE: " + std::to_string(d.errorMode);
                       std::string regs;
                       for (const auto& [n, v] : d.s) {
                         char name[8];
                         std::snprintf(name, sizeof name, "S%02d:", n);
                         regs += (regs.empty() ? "" : " ") + std::string(name) + Register(d.s, n);
                       }
                       return std::make_pair(line, regs);
                     };
                     const auto active = profile(s.dte);
                     const auto stored = profile(s.storedProfile);
                     return Answer()
                         .Line("ACTIVE PROFILE:")
                         .Line(active.first)
                         .Line(active.second)
                         .Line("STORED PROFILE:")
                         .Line(stored.first)
                         .Line(stored.second)
                         .Ok();
                   }));
  // V.250 6.3: S-parameters, read as three digits.
  modem.AddHandler("S", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     const int n = std::atoi(c.name.c_str() + 1);
                     if (s.dte.s.count(n) == 0) return Error();
                     if (c.form == Form::kRead) return Answer().Line(Register(s.dte.s, n)).Ok();
                     if (c.form != Form::kSet || c.basicValue > 255) return Error();
                     // The line end and line feed may not be made printable: the
                     // line could no longer be told from its text.
                     if ((n == 3 || n == 4 || n == 5) && c.basicValue >= 32 && c.basicValue != 127) return Error();
                     s.dte.s[n] = static_cast<int>(c.basicValue);
                     return Ok();
                   }));
  // V.250 6.1.3: I0 the product, I1 its revision, I3 the whole identity
  // with the capability line that start-up looks for.
  modem.AddHandler("I", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction) return Error();
                     const Identity& id = s.identity;
                     switch (c.basicValue < 0 ? 0 : c.basicValue) {
                       case 0:
                         return Answer()
                             .Line("Manufacturer: " + id.manufacturer)
                             .Line("Model: " + id.model)
                             .Line("Revision: " + id.revision)
                             .Line("IMEI: " + id.imei)
                             .Line("+GCAP: " + id.capabilities)
                             .Ok();
                       case 1: return Answer().Line(id.revision).Ok();
                       case 3: return Answer().Line(id.manufacturer + " " + id.model).Ok();
                       default: return Error();
                     }
                   }));
  AddIdentity(modem, {"+CGMI", "+GMI"}, [](const ModemState& s) { return s.identity.manufacturer; });
  AddIdentity(modem, {"+CGMM", "+GMM"}, [](const ModemState& s) { return s.identity.model; });
  AddIdentity(modem, {"+CGMR", "+GMR"}, [](const ModemState& s) { return s.identity.revision; });
  AddIdentity(modem, {"+CGSN", "+GSN"}, [](const ModemState& s) {
    return s.identity.serialInCgsn ? s.identity.imei + "," + s.identity.serial : s.identity.imei;
  });
  // 27.007 6.10: the reason of the last failed call or context.
  AddIdentity(modem, {"+CEER"}, [](const ModemState&) { return "+CEER: No cause information available"; });
  AddIdentity(modem, {"+GCAP"}, [](const ModemState& s) { return "+GCAP: " + s.identity.capabilities; });

  // 3GPP TS 27.007 9.1.
  modem.AddHandler("+CMEE", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kRead: return Answer().Line("+CMEE: " + std::to_string(s.dte.errorMode)).Ok();
                       case Form::kTest: return Answer().Line("+CMEE: (0-2)").Ok();
                       case Form::kAction: s.dte.errorMode = 0; return Ok();
                       case Form::kSet: break;
                     }
                     const auto n = c.Number(0, 0);
                     if (!n || *n > 2 || c.args.size() > 1) return Error();
                     s.dte.errorMode = static_cast<int>(*n);
                     return Ok();
                   }));
  // 3GPP TS 27.007 5.5: the set is kept and applies to every text after.
  modem.AddHandler("+CSCS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kRead:
                         return Answer().Line(std::string("+CSCS: \"") + CharsetName(s.dte.charset) + "\"").Ok();
                       case Form::kTest: return Answer().Line("+CSCS: (\"GSM\",\"IRA\",\"8859-1\",\"UCS2\",\"HEX\")").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto name = c.String(0);
                     if (!name || c.args.size() != 1) return Error();
                     // The name may come in the set in force (a UCS2 DTE writes it in hex).
                     auto charset = CharsetFromName(*name);
                     if (!charset) {
                       if (auto decoded = DecodeText(*name, s.dte.charset)) charset = CharsetFromName(*decoded);
                     }
                     if (!charset) return Cme(kCmeOperationNotSupported);
                     s.dte.charset = *charset;
                     return Ok();
                   }));
  // 3GPP TS 27.007 8.2: 0 minimum (radio and SIM off), 1 full, 4 radio off;
  // a second argument 1 restarts the modem first.
  modem.AddHandler("+CFUN", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kRead: return Answer().Line("+CFUN: " + std::to_string(s.network.fun)).Ok();
                       case Form::kTest: return Answer().Line("+CFUN: (0,1,4),(0-1)").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto fun = c.Number(0);
                     const auto reset = c.Number(1, 0);
                     if (!fun || !reset || (*fun != 0 && *fun != 1 && *fun != 4) || *reset > 1 || c.args.size() > 2) {
                       return Cme(kCmeIncorrectParameters);
                     }
                     if (*reset == 1) s.Restart();
                     s.network.fun = static_cast<int>(*fun);
                     s.UpdateRegistration();
                     return Ok();
                   }));
}

}  // namespace modemsim::detail
