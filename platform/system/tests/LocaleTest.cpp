/*
 * Runs a table of locale settings through GetUserDefaultUILanguage and compares the language id
 * returned. LocaleVariables saves the environment when constructed, is rewritten for each row and
 * restores the saved values when destroyed, so other tests in the process are not affected. The
 * environment is shared by the whole process, so no other thread should use it meanwhile.
 */
#include "platform/system/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets the three locale variables for one case and puts them back after.
class LocaleVariables {
 public:
  LocaleVariables() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // nullopt means the variable was unset, which is kept apart from set but empty so that the
      // destructor can restore either state.
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~LocaleVariables() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null argument removes the variable and "" sets it empty; the table needs both cases.
  void Use(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

TEST(Locale, UserInterfaceLanguageFromTheMessagesLocale) {
  struct Row {
    const char* label;
    const char* all;
    const char* messages;
    const char* lang;
    LANGID expected;
  } rows[] = {
      {"Dutch in LANG", nullptr, nullptr, "nl_NL.UTF-8", 0x0413},
      {"Belgian Dutch keeps its country", nullptr, nullptr, "nl_BE.UTF-8", 0x0813},
      {"unknown country: the language's main id", nullptr, nullptr, "de_BE.UTF-8", 0x0407},
      {"Brazilian Portuguese", nullptr, nullptr, "pt_BR", 0x0416},
      {"modifier after the country", nullptr, nullptr, "sr_ME@latin", 0x2C1A},
      {"language alone", nullptr, nullptr, "fi", 0x040B},
      {"LC_MESSAGES before LANG", nullptr, "ja_JP.UTF-8", "fr_FR.UTF-8", 0x0411},
      {"LC_ALL before both", "ru_RU.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8", 0x0419},
      {"an empty variable is skipped", "", "", "da_DK.UTF-8", 0x0406},
      {"C locale", nullptr, nullptr, "C.UTF-8", 0x0409},
      {"POSIX locale", "POSIX", nullptr, "de_DE.UTF-8", 0x0409},
      {"nothing set", nullptr, nullptr, nullptr, 0x0409},
      {"unknown language", nullptr, nullptr, "xx_YY.UTF-8", 0x0409},
      {"malformed: territory only", nullptr, nullptr, "_NL", 0x0409},
  };
  LocaleVariables variables;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // All three variables are replaced for each row, so nothing carries over from the row before.
    // The language is asked for again each time, so an answer remembered from the first row would
    // fail on the second (0x0413 against 0x0813).
    variables.Use(r.all, r.messages, r.lang);
    EXPECT_EQ(GetUserDefaultUILanguage(), r.expected);
  }
}

}  // namespace
