// Fuzz target for the script reader: arbitrary script text read into rows,
// every answer column parsed and checked, every command matched against the
// others as the modem looks rows up. Seeds: corpus/script/.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tools/modemsim/at/AtScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace modemsim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto rows = ParseScript(text);
    for (const ScriptRow& row : rows) {
      for (const AnswerItem& item : ParseAnswer(row.answer)) (void)EscapeAnswerText(item.text);
      for (const ScriptRow& other : rows) (void)MatchesCommand(row.command, other.command);
    }
  } catch (const std::invalid_argument&) {
    // A refused script is an answer too.
  }
  return 0;
}
