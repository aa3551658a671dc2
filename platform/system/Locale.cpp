/*
 * Turns the locale named by the environment into a Windows language identifier. The first
 * non-empty locale variable is cut down to language and territory, then looked up in a fixed
 * table, first whole and then by language alone. US English is the answer when neither lookup
 * succeeds.
 */
#include "platform/system/Locale.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr LANGID kUsEnglish = 0x0409;

// Windows language identifiers (primary language in the low 10 bits, the
// country below it in the high 6) of the languages the programs are offered
// in and of their common neighbours. A row without territory is the
// language's main identifier.
struct Row {
  std::string_view locale;
  LANGID id;
};
constexpr Row kLanguages[] = {
    {"cs", 0x0405},    {"da", 0x0406},    {"de", 0x0407},    {"de_AT", 0x0C07}, {"de_CH", 0x0807},
    {"de_LU", 0x1007}, {"el", 0x0408},    {"en", 0x0409},    {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_NZ", 0x1409}, {"es", 0x0C0A},    {"es_AR", 0x2C0A},
    {"es_MX", 0x080A}, {"et", 0x0425},    {"fi", 0x040B},    {"fr", 0x040C},    {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"hr", 0x041A},    {"hu", 0x040E},
    {"it", 0x0410},    {"it_CH", 0x0810}, {"ja", 0x0411},    {"ko", 0x0412},    {"lt", 0x0427},
    {"lv", 0x0426},    {"nb", 0x0414},    {"nl", 0x0413},    {"nl_BE", 0x0813}, {"nn", 0x0814},
    {"no", 0x0414},    {"pl", 0x0415},    {"pt", 0x0816},    {"pt_BR", 0x0416}, {"ro", 0x0418},
    {"ru", 0x0419},    {"sk", 0x041B},    {"sl", 0x0424},    {"sr", 0x0C1A},    {"sr_ME", 0x2C1A},
    {"sv", 0x041D},    {"sv_FI", 0x081D}, {"tr", 0x041F},    {"uk", 0x0422},    {"zh", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

// The comparison is exact and case-sensitive. Zero can mean "not found" because no row has that
// identifier.
LANGID Find(std::string_view locale) {
  for (const Row& row : kLanguages) {
    if (row.locale == locale) return row.id;
  }
  return 0;
}

// The view points into the environment's own storage, so it must be used before the environment
// changes.
std::string_view MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return value;
  }
  return {};
}

}  // namespace

LANGID GetUserDefaultUILanguage() {
  // language[_territory][.codeset][@modifier]
  std::string_view locale = MessagesLocale();
  // "nl_BE.UTF-8" becomes "nl_BE", and its language "nl". When no separator is found, substr keeps
  // the whole text.
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string_view language = locale.substr(0, locale.find('_'));
  if (language.empty()) return kUsEnglish;
  if (LANGID exact = Find(locale)) return exact;
  // "de_BE" has no row, so "de" gives 0x0407; "C" fails both lookups.
  if (LANGID main = Find(language)) return main;
  return kUsEnglish;
}
