/*
 * Compiles a text script of dialogs, menus and toolbars into binary resources, and writes dialog
 * and menu templates back as script text. CompileResourceScript cuts the text into Line objects,
 * each a token list with a cursor, then hands the line vector and a shared index to Dialog,
 * MenuItems or ToolBar. These consume tokens through small readers such as NumberOf, Style and
 * String and return a template, which an encoder turns into bytes. An error at any depth is thrown
 * as Fail and caught in CompileResourceScript alone. The Format functions need no parsing state
 * and build their output directly.
 */
#include "platform/files/ResourceScript.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "platform/files/internal/Utf8.h"

namespace platform::files {
namespace {

constexpr WORD kRtMenu = 4;
constexpr WORD kRtDialog = 5;
constexpr WORD kRtToolBar = 241;

// Style and id names a script may use, with their Windows values.
const std::map<std::string, DWORD>& Names() {
  // Built on the first call and shared afterwards. The lookup is case-sensitive, and the names
  // form one flat set: NumberOf accepts any of them wherever a number may stand. Several names
  // share a value, such as WS_GROUP and WS_MINIMIZEBOX, so a value cannot be turned back into one
  // name.
  static const std::map<std::string, DWORD> names = {
      {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
      {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
      {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
      {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
      {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000},
      {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
      {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4},
      {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80},
      {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTROLPARENT", 0x10000},
      {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
      {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
      {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
      {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
      {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
      {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
      {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
      {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400},
      {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000},
      {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
      {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
      {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
      {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
      {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
      {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400},
      {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000},
      {"LVS_REPORT", 0x1}, {"LVS_SINGLESEL", 0x4}, {"LVS_SHOWSELALWAYS", 0x8}, {"LVS_SORTASCENDING", 0x10},
      {"LVS_SORTDESCENDING", 0x20}, {"LVS_ALIGNLEFT", 0x800}, {"LVS_NOCOLUMNHEADER", 0x4000},
      {"LVS_NOSORTHEADER", 0x8000}, {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_MULTIPLESEL", 0x8},
      {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_HASSTRINGS", 0x40}, {"LBS_NOINTEGRALHEIGHT", 0x100},
      {"LBS_EXTENDEDSEL", 0x800}, {"PBS_SMOOTH", 0x1}, {"PBS_MARQUEE", 0x8}, {"SBARS_SIZEGRIP", 0x100},
      {"SBT_TOOLTIPS", 0x800}, {"TBSTYLE_TOOLTIPS", 0x100}, {"TBSTYLE_FLAT", 0x800}, {"TBSTYLE_LIST", 0x1000},
      {"TBSTYLE_TRANSPARENT", 0x8000}, {"CCS_TOP", 0x1}, {"CCS_BOTTOM", 0x3}, {"CCS_NORESIZE", 0x4},
      {"CCS_NOPARENTALIGN", 0x8}, {"CCS_NODIVIDER", 0x40}, {"TTS_ALWAYSTIP", 0x1}, {"TTS_NOPREFIX", 0x2},
      {"LWS_TRANSPARENT", 0x1},
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7},
      {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF}};
  return names;
}

// WS_CHILD and WS_VISIBLE, the base style of every control that Control builds; a script removes a
// bit with NOT.
constexpr DWORD kChildVisible = 0x40000000 | 0x10000000;
constexpr DWORD kTabStop = 0x00010000;
constexpr DWORD kGroup = 0x00020000;
constexpr DWORD kBorder = 0x00800000;

// What a short control statement stands for. hasText tells whether the statement begins with a
// text; EDITTEXT has none and starts with its id.
struct Keyword {
  const char* className;
  DWORD style;
  bool hasText;
};

// The controls a keyword stands for, with the styles Windows' resource
// compiler gives them.
const std::map<std::string, Keyword>& Keywords() {
  // These styles are combined with kChildVisible in Control. DEFPUSHBUTTON, for example, ends up
  // as 0x1 | 0x00010000 | 0x50000000 = 0x50010001.
  static const std::map<std::string, Keyword> keywords = {
      {"LTEXT", {"Static", 0x0 | kGroup, true}},
      {"CTEXT", {"Static", 0x1 | kGroup, true}},
      {"RTEXT", {"Static", 0x2 | kGroup, true}},
      {"ICON", {"Static", 0x3, true}},
      {"PUSHBUTTON", {"Button", 0x0 | kTabStop, true}},
      {"DEFPUSHBUTTON", {"Button", 0x1 | kTabStop, true}},
      {"CHECKBOX", {"Button", 0x2 | kTabStop, true}},
      {"AUTOCHECKBOX", {"Button", 0x3 | kTabStop, true}},
      {"RADIOBUTTON", {"Button", 0x4, true}},
      {"STATE3", {"Button", 0x5 | kTabStop, true}},
      {"AUTO3STATE", {"Button", 0x6 | kTabStop, true}},
      {"GROUPBOX", {"Button", 0x7, true}},
      {"AUTORADIOBUTTON", {"Button", 0x9, true}},
      {"EDITTEXT", {"Edit", 0x0 | kBorder | kTabStop, false}},
  };
  return keywords;
}

enum class Kind { Word, Number, String, Comma, Bar };

// kind decides which of the other fields carries the value. A string keeps its decoded UTF-16 text
// in str, a number its signed value in number.
struct Token {
  Kind kind;
  std::string text;    // words
  long long number = 0;
  std::u16string str;  // strings
};

// The tokens of one script line with a read position that only moves forward. The parsing
// functions take it by reference, so each goes on where the one before stopped. The line number is
// kept for error messages.
class Line {
 public:
  Line(std::vector<Token> tokens, std::size_t number) : tokens_(std::move(tokens)), number_(number) {}
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  const Token* Peek() const { return AtEnd() ? nullptr : &tokens_[pos_]; }
  bool PeekWord(const char* word) const { return Peek() && Peek()->kind == Kind::Word && Peek()->text == word; }
  std::size_t number() const { return number_; }
  // Moves past the token it returns without testing for the end, so a token must remain. The
  // reference stays valid because the token list does not change after construction.
  const Token& Take() { return tokens_[pos_++]; }
  // Takes a comma if one is next and otherwise leaves the position alone. This lets callers use it
  // as the test for an optional field.
  bool Comma() {
    if (Peek() && Peek()->kind == Kind::Comma) {
      ++pos_;
      return true;
    }
    return false;
  }
  const std::vector<Token>& tokens() const { return tokens_; }

 private:
  std::vector<Token> tokens_;
  std::size_t number_;
  std::size_t pos_ = 0;
};

// The exception type for script errors. It carries the finished message, line number included, and
// CompileResourceScript turns it into its error result.
struct Fail {
  std::string what;
};

[[noreturn]] void Throw(const Line& line, const std::string& what) {
  throw Fail{"line " + std::to_string(line.number()) + ": " + what};
}

// Splits one line into tokens or throws Fail. Words, numbers and strings are told apart by their
// first character, with a minus sign counting as a number only if a digit follows. Since it sees a
// single line, a string cannot run over a line end.
std::vector<Token> Tokenize(std::string_view s, std::size_t lineNo) {
  std::vector<Token> out;
  auto fail = [&](const std::string& what) { throw Fail{"line " + std::to_string(lineNo) + ": " + what}; };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == ',') {
      out.push_back({Kind::Comma, ",", 0, {}});
      ++i;
    } else if (c == '|') {
      out.push_back({Kind::Bar, "|", 0, {}});
      ++i;
    } else if (c == '"') {
      std::string raw;
      std::u16string wide;
      auto flush = [&] {
        auto part = platform::detail::FromUtf8(raw);
        if (!part) fail("string is not UTF-8");
        wide += *part;
        raw.clear();
      };
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          // A doubled quote inside a string is one quote character, so "a""b" reads as a"b. It has
          // to be tested before the quote is taken as the end.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            raw += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        if (s[i] == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          if (e == 'n') raw += '\n';
          else if (e == 'r') raw += '\r';
          else if (e == 't') raw += '\t';
          else if (e == '\\') raw += '\\';
          else if (e == '"') raw += '"';
          else if (e == 'u') {
            unsigned v = 0;
            // Exactly four hex digits are read, from i + 2 to i + 5; one that is missing or not
            // hex ends the parse.
            for (std::size_t k = i + 2; k < i + 6; ++k) {
              if (k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[k]))) fail("bad \\u escape");
              v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(s[k])) ? s[k] - '0' : std::tolower(s[k]) - 'a' + 10);
            }
            // The bytes gathered so far have to go into wide before the escaped unit, or the text
            // would come out in the wrong order.
            flush();
            wide += static_cast<char16_t>(v);
            i += 6;
            continue;
          } else fail(std::string("unknown escape \\") + e);
          i += 2;
          continue;
        }
        raw += s[i++];
      }
      if (!closed) fail("string without its closing quote");
      flush();
      out.push_back({Kind::String, {}, 0, wide});
    } else if ((c >= '0' && c <= '9') || (c == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      bool negative = c == '-';
      if (negative) ++i;
      std::size_t start = i;
      int base = 10;
      // The prefix is skipped and start moved behind it, so "0x" with nothing after it is caught
      // below as a number without digits.
      if (s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
        start = i;
      }
      long long v = 0;
      // Hex digits are accepted in either base so that "12A" is reported as a bad digit and not
      // split into a number and a word.
      while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
        int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (std::tolower(s[i]) - 'a' + 10);
        if (d >= base) fail("bad digit in a number");
        v = v * base + d;
        // Checked at each digit, so v cannot overflow on long input. The limit applies before the
        // sign, and values up to 0xFFFFFFFF are allowed because styles use all 32 bits.
        if (v > 0xFFFFFFFFll) fail("number too large");
        ++i;
      }
      if (i == start) fail("number without digits");
      // Refuses letters or an underscore stuck to a number, such as "12px", which would otherwise
      // become two tokens.
      if (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) fail("bad number");
      out.push_back({Kind::Number, {}, negative ? -v : v, {}});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      std::size_t start = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '#')) ++i;
      out.push_back({Kind::Word, std::string(s.substr(start, i - start)), 0, {}});
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
  }
  return out;
}

// Keeps the lines that hold something, with their numbers in the source. Blank and comment lines
// are dropped but still counted, so messages point to the right place. A kept line has at least
// one token, because its first non-blank character either starts one or makes Tokenize throw.
std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0, number = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    // Comments are recognised only at the start of a line. A "//" after a statement reaches
    // Tokenize and is refused as an unexpected character.
    bool comment = first == std::string_view::npos || line[first] == '#' || line.substr(first, 2) == "//";
    if (!comment) lines.emplace_back(Tokenize(line, number), number);
    if (end == text.size()) break;
    pos = end + 1;
  }
  return lines;
}

// Accepts a literal or a name from Names(). The token is taken only if it fits, and what goes into
// the message for one that is missing or wrong.
long long NumberOf(Line& line, const char* what) {
  const Token* t = line.Peek();
  if (!t) Throw(line, std::string("missing ") + what);
  if (t->kind == Kind::Number) return line.Take().number;
  if (t->kind == Kind::Word) {
    auto it = Names().find(t->text);
    if (it != Names().end()) {
      line.Take();
      return it->second;
    }
  }
  Throw(line, std::string("expected a number for ") + what);
}

// Templates keep positions and sizes as 16-bit signed values; a larger one is refused here, as the
// cast would silently change it.
short Coordinate(Line& line, const char* what) {
  long long v = NumberOf(line, what);
  if (v < -32768 || v > 32767) Throw(line, std::string(what) + " out of range");
  return static_cast<short>(v);
}

// -1 and IDC_STATIC both end as 0xFFFFFFFF: the first through the cast, the second because its
// table value is already that.
DWORD Id(Line& line) {
  long long v = NumberOf(line, "the id");
  if (v < -1) Throw(line, "id out of range");
  return static_cast<DWORD>(v);
}

// style := ["NOT"] term { "|" ["NOT"] term }; starts from `base`.
DWORD Style(Line& line, DWORD base) {
  DWORD style = base;
  for (;;) {
    bool negate = false;
    if (line.PeekWord("NOT")) {
      line.Take();
      negate = true;
    }
    auto v = static_cast<DWORD>(NumberOf(line, "a style"));
    if (negate)
      style &= ~v;
    else
      style |= v;
    if (!line.Peek() || line.Peek()->kind != Kind::Bar) break;
    line.Take();
  }
  return style;
}

std::u16string String(Line& line, const char* what) {
  const Token* t = line.Peek();
  if (!t || t->kind != Kind::String) Throw(line, std::string("expected a string for ") + what);
  return line.Take().str;
}

void ExpectComma(Line& line) {
  if (!line.Comma()) Throw(line, "expected a comma");
}

// Called when a statement is complete, so that extra fields are reported and not silently ignored.
void ExpectEnd(const Line& line) {
  if (!line.AtEnd()) Throw(line, "unexpected text at the end of the line");
}

// Names go through NormalizeKey, so "Main" and "MAIN" are the same resource and count as a
// duplicate in CompileResourceScript.
ResourceKey NameKey(const Token& t, const Line& line) {
  if (t.kind == Kind::Number) {
    if (t.number < 1 || t.number > 0xFFFF) Throw(line, "resource id out of range");
    return static_cast<WORD>(t.number);
  }
  if (t.kind == Kind::Word) return NormalizeKey(platform::detail::FromUtf8Lenient(t.text));
  Throw(line, "expected a resource id or name");
}

// Parses one control line, whose first token the caller has checked to be a word. CONTROL spells
// out class and style before the position; the short keywords take the class from Keywords() and
// allow a style after the size. In both forms the extended style is last and optional.
DialogItemTemplate Control(Line& line) {
  std::string keyword = line.Take().text;
  DialogItemTemplate item;
  if (keyword == "CONTROL") {
    // A text is a string or, for images, a resource id.
    if (line.Peek() && line.Peek()->kind == Kind::Number) {
      // A numeric text becomes "#" and the number, so 129 is stored as "#129", the same spelling
      // that NormalizeKey reads as an id.
      item.text = u"#" + platform::detail::FromUtf8Lenient(std::to_string(line.Take().number));
    } else {
      item.text = String(line, "the text");
    }
    ExpectComma(line);
    item.id = Id(line);
    ExpectComma(line);
    item.className = String(line, "the class");
    ExpectComma(line);
    // The style starts from kChildVisible, so a script names only what it wants to add or, with
    // NOT, to remove.
    item.style = Style(line, kChildVisible);
    ExpectComma(line);
    item.x = Coordinate(line, "x");
    ExpectComma(line);
    item.y = Coordinate(line, "y");
    ExpectComma(line);
    item.cx = Coordinate(line, "width");
    ExpectComma(line);
    item.cy = Coordinate(line, "height");
    if (line.Comma()) item.exStyle = Style(line, 0);
    ExpectEnd(line);
    return item;
  }
  auto it = Keywords().find(keyword);
  if (it == Keywords().end()) Throw(line, "unknown control statement " + keyword);
  const Keyword& k = it->second;
  item.className = platform::detail::FromUtf8Lenient(k.className);
  if (k.hasText) {
    // Among the short keywords only ICON may give a number here; the others must have a string.
    if (line.Peek() && line.Peek()->kind == Kind::Number && keyword == "ICON")
      item.text = u"#" + platform::detail::FromUtf8Lenient(std::to_string(line.Take().number));
    else
      item.text = String(line, "the text");
    ExpectComma(line);
  }
  item.id = Id(line);
  ExpectComma(line);
  item.x = Coordinate(line, "x");
  ExpectComma(line);
  item.y = Coordinate(line, "y");
  // ICON may leave out its size.
  if (keyword == "ICON" && !line.Comma()) {
    item.style = kChildVisible | k.style;
    ExpectEnd(line);
    return item;
  }
  if (keyword != "ICON") ExpectComma(line);
  item.cx = Coordinate(line, "width");
  ExpectComma(line);
  item.cy = Coordinate(line, "height");
  item.style = kChildVisible | k.style;
  // The script's style modifies the keyword's own and does not replace it. The extended style can
  // only follow a style, as each comma opens the next field.
  if (line.Comma()) item.style = Style(line, item.style);
  if (line.Comma()) item.exStyle = Style(line, 0);
  ExpectEnd(line);
  return item;
}

// Expects at on the head line, with name and keyword already taken, and leaves it on the line
// after END. Statements up to BEGIN describe the dialog, lines up to END its controls.
DialogTemplate Dialog(std::vector<Line>& lines, std::size_t& at) {
  Line& head = lines[at++];
  DialogTemplate t;
  t.x = Coordinate(head, "x");
  ExpectComma(head);
  t.y = Coordinate(head, "y");
  ExpectComma(head);
  t.cx = Coordinate(head, "width");
  ExpectComma(head);
  t.cy = Coordinate(head, "height");
  ExpectEnd(head);
  // Both flags are remembered and applied after the loop, so STYLE and FONT may come in either
  // order. A STYLE line assigns the whole style and would wipe out a font bit set earlier.
  bool styled = false, font = false;
  for (; at < lines.size(); ++at) {
    Line& line = lines[at];
    if (line.PeekWord("BEGIN")) break;
    const Token& word = line.Take();
    if (word.kind != Kind::Word) Throw(line, "expected a dialog statement");
    if (word.text == "STYLE") {
      // Starts from 0, not from the default: a dialog that has a STYLE line gets exactly what is
      // written there.
      t.style = Style(line, 0);
      styled = true;
    } else if (word.text == "EXSTYLE") {
      t.exStyle = Style(line, 0);
    } else if (word.text == "CAPTION") {
      t.title = String(line, "the caption");
    } else if (word.text == "CLASS") {
      t.className = String(line, "the class");
    } else if (word.text == "MENU") {
      const Token& m = line.Take();
      if (m.kind == Kind::Number)
        t.menu = u"#" + platform::detail::FromUtf8Lenient(std::to_string(m.number));
      else if (m.kind == Kind::Word)
        t.menu = platform::detail::FromUtf8Lenient(m.text);
      else
        Throw(line, "expected a menu id or name");
    } else if (word.text == "FONT") {
      t.pointSize = static_cast<WORD>(NumberOf(line, "the point size"));
      ExpectComma(line);
      t.faceName = String(line, "the face name");
      if (line.Comma()) t.weight = static_cast<WORD>(NumberOf(line, "the weight"));
      if (line.Comma()) t.italic = NumberOf(line, "the italic flag") != 0;
      font = true;
    } else {
      Throw(line, "unknown dialog statement " + word.text);
    }
    ExpectEnd(line);
  }
  // With no line left to blame, the message names the last line of the script; the missing END
  // below is reported in the same way.
  if (at == lines.size()) Throw(lines.back(), "dialog without BEGIN");
  // The default applies only without a STYLE line and comes to 0x80880000.
  if (!styled) t.style = 0x80000000 | 0x00800000 | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
  // Tells readers of the template that font data is present. FormatDialogScript relies on the same
  // bit to decide whether to write a FONT line.
  if (font) t.style |= 0x40;                                     // DS_SETFONT
  ++at;  // BEGIN
  for (; at < lines.size(); ++at) {
    Line& line = lines[at];
    if (line.PeekWord("END")) {
      line.Take();
      ExpectEnd(line);
      ++at;
      return t;
    }
    // Control takes its keyword without looking, so the kind is checked here first.
    if (!line.Peek() || line.Peek()->kind != Kind::Word) Throw(line, "expected a control statement");
    t.items.push_back(Control(line));
  }
  Throw(lines.back(), "dialog without END");
}

// Reads one BEGIN to END block, with at on BEGIN. It returns with at still on END, unlike Dialog
// and ToolBar, because the loop of an outer call steps over that line itself;
// CompileResourceScript does the same for the outermost block. Depth starts at 1, so eight levels
// are accepted, which also bounds the recursion.
std::vector<MenuItemTemplate> MenuItems(std::vector<Line>& lines, std::size_t& at, int depth) {
  if (depth > 8) Throw(lines[at], "menus nested too deep");
  // If the script has ended, at is past the last line, so the message falls back to that line.
  if (at >= lines.size() || !lines[at].PeekWord("BEGIN")) Throw(lines[std::min(at, lines.size() - 1)], "expected BEGIN");
  lines[at].Take();
  ExpectEnd(lines[at]);
  ++at;
  std::vector<MenuItemTemplate> items;
  for (; at < lines.size(); ++at) {
    Line& line = lines[at];
    if (line.PeekWord("END")) {
      line.Take();
      ExpectEnd(line);
      return items;
    }
    MenuItemTemplate item;
    if (line.PeekWord("MENUITEM")) {
      line.Take();
      if (line.PeekWord("SEPARATOR")) {
        line.Take();
        item.separator = true;
      } else {
        item.text = String(line, "the item's text");
        ExpectComma(line);
        item.id = static_cast<UINT>(Id(line));
        // Flags can come in any order, and a repeated one has no further effect.
        while (line.Comma()) {
          const Token& flag = line.Take();
          if (flag.kind == Kind::Word && flag.text == "GRAYED") item.grayed = true;
          else if (flag.kind == Kind::Word && flag.text == "CHECKED") item.checked = true;
          else if (flag.kind == Kind::Word && flag.text == "DEFAULT") item.isDefault = true;
          else Throw(line, "unknown menu item flag");
        }
      }
      ExpectEnd(line);
    } else if (line.PeekWord("POPUP")) {
      line.Take();
      item.popup = true;
      item.text = String(line, "the popup's text");
      while (line.Comma()) {
        const Token& flag = line.Take();
        if (flag.kind == Kind::Word && flag.text == "GRAYED") item.grayed = true;
        else Throw(line, "unknown popup flag");
      }
      ExpectEnd(line);
      // Steps from the POPUP line to the BEGIN that must follow it. The nested call stops on its
      // END, and this loop's own increment then moves on to the next item.
      ++at;
      item.items = MenuItems(lines, at, depth + 1);
    } else {
      Throw(line, "expected MENUITEM, POPUP or END");
    }
    items.push_back(std::move(item));
  }
  Throw(lines.back(), "menu without END");
}

// The reverse of the string rules in Tokenize: a quote is doubled, and a backslash, line end,
// return or tab becomes an escape. The line ends have to be escaped because Lines would cut the
// string there. Text that cannot be converted to UTF-8 is written as an empty string.
std::string Quote(const std::u16string& s) {
  auto utf8 = platform::detail::ToUtf8(s).value_or("");
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\"\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string Hex(DWORD v) {
  char buffer[16];
  // The text is "0x" and eight digits, so with its terminator it needs 11 of the 16 characters.
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

// Writes one BEGIN to END block and calls itself for popups, with two more blanks of indentation
// per level. Each popup gets its own block even when it is empty, since MenuItems demands one.
void FormatItems(std::string& out, const std::vector<MenuItemTemplate>& items, int depth) {
  std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out += indent + "BEGIN\n";
  for (const auto& item : items) {
    // An item with children is written as a popup even if its flag is not set, as a MENUITEM line
    // could not hold them. This test must therefore come before the one for separators.
    if (item.popup || !item.items.empty()) {
      out += indent + "  POPUP " + Quote(item.text) + (item.grayed ? ", GRAYED" : "") + "\n";
      FormatItems(out, item.items, depth + 1);
    } else if (item.separator) {
      out += indent + "  MENUITEM SEPARATOR\n";
    } else {
      out += indent + "  MENUITEM " + Quote(item.text) + ", " + std::to_string(item.id) + (item.grayed ? ", GRAYED" : "") +
             (item.checked ? ", CHECKED" : "") + (item.isDefault ? ", DEFAULT" : "") + "\n";
    }
  }
  out += indent + "END\n";
}

// "N TOOLBAR width, height" then BEGIN, BUTTON id and SEPARATOR lines, END.
ToolBarTemplate ToolBar(std::vector<Line>& lines, std::size_t& at) {
  Line& head = lines[at];
  ToolBarTemplate t;
  long long width = NumberOf(head, "the image width");
  ExpectComma(head);
  long long height = NumberOf(head, "the image height");
  ExpectEnd(head);
  if (width < 1 || width > 256 || height < 1 || height > 256) Throw(head, "toolbar image size out of range");
  t.imageWidth = static_cast<WORD>(width);
  t.imageHeight = static_cast<WORD>(height);
  ++at;
  if (at >= lines.size() || !lines[at].PeekWord("BEGIN")) Throw(lines[std::min(at, lines.size() - 1)], "expected BEGIN");
  lines[at].Take();
  ExpectEnd(lines[at]);
  for (++at; at < lines.size(); ++at) {
    Line& line = lines[at];
    if (line.PeekWord("END")) {
      line.Take();
      ExpectEnd(line);
      ++at;
      return t;
    }
    if (line.PeekWord("SEPARATOR")) {
      line.Take();
      // A separator is stored as command 0, which is why a button may not have the id 0.
      t.commands.push_back(0);
    } else if (line.PeekWord("BUTTON")) {
      line.Take();
      DWORD id = Id(line);
      // The upper limit also refuses -1 and IDC_STATIC, which Id returns as 0xFFFFFFFF.
      if (id == 0 || id > 0xFFFF) Throw(line, "button id out of range");
      t.commands.push_back(id);
    } else {
      Throw(line, "expected BUTTON, SEPARATOR or END");
    }
    ExpectEnd(line);
  }
  Throw(lines.back(), "toolbar without END");
}

}  // namespace

// Goes through the script one resource at a time, with at as the shared position. Each pass must
// leave it on the head line of the next resource or at the end. The first error discards all
// results, so the caller gets either every resource or none.
std::optional<std::vector<ResourceInput>> CompileResourceScript(std::string_view text, std::string& error) {
  try {
    auto lines = Lines(text);
    std::vector<ResourceInput> out;
    std::size_t at = 0;
    while (at < lines.size()) {
      Line& head = lines[at];
      // Makes sure that the two Take calls below have tokens to return.
      if (head.tokens().size() < 2) Throw(head, "expected NAME DIALOG, NAME MENU or NAME TOOLBAR");
      ResourceKey name = NameKey(head.Take(), head);
      const Token& kind = head.Take();
      ResourceInput input;
      input.name = name;
      if (kind.kind == Kind::Word && (kind.text == "DIALOG" || kind.text == "DIALOGEX")) {
        input.type = kRtDialog;
        input.data = EncodeDialogTemplate(Dialog(lines, at));
      } else if (kind.kind == Kind::Word && kind.text == "MENU") {
        ExpectEnd(head);
        // MenuItems wants at on BEGIN and stops on END, so this branch steps over the head line
        // before the call and over END after it. The other two branches leave both steps to the
        // function they call.
        ++at;
        MenuTemplate menu;
        menu.items = MenuItems(lines, at, 1);
        ++at;
        input.type = kRtMenu;
        input.data = EncodeMenuTemplate(menu);
      } else if (kind.kind == Kind::Word && kind.text == "TOOLBAR") {
        input.type = kRtToolBar;
        input.data = EncodeToolBarTemplate(ToolBar(lines, at));
      } else {
        Throw(head, "expected DIALOG, MENU or TOOLBAR");
      }
      // Compares type and name together, so a menu and a dialog may share an id. The message
      // points to the head of the second definition.
      for (const auto& have : out)
        if (have.type == input.type && have.name == input.name) Throw(head, "resource defined twice");
      out.push_back(std::move(input));
    }
    return out;
  } catch (const Fail& f) {
    error = f.what;
    return std::nullopt;
  }
}

// Writes each control in the long CONTROL form, because that one can express any class and style
// without searching for a keyword. A text such as "#129" is written in quotes, and Control reads
// it back as the same text.
std::string FormatDialogScript(const std::string& name, const DialogTemplate& t) {
  std::string out = name + " DIALOG " + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " + std::to_string(t.cx) +
                    ", " + std::to_string(t.cy) + "\n";
  // Always written, even for a style of 0; without the line Dialog would put in its default style.
  out += "STYLE " + Hex(t.style & ~0x40u) + "\n";  // FONT gives DS_SETFONT back
  if (t.exStyle) out += "EXSTYLE " + Hex(t.exStyle) + "\n";
  if (!t.title.empty()) out += "CAPTION " + Quote(t.title) + "\n";
  if (!t.className.empty()) out += "CLASS " + Quote(t.className) + "\n";
  if (!t.menu.empty()) {
    std::string menu = platform::detail::ToUtf8(t.menu).value_or("");
    // Drops the "#" of an id, so "#129" is written as the number 129, from which Dialog makes
    // "#129" again. Other names are written as plain words.
    out += "MENU " + (menu[0] == '#' ? menu.substr(1) : menu) + "\n";
  }
  if (t.style & 0x40u)  // DS_SETFONT: the template names its font
    out += "FONT " + std::to_string(t.pointSize) + ", " + Quote(t.faceName) + ", " + std::to_string(t.weight) + ", " +
           (t.italic ? "1" : "0") + "\n";
  out += "BEGIN\n";
  for (const auto& item : t.items) {
    // The id 0xFFFFFFFF is written as -1, which Id turns back into the same value.
    out += "  CONTROL " + Quote(item.text) + ", " + (item.id == 0xFFFFFFFF ? std::string("-1") : std::to_string(item.id)) +
           ", " + Quote(item.className) + ", " + Hex(item.style) + ", " + std::to_string(item.x) + ", " +
           std::to_string(item.y) + ", " + std::to_string(item.cx) + ", " + std::to_string(item.cy) + ", " +
           Hex(item.exStyle) + "\n";
  }
  out += "END\n";
  return out;
}

std::string FormatMenuScript(const std::string& name, const MenuTemplate& menu) {
  std::string out = name + " MENU\n";
  FormatItems(out, menu.items, 0);
  return out;
}

}  // namespace platform::files
