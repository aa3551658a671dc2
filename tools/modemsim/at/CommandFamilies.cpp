/*
 * Builds answer text and wraps command handlers. Parsed turns the raw text into an AtCommand, and
 * NeedsSim nests its SIM check inside Parsed, so a syntax error gets "ERROR" whatever the SIM's
 * state.
 */
#include "tools/modemsim/at/CommandFamilies.h"

#include "tools/modemsim/at/AtScript.h"

namespace modemsim::detail {

Answer& Answer::Line(std::string_view text) {
  items_ += EscapeAnswerText(text);
  items_ += '|';
  return *this;
}

// The final text is added unescaped after the last '|'; with no lines the reply is just "OK".
Reply Answer::Final(std::string_view final) const { return Reply{items_ + std::string(final), nullptr}; }

AtModem::Handler Parsed(CommandHandler handler) {
  return [handler = std::move(handler)](AtModem& modem, const std::string& text) -> Reply {
    const std::optional<AtCommand> command = ParseAtCommand(text);
    if (!command) return Error();
    return handler(modem, modem.State(), *command);
  };
}

AtModem::Handler NeedsSim(CommandHandler handler) {
  return Parsed([handler = std::move(handler)](AtModem& modem, ModemState& state, const AtCommand& command) {
    // Test forms such as "+CGACT=?" reach the handler even while the SIM is blocked.
    if (command.form != AtCommand::Form::kTest) {
      // Zero means nothing blocks; any other value becomes the CME number.
      if (const int error = state.sim.BlockingError()) return Cme(error);
    }
    return handler(modem, state, command);
  });
}

// Uses the character set held in the state at the time of the call.
std::optional<std::string> ParameterText(const ModemState& state, const std::string& text) {
  return DecodeText(text, state.dte.charset);
}

}  // namespace modemsim::detail

namespace modemsim::detail {

void InstallModemCommands(AtModem& modem) {
  InstallBasicCommands(modem);
  InstallSimCommands(modem);
  InstallNetworkCommands(modem);
  InstallMakerCommands(modem);
  InstallMessageCommands(modem);
  InstallPhonebookCommands(modem);
  InstallDataCommands(modem);
}

}  // namespace modemsim::detail
