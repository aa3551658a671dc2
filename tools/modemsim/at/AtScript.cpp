/*
 * Reads modem scripts and holds the rules by which commands and answers are compared. ParseScript
 * cuts each line into a command and an answer and runs ParseAnswer and CheckAnswer on the answer
 * just to refuse a bad row; the row itself keeps the answer as text. ParseAnswer splits the column
 * at "|" first and resolves escapes afterwards, so an escaped bar stays inside its item. The
 * functions share no state, and bad script text is reported with std::invalid_argument.
 */
#include "tools/modemsim/at/AtScript.h"

#include <cctype>
#include <stdexcept>

namespace modemsim {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The "\r" is stripped as well, so scripts with CR LF line ends read the same. The result is a
// view into the argument and lives no longer than its text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs on one item at a time, after SplitItems. Unknown escapes throw instead of passing through,
// so a typing error in a script shows up at parsing.
std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i == s.size()) throw std::invalid_argument("answer ends inside an escape");
    switch (s[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case '|': out.push_back('|'); break;
      case 'x': {
        // A digit past the end counts as -1, so "\x4" at the end of an item is refused, not read
        // out of bounds. "\x41" gives 4 * 16 + 1 = 65, the letter A.
        const int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) throw std::invalid_argument("bad \\x escape in answer");
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        throw std::invalid_argument(std::string("unknown escape \\") + s[i] + " in answer");
    }
  }
  return out;
}

// Splits at "|" that is not escaped.
std::vector<std::string_view> SplitItems(std::string_view s) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Steps over the character after a backslash and leaves both in place for Unescape: "a\|b|OK"
    // gives "a\|b" and "OK".
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '|') {
      items.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest after the last bar is an item even when empty, so the result has at least one item.
  items.push_back(s.substr(start));
  return items;
}

}  // namespace

std::vector<ScriptRow> ParseScript(std::string_view text) {
  std::vector<ScriptRow> rows;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    bool inQuotes = false;
    std::size_t split = 0;
    // Blanks inside quotes belong to the command. A quote left open runs to the end of the line,
    // which leaves no answer, and the row is refused below.
    while (split < line.size() && (inQuotes || !IsBlank(line[split]))) {
      if (line[split] == '"') inQuotes = !inQuotes;
      ++split;
    }
    const std::string_view answer = Trim(line.substr(split));
    if (answer.empty()) {
      throw std::invalid_argument("script line " + std::to_string(number) + ": a command without an answer");
    }
    try {
      CheckAnswer(ParseAnswer(answer));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("script line " + std::to_string(number) + ": " + e.what());
    }
    rows.push_back(ScriptRow{std::string(line.substr(0, split)), std::string(answer)});
  }
  return rows;
}

std::vector<AnswerItem> ParseAnswer(std::string_view answer) {
  std::vector<AnswerItem> items;
  for (std::string_view raw : SplitItems(answer)) {
    std::string_view item = Trim(raw);
    AnswerItem parsed;
    if (item.substr(0, 1) != "@") {
      // Trimming came before this, so a blank written as "\x20" at either end of the text
      // survives.
      parsed.text = Unescape(item);
    } else if (item.substr(0, 7) == "@delay ") {
      const std::string_view digits = Trim(item.substr(7));
      // Nine digits reach 999999999, which fits a 32-bit unsigned, so the sum below cannot
      // overflow.
      if (digits.empty() || digits.size() > 9) throw std::invalid_argument("bad delay in answer");
      unsigned value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') throw std::invalid_argument("bad delay in answer");
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      parsed.kind = AnswerItem::Kind::kDelay;
      parsed.delayMs = value;
    } else if (item == "@silence") {
      parsed.kind = AnswerItem::Kind::kSilence;
    } else if (item == "@nofinal") {
      parsed.kind = AnswerItem::Kind::kNoFinal;
    } else if (item == "@prompt") {
      parsed.kind = AnswerItem::Kind::kPrompt;
    } else if (item.substr(0, 5) == "@raw ") {
      parsed.kind = AnswerItem::Kind::kRaw;
      // Cut from the untrimmed item, because blanks at the end are bytes to send: "@raw A |OK"
      // sends "A" and a blank.
      parsed.text = Unescape(raw.substr(raw.find("@raw ") + 5));
    } else {
      throw std::invalid_argument("unknown answer directive " + std::string(item));
    }
    items.push_back(std::move(parsed));
  }
  return items;
}

void CheckAnswer(const std::vector<AnswerItem>& items) {
  bool ended = false;
  for (const AnswerItem& item : items) {
    switch (item.kind) {
      // A final result before the prompt does not count: "OK|@prompt" is refused, "@prompt|OK"
      // passes.
      case AnswerItem::Kind::kPrompt: ended = false; break;  // the text's answer must end too
      case AnswerItem::Kind::kSilence:
      case AnswerItem::Kind::kNoFinal: ended = true; break;
      case AnswerItem::Kind::kLine:
        if (IsFinalResult(item.text)) ended = true;
        break;
      default: break;
    }
  }
  if (!ended) throw std::invalid_argument("an answer without a final result (mark it with @nofinal)");
}

// Control bytes become two hex digits: 0x1A is written "\x1A". Bytes from 0x80 up pass unchanged.
std::string EscapeAnswerText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '|' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  // A leading "@" would read as a directive.
  if (!out.empty() && out[0] == '@') out.replace(0, 1, "\\x40");
  return out;
}

std::string NormalizeCommand(std::string_view command) {
  std::string out;
  bool inQuotes = false;
  for (char c : command) {
    if (c == '"') inQuotes = !inQuotes;
    if (!inQuotes && IsBlank(c)) continue;
    out.push_back(inQuotes ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

bool MatchesCommand(std::string_view pattern, std::string_view command) {
  const std::string p = NormalizeCommand(pattern);
  const std::string c = NormalizeCommand(command);
  // With the pattern "AT+CMGS=*" the first 8 characters must agree; a shorter command does not
  // match.
  if (!p.empty() && p.back() == '*') return c.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
  return p == c;
}

// In "A|B|@delay 5|C|OK" just B is marked: A comes first, and the delay makes C start a new text.
void JoinInformationTexts(std::vector<AnswerItem>& items) {
  bool afterLine = false;
  for (AnswerItem& item : items) {
    const bool line = item.kind == AnswerItem::Kind::kLine && !IsFinalResult(item.text);
    if (line) item.continued = afterLine;
    afterLine = line;
  }
}

bool IsFinalResult(std::string_view line) {
  static constexpr std::string_view kWhole[] = {"OK", "ERROR", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
  for (std::string_view w : kWhole) {
    if (line == w) return true;
  }
  // Compared by prefix because more may follow, such as a rate after CONNECT or the error number.
  return line.substr(0, 7) == "CONNECT" || line.substr(0, 12) == "+CME ERROR: " || line.substr(0, 12) == "+CMS ERROR: ";
}

}  // namespace modemsim
