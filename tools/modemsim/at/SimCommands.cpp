// The SIM: 3GPP TS 27.007 +CPIN (8.3), +CPINR (8.65), +CLCK (7.4), +CPWD
// (7.5), +CIMI (5.6), +CNUM (7.1), +CRSM (8.18, the files the library reads),
// and the maker's SIM commands: _OBLS (ready), _OERCN? (PIN and PUK tries
// left), _OSRLS and _OSUDL.
//
// PIN and PUK count down as a SIM does: three wrong PINs ask for the PUK,
// ten wrong PUKs block the SIM for good; a right PIN or PUK restores the
// counters. Nothing that needs the SIM answers while it is locked.
#include <cctype>

#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;
using Lock = SimCard::Lock;

// 3GPP TS 31.101 9.4: a PIN has 4 to 8 digits, a PUK 8.
bool ValidCode(const std::string& code, std::size_t min, std::size_t max) {
  // The length is settled first, so an empty string fails on min and the loop only meets strings
  // of 4 to 8 characters. "12a4" passes the length check and fails at its third character.
  if (code.size() < min || code.size() > max) return false;
  for (char c : code) {
    // isdigit is undefined for negative values, so a char above 0x7F has to become unsigned before
    // the call.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A code that cannot be a PIN or PUK at all never reaches the SIM: the
// modem refuses it without costing a try (clients send what the user typed).
bool WellFormedPin(const std::string& code) { return ValidCode(code, 4, 8); }
bool WellFormedPuk(const std::string& code) { return ValidCode(code, 8, 8); }

// Checks a PIN against the SIM, counting a wrong one down; the lock moves to
// the PUK at zero.
bool CheckPin(SimCard& sim, const std::string& pin) {
  // A right PIN gives all tries back, whatever was left. This changes the counter and the lock
  // only: registration is left to the caller, which is why +CLCK and +CPWD look at the lock again
  // after a failure.
  if (pin == sim.pin) {
    sim.pinLeft = SimCard::kPinTries;
    return true;
  }
  // The test for more than zero keeps the counter from going negative, and the lock moves only on
  // the step from 1 to 0. With pinLeft at 2, one wrong PIN leaves 1 and the lock as it was; the
  // next leaves 0 and sets kPuk.
  if (sim.pinLeft > 0 && --sim.pinLeft == 0) sim.lock = Lock::kPuk;
  return false;
}

// Counts like CheckPin, but never touches sim.lock: wrong PIN2s do not take the SIM away from its
// other users. Once the counter is at zero even the right PIN2 is refused.
bool CheckPin2(SimCard& sim, const std::string& pin2) {
  if (sim.pin2Left == 0) return false;  // PIN2 waits for its PUK2
  if (pin2 == sim.pin2) {
    sim.pin2Left = SimCard::kPinTries;
    return true;
  }
  --sim.pin2Left;
  return false;
}

// The lock is set first, so that UpdateRegistration runs with the SIM already ready. Both ways out
// of a lock in EnterPin, by PIN and by PUK, end here.
Reply Unlocked(ModemState& s) {
  s.sim.lock = Lock::kReady;
  s.UpdateRegistration();
  return Ok();
}

// The set form of +CPIN. The lock decides what the first argument means: a PIN under kPin, a PUK
// under kPuk, where the second argument is the PIN to use from then on. Form errors are answered
// before a code is compared, so they cost no try.
Reply EnterPin(ModemState& s, const AtCommand& c) {
  SimCard& sim = s.sim;
  if (!sim.inserted) return Cme(10);
  const auto code = c.String(0);
  const auto newPin = c.String(1);
  // An absent second argument is allowed here, one that is present but not a string is not; newPin
  // alone could not tell the two apart.
  if (!code || c.args.size() > 2 || (c.args.size() == 2 && !newPin)) return Cme(kCmeIncorrectParameters);
  switch (sim.lock) {
    case Lock::kReady:
      // 27.007 8.3: no PIN is asked for, so nothing is done.
      return Cme(kCmeOperationNotAllowed);
    case Lock::kBlocked:
      return Cme(13);
    case Lock::kPin:
      // A new PIN makes sense only along with a PUK, so two arguments are refused while the SIM
      // asks for its PIN.
      if (newPin || !WellFormedPin(*code)) return Cme(kCmeIncorrectParameters);
      if (!CheckPin(sim, *code)) return Cme(kCmeIncorrectPassword);
      return Unlocked(s);
    case Lock::kPuk:
      // The new PIN is checked together with the PUK and before the comparison: a right PUK with a
      // three-digit new PIN changes nothing, and a wrong one with it costs no try.
      if (!newPin || !WellFormedPin(*newPin) || !WellFormedPuk(*code)) return Cme(kCmeIncorrectParameters);
      if (*code != sim.puk) {
        // The last wrong PUK still answers "incorrect password"; the next attempt meets kBlocked
        // above, and no case leads out of that.
        if (sim.pukLeft > 0 && --sim.pukLeft == 0) sim.lock = Lock::kBlocked;
        return Cme(kCmeIncorrectPassword);
      }
      // The right PUK replaces the PIN, refills both counters and unlocks at once; the new PIN
      // need not be entered again. pinEnabled keeps its value.
      sim.pin = *newPin;
      sim.pinLeft = SimCard::kPinTries;
      sim.pukLeft = SimCard::kPukTries;
      return Unlocked(s);
  }
  // Each case above returns, so this is reached only by a lock value outside the four.
  return Error();
}

// Gives the text after "+CPIN: ". The handler answers a blocked SIM with an error before calling
// this, so the kBlocked text does not reach the client from there.
const char* PinState(const SimCard& sim) {
  switch (sim.lock) {
    case Lock::kReady: return "READY";
    case Lock::kPin: return "SIM PIN";
    case Lock::kPuk: return "SIM PUK";
    case Lock::kBlocked: return "SIM PUK";
  }
  return "READY";
}

// 27.007 8.18 with the SIM's answers of TS 51.011: READ BINARY (176) of
// EF ICCID (2FE2); any other file is "file not found" (SW 94 04), other
// commands are not supported here.
Reply RestrictedAccess(ModemState& s, const AtCommand& c) {
  // The test form is answered before the SIM is looked at, so it gives OK with no SIM inserted.
  if (c.form == Form::kTest) return Ok();
  if (c.form != Form::kSet) return Error();
  if (!s.sim.inserted) return Cme(10);
  const auto command = c.Number(0);
  const auto file = c.Number(1, 0);
  if (!command || !file || c.args.size() > 7) return Cme(kCmeIncorrectParameters);
  constexpr long kReadBinary = 176;
  constexpr long kIccid = 0x2FE2;
  // The command is judged before the file: anything but 176 is "not supported", even for a file
  // that exists.
  if (*command != kReadBinary) return Cme(kCmeOperationNotSupported);
  // EF ICCID may be read at any time, before the PIN too (TS 51.011 10.1.1).
  if (*file != kIccid || s.sim.iccidFile.empty()) return Answer().Line("+CRSM: 148,4").Ok();
  // The two numbers are the status bytes in decimal: 144,0 is 90 00, success, as 148,4 is 94 04.
  // The file's content goes out as it is stored.
  return Answer().Line("+CRSM: 144,0,\"" + s.sim.iccidFile + "\"").Ok();
}

}  // namespace

// Binds each command name to a handler. The handlers capture nothing: what they read and change is
// in the ModemState they are given, so a PIN changed by +CPWD is the one +CPIN checks next. Those
// wrapped in Parsed make their own SIM checks where they need them; +CIMI and +CNUM have none in
// their bodies and rely on NeedsSim.
void InstallSimCommands(AtModem& modem) {
  modem.AddHandler("+CPIN", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Ok();
                       case Form::kAction: return Error();
                       case Form::kRead:
                         if (!s.sim.inserted) return Cme(10);
                         if (s.sim.lock == Lock::kBlocked) return Cme(13);
                         return Answer().Line(std::string("+CPIN: ") + PinState(s.sim)).Ok();
                       case Form::kSet: return EnterPin(s, c);
                     }
                     return Error();
                   }));
  // 27.007 8.65: the tries left.
  modem.AddHandler("+CPINR", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     // The SIM check comes before the form here, so even the test form reports a
                     // missing SIM, unlike +CPIN.
                     if (!s.sim.inserted) return Cme(10);
                     if (c.form == Form::kTest) return Ok();
                     // The action form has no argument and lists all four codes through this
                     // filter.
                     std::string filter = "*";
                     if (c.form == Form::kSet) {
                       const auto f = c.String(0);
                       // An empty filter must stop here, since filter.back() below is undefined on
                       // an empty string.
                       if (!f || f->empty() || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
                       filter = *f;
                     } else if (c.form != Form::kAction) {
                       return Error();
                     }
                     const SimCard& sim = s.sim;
                     const std::pair<const char*, std::pair<int, int>> codes[] = {
                         {"SIM PIN", {sim.pinLeft, SimCard::kPinTries}},
                         {"SIM PUK", {sim.pukLeft, SimCard::kPukTries}},
                         {"SIM PIN2", {sim.pin2Left, SimCard::kPinTries}},
                         {"SIM PUK2", {sim.puk2Left, SimCard::kPukTries}}};
                     Answer answer;
                     bool any = false;
                     for (const auto& [name, left] : codes) {
                       const std::string n = name;
                       // A filter matches a whole name, or its beginning when it ends in '*'. "SIM
                       // PIN" selects one line; "SIM PIN*" compares seven characters and selects
                       // SIM PIN and SIM PIN2. "SIM PIN2*" does not match the shorter "SIM PIN",
                       // as compare then sees seven characters against eight.
                       const bool match = filter == "*" || filter == n ||
                                          (filter.back() == '*' && n.compare(0, filter.size() - 1, filter, 0,
                                                                             filter.size() - 1) == 0);
                       if (!match) continue;
                       any = true;
                       answer.Line("+CPINR: " + n + "," + std::to_string(left.first) + "," +
                                   std::to_string(left.second));
                     }
                     return any ? answer.Ok() : Cme(kCmeIncorrectParameters);
                   }));
  // 27.007 7.4: "SC" (the SIM's PIN lock) and "FD" (fixed dialling, PIN2).
  modem.AddHandler("+CLCK", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CLCK: (\"SC\",\"FD\")").Ok();
                     if (c.form != Form::kSet) return Error();
                     // A non-zero code ends the command here, so no PIN is compared, and no try
                     // lost, while the SIM is blocked.
                     if (const int error = s.sim.BlockingError()) return Cme(error);
                     const auto facility = c.String(0);
                     const auto mode = c.Number(1);
                     const auto password = c.String(2);
                     // Up to four arguments are accepted, but the fourth is not read.
                     if (!facility || !mode || *mode > 2 || c.args.size() > 4) return Cme(kCmeIncorrectParameters);
                     if (*facility != "SC" && *facility != "FD") return Cme(kCmeOperationNotSupported);
                     // Fixed dialling can be queried, and is then off; switching it is not
                     // supported.
                     if (*facility == "FD") {
                       if (*mode == 2) return Answer().Line("+CLCK: 0").Ok();
                       return Cme(kCmeOperationNotSupported);
                     }
                     // The query needs no password, so it is answered before one is demanded.
                     if (*mode == 2) return Answer().Line(std::string("+CLCK: ") + (s.sim.pinEnabled ? "1" : "0")).Ok();
                     if (!password || !WellFormedPin(*password)) return Cme(kCmeIncorrectParameters);
                     if (!CheckPin(s.sim, *password)) {
                       // The wrong PIN that used up the last try has just moved the lock to the
                       // PUK, and registration has to follow it.
                       if (s.sim.lock == Lock::kPuk) s.UpdateRegistration();
                       return Cme(kCmeIncorrectPassword);
                     }
                     // The password is checked even when the setting stays the same. Switching the
                     // PIN on does not lock the SIM now: sim.lock is left alone.
                     s.sim.pinEnabled = *mode == 1;
                     return Ok();
                   }));
  // 27.007 7.5: "SC" changes the PIN, "P2" the PIN2.
  modem.AddHandler("+CPWD", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Answer().Line("+CPWD: (\"SC\",8),(\"P2\",8)").Ok();
                     if (c.form != Form::kSet) return Error();
                     if (const int error = s.sim.BlockingError()) return Cme(error);
                     const auto facility = c.String(0);
                     const auto oldCode = c.String(1);
                     const auto newCode = c.String(2);
                     // Both codes must be well formed before the old one is compared, so a bad new
                     // PIN costs no try.
                     if (!facility || !oldCode || !newCode || c.args.size() != 3 || !WellFormedPin(*oldCode) ||
                         !WellFormedPin(*newCode)) {
                       return Cme(kCmeIncorrectParameters);
                     }
                     if (*facility == "SC") {
                       if (!CheckPin(s.sim, *oldCode)) {
                         if (s.sim.lock == Lock::kPuk) s.UpdateRegistration();
                         return Cme(kCmeIncorrectPassword);
                       }
                       s.sim.pin = *newCode;
                       return Ok();
                     }
                     if (*facility == "P2") {
                       // Tested before CheckPin2, which would also refuse, so that the client
                       // learns that the PUK2 is wanted instead of "incorrect password".
                       if (s.sim.pin2Left == 0) return Cme(18);  // SIM PUK2 required
                       if (!CheckPin2(s.sim, *oldCode)) return Cme(kCmeIncorrectPassword);
                       s.sim.pin2 = *newCode;
                       return Ok();
                     }
                     return Cme(kCmeOperationNotSupported);
                   }));
  modem.AddHandler("+CIMI", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Ok();
                     if (c.form != Form::kAction) return Error();
                     return Answer().Line(s.sim.imsi).Ok();
                   }));
  modem.AddHandler("+CNUM", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Ok();
                     if (c.form != Form::kAction) return Error();
                     // Without a number of its own the SIM gives a bare OK and no +CNUM line.
                     if (s.sim.ownNumber.empty()) return Ok();
                     // 145 is 0x91, international, and 129 is 0x81, unknown: "+4912" gives 145,
                     // "0171" gives 129.
                     const int type = s.sim.ownNumber[0] == '+' ? 145 : 129;  // 24.008 10.5.4.7
                     return Answer()
                         .Line("+CNUM: \"" + s.Text(s.sim.ownName) + "\",\"" + s.sim.ownNumber + "\"," +
                               std::to_string(type))
                         .Ok();
                   }));
  modem.AddHandler("+CRSM", Parsed([](AtModem&, ModemState& s, const AtCommand& c) { return RestrictedAccess(s, c); }));
  modem.AddHandler("_OERCN", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form == Form::kTest) return Ok();
                     if (c.form != Form::kRead) return Error();
                     if (!s.sim.inserted) return Cme(10);
                     return Answer()
                         .Line("_OERCN: " + std::to_string(s.sim.pinLeft) + "," + std::to_string(s.sim.pukLeft))
                         .Ok();
                   }));
  modem.AddHandler("_OSRLS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction) return Error();
                     return Answer().Line(std::string("_OSRLS: ") + (s.sim.Ready() ? "1" : "0")).Ok();
                   }));
  // Accepted without any effect: no state is read or changed.
  modem.AddHandler("_OSUDL", Parsed([](AtModem&, ModemState&, const AtCommand& c) {
                     return c.form == Form::kAction ? Ok() : Error();
                   }));
  // The maker's SIM-ready query: unlocked, phone book read, messages read.
  modem.AddHandler("_OBLS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     if (c.form != Form::kAction) return Error();
                     const int ready = s.sim.Ready() ? 1 : 0;
                     // One flag stands for both the phone book and the messages, and counts only
                     // while the SIM is ready. The answer is therefore "0,0,0", "1,0,0" or
                     // "1,1,1".
                     const int read = ready && s.sim.filesRead ? 1 : 0;
                     return Answer()
                         .Line("_OBLS: " + std::to_string(ready) + "," + std::to_string(read) + "," +
                               std::to_string(read))
                         .Ok();
                   }));
}

}  // namespace modemsim::detail
