// The pages' texts: Welcome, the Confirmation page's caution, stage texts and
// text style descriptions.
#include <gtest/gtest.h>

#include "updater/PageTexts.h"
#include "updater/Resolver.h"
#include "updater/VersionCheck.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// ComposeWelcome reads process-wide state, so the fixture sets a known package here: firmware and
// software present, family 7168, no card names. The member folder is built before the constructor
// body runs, so these values are laid over whatever it sets up.
class WelcomeTest : public ::testing::Test {
 protected:
  WelcomeTest() {
    Placeholders().Clear();
    AppState().updateFlags = kFlagsAlwaysSet;
    AppState().packageFamily = 7168;
    VersionRecords& v = Versions();
    // Versions() is shared by the whole process; assigning a fresh object drops fields that an
    // earlier test left filled.
    v = VersionRecords{};
    WH_SET(v.packageFirmware.revision, "2.12.0.0Hd");
    // Order is second, minute, hour, day, month counted from 1, and year. The first test expects
    // it as 2009-10-29 09:56, so the 48 seconds are not shown.
    INT stamp[9] = {48, 56, 9, 29, 10, 2009, 0, 0, 0};
    std::memcpy(v.packageFirmware.timeStamp, stamp, sizeof stamp);
    WH_SET(v.packageSoftware.revision, "93.60.1");
    WH_SET(v.packageSoftware.raw, "93.60.1");
  }
  ~WelcomeTest() override { Placeholders().Clear(); }
  ProgramFolder folder;
};

TEST_F(WelcomeTest, NamedCardsFirmwareAndSoftware) {
  CStringSet names;
  names.Split(u"K3565~K3570");
  Placeholders().Init(names, u"Updater Utility");
  // Derives the package texts in AppState from Versions and the update flags, so it must run after
  // both are set.
  FillPackageVersionTexts();
  WelcomeTexts texts = ComposeWelcome();
  EXPECT_EQ(texts.welcome,
            u"This wizard updates the firmware of these modems:\n\n{SupportedCardNames}\n\n"
            u"Firmware in this update:\n\n        2.12.0.0Hd\n        2009-10-29 09:56"
            u"\n\nSoftware in this update:\n\n        93.60.1\n        93.60.1");
  EXPECT_EQ(texts.instruction, 1152u);
  // Composing leaves {SupportedCardNames} in the text. Resolve replaces it in this copy, one name
  // to a line, each indented by eight blanks.
  CString shown = texts.welcome;
  EXPECT_TRUE(Placeholders().Resolve(shown));
  EXPECT_NE(std::u16string(shown.View()).find(u"        K3565\n        K3570"), std::u16string::npos);
}

TEST_F(WelcomeTest, SettingsOnlyWithoutSoftware) {
  AppState().settingsOnly = 1;
  AppState().softwareImagePresent = 0;
  FillPackageVersionTexts();
  EXPECT_EQ(ComposeWelcome().welcome,
            u"This wizard updates the firmware of your modem.\n\nThis update changes the modem's settings only.");
}

TEST_F(WelcomeTest, IgnoredImagesLeaveTheirTextsEmpty) {
  // Both records stay filled; the flags alone empty their texts. An empty firmware text still gets
  // its heading and a sentence, while the software block disappears entirely.
  AppState().updateFlags |= kFlagIgnoreFirmware | kFlagIgnoreSoftware;
  FillPackageVersionTexts();
  EXPECT_EQ(AppState().packageFirmwareVersion, u"");
  EXPECT_EQ(AppState().packageSoftwareDate, u"");
  EXPECT_EQ(ComposeWelcome().welcome,
            u"This wizard updates the firmware of your modem.\n\nFirmware in this update:\n\nNo firmware in this update.");
}

TEST_F(WelcomeTest, FamiliesSwitchedOffAfterTheUpdateGetTheirInstruction) {
  AppState().packageFamily = 3072;
  EXPECT_EQ(ComposeWelcome().instruction, 1153u);
  AppState().packageFamily = 2304;
  EXPECT_EQ(ComposeWelcome().instruction, 1153u);
}

TEST(Caution, Texts) {
  ProgramFolder folder;
  EXPECT_EQ(CautionText(true),
            u"Do not remove the modem and do not switch the computer off while the update runs.");  // 1049 is "-"
  EXPECT_EQ(CautionText(false), u"There is nothing to update on this modem. Press Next to apply the settings.");
  // Recovery outweighs the argument: true now gives the text that false gave above.
  AppState().recovery = 1;
  EXPECT_EQ(CautionText(true), u"There is nothing to update on this modem. Press Next to apply the settings.");
}

// Stages 1 and 11 fit 1210 + stage. Values outside that range, zero and negative ones included,
// fall back to 1217.
TEST(Stages, StringIds) {
  EXPECT_EQ(StageStringId(1), 1211u);
  EXPECT_EQ(StageStringId(11), 1221u);
  EXPECT_EQ(StageStringId(12), 1217u);
  EXPECT_EQ(StageStringId(0), 1217u);
  EXPECT_EQ(StageStringId(-3), 1217u);
}

struct StyleRow {
  const char* label;
  const char16_t* text;
  bool ok;
  COLORREF color;
  const char16_t* face;
  int height, weight;
};
// Googletest prints a failing parameter through this overload; without it the row would appear as
// raw bytes.
void PrintTo(const StyleRow& row, std::ostream* os) { *os << row.label; }

class StyleRows : public ::testing::TestWithParam<StyleRow> {};

TEST_P(StyleRows, Parse) {
  TextStyleSpec spec;
  EXPECT_EQ(ParseTextStyle(GetParam().text, spec), GetParam().ok);
  // A refused text promises nothing about spec, so the zeros in the failing rows are only fillers.
  if (GetParam().ok) {
    EXPECT_EQ(spec.color, GetParam().color);
    EXPECT_EQ(spec.face, GetParam().face);
    EXPECT_EQ(spec.height, GetParam().height);
    EXPECT_EQ(spec.weight, GetParam().weight);
  }
}

// The fields are red, green, blue, face, height and weight, separated by any run of blanks, with &
// standing for a blank inside the face. In the long row the face has 36 characters: the scan stops
// after 01234, 56789 becomes the height, 80 the weight, and 400 is left over.
INSTANTIATE_TEST_SUITE_P(
    Rows, StyleRows,
    ::testing::Values(StyleRow{"built-in normal text", u"0 0 0                          Tahoma 80 0", true, 0, u"Tahoma", 80, 0},
                      StyleRow{"face with a blank", u"223 27  118 Sans&Serif 190 400", true, RGB(223, 27, 118),
                               u"Sans Serif", 190, 400},
                      StyleRow{"five numbers only", u"255 0 0 Tahoma 80", false, 0, u"", 0, 0},
                      // the scan takes 31 characters; the rest of the face reads as the height
                      StyleRow{"face too long runs into the height", u"1 2 3 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 80 400",
                               true, RGB(1, 2, 3), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 56789, 80},
                      StyleRow{"empty", u"", false, 0, u"", 0, 0}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Test names may hold only letters, digits and underscores. The cast matters because isalnum
      // is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace updater::test
