// ITU-T V.250 basic commands and the 3GPP TS 27.007 general commands:
// E V Q Z &F &W &V &C &D S I, +CGMI +CGMM +CGMR +CGSN (and the V.250 +GMI
// +GMM +GMR +GSN), +GCAP, +CEER, +CMEE, +CSCS, +CFUN, +CBC, +CCLK; X L M
// and the serial line's +IPR +ICF +IFC, +FCLASS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/time/Clock.h"
#include "tools/modemsim/at/CommandFamilies.h"
#include "tools/modemsim/at/SmsCodec.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

// A basic switch such as E0/E1: the value (none is 0) within 0..max.
Reply Switch(const AtCommand& c, int max, const std::function<void(int)>& set) {
  const long v = c.basicValue < 0 ? 0 : c.basicValue;
  // The value is checked before set runs, so a refused "E2" leaves the setting as it was. A
  // negative basicValue means that no number was given.
  if (c.form != Form::kAction || v > max) return Error();
  set(static_cast<int>(v));
  return Ok();
}

// An identity command: the text on action, OK on test.
void AddIdentity(AtModem& modem, std::initializer_list<const char*> names,
                 std::function<std::string(const ModemState&)> text) {
  // Each name gets a handler with its own copy of text, since the handlers stay in the modem's
  // table after this function has returned.
  for (const char* name : names) {
    modem.AddHandler(name, Parsed([text](AtModem&, ModemState& s, const AtCommand& c) {
                       if (c.form == Form::kTest) return Ok();
                       if (c.form != Form::kAction) return Error();
                       return Answer().Line(text(s)).Ok();
                     }));
  }
}

// Pads to three digits, so 13 reads "013". A register missing from the map would read "000", but
// both callers pass numbers that are in it.
std::string Register(const std::map<int, int>& s, int n) {
  char buffer[16];
  auto it = s.find(n);
  std::snprintf(buffer, sizeof buffer, "%03d", it == s.end() ? 0 : it->second);
  return buffer;
}

// "yy/MM/dd,hh:mm:ss±zz" (27.007 8.15; the zone in quarters of an hour,
// -47..+48, may be left out) as seconds from 1970 in its own zone.
std::optional<long long> ClockSeconds(const std::string& text, int& zone) {
  // A picture of the text: "0" stands for a digit, and the other characters must match exactly.
  // This test has to come before sscanf, whose %2d would also accept a sign or skip a blank, as in
  // "+1" or " 1".
  static constexpr char kForm[] = "00/00/00,00:00:00";
  if (text.size() < 17) return std::nullopt;
  for (std::size_t i = 0; i < 17; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return std::nullopt;
  }
  int yy = 0, mo = 0, dd = 0, hh = 0, mi = 0, ss = 0, consumed = 0;
  // %n stores how many characters were read. It is not counted among the six conversions, so it is
  // compared with 17 separately.
  if (std::sscanf(text.c_str(), "%2d/%2d/%2d,%2d:%2d:%2d%n", &yy, &mo, &dd, &hh, &mi, &ss, &consumed) != 6 ||
      consumed != 17) {
    return std::nullopt;
  }
  zone = 0;
  if (text.size() != 17) {
    const std::string rest = text.substr(17);
    // The zone is a sign with one or two digits, so stoi cannot overflow below. "+08" gives 8
    // quarters, two hours ahead; "-48" has the right form but falls to the range check.
    if (rest.size() < 2 || rest.size() > 3 || (rest[0] != '+' && rest[0] != '-') ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos) {
      return std::nullopt;
    }
    zone = std::stoi(rest.substr(1)) * (rest[0] == '-' ? -1 : 1);
    if (zone < -47 || zone > 48) return std::nullopt;
  }
  using namespace std::chrono;
  // The two-digit year means 2000 to 2099. The picture test lets "24/02/30" through; date.ok()
  // refuses it here because February has no 30th day.
  const year_month_day date{year{2000 + yy}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(dd)}};
  if (!date.ok() || hh > 23 || mi > 59 || ss > 59) return std::nullopt;
  // The zone is not subtracted: the count is of local time, and ClockText prints it back without
  // converting. "00/01/01,01:00:30" gives 946684800 + 3600 + 30 = 946688430, whatever zone follows
  // it.
  return sys_days{date}.time_since_epoch() / seconds(1) + hh * 3600LL + mi * 60LL + ss;
}

// The clock's time now, as +CCLK shows it.
std::string ClockText(const RealTimeClock& clock) {
  if (!clock.set) return SmsTimeNow();
  using namespace std::chrono;
  // The clock advances with the platform clock, so a test on virtual time moves it too. Now()
  // counts milliseconds and the division drops the fraction: read 2500 ms after being set to
  // 12:00:00, it shows 12:00:02.
  const long long elapsed = static_cast<long long>((platform::time::Now() - clock.setAt) / 1000);
  const sys_seconds now{seconds{clock.setSeconds + elapsed}};
  // Splitting the sum into whole days and a remainder carries the date over midnight: one set to
  // 31 December 23:59:59 reads 1 January 00:00:01 two seconds later.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char out[48];
  // The sign is printed apart from the size, so -8 gives "-08". A time that was set without a zone
  // has zone 0 and reads back with "+00".
  std::snprintf(out, sizeof out, "%02d/%02u/%02u,%02d:%02d:%02d%c%02d", static_cast<int>(date.year()) % 100,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), clock.zoneQuarters < 0 ? '-' : '+',
                clock.zoneQuarters < 0 ? -clock.zoneQuarters : clock.zoneQuarters);
  return out;
}

}  // namespace

// Puts the handlers of this family into the modem's command table. Parsed hands each one the
// command split into form, name and arguments, together with the modem's state. They run with the
// state lock held, change that state directly and return a Reply instead of sending anything.
// Settings of the interface go to s.dte, which belongs to the port the command came in on; the
// clock, identity and network level are shared by the modem's ports.
void InstallBasicCommands(AtModem& modem) {
  modem.AddHandler("E", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // The setter holds s by reference, which works because Switch calls it before
                     // returning and keeps no copy. The other switches below rely on the same.
                     return Switch(c, 1, [&](int v) { s.dte.echo = v == 1; });
                   }));
  modem.AddHandler("V", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.verbose = v == 1; });
                   }));
  modem.AddHandler("Q", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.quiet = v == 1; });
                   }));
  // V.250 6.2.7 X, 6.3.13 L, 6.3.14 M: taken and kept.
  modem.AddHandler("X", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 4, [&](int v) { s.dte.resultCodes = v; });
                   }));
  modem.AddHandler("L", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 3, [&](int v) { s.dte.speakerVolume = v; });
                   }));
  modem.AddHandler("M", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 2, [&](int v) { s.dte.speakerMode = v; });
                   }));
  modem.AddHandler("&C", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 1, [&](int v) { s.dte.dcd = v; });
                   }));
  // Stores the choice and does nothing to a call now; it takes effect when SetDtr lowers the line.
  modem.AddHandler("&D", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     return Switch(c, 2, [&](int v) { s.dte.dtr = v; });
                   }));
  // V.250 6.1.1 Z: the stored profile; 6.1.2 &F: the factory settings.
  modem.AddHandler("Z", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // The maximum of 0 leaves "Z" and "Z0" as the accepted forms. The whole
                     // structure is copied, so error mode, character set and S-registers change
                     // together with the echo.
                     return Switch(c, 0, [&](int) { s.dte = s.storedProfile; });
                   }));
  modem.AddHandler("&F", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // The factory settings are the defaults of DteSettings, so changing a default
                     // there changes what this command restores. The stored profile stays as it
                     // is, and a later "Z" brings it back.
                     return Switch(c, 0, [&](int) { s.dte = DteSettings{}; });
                   }));
  modem.AddHandler("&W", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // There is one stored profile, and saving replaces it whole.
                     return Switch(c, 0, [&](int) { s.storedProfile = s.dte; });
                   }));
  modem.AddHandler("&V", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction || c.basicValue > 0) return Error();
                     // Makes the two lines shown for a profile, the switches and the registers.
                     // The same lambda serves both profiles, so their lines keep the same layout.
                     auto profile = [](const DteSettings& d) {
                       std::string line = std::string("E") + (d.echo ? "1" : "0") + " Q" + (d.quiet ? "1" : "0") +
                                          " V" + (d.verbose ? "1" : "0") + " &C" + std::to_string(d.dcd) +
                                          " &D" + std::to_string(d.dtr) + " +CMEE: " + std::to_string(d.errorMode);
                       std::string regs;
                       // The map is ordered by number, so registers come out ascending. Register 3
                       // holding 13 is shown as "S03:013", with one blank between entries.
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
                     // One handler serves all the S-registers, so the number is taken from the
                     // name: "S12" without its first letter gives 12. With no digits after the
                     // letter atoi returns 0, which means S0.
                     const int n = std::atoi(c.name.c_str() + 1);
                     // The registers that exist are those already in the map. Refusing others here
                     // also keeps the assignment below from creating new entries.
                     if (s.dte.s.count(n) == 0) return Error();
                     if (c.form == Form::kRead) return Answer().Line(Register(s.dte.s, n)).Ok();
                     // Values above 255 are refused, which also keeps them within the three digits
                     // of the answer. For S3, S4 and S5 the next test narrows this to 0 to 31 and
                     // 127: "S3=13" passes and "S3=65" does not, while 127 is DEL, which some
                     // terminals send as backspace.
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
                     // A plain "I" counts as "I0". That form gives the full list ending in the
                     // capability line, while I3 gives the maker and model on one line; numbers
                     // other than 0, 1 and 3 are errors.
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
  // With serialInCgsn set, the IMEI and the serial number share one line, separated by a comma.
  AddIdentity(modem, {"+CGSN", "+GSN"}, [](const ModemState& s) {
    return s.identity.serialInCgsn ? s.identity.imei + "," + s.identity.serial : s.identity.imei;
  });
  // 27.007 6.10: the reason of the last failed call or context.
  AddIdentity(modem, {"+CEER"}, [](const ModemState&) { return "+CEER: No cause information available"; });
  AddIdentity(modem, {"+GCAP"}, [](const ModemState& s) { return "+GCAP: " + s.identity.capabilities; });

  // 3GPP TS 27.007 9.1.
  modem.AddHandler("+CMEE", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // The read, test and action forms return from inside the switch, so the code
                     // after it handles the set form alone. The other settings below are built in
                     // the same way.
                     switch (c.form) {
                       case Form::kRead: return Answer().Line("+CMEE: " + std::to_string(s.dte.errorMode)).Ok();
                       case Form::kTest: return Answer().Line("+CMEE: (0-2)").Ok();
                       // Without "=" the command is an action and puts the error mode back to 0.
                       case Form::kAction: s.dte.errorMode = 0; return Ok();
                       case Form::kSet: break;
                     }
                     // The second argument of Number stands in for a value left out, so "+CMEE="
                     // selects 0. An empty result means the argument could not be read as a
                     // number.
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
                       // With UCS2 in force "GSM" may arrive as "00470053004D", which decodes to
                       // the name. The plain reading is tried first, so a DTE that has lost track
                       // of the set can still write "GSM" as it is.
                       if (auto decoded = DecodeText(*name, s.dte.charset)) charset = CharsetFromName(*decoded);
                     }
                     // An unknown name gets a numbered error, while a missing or extra argument
                     // was already answered with the plain one.
                     if (!charset) return Cme(kCmeOperationNotSupported);
                     // Stored last because the old set was needed to decode the name.
                     s.dte.charset = *charset;
                     return Ok();
                   }));
  // V.250 6.2.10 +IPR, 6.2.11 +ICF, 6.2.12 +IFC: the serial line's rate,
  // character format and flow control, kept (the USB line has no rate).
  static const std::vector<long> kRates = {0, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  modem.AddHandler("+IPR", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kRead: return Answer().Line("+IPR: " + std::to_string(s.dte.rate)).Ok();
                       case Form::kTest:
                         return Answer().Line("+IPR: (),(0,9600,19200,38400,57600,115200,230400,460800,921600)").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto rate = c.Number(0, 0);
                     // The list of rates and the text of the test answer above are separate, so a
                     // rate added to one must be added to the other, or the modem would announce
                     // something different from what it takes.
                     if (!rate || c.args.size() > 1 || std::find(kRates.begin(), kRates.end(), *rate) == kRates.end()) {
                       return Error();
                     }
                     s.dte.rate = static_cast<int>(*rate);
                     return Ok();
                   }));
  // Two values within 0..max1 and 0..max2, the second one optional.
  auto pair = [](const char* name, int DteSettings::*first, int max1, int DteSettings::*second, int max2) {
    // Captures by value because the handler outlives this call; name is a string literal, so its
    // pointer stays valid. The member pointers are applied to s.dte when the command runs, and so
    // reach the settings of the port then active.
    return Parsed([=](AtModem&, ModemState& s, const AtCommand& c) {
      const std::string prefix = std::string(name) + ": ";
      switch (c.form) {
        case Form::kRead:
          return Answer().Line(prefix + std::to_string(s.dte.*first) + "," + std::to_string(s.dte.*second)).Ok();
        case Form::kTest:
          return Answer().Line(prefix + "(0-" + std::to_string(max1) + "),(0-" + std::to_string(max2) + ")").Ok();
        case Form::kAction: return Error();
        case Form::kSet: break;
      }
      // A value left out keeps its present setting: with format 3 and parity 1 in force, "+ICF=2"
      // leads to "2,1".
      const auto a = c.Number(0, s.dte.*first);
      const auto b = c.Number(1, s.dte.*second);
      // Both values are checked before either is stored, so "+IFC=2,5" changes neither of them.
      if (!a || !b || *a < 0 || *a > max1 || *b < 0 || *b > max2 || c.args.size() > 2) return Error();
      s.dte.*first = static_cast<int>(*a);
      s.dte.*second = static_cast<int>(*b);
      return Ok();
    });
  };
  // The limits passed here serve both the range check and the test answer, which for this command
  // reads "+ICF: (0-6),(0-3)".
  modem.AddHandler("+ICF", pair("+ICF", &DteSettings::format, 6, &DteSettings::parity, 3));
  modem.AddHandler("+IFC", pair("+IFC", &DteSettings::flowByDte, 2, &DteSettings::flowByDce, 2));
  // The service class: data only (a dialler's "+FCLASS=0").
  modem.AddHandler("+FCLASS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       // The answer is the bare number, without the command's name in front,
                       // unlike the other settings here.
                       case Form::kRead: return Answer().Line(std::to_string(s.dte.fclass)).Ok();
                       case Form::kTest: return Answer().Line("(0)").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     // No default is given, so "+FCLASS=" is refused where "+CMEE=" would be taken
                     // as 0.
                     const auto v = c.Number(0);
                     if (!v || *v != 0 || c.args.size() != 1) return Error();
                     s.dte.fclass = 0;
                     return Ok();
                   }));
  // 3GPP TS 27.007 8.4: a USB stick runs on the computer's power and has no
  // battery (2), so no charge level (0).
  modem.AddHandler("+CBC", Parsed([](AtModem&, ModemState&, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CBC: (0-3),(0-100)").Ok();
                     // The answer is a constant, so there is nothing to read or set, and both of
                     // those forms are errors.
                     if (c.form != Form::kAction) return Error();
                     return Answer().Line("+CBC: 2,0").Ok();
                   }));
  // 3GPP TS 27.007 8.15: the modem's clock.
  modem.AddHandler("+CCLK", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kRead: return Answer().Line("+CCLK: \"" + ClockText(s.clock) + "\"").Ok();
                       case Form::kTest: return Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto text = c.String(0);
                     int zone = 0;
                     // ClockSeconds fills zone as it parses. A missing, extra or malformed
                     // argument leaves seconds empty, and all three get the same error; the old
                     // clock then keeps running.
                     const auto seconds = text && c.args.size() == 1 ? ClockSeconds(*text, zone) : std::nullopt;
                     if (!seconds) return Cme(kCmeIncorrectParameters);
                     // The time and the moment it was set belong together: ClockText adds what has
                     // passed since setAt to setSeconds, so replacing one without the other would
                     // make the clock jump.
                     s.clock = RealTimeClock{true, *seconds, platform::time::Now(), zone};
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
                     // The level must be given, while the reset flag defaults to 0. Both are
                     // checked before anything happens, so a refused command does not restart the
                     // modem.
                     if (!fun || !reset || (*fun != 0 && *fun != 1 && *fun != 4) || *reset > 1 || c.args.size() > 2) {
                       return Cme(kCmeIncorrectParameters);
                     }
                     // The restart comes first so that the level asked for is written last and
                     // holds whatever the restart does to the state: "+CFUN=4,1" ends with level
                     // 4.
                     if (*reset == 1) s.Restart();
                     s.network.fun = static_cast<int>(*fun);
                     // Must follow the assignment: it takes no argument and works from the state,
                     // so called earlier it would still see the old level.
                     s.UpdateRegistration();
                     return Ok();
                   }));
}

}  // namespace modemsim::detail
