// What the command families share: answer building and the wrappers that
// read a command's arguments and check the SIM before a handler runs. Each
// family installs its handlers on the modem from its own file; AtModem
// installs them all when it is made.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/modemsim/at/AtCommand.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/ModemState.h"

namespace modemsim::detail {

using Reply = AtModem::Reply;

// An answer column (AtScript.h) line by line, each text escaped.
class Answer {
 public:
  Answer& Line(std::string_view text);
  Reply Ok() const { return Final("OK"); }
  Reply Final(std::string_view final) const;

 private:
  std::string items_;
};

inline Reply Ok() { return Reply{"OK", nullptr}; }
inline Reply Error() { return Reply{"ERROR", nullptr}; }
// "+CME ERROR: n"; the modem frames it as AT+CMEE says.
inline Reply Cme(int n) { return Reply{"+CME ERROR: " + std::to_string(n), nullptr}; }

// 3GPP TS 27.007 9.2.1 numbers the handlers use.
inline constexpr int kCmeOperationNotAllowed = 3;
inline constexpr int kCmeOperationNotSupported = 4;
inline constexpr int kCmeIncorrectPassword = 16;
inline constexpr int kCmeNotFound = 22;
inline constexpr int kCmeNoNetworkService = 30;
inline constexpr int kCmeNetworkNotAllowed = 32;
inline constexpr int kCmeIncorrectParameters = 50;
inline constexpr int kCmeUnknown = 100;

using CommandHandler = std::function<Reply(AtModem& modem, ModemState& state, const AtCommand& command)>;

// A handler for the parsed command; a command that does not parse gets
// "ERROR" as a modem answers a syntax error.
AtModem::Handler Parsed(CommandHandler handler);
// As Parsed, for a command that needs a ready SIM: otherwise "+CME ERROR"
// with the SIM's state (not inserted, PIN, PUK, blocked).
AtModem::Handler NeedsSim(CommandHandler handler);

// A text parameter in the +CSCS character set, into UTF-8; nullopt when it
// is not valid there.
std::optional<std::string> ParameterText(const ModemState& state, const std::string& text);

void InstallBasicCommands(AtModem& modem);
void InstallSimCommands(AtModem& modem);
void InstallNetworkCommands(AtModem& modem);
void InstallMakerCommands(AtModem& modem);
void InstallMessageCommands(AtModem& modem);
void InstallPhonebookCommands(AtModem& modem);
void InstallDataCommands(AtModem& modem);

// Every family.
void InstallModemCommands(AtModem& modem);

}  // namespace modemsim::detail
