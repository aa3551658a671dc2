// Phone books, 3GPP TS 27.007: +CPBS (8.11), +CPBR (8.12), +CPBF (8.13),
// +CPBW (8.14). "SM" (the SIM's, the default), "ON" (own numbers) and "ME"
// (the modem's own memory); texts in the +CSCS character set. All of them
// need the SIM. A read or find that
// matches no entry answers "+CME ERROR: 22" (not found), as the common
// chipsets do.
#include <cctype>
#include <optional>
#include <string_view>

#include "tools/modemsim/at/CommandFamilies.h"

namespace modemsim::detail {

namespace {

using Form = AtCommand::Form;

// 3GPP TS 27.007 9.2.1 numbers of the phone-book errors.
constexpr int kCmeMemoryFull = 20;
constexpr int kCmeInvalidIndex = 21;
constexpr int kCmeTextTooLong = 24;
constexpr int kCmeInvalidText = 25;
constexpr int kCmeDialStringTooLong = 26;
constexpr int kCmeInvalidDialString = 27;

// Dial-string characters a phone book takes (3GPP TS 27.007 6.2, without
// the modifiers).
bool DialString(const std::string& number) {
  // A "+" counts only as the first character: "+49170" passes, "49+170" does not. An empty number
  // passes too, so an entry may hold a text alone.
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') continue;
    if (c == '+' && i == 0) continue;
    return false;
  }
  return true;
}

// Characters of a UTF-8 text.
std::size_t Length(const std::string& utf8) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter such
  // as C3 A9 adds one. The text limit is thus in characters, not bytes.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Reads two hex digits of either case starting at the given digit position; -1 stands for a
// position too near the end or a character that is no hex digit. "4F" gives 4 * 16 + 15 = 79.
int HexByte(std::string_view hex, std::size_t at) {
  if (at + 2 > hex.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = hex[i];
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                  : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::string Hex4(int value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Takes four bits at a time from the top, always giving four digits: 1046 becomes "0416". Bits
  // above the lowest sixteen are dropped.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
  return out;
}

// 51.011 Annex B 0x81 and 0x82: a count, a base, then bytes: below 0x80 a GSM
// character, else base plus its low seven bits.
std::optional<std::string> DecodeTaggedBase(std::string_view hex, bool wideBase) {
  // Positions count hex digits, not bytes: the tag at 0, the count at 2, the base at 4 and, for
  // the wide form, its second byte at 6. The characters start at 6 or 8.
  const int count = HexByte(hex, 2);
  const int first = HexByte(hex, 4);
  const int second = wideBase ? HexByte(hex, 6) : 0;
  const std::size_t start = wideBase ? 8 : 6;
  // The negative results are ruled out first, since a count of -1 turned into a size would be
  // huge. The length must then fit the count exactly; missing and surplus digits are both refused.
  if (count < 0 || first < 0 || second < 0 || hex.size() != start + 2 * static_cast<std::size_t>(count)) {
    return std::nullopt;
  }
  // The 0x81 base is shifted by seven bits, the 0x82 base is a full 16-bit value. In "81010896"
  // the base is 08, giving 0x0400, and the byte 96 adds 0x16, so the character is U+0416.
  const int base = wideBase ? first * 256 + second : first << 7;
  std::string utf8;
  for (int i = 0; i < count; ++i) {
    const int b = HexByte(hex, start + 2 * static_cast<std::size_t>(i));
    if (b < 0) return std::nullopt;
    const std::size_t at = start + 2 * static_cast<std::size_t>(i);
    const auto piece =
        b < 0x80 ? DecodeText(hex.substr(at, 2), Charset::kHex) : DecodeText(Hex4(base + (b & 0x7F)), Charset::kUcs2);
    if (!piece) return std::nullopt;
    utf8 += *piece;
  }
  return utf8;
}

// A phone-book text as the modem sends it.
std::string BookText(const ModemState& s, const std::string& utf8) {
  // With the tagged codings on, the UCS2 digits follow the tag 80, so "A" travels as "800041". In
  // any other character set the text goes out as it does elsewhere.
  if (s.phonebooks.simAlphaTags && s.dte.charset == Charset::kUcs2) return "80" + s.Text(utf8);
  return s.Text(utf8);
}

// A phone-book text parameter into UTF-8; nullopt when it is not valid.
std::optional<std::string> BookParameter(const ModemState& s, const std::string& coded) {
  // Tags are looked for only with the tagged codings on and UCS2 chosen, and only when there are
  // two digits to hold one. Everything else is read as an ordinary parameter.
  if (!s.phonebooks.simAlphaTags || s.dte.charset != Charset::kUcs2 || coded.size() < 2) {
    return ParameterText(s, coded);
  }
  const int tag = HexByte(coded, 0);
  if (tag == 0x80) return DecodeText(std::string_view(coded).substr(2), Charset::kUcs2);
  if (tag == 0x81 || tag == 0x82) return DecodeTaggedBase(coded, tag == 0x82);
  // A first byte that is no tag means plain UCS2, so "0041" is taken just as "800041" is.
  return ParameterText(s, coded);
}

std::string EntryLine(const char* prefix, const ModemState& s, int index, const PhonebookEntry& entry) {
  // Only the text is converted to the character set; the number is sent as stored. The index
  // printed is the location in the book, which AT+CPBR and AT+CPBW take back.
  return prefix + std::to_string(index) + ",\"" + entry.number + "\"," + std::to_string(entry.type) + ",\"" +
         BookText(s, entry.text) + "\"";
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  // An empty start matches every text, so a find for "" lists the whole book. The casts below keep
  // bytes above 0x7F from reaching tolower as negative values, for which it is undefined.
  if (start.size() > text.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i]))) {
      return false;
    }
  }
  return true;
}

Reply Select(ModemState& s, const AtCommand& c) {
  Phonebooks& books = s.phonebooks;
  switch (c.form) {
    case Form::kTest: return Answer().Line("+CPBS: (\"SM\",\"ON\",\"ME\")").Ok();
    case Form::kRead:
      // Shows how many locations are in use, then how many the selected book has.
      return Answer()
          .Line("+CPBS: \"" + books.selected + "\"," + std::to_string(books.Selected().size()) + "," +
                std::to_string(books.SelectedSize()))
          .Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto storage = c.String(0);
  if (!storage || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
  // Names are checked before they are stored because Selected() treats any name it does not know
  // as "SM"; a wrong one would silently address the SIM's book.
  if (*storage != "SM" && *storage != "ON" && *storage != "ME") return Cme(kCmeOperationNotSupported);
  books.selected = *storage;
  return Ok();
}

Reply Read(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    return Answer()
        .Line("+CPBR: (1-" + std::to_string(s.phonebooks.SelectedSize()) + ")," +
              std::to_string(Phonebooks::kNumberLength) +
              "," + std::to_string(Phonebooks::kTextLength))
        .Ok();
  }
  if (c.form != Form::kSet) return Error();
  const auto first = c.Number(0);
  // Without a second index the range is the first one alone.
  const auto last = c.Number(1, first ? *first : 0);
  if (!first || !last || c.args.size() > 2) return Cme(kCmeIncorrectParameters);
  // The check also bounds both values by the book's size before the first is narrowed to int
  // below.
  if (*first < 1 || *last > s.phonebooks.SelectedSize() || *last < *first) return Cme(kCmeInvalidIndex);
  Answer answer;
  bool any = false;
  const auto& book = s.phonebooks.Selected();
  // The map is ordered and holds only used locations, so the loop starts at the first entry in the
  // range and skips gaps. With the default SIM book 1,250 gives one line, while 2,250 finds
  // nothing and answers the error.
  for (auto it = book.lower_bound(static_cast<int>(*first)); it != book.end() && it->first <= *last; ++it) {
    answer.Line(EntryLine("+CPBR: ", s, it->first, it->second));
    any = true;
  }
  return any ? answer.Ok() : Cme(kCmeNotFound);
}

// 27.007 8.13: the entries whose text begins with the text given (letters
// compared without case).
Reply Find(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    return Answer()
        .Line("+CPBF: " + std::to_string(Phonebooks::kNumberLength) + "," + std::to_string(Phonebooks::kTextLength))
        .Ok();
  }
  if (c.form != Form::kSet) return Error();
  const auto coded = c.String(0);
  if (!coded || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
  // The search text is decoded first, because entries are kept in UTF-8 and must be compared in
  // the same form whatever +CSCS says.
  const auto text = BookParameter(s, *coded);
  if (!text) return Cme(kCmeInvalidText);
  Answer answer;
  bool any = false;
  for (const auto& [index, entry] : s.phonebooks.Selected()) {
    if (!StartsWithIgnoringCase(entry.text, *text)) continue;
    answer.Line(EntryLine("+CPBF: ", s, index, entry));
    any = true;
  }
  return any ? answer.Ok() : Cme(kCmeNotFound);
}

Reply Write(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    return Answer()
        .Line("+CPBW: (1-" + std::to_string(s.phonebooks.SelectedSize()) + ")," +
              std::to_string(Phonebooks::kNumberLength) +
              ",(129,145)," + std::to_string(Phonebooks::kTextLength))
        .Ok();
  }
  if (c.form != Form::kSet || c.args.empty() || c.args.size() > 4) return Cme(kCmeIncorrectParameters);
  auto& book = s.phonebooks.Selected();
  const int size = s.phonebooks.SelectedSize();
  // An omitted index counts as 0, which further down means the first free location.
  const auto index = c.Number(0, 0);
  if (!index || *index > size) return Cme(kCmeInvalidIndex);
  if (c.args.size() == 1) {
    // Deleting needs a real location, as 0 names none. Erasing a location that is already empty
    // still answers OK.
    if (*index == 0) return Cme(kCmeInvalidIndex);
    book.erase(static_cast<int>(*index));  // 27.007 8.14: only the index deletes
    return Ok();
  }
  const auto number = c.String(1);
  // An omitted type follows from the number: 145 when it starts with "+", otherwise 129.
  const auto type = c.Number(2, number && !number->empty() && (*number)[0] == '+' ? 145 : 129);
  const auto coded = c.Has(3) ? c.String(3) : std::optional<std::string>(std::string());
  if (!number || !type || !coded) return Cme(kCmeIncorrectParameters);
  // The checks from here on come before the book is touched, so a refused write leaves the old
  // entry in place.
  if (number->size() > static_cast<std::size_t>(Phonebooks::kNumberLength)) return Cme(kCmeDialStringTooLong);
  if (!DialString(*number)) return Cme(kCmeInvalidDialString);
  if (*type != 129 && *type != 145 && *type != 161) return Cme(kCmeIncorrectParameters);
  const auto text = BookParameter(s, *coded);
  if (!text) return Cme(kCmeInvalidText);
  if (Length(*text) > static_cast<std::size_t>(Phonebooks::kTextLength)) return Cme(kCmeTextTooLong);
  int slot = static_cast<int>(*index);
  if (slot == 0) {
    // The first free index.
    for (slot = 1; slot <= size && book.count(slot) != 0; ++slot) {
    }
    if (slot > size) return Cme(kCmeMemoryFull);
  }
  // A given location that is in use is overwritten without notice.
  book[slot] = PhonebookEntry{*number, static_cast<int>(*type), *text};
  return Ok();
}

}  // namespace

void InstallPhonebookCommands(AtModem& modem) {
  // The SIM check sits in the NeedsSim wrapper, so the handlers above make none of their own; a
  // new phone-book command needs the same wrapper.
  modem.AddHandler("+CPBS", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Select(s, c); }));
  modem.AddHandler("+CPBR", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Read(s, c); }));
  modem.AddHandler("+CPBF", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Find(s, c); }));
  modem.AddHandler("+CPBW", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Write(s, c); }));
}

}  // namespace modemsim::detail
