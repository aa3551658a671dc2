/*
 * Checks how CLanguageHelper parses the language list, decides which languages can be used and
 * picks the one in force. The fixture answers the question whether a locale is installed from its
 * own set, and dummy .dll files in the private program folder make a language's library present.
 * Reload() parses the built-in list and settles the selection, so the stored AppLang value and the
 * library must be in place before it. Availability is worked out when it is asked for, so
 * libraries and locales may still change after loading.
 */
#include <gtest/gtest.h>

#include <set>

#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"

namespace {

class Languages : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The lambda looks into installed_ at each call, so a test can replace the set after SetUp and
    // the next query sees it.
    CLanguageHelper::SetLocaleCheckForTests([this](WORD id) { return installed_.count(id) != 0; });
  }
  void TearDown() override {
    // The lambda points into this fixture, so it is taken out of the static helper before the
    // object goes away.
    CLanguageHelper::SetLocaleCheckForTests(nullptr);
    ServicesTest::TearDown();
  }
  // The content is plain text, not a loadable module: for availability it is enough that the file
  // exists.
  void Library(const char* code) { WriteFile(dir_ / "program" / (std::string(code) + ".dll"), "resources"); }
  void Reload() { CLanguageHelper::LoadFrom(CResourceHelper::GetString(nullptr, kIdrLanguagesDb, kResTypeLanguagesDb)); }

  // 1043 is the locale of the nl row, so Dutch becomes usable as soon as its library is written.
  std::set<WORD> installed_{1043};
};

TEST_F(Languages, SortedByCodeUnits) {
  Reload();
  installed_ = {};
  std::vector<LanguageEntry> all;
  // With all these locales installed, the libraries alone decide what is available.
  for (WORD id = 0; id < 4000; ++id) installed_.insert(id);
  for (const char* code : {"nl", "fr", "de", "es", "it", "pt", "el", "no", "sv", "fi", "da", "sl", "hr", "et", "pl",
                           "hu", "zh-CN", "zh-TW", "ja", "ru", "cs", "sk", "lt", "ro", "srME"}) {
    Library(code);
  }
  all = CLanguageHelper::GetAvailableLanguages();
  // The 25 libraries above plus English, which needs none.
  ASSERT_EQ(all.size(), 26u);
  EXPECT_EQ(all.front().name, CString(u"Crnogorski"));
  EXPECT_EQ(all.back().name, CString(u"繁体中文"));
  auto position = [&all](const char16_t* name) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].name == CString(name)) return i;
    }
    return all.size();
  };
  EXPECT_EQ(position(u"English"), position(u"Eesti") + 1);
  // Č is U+010C and lies above S (U+0053), so by code units Česky follows Svenska, where a
  // dictionary would put it near C.
  EXPECT_GT(position(u"Česky"), position(u"Svenska"));
}

TEST_F(Languages, Selection) {
  // A stored code matches in either case, and the selection has the list's spelling: NL gives nl.
  // A stored language that is unknown or unusable falls back to en, which needs neither library
  // nor locale.
  struct Row {
    const char* label;
    const char16_t* appLang;  // null: not stored
    bool dutchLibrary;
    bool dutchInstalled;
    const char16_t* selected;
  } rows[] = {
      {"nothing stored", nullptr, true, true, u"en"},
      {"Dutch in capitals", u"NL", true, true, u"nl"},
      {"Dutch without its library", u"nl", false, true, u"en"},
      {"Dutch not installed", u"nl", true, false, u"en"},
      {"unknown code", u"xx", true, true, u"en"},
      {"English in capitals", u"EN", false, false, u"en"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::filesystem::remove(dir_ / "program" / "nl.dll");
    if (r.dutchLibrary) Library("nl");
    installed_ = r.dutchInstalled ? std::set<WORD>{1043} : std::set<WORD>{};
    // Clears what the previous row stored, so AppLang is absent unless this row writes it.
    CRegistryHelper::DeleteAll();
    if (r.appLang != nullptr) CRegistryHelper::WriteString(u"ApplicationSettings", u"AppLang", r.appLang);
    Reload();
    EXPECT_EQ(CLanguageHelper::GetSelectedLanguage().code, CString(r.selected));
  }
}

TEST_F(Languages, AvailabilityAndChoice) {
  installed_ = {};
  Library("srME");
  Library("de");
  Reload();
  std::vector<LanguageEntry> usable = CLanguageHelper::GetAvailableLanguages();
  ASSERT_EQ(usable.size(), 2u) << "English needs no library; 2075 needs no locale; German is not installed";
  EXPECT_EQ(usable[0].code, CString(u"srME"));
  EXPECT_EQ(usable[1].code, CString(u"en"));
  EXPECT_EQ(usable[1].GetModuleName(), CString(u"Wanderhawk Connect.exe"));
  EXPECT_EQ(usable[0].GetModuleName(), CString(u"srME.dll"));
  EXPECT_EQ(usable[0].ToString(), CString(u"[2075, 537, Crnogorski, srME, srME.dll]"));

  // A refused id leaves the selection as it was.
  EXPECT_FALSE(CLanguageHelper::SelectLanguage(600));
  EXPECT_EQ(CLanguageHelper::GetSelectedLanguage().code, CString(u"en"));
  // The choice is made by the second number of the row, 537, but the registry gets the code, which
  // is what the next load looks up.
  EXPECT_TRUE(CLanguageHelper::SelectLanguage(537));
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"ApplicationSettings", u"AppLang", u""), CString(u"srME"));
}

// The menu's status updates ask for the language all the time: it is chosen
// and logged once.
TEST_F(Languages, TheLanguageInForceIsChosenOnce) {
  Library("nl");
  CRegistryHelper::WriteString(u"ApplicationSettings", u"AppLang", u"nl");
  Reload();
  // Capturing starts after Reload, so the log holds just what the queries write. With the library
  // then removed, a fresh decision would give en instead of nl.
  test::LogCapture log;
  std::filesystem::remove(dir_ / "program" / "nl.dll");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CLanguageHelper::GetSelectedLanguage().code, CString(u"nl"));
  CLanguageHelper::GetAvailableLanguages();
  EXPECT_EQ(log.Text().find("Language"), std::string::npos) << log.Text();
}

// A program folder that cannot be read is no reason to take a library from
// the current directory.
TEST_F(Languages, WithoutTheProgramsFolderNoLibraryIsLookedFor) {
  Library("nl");
  CRegistryHelper::WriteString(u"ApplicationSettings", u"AppLang", u"nl");
  std::filesystem::path previous = std::filesystem::current_path();
  // nl.dll now lies in the current directory, so a lookup by bare file name would find it and make
  // Dutch available.
  std::filesystem::current_path(dir_ / "program");
  connmgr::SetProgramFolderForTests(u"");
  Reload();
  std::vector<LanguageEntry> usable = CLanguageHelper::GetAvailableLanguages();
  // The current directory belongs to the whole process, so it is put back before an assertion can
  // end the test and before TearDown deletes the folder.
  std::filesystem::current_path(previous);
  EXPECT_EQ(CLanguageHelper::GetSelectedLanguage().code, CString(u"en"));
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].code, CString(u"en"));
  EXPECT_TRUE(CLanguageHelper::GetModulePath(usable[0]).IsEmpty());
}

// A folder as deep as the system allows, well past 260 characters, is still
// the module's folder.
TEST_F(Languages, TheFolderOfAModuleOnALongPath) {
  std::filesystem::path folder = dir_ / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
  std::filesystem::create_directories(folder);
  // This test loads the module, so it needs a real one and not the text file that Library()
  // writes.
  std::filesystem::copy_file(WH_TEST_LANGUAGE_FILE, folder / "nl.dll");
  std::u16string path = platform::files::WindowsPath((folder / "nl.dll").string());
  ASSERT_GT(path.size(), 300u);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // Cutting the 6 characters of nl.dll leaves the separator, so the expected folder ends in one.
  EXPECT_EQ(connmgr::GetModuleFolder(module), CString(path.substr(0, path.size() - 6).c_str()));
  FreeLibrary(module);
}

TEST_F(Languages, MalformedRowsAreSkipped) {
  // A row needs exactly four fields. English is usable without library or locale, so its absence
  // from the result shows that the row with a fifth field was dropped.
  CLanguageHelper::LoadFrom(u"1043,513,Nederlands,nl\n1043,513,Nederlands\n,,,,\nonly text\n2057,512,English,en,extra\n");
  installed_ = {1043};
  Library("nl");
  std::vector<LanguageEntry> usable = CLanguageHelper::GetAvailableLanguages();
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].code, CString(u"nl"));
}

}  // namespace
