// The simulated modem's built-in state, family by family: each row is a
// session (the commands as a DTE sends them, echo off) and every byte the
// modem answers, starting from the state the row's set-up leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/time/Clock.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/ModemControl.h"
#include "tools/modemsim/at/tests/PortWire.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

// Talks to the simulated modem in AT commands and compares every byte of its answers. Session
// sends the input followed by a marker command of its own, and the answer is whatever arrived
// before the marker's fixed text, which is this constant and must match the row the constructor
// adds. The tables run one session per row on a fresh modem, after an optional change to its
// state. The later tests work step by step where a table can't: changes from outside, rings and
// scans on a virtual clock, and two ports sharing one modem.
constexpr char kEnd[] = "\r\n+WHEND\r\n\r\nOK\r\n";

// Sends a session and collects the answer up to a closing marker command.
class Session {
 public:
  // The order matters: the marker row and the output callback must be in place before the first
  // Talk, which waits for the marker to come back through that callback. The row's two parts,
  // +WHEND and OK, come out as an information text and a result code, which together are kEnd.
  Session() {
    modem_.AddRow("AT+WHEND", "+WHEND|OK");
    modem_.SetOutput([this](std::string_view bytes) {
      std::lock_guard<std::mutex> guard(lock_);
      bytes_.append(bytes);
      cv_.notify_all();
    });
    // Modems start with echo on. This takes the echo of ATE0 and its OK out of the buffer, so that
    // sessions see answers alone.
    Talk("ATE0\r");
  }
  // Members are destroyed in reverse order, so the buffer, the condition variable and the mutex go
  // before the modem. The callback uses all three and is taken off while they still exist.
  ~Session() { modem_.SetOutput(nullptr); }

  // For what Talk can't do: changing the state directly, sending input without the marker behind
  // it, or asking when the next timed event is due.
  AtModem& Modem() { return modem_; }

  // Everything the modem sent up to and including tail.
  std::string Through(const std::string& tail) {
    std::unique_lock<std::mutex> lock(lock_);
    // This timeout runs on the standard library's clock, so it isn't shortened or stretched by a
    // test that moves the platform clock.
    cv_.wait_for(lock, 10s, [&] { return bytes_.find(tail) != std::string::npos; });
    const std::size_t end = bytes_.find(tail);
    // On a timeout the text so far is returned with a prefix and stays in the buffer. The caller's
    // comparison then fails and shows what did arrive.
    if (end == std::string::npos) return "<missing> " + bytes_;
    std::string out = bytes_.substr(0, end + tail.size());
    // What follows the tail is kept for the next call, so one burst of output can be checked in
    // several steps.
    bytes_.erase(0, end + tail.size());
    return out;
  }

  // What the modem answers to input; the marker waits behind it.
  std::string Talk(const std::string& input) {
    modem_.Receive(input);
    // V1 comes first because a session may have left numeric codes on, and the marker would then
    // end in "0" instead of OK. The switch outlasts the call, so after any Talk the modem answers
    // in words again. A session must itself end with result codes on and carriage return as line
    // end, or the marker isn't recognised. As a command it also aborts a running scan.
    modem_.Receive("ATV1+WHEND\r");
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, 10s, [&] { return bytes_.find(kEnd) != std::string::npos; });
    // The search is repeated after the wait, since the wait may have ended by timeout as well as
    // by the marker.
    const std::size_t end = bytes_.find(kEnd);
    if (end == std::string::npos) return "<no end marker> " + bytes_;
    std::string out = bytes_.substr(0, end);
    // sizeof counts the closing null of the literal, which the modem doesn't send, hence the minus
    // one. The marker is removed but not returned.
    bytes_.erase(0, end + sizeof kEnd - 1);
    return out;
  }

 private:
  // Fresh for each Session, so no row sees what another one changed. The members below serve the
  // output callback.
  AtModem modem_;
  std::mutex lock_;
  std::condition_variable cv_;
  // Output not yet handed to a caller; read and written with lock_ held.
  std::string bytes_;
};

// One session and its full answer. The input carries its own carriage returns, so one row can hold
// several command lines, and the output is the answers to all of them joined. Both are std::string
// because the message rows put theirs together from parts.
struct FamilyCase {
  const char* label;
  std::function<void(ModemState&)> setup;  // may be null
  std::string input;
  std::string output;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.label; }

// Shared by all the Families tables. Each character that isn't a letter or digit becomes an
// underscore, so "&W stores, Z restores" turns into _W_stores__Z_restores. Labels within one table
// must still differ after that, since test names have to be unique.
std::string RowName(const testing::TestParamInfo<FamilyCase>& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class Families : public testing::TestWithParam<FamilyCase> {};

TEST_P(Families, Session) {
  const FamilyCase& c = GetParam();
  Session session;
  // Runs after the constructor has switched echo off. Reports the change gives rise to stay in the
  // buffer and come before the first answer: a message delivered here shows its +CMTI ahead of the
  // first OK.
  if (c.setup) session.Modem().WithState([&](ModemState& s) { c.setup(s); });
  EXPECT_EQ(session.Talk(c.input), c.output) << c.label;
}

// Each item an information text or a result code; "\n" separates the lines
// of one information text (one header, a trailer after each line).
std::string Ans(std::initializer_list<std::string> items) {
  std::string out;
  for (const std::string& item : items) {
    out += "\r\n";
    // Only the outer line ends are added per item; an inner "\n" becomes a single carriage return
    // and line feed. So Ans({"A\nB", "OK"}) is "\r\nA\r\nB\r\n\r\nOK\r\n", with one blank line
    // between the two items but none between A and B.
    for (char c : item) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out += "\r\n";
  }
  return out;
}

// Puts the SIM in the state it has after power-up with its PIN asked for. The registration is
// dropped at once, while +CREG reports are still off, so a row that switches them on later sees
// only the return to the network, not the loss.
void LockSim(ModemState& s) {
  s.sim.pinEnabled = true;
  s.sim.lock = SimCard::Lock::kPin;
  s.UpdateRegistration();
}

// Each row starts from the factory state with echo off. In the S3 row the new line end is used
// from the answer to the very command that sets it, and command lines must end in it too, so the
// row goes back to 13 before the marker comes. The error rows show the three +CMEE levels: plain
// ERROR at 0, a number at 1, a text at 2. An unknown command stays plain ERROR at 2 as well.
INSTANTIATE_TEST_SUITE_P(
    Basic, Families,
    testing::Values(
        FamilyCase{"identity", nullptr, "AT+CGMI;+CGMM;+CGMR\r",
                   Ans({"Wanderhawk", "Wanderhawk Stick 2700", "2.7.0.1 simulated", "OK"})},
        FamilyCase{"IMEI alone", nullptr, "AT+CGSN\rAT+GSN\r", Ans({"357230001234567", "OK", "357230001234567", "OK"})},
        FamilyCase{"IMEI and serial of the older firmware", [](ModemState& s) { s.identity.serialInCgsn = true; },
                   "AT+CGSN\r", Ans({"357230001234567,WH27000001", "OK"})},
        FamilyCase{"V.250 identity names", nullptr, "AT+GMI;+GCAP\r", Ans({"Wanderhawk", "+GCAP: +CGSM,+DS,+ES", "OK"})},
        FamilyCase{"ATI carries the capability line", nullptr, "ATI\r",
                   Ans({"Manufacturer: Wanderhawk\nModel: Wanderhawk Stick 2700\nRevision: 2.7.0.1 simulated\n"
                        "IMEI: 357230001234567\n+GCAP: +CGSM,+DS,+ES",
                        "OK"})},
        FamilyCase{"identity with a parameter is an error", nullptr, "AT+CGMI=1\r", Ans({"ERROR"})},
        FamilyCase{"S-register read as three digits", nullptr, "ATS7=30S7?\r", Ans({"030", "OK"})},
        FamilyCase{"unknown S-register", nullptr, "ATS99?\r", Ans({"ERROR"})},
        FamilyCase{"printable line end refused", nullptr, "ATS3=65\r", Ans({"ERROR"})},
        FamilyCase{"S3 changes the line end", nullptr, "ATS3=7\rAT\aATS3=13\a", "\a\nOK\a\n\a\nOK\a\n\r\nOK\r\n"},
        FamilyCase{"&W stores, Z restores", nullptr, "AT+CMEE=2;&W\rAT+CMEE=0\rATZ+CMEE?\r",
                   Ans({"OK", "OK", "+CMEE: 2", "OK"})},
        FamilyCase{"&F restores the factory profile", nullptr, "AT+CMEE=2\rAT&F+CMEE?\rATE0\r",
                   Ans({"OK", "+CMEE: 0", "OK"}) + "ATE0\r" + Ans({"OK"})},
        FamilyCase{"&C and &D ranges", nullptr, "AT&C1&D2\rAT&D3\r", Ans({"OK", "ERROR"})},
        FamilyCase{"&V shows both profiles", nullptr, "AT&V\r",
                   Ans({"ACTIVE PROFILE:\nE0 Q0 V1 &C1 &D2 +CMEE: 0\n"
                        "S00:000 S02:043 S03:013 S04:010 S05:008 S06:002 S07:050 S08:002 S10:014 S12:050\nSTORED PROFILE:\n"
                        "E1 Q0 V1 &C1 &D2 +CMEE: 0\n"
                        "S00:000 S02:043 S03:013 S04:010 S05:008 S06:002 S07:050 S08:002 S10:014 S12:050",
                        "OK"})},
        FamilyCase{"a dialler's init string", nullptr, "ATQ0 V1 E1 S0=0 &C1 &D2 +FCLASS=0\r",
                   Ans({"OK"}) + "ATV1+WHEND\r"},  // echo on from E1: the marker after it is echoed
        FamilyCase{"result code selection and speaker taken", nullptr, "ATX4L0M1\rATX5\rATM3\r",
                   Ans({"OK", "ERROR", "ERROR"})},
        FamilyCase{"serial line settings", nullptr,
                   "AT+IPR?;+ICF?;+IFC?\rAT+IPR=921600;+IPR?\rAT+IPR=1234\rAT+IFC=0,0;+IFC?\rAT+ICF=3,4\rAT+FCLASS=?\r"
                   "AT+FCLASS=8\r",
                   Ans({"+IPR: 115200", "+ICF: 3,3", "+IFC: 2,2", "OK", "+IPR: 921600", "OK", "ERROR", "+IFC: 0,0", "OK",
                        "ERROR", "(0)", "OK", "ERROR"})},
        FamilyCase{"a stick has no battery", nullptr, "AT+CBC=?\rAT+CBC\r",
                   Ans({"+CBC: (0-3),(0-100)", "OK", "+CBC: 2,0", "OK"})},
        FamilyCase{"clock refuses a time that is none", nullptr,
                   "AT+CMEE=1\rAT+CCLK=\"26/13/01,10:00:00+04\"\rAT+CCLK=\"26/02/30,10:00:00\"\r"
                   "AT+CCLK=\"26/12/17,24:00:00\"\rAT+CCLK=\"26/12/17,10:00:00+49\"\rAT+CCLK=\"-6/12/17,10:00:00\"\r",
                   Ans({"OK", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50"})},
        FamilyCase{"Q1 holds result codes back", nullptr, "ATQ1\rAT+CGMI\rATQ0\r", Ans({"Wanderhawk", "OK"})},
        FamilyCase{"V0 numeric codes", nullptr, "ATV0\rAT+NOPE\r", "0\r4\r"},
        FamilyCase{"CMEE out of range", nullptr, "AT+CMEE=3\rAT+CMEE=x\r", Ans({"ERROR", "ERROR"})},
        FamilyCase{"CME text for every standard code", nullptr, "AT+CMEE=2;+CFUN=9\r",
                   Ans({"+CME ERROR: Incorrect parameters"})},
        FamilyCase{"unknown command stays ERROR with CMEE", nullptr, "AT+CMEE=2\rAT+NOPE\r", Ans({"OK", "ERROR"})},
        FamilyCase{"CSCS kept", nullptr, "AT+CSCS=\"UCS2\"\rAT+CSCS?\r", Ans({"OK", "+CSCS: \"UCS2\"", "OK"})},
        FamilyCase{"CSCS name written in UCS2", nullptr, "AT+CSCS=\"UCS2\";+CSCS=\"00470053004D\"\rAT+CSCS?\r",
                   Ans({"OK", "+CSCS: \"GSM\"", "OK"})},
        FamilyCase{"CSCS unknown set", nullptr, "AT+CMEE=1;+CSCS=\"KOI8\"\r", Ans({"+CME ERROR: 4"})},
        FamilyCase{"CSCS unquoted", nullptr, "AT+CSCS=UCS2\r", Ans({"ERROR"})},
        FamilyCase{"CFUN read and range", nullptr, "AT+CFUN?;+CFUN=?\r", Ans({"+CFUN: 1", "+CFUN: (0,1,4),(0-1)", "OK"})},
        FamilyCase{"no network in reach, no signal",
                   [](ModemState& s) {
                     // Without an operator there is no cell to measure, so the signal reads 99,99.
                     // This differs from a locked SIM, where the modem is unregistered but still
                     // measures 22.
                     s.network.operators.clear();
                     s.UpdateRegistration();
                   },
                   "AT+CSQ\r", Ans({"+CSQ: 99,99", "OK"})},
        FamilyCase{"radio off deregisters", nullptr, "AT+CFUN=4\rAT+CREG?;+COPS?;+CSQ\r",
                   Ans({"OK", "+CREG: 0,0", "+COPS: 0", "+CSQ: 99,99", "OK"})},
        FamilyCase{"radio back on registers", nullptr, "AT+CFUN=0\rAT+CFUN=1\rAT+CREG?\r",
                   Ans({"OK", "OK", "+CREG: 0,1", "OK"})},
        FamilyCase{"malformed extended command", nullptr, "AT+CFUN=\"1\r", Ans({"ERROR"})},
        FamilyCase{"number too long", nullptr, "AT+CMEE=0000000000001\r", Ans({"ERROR"})}),
    RowName);

// Error 16 means a code was compared and was wrong, which costs a try; error 50 means it was
// refused for its form before that, which costs none. The counters start at 3 for the PIN and 10
// for the PUK. In the row with three wrong PINs, two failures take the counter from 3 to 1, as
// +CPINR shows, and the third takes it to 0, after which the SIM asks for the PUK.
INSTANTIATE_TEST_SUITE_P(
    Sim, Families,
    testing::Values(
        FamilyCase{"no PIN lock by default", nullptr, "AT+CPIN?\r", Ans({"+CPIN: READY", "OK"})},
        FamilyCase{"PIN asked for", LockSim, "AT+CPIN?\r", Ans({"+CPIN: SIM PIN", "OK"})},
        FamilyCase{"PIN entered", LockSim, "AT+CPIN=\"1234\"\rAT+CPIN?\r", Ans({"OK", "+CPIN: READY", "OK"})},
        FamilyCase{"nothing needing the SIM while locked", LockSim, "AT+CMEE=1\rAT+CIMI\rAT+CNUM\rAT+COPS=0\r",
                   Ans({"OK", "+CME ERROR: 11", "+CME ERROR: 11", "+CME ERROR: 11"})},
        FamilyCase{"locked SIM does not register", LockSim, "AT+CREG?\r", Ans({"+CREG: 0,0", "OK"})},
        FamilyCase{"PIN unlocks registration", LockSim, "AT+CREG=1\rAT+CPIN=\"1234\"\r",
                   Ans({"OK", "OK", "+CREG: 1"})},
        FamilyCase{"three wrong PINs ask for the PUK", LockSim,
                   "AT+CMEE=1\rAT+CPIN=\"1111\"\rAT+CPIN=\"1111\"\rAT+CPINR=\"SIM PIN\"\rAT+CPIN=\"1111\"\rAT+CPIN?\r",
                   Ans({"OK", "+CME ERROR: 16", "+CME ERROR: 16", "+CPINR: SIM PIN,1,3", "OK", "+CME ERROR: 16",
                        "+CPIN: SIM PUK", "OK"})},
        FamilyCase{"PUK sets a new PIN",
                   [](ModemState& s) {
                     // LockSim also drops the registration; the two lines after it then move the
                     // lock on from the PIN to the PUK.
                     LockSim(s);
                     // No tries left is what goes with a SIM asking for its PUK. The right PUK
                     // refills the counter, so +CPINR reads 3,3 at the end. The PUK sent without a
                     // new PIN is refused with 50 and leaves its own counter at 10.
                     s.sim.pinLeft = 0;
                     s.sim.lock = SimCard::Lock::kPuk;
                   },
                   "AT+CMEE=1\rAT+CPIN=\"12345678\"\rAT+CPIN=\"12345678\",\"4321\"\rAT+CPINR\r",
                   Ans({"OK", "+CME ERROR: 50", "OK", "+CPINR: SIM PIN,3,3\n+CPINR: SIM PUK,10,10\n"
                        "+CPINR: SIM PIN2,3,3\n+CPINR: SIM PUK2,10,10",
                        "OK"})},
        FamilyCase{"ten wrong PUKs block the SIM",
                   [](ModemState& s) {
                     s.sim.lock = SimCard::Lock::kPuk;
                     s.sim.pinLeft = 0;
                     // With one try left a single wrong PUK takes the counter to 0 and blocks the
                     // SIM, which stands for the whole run of ten. After that even the right PUK
                     // is answered with SIM failure.
                     s.sim.pukLeft = 1;
                   },
                   "AT+CMEE=2\rAT+CPIN=\"00000000\",\"1234\"\rAT+CPIN?\rAT+CPIN=\"12345678\",\"1234\"\r",
                   Ans({"OK", "+CME ERROR: incorrect password", "+CME ERROR: SIM failure", "+CME ERROR: SIM failure"})},
        FamilyCase{"PIN when none is asked for", nullptr, "AT+CMEE=1\rAT+CPIN=\"1234\"\r",
                   Ans({"OK", "+CME ERROR: 3"})},
        FamilyCase{"PIN unquoted", LockSim, "AT+CMEE=1\rAT+CPIN=1234\r", Ans({"OK", "+CME ERROR: 50"})},
        // What the user typed is sent as it is: a code that cannot be a PIN
        // or PUK is refused without costing a try.
        FamilyCase{"malformed PINs cost no try", LockSim,
                   "AT+CMEE=1\rAT+CPIN=\"1\"\rAT+CPIN=\"abcd\"\rAT+CPIN=\"123456789\"\rAT+CPIN=\"\"\r"
                   "AT+CPINR=\"SIM PIN\"\r",
                   Ans({"OK", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50",
                        "+CPINR: SIM PIN,3,3", "OK"})},
        FamilyCase{"malformed PUK costs no try",
                   [](ModemState& s) {
                     s.sim.lock = SimCard::Lock::kPuk;
                     s.sim.pinLeft = 0;
                     // One try left makes the row strict: if either malformed code were counted,
                     // the SIM would be blocked and +CPIN? would answer with an error instead of
                     // SIM PUK.
                     s.sim.pukLeft = 1;
                   },
                   "AT+CMEE=1\rAT+CPIN=\"1234\",\"1234\"\rAT+CPIN=\"1234567x\",\"1234\"\rAT+CPIN?\r",
                   Ans({"OK", "+CME ERROR: 50", "+CME ERROR: 50", "+CPIN: SIM PUK", "OK"})},
        FamilyCase{"malformed PINs of the lock and the change cost no try", nullptr,
                   "AT+CMEE=1\rAT+CLCK=\"SC\",1,\"12\"\rAT+CPWD=\"SC\",\"12a4\",\"5555\"\rAT+CPINR=\"SIM PIN\"\r",
                   Ans({"OK", "+CME ERROR: 50", "+CME ERROR: 50", "+CPINR: SIM PIN,3,3", "OK"})},
        FamilyCase{"SIM not inserted", [](ModemState& s) { s.sim.inserted = false; s.UpdateRegistration(); },
                   "AT+CMEE=2\rAT+CPIN?\rAT+CIMI\r",
                   Ans({"OK", "+CME ERROR: SIM not inserted", "+CME ERROR: SIM not inserted"})},
        FamilyCase{"lock enabled with the PIN", nullptr, "AT+CLCK=\"SC\",1,\"1234\"\rAT+CLCK=\"SC\",2\r",
                   Ans({"OK", "+CLCK: 1", "OK"})},
        FamilyCase{"lock with a wrong PIN counts", nullptr,
                   "AT+CMEE=1\rAT+CLCK=\"SC\",1,\"9999\"\rAT+CPINR=\"SIM PIN\"\rAT+CLCK=\"SC\",2\r",
                   Ans({"OK", "+CME ERROR: 16", "+CPINR: SIM PIN,2,3", "OK", "+CLCK: 0", "OK"})},
        FamilyCase{"lock of another facility", nullptr, "AT+CMEE=1\rAT+CLCK=\"AO\",2\r", Ans({"OK", "+CME ERROR: 4"})},
        FamilyCase{"PIN changed", nullptr, "AT+CPWD=\"SC\",\"1234\",\"5555\"\rAT+CLCK=\"SC\",1,\"5555\"\r",
                   Ans({"OK", "OK"})},
        FamilyCase{"new PIN too short", nullptr, "AT+CMEE=1\rAT+CPWD=\"SC\",\"1234\",\"55\"\r",
                   Ans({"OK", "+CME ERROR: 50"})},
        FamilyCase{"IMSI and own number", nullptr, "AT+CIMI\rAT+CNUM\r",
                   Ans({"262019876543210", "OK", "+CNUM: \"Own number\",\"+491701234567\",145", "OK"})},
        FamilyCase{"own number name in UCS2", nullptr, "AT+CSCS=\"UCS2\"\rAT+CNUM\r",
                   Ans({"OK", "+CNUM: \"004F0077006E0020006E0075006D006200650072\",\"+491701234567\",145", "OK"})},
        FamilyCase{"SIM ready query", nullptr, "AT_OBLS\r", Ans({"_OBLS: 1,1,1", "OK"})},
        FamilyCase{"ICCID from its file", nullptr, "AT+CRSM=176,12258,0,0,10\r",
                   Ans({"+CRSM: 144,0,\"98942000002143658709\"", "OK"})},
        FamilyCase{"ICCID before the PIN", LockSim, "AT+CRSM=176,12258,0,0,10\r",
                   Ans({"+CRSM: 144,0,\"98942000002143658709\"", "OK"})},
        FamilyCase{"other files are not there", nullptr, "AT+CMEE=1\rAT+CRSM=176,28423,0,0,9\rAT+CRSM=214,12258\r",
                   Ans({"OK", "+CRSM: 148,4", "OK", "+CME ERROR: 4"})},
        FamilyCase{"tries left", nullptr, "AT+CLCK=\"SC\",1,\"0000\"\rAT_OERCN?\r",
                   Ans({"ERROR", "_OERCN: 2,10", "OK"})},
        FamilyCase{"SIM ready query while locked", LockSim, "AT_OBLS\r", Ans({"_OBLS: 0,0,0", "OK"})}),
    RowName);

// The modem starts registered at home on 26201. The last field of +COPS is the access technology,
// 2 for UMTS and 0 for GSM. Mode 1 takes the named network or fails, with 32 for a forbidden and
// 30 for an unknown one, while mode 4 falls back to automatic choice but still reads back as 4.
// Mode 3 changes only the format of the name. A changed registration is reported after the OK of
// the command that caused it.
INSTANTIATE_TEST_SUITE_P(
    Network, Families,
    testing::Values(
        FamilyCase{"registered at home", nullptr, "AT+CREG?;+CGREG?\r", Ans({"+CREG: 0,1", "+CGREG: 0,1", "OK"})},
        FamilyCase{"operator formats", nullptr, "AT+COPS?\rAT+COPS=3,1;+COPS?\rAT+COPS=3,2;+COPS?\r",
                   Ans({"+COPS: 0,0,\"Wanderhawk Mobile\",2", "OK", "+COPS: 0,1,\"WH Mobile\",2", "OK",
                        "+COPS: 0,2,\"26201\",2", "OK"})},
        FamilyCase{"operator name in UCS2", nullptr, "AT+CSCS=\"UCS2\";+COPS=3,1;+COPS?\r",
                   Ans({"+COPS: 0,1,\"005700480020004D006F00620069006C0065\",2", "OK"})},
        FamilyCase{"manual selection roams", nullptr, "AT+CREG=1\rAT+COPS=1,2,\"26202\"\rAT+COPS?\r",
                   Ans({"OK", "OK", "+CREG: 5", "+COPS: 1,2,\"26202\",2", "OK"})},
        FamilyCase{"manual selection by long name", nullptr, "AT+COPS=1,0,\"Old Town GSM\"\rAT+COPS?\r",
                   Ans({"OK", "+COPS: 1,0,\"Old Town GSM\",0", "OK"})},
        FamilyCase{"forbidden network refused", nullptr, "AT+CMEE=1\rAT+COPS=1,2,\"26207\"\r",
                   Ans({"OK", "+CME ERROR: 32"})},
        FamilyCase{"unknown network refused", nullptr, "AT+CMEE=1\rAT+COPS=1,2,\"99999\"\r",
                   Ans({"OK", "+CME ERROR: 30"})},
        FamilyCase{"manual then automatic falls back", nullptr, "AT+COPS=4,2,\"99999\"\rAT+COPS?\r",
                   Ans({"OK", "+COPS: 4,2,\"26201\",2", "OK"})},
        FamilyCase{"deregistration", nullptr, "AT+CREG=1\rAT+COPS=2\rAT+COPS=0\r",
                   Ans({"OK", "OK", "+CREG: 0", "OK", "+CREG: 1"})},
        FamilyCase{"home network gone: roaming", [](ModemState& s) {
                     // The first operator in the list is the home network. With it gone the modem
                     // registers on another one, which makes the state 5, roaming, instead of 1.
                     s.network.operators.erase(s.network.operators.begin());
                     s.UpdateRegistration();
                   },
                   "AT+CREG?\r", Ans({"+CREG: 0,5", "OK"})},
        FamilyCase{"every network forbidden: denied", [](ModemState& s) {
                     // Networks are in reach but none may be used. That gives state 3, denied, for
                     // both the voice and the packet side, not 0 as with the radio off.
                     for (Operator& op : s.network.operators) op.forbidden = true;
                     s.UpdateRegistration();
                   },
                   "AT+CREG?;+CGREG?\r", Ans({"+CREG: 0,3", "+CGREG: 0,3", "OK"})},
        FamilyCase{"location in mode 2", nullptr, "AT+CREG=2;+CREG?\r",
                   Ans({"+CREG: 2,1,\"1A2B\",\"00C0FFEE\",2", "OK"})},
        FamilyCase{"registration modes checked", nullptr, "AT+CREG=3\rAT+CGREG=?\r",
                   Ans({"ERROR", "+CGREG: (0-2)", "OK"})},
        FamilyCase{"detach", nullptr, "AT+CGREG=1\rAT+CGATT=0\rAT+CGATT?\r",
                   Ans({"OK", "OK", "+CGREG: 0", "+CGATT: 0", "OK"})},
        FamilyCase{"signal", nullptr, "AT+CSQ\rAT+CSQ=?\r", Ans({"+CSQ: 22,0", "OK", "+CSQ: (0-31,99),(0-7,99)", "OK"})},
        FamilyCase{"selection arguments checked", nullptr, "AT+CMEE=1\rAT+COPS=5\rAT+COPS=1,2\rAT+COPS=3,3\r",
                   Ans({"OK", "+CME ERROR: 50", "+CME ERROR: 50", "+CME ERROR: 50"})},
        FamilyCase{"UMTS only leaves the GSM network", [](ModemState& s) {
                     // Manual choice holds the modem to its target. When the session then allows
                     // UMTS only, the GSM target can't be used and no other network is tried, so
                     // the state becomes 2, searching, and the access technology 3, none.
                     s.network.selectionMode = 1;
                     s.network.manualTarget = "26203";
                     // Moves the modem to the manual target before the session switches its
                     // reports on, so the move itself isn't reported and the first report is the
                     // loss.
                     s.UpdateRegistration();
                   },
                   "AT+CREG=1;_OSSYS=1\rAT_OPSYS=1,2\rAT_OPSYS?\r",
                   Ans({"OK", "OK", "+CREG: 2", "_OSSYSI: 3", "_OPSYS: 1,2", "OK"})}),
    RowName);

// Settings and queries of the maker's own commands. Switching to GSM only is answered with OK
// first and reported afterwards, by _OSSYSI or *MRINFO, depending on which was switched on.
// Command names are taken in lower case too, as the updater row sends them. +CNMI accepts fewer
// than its five values and reads back the one left out as 0: 2,1,0,1 becomes 2,1,0,1,0.
INSTANTIATE_TEST_SUITE_P(
    Maker, Families,
    testing::Values(
        FamilyCase{"technology selection offered", nullptr, "AT_OPSYS=?\r", Ans({"_OPSYS: (0-3,5),(0-2)", "OK"})},
        FamilyCase{"access technology", nullptr, "AT_OSSYS=1\rAT_OSSYS?\r", Ans({"OK", "_OSSYS: 1,2", "OK"})},
        FamilyCase{"GSM only reports the change", nullptr, "AT_OSSYS=1\rAT_OPSYS=0,2\rAT_OSSYS?\r",
                   Ans({"OK", "OK", "_OSSYSI: 0", "_OSSYS: 1,0", "OK"})},
        FamilyCase{"2G cell type", nullptr, "AT_OCTI=1\rAT_OCTI?\r", Ans({"OK", "_OCTI: 1,3", "OK"})},
        FamilyCase{"3G cell type", nullptr, "AT_OWCTI?\r", Ans({"_OWCTI: 2", "OK"})},
        FamilyCase{"report switch range", nullptr, "AT_OSQI=2\rAT_OSQI=1\r", Ans({"ERROR", "OK"})},
        FamilyCase{"WCDMA signal", nullptr, "AT_OEANT=1\rAT_OEANT\r", Ans({"OK", "_OEANT: 3", "OK"})},
        FamilyCase{"voice", nullptr, "AT_OPCMENABLE?\rAT+CLIP=1;+COLP=1\r", Ans({"_OPCMENABLE: 0", "OK", "OK"})},
        FamilyCase{"idle text", nullptr, "AT_OIDLETEXT=1\rAT_OIDLETEXT?\r",
                   Ans({"OK", "_OIDLETEXT: 1,\"Wanderhawk\"", "OK"})},
        FamilyCase{"smart antenna", nullptr, "AT_OANTPOS=1\rAT_OANTPOS?\r", Ans({"OK", "_OANTPOS: 1,0", "OK"})},
        FamilyCase{"card without an antenna", [](ModemState& s) { s.maker.antenna = false; },
                   "AT+CMEE=1\rAT_OANTPOS=1\r", Ans({"OK", "+CME ERROR: 4"})},
        FamilyCase{"HSxPA category", nullptr, "AT_OHSPACAT?\r", Ans({"_OHSPACAT: 8,6", "OK"})},
        FamilyCase{"hardware, product code, serial", nullptr, "AT_OHWV\rAT_OWHC?\rAT_OGSN\r",
                   Ans({"_OHWV: HW 1.0", "OK", "_OWHC: WH-2700", "OK", "_OGSN: WH27000001", "OK"})},
        FamilyCase{"configuration items", nullptr, "AT_OCFGF=1,\"7\"\rAT_OCFGF=1\rAT+CMEE=1;_OCFGF=99\r",
                   Ans({"OK", "_OCFGF: 7", "OK", "+CME ERROR: 21"})},
        FamilyCase{"software LED", nullptr, "AT_OSWLED=0\rAT_OSWLED?\r", Ans({"OK", "_OSWLED: 0", "OK"})},
        FamilyCase{"SPDS", nullptr, "AT_OSPDS\rAT_OSPDS?\r", Ans({"OK", "ERROR"})},
        FamilyCase{"updater's product name, software and start status", nullptr,
                   "at_opmn\rat_oisov?\rat_ostartstat\r",
                   Ans({"_OPMN: Wanderhawk Stick 2700", "OK", "_OISOV: 93.50.1", "OK", "_OSTARTSTAT: 0", "OK"})},
        FamilyCase{"no software on the modem", [](ModemState& s) { s.maker.softwareVersion.clear(); },
                   "AT_OISOV?\r", Ans({"_OISOV: ERROR", "OK"})},
        FamilyCase{"smart-card driver switched off", nullptr, "AT_OPCSC?\rAT_OPCSC=0\rAT_OPCSC?\rAT_OPCSC=2\r",
                   Ans({"_OPCSC: 1", "OK", "OK", "_OPCSC: 0", "OK", "ERROR"})},
        FamilyCase{"post-flash settings and the software switch", nullptr,
                   "AT_OZERO=4\rAT_OLPR=1\rAT_OZERO?;_OLPR?\rAT_OMSIDSW\r",
                   Ans({"OK", "OK", "_OZERO: 4", "_OLPR: 1", "OK", "OK"})},
        FamilyCase{"radio information reported and read", nullptr, "AT*MRINFO=1\rAT_OPSYS=0,2\rAT*MRINFO?\r",
                   Ans({"OK", "OK", "*MRINFO: 3,0", "*MRINFO: 3,0", "OK"})},
        FamilyCase{"message settings", nullptr, "AT+CNMI=2,1,0,1;+CMGF=0\rAT+CNMI?\rAT+CNMI=2,1,1\r",
                   Ans({"OK", "+CNMI: 2,1,0,1,0", "OK", "ERROR"})}),
    RowName);

// The SIM book starts with one entry, Mailbox at index 1. A range skips its empty indexes, and
// error 22 comes only when nothing in it is filled. An index outside the book gives 21. The text
// limit is the 18 that +CPBR=? shows, and the row with the text too long sends 19 letters. With
// tagged texts on, names written with the prefixes 81 and 82 are read back in the form with prefix
// 80.
INSTANTIATE_TEST_SUITE_P(
    Phonebook, Families,
    testing::Values(
        FamilyCase{"SIM book at start-up", nullptr, "AT+CPBS=\"SM\"\rAT+CPBR=?\rAT+CPBR=1\r",
                   Ans({"OK", "+CPBR: (1-250),40,18", "OK", "+CPBR: 1,\"+491701111111\",145,\"Mailbox\"", "OK"})},
        FamilyCase{"storage in use", nullptr, "AT+CPBS?\r", Ans({"+CPBS: \"SM\",1,250", "OK"})},
        FamilyCase{"write to the first free index", nullptr, "AT+CPBW=,\"12345\",129,\"Ann\"\rAT+CPBR=1,3\r",
                   Ans({"OK", "+CPBR: 1,\"+491701111111\",145,\"Mailbox\"\n+CPBR: 2,\"12345\",129,\"Ann\"", "OK"})},
        FamilyCase{"name written in UCS2 reads back", nullptr,
                   "AT+CSCS=\"UCS2\"\rAT+CPBW=5,\"+4930\",145,\"004A00FC0072006700650E3F\"\rAT+CPBR=5\r",
                   Ans({"OK", "OK", "+CPBR: 5,\"+4930\",145,\"004A00FC0072006700650E3F\"", "OK"})},
        FamilyCase{"delete by index alone", nullptr, "AT+CMEE=1\rAT+CPBW=1\rAT+CPBR=1,250\r",
                   Ans({"OK", "OK", "+CME ERROR: 22"})},
        FamilyCase{"empty range is not found", nullptr, "AT+CMEE=1\rAT+CPBR=2,11\rAT+CPBR=7\r",
                   Ans({"OK", "+CME ERROR: 22", "+CME ERROR: 22"})},
        FamilyCase{"find by the start of the text", nullptr,
                   "AT+CMEE=1\rAT+CPBW=4,\"030\",129,\"mailman\"\rAT+CPBF=\"MAIL\"\rAT+CPBF=\"x\"\rAT+CPBF=?\r",
                   Ans({"OK", "OK", "+CPBF: 1,\"+491701111111\",145,\"Mailbox\"\n+CPBF: 4,\"030\",129,\"mailman\"",
                        "OK", "+CME ERROR: 22", "+CPBF: 40,18", "OK"})},
        FamilyCase{"smaller SIM book", [](ModemState& s) { s.phonebooks.simSize = 20; },
                   "AT+CMEE=1\rAT+CPBR=?;+CPBS?\rAT+CPBW=21,\"1\"\r",
                   Ans({"OK", "+CPBR: (1-20),40,18", "+CPBS: \"SM\",1,20", "OK", "+CME ERROR: 21"})},
        FamilyCase{"tagged texts of the Broadcom stack", [](ModemState& s) { s.phonebooks.simAlphaTags = true; },
                   "AT+CSCS=\"UCS2\"\rAT+CPBW=2,\"1\",129,\"8102089831\"\rAT+CPBW=3,\"2\",129,\"82020410B232\"\r"
                   "AT+CPBR=1,3\r",
                   Ans({"OK", "OK", "OK", "+CPBR: 1,\"+491701111111\",145,\"80004D00610069006C0062006F0078\"\n"
                        "+CPBR: 2,\"1\",129,\"8004180031\"\n+CPBR: 3,\"2\",129,\"8004420032\"",
                        "OK"})},
        // The card of the Broadcom stack takes the names its library sends in
        // the tagged codings: "user@provider" in 0x80, a Cyrillic name in 0x81.
        FamilyCase{"Broadcom chipset takes tagged names", [](ModemState& s) { s.PlayChipset(3); },
                   "AT+CMEE=1;+CSCS=\"UCS2\"\rAT+CPBW=2,\"1\",129,\"80007500400070\"\r"
                   "AT+CPBW=3,\"2\",129,\"8102089831\"\rAT+CPBR=2,3\r",
                   Ans({"OK", "OK", "OK", "+CPBR: 2,\"1\",129,\"80007500400070\"\n+CPBR: 3,\"2\",129,\"8004180031\"",
                        "OK"})},
        FamilyCase{"other chipsets take plain UCS2 names", [](ModemState& s) { s.PlayChipset(4); },
                   "AT+CMEE=1;+CSCS=\"UCS2\"\rAT+CPBW=2,\"1\",129,\"007500400070\"\rAT+CPBR=2\r",
                   Ans({"OK", "OK", "+CPBR: 2,\"1\",129,\"007500400070\"", "OK"})},
        FamilyCase{"index out of range", nullptr, "AT+CMEE=1\rAT+CPBR=0\rAT+CPBR=251\rAT+CPBR=5,2\r",
                   Ans({"OK", "+CME ERROR: 21", "+CME ERROR: 21", "+CME ERROR: 21"})},
        FamilyCase{"text too long", nullptr, "AT+CMEE=1\rAT+CPBW=3,\"1\",129,\"abcdefghijklmnopqrs\"\r",
                   Ans({"OK", "+CME ERROR: 24"})},
        FamilyCase{"text not in the set", nullptr, "AT+CMEE=1;+CSCS=\"UCS2\"\rAT+CPBW=3,\"1\",129,\"41\"\r",
                   Ans({"OK", "+CME ERROR: 25"})},
        FamilyCase{"number with letters", nullptr, "AT+CMEE=1\rAT+CPBW=3,\"12a4\"\r", Ans({"OK", "+CME ERROR: 27"})},
        FamilyCase{"unknown storage", nullptr, "AT+CMEE=1\rAT+CPBS=\"XX\"\r", Ans({"OK", "+CME ERROR: 4"})},
        FamilyCase{"the modem's own book beside the SIM's", nullptr,
                   "AT+CPBS=?\rAT+CPBS=\"ME\"\rAT+CPBW=1,\"+4930\",145,\"Home\"\rAT+CPBS?;+CPBR=1\r"
                   "AT+CPBS=\"SM\";+CPBR=1\r",
                   Ans({"+CPBS: (\"SM\",\"ON\",\"ME\")", "OK", "OK", "OK", "+CPBS: \"ME\",1,100",
                        "+CPBR: 1,\"+4930\",145,\"Home\"", "OK", "+CPBR: 1,\"+491701111111\",145,\"Mailbox\"", "OK"})},
        FamilyCase{"own numbers book", nullptr, "AT+CPBS=\"ON\";+CPBS?\r", Ans({"+CPBS: \"ON\",0,250", "OK"})},
        FamilyCase{"locked SIM", LockSim, "AT+CMEE=1\rAT+CPBR=1\r", Ans({"OK", "+CME ERROR: 11"})},
        FamilyCase{"activity and calls while idle", nullptr, "AT+CPAS\rAT+CLCC\r", Ans({"+CPAS: 0", "OK", "OK"})},
        FamilyCase{"a call dialled shows in the list",
                   [](ModemState& s) { s.identity.voice = true; },
                   "ATD+4930555;\rAT+CPAS;+CLCC\rATH\rAT+CLCC\r",
                   Ans({"OK", "+CPAS: 4", "+CLCC: 1,0,2,0,0,\"+4930555\",145", "OK", "OK", "OK"})},
        FamilyCase{"cellular result codes and hang-up", nullptr, "AT+CRC=?\rAT+CRC=1\rAT+CRC?\rAT+CHUP\rAT+CRC=2\r",
                   Ans({"+CRC: (0,1)", "OK", "OK", "+CRC: 1", "OK", "OK", "ERROR"})},
        FamilyCase{"call failure report", nullptr, "AT+CEER\r",
                   Ans({"+CEER: No cause information available", "OK"})}),
    RowName);

// Same effect as AT+CFUN=4, but made before the session starts, so the rows that need packet
// service begin without a network and get error 30.
void Deregister(ModemState& s) {
  s.network.fun = 4;
  s.UpdateRegistration();
}

// Context 1 with the access point "internet" is there from the start, so +CGDCONT? lists it before
// the one a row defines; a context id alone removes the context. The semicolon in "web;x" is
// inside quotes and doesn't split the command line. The escaped row sends a backslash followed by
// 5C, which is stored as one backslash. The user name in the authentication row is sent without
// quotes and comes back in capitals.
INSTANTIATE_TEST_SUITE_P(
    Data, Families,
    testing::Values(
        FamilyCase{"context kept and read back", nullptr, "AT+CGDCONT=2,\"IP\",\"web;x\"\rAT+CGDCONT?\r",
                   Ans({"OK", "+CGDCONT: 1,\"IP\",\"internet\",\"\",0,0\n+CGDCONT: 2,\"IP\",\"web;x\",\"\",0,0", "OK"})},
        FamilyCase{"escaped backslash in the access point is kept as one", nullptr,
                   "AT+CGDCONT=2,\"IP\",\"DOMAIN\\5Cweb\"\rAT+CGDCONT?\r",
                   Ans({"OK", "+CGDCONT: 1,\"IP\",\"internet\",\"\",0,0\n+CGDCONT: 2,\"IP\",\"DOMAIN\\web\",\"\",0,0",
                        "OK"})},
        FamilyCase{"context undefined", nullptr, "AT+CGDCONT=1\rAT+CGDCONT?\r", Ans({"OK", "OK"})},
        FamilyCase{"context id out of range", nullptr, "AT+CMEE=1\rAT+CGDCONT=11,\"IP\",\"x\"\r",
                   Ans({"OK", "+CME ERROR: 50"})},
        FamilyCase{"activation gives an address", nullptr, "AT+CGACT=1,1\rAT+CGACT?;+CGPADDR=1\r",
                   Ans({"OK", "+CGACT: 1,1", "+CGPADDR: 1,\"10.64.0.2\"", "OK"})},
        FamilyCase{"activation needs packet service", Deregister, "AT+CMEE=1\rAT+CGACT=1,1\r",
                   Ans({"OK", "+CME ERROR: 30"})},
        FamilyCase{"authentication kept", nullptr, "AT$QCPDPP=1,1,pw,user\rAT$QCPDPP?\r",
                   Ans({"OK", "$QCPDPP: 1,1,\"USER\"", "OK"})},
        FamilyCase{"authentication without its password", nullptr, "AT+CMEE=1\rAT$QCPDPP=1,2\r",
                   Ans({"OK", "+CME ERROR: 50"})},
        FamilyCase{"data call set up, then up", nullptr, "AT_OWANCALL=1,1,1\rAT_OWANCALL?\r",
                   Ans({"OK", "_OWANCALL: 1,2,1", "OK"})},
        FamilyCase{"data call needs packet service", Deregister, "AT+CMEE=1\rAT_OWANCALL=1,1,1\r",
                   Ans({"OK", "+CME ERROR: 30"})},
        FamilyCase{"bands switched and listed", nullptr, "AT_OPBM=\"U850\",0\rAT_OPBM?\r",
                   Ans({"OK", "EGSM: 1\nDCS: 1\nPCS: 1\nG850: 1\nU2100: 1\nU1900: 1\nU850: 0\nU900: 1", "OK"})},
        FamilyCase{"unsupported band", nullptr, "AT+CMEE=1\rAT_OPBM=\"U800\",1\rAT_OPBM=\"XYZ\",1\r",
                   Ans({"OK", "+CME ERROR: 4", "+CME ERROR: 50"})},
        FamilyCase{"power-up flags", nullptr, "AT_OAIR?\rAT_OAIR=5\rAT_OAIR?\r",
                   Ans({"_OAIR: 4", "OK", "OK", "_OAIR: 5", "OK"})},
        FamilyCase{"voice dial without voice", nullptr, "ATD123;\rAT+CMEE=1\rATD123;\r",
                   Ans({"ERROR", "OK", "+CME ERROR: 4"})},
        FamilyCase{"voice dial and hang up", [](ModemState& s) { s.identity.voice = true; }, "ATD+4930;\rATH\r",
                   Ans({"OK", "OK"})},
        FamilyCase{"answer without a ringing call", nullptr, "ATA\r", Ans({"NO CARRIER"})}),
    RowName);

// Changes from outside come out as the modem reports them, at once.
TEST(ModemState, ChangesFromOutsideAreReported) {
  Session session;
  // The reports are off by default and have to be switched on before the change, or it would pass
  // in silence.
  EXPECT_EQ(session.Talk("AT_OSQI=1;_OCTI=1;+CREG=2\r"), Ans({"OK"}));
  session.Modem().WithState([](ModemState& s) {
    s.SetSignal(9, 2);
    s.SetCellTypes(2, 1);
    // The first operator is the home network; forbidding it sends the modem to roam on another,
    // which is the 5 in the report below.
    s.network.operators[0].forbidden = true;
    s.UpdateRegistration();
  });
  // Empty input sends the marker alone, so the result is exactly what the modem said unasked.
  // +CREG carries the area, the cell and the technology because mode 2 was chosen. Of the two cell
  // types only the first is seen, as _OCTI is the one switched on.
  EXPECT_EQ(session.Talk(""), Ans({"_OSIGQ: 9,2", "_OCTI: 2", "+CREG: 5,\"1A2B\",\"00C0FFEE\",2"}));
}

// A modem is not registered while its SIM is not ready: whatever locked or
// took the SIM (a change from outside, as tests and control lines make it,
// without asking for a new registration), every registration query shows
// the modem unregistered and detached, and the PIN brings the network back
// with its report.
struct LockedSimCase {
  const char* label;
  // Gets the SIM alone, not the modem's state, so it has no means to ask for a new registration.
  // The modem has to notice the change by itself.
  std::function<void(SimCard&)> lock;
};

void PrintTo(const LockedSimCase& c, std::ostream* os) { *os << c.label; }

class LockedSim : public testing::TestWithParam<LockedSimCase> {};

// Checks the reports first and the queries after them, because both must agree: the same lock has
// to show in +CREG, +CGREG, +COPS and +CGATT.
TEST_P(LockedSim, ModemIsNotRegistered) {
  Session session;
  EXPECT_EQ(session.Talk("AT+CREG=1;+CGREG=1\r"), Ans({"OK"}));
  session.Modem().WithState([&](ModemState& s) { GetParam().lock(s.sim); });
  // Both reports must come without a command that touches the network; the only one sent is the
  // marker.
  EXPECT_EQ(session.Talk(""), Ans({"+CREG: 0", "+CGREG: 0"}));
  EXPECT_EQ(session.Talk("AT+CREG?;+CGREG?;+COPS?;+CGATT?;+CSQ\r"),
            Ans({"+CREG: 1,0", "+CGREG: 1,0", "+COPS: 0", "+CGATT: 0", "+CSQ: 22,0", "OK"}))
      << "not registered, but the radio still measures the cell";
}

// The labels are used as test names as they are, without the replacing RowName does, so they may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sim, LockedSim,
    testing::Values(LockedSimCase{"PinAsked",
                                  [](SimCard& sim) {
                                    sim.pinEnabled = true;
                                    sim.lock = SimCard::Lock::kPin;
                                  }},
                    LockedSimCase{"PukAsked", [](SimCard& sim) { sim.lock = SimCard::Lock::kPuk; }},
                    LockedSimCase{"Blocked", [](SimCard& sim) { sim.lock = SimCard::Lock::kBlocked; }},
                    LockedSimCase{"Removed", [](SimCard& sim) { sim.inserted = false; }}),
    [](const testing::TestParamInfo<LockedSimCase>& info) { return std::string(info.param.label); });

TEST(ModemState, PinUnlocksTheRegistration) {
  Session session;
  // Here too the lock is set without calling UpdateRegistration. The loss comes before +CREG=1 is
  // sent, so the first answer holds no report of it.
  session.Modem().WithState([](ModemState& s) {
    s.sim.pinEnabled = true;
    s.sim.lock = SimCard::Lock::kPin;
  });
  EXPECT_EQ(session.Talk("AT+CREG=1\rAT+COPS?;+CGATT?\r"), Ans({"OK", "+COPS: 0", "+CGATT: 0", "OK"}));
  // The report of the new registration comes between the OK of the PIN and the answer to the next
  // command line, which already finds the modem on its home network and attached.
  EXPECT_EQ(session.Talk("AT+CPIN=\"1234\"\rAT+COPS?;+CGATT?\r"),
            Ans({"OK", "+CREG: 1", "+COPS: 0,0,\"Wanderhawk Mobile\",2", "+CGATT: 1", "OK"}));
}

// The clock runs on from the time set, across a day's end, in its zone.
TEST(ModemState, ClockRunsOnFromTheTimeSet) {
  // Stands before the Session so that the modem lives wholly within the virtual time: it is
  // created after the scope begins and destroyed before it ends.
  platform::time::VirtualTimeScope virtualTime;
  Session session;
  EXPECT_EQ(session.Talk("AT+CCLK=\"26/12/31,23:59:30-08\"\rAT+CCLK?\r"),
            Ans({"OK", "+CCLK: \"26/12/31,23:59:30-08\"", "OK"}));
  // The step is in milliseconds. 45 seconds after 23:59:30 is 00:00:15 of the next day, which here
  // also turns the month and the year, from 26/12/31 to 27/01/01. The zone stays at -08.
  platform::time::Advance(45 * 1000);
  EXPECT_EQ(session.Talk("AT+CCLK?\r"), Ans({"+CCLK: \"27/01/01,00:00:15-08\"", "OK"}));
  // 2028 is a leap year, so the 29th of February is taken. A time sent without a zone reads back
  // with +00.
  EXPECT_EQ(session.Talk("AT+CCLK=\"28/02/29,12:00:00\"\rAT+CCLK?\r"),
            Ans({"OK", "+CCLK: \"28/02/29,12:00:00+00\"", "OK"}));
}

// An incoming voice call rings every six seconds, as +CRC and +CLIP say,
// until the modem answers it by itself after S0 rings; the caller's hang-up
// ends it with NO CARRIER.
TEST(ModemState, IncomingCallIsAnsweredAfterS0Rings) {
  platform::time::VirtualTimeScope virtualTime;
  Session session;
  // Incoming calls are refused on a modem without voice, which is the default, so this has to come
  // before the first call line.
  session.Modem().WithState([](ModemState& s) { s.identity.voice = true; });
  // S0=2 asks for an answer after the second ring. +CRC=1 makes the ring +CRING: VOICE instead of
  // RING, and +CLIP=1 adds the caller's number as a second text.
  EXPECT_EQ(session.Talk("AT+CLIP=1;+CRC=1\rATS0=2\r"), Ans({"OK", "OK"}));
  ModemControl control(session.Modem());
  EXPECT_EQ(control.Run("call +4930123"), "");
  EXPECT_EQ(control.Run("call +4930999"), "modemsim: a voice call is already there");
  const std::string ring = Ans({"+CRING: VOICE", "+CLIP: \"+4930123\",145"});
  // The end of the +CLIP text is waited for, since it is the last part of a ring; waiting for
  // +CRING alone would leave the number in the buffer for the next check.
  EXPECT_EQ(session.Through(",145\r\n"), ring);
  // The clock may be moved only once a thread is waiting on it. Otherwise the step could pass
  // before the wait for the next ring has begun.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  EXPECT_EQ(session.Modem().NextDue(), platform::time::Now() + 6000);
  // The first ring came with the call, at 0 ms, and the second comes at 6000 ms. That makes two,
  // so S0 answers and no further ring is due.
  platform::time::Advance(6000);
  EXPECT_EQ(session.Through(",145\r\n"), ring);
  EXPECT_EQ(session.Modem().WithState([](ModemState& s) { return s.data.voice; }), 3) << "answered after two rings";
  EXPECT_EQ(session.Modem().NextDue(), platform::time::kNoDeadline) << "no more rings";
  EXPECT_EQ(control.Run("hangup"), "");
  // The caller's end of an answered call is reported with NO CARRIER, although no command was
  // sent.
  EXPECT_EQ(session.Through("NO CARRIER\r\n"), Ans({"NO CARRIER"}));
  EXPECT_EQ(control.Run("hangup"), "modemsim: no voice call");
}

// Without auto-answer it rings as a plain result code (numeric with V0)
// until ATA answers it; ATH rejects the next one, which then stops ringing.
TEST(ModemState, IncomingCallRingsUntilAnsweredOrRejected) {
  platform::time::VirtualTimeScope virtualTime;
  Session session;
  ModemControl control(session.Modem());
  EXPECT_EQ(control.Run("call 030123"), "modemsim: this modem has no voice calls (start it with --voice)");
  session.Modem().WithState([](ModemState& s) { s.identity.voice = true; });
  // Sent with Receive, not Talk: the marker of Talk would switch back to V1 at once, and the rings
  // below are to be seen as numbers.
  session.Modem().Receive("ATV0\r");
  EXPECT_EQ(session.Through("0\r"), "0\r");
  EXPECT_EQ(control.Run("call 030123"), "");
  // With V0 the ring is the result code 2 followed by a carriage return alone, without the line
  // feeds of the verbose form.
  EXPECT_EQ(session.Through("2\r"), "2\r");
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  platform::time::Advance(6000);
  EXPECT_EQ(session.Through("2\r"), "2\r");
  // The answer to ATA is still numeric, as the marker with its V1 comes only after it. From here
  // on the modem speaks in words, so the next ring reads RING.
  EXPECT_EQ(session.Talk("ATA\r"), "0\r");
  EXPECT_EQ(session.Talk("ATH\r"), Ans({"OK"}));
  EXPECT_EQ(control.Run("call 030123"), "");
  EXPECT_EQ(session.Through("RING\r\n"), Ans({"RING"}));
  // The call is still ringing here, so ATH turns it down rather than ending a conversation.
  EXPECT_EQ(session.Talk("ATH\r"), Ans({"OK"}));
  EXPECT_EQ(session.Modem().WithState([](ModemState& s) { return s.data.voice; }), 0);
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  // Moves past the moment the second ring would have been due, so that a ring left over from the
  // rejected call would appear before the OK below.
  platform::time::Advance(6000);
  EXPECT_EQ(session.Talk("AT\r"), Ans({"OK"})) << "no ring after the call was rejected";
}

// The operator scan takes its time on the platform clock, and the next
// command aborts it and is answered at once.
TEST(ModemState, ScanTakesItsTimeAndIsAborted) {
  platform::time::VirtualTimeScope virtualTime;
  Session session;
  // Shortens the list to two networks, which fixes both the length of the scan, 3000 ms here, and
  // the text expected at the end.
  session.Modem().WithState([](ModemState& s) { s.network.operators.resize(2); });
  // Receive is needed here, as the marker command that Talk sends would abort the scan.
  session.Modem().Receive("AT+COPS=?\r");
  EXPECT_EQ(session.Modem().NextDue(), platform::time::Now() + 3000);
  // The aborted scan is answered with ERROR first, then the new command gets its own answer. The
  // clock hasn't moved, so neither waited for the scan's end.
  EXPECT_EQ(session.Talk("AT+CSQ\r"), Ans({"ERROR", "+CSQ: 22,0", "OK"}));

  session.Modem().Receive("AT+COPS=?\r");
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  // One millisecond short of the end: 2999 of 3000 ms have passed, the deadline is 1 ms away, and
  // the step after it brings the result.
  platform::time::Advance(2999);
  EXPECT_EQ(session.Modem().NextDue(), platform::time::Now() + 1);
  platform::time::Advance(1);
  EXPECT_EQ(session.Through("OK\r\n"),
            Ans({"+COPS: (2,\"Wanderhawk Mobile\",\"WH Mobile\",\"26201\",2),(1,\"Velmar Net\",\"Velmar\",\"26202\",2),,"
                 "(0-4),(0-2)",
                 "OK"}));
}

}  // namespace
}  // namespace modemsim

namespace modemsim {
namespace {

using testing_support::PortWire;

// Two ports of one card: one SIM and one network, each port with its own
// interface settings; a change is reported on the port that caused it.
TEST(ModemState, SecondPortSharesTheModemButNotItsSettings) {
  // Declared before the second port, which is built on it, so it is also destroyed after it.
  AtModem application;
  application.WithState([](ModemState& s) {
    s.sim.pinEnabled = true;
    s.sim.lock = SimCard::Lock::kPin;
    s.UpdateRegistration();
  });
  // Building a modem from another one makes a second port of the same card, not a copy: the PIN
  // entered on the first port opens the SIM for this one as well.
  AtModem modemPort(application);
  PortWire app(application);
  PortWire data(modemPort);
  application.Receive("ATE0;+CREG=1\r");
  EXPECT_EQ(app.Through("OK\r\n"), "ATE0;+CREG=1\r\r\nOK\r\n");
  modemPort.Receive("AT+CPIN?\r");
  EXPECT_EQ(data.Through("OK\r\n"), "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");  // echo still on here
  application.Receive("AT+CPIN=\"1234\"\r");
  // The report comes on the port that entered the PIN and had +CREG=1. The other port's next
  // answer holds no trace of it.
  EXPECT_EQ(app.Through("+CREG: 1\r\n"), "\r\nOK\r\n\r\n+CREG: 1\r\n");
  modemPort.Receive("AT+CPIN?;+CSCS?\r");
  EXPECT_EQ(data.Through("OK\r\n"), "AT+CPIN?;+CSCS?\r\r\n+CPIN: READY\r\n\r\n+CSCS: \"IRA\"\r\n\r\nOK\r\n");
  // Changes one setting of each kind: the character set belongs to this port, the radio state to
  // the whole modem.
  modemPort.Receive("AT+CSCS=\"UCS2\";+CFUN=4\r");
  EXPECT_EQ(data.Through("OK\r\n"), "AT+CSCS=\"UCS2\";+CFUN=4\r\r\nOK\r\n");
  application.Receive("AT+CSCS?;+CREG?\r");
  // The first port still has its own character set and its own +CREG mode 1, but the shared state
  // behind it is now 0. The loss wasn't reported here, because the other port caused it.
  EXPECT_EQ(app.Through("OK\r\n"), "\r\n+CSCS: \"IRA\"\r\n\r\n+CREG: 1,0\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace modemsim

namespace modemsim {
namespace {

// Sets the registration state and a fixed message clock, so that time stamps in messages and
// status reports come out the same on each run.
void Registered(ModemState& s) {
  s.network.csStat = 1;
  s.messaging.clock = "26/12/17,10:30:00+04";
}

void IndicateAndDeliver(ModemState& s) {
  Registered(s);
  // Has to be set before the delivery, which looks at it to decide what to do. With 1 as its
  // second value the message is stored and announced by +CMTI.
  s.maker.cnmi = "2,1,0,0,0";
  DeliverSms(s, "+4930111", "Hello there");
}

// 3GPP TS 23.040's usual example: "hellohello" to +46708251358.
constexpr char kSubmit[] = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
// "Hello there" from +4930111 as the network delivers it.
constexpr char kDelivered[] = "0791947107160000040791940311F10000622171010300400BC8329BFD06D1D1657919";
// The submitted message with a status report requested (TP-SRR).
constexpr char kSubmitWithReport[] = "0031000B916407281553F80000AA0AE8329BFD4697D9EC37";

// The length given to +CMGS leaves out the service centre part: kSubmit is 24 bytes, its first
// byte is that part, so 23 is right and 22 is refused. The delivered message has 35 bytes with 8
// of service centre, hence the 27. The prompt "\r\n> " has no line end and stands outside Ans.
// Literals are split after \x1A and \x1B because a following A would be read as part of the
// escape. The fourth +CNMI value picks what happens to a status report: 0 keeps it silently, 1
// routes it as +CDS, 2 stores it and sends +CDSI.
INSTANTIATE_TEST_SUITE_P(
    Messages, Families,
    testing::Values(
        FamilyCase{"storage read and chosen", nullptr, "AT+CPMS?\rAT+CPMS=\"ME\",\"ME\",\"ME\"\rAT+CPMS=\"XX\"\r",
                   Ans({"+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30", "OK", "+CPMS: 0,50,0,50,0,50", "OK",
                        "+CMS ERROR: 303"})},
        FamilyCase{"text mode write, list, delete", nullptr,
                   "AT+CMGF=1\rAT+CMGW=\"+4917012345\"\rHi there\x1A" "AT+CMGL=\"ALL\"\rAT+CMGD=1\rAT+CMGR=1\r",
                   Ans({"OK"}) + "\r\n> " + Ans({"+CMGW: 1", "OK", "+CMGL: 1,\"STO UNSENT\",\"+4917012345\",\nHi there", "OK", "OK", "+CMS ERROR: 321"})},
        FamilyCase{"PDU mode send", Registered, std::string("AT+CMGS=23\r") + kSubmit + "\x1A",
                   "\r\n> " + Ans({"+CMGS: 1", "OK"})},
        FamilyCase{"PDU of another length refused", Registered, std::string("AT+CMGS=22\r") + kSubmit + "\x1A",
                   "\r\n> " + Ans({"+CMS ERROR: 304"})},
        FamilyCase{"send without network", [](ModemState& s) { s.network.csStat = 0; }, "AT+CMGS=23\r", Ans({"+CMS ERROR: 331"})},
        FamilyCase{"ESC cancels the text", Registered, "AT+CMGS=23\r0011\x1B" "AT+CMGL=4\r",
                   "\r\n> " + Ans({"OK", "OK"})},
        FamilyCase{"incoming message indicated, read once unread", IndicateAndDeliver,
                   "AT+CMGF=1\rAT+CMGR=1\rAT+CMGL=\"REC UNREAD\"\r",
                   Ans({"+CMTI: \"SM\",1", "OK", "+CMGR: \"REC UNREAD\",\"+4930111\",,\"26/12/17,10:30:00+04\"\nHello there",
                        "OK", "OK"})},
        FamilyCase{"PDU mode list: header and PDU lines of one answer", IndicateAndDeliver, "AT+CMGL=4\r",
                   Ans({"+CMTI: \"SM\",1", std::string("+CMGL: 1,0,,27\n") + kDelivered, "OK"})},
        FamilyCase{"routed message: header and PDU in one result",
                   [](ModemState& s) {
                     Registered(s);
                     // With 2 as the second value the message itself is sent to the terminal as
                     // +CMT, in place of the +CMTI notice that names a storage place.
                     s.maker.cnmi = "2,2,0,0,0";
                     // Delivered before the session sends anything, so the +CMT text stands ahead
                     // of the OK for the plain AT.
                     DeliverSms(s, "+4930111", "Hello there");
                   },
                   "AT\r", Ans({std::string("+CMT: ,27\n") + kDelivered, "OK"})},
        FamilyCase{"messages need the SIM", LockSim, "AT+CMGL=4\r", Ans({"+CMS ERROR: 311"})},
        FamilyCase{"service centre kept", nullptr, "AT+CSCA=\"+4917000000\",145\rAT+CSCA?\rAT+CSCA=\"12;3\"\r",
                   Ans({"OK", "+CSCA: \"+4917000000\",145", "OK", "+CMS ERROR: 302"})},
        FamilyCase{"USSD answered", Registered, "AT+CUSD=1,\"*100#\",15\r",
                   Ans({"OK", "+CUSD: 0,\"Balance: 12.34 EUR\",15"})},
        FamilyCase{"status report kept when the terminal does not take it", Registered,
                   std::string("AT+CMGS=23\r") + kSubmitWithReport + "\x1A" + "AT+CMGF=1\rAT+CMGL=\"ALL\"\r",
                   "\r\n> " + Ans({"+CMGS: 1", "OK", "OK",
                                     "+CMGL: 1,\"REC UNREAD\",6,1,\"+46708251358\",145,\"26/12/17,10:30:00+04\","
                                     "\"26/12/17,10:30:00+04\",0",
                                     "OK"})},
        FamilyCase{"status report stored and indicated", [](ModemState& s) { Registered(s), s.maker.cnmi = "2,1,0,2,0"; },
                   std::string("AT+CMGS=23\r") + kSubmitWithReport + "\x1A" + "AT+CMGR=1\r",
                   "\r\n> " + Ans({"+CMGS: 1", "OK", "+CDSI: \"SM\",1", "+CMGR: 0,,25\n"
                                     "079194710716000006010B916407281553F8622171010300406221710103004000", "OK"})},
        FamilyCase{"status report routed in text mode", [](ModemState& s) { Registered(s), s.maker.cnmi = "2,1,0,1,0"; },
                   "AT+CMGF=1;+CSMP=49\rAT+CMGS=\"+46708251358\"\rhellohello\x1A",
                   Ans({"OK"}) + "\r\n> " +
                       Ans({"+CMGS: 1", "OK",
                            "+CDS: 6,1,\"+46708251358\",145,\"26/12/17,10:30:00+04\",\"26/12/17,10:30:00+04\",0"})},
        FamilyCase{"USSD menu and unknown code", Registered, "AT+CUSD=1,\"*101#\",15\rAT+CUSD=2\rAT+CUSD=1,\"*7#\"\r",
                   Ans({"OK", "+CUSD: 1,\"1 Balance, 2 Data left, 0 Exit\",15", "OK", "OK", "+CUSD: 4"})}),
    RowName);

}  // namespace
}  // namespace modemsim
