// CommandLine: a program's command line split into tokens, with switch lookup.
//
// Tokens are separated by blanks (0x20 only). A token that opens with a double
// quote runs to the next double quote (or the end) and loses its quotes; a
// quote anywhere else is an ordinary character. A switch is a token starting
// with "/" or "-": its name runs to the first ":" or "=", its value is the rest.
#pragma once

#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

class CommandLine : public std::vector<std::u16string> {
 public:
  // Throws std::invalid_argument("CommandLine::assign") for a null text.
  explicit CommandLine(const WCHAR* text);
  virtual ~CommandLine();

  // Replaces every token by those of the text. Throws
  // std::invalid_argument("CommandLine::assign") for a null text.
  void assign(const WCHAR* text);

  // True when the token is a switch, with its name and value; false (outputs
  // untouched) otherwise. Throws std::invalid_argument for a null token.
  static bool getArgNameAndValue(const WCHAR* token, std::u16string& name, std::u16string& value);

  // getArgNameAndValue of token `index`, which must be below size().
  bool getArg(size_type index, std::u16string& name, std::u16string& value) const;

  // The value of the first switch named exactly `name` (case-sensitive);
  // false, `value` untouched, when there is none.
  bool findArg(const std::u16string& name, std::u16string& value) const;
  bool hasArg(const std::u16string& name) const;
};
