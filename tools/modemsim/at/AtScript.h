// Scripts of the simulated modem: two columns, the command and its answer.
//
// Text form, one row per line:
//     # comment
//     AT+CGMR            REV 1.0|OK
//     AT+CPIN="1234"     OK
//     AT+COPS=?          @delay 2000|+COPS: (2,"Op One","Op1","26201",2)|OK
//     AT+CMGS=*          @prompt|+CMGS: 7|OK
// The command ends at the first blank outside double quotes; the answer is
// the rest of the line. Commands are compared without regard to case and
// blanks outside quotes (as a modem reads them, ITU-T V.250 5.1); a trailing
// "*" matches any rest.
//
// The answer is a list of items separated by "|":
//     text           an information line or a final result ("OK", "ERROR",
//                    "+CME ERROR: n", "+CMS ERROR: n", "NO CARRIER", ...),
//                    framed and chosen as ATV and AT+CMEE say
//     @delay N       N milliseconds pass before the next item
//     @silence       the modem does not answer the command at all
//     @prompt        the "> " prompt; the items after it answer the text that
//                    the DTE ends with Ctrl-Z (ESC cancels it: "OK")
//     @raw BYTES     bytes sent exactly as written, no framing
//     @nofinal       the row leaves out its final result on purpose (a
//                    misbehaving modem); without it such a row is refused
// Escapes in text and @raw: \r \n \t \\ \| \xHH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

struct ScriptRow {
  std::string command;
  std::string answer;
};

// Parses script text. Throws std::invalid_argument naming the line for a row
// without an answer, with a bad answer column (ParseAnswer) or without a
// final result (CheckAnswer).
std::vector<ScriptRow> ParseScript(std::string_view text);

struct AnswerItem {
  enum class Kind { kLine, kDelay, kSilence, kPrompt, kRaw, kNoFinal };
  Kind kind = Kind::kLine;
  std::string text;      // kLine, kRaw: with escapes resolved
  unsigned delayMs = 0;  // kDelay
  // kLine: a further line of the information text the line before began
  // (ITU-T V.250 5.7.1: one header before the text, a trailer after each of
  // its lines; 3GPP TS 27.005 answers such as "+CMGR: ..." CR LF "<pdu>").
  bool continued = false;
};

// Marks each information line that follows another of the same answer (no
// delay or other item between) as continuing its information text.
void JoinInformationTexts(std::vector<AnswerItem>& items);

// Parses an answer column. Throws std::invalid_argument for an unknown
// directive, a delay that is not a number or a bad escape.
std::vector<AnswerItem> ParseAnswer(std::string_view answer);

// Throws std::invalid_argument unless the answer ends its command: a final
// result, "@silence" or "@nofinal" (after "@prompt": in the answer to the
// text).
void CheckAnswer(const std::vector<AnswerItem>& items);

// Text as an answer column holds it: "|", "\\" and control characters
// escaped.
std::string EscapeAnswerText(std::string_view text);

// The command as compared: upper case and without blanks outside quotes.
std::string NormalizeCommand(std::string_view command);

// Whether command matches pattern (both compared normalized; a pattern
// ending in "*" matches any rest).
bool MatchesCommand(std::string_view pattern, std::string_view command);

// Whether a line is a final result code (ITU-T V.250 5.7.1, 3GPP TS 27.007
// 9.2, 27.005 3.2.5).
bool IsFinalResult(std::string_view line);

}  // namespace modemsim
