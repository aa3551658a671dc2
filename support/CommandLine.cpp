/*
 * Splits a command line into tokens and reads switches from them. assign fills the vector base in
 * order of appearance, and the lookups scan those tokens afresh each time, so changes made through
 * the vector interface count at once.
 */
#include "support/CommandLine.h"

#include <stdexcept>

CommandLine::CommandLine(const WCHAR* text) { assign(text); }

CommandLine::~CommandLine() = default;

void CommandLine::assign(const WCHAR* text) {
  if (text == nullptr) throw std::invalid_argument("CommandLine::assign");
  // Comes after the null check, so a refused call keeps the old tokens.
  clear();
  std::u16string_view line(text);
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && line[pos] == u' ') ++pos;
    if (pos == line.size()) break;
    char16_t endMark = u' ';
    if (line[pos] == u'"') {
      endMark = u'"';
      ++pos;
    }
    std::size_t end = line.find(endMark, pos);
    if (end == std::u16string_view::npos) end = line.size();
    emplace_back(line.substr(pos, end - pos));
    // For "a b"c the first token is a b, and c follows as its own token without a blank. An empty
    // pair of quotes gives an empty token.
    pos = end == line.size() ? end : end + 1;  // the end mark belongs to no token
  }
}

bool CommandLine::getArgNameAndValue(const WCHAR* token, std::u16string& name, std::u16string& value) {
  if (token == nullptr) throw std::invalid_argument("CommandLine::getArgNameAndValue");
  std::u16string_view t(token);
  if (t.empty() || (t[0] != u'/' && t[0] != u'-')) return false;
  // Only the first separator splits: /a:b=c gives name a and value b=c.
  std::size_t sep = t.find_first_of(u":=", 1);
  if (sep == std::u16string_view::npos) {
    name.assign(t.substr(1));
    value.clear();
  } else {
    name.assign(t.substr(1, sep - 1));
    value.assign(t.substr(sep + 1));
  }
  return true;
}

bool CommandLine::getArg(size_type index, std::u16string& name, std::u16string& value) const {
  return getArgNameAndValue((*this)[index].c_str(), name, value);
}

bool CommandLine::findArg(const std::u16string& wanted, std::u16string& value) const {
  // Parsing writes to these locals, so switches that do not match leave the caller's value alone.
  std::u16string name, found;
  for (const std::u16string& token : *this) {
    if (getArgNameAndValue(token.c_str(), name, found) && name == wanted) {
      value = found;
      return true;
    }
  }
  return false;
}

bool CommandLine::hasArg(const std::u16string& name) const {
  std::u16string ignored;
  return findArg(name, ignored);
}
