/*
 * Pins down the helpers through which the program reads its configuration: the INI parser, the
 * reading and extracting of resources, and the registry wrapper with its fallback to the machine
 * tree. The INI tests parse text given in place or ask the shared instance with the built-in
 * defaults, and need no fixture. Tests that write files or registry values build on ServicesTest,
 * which gives them a private folder and an empty tree. The last test checks that the generic
 * exception logs its values as well as carrying them.
 */
#include <gtest/gtest.h>

#include <string>

#include "connmgr/services/GenericException.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "support/XRegistry.h"

namespace {

using test::ServicesTest;

TEST(IniHelper, ParsesSectionsKeysAndValuesAsTheDefaultsAreWritten) {
  // Section names are trimmed and compared without case, so the last header names the first
  // section again and starts it from empty. SignalStrengthMode is therefore gone, while Reopened
  // is found. The odd lines of the first section matter here in that they must not disturb the
  // sections after it.
  CIniHelper ini(
      u"Orphan=before any section\n"
      u"[  application ]\r\n"
      u"  SignalStrengthMode = Extended5Bars  \n"
      u"LedEvent=\n"
      u"no equals sign here\n"
      u" = value without key\n"
      u"[]\n"
      u"Later=kept in the current section\n"
      u"signalstrengthmode=replaced later\r"
      u"Number= -42xyz\n"
      u"Yes1=YES\n"
      u"[Other]\n"
      u"Key=other\n"
      u"[APPLICATION]\n"
      u"Reopened=the section starts again\n");
  struct Row {
    const char* label;
    const char16_t* section;
    const char16_t* key;
    // The loop passes "default" as the fallback, so that text here means that the lookup found
    // nothing.
    const char16_t* expected;
  } rows[] = {
      {"a reopened section replaces the earlier one", u"Application", u"SignalStrengthMode", u"default"},
      {"keys of the reopened section", u"application", u"REOPENED", u"the section starts again"},
      {"key before any section is ignored", u"Application", u"Orphan", u"default"},
      {"other section", u"other", u"key", u"other"},
      {"missing section", u"Missing", u"Key", u"default"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(ini.GetString(r.section, r.key, u"default"), CString(r.expected));
  }
}

TEST(IniHelper, LookupsIgnoreCaseAndValuesKeepIt) {
  // Blanks around section names, keys and values are part of the input on purpose: the lookups
  // below use the trimmed forms.
  CIniHelper ini(u"[  application ]\nSignalStrengthMode = Extended5Bars\nLedEvent=\n[]\nLater=yes\nNumber= -42xyz\n"
                 u"Plus=+7\nNoDigits=abc\nFlag=tRuE\nOther=1\n");
  EXPECT_EQ(ini.GetString(u"APPLICATION", u"signalstrengthmode", u"x"), CString(u"Extended5Bars"));
  EXPECT_EQ(ini.GetString(u"Application", u"LedEvent", u"None"), CString(u"")) << "an empty value is not the default";
  // The key exists, so its empty value counts as false and the TRUE passed as default is not used.
  EXPECT_FALSE(ini.GetBool(u"Application", u"LedEvent", TRUE));
  EXPECT_TRUE(ini.GetBool(u"Application", u"Later", FALSE)) << "an empty header keeps the section";
  EXPECT_TRUE(ini.GetBool(u"Application", u"Flag", FALSE));
  EXPECT_FALSE(ini.GetBool(u"Application", u"Other", TRUE)) << "only True and Yes are true";
  EXPECT_TRUE(ini.GetBool(u"Application", u"Missing", TRUE));
  // Reading skips the leading blank, takes the sign and stops at the first character that is no
  // digit: " -42xyz" gives -42.
  EXPECT_EQ(ini.GetInt(u"Application", u"Number", 5), -42);
  EXPECT_EQ(ini.GetInt(u"Application", u"Plus", 5), 7);
  // A key that exists but has no digits gives 0, not the default 5. The default is for a missing
  // key, as the next check shows.
  EXPECT_EQ(ini.GetInt(u"Application", u"NoDigits", 5), 0);
  EXPECT_EQ(ini.GetInt(u"Application", u"Missing", -1), -1);
}

TEST(IniHelper, TheProgramsDefaultsAreBuiltIn) {
  const CIniHelper& ini = CIniHelper::GetInstance();
  EXPECT_EQ(ini.GetString(u"Application", u"SignalStrengthMode", u""), CString(u"extended5bars"));
  // The key is built in with an empty value; a missing key would have given None.
  EXPECT_EQ(ini.GetString(u"Application", u"LedEvent", u"None"), CString(u""));
  EXPECT_EQ(ini.GetString(u"Application", u"UpdatesAuthenticationString", u"none"), CString(u"none"))
      << "the update credential is never built in";
}

TEST(ResourceHelper, ReadsEightBitAndByteOrderMarkedText) {
  CString settings = CResourceHelper::GetString(nullptr, kIdrSettingsDb, kResTypeSettingsDb);
  // The first bracket of the text has to be the one that opens [Application].
  EXPECT_EQ(settings.Find(u"[Application]"), settings.Find(u"["));
  CString languages = CResourceHelper::GetString(nullptr, kIdrLanguagesDb, kResTypeLanguagesDb);
  ASSERT_FALSE(languages.IsEmpty());
  EXPECT_NE(languages[0], u'\xFEFF') << "the byte-order mark is not part of the text";
  // The Japanese name is found only if the resource was read as 16-bit text and not byte by byte.
  EXPECT_GE(languages.Find(u"日本語"), 0);
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kIdrLanguagesDb), kResTypeLanguagesDb);
  // The resource has 2 bytes of byte-order mark and then 2 bytes for each code unit, so 102 bytes
  // would give a length of 50.
  EXPECT_EQ(static_cast<DWORD>(languages.GetLength()), (SizeofResource(nullptr, found) - 2) / 2);
  // An id without a resource gives an empty text, not an exception.
  EXPECT_TRUE(CResourceHelper::GetString(nullptr, 999, kResTypeSettingsDb).IsEmpty());
}

class ResourceExtract : public ServicesTest {};

TEST_F(ResourceExtract, WritesTheBytesAndFailsWhenTheFileCannotBeWritten) {
  std::u16string target = ProgramFolder() + u"/help.bin";
  EXPECT_TRUE(CResourceHelper::ExtractBinaryResource(nullptr, kIdrSettingsDb, kResTypeSettingsDb, target.c_str()));
  // Wide() turns each byte into one code unit, which fits because the settings text is eight-bit.
  // The comparison shows that the file received the bytes unconverted.
  EXPECT_EQ(CString(std::u16string_view(test::Wide(ReadFile(dir_ / "program" / "help.bin")))),
            CResourceHelper::GetString(nullptr, kIdrSettingsDb, kResTypeSettingsDb));

  std::u16string noFolder = ProgramFolder() + u"/missing/help.bin";
  EXPECT_FALSE(CResourceHelper::ExtractBinaryResource(nullptr, kIdrSettingsDb, kResTypeSettingsDb, noFolder.c_str()))
      << "a destination that cannot be created is a failure";
  EXPECT_FALSE(CResourceHelper::ExtractBinaryResource(nullptr, kIdrSettingsDb, kResTypeSettingsDb, nullptr));
  // The target is the path that was written above, so the failure here comes from the missing
  // resource.
  EXPECT_FALSE(CResourceHelper::ExtractBinaryResource(nullptr, 999, kResTypeSettingsDb, target.c_str()));
}

class RegistryHelper : public ServicesTest {};

TEST_F(RegistryHelper, RootIsTheDefaultUsersTree) {
  // The root path has doubled backslashes before Velmar and before the program's name. The value
  // written below it is then read through single ones, which shows that both spellings reach the
  // same key.
  EXPECT_EQ(CRegistryHelper::GetRootPath(), CString(u".DEFAULT\\Software\\\\Velmar\\\\Wanderhawk Connect"));
  ASSERT_TRUE(CRegistryHelper::WriteDword(u"ApplicationSettings", u"DaysBetweenUpdates", 7));
  // Starts at a value other than 7, so a read that leaves it alone cannot pass the check below.
  DWORD value = 0;
  EXPECT_EQ(XRegQueryKeyDword(HKEY_USERS, u".DEFAULT\\Software\\Velmar\\Wanderhawk Connect\\ApplicationSettings",
                              u"DaysBetweenUpdates", &value),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(CRegistryHelper::ReadDword(u"\\ApplicationSettings", u"DaysBetweenUpdates", 1), 7u)
      << "a leading backslash names the same key";
  EXPECT_EQ(CRegistryHelper::ReadDword(u"ApplicationSettings", u"Missing", 30), 30u);
}

TEST_F(RegistryHelper, StringsFallBackToTheMachineTree) {
  // Puts the value in the machine tree alone, so what ReadString finds next can come only from the
  // fallback.
  ASSERT_EQ(XRegSetString(HKEY_LOCAL_MACHINE, (std::u16string(test::kMachineTree) + u"\\Profiles\\Default").c_str(),
                          u"Apn", u"machine.apn", TRUE),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(CRegistryHelper::ReadString(u"Profiles\\Default", u"Apn", u"none"), CString(u"machine.apn"));
  // ReadUserString does not look in the machine tree, so it gives the default where ReadString
  // gave machine.apn.
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"Profiles\\Default", u"Apn", u"none"), CString(u"none"));
  ASSERT_TRUE(CRegistryHelper::WriteString(u"Profiles\\Default", u"Apn", u"user.apn"));
  // Both trees now have an Apn, and the user's comes first.
  EXPECT_EQ(CRegistryHelper::ReadString(u"Profiles\\Default", u"Apn", u"none"), CString(u"user.apn"));
  ASSERT_TRUE(CRegistryHelper::WriteDword(u"Profiles\\Default", u"Number", 1));
  EXPECT_EQ(CRegistryHelper::ReadString(u"Profiles\\Default", u"Number", u"none"), CString(u"none"))
      << "a value that is not a string counts as missing";
  EXPECT_TRUE(CRegistryHelper::DeleteAll());
  // Read with ReadUserString, so that the machine tree's Apn cannot answer for the deleted one.
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"Profiles\\Default", u"Apn", u"gone"), CString(u"gone"));
}

TEST(GenericException, LogsAndThrowsItsValues) {
  // Has to exist before the throw, since the line is logged on the way to the exception.
  test::LogCapture log;
  try {
    AfxThrowGenericException(0x80004005, nullptr, u"Source", 12);
    FAIL() << "no exception";
  } catch (const CGenericException& e) {
    EXPECT_EQ(e.GetCode(), 0x80004005u);
    // A null text arrives as an empty string.
    EXPECT_TRUE(e.GetText().IsEmpty());
    EXPECT_EQ(e.GetSource(), CString(u"Source"));
    EXPECT_EQ(e.GetLine(), 12);
  }
  // The code is logged as eight hexadecimal digits, followed by the source and the line.
  EXPECT_NE(log.Text().find("Dv: AfxThrowGenericException: 0x80004005 - Source 12"), std::string::npos) << log.Text();
}

}  // namespace
