/*
 * Turns the bytes a DTE sends into whole command lines and texts, and cuts a command line's body
 * into single commands. Receive walks a four-state machine byte by byte and reports through
 * callbacks that run inside the call; a callback may call StartText to make the bytes that follow
 * text. The state lives in members, so a line may arrive split over several calls. SplitCommands
 * is separate, keeps no state and works on a body without its "AT".
 */
#include "tools/modemsim/at/AtCommandLine.h"

#include <cctype>
#include <utility>

namespace modemsim {

namespace {
constexpr char kCtrlZ = '\x1A';  // ends SMS text
constexpr char kEsc = '\x1B';    // cancels SMS text

// isalpha is undefined for negative values, and char may be signed, hence the cast.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExtendedStart(char c) { return c == '+' || c == '_' || c == '*' || c == '$' || c == '%' || c == '^'; }
}  // namespace

void AtCommandLine::Echo(char c) {
  if (events_.echo) events_.echo(std::string_view(&c, 1));
}

void AtCommandLine::StartText() {
  state_ = State::kText;
  line_.clear();
}

void AtCommandLine::Receive(std::string_view bytes) {
  for (char c : bytes) {
    // A DTE that ends its command lines with CR LF: the LF is part of the
    // line end (S4), not the first character of the text after a prompt.
    const bool afterCr = std::exchange(afterCr_, false);
    // The flag is a member, so the LF is dropped even when it opens the next Receive call.
    if (afterCr && c == '\n') continue;
    switch (state_) {
      case State::kIdle:
        if (c == 'A' || c == 'a') {
          Echo(c);
          state_ = State::kSawA;
        }
        break;
      case State::kSawA:
        if (c == 'T' || c == 't') {
          Echo(c);
          line_.assign("AT");
          overflowed_ = false;
          state_ = State::kLine;
        } else if (c == '/') {
          Echo(c);
          state_ = State::kIdle;
          if (!last_.empty() && events_.command) events_.command(last_);
        } else if (c != 'A' && c != 'a') {
          state_ = State::kIdle;
        }
        break;
      case State::kLine:
        Echo(c);
        if (c == end_) {
          // Idle must be set before the callback: the command may end in a prompt, and a later
          // change of state would undo its StartText.
          state_ = State::kIdle;
          afterCr_ = true;
          if (overflowed_) {
            if (events_.overflow) events_.overflow();
          } else {
            last_ = line_;
            if (events_.command) events_.command(line_);
          }
        } else if (c == backspace_) {
          // The "AT" stays however many backspaces come, so a reported line has at least two
          // characters.
          if (line_.size() > 2) line_.pop_back();
        } else if (line_.size() < kMaxLine) {
          line_.push_back(c);
        } else {
          overflowed_ = true;
        }
        break;
      case State::kText:
        if (c == kCtrlZ) {
          state_ = State::kIdle;
          if (events_.text) events_.text(line_);
          line_.clear();
        } else if (c == kEsc) {
          state_ = State::kIdle;
          line_.clear();
          if (events_.cancelText) events_.cancelText();
        } else {
          Echo(c);
          if (line_.size() < 64 * 1024) line_.push_back(c);
        }
        break;
    }
  }
}

std::optional<std::vector<std::string>> SplitCommands(std::string_view body) {
  std::vector<std::string> commands;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
  };
  skipBlanks();
  while (i < body.size()) {
    const std::size_t start = i;
    const char c = body[i];
    if (IsExtendedStart(c)) {
      bool inQuotes = false;
      ++i;
      if (i == body.size() || !IsLetter(body[i])) return std::nullopt;
      // Only a semicolon outside quotes ends the command: E0+CMEE=2;+CSQ gives E0, +CMEE=2 and
      // +CSQ.
      while (i < body.size() && (inQuotes || body[i] != ';')) {
        if (body[i] == '"') inQuotes = !inQuotes;
        ++i;
      }
      if (inQuotes) return std::nullopt;
      commands.emplace_back(body.substr(start, i - start));
      if (i < body.size()) ++i;  // the ";"
    } else if (c == 'D' || c == 'd') {
      // Tested before the plain letters, as a dial string holds more than digits; no command can
      // follow it on the line.
      commands.emplace_back(body.substr(start));
      i = body.size();
    } else if (c == 'S' || c == 's') {
      ++i;
      while (i < body.size() && IsDigit(body[i])) ++i;
      if (i < body.size() && body[i] == '?') {
        ++i;
      } else if (i < body.size() && body[i] == '=') {
        ++i;
        while (i < body.size() && IsDigit(body[i])) ++i;
      } else {
        return std::nullopt;
      }
      commands.emplace_back(body.substr(start, i - start));
    } else if (IsLetter(c) || c == '&') {
      ++i;
      if (c == '&') {
        if (i == body.size() || !IsLetter(body[i])) return std::nullopt;
        ++i;
      }
      while (i < body.size() && IsDigit(body[i])) ++i;
      commands.emplace_back(body.substr(start, i - start));
    } else if (c == ';') {
      ++i;
    } else {
      return std::nullopt;
    }
    skipBlanks();
  }
  // An empty body gives an empty list, not nullopt, so a plain "AT" is valid.
  return commands;
}

}  // namespace modemsim
