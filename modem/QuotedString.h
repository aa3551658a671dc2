// A double-quoted text operand of a command or an answer, with the coding in
// which it travels.
#pragma once

#include <string>

#include "platform/core/WinTypes.h"

namespace GSM {

struct QuotedString {
  enum Coding : INT {
    kPlain = 0,      // the text itself (GSM characters on the line)
    kUcs2 = 1,       // hexadecimal UCS2, untagged
    kSimTagged = 2,  // the SIM's tagged hexadecimal coding with its coding byte
    kIra = 3,        // the text itself in IRA: the command's quoted texts go byte for byte
  };

  explicit QuotedString(std::u16string& text, bool absentAllowed = false, INT textCoding = kPlain)
      : target(text), mayBeAbsent(absentAllowed ? 1 : 0), coding(textCoding) {}

  std::u16string& target;  // the text sent, or the text read
  std::u16string temp;     // the coded form
  INT mayBeAbsent;         // reading: no quote yields empty text instead of failing
  INT coding;
};

}  // namespace GSM
