// Phone books, 3GPP TS 27.007: +CPBS (8.11), +CPBR (8.12), +CPBW (8.14).
// "SM" (the SIM's, the default) and "ON" (own numbers); texts in the +CSCS
// character set. All of them need the SIM.
#include <cctype>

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
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

Reply Select(ModemState& s, const AtCommand& c) {
  Phonebooks& books = s.phonebooks;
  switch (c.form) {
    case Form::kTest: return Answer().Line("+CPBS: (\"SM\",\"ON\")").Ok();
    case Form::kRead:
      return Answer()
          .Line("+CPBS: \"" + books.selected + "\"," + std::to_string(books.Selected().size()) + "," +
                std::to_string(Phonebooks::kSize))
          .Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto storage = c.String(0);
  if (!storage || c.args.size() != 1) return Cme(kCmeIncorrectParameters);
  if (*storage != "SM" && *storage != "ON") return Cme(kCmeOperationNotSupported);
  books.selected = *storage;
  return Ok();
}

Reply Read(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    return Answer()
        .Line("+CPBR: (1-" + std::to_string(Phonebooks::kSize) + ")," + std::to_string(Phonebooks::kNumberLength) +
              "," + std::to_string(Phonebooks::kTextLength))
        .Ok();
  }
  if (c.form != Form::kSet) return Error();
  const auto first = c.Number(0);
  const auto last = c.Number(1, first ? *first : 0);
  if (!first || !last || c.args.size() > 2) return Cme(kCmeIncorrectParameters);
  if (*first < 1 || *last > Phonebooks::kSize || *last < *first) return Cme(kCmeInvalidIndex);
  Answer answer;
  const auto& book = s.phonebooks.Selected();
  for (auto it = book.lower_bound(static_cast<int>(*first)); it != book.end() && it->first <= *last; ++it) {
    answer.Line("+CPBR: " + std::to_string(it->first) + ",\"" + it->second.number + "\"," +
                std::to_string(it->second.type) + ",\"" + s.Text(it->second.text) + "\"");
  }
  return answer.Ok();
}

Reply Write(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) {
    return Answer()
        .Line("+CPBW: (1-" + std::to_string(Phonebooks::kSize) + ")," + std::to_string(Phonebooks::kNumberLength) +
              ",(129,145)," + std::to_string(Phonebooks::kTextLength))
        .Ok();
  }
  if (c.form != Form::kSet || c.args.empty() || c.args.size() > 4) return Cme(kCmeIncorrectParameters);
  auto& book = s.phonebooks.Selected();
  const auto index = c.Number(0, 0);
  if (!index || *index > Phonebooks::kSize) return Cme(kCmeInvalidIndex);
  if (c.args.size() == 1) {
    if (*index == 0) return Cme(kCmeInvalidIndex);
    book.erase(static_cast<int>(*index));  // 27.007 8.14: only the index deletes
    return Ok();
  }
  const auto number = c.String(1);
  const auto type = c.Number(2, number && !number->empty() && (*number)[0] == '+' ? 145 : 129);
  const auto coded = c.Has(3) ? c.String(3) : std::optional<std::string>(std::string());
  if (!number || !type || !coded) return Cme(kCmeIncorrectParameters);
  if (number->size() > static_cast<std::size_t>(Phonebooks::kNumberLength)) return Cme(kCmeDialStringTooLong);
  if (!DialString(*number)) return Cme(kCmeInvalidDialString);
  if (*type != 129 && *type != 145 && *type != 161) return Cme(kCmeIncorrectParameters);
  const auto text = ParameterText(s, *coded);
  if (!text) return Cme(kCmeInvalidText);
  if (Length(*text) > static_cast<std::size_t>(Phonebooks::kTextLength)) return Cme(kCmeTextTooLong);
  int slot = static_cast<int>(*index);
  if (slot == 0) {
    // The first free index.
    for (slot = 1; slot <= Phonebooks::kSize && book.count(slot) != 0; ++slot) {
    }
    if (slot > Phonebooks::kSize) return Cme(kCmeMemoryFull);
  }
  book[slot] = PhonebookEntry{*number, static_cast<int>(*type), *text};
  return Ok();
}

}  // namespace

void InstallPhonebookCommands(AtModem& modem) {
  modem.AddHandler("+CPBS", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Select(s, c); }));
  modem.AddHandler("+CPBR", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Read(s, c); }));
  modem.AddHandler("+CPBW", NeedsSim([](AtModem&, ModemState& s, const AtCommand& c) { return Write(s, c); }));
}

}  // namespace modemsim::detail
