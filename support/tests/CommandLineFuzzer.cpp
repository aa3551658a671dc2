// Splits arbitrary text (UTF-16, little-endian pairs) as a program's command
// line and looks at every token as a switch: what a user or a shortcut can
// put on the command line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;  // the text ends at its terminator
    text.push_back(c);
  }
  CommandLine line(text.c_str());
  std::size_t characters = 0;
  for (CommandLine::size_type i = 0; i < line.size(); ++i) {
    std::u16string name;
    std::u16string value;
    if (line.getArg(i, name, value) && name.size() + value.size() >= line[i].size()) __builtin_trap();
    characters += line[i].size();
  }
  // Tokens only ever lose blanks and quotes.
  if (characters > text.size()) __builtin_trap();
  std::u16string value;
  (void)line.findArg(u"log", value);
  (void)line.hasArg(u"c");
  return 0;
}
