/*
 * Converts a tree of keys and values to the hive text and back, and maintains the lookups inside
 * each key. Serialize walks the tree depth first and gives each value the most readable form that
 * still holds its exact bytes; Parse reads line by line and attaches values to the latest key
 * header. The two halves mirror each other, so a change to a form on one side needs the same
 * change on the other. Within a key, the value list and its index of positions must change
 * together.
 */
#include "platform/registry/Hive.h"

#include <cstdio>

#include "platform/files/internal/Utf8.h"

namespace platform::registry::detail {
namespace {

constexpr std::string_view kMagic = "WANDERHAWK REGISTRY 1";

bool IsStringType(DWORD type) { return type == 1 /*REG_SZ*/ || type == 2 /*REG_EXPAND_SZ*/; }

// Folds ASCII letters and compares other bytes exactly; it serves to match the hive's root name in
// a key header.
bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Writes a fixed width with leading zeros, highest digit first: 10 with 4 digits gives 000a.
// ParseFixedHex insists on that full width.
void AppendHex(std::string& out, unsigned long long v, int digits) {
  static const char* kDigits = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kDigits[(v >> (4 * i)) & 0xF];
}

void Quote(std::string& out, std::u16string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'\\': out += "\\\\"; continue;
      case u'"': out += "\\\""; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      default: break;
    }
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool pairOk = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pairOk) {
      out += *platform::detail::ToUtf8(text.substr(i, 2));
      // Steps over the low half, which would otherwise be written a second time as a lone
      // surrogate.
      ++i;
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      out += "\\u";
      AppendHex(out, c, 4);
    } else {
      out += *platform::detail::ToUtf8(text.substr(i, 1));
    }
  }
  out += '"';
}

// "characters then exactly one terminator", with no NUL among the characters.
bool IsPlainString(const Value& v) {
  if (!IsStringType(v.type) || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  std::size_t n = v.data.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    bool zero = v.data[2 * i] == 0 && v.data[2 * i + 1] == 0;
    // The last unit must be zero and the others must not be. Bytes 41 00 00 00 pass; 41 00 fails
    // for lack of a terminator and is then written as hex.
    if (zero != (i == n - 1)) return false;
  }
  return true;
}

std::u16string DataAsText(const std::vector<BYTE>& data) {
  // Needs at least two bytes, or the subtraction wraps around; IsPlainString has checked that
  // before SerializeValue calls this.
  std::u16string s(data.size() / 2 - 1, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return s;
}

void SerializeValue(std::string& out, const Value& v) {
  // The default value has an empty name and is spelled @. ParseValueLine refuses "" as a name, so
  // there is one spelling for it.
  if (v.name.empty()) {
    out += '@';
  } else {
    Quote(out, v.name);
  }
  out += '=';
  if (IsPlainString(v)) {
    if (v.type == 2) out += "expand:";
    // A value whose size does not suit its type drops to the hex form instead: a type 4 value of 3
    // bytes becomes hex(4): with those 3 bytes, so nothing is padded or cut.
    Quote(out, DataAsText(v.data));
  } else if (v.type == 4 && v.data.size() == 4) {
    out += "dword:";
    // The cast keeps the top byte out of signed arithmetic, where a byte of 0x80 or more shifted
    // by 24 would not fit an int.
    DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    AppendHex(out, d, 8);
  } else if (v.type == 11 && v.data.size() == 8) {
    out += "qword:";
    unsigned long long q = 0;
    for (int i = 7; i >= 0; --i) q = (q << 8) | v.data[i];
    AppendHex(out, q, 16);
  } else {
    if (v.type == 3) {
      out += "hex:";
    } else {
      out += "hex(";
      char buf[16];
      std::snprintf(buf, sizeof buf, "%x", v.type);
      out += buf;
      out += "):";
    }
    for (std::size_t i = 0; i < v.data.size(); ++i) {
      // Empty data leaves nothing after the colon, which ParseHexBytes reads back as zero bytes.
      if (i) out += ',';
      AppendHex(out, v.data[i], 2);
    }
  }
  out += '\n';
}

void SerializeKey(std::string& out, const Key& key, const std::string& path) {
  out += '[';
  out += path;
  out += "]\n";
  if (key.deleteProtected) out += "!protected\n";
  // Values must come before the subkeys: Parse gives a value to the latest header, so later ones
  // would land in a child. Subkeys follow in folded-name order, which makes the output independent
  // of creation order.
  for (const auto& v : key.Values()) SerializeValue(out, v);
  out += '\n';
  for (const auto& [folded, sub] : key.subkeys) {
    SerializeKey(out, *sub, path + "\\" + *platform::detail::ToUtf8(sub->name));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted string at s[pos]; advances pos past the closing quote.
std::optional<std::u16string> Unquote(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  ++pos;
  std::u16string out;
  // Start of the plain bytes not yet converted. Whole runs between escapes go through FromUtf8 at
  // once, so a multi-byte character is not split.
  std::size_t runStart = pos;
  auto flush = [&](std::size_t end) -> bool {
    auto part = platform::detail::FromUtf8(s.substr(runStart, end - runStart));
    if (!part) return false;
    out += *part;
    return true;
  };
  while (pos < s.size()) {
    char c = s[pos];
    if (c == '"') {
      if (!flush(pos)) return std::nullopt;
      ++pos;
      return out;
    }
    // Quote writes control characters as escapes, so a raw one means the text is malformed.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      ++pos;
      continue;
    }
    // The run before the backslash is converted first to keep the order of characters; a backslash
    // with nothing after it is a fault.
    if (!flush(pos) || pos + 1 >= s.size()) return std::nullopt;
    char e = s[pos + 1];
    pos += 2;
    switch (e) {
      case '\\': out += u'\\'; break;
      case '"': out += u'"'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'u': {
        if (pos + 4 > s.size()) return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
          int d = HexDigit(s[pos + k]);
          if (d < 0) return std::nullopt;
          v = v * 16 + static_cast<unsigned>(d);
        }
        out += static_cast<char16_t>(v);
        pos += 4;
        break;
      }
      default: return std::nullopt;
    }
    // The next run begins after the escape; otherwise the escape's own characters would be
    // converted again as text.
    runStart = pos;
  }
  return std::nullopt;
}

std::optional<unsigned long long> ParseFixedHex(std::string_view s, std::size_t digits) {
  if (s.size() != digits) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view s) {
  std::vector<BYTE> out;
  if (s.empty()) return out;
  std::size_t pos = 0;
  while (true) {
    // Each round needs two digits, so "01,02" gives two bytes while "01," fails after its comma.
    if (pos + 2 > s.size()) return std::nullopt;
    int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<BYTE>(hi * 16 + lo));
    pos += 2;
    if (pos == s.size()) return out;
    if (s[pos] != ',') return std::nullopt;
    ++pos;
  }
}

// Undoes DataAsText and adds the terminator that the quoted form leaves out: "A" becomes 41 00 00
// 00.
std::vector<BYTE> TextAsData(std::u16string_view text) {
  std::vector<BYTE> data;
  data.reserve(text.size() * 2 + 2);
  for (char16_t c : text) {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Returns the fault's text, or nullopt on success. The line must not be empty, since its first
// character is read unchecked, and `v` must be fresh, since the dword and qword branches append to
// its data.
std::optional<std::string> ParseValueLine(std::string_view line, Value& v) {
  std::size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else {
    auto name = Unquote(line, pos);
    if (!name) return "bad value name";
    if (name->empty()) return "empty quoted value name";
    v.name = std::move(*name);
  }
  if (pos >= line.size() || line[pos] != '=') return "missing '='";
  std::string_view rest = line.substr(pos + 1);
  auto takeString = [&](std::string_view s, DWORD type) -> std::optional<std::string> {
    std::size_t p = 0;
    auto text = Unquote(s, p);
    // Text after the closing quote is refused here, because Unquote itself stops at that quote.
    if (!text || p != s.size()) return "bad string data";
    v.type = type;
    v.data = TextAsData(*text);
    return std::nullopt;
  };
  if (!rest.empty() && rest[0] == '"') return takeString(rest, 1);
  if (rest.starts_with("expand:")) return takeString(rest.substr(7), 2);
  if (rest.starts_with("dword:")) {
    auto d = ParseFixedHex(rest.substr(6), 8);
    if (!d) return "bad dword";
    v.type = 4;
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(*d >> (8 * i)));
    return std::nullopt;
  }
  if (rest.starts_with("qword:")) {
    auto q = ParseFixedHex(rest.substr(6), 16);
    if (!q) return "bad qword";
    v.type = 11;
    for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<BYTE>(*q >> (8 * i)));
    return std::nullopt;
  }
  std::string_view bytes;
  if (rest.starts_with("hex:")) {
    v.type = 3;
    bytes = rest.substr(4);
  } else if (rest.starts_with("hex(")) {
    std::size_t close = rest.find("):");
    // The digits start at index 4, so a close at 4 means there are none and one beyond 12 means
    // more than eight, too many for a DWORD.
    if (close == std::string_view::npos || close == 4 || close > 12) return "bad hex type";
    unsigned long long t = 0;
    for (char c : rest.substr(4, close - 4)) {
      int d = HexDigit(c);
      if (d < 0) return "bad hex type";
      t = t * 16 + static_cast<unsigned>(d);
    }
    if (t > 0xFFFFFFFFull) return "bad hex type";
    v.type = static_cast<DWORD>(t);
    bytes = rest.substr(close + 2);
  } else {
    return "unknown value form";
  }
  auto data = ParseHexBytes(bytes);
  if (!data) return "bad hex bytes";
  v.data = std::move(*data);
  return std::nullopt;
}

}  // namespace

Key* Key::Find(std::u16string_view name) const {
  auto it = subkeys.find(platform::detail::FoldCase(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

// The pointer leads into the value vector, so adding or removing a value of this key can
// invalidate it.
Value* Key::FindValue(std::u16string_view name) {
  auto it = valueIndex_.find(platform::detail::FoldCase(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

const Value* Key::FindValue(std::u16string_view name) const {
  return const_cast<Key*>(this)->FindValue(name);
}

void Key::AddValue(Value value) {
  // The size before the push is the position the value is about to take. The name must be new:
  // emplace keeps an existing index entry, which would leave the added value unreachable by name.
  valueIndex_.emplace(platform::detail::FoldCase(value.name), values_.size());
  values_.push_back(std::move(value));
}

bool Key::RemoveValue(std::u16string_view name) {
  auto it = valueIndex_.find(platform::detail::FoldCase(name));
  if (it == valueIndex_.end()) return false;
  std::size_t position = it->second;
  valueIndex_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  // Erasing shifts the later values down by one. With positions 0, 1 and 2, removing 1 turns the
  // index entry 2 into 1.
  for (auto& [folded, at] : valueIndex_) {
    if (at > position) --at;
  }
  return true;
}

std::unique_ptr<Key> Key::Clone() const {
  auto copy = std::make_unique<Key>();
  copy->name = name;
  copy->deleteProtected = deleteProtected;
  copy->values_ = values_;
  copy->valueIndex_ = valueIndex_;
  // Subkeys are owned singly, so they are cloned recursively; the copy shares nothing with the
  // source and can be edited freely.
  for (const auto& [folded, sub] : subkeys) copy->subkeys.emplace(folded, sub->Clone());
  return copy;
}

std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsValidKeyName(std::u16string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t c : name) {
    // A line break would cut the key header in two and a backslash would read as a separator. A
    // closing bracket is fine, as Parse strips just the last one on the line.
    if (c < 0x20 || c == 0x7F || c == u'\\') return false;
  }
  return platform::detail::ToUtf8(name).has_value();
}

std::string Serialize(const Key& root, std::string_view rootName) {
  std::string out(kMagic);
  out += "\n\n";
  SerializeKey(out, root, std::string(rootName));
  return out;
}

std::optional<ParseError> Parse(std::string_view text, std::string_view rootName, Key& root) {
  // The tree is emptied first and filled as lines are read, so after a fault it holds a partial
  // result that callers must discard.
  root = Key{};
  Key* current = nullptr;
  bool seenMagic = false;
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  // Folded paths of the key headers seen, to refuse a key given twice.
  std::map<std::u16string, bool> seenKeys;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (!seenMagic) {
      if (line != kMagic) return ParseError{lineNo, "not a registry hive file"};
      seenMagic = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return ParseError{lineNo, "bad key header"};
      std::string_view path = line.substr(1, line.size() - 2);
      // The root name must end the path or be followed by a backslash, so HKEY_USERS2 does not
      // pass for HKEY_USERS.
      if (!FoldedEqual(path.substr(0, rootName.size()), rootName) ||
          (path.size() > rootName.size() && path[rootName.size()] != '\\')) {
        return ParseError{lineNo, "key outside this hive"};
      }
      auto wide = platform::detail::FromUtf8(path.substr(rootName.size()));
      if (!wide) return ParseError{lineNo, "key path is not UTF-8"};
      if (!seenKeys.emplace(platform::detail::FoldCase(*wide), true).second) {
        return ParseError{lineNo, "key given twice"};
      }
      current = &root;
      std::u16string_view rest = *wide;
      if (!rest.empty()) rest.remove_prefix(1);
      std::size_t start = 0;
      while (start <= rest.size() && !rest.empty()) {
        std::size_t sep = rest.find(u'\\', start);
        if (sep == std::u16string_view::npos) sep = rest.size();
        std::u16string_view part = rest.substr(start, sep - start);
        // Stricter than SplitPath: a doubled or trailing backslash gives an empty part, which is a
        // fault here.
        if (!IsValidKeyName(part)) return ParseError{lineNo, "bad key name"};
        Key* next = current->Find(part);
        // A parent without a header yet is made on the way. It is not entered in seenKeys, so its
        // own header may still follow.
        if (!next) {
          auto made = std::make_unique<Key>();
          made->name = std::u16string(part);
          next = made.get();
          current->subkeys.emplace(platform::detail::FoldCase(part), std::move(made));
        }
        current = next;
        start = sep + 1;
        if (sep == rest.size()) break;
      }
      continue;
    }
    if (!current) return ParseError{lineNo, "value outside a key"};
    if (line == "!protected") {
      current->deleteProtected = true;
      continue;
    }
    Value v;
    if (auto fault = ParseValueLine(line, v)) return ParseError{lineNo, *fault};
    if (current->FindValue(v.name)) return ParseError{lineNo, "value given twice"};
    current->AddValue(std::move(v));
  }
  if (!seenMagic) return ParseError{lineNo, "empty file"};
  return std::nullopt;
}

}  // namespace platform::registry::detail
