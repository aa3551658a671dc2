/*
 * Turns the text of one AT command into a name, a form and its values, or nullopt when it is
 * malformed. ParseAtCommand looks at the first character and takes one of three paths: extended, S
 * register or basic. Extended set commands pass the text after "=" to Values, which builds the
 * argument list, while the other two paths read a single number with Digits. Handlers then fetch
 * arguments through Number and String, which check the kind recorded during parsing. No state is
 * kept between calls.
 */
#include "tools/modemsim/at/AtCommand.h"

#include <algorithm>
#include <cctype>

namespace modemsim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExtendedStart(char c) { return c == '+' || c == '_' || c == '*' || c == '$' || c == '%' || c == '^'; }
bool IsNameChar(char c) {
  // V.250 5.4.1: letters, digits and "!", "%", "-", ".", "/", ":", "_".
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '!' || c == '%' || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

// Digits into a number, at most 9 of them so that it fits.
std::optional<long> Digits(std::string_view s) {
  // The limit counts characters, so leading zeros use it up too. The largest result, 999999999,
  // fits a 32-bit long.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Returns -1 for other characters, so callers test for >= 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes a string constant stands for (V.250 5.4.2.2): a backslash and two
// hexadecimal digits are the byte they give. A backslash without two digits
// behind it stands for itself, as for a client that does not escape it.
std::string StringConstant(std::string_view quoted) {
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size() && HexDigit(quoted[i + 1]) >= 0 && HexDigit(quoted[i + 2]) >= 0) {
      // For \5C this is 5 * 16 + 12 = 92, the backslash itself.
      bytes.push_back(static_cast<char>(HexDigit(quoted[i + 1]) * 16 + HexDigit(quoted[i + 2])));
      i += 2;
    } else {
      bytes.push_back(quoted[i]);
    }
  }
  return bytes;
}

// Yields one value more than there are separating commas: empty text gives one kEmpty value, and
// 1,,"a" gives a number, a kEmpty and a string.
std::optional<std::vector<AtValue>> Values(std::string_view s) {
  std::vector<AtValue> values;
  std::size_t i = 0;
  for (;;) {
    AtValue v;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '"') {
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      v.kind = AtValue::Kind::kString;
      v.text = StringConstant(s.substr(i + 1, close - i - 1));
      i = close + 1;
      while (i < s.size() && s[i] == ' ') ++i;
      // After the closing quote just spaces may come before the comma or the end.
      if (i < s.size() && s[i] != ',') return std::nullopt;
    } else {
      // The last value has no comma, and min turns npos into the end of the text.
      const std::size_t comma = std::min(s.find(',', i), s.size());
      std::string_view token = s.substr(i, comma - i);
      while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
      i = comma;
      if (!token.empty()) {
        v.text = std::string(token);
        if (auto n = Digits(token)) {
          v.kind = AtValue::Kind::kNumber;
          v.number = *n;
        } else if (std::all_of(token.begin(), token.end(), [](char c) { return IsDigit(c); })) {
          return std::nullopt;  // a number too long to keep
        } else {
          v.kind = AtValue::Kind::kWord;
        }
      }
    }
    values.push_back(std::move(v));
    // Stopping before the comma is skipped lets a trailing comma add a last empty value: "1,"
    // gives two.
    if (i >= s.size()) break;
    ++i;  // the comma
  }
  return values;
}

}  // namespace

// A nullopt fallback makes a missing argument look the same as one of the wrong kind; callers that
// must tell them apart use Has.
std::optional<long> AtCommand::Number(std::size_t i, std::optional<long> fallback) const {
  if (!Has(i)) return fallback;
  if (args[i].kind != AtValue::Kind::kNumber) return std::nullopt;
  return args[i].number;
}

std::optional<std::string> AtCommand::String(std::size_t i) const {
  if (i >= args.size() || args[i].kind != AtValue::Kind::kString) return std::nullopt;
  return args[i].text;
}

std::optional<AtCommand> ParseAtCommand(std::string_view c) {
  AtCommand cmd;
  if (c.empty()) return std::nullopt;
  if (IsExtendedStart(c[0])) {
    std::size_t i = 1;
    while (i < c.size() && IsNameChar(c[i])) ++i;
    // A prefix character alone is no command.
    if (i == 1) return std::nullopt;
    cmd.name = std::string(c.substr(0, i));
    const std::string_view rest = c.substr(i);
    if (rest.empty()) {
      cmd.form = AtCommand::Form::kAction;
    } else if (rest == "?") {
      cmd.form = AtCommand::Form::kRead;
    } else if (rest == "=?") {
      cmd.form = AtCommand::Form::kTest;
    } else if (rest[0] == '=') {
      cmd.form = AtCommand::Form::kSet;
      // "=" with nothing behind it still gives one argument, a kEmpty one, so Has(0) is false
      // while args is not empty.
      auto values = Values(rest.substr(1));
      if (!values) return std::nullopt;
      cmd.args = std::move(*values);
    } else {
      return std::nullopt;
    }
    return cmd;
  }
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
  // Refuses dial commands and anything that starts with neither a letter nor "&".
  if (first == 'D' || !std::isalpha(static_cast<unsigned char>(first))) {
    if (first != '&') return std::nullopt;
  }
  // From here i is the length of the name: 1 for a letter, 2 for "&" and a letter.
  std::size_t i = 1;
  if (first == '&') {
    if (c.size() < 2 || !std::isalpha(static_cast<unsigned char>(c[1]))) return std::nullopt;
    i = 2;
  }
  if (first == 'S') {
    while (i < c.size() && IsDigit(c[i])) ++i;
    // i counts the S as well, so 4 means three digits; a bare S is refused.
    if (i == 1 || i > 4) return std::nullopt;  // S0 to S999
    cmd.name = std::string(c.substr(0, i));
    const std::string_view rest = c.substr(i);
    if (rest == "?") {
      cmd.form = AtCommand::Form::kRead;
    } else if (!rest.empty() && rest[0] == '=') {
      cmd.form = AtCommand::Form::kSet;
      // V.250 6.1.1: a value left out is 0.
      auto v = rest.size() == 1 ? std::optional<long>(0) : Digits(rest.substr(1));
      if (!v) return std::nullopt;
      cmd.basicValue = *v;
    } else {
      return std::nullopt;
    }
    return cmd;
  }
  cmd.name = std::string(c.substr(0, i));
  for (char& ch : cmd.name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string_view rest = c.substr(i);
  if (!rest.empty()) {
    // E0 gives name "E" with basicValue 0, while a bare E keeps -1. Anything but digits after the
    // name, as in "E?", is refused.
    auto v = Digits(rest);
    if (!v) return std::nullopt;
    cmd.basicValue = *v;
  }
  return cmd;
}

}  // namespace modemsim
