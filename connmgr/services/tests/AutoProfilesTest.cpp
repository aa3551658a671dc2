/*
 * Checks the table that finds a connection profile from the leading digits of an IMSI. Most tests
 * fill a table of their own from text, the built-in rows first and the file's rows over them, and
 * read the result back through Lookup. Two tests take the program's shared table instead, and the
 * fixture's tests read Profiles.csv from a program folder under dir_. The IMSI used for a null key
 * lives in the one shared cache, so the test that sets it empties it again.
 */
#include <gtest/gtest.h>

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/internal/TextUtil.h"
#include "connmgr/services/tests/ServicesTestSupport.h"

namespace {

TEST(AutoProfiles, LookupTriesFiveThenSixCharacters) {
  CAutoProfiles table;
  // 31041 is the beginning of 310410, so both keys fit the IMSI 310410123456789. The five-digit
  // row wins although it is loaded after the six-digit one: the length of the key decides, not the
  // order of rows.
  table.LoadBuiltIn(u"26201,internet.t-d1.de,,\n310410,broadband,,\n31041,short.key,,\n");
  struct Row {
    const char* label;
    const char16_t* key;
    const char16_t* apn;  // null: none
  } rows[] = {
      {"IMSI whose first five digits are a key", u"262011234567890", u"internet.t-d1.de"},
      {"five digits win over six", u"310410123456789", u"short.key"},
      {"only the six-digit key matches", u"310410", u"short.key"},
      {"no key matches", u"999990000000000", nullptr},
      {"too short for any key", u"2620", nullptr},
      {"empty", u"", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::optional<CProfile> found = table.Lookup(r.key);
    ASSERT_EQ(found.has_value(), r.apn != nullptr);
    if (found) {
      EXPECT_EQ(found->GetApn(), CString(r.apn));
    }
  }
  // Without a five-digit row the first try, 31041, finds nothing and the second, 310410, must find
  // the row.
  CAutoProfiles sixOnly;
  sixOnly.LoadBuiltIn(u"310410,broadband,,\n");
  ASSERT_TRUE(sixOnly.Lookup(u"310410123456789"));
  EXPECT_EQ(sixOnly.Lookup(u"310410123456789")->GetApn(), CString(u"broadband"));
}

TEST(AutoProfiles, NullKeyLooksUpTheCachedImsi) {
  CAutoProfiles table;
  table.LoadBuiltIn(u"20408,portalmmm.nl,,\n");
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.diagnostics.imsi = u"204080123456789"; });
  ASSERT_TRUE(table.Lookup(nullptr));
  EXPECT_EQ(table.Lookup(nullptr)->GetApn(), CString(u"portalmmm.nl"));
  // GetInstance gives every caller the same cache, so an IMSI left here would still be there for
  // later tests.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.diagnostics.imsi.Empty(); });
}

TEST(AutoProfiles, RowsOfBothFormsAndTheirMerge) {
  CAutoProfiles table;
  // The row with an empty key and the blank line add nothing, and CR LF ends a row as LF does.
  // That leaves 20601 and 20610; the file then adds 22201 and 23415 and merges into 20601, which
  // gives the four entries counted below.
  table.LoadBuiltIn(u"20601,web.be,user,pass\r\n,no key,,\n\n20610,mms, ,\n");
  table.LoadFile(
      u"20601,Proximus,logo.bmp,file.apn,fileuser,filepass,http://link,tip,help.chm,0x112233,0x445566,0x778899,0xAABBCC\n"
      u"22201,Operator,op.bmp,op.apn,,,link,tip,help,0x010203,bad,0x040506,0x070809,extra,fields\n"
      u"23415,short.apn,u,p,fifth\n");
  ASSERT_EQ(table.GetCount(), 4u);
  std::optional<CProfile> merged = table.Lookup(u"20601");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->GetApn(), CString(u"file.apn"));
  EXPECT_EQ(merged->GetUserName(), CString(u"fileuser"));
  EXPECT_EQ(merged->GetUserPassword(), CString(u"filepass"));
  EXPECT_TRUE(merged->GetDisplayName().IsEmpty()) << "a known key takes only APN and credentials";
  EXPECT_TRUE(merged->GetLogoImage().IsEmpty());
  // 0x332211 is what the file's 0x112233 would become once stored, so this shows that the merge
  // left the colour alone.
  EXPECT_NE(merged->GetBackColor(), 0x332211u);

  std::optional<CProfile> longForm = table.Lookup(u"22201");
  ASSERT_TRUE(longForm);
  EXPECT_EQ(longForm->GetDisplayName(), CString(u"Operator"));
  EXPECT_EQ(longForm->GetLogoImage(), CString(u"op.bmp"));
  EXPECT_EQ(longForm->GetApn(), CString(u"op.apn"));
  EXPECT_EQ(longForm->GetHelpFile(), CString(u"help"));
  // The file writes red first, while a Windows colour value keeps red in its low byte, so 0x010203
  // comes back as 0x030201. The unreadable colour "bad" and the surplus fields at the end do not
  // make the row fail.
  EXPECT_EQ(longForm->GetBackColor(), 0x030201u);
  EXPECT_FALSE(longForm->IsDefaultBackground());
  EXPECT_EQ(longForm->GetKind(), 1);

  // With five fields the APN and the password come from the places of the short form (short.apn
  // and p), but the field at index 4 then replaces the user name u.
  std::optional<CProfile> fiveFields = table.Lookup(u"23415");
  ASSERT_TRUE(fiveFields);
  EXPECT_EQ(fiveFields->GetApn(), CString(u"short.apn"));
  EXPECT_EQ(fiveFields->GetUserName(), CString(u"fifth")) << "a fifth field is the long form's user name";
  EXPECT_EQ(fiveFields->GetUserPassword(), CString(u"p"));
  EXPECT_EQ(table.Lookup(u"20610")->GetUserName(), CString(u"")) << "fields are trimmed";
  EXPECT_TRUE(table.IsValid());
}

TEST(AutoProfiles, Validity) {
  CAutoProfiles duplicates;
  duplicates.LoadBuiltIn(u"26201,first,,\n26201,second,,\n");
  EXPECT_TRUE(duplicates.HasDuplicates());
  EXPECT_FALSE(duplicates.IsValid());
  // Both rows are read and the later one replaces the earlier, so a table that is not valid still
  // answers lookups.
  EXPECT_EQ(duplicates.Lookup(u"26201")->GetApn(), CString(u"second"));

  CAutoProfiles shortKey;
  shortKey.LoadBuiltIn(u"26201,apn,,\n");
  // A key of four digits makes the table invalid on its own, without counting as a duplicate.
  shortKey.LoadFile(u"2620,bad,,\n");
  EXPECT_FALSE(shortKey.HasDuplicates());
  EXPECT_FALSE(shortKey.IsValid());

  CAutoProfiles fileRepeat;
  fileRepeat.LoadBuiltIn(u"26201,apn,,\n");
  fileRepeat.LoadFile(u"26201,other,,\n");
  EXPECT_TRUE(fileRepeat.IsValid()) << "a file row for a known key is no duplicate";
  EXPECT_FALSE(fileRepeat.HasCredentials());
  // A password without a user name is enough to count as credentials.
  fileRepeat.LoadFile(u"26201,other,,secret\n");
  EXPECT_TRUE(fileRepeat.HasCredentials());
  EXPECT_TRUE(CAutoProfiles().IsEmpty());
}

TEST(AutoProfiles, TheBuiltInTableIsValid) {
  const CAutoProfiles& table = CAutoProfiles::GetInstance();
  // A lower bound, so that rows can be added freely while a table that loads empty or mostly cut
  // off still fails.
  EXPECT_GT(table.GetCount(), 200u);
  EXPECT_TRUE(table.IsValid());
  EXPECT_FALSE(table.HasDuplicates());
  ASSERT_TRUE(table.Lookup(u"262011234567890"));
}

// A SIM is looked up by the first five digits of its IMSI, then by six: every
// row of the built-in table must be what a SIM of its network finds, so no
// 5-digit key may begin a 6-digit key of another operator.
TEST(AutoProfiles, NoBuiltInRowIsHiddenByAnother) {
  const CAutoProfiles& table = CAutoProfiles::GetInstance();
  CString text = CResourceHelper::GetString(nullptr, kIdrProfilesDb, kResTypeProfilesDb);
  std::size_t rows = 0;
  for (const CString& line : connmgr::detail::SplitLines(text)) {
    std::vector<CString> f = connmgr::detail::SplitFields(line);
    // Must stop the test on failure, because the fields up to f[3] are indexed below.
    ASSERT_EQ(f.size(), 4u) << test::Narrow(line.View());
    ++rows;
    // Ten further digits make a five-digit key a full IMSI of 15 digits; a six-digit key gives 16,
    // which Left(15) cuts. The three endings vary the digit after the key.
    for (const char16_t* rest : {u"0123456789", u"1234567890", u"9876543210"}) {
      CString imsi = f[0] + rest;
      SCOPED_TRACE(test::Narrow(imsi.View()));
      std::optional<CProfile> found = table.Lookup(imsi.Left(15));
      ASSERT_TRUE(found);
      EXPECT_EQ(found->GetApn(), f[1]);
      EXPECT_EQ(found->GetUserName(), f[2]);
      EXPECT_EQ(found->GetUserPassword(), f[3]);
    }
  }
  // Equal counts show that no row was dropped or merged into another on loading.
  EXPECT_EQ(rows, table.GetCount());
}

class ProfilesFile : public test::ServicesTest {};

TEST_F(ProfilesFile, IsReadFromTheProgramsFolderAsAnsiText) {
  // The byte E9 is é in the Western ANSI code page but not valid UTF-8 at this place, so the
  // display name only comes out right when the file is converted as ANSI.
  WriteFile(dir_ / "program" / "Profiles.csv", "26201,Caf\xE9,logo,cafe.apn,,\n");
  CAutoProfiles table;
  EXPECT_TRUE(table.LoadFileAt((ProgramFolder() + u"/Profiles.csv").c_str()));
  EXPECT_EQ(table.Lookup(u"26201")->GetDisplayName(), CString(u"Café"));
  EXPECT_FALSE(table.LoadFileAt((ProgramFolder() + u"/Missing.csv").c_str()));
}

// The file is taken from the program's folder only: when that cannot be
// read, the current directory's file is not read instead.
TEST_F(ProfilesFile, WithoutTheProgramsFolderNoFileIsRead) {
  WriteFile(dir_ / "program" / "Profiles.csv", "26201,Current,logo,current.apn,,\n");
  std::filesystem::path previous = std::filesystem::current_path();
  // The file now lies in the current directory, so any fallback to a relative path would find it
  // and fail the test.
  std::filesystem::current_path(dir_ / "program");
  connmgr::SetProgramFolderForTests(u"");
  CAutoProfiles table;
  bool loaded = table.LoadProgramFile();
  // The current directory belongs to the whole process and is put back before anything is checked.
  std::filesystem::current_path(previous);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(table.IsEmpty());
  // The same table now loads the same file, which proves that only the folder's name was missing
  // before.
  connmgr::SetProgramFolderForTests(ProgramFolder().c_str());
  EXPECT_TRUE(table.LoadProgramFile());
  EXPECT_EQ(table.Lookup(u"26201")->GetApn(), CString(u"current.apn"));
}

}  // namespace
