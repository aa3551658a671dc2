// The state of the simulated modem: what a real modem keeps between
// commands, grouped by family (the DTE interface settings, identity, SIM,
// networks, phone books, the maker's indications). The command handlers of
// each family (BasicCommands.cpp, SimCommands.cpp, NetworkCommands.cpp,
// PhonebookCommands.cpp, MessageCommands.cpp, MakerCommands.cpp) read and
// change it; tests change it in-process through AtModem::WithState, the
// program from its standard input (ModemControl.h).
//
// A change that a real modem reports unasked (registration, access
// technology, cell type, signal) is queued here as an unsolicited result
// line (Report); AtModem sends the queued lines after the answer of the
// command that caused them, or at once for a change made from outside.
//
// Not thread-safe by itself: AtModem holds its state lock around every use.
// Later families (SMS store, USSD, data calls) add their own struct here and
// their own handler file, installed by InstallModemCommands.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modemsim/at/MessageStore.h"
#include "tools/modemsim/at/TextCoding.h"

namespace modemsim {

// ITU-T V.250 settings of the DTE interface. Z restores the stored profile
// (&W), &F the factory one.
struct DteSettings {
  bool echo = true;        // E
  bool verbose = true;     // V
  bool quiet = false;      // Q
  int dcd = 1;             // &C
  int dtr = 2;             // &D
  int errorMode = 0;       // +CMEE (3GPP TS 27.007 9.1)
  Charset charset = Charset::kIra;  // +CSCS (3GPP TS 27.007 5.5)
  int resultCodes = 4;     // X: which result codes (kept; all are sent)
  int speakerVolume = 1;   // L (a USB stick has no speaker: kept only)
  int speakerMode = 1;     // M
  int fclass = 0;          // +FCLASS: 0 data
  int rate = 115200;       // +IPR
  int format = 3;          // +ICF: 8 data bits, 1 stop bit
  int parity = 3;
  int flowByDte = 2;       // +IFC: RTS/CTS both ways
  int flowByDce = 2;
  // S-registers with their V.250 defaults: S0 rings before answering, S2 the
  // escape character, S3 the line end, S4 the line feed, S5 backspace, S6
  // dial-tone wait, S7 connection wait, S8 comma pause, S10 carrier-loss
  // delay, S12 the escape guard time in fiftieths of a second.
  std::map<int, int> s = {{0, 0}, {2, 43}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {10, 14}, {12, 50}};
};

struct Identity {
  std::string manufacturer = "Wanderhawk";       // +CGMI
  std::string model = "Wanderhawk Stick 2700";   // +CGMM
  std::string revision = "2.7.0.1 simulated";    // +CGMR
  std::string imei = "357230001234567";          // +CGSN, +GSN
  std::string serial = "WH27000001";             // _OGSN (and +CGSN after the comma)
  std::string hardware = "HW 1.0";               // _OHWV
  std::string productCode = "WH-2700";           // _OWHC?
  std::string capabilities = "+CGSM,+DS,+ES";    // +GCAP
  int hsdpaCategory = 8;                         // _OHSPACAT?
  int hsupaCategory = 6;
  bool voice = false;                            // _OPCMENABLE?
  // AT+CGSN and AT+GSN answer the IMEI alone (3GPP TS 27.007 5.4); true:
  // "IMEI,serial" as the maker's older firmware does.
  bool serialInCgsn = false;
};

struct SimCard {
  enum class Lock { kReady, kPin, kPuk, kBlocked };
  static constexpr int kPinTries = 3;
  static constexpr int kPukTries = 10;

  bool inserted = true;
  bool pinEnabled = false;  // +CLCK "SC"
  std::string pin = "1234";
  std::string puk = "12345678";
  std::string pin2 = "5678";
  std::string puk2 = "87654321";
  int pinLeft = kPinTries;
  int pukLeft = kPukTries;
  int pin2Left = kPinTries;
  int puk2Left = kPukTries;
  Lock lock = Lock::kReady;
  bool filesRead = true;  // _OBLS: phone book and messages read after the PIN
  std::string imsi = "262019876543210";
  // EF ICCID (3GPP TS 51.011 10.1.1) as the SIM stores it: the digits
  // nibble-swapped, a 19-digit number padded with "F". Empty: the SIM has no
  // such file.
  std::string iccidFile = "98942000002143658709";
  std::string ownNumber = "+491701234567";
  std::string ownName = "Own number";

  bool Ready() const { return inserted && lock == Lock::kReady; }
  // The lock a SIM starts with: its PIN when enabled, the PUK or blocked
  // when the tries ran out before.
  void PowerOn();
  // The +CME ERROR number that a command needing the SIM gets now; 0 when it
  // is ready.
  int BlockingError() const;
};

struct Operator {
  std::string longName;
  std::string shortName;
  std::string numeric;  // MCC and MNC
  int act = 2;          // best access technology, 3GPP TS 27.007 7.3: 0 GSM, 2 UTRAN
  bool forbidden = false;
};

struct NetworkState {
  std::vector<Operator> operators = {
      {"Wanderhawk Mobile", "WH Mobile", "26201", 2, false},
      {"Velmar Net", "Velmar", "26202", 2, false},
      {"Old Town GSM", "OldTown", "26203", 0, false},
      {"Closed Telecom", "Closed", "26207", 2, true}};
  std::string homePlmn = "26201";  // the SIM's home network
  int selectionMode = 0;           // +COPS mode: 0 automatic, 1 manual, 2 deregistered, 4 manual/automatic
  std::string manualTarget;        // numeric code chosen by +COPS=1/4
  int format = 0;                  // +COPS=3: 0 long, 1 short, 2 numeric
  int fun = 1;                     // +CFUN
  int current = -1;                // index of the serving operator
  int csStat = 0;                  // +CREG stat
  int psStat = 0;                  // +CGREG stat
  int cregMode = 0;
  int cgregMode = 0;
  bool attachWanted = true;        // +CGATT
  int technology = -1;             // serving access technology: 0 GSM, 2 UTRAN, -1 none
  // Technology selection (_OPSYS): 0 GSM only, 1 UTRAN only, 2 GSM first,
  // 3 UTRAN first, 5 automatic.
  int techPreference = 5;
  int rssi = 22;
  int ber = 0;
  int cellType2g = 3;  // _OCTI: 0 none, 1 GSM, 2 GPRS, 3 EDGE
  int cellType3g = 2;  // _OWCTI: 0 none, 1 WCDMA, 2 HSDPA, 3 HSDPA+HSUPA
  std::string lac = "1A2B";
  std::string cellId = "00C0FFEE";
  unsigned scanMs = 3000;  // how long AT+COPS=? takes (platform clock)
  // The Broadcom stack's scan answer: one "+COPS: (stat,"long","short","numeric")"
  // line per network instead of the one line of 27.007.
  bool scanLinePerNetwork = false;
};

// The maker's switches and values (AT_O..., *M...).
struct MakerState {
  bool accessTechnologyReports = false;  // AT_OSSYS=1: "_OSSYSI:"
  bool cellTypeReports = false;          // AT_OCTI=1: "_OCTI:"
  bool signalReports = false;            // AT_OSQI=1: "_OSIGQ:"
  bool wcdmaSignalReports = false;       // AT_OEANT=1: "_OEANT:"
  bool contextReports = false;           // AT_OGACT=1
  bool callReports = false;              // AT_OWIND=1
  bool idleTextReports = false;          // AT_OIDLETEXT=1
  bool antennaReports = false;           // AT_OANTPOS=1
  bool radioInfoReports = false;         // AT*MRINFO=1
  bool broadcomSignalReports = false;    // AT*MCSQ=1
  bool clip = false;                     // +CLIP
  bool colp = false;                     // +COLP
  bool crc = false;                      // +CRC: "+CRING: VOICE" instead of "RING"
  int wcdmaSignal = 3;                   // _OEANT value
  std::string idleText = "Wanderhawk";
  bool antenna = true;                   // the card has a smart antenna
  int antennaPosition = 0;               // 1 pulled out
  bool softwareLed = true;
  std::map<int, std::string> config = {{1, "0"}, {2, "1"}};  // _OCFGF items
  int cnmiMode = 0;                      // +CNMI (kept for the message family)
  std::string cnmi = "0,0,0,0,0";
  int messageFormat = 0;                 // +CMGF
  // What the firmware updater reads and sets.
  std::string productName = "Wanderhawk Stick 2700";  // _OPMN
  std::string softwareVersion = "93.50.1";             // _OISOV? (empty: no software)
  int startStatus = 0;                   // _OSTARTSTAT: the last start's status
  int smartCard = 1;                     // _OPCSC: the modem's smart-card driver
  int zero = 0;                          // _OZERO (post-flash setting)
  int lpr = 0;                           // _OLPR (post-flash setting)
  int softwareSwitches = 0;              // AT_OMSIDSW received

  // Every report switch off, as after a restart; the values stay.
  void ResetSwitches();
};

// The phone books of 3GPP TS 27.007 8.11-8.14: "SM" on the SIM, "ON" the
// own numbers, "ME" in the modem. Texts are kept in UTF-8.
struct PhonebookEntry {
  std::string number;
  int type = 129;  // 3GPP TS 24.008 10.5.4.7: 145 international, 129 otherwise
  std::string text;
};

struct Phonebooks {
  static constexpr int kNumberLength = 40;
  static constexpr int kTextLength = 18;
  std::string selected = "SM";
  int simSize = 250;  // locations 1..simSize
  // The Broadcom stack's phone book: with +CSCS "UCS2" its texts travel in
  // the SIM's tagged codings (0x80, 0x81, 0x82 of 3GPP TS 51.011 Annex B);
  // it answers with 0x80 and takes all three.
  bool simAlphaTags = false;
  int ownSize = 250;
  std::map<int, PhonebookEntry> sim = {{1, {"+491701111111", 145, "Mailbox"}}};
  std::map<int, PhonebookEntry> own;

  // "ME": the modem's own memory.
  int phoneSize = 100;
  std::map<int, PhonebookEntry> phone;

  std::map<int, PhonebookEntry>& Selected() { return selected == "ON" ? own : selected == "ME" ? phone : sim; }
  int SelectedSize() const { return selected == "ON" ? ownSize : selected == "ME" ? phoneSize : simSize; }
};

// Packet data (3GPP TS 27.007 10.1) and the maker's data-call, band and
// power-up radio commands, and voice calls (DataCommands.cpp).
struct PdpContext {
  std::string type = "IP";
  std::string apn;
  bool active = false;
  std::string address;  // while active
};

struct RadioBand {
  std::string name;  // as AT_OPBM names it
  bool supported = true;
  bool enabled = true;
};

struct PacketData {
  std::map<int, PdpContext> contexts = {{1, {"IP", "internet", false, ""}}};
  // The authentication of context 1 (AT$QCPDPP, AT_OPDPP): 0 none, 1 PAP, 2 CHAP.
  int authType = 0;
  std::string authUser;
  std::string authPassword;
  // The maker's data call of context 1 (AT_OWANCALL): 0 down, 1 up, 2 being
  // set up (until wanCallUpAt on the platform clock), 3 dropped by the network.
  int wanCall = 0;
  unsigned long long wanCallUpAt = 0;  // platform clock, ms
  unsigned wanCallSetUpMs = 400;
  bool wanCallFails = false;  // the network refuses the call: 3 instead of 1
  bool wanCallReports = false;  // "_OWANCALL: cid,state" reports
  // The context carrying a dial-up call (ATD*99#, +CGDATA) on one of the
  // modem's ports; 0 none. Clearing it (and deactivating the context) is the
  // network ending the call.
  int dialCid = 0;
  std::vector<RadioBand> bands = {{"EGSM"},         {"DCS"},          {"PCS"},          {"G850"},
                                  {"U2100"},        {"U1900"},        {"U1700", false, false}, {"U17IV", false, false},
                                  {"U850"},         {"U800", false, false}, {"U900"},   {"U17IX", false, false}};
  // AT_OAIR: bit 0 set keeps the radio off at power-up; the other bits are
  // the modem's own settings and must survive a change of bit 0.
  int powerUpFlags = 4;
  // Voice call (ATD...;, ATA, ATH): 0 idle, 1 dialling, 2 ringing (incoming), 3 active.
  int voice = 0;
  std::string dialled;
  std::string caller;  // the number of an incoming call
  int rings = 0;       // how often it has rung
};

// The modem's real-time clock (3GPP TS 27.007 8.15 +CCLK). Until it is set
// it shows UTC; once set it runs on from the time set, on the platform clock.
struct RealTimeClock {
  bool set = false;
  long long setSeconds = 0;     // the time set, as seconds from 1970-01-01 in its own zone
  unsigned long long setAt = 0;  // platform clock (ms) when it was set
  int zoneQuarters = 0;          // its zone in quarters of an hour
};

class ModemState {
 public:
  DteSettings dte;
  DteSettings storedProfile;  // &W
  Identity identity;
  SimCard sim;
  NetworkState network;
  MakerState maker;
  Phonebooks phonebooks;
  Messaging messaging;
  UssdSession ussd;
  PacketData data;
  RealTimeClock clock;

  // Queues an unsolicited result; "\n" separates the lines of one that has
  // more than one ("+CMT: ,24\n<pdu>"), framed as one information text.
  void Report(std::string line);
  std::vector<std::string> TakeReports();

  // Text in the character set chosen with +CSCS.
  std::string Text(std::string_view utf8) const { return EncodeText(utf8, dte.charset); }

  // Registered for packet data (home or roaming).
  bool PacketRegistered() const { return network.psStat == 1 || network.psStat == 5; }

  // Chooses the serving network from the radio state, the SIM and the
  // selection mode, and reports what changed (+CREG, +CGREG, "_OSSYSI:").
  // Call after any change of these inputs.
  void UpdateRegistration();
  // The access technology an operator gives under the technology
  // preference; -1 when the preference excludes it.
  int TechnologyOn(const Operator& op) const;
  // The registration line after "+CREG: " or "+CGREG: " for mode n.
  std::string RegistrationText(int mode, int stat, bool withMode) const;

  // Changes from outside (tests, the program's standard input), each
  // reported as a modem reports it.
  void SetSignal(int rssi, int ber);
  // The serving cell moved (reported in +CREG/+CGREG mode 2).
  void SetCell(std::string lac, std::string cellId);
  // The serving network's best access technology changed (0 GSM, 2 UTRAN):
  // the modem follows as its preference allows.
  void SetServingTechnology(int act);
  void SetCellTypes(int cellType2g, int cellType3g);
  // The WCDMA signal value ("_OEANT:").
  void SetWcdmaSignal(int value);
  // "*MRINFO: a,t" (bits 0 and 1 of a set on an EDGE cell, t the access
  // technology as "_OSSYS:" gives it), also as the report.
  std::string RadioInfo() const;
  void SetIdleText(std::string text);
  void SetAntennaPosition(int position);

  // AT+CFUN=1,1 and power-on: the SIM locks again when its PIN is enabled.
  void Restart();

  // Plays a card whose chipset has the card database's stack type: its
  // message places are numbered as the chipset numbers them
  // (ChipsetFirstIndex), and the Broadcom stack's (3) phone book takes and
  // gives its texts in the SIM's tagged codings under +CSCS "UCS2", as that
  // card does.
  void PlayChipset(long stackType);

 private:
  std::vector<std::string> reports_;
};

}  // namespace modemsim
