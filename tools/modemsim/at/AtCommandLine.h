// The DTE's side of the line as a modem reads it (ITU-T V.250 5.2): a
// command line begins with "AT" (either case) and ends with S3 (CR);
// characters before the "A" are ignored, S5 (BS) deletes the last character,
// "A/" repeats the last command line. After a "> " prompt the line carries
// text up to Ctrl-Z (send) or ESC (cancel), 3GPP TS 27.005 3.5.1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

class AtCommandLine {
 public:
  struct Events {
    std::function<void(std::string_view echo)> echo;         // bytes to echo (when echo is on)
    std::function<void(const std::string& line)> command;    // a whole command line, "AT" included
    std::function<void(const std::string& text)> text;       // text ended with Ctrl-Z
    std::function<void()> cancelText;                        // text cancelled with ESC
    std::function<void()> overflow;                          // a command line too long to keep
  };

  static constexpr std::size_t kMaxLine = 2048;

  explicit AtCommandLine(Events events) : events_(std::move(events)) {}

  void Receive(std::string_view bytes);
  // The line end (S3) and backspace (S5) characters, V.250 6.2.1 and 6.2.3.
  void SetLineCharacters(char end, char backspace) {
    end_ = end;
    backspace_ = backspace;
  }
  // The next bytes are text for the prompt just sent.
  void StartText();
  bool InText() const { return state_ == State::kText; }

 private:
  enum class State { kIdle, kSawA, kLine, kText };

  void Echo(char c);

  Events events_;
  State state_ = State::kIdle;
  std::string line_;
  std::string last_;
  bool overflowed_ = false;
  bool afterCr_ = false;
  char end_ = '\r';
  char backspace_ = '\b';  // the last byte ended a command line: an LF now belongs to it
};

// Splits the body of a command line (after "AT") into its commands: basic
// commands (a letter or "&" and a letter with an optional number; "S" n with
// "=" value or "?"; "D" up to the end of the line) and extended commands
// ("+", "_", "*", "$", "%", "^" and a name, up to ";" outside quotes). Each
// command is returned as written, without "AT"; nullopt for a body that is
// not a sequence of commands.
std::optional<std::vector<std::string>> SplitCommands(std::string_view body);

}  // namespace modemsim
