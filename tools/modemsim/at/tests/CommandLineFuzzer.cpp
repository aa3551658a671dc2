// Fuzz target for the modem's side of the line: arbitrary bytes from a DTE
// through the command-line reader, each line split into its commands and
// each command read with its arguments. Seeds: corpus/command_line/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/modemsim/at/AtCommand.h"
#include "tools/modemsim/at/AtCommandLine.h"
#include "tools/modemsim/at/AtScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace modemsim;
  AtCommandLine* reader = nullptr;
  AtCommandLine lineReader(AtCommandLine::Events{
      [](std::string_view) {},
      [&reader](const std::string& line) {
        const std::string normalized = NormalizeCommand(std::string_view(line).substr(2));
        if (const auto commands = SplitCommands(normalized)) {
          for (const std::string& command : *commands) {
            if (const auto parsed = ParseAtCommand(command)) {
              for (std::size_t i = 0; i < parsed->args.size() + 1; ++i) {
                (void)parsed->Number(i, 0);
                (void)parsed->String(i);
              }
            }
            // A prompt command: what follows is text up to Ctrl-Z or ESC.
            if (command.rfind("+CMGS", 0) == 0) reader->StartText();
          }
        }
      },
      [](const std::string&) {}, [] {}, [] {}});
  reader = &lineReader;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte, when there is one, moves the line end and backspace (S3,
  // S5) as ATS3= and ATS5= may.
  if (!bytes.empty() && (data[0] & 0x80)) lineReader.SetLineCharacters(static_cast<char>(data[0] & 0x1F), '\b');
  lineReader.Receive(bytes);
  return 0;
}
