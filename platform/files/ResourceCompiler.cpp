/*
 * Turns two small text formats into the binary bodies of Windows resources. Both compilers cut the
 * text with Lines, read fields with Number and Unescape, and stop at the first bad line with its
 * number in the error. CompileStringTable gathers the strings in a map by id and then writes them
 * out in blocks of sixteen. CompileVersionInfo collects its statements first, then builds a tree
 * of Node values whose Write lays out the nested records. The Put helpers write words low byte
 * first, on which the layout of both results rests.
 */
#include "platform/files/ResourceCompiler.h"

#include <map>

#include "platform/files/internal/Utf8.h"

namespace platform::files {
namespace {

constexpr WORD kRtString = 6;

// Empty lines are kept, so index + 1 is the line number that errors report. The views point into
// text, which must outlive them. A final newline does not produce an extra empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a whole field as decimal or 0x hex; a stray character, an empty field or a value above max
// gives nullopt. "0x" alone fails too: it is too short for the prefix test, so the x is read as a
// decimal digit.
std::optional<unsigned long> Number(std::string_view s, unsigned long max) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  unsigned long v = 0;
  for (char c : s) {
    int d = Hex(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    // Testing after each digit keeps v at or below max before the next multiplication, so a long
    // run of digits cannot wrap round to a small value.
    if (v > max) return std::nullopt;
  }
  return v;
}

std::optional<std::u16string> Unescape(std::string_view s) {
  std::string plain;
  std::u16string out;
  auto flush = [&]() -> bool {
    auto part = platform::detail::FromUtf8(plain);
    if (!part) return false;
    out += *part;
    plain.clear();
    return true;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      plain += s[i];
      continue;
    }
    // Flushing before the escape keeps the order of the text. It also refuses a UTF-8 sequence cut
    // in two by a backslash, since the piece before it must decode by itself. A backslash at the
    // end of the text fails here as well.
    if (!flush() || i + 1 >= s.size()) return std::nullopt;
    char e = s[++i];
    switch (e) {
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case '\\': out += u'\\'; break;
      case 'u': {
        // i stands on the u, so the last of the four digits is at i + 4 and must exist. Number
        // then refuses characters that are not hex.
        if (i + 4 >= s.size()) return std::nullopt;
        auto v = Number(std::string("0x") + std::string(s.substr(i + 1, 4)), 0xFFFF);
        if (!v) return std::nullopt;
        out += static_cast<char16_t>(*v);
        i += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::string At(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

void PutWord(std::vector<BYTE>& out, WORD w) {
  out.push_back(static_cast<BYTE>(w));
  out.push_back(static_cast<BYTE>(w >> 8));
}

void PutDword(std::vector<BYTE>& out, DWORD d) {
  PutWord(out, static_cast<WORD>(d));
  PutWord(out, static_cast<WORD>(d >> 16));
}

// Overwrites two bytes already in out; Node::Write uses it to fill in a length that is known only
// after the children are written.
void SetWord(std::vector<BYTE>& out, std::size_t at, std::size_t w) {
  out[at] = static_cast<BYTE>(w);
  out[at + 1] = static_cast<BYTE>(w >> 8);
}

void Align4(std::vector<BYTE>& out) {
  while (out.size() % 4) out.push_back(0);
}

// One node of VS_VERSIONINFO: wLength, wValueLength, wType, key, padding,
// value, padding, children. wValueLength counts characters for text values
// and bytes for binary ones.
struct Node {
  std::u16string key;
  std::vector<BYTE> value;
  bool text = false;
  std::vector<Node> children;

  // Writes this node and, by recursion, its children. Alignment is measured from the start of out,
  // so the root has to be written into an empty vector. A node pads before itself, not after: its
  // own length leaves out the padding that follows it, while the parent's length takes in the
  // padding between children.
  void Write(std::vector<BYTE>& out) const {
    Align4(out);
    std::size_t start = out.size();
    // Holds the place of the length that the last line of the method fills in.
    PutWord(out, 0);
    // A text value is stored as bytes, two for each unit, so halving gives characters. The
    // terminator that the caller put into value is counted.
    PutWord(out, static_cast<WORD>(text ? value.size() / 2 : value.size()));
    PutWord(out, text ? 1 : 0);
    for (char16_t c : key) PutWord(out, c);
    PutWord(out, 0);
    Align4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& child : children) child.Write(out);
    SetWord(out, start, out.size() - start);
  }
};

std::optional<std::pair<DWORD, DWORD>> Version(std::string_view s) {
  DWORD parts[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto v = Number(s.substr(0, dot), 0xFFFF);
    if (!v) return std::nullopt;
    parts[i] = static_cast<DWORD>(*v);
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return std::make_pair((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]);
}

}  // namespace

// The map does two jobs: it finds repeated ids and yields the strings in id order, so the blocks
// come out ascending.
std::optional<std::vector<ResourceInput>> CompileStringTable(std::string_view text, std::string& error) {
  std::map<WORD, std::u16string> strings;
  auto lines = Lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    if (line.empty() || line[0] == '#') continue;
    std::size_t blank = line.find(' ');
    auto id = Number(line.substr(0, blank), 0xFFFF);
    if (!id) {
      error = At(n + 1, "bad string id");
      return std::nullopt;
    }
    // Only the first blank separates id and text; further blanks belong to the string. A line
    // without a blank gives an empty string.
    auto value = Unescape(blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
    if (!value) {
      error = At(n + 1, "bad text (escape or UTF-8)");
      return std::nullopt;
    }
    // The length is stored in a 16-bit count, so a longer string could not be described.
    if (value->size() > 0xFFFF) {
      error = At(n + 1, "string too long");
      return std::nullopt;
    }
    if (!strings.emplace(static_cast<WORD>(*id), std::move(*value)).second) {
      error = At(n + 1, "string id given twice");
      return std::nullopt;
    }
  }
  std::map<WORD, std::vector<BYTE>> blocks;
  for (auto it = strings.begin(); it != strings.end();) {
    // Id 101 goes to block 101 / 16 + 1 = 7 and is entry 5 there, as (7 - 1) * 16 + 5 = 101.
    WORD block = static_cast<WORD>(it->first / 16 + 1);
    std::vector<BYTE> data;
    // All sixteen entries are written even if only one is used, because a reader finds an entry by
    // stepping over the counts before it. A missing id becomes a count of 0, just like an empty
    // string.
    for (unsigned entry = 0; entry < 16; ++entry) {
      auto found = strings.find(static_cast<WORD>((block - 1) * 16 + entry));
      const std::u16string empty;
      const std::u16string& s = found == strings.end() ? empty : found->second;
      PutWord(data, static_cast<WORD>(s.size()));
      for (char16_t c : s) PutWord(data, c);
    }
    blocks[block] = std::move(data);
    while (it != strings.end() && it->first / 16 + 1 == block) ++it;
  }
  std::vector<ResourceInput> out;
  for (auto& [block, data] : blocks) out.push_back(ResourceInput{kRtString, block, std::move(data)});
  return out;
}

// A repeated statement replaces the earlier one, except VALUE, which adds an entry; the values
// keep the order of the source.
std::optional<std::vector<BYTE>> CompileVersionInfo(std::string_view text, std::string& error) {
  std::optional<std::pair<DWORD, DWORD>> fileVersion, productVersion;
  DWORD flags = 0, os = 0x00040004, type = 1;
  std::string block = "040904e4";
  std::vector<std::pair<std::u16string, std::u16string>> values;
  auto lines = Lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    if (line.empty() || line[0] == '#') continue;
    std::size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    // Leaves the default in place when the text is not a number; the caller then reports the line.
    auto number = [&](DWORD& into) -> bool {
      auto v = Number(rest, 0xFFFFFFFFul);
      if (v) into = static_cast<DWORD>(*v);
      return v.has_value();
    };
    bool ok = true;
    if (word == "FILEVERSION") {
      ok = (fileVersion = Version(rest)).has_value();
    } else if (word == "PRODUCTVERSION") {
      ok = (productVersion = Version(rest)).has_value();
    } else if (word == "FILEFLAGS") {
      ok = number(flags);
    } else if (word == "FILEOS") {
      ok = number(os);
    } else if (word == "FILETYPE") {
      ok = number(type);
    } else if (word == "BLOCK") {
      // Exactly eight hex digits are required here, which is why the later Number call on block
      // can be dereferenced without a test.
      ok = rest.size() == 8 && Number(std::string("0x") + std::string(rest), 0xFFFFFFFFul).has_value();
      block = std::string(rest);
    } else if (word == "VALUE") {
      std::size_t sep = rest.find(' ');
      auto name = platform::detail::FromUtf8(rest.substr(0, sep));
      auto value = Unescape(sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1));
      ok = name && !name->empty() && value;
      if (ok) values.emplace_back(std::move(*name), std::move(*value));
    } else {
      error = At(n + 1, "unknown statement");
      return std::nullopt;
    }
    if (!ok) {
      error = At(n + 1, "bad " + std::string(word));
      return std::nullopt;
    }
  }
  if (!fileVersion || !productVersion) {
    error = "FILEVERSION and PRODUCTVERSION are required";
    return std::nullopt;
  }
  Node root{u"VS_VERSION_INFO", {}, false, {}};
  // The order is that of VS_FIXEDFILEINFO and must not change: 13 double words, so the root's
  // value is 52 bytes long.
  for (DWORD d : {0xFEEF04BDu, 0x00010000u, fileVersion->first, fileVersion->second, productVersion->first,
                  productVersion->second, 0x3Fu, flags, os, type, 0u, 0u, 0u}) {
    PutDword(root.value, d);
  }
  Node table{platform::detail::FromUtf8Lenient(block), {}, true, {}};
  for (auto& [name, value] : values) {
    Node s{name, {}, true, {}};
    for (char16_t c : value) PutWord(s.value, c);
    // The terminator is part of the value, so "ab" is stored with a length of 3.
    PutWord(s.value, 0);
    table.children.push_back(std::move(s));
  }
  Node strings{u"StringFileInfo", {}, true, {std::move(table)}};
  Node translation{u"Translation", {}, false, {}};
  // The block name read as hex splits into the Translation pair: 040904e4 gives the language
  // 0x0409 and then the code page 0x04E4. Both come from the same text, so the table's key and
  // Translation always agree.
  auto code = static_cast<DWORD>(*Number("0x" + block, 0xFFFFFFFFul));
  PutWord(translation.value, static_cast<WORD>(code >> 16));  // language
  PutWord(translation.value, static_cast<WORD>(code));        // code page
  Node vars{u"VarFileInfo", {}, true, {std::move(translation)}};
  root.children.push_back(std::move(strings));
  root.children.push_back(std::move(vars));
  std::vector<BYTE> out;
  root.Write(out);
  return out;
}

}  // namespace platform::files
