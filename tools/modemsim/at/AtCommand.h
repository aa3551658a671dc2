// One command of a command line, read as ITU-T V.250 5.3 and 5.4 define it:
// a basic command (a letter or "&" and a letter, an optional number; "S" n
// with "=" value or "?") or an extended command (a prefix character and a
// name, then nothing (action), "?" (read), "=?" (test) or "=" and a list of
// values separated by commas (set)). Values are decimal numbers, strings in
// double quotes or left out. A string constant is taken as the bytes it
// stands for (V.250 5.4.2.2): the quotes are taken off, and a backslash with
// two hexadecimal digits is the byte they give ("a\5Cb" is a backslash
// between two letters, "a\22b" a quote); a backslash without two digits
// behind it stands for itself.
//
// Pure: no state, no I/O. The command handlers read their arguments with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

struct AtValue {
  enum class Kind { kEmpty, kNumber, kString, kWord };
  Kind kind = Kind::kEmpty;
  std::string text;   // kString: the bytes it stands for; kNumber, kWord: as written
  long number = 0;    // kNumber
};

struct AtCommand {
  enum class Form { kAction, kRead, kTest, kSet };
  std::string name;  // upper case: "E", "&C", "S7", "+COPS", "_OSSYS", "*MRINFO"
  Form form = Form::kAction;
  // Basic commands: the number after the name (-1 when none was written);
  // "S" n=v: v. Extended set commands: the values.
  long basicValue = -1;
  std::vector<AtValue> args;

  // Argument i as a number; fallback when it was left out; nullopt when it is
  // there but no number (or out of range).
  std::optional<long> Number(std::size_t i, std::optional<long> fallback = std::nullopt) const;
  // Argument i as a quoted string; nullopt when left out or unquoted.
  std::optional<std::string> String(std::size_t i) const;
  bool Has(std::size_t i) const { return i < args.size() && args[i].kind != AtValue::Kind::kEmpty; }
};

// Reads one command as SplitCommands (AtCommandLine.h) returned it, in upper
// case outside quotes; nullopt when it is not a well-formed command (an open
// quote, a number too long, characters after a string, a dial command).
std::optional<AtCommand> ParseAtCommand(std::string_view command);

}  // namespace modemsim
