/*
 * Checks how CSettings merges its sources: the INI defaults, the registry values that override
 * them and the switches of the command line. LoadWith loads a new CSettings from an INI text of
 * one section, so registry values that Load should see are written before it is called. Some
 * answers are worked out later, at the getter, from the cached device data or the test clock, and
 * these can change on a loaded object. Further tests cover colour texts, the update schedule and
 * the autostart entry, which GLib reads back as a desktop would.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CustomColors.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/tests/ServicesTestSupport.h"

namespace {

using test::ServicesTest;

class Settings : public ServicesTest {
 protected:
  // Settings loaded from one "[Application]" section.
  std::unique_ptr<CSettings> LoadWith(const std::u16string& keys, LPCWSTR commandLine = u"") {
    // The keys follow the section header directly, so each key must end in a line break before the
    // next one starts.
    auto settings = std::make_unique<CSettings>();
    settings->Load(commandLine, CIniHelper(CString(std::u16string_view(u"[Application]\n" + keys))));
    return settings;
  }
  // The cache is one instance for the whole process, so a value set here outlives the CSettings
  // and the test that set it.
  void SetWcdmaSupported(BOOL supported) {
    CachedCorvex::GetInstance().Write([supported](CachedCorvexData& d) { d.wcdmaSignalSupported = supported; });
  }
  void TearDown() override {
    // Puts back FALSE, the state in which the other tests expect WCDMA modes to be replaced.
    SetWcdmaSupported(FALSE);
    ServicesTest::TearDown();
  }
};

TEST_F(Settings, TheShippedDefaults) {
  CSettings settings;
  // Without an INI argument the built-in defaults apply. The first word is the program, and a
  // switch may start with a slash or a dash.
  settings.Load(u"Wanderhawk.exe /log -noshow");
  EXPECT_TRUE(settings.HasLogSwitch());
  EXPECT_TRUE(settings.HasNoShowSwitch());
  EXPECT_FALSE(settings.HasStopSwitch());
  EXPECT_EQ(settings.GetConfiguredSignalStrengthMode(), Extended5Bars);
  EXPECT_EQ(settings.GetLedEvent(), LedEventNone) << "the shipped LedEvent is empty";
  EXPECT_EQ(settings.GetTechnologyPreferencesMode(), TechnologyAuto);
  EXPECT_TRUE(settings.GetAutoConnect(FALSE));
  EXPECT_TRUE(settings.GetShowMissingSimDialog());
  EXPECT_FALSE(settings.GetCheckForUpdatesSupported());
  EXPECT_EQ(settings.GetCompanyName(), CString(u"Velmar nv"));
  // A COLORREF has red in its lowest byte: this is red 0x77, green 0xB2, blue 0x68.
  EXPECT_EQ(settings.GetBulletsColor(), 0x68B277u);
  EXPECT_FALSE(settings.IsDefaultBackground()) << "the shipped BackColor is valid";
  EXPECT_TRUE(settings.GetUpdatesAuthenticationString().IsEmpty());
  EXPECT_TRUE(settings.GetAutoProfiles());
  EXPECT_EQ(settings.GetSmsCharSet(), SmsCharSetGsm);
  EXPECT_TRUE(settings.IsValid());
}

TEST_F(Settings, CodeDefaultsWhenTheResourceLacksAKey) {
  // With an empty section the getters fall back to the defaults in the code, which differ from the
  // shipped ones: AutoConnect is true in the resource but false here.
  auto settings = LoadWith(u"");
  EXPECT_TRUE(settings->GetForeignConnectionFriendlyMode());
  EXPECT_FALSE(settings->GetAllowAutoStartChange());
  EXPECT_FALSE(settings->GetAutoConnect(FALSE));
  EXPECT_EQ(settings->GetConfiguredSignalStrengthMode(), Extended5Bars);
  EXPECT_EQ(settings->GetLogoTooltip(), CString(u"VELMAR SUPPORT"));
  EXPECT_TRUE(settings->IsDefaultBackground());
  EXPECT_EQ(settings->GetBackColor(), 0xFFFFFFu);
  int gprs, edge, umts, hsxpa;
  EXPECT_FALSE(settings->GetTcpWindowSizes(gprs, edge, umts, hsxpa));
  // The variables have no initial value, so this relies on GetTcpWindowSizes writing its outputs
  // even when it returns FALSE; an unset size is -1.
  EXPECT_EQ(gprs, -1);
}

TEST_F(Settings, EnumerationTextsIgnoreCase) {
  struct Row {
    const char* label;
    std::u16string keys;
    // The mode as configured. GetSignalStrengthMode() would give Standard5Bars for the WCDMA rows,
    // as no device has reported support. Unknown and empty texts both end at Extended5Bars,
    // LedEventNone and TechnologyAuto.
    SignalStrengthMode signal;
    LedEvent led;
    TechnologyPreferencesMode technology;
  } rows[] = {
      {"capitals", u"SignalStrengthMode=WCDMA4BARS\nLedEvent=SMS\nTechnologyPreferencesMode=ALWAYSSHOW\n", Wcdma4Bars,
       LedEventSms, TechnologyAlwaysShow},
      {"small letters", u"SignalStrengthMode=standard5bars\nLedEvent=sms\nTechnologyPreferencesMode=alwayshide\n",
       Standard5Bars, LedEventSms, TechnologyAlwaysHide},
      {"roaming and wcdma 5", u"SignalStrengthMode=Wcdma5Bars\nLedEvent=Roaming\n", Wcdma5Bars, LedEventRoaming,
       TechnologyAuto},
      {"unknown texts", u"SignalStrengthMode=Bars\nLedEvent=Always\nTechnologyPreferencesMode=Never\n", Extended5Bars,
       LedEventNone, TechnologyAuto},
      {"empty texts", u"SignalStrengthMode=\nLedEvent=\nTechnologyPreferencesMode=\n", Extended5Bars, LedEventNone,
       TechnologyAuto},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    auto settings = LoadWith(r.keys);
    EXPECT_EQ(settings->GetConfiguredSignalStrengthMode(), r.signal);
    EXPECT_EQ(settings->GetLedEvent(), r.led);
    EXPECT_EQ(settings->GetTechnologyPreferencesMode(), r.technology);
  }
}

TEST_F(Settings, WcdmaModesReadAsStandardUntilTheDeviceReportsWcdma) {
  auto settings = LoadWith(u"SignalStrengthMode=WCDMA4BARS\n");
  EXPECT_EQ(settings->GetSignalStrengthMode(), Standard5Bars);
  SetWcdmaSupported(TRUE);
  // The same object answers differently after the cache changes, so the replacement happens at
  // each call and the configured mode stays intact.
  EXPECT_EQ(settings->GetSignalStrengthMode(), Wcdma4Bars);
}

TEST(CustomColors, ColourTexts) {
  // The text is in the order red, green, blue, the COLORREF the other way round: 0x77B268 becomes
  // 0x68B277. Blanks around the text and a capital X are accepted, while five or seven digits
  // after the prefix are not. The colour of an invalid row is not compared.
  struct Row {
    const char16_t* text;
    BOOL valid;
    COLORREF color;
  } rows[] = {
      {u"0x77B268", TRUE, 0x68B277},
      {u"  0XffFFff ", TRUE, 0xFFFFFF},
      {u"0x000000", TRUE, 0},
      {u"FFFFFF", FALSE, 0},
      {u"0xFFFFF", FALSE, 0},
      {u"0x1234567", FALSE, 0},
      {u"0xGG0000", FALSE, 0},
      {u"0x0x123456", TRUE, 0x563412},
      {u"", FALSE, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(test::Narrow(r.text));
    EXPECT_EQ(CCustomColors::IsValidColor(r.text), r.valid);
    if (r.valid) {
      EXPECT_EQ(CCustomColors::ParseColor(r.text), r.color);
    }
  }
  EXPECT_EQ(CCustomColors::ParseColor(u"FFFFFF"), 0xFFFFFFu) << "parsing alone does not ask for the prefix";
  // A text that cannot be parsed gives 0, the same as black, so a caller that has to tell them
  // apart must ask IsValidColor first.
  EXPECT_EQ(CCustomColors::ParseColor(u"0xFFFFF"), 0u);
}

TEST_F(Settings, BackColourClearsTheDefaultBackgroundOnlyWhenValid) {
  // White is also the default in the code, yet the flag is cleared: it tells whether a valid
  // colour was given, not whether the colour differs.
  EXPECT_FALSE(LoadWith(u"BackColor=0xFFFFFF\n")->IsDefaultBackground());
  auto noPrefix = LoadWith(u"BackColor=FFFFFF\nForeColor=0x12345\n");
  EXPECT_TRUE(noPrefix->IsDefaultBackground());
  // Five digits are invalid, so the text colour stays at 0.
  EXPECT_EQ(noPrefix->GetForeColor(), 0u);
}

TEST_F(Settings, RegistryValuesOverrideTheirDefaults) {
  CRegistryHelper::WriteString(u"ApplicationSettings", u"SmsCharSet", u"unicode");
  CRegistryHelper::WriteString(u"ApplicationSettings", u"AutoProfiles", u"No");
  // AutoConnect is kept with the default profile, the other values under ApplicationSettings. Its
  // Yes wins over the false in the INI text below.
  CRegistryHelper::WriteString(u"Profiles\\Default", u"AutoConnect", u"Yes");
  CRegistryHelper::WriteString(u"ApplicationSettings", u"LastMccMnc", u"26201");
  auto settings = LoadWith(u"AutoConnect=false\nSmsCharSet=Gsm\n");
  EXPECT_EQ(settings->GetSmsCharSet(), SmsCharSetUnicode);
  EXPECT_FALSE(settings->GetAutoProfiles());
  EXPECT_TRUE(settings->GetAutoConnect(FALSE));
  EXPECT_EQ(settings->GetLastMccMnc(), CString(u"26201"));

  // The second argument says whether to store the value. GetAutoConnect(FALSE) gives the value in
  // use and GetAutoConnect(TRUE) the stored one, so the two differ until the change is persisted.
  settings->SetAutoConnect(FALSE, FALSE);
  EXPECT_FALSE(settings->GetAutoConnect(FALSE));
  EXPECT_TRUE(settings->GetAutoConnect(TRUE)) << "not persisted";
  settings->SetAutoConnect(FALSE, TRUE);
  EXPECT_FALSE(settings->GetAutoConnect(TRUE));
  // A null name is stored as an empty string; were it not stored at all, the read would give x.
  settings->SetLastNetworkName(nullptr);
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"ApplicationSettings", u"LastNetworkName", u"x"), CString(u""));
}

TEST_F(Settings, UpdateSchedule) {
  connmgr::Time64 expected = 0;
  ASSERT_TRUE(connmgr::FromLocalTime({2010, 3, 7, 14, 5, 9}, expected));
  // The time is stored as local time, without leading zeros.
  CRegistryHelper::WriteString(u"ApplicationSettings", u"NextUpdateTime", u"2010-3-7 14:5:9");
  auto settings = LoadWith(u"");
  EXPECT_EQ(settings->GetNextUpdateTime(), expected);
  // The test clock reads now_ at each call, so moving it is enough, without loading again. The
  // check falls due at the stored second itself, not one later.
  now_ = expected - 1;
  EXPECT_FALSE(settings->IsUpdateCheckDue());
  now_ = expected;
  EXPECT_TRUE(settings->IsUpdateCheckDue());

  // Zero is not a usable interval for either value. Load replaces both by 30, minutes after a
  // failed check and days after a good one, so these are written before the next LoadWith.
  CRegistryHelper::WriteDword(u"ApplicationSettings", u"MinutesDelayAfterFailedUpdate", 0);
  CRegistryHelper::WriteDword(u"ApplicationSettings", u"DaysBetweenUpdates", 0);
  auto corrected = LoadWith(u"");
  EXPECT_EQ(corrected->GetDaysBetweenUpdates(), 30u) << "the dialog reads the value Load uses";
  // FALSE stands for a failed check: the next one is 30 * 60 = 1800 seconds away. TRUE takes the
  // days instead, 30 * 24 * 3600 = 2592000 seconds.
  corrected->SetNextUpdateTime(FALSE);
  EXPECT_EQ(corrected->GetNextUpdateTime(), now_ + 30 * 60);
  corrected->SetNextUpdateTime(TRUE);
  EXPECT_EQ(corrected->GetNextUpdateTime(), now_ + 30 * 24 * 3600);
  connmgr::LocalTime local = connmgr::ToLocalTime(corrected->GetNextUpdateTime());
  CString stored;
  // The expected text is built in the form that Load reads, local time without padding, so what is
  // stored can be loaded again.
  stored.Format(u"%d-%d-%d %d:%d:%d", local.year, local.month, local.day, local.hour, local.minute, local.second);
  EXPECT_EQ(CRegistryHelper::ReadUserString(u"ApplicationSettings", u"NextUpdateTime", u""), stored);

  // A new interval moves the next check at once, counted from now: 7 days are 604800 seconds.
  corrected->SetDaysBetweenUpdates(7);
  EXPECT_EQ(corrected->GetDaysBetweenUpdates(), 7u);
  EXPECT_EQ(corrected->GetNextUpdateTime(), now_ + 7 * 24 * 3600);
}

TEST_F(Settings, NextUpdateTimesThatAreNoCalendarTimeMakeACheckDue) {
  // An empty text, fields out of range, no numbers at all, and a date in the year 1800. None of
  // them may put the next check off.
  for (const char16_t* text : {u"", u"2010-13-40 25:61:99", u"garbage", u"1800-1-1 0:0:0"}) {
    SCOPED_TRACE(test::Narrow(text));
    CRegistryHelper::WriteString(u"ApplicationSettings", u"NextUpdateTime", text);
    auto settings = LoadWith(u"");
    EXPECT_TRUE(settings->IsUpdateCheckDue());
  }
}

TEST_F(Settings, WindowSizesOnlyWhenAllFourAreSet) {
  int gprs, edge, umts, hsxpa;
  // Three sizes out of four count as none.
  EXPECT_FALSE(LoadWith(u"GprsWinSize=1\nEdgeWinSize=2\nUmtsWinSize=3\n")->GetTcpWindowSizes(gprs, edge, umts, hsxpa));
  EXPECT_TRUE(LoadWith(u"GprsWinSize=1\nEdgeWinSize=2\nUmtsWinSize=3\nHsxpaWinSize=4\n")->GetTcpWindowSizes(gprs, edge, umts, hsxpa));
  EXPECT_EQ(hsxpa, 4);
}

TEST_F(Settings, AProfileWithCredentialsNeedsUserNameSupport) {
  // The built-in operator table carries rows with user names and passwords.
  EXPECT_TRUE(LoadWith(u"UserNamePasswordSupported=true\n")->IsValid());
  // The built-in rows with credentials contradict a configuration without user name support, which
  // makes the settings invalid.
  EXPECT_FALSE(LoadWith(u"UserNamePasswordSupported=false\n")->IsValid());
  EXPECT_TRUE(CSettings().IsValid()) << "valid while not loaded";
}

TEST_F(Settings, TechnologyPreferencesVisibility) {
  // AlwaysShow and AlwaysHide decide by themselves; without either, the default for support
  // counts.
  EXPECT_TRUE(LoadWith(u"TechnologyPreferencesMode=AlwaysShow\n")->IsTechnologyPreferencesVisible());
  EXPECT_FALSE(LoadWith(u"TechnologyPreferencesMode=AlwaysHide\n")->IsTechnologyPreferencesVisible());
  EXPECT_TRUE(LoadWith(u"TechnologyPreferencesSupportedDefault=true\n")->IsTechnologyPreferencesVisible());
  auto settings = LoadWith(u"");
  // The value outlives this object: the CSettings loaded next sees FALSE, and it outweighs the
  // true of its INI text.
  settings->SetLastTechnologySelectionModeSupported(FALSE);
  EXPECT_FALSE(LoadWith(u"TechnologyPreferencesSupportedDefault=true\n")->IsTechnologyPreferencesVisible());
}

// The command line the desktop runs for an autostart entry: GLib must take
// the entry (it refuses one whose program it cannot find), and its Exec key,
// unescaped and split as the desktop does, gives the arguments.
std::vector<std::string> DesktopCommandLine(const std::filesystem::path& entry) {
  GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entry.c_str());
  if (app == nullptr) {
    // ADD_FAILURE records the failure without returning, since the fatal assertions cannot be used
    // in a function that returns a value.
    ADD_FAILURE() << "GLib refuses the entry " << entry;
    return {};
  }
  std::vector<std::string> words;
  gchar** argv = nullptr;
  // The command line belongs to app, so app is released only after the words are copied. argv is
  // set, and has to be freed, only when parsing succeeds; otherwise the result is empty.
  if (g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(app)), nullptr, &argv, nullptr)) {
    for (gchar** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
    g_strfreev(argv);
  }
  g_object_unref(app);
  return words;
}

// A fresh desktop has no configuration folder yet: the entry is written all
// the same, and names this program by its real path.
TEST_F(Settings, StartupShortcutIsCreatedFoundAndDeleted) {
  const std::filesystem::path config = dir_ / "fresh" / "config";
  // XDG_CONFIG_HOME has its old value again when the lambda returns, so the later calls work with
  // the path that Load kept.
  auto settings = [&] {
    test::ScopedVariable home(u"XDG_CONFIG_HOME", config.string());
    return LoadWith(u"");  // the path is taken at loading
  }();
  // 23 is the length of the expected ending, with its backslash.
  EXPECT_EQ(settings->GetStartupShortcutPath().Right(23), CString(u"\\Wanderhawk Connect.lnk"));
  EXPECT_FALSE(settings->IsStartupShortcutPresent());
  EXPECT_TRUE(settings->SetStartupShortcut(TRUE));
  EXPECT_TRUE(settings->IsStartupShortcutPresent());
  // The settings speak of a .lnk path, while the file on disk is a .desktop entry in the autostart
  // folder.
  const std::filesystem::path entry = config / "autostart" / "Wanderhawk Connect.desktop";
  // /proc/self/exe links to the running program, here the test itself. The one argument is the
  // switch that HasNoShowSwitch() reports.
  EXPECT_EQ(DesktopCommandLine(entry),
            (std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string(), "/noshow"}));
  EXPECT_TRUE(settings->SetStartupShortcut(FALSE));
  EXPECT_FALSE(settings->IsStartupShortcutPresent());
}

TEST_F(Settings, AStartupShortcutThatCannotBeWrittenIsAFailure) {
  // A plain file where a folder is needed makes creating the path fail for any user, which
  // withheld permissions would not do for root.
  WriteFile(dir_ / "not-a-folder", "x");
  auto settings = [&] {
    test::ScopedVariable home(u"XDG_CONFIG_HOME", (dir_ / "not-a-folder" / "config").string());
    return LoadWith(u"");
  }();
  ::SetLastError(0);
  EXPECT_FALSE(settings->SetStartupShortcut(TRUE));
  // The last error was set to 0 before the call, so a value here comes from the failed attempt.
  EXPECT_NE(::GetLastError(), 0u) << "the reason";
  EXPECT_FALSE(settings->IsStartupShortcutPresent());
}

// The expected text has to change together with the version resource.
TEST(ApplicationVersion, ComesFromTheVersionResource) { EXPECT_EQ(GetApplicationVersion(), CString(u"3.1.0.1086")); }

}  // namespace
