/*
 * Pins down how CCxHelper turns modem numbers into bars, levels and display texts, and how it
 * counts and cleans SMS text. Signal results depend on two shared singletons, the settings' signal
 * mode and the cached WCDMA flag, so those tests set both before asking. The SMS tests rely on the
 * fake modem table for the cost of each character. Most cases are table rows that sit on either
 * side of a limit.
 */
#include <gtest/gtest.h>

#include "connmgr/services/CxHelper.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/tests/FakeCx.h"
#include "connmgr/services/tests/ServicesTestSupport.h"

namespace {

class CxHelperTest : public testing::Test {
 protected:
  void SetUp() override { FakeCx::Install(); }
  // The settings and the cache outlive a test, so the mode is put back here; otherwise the last
  // row of one test would decide the signal scale of the next.
  void TearDown() override { UseMode(u"Extended5Bars", FALSE); }
  // Loads the settings' signal mode and the cache's WCDMA flag.
  static void UseMode(const char16_t* mode, BOOL wcdma) {
    CSettings::GetInstance().Load(u"", CIniHelper(CString(u"[Application]\nSignalStrengthMode=") + mode));
    CachedCorvex::GetInstance().Write([wcdma](CachedCorvexData& d) { d.wcdmaSignalSupported = wcdma; });
  }
};

// The rows hold the edges of each band: up to 2 gives no bars, 3 to 4 one, 5 to 7 two, 8 to 11
// three, 12 to 16 four and 17 to 31 five. 99 must be caught apart, or it would count as the
// strongest signal.
TEST_F(CxHelperTest, RssiToBars) {
  struct Row {
    UINT rssi;
    INT bars;
  } rows[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {7, 2}, {8, 3}, {11, 3}, {12, 4}, {16, 4}, {17, 5}, {31, 5},
              // 3GPP TS 27.007: 99 is "not known or not detectable", no bars.
              {99, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rssi);
    EXPECT_EQ(CCxHelper::RssiToBars(r.rssi), r.bars);
  }
}

// The level runs from 0 to 5 and selects the text, while the bars follow the scale of the mode.
// With four WCDMA bars the two differ: signal 1 is one bar but level 2, and signal 4 is four bars
// but level 5. A WCDMA mode without the WCDMA flag falls back to the RSSI bands, so 12 gives 4.
TEST_F(CxHelperTest, LevelAndBarsPerMode) {
  struct Row {
    const char* label;
    const char16_t* mode;
    BOOL wcdma;
    INT signal;
    INT level;
    INT bars;
    const char16_t* text;
  } rows[] = {
      {"extended rssi", u"Extended5Bars", FALSE, 17, 5, 5, u"Excellent signal"},
      {"standard rssi 99 is no signal", u"Standard5Bars", FALSE, 99, 0, 0, u"No signal"},
      {"wcdma 5 bars", u"Wcdma5Bars", TRUE, 3, 3, 3, u"Good signal"},
      {"wcdma 5 bars above the scale", u"Wcdma5Bars", TRUE, 9, 5, 5, u"Excellent signal"},
      {"wcdma 4 bars top", u"Wcdma4Bars", TRUE, 4, 5, 4, u"Excellent signal"},
      {"wcdma 4 bars zero", u"Wcdma4Bars", TRUE, 0, 0, 0, u"No signal"},
      {"wcdma 4 bars one", u"Wcdma4Bars", TRUE, 1, 2, 1, u"Low signal"},
      {"wcdma mode without wcdma reads rssi", u"Wcdma4Bars", FALSE, 12, 4, 4, u"Very good signal"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    UseMode(r.mode, r.wcdma);
    EXPECT_EQ(CCxHelper::SignalToLevel(r.signal), r.level);
    EXPECT_EQ(CCxHelper::SignalToBars(r.signal), r.bars);
    EXPECT_EQ(CCxHelper::SignalToText(r.signal), CString(r.text));
  }
}

// For device state 3 the second argument picks the case and a flag refines it: with 1 the last
// flag tells a missing SIM from no network, with 2 the third tells offline from radio off. Most
// values without a text give an empty string, but NetworkStateToString answers "n/a".
TEST_F(CxHelperTest, StateTexts) {
  EXPECT_EQ(CCxHelper::DeviceStatusToString(0, 0, FALSE, FALSE), CString(u"Waiting for device..."));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(3, 1, FALSE, TRUE), CString(u"SIM card is not inserted."));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(3, 1, FALSE, FALSE), CString(u"No network"));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(3, 2, TRUE, FALSE), CString(u"Offline"));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(3, 2, FALSE, FALSE), CString(u"Radio is OFF"));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(4, 0, FALSE, FALSE), CString(u"Failed to initialize"));
  EXPECT_EQ(CCxHelper::DeviceStatusToString(3, 0, FALSE, FALSE), CString(u""));
  EXPECT_EQ(CCxHelper::ConnectionStateToString(2, u"Op"), CString(u"Connected to Op"));
  EXPECT_EQ(CCxHelper::ConnectionStateToString(2, u""), CString(u"")) << "connected without a name";
  EXPECT_EQ(CCxHelper::ConnectionStateToString(7, u"Op"), CString(u""));
  EXPECT_EQ(CCxHelper::NetworkStateToStatusText(5, u"Op"), CString(u"Roaming to Op"));
  EXPECT_EQ(CCxHelper::NetworkStateToStatusText(4, u"Op"), CString(u""));
  EXPECT_EQ(CCxHelper::NetworkStateToString(5), CString(u"Roaming"));
  EXPECT_EQ(CCxHelper::NetworkStateToString(6), CString(u"n/a"));
  EXPECT_EQ(CCxHelper::SelectionModeToString(1), CString(u"Manual"));
  EXPECT_EQ(CCxHelper::NetworkStatusToString(3), CString(u"Forbidden"));
  EXPECT_EQ(CCxHelper::AttachStateToString(1), CString(u"Attached"));
  EXPECT_EQ(CCxHelper::PackedSwitchedTechnologyToString(0), CString(u"None"));
  EXPECT_EQ(CCxHelper::PackedSwitchedTechnologyToString(9), CString(u""));
  EXPECT_EQ(CCxHelper::LoadSafeString(0), CString(u""));
  EXPECT_EQ(CCxHelper::LoadSafeString(4242), CString(u""));
}

// One network object gathers state step by step, so the order shows precedence: HSDPA wins over
// UMTS, and EDGE wins even while HSDPA is still set.
TEST_F(CxHelperTest, NetworkType) {
  CNetwork network;
  EXPECT_EQ(CCxHelper::NetworkTypeToString(network), CString(u""));
  network.SetCsState(1);
  EXPECT_EQ(CCxHelper::NetworkTypeToString(network), CString(u"GSM"));
  network.SetPsState(5);
  CxNetworkInformation info{};
  info.accessTechnology = 2;
  network.SetNetworkInformation(info);
  EXPECT_EQ(CCxHelper::NetworkTypeToString(network), CString(u"UMTS"));
  network.SetHsdpaState(1);
  EXPECT_EQ(CCxHelper::NetworkTypeToString(network), CString(u"HSDPA"));
  network.SetEdgeState(1);
  EXPECT_EQ(CCxHelper::NetworkTypeToString(network), CString(u"EDGE"));
}

TEST_F(CxHelperTest, TruncateSmsText) {
  std::u16string euro159 = std::u16string(159, u'a') + u"€";
  std::u16string crlf = std::u16string(159, u'b') + u"\r\n";
  // Lengths are in UTF-16 units, the limits in what a message holds. 159 letters plus CR LF are
  // 161 units but count as 160, so nothing is cut. In unicode, 69 letters plus a surrogate pair
  // make 71; cutting at 70 would leave half a pair, so 69 remain.
  struct Row {
    const char* label;
    std::u16string text;
    BOOL unicode;
    int length;
  } rows[] = {
      {"160 GSM characters fit", std::u16string(160, u'a'), FALSE, 160},
      {"161 GSM characters lose one", std::u16string(161, u'a'), FALSE, 160},
      {"a euro sign counts twice", euro159, FALSE, 159},
      {"a CR LF pair counts once", crlf, FALSE, 161},
      {"unicode keeps 70", std::u16string(71, u'ж'), TRUE, 70},
      {"extension characters count once in unicode", std::u16string(70, u'€'), TRUE, 70},
      {"a surrogate pair across the limit goes whole", std::u16string(69, u'ж') + u"\U0001F600", TRUE, 69},
      {"a surrogate pair at the limit stays", std::u16string(68, u'ж') + u"\U0001F600", TRUE, 70},
      {"empty", u"", FALSE, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(CCxHelper::TruncateSmsText(r.text.c_str(), r.unicode).GetLength(), r.length);
  }
}

TEST_F(CxHelperTest, SmsCharacterRules) {
  // Both Japanese characters go but the blanks around them stay, which leaves two in a row.
  EXPECT_EQ(CCxHelper::RemoveInvalidSmsChars(u"Grüße 日本 €", FALSE), CString(u"Grüße  €"));
  EXPECT_EQ(CCxHelper::RemoveInvalidSmsChars(u"日本", TRUE), CString(u"日本"));
  EXPECT_EQ(CCxHelper::CountExtendedChars(u"{a}[€]"), 5);
  // Just complete pairs count; the lone LF and the lone CR at the end do not.
  EXPECT_EQ(CCxHelper::CountCrLf(u"a\r\nb\r\n\n\r"), 2);
  EXPECT_EQ(CCxHelper::CrLfToLf(u"a\r\nb\n"), CString(u"a\nb\n"));
  // A lone LF gains a CR, while the existing pair is not doubled.
  EXPECT_EQ(CCxHelper::NormalizeLineBreaks(u"a\r\nb\nc"), CString(u"a\r\nb\r\nc"));
}

}  // namespace
