/*
 * Checks that a credential survives encoding to hexadecimal text and decoding back, and that a
 * profile keeps its user name and password in that form in the registry. The Credential tests work
 * on strings alone and pass a counting byte source where the padding has to be repeatable. The
 * ProfileRegistry tests go through CProfile and load into a fresh object, so what it returns was
 * read from the registry.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "connmgr/services/Credential.h"
#include "connmgr/services/Profile.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "platform/time/Clock.h"

namespace {

// Each source owns its counter, so two sources with the same start yield the same bytes:
// Counter(7) gives 7, 8, 9 and wraps to 0 after 255.
CredentialRandom Counter(std::uint8_t start) {
  return [value = start]() mutable { return value++; };
}

TEST(Credential, RoundTrips) {
  struct Row {
    const char* label;
    const char16_t* text;
    int hexDigits;
  } rows[] = {
      {"empty text still pads to 256 bytes", u"", 520},
      {"short user name", u"web", 520},
      {"password with punctuation", u"p@ss:w,rd!", 520},
      {"non-Latin text", u"Пароль密码", 520},
      {"127 characters fill 256 bytes", nullptr, 520},
      {"longer text is not padded", nullptr, 2 * (4 + 2 * 201)},
  };
  // With its terminator, 127 characters take 128 * 2 = 256 bytes, the padded size; four more bytes
  // make 260, or 520 digits. 200 characters take 402 bytes, past the padding, hence 2 * 406 = 812
  // digits.
  std::u16string of127(127, u'a'), of200(200, u'b');
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::u16string text = r.text != nullptr ? r.text : (r.hexDigits == 520 ? of127 : of200);
    CString scrambled = EncodeCredential(text.c_str(), Counter(7));
    EXPECT_EQ(scrambled.GetLength(), r.hexDigits);
    EXPECT_EQ(scrambled.FindOneOf(u"abcdef"), -1) << "upper-case digits";
    EXPECT_EQ(DecodeCredential(scrambled), CString(std::u16string_view(text)));
  }
}

TEST(Credential, FixedRandomSourceGivesAFixedText) {
  CString first = EncodeCredential(u"web", Counter(0));
  EXPECT_EQ(first, EncodeCredential(u"web", Counter(0)));
  EXPECT_NE(first, EncodeCredential(u"web", Counter(1))) << "the padding changes the whole text";
  EXPECT_EQ(DecodeCredential(EncodeCredential(u"web", Counter(1))), CString(u"web"));
  EXPECT_EQ(EncodeCredential(nullptr, Counter(0)), EncodeCredential(u"", Counter(0)));
}

TEST(Credential, DefaultPaddingDiffersBetweenCalls) {
  // The clock stands still: every call falls within one millisecond.
  platform::time::VirtualTimeScope frozen;
  // Without an explicit source the padding must still vary, and with the clock frozen the time
  // alone cannot make it do so.
  for (const char16_t* text : {u"secret", u""}) {
    SCOPED_TRACE(test::Narrow(text));
    CString a = EncodeCredential(text), b = EncodeCredential(text);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.GetLength(), 520);
    EXPECT_EQ(DecodeCredential(a), CString(text));
    EXPECT_EQ(DecodeCredential(b), CString(text));
  }
}

TEST(Credential, MalformedInputsGiveEmptyText) {
  CString good = EncodeCredential(u"web", Counter(3));
  // The ZZ row keeps all 520 digits in length, so just the bad digits can reject it. Ten digits
  // make five bytes, which leaves half a UTF-16 unit after the four-byte checksum.
  struct Row {
    const char* label;
    CString input;
  } rows[] = {
      {"null", CString()},
      {"odd length", good.Left(good.GetLength() - 1)},
      {"not hexadecimal", CString(u"ZZ") + good.Mid(2)},
      {"four bytes only", CString(u"00112233")},
      {"checksum and one byte", CString(u"0011223344")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // The empty row is passed as a null pointer, not as an empty string.
    EXPECT_TRUE(DecodeCredential(r.input.IsEmpty() ? nullptr : r.input.GetString()).IsEmpty());
  }
}

TEST(Credential, ControlCharactersAreTrimmed) {
  EXPECT_EQ(DecodeCredential(EncodeCredential(u"\x01\tuser\x1F", Counter(0))), CString(u"user"));
}

class ProfileRegistry : public test::ServicesTest {};

TEST_F(ProfileRegistry, CredentialsAreStoredScrambledAndReadBack) {
  CProfile profile(0, u"", u"", u"");
  profile.SetUserName(u"alice", TRUE);
  profile.SetUserPassword(u"s3cret", TRUE);
  profile.SetApn(u"internet", TRUE);
  CString storedName = CRegistryHelper::ReadUserString(u"Profiles\\Default", u"UserName", u"");
  EXPECT_EQ(storedName.GetLength(), 520);
  EXPECT_EQ(storedName.Find(u"alice"), -1);
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"Profiles\\Default", u"Apn", u""), CString(u"internet"));

  CProfile loaded;
  loaded.LoadDefault();
  EXPECT_EQ(loaded.GetUserName(), CString(u"alice"));
  EXPECT_EQ(loaded.GetUserPassword(), CString(u"s3cret"));
  EXPECT_EQ(loaded.GetApn(), CString(u"internet"));
}

TEST_F(ProfileRegistry, MachineValuesAreCopiedIntoTheUserTree) {
  std::u16string machine = std::u16string(test::kMachineTree) + u"\\Profiles\\Default";
  XRegSetString(HKEY_LOCAL_MACHINE, machine.c_str(), u"UserPassword", EncodeCredential(u"installer"), TRUE);
  XRegSetString(HKEY_LOCAL_MACHINE, machine.c_str(), u"Apn", u"machine.apn", TRUE);
  CRegistryHelper::WriteString(u"Profiles\\Default", u"UserName", u"ABC");  // odd length: empty
  CProfile loaded;
  loaded.LoadDefault();
  EXPECT_EQ(loaded.GetUserPassword(), CString(u"installer"));
  EXPECT_EQ(loaded.GetUserName(), CString(u""));
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"Profiles\\Default", u"Apn", u""), CString(u"machine.apn"));
  // The user tree receives the password still scrambled, so it has to be decoded here.
  EXPECT_EQ(DecodeCredential(CRegistryHelper::ReadUserString(u"Profiles\\Default", u"UserPassword", u"")),
            CString(u"installer"));
}

}  // namespace
