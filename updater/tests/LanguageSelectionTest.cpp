// Which language library start-up takes, and when it asks.
#include <gtest/gtest.h>

#include "updater/LanguageSelection.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// The program path is the input; base and code are the two results expected from it.
struct BaseRow {
  const char* label;
  const char16_t* program;
  const char16_t* base;
  const char16_t* code;
};
void PrintTo(const BaseRow& row, std::ostream* os) { *os << row.label; }

class BasePathRows : public ::testing::TestWithParam<BaseRow> {};

TEST_P(BasePathRows, Split) {
  CString code;
  // The base is the return value and the code comes back through the second argument, so both are
  // checked after one call.
  EXPECT_EQ(LanguageBasePath(GetParam().program, code), GetParam().base);
  EXPECT_EQ(code, GetParam().code);
}

// A returned code does not mean that the base was shortened: "abc" and "b\Main" come back as codes
// while the base keeps the full path. In these rows only two-letter codes are cut off. Spaces
// around the path are dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, BasePathRows,
    ::testing::Values(BaseRow{"code in the name", u"\\opt\\Main.DE.exe", u"\\opt\\Main", u"DE"},
                      BaseRow{"code without exe", u" \\opt\\Main.fr ", u"\\opt\\Main", u"fr"},
                      BaseRow{"plain name", u"\\opt\\Main", u"\\opt\\Main", u""},
                      BaseRow{"exe in capitals", u"\\opt\\Main.EXE", u"\\opt\\Main", u""},
                      BaseRow{"three letters are no code", u"\\opt\\Main.abc", u"\\opt\\Main.abc", u"abc"},
                      BaseRow{"dot in a folder name", u"\\opt\\a.b\\Main", u"\\opt\\a.b\\Main", u"b\\Main"},
                      BaseRow{"empty path", u"", u"", u""}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

class LanguageTest : public ::testing::Test {
 protected:
  void Library(const std::string& name) {
    // The same file is copied whatever the name, so the German title proves that a library was
    // loaded but not which one.
    std::filesystem::copy_file(WH_TEST_LANGUAGE_FILE, folder.File(name));
  }
  void Program(const std::string& name) {
    // Only the path is set and no program file is created, which is enough for finding libraries
    // beside it.
    AppState().programPath = platform::files::WindowsPath(folder.File(name).string());
  }
  bool Run(const char16_t* commandLine, const char16_t* presets = u"-") {
    CStringSet set;
    set.Split(presets);
    // The callback stands in for the dialog: it keeps the names offered, hands back the prepared
    // answer as a code, and returns false for a cancelled dialog. Tests must set answer and cancel
    // before calling Run.
    return SetUiLanguage(CommandLine(commandLine), set, [this](const std::vector<CString>& names, CString& code) {
      shown = names;
      code = answer;
      return !cancel;
    });
  }
  CString Title() {
    CString title;
    // This text differs between the built-in resources and the test library, so it shows which of
    // them is in use.
    LoadUiString(0xE000, title);
    return title;
  }

  ProgramFolder folder;
  LogCapture log;
  std::vector<CString> shown;
  bool shownCalled() const { return !shown.empty(); }
  CString answer = u"EN";
  bool cancel = false;
};

TEST_F(LanguageTest, CodeInTheProgramNameLoadsItsLibraryWithoutDialog) {
  Program("Main.DE");
  Library("Main.DE.dll");
  Library("Main.FR.dll");
  EXPECT_TRUE(Run(u""));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(Title(), u"Aktualisierung");
}

TEST_F(LanguageTest, ShortSwitchValueKeepsEnglishEvenWithAPreset) {
  Program("Main");
  Library("Main.DE.dll");
  // A one-letter value is logged and ignored, yet it still settles the matter: the preset is not
  // consulted, and the library lying there is neither loaded nor offered.
  EXPECT_TRUE(Run(u"/l:D", u"lang:DE"));
  EXPECT_TRUE(log.Has(u"CAppMain::SetUiLanguage: Unexpected switch, ignored."));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(Title(), u"Updater Utility");
}

TEST_F(LanguageTest, SwitchValueEnIsTheBuiltInTexts) {
  Program("Main");
  Library("Main.DE.dll");
  // The switch is accepted here with "-" and "=" and in small letters. A null resource module
  // means that the built-in texts are used.
  EXPECT_TRUE(Run(u"-l=en"));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(AppState().resourceModule, nullptr);
}

TEST_F(LanguageTest, PresetEntryNamesTheLanguage) {
  Program("Main");
  Library("Main.DE.dll");
  // Entries are separated by "~", so the language is found in the second one, and its small
  // letters still match Main.DE.dll.
  EXPECT_TRUE(Run(u"", u"log~lang:de"));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(Title(), u"Aktualisierung");
}

// An entry that ends right after its ":" names nothing; reading past it would
// run off the text.
TEST_F(LanguageTest, PresetEntryEndingAfterItsColonNamesNothing) {
  Program("Main");
  Library("Main.DE.dll");
  // The default answer is EN, so the German title at the end can only come from this answer.
  answer = u"DE";
  EXPECT_TRUE(Run(u"", u"lang:D~other:DE"));
  EXPECT_EQ(shown, std::vector<CString>{CString(u"German")});  // only the first entry counts; the dialog decides
  EXPECT_EQ(Title(), u"Aktualisierung");
}

TEST_F(LanguageTest, OneLibraryWithFlIsTakenWhateverItsName) {
  Program("Main");
  // The name shares nothing with the program's, so a search by base name would miss it.
  Library("Klingon.dll");
  EXPECT_TRUE(Run(u"/fl"));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(Title(), u"Aktualisierung");
}

TEST_F(LanguageTest, TwoLibrariesWithFlShowTheDialog) {
  Program("Main");
  Library("Main.DE.dll");
  Library("Main.ZH_CN.dll");
  answer = u"ZH_CN";
  EXPECT_TRUE(Run(u"/fl"));
  // The dialog is offered display names, while its answer is the code.
  EXPECT_EQ(shown, (std::vector<CString>{CString(u"German"), CString(u"Chinese simplified")}));
  EXPECT_EQ(Title(), u"Aktualisierung");
}

// No language library is the ordinary case: it is logged as such, never as a
// library that failed to load.
TEST_F(LanguageTest, NoLibraryNoDialog) {
  Program("Main");
  EXPECT_TRUE(Run(u""));
  EXPECT_FALSE(shownCalled());
  EXPECT_EQ(Title(), u"Updater Utility");
  EXPECT_FALSE(log.Has(u"LoadLibrary")) << log.Dump();
  EXPECT_TRUE(log.Has(u"CAppMain::SetUiLanguage: no language library beside the program; its own texts are used."));
}

TEST_F(LanguageTest, LanguageAskedForWithoutItsLibraryIsNoFailure) {
  Program("Main.FR");
  // The three sources name different languages: FR in the program name, IT in the switch and PL in
  // the preset. None has a library, so each is tried and logged in turn, and start-up still goes
  // on.
  EXPECT_TRUE(Run(u"/l:IT", u"x:PL"));
  EXPECT_EQ(AppState().resourceModule, nullptr);
  EXPECT_FALSE(log.Has(u"LoadLibrary")) << log.Dump();
  for (const char16_t* code : {u"FR", u"IT", u"PL"})
    EXPECT_TRUE(log.Has(std::u16string(u"CAppMain::SetUiLanguage: no language library for ") + code + u"."))
        << log.Dump();
}

TEST_F(LanguageTest, CancelledDialogEndsWithExitCodeOne) {
  Program("Main");
  Library("Main.DE.dll");
  cancel = true;
  // False tells start-up to stop, and the exit code is already set in the application state by
  // then.
  EXPECT_FALSE(Run(u""));
  EXPECT_EQ(AppState().exitCode, 1u);
  EXPECT_EQ(AppState().resourceModule, nullptr);
}

TEST_F(LanguageTest, LibraryThatIsNoResourceFileIsLoggedAndSkipped) {
  Program("Main.DE");
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // would be read as part of it.
  folder.Write("Main.DE.dll", "\x7f" "ELF not a resource file");
  // The file is found but cannot be loaded; that is logged and start-up continues without a
  // language library.
  EXPECT_TRUE(Run(u""));
  EXPECT_TRUE(log.Has(u"CAppMain::SetUiLanguage, LoadLibrary: 0x"));
  EXPECT_EQ(AppState().resourceModule, nullptr);
}

TEST(LanguageNames, DisplayNameToCode) {
  EXPECT_EQ(LanguageCodeOfName(u"English"), u"EN");
  EXPECT_EQ(LanguageCodeOfName(u"Chinese traditional"), u"ZH_TW");
  // The comparison is case-sensitive, and an unknown name gives an empty code rather than a
  // default.
  EXPECT_EQ(LanguageCodeOfName(u"english"), u"");
}

}  // namespace
}  // namespace updater::test
