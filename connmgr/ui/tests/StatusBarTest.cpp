// The status bar's texts and redraw rule, and the signal picture's pixels.
#include <gtest/gtest.h>

#include <string>

#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "connmgr/ui/StatusBarDv.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/gdi/Gdi.h"

namespace {

using test::Narrow;

// The extra lines are appended straight after the defaults, so they fall in the [Application]
// section and must be whole key lines that end in a newline. A key may come twice: with
// kRoamingAware the text holds RoamingAware=false and then RoamingAware=true, and the roaming rows
// pass only if the later line wins.
void LoadSettings(const char16_t* extra) {
  std::u16string ini = u"[Application]\nSignalStrengthMode=standard5bars\nRoamingAware=false\n";
  ini += extra;
  CSettings::GetInstance().Load(u"", CIniHelper(CString(ini.c_str())));
}

// ---- The state text ---------------------------------------------------------------------------

struct StateRow {
  // The table rows below fill the fields by position, so a new field must go in the same place in
  // each row. portDenied comes last and has a default, which lets a row that stops at attention
  // leave it FALSE.
  const char* label;
  const char16_t* settings;
  INT connection, ps, cs, device, radio;
  BOOL locked, simMissing;
  INT removability;
  const char* text;
  const char* tip;
  BOOL attention;
  BOOL portDenied = FALSE;
};
// GoogleTest finds this overload by argument lookup when it prints a row. Without it a failure
// would show the struct as raw bytes instead of the label.
void PrintTo(const StateRow& row, std::ostream* os) { *os << row.label; }

// The fixture has the same name as the global result type, so the test body has to write
// ::StateText to reach the latter.
class StateText : public test::ServicesTest, public testing::WithParamInterface<StateRow> {};

// The network name and the flag between locked and simMissing are the same for each row, so the
// table says nothing about other values of these two.
TEST_P(StateText, FirstRuleThatAppliesDecides) {
  const StateRow& row = GetParam();
  LoadSettings(row.settings);
  ::StateText out = CStatusBarDv::FormatStateText(row.connection, row.ps, row.cs, u"Wanderhawk Net", row.device,
                                                  row.radio, row.locked, FALSE, row.simMissing, row.removability,
                                                  row.portDenied);
  EXPECT_EQ(Narrow(out.text.View()), row.text);
  EXPECT_EQ(Narrow(out.tip.View()), row.tip);
  EXPECT_EQ(out.attention, row.attention);
}

const char16_t kRoamingAware[] = u"RoamingAware=true\n";
const char kPortDenied[] = "No permission to open the device's port";
// The whole tip is compared, so a change to the wording in the status bar needs the same change
// here.
const char kPortDeniedHelp[] =
    "This user may not open the device's port (no permission; no other program uses it). Install the device's udev "
    "rule (sudo scripts/install-system) and plug the device in again, or add the user to the 'dialout' group (sudo "
    "usermod -aG dialout USER) and log in again.";
// Most rows set inputs that two rules could claim, to pin which one comes first. Connection 2 with
// packet state 5 reads "Connected", though attention still follows the roaming setting. Packet
// state 1 beats circuit state 5, while packet state 4 gives way to circuit state 1. A refused port
// shows with device state 0 or 1, but with device state 3 the text is "No network".
INSTANTIATE_TEST_SUITE_P(
    Rows, StateText,
    testing::Values(
        StateRow{"connected wins over registration", u"", 2, 5, 1, 3, 1, FALSE, FALSE, 0, "Connected to Wanderhawk Net", "", FALSE},
        StateRow{"connected while roaming, aware", kRoamingAware, 2, 5, 1, 3, 1, FALSE, FALSE, 0,
                 "Connected to Wanderhawk Net", "", TRUE},
        StateRow{"packet state before circuit state", u"", 0, 1, 5, 3, 1, FALSE, FALSE, 0, "Registered to Wanderhawk Net", "", FALSE},
        StateRow{"roaming without awareness", u"", 0, 5, 0, 3, 1, FALSE, FALSE, 0, "Roaming to Wanderhawk Net", "", FALSE},
        StateRow{"roaming with awareness", kRoamingAware, 0, 5, 0, 3, 1, FALSE, FALSE, 0, "Roaming to Wanderhawk Net", "", TRUE},
        StateRow{"packet unknown, circuit registered", u"", 0, 4, 1, 3, 1, FALSE, FALSE, 0, "Registered to Wanderhawk Net", "", FALSE},
        StateRow{"device not found", u"", 0, 0, 0, 1, 0, FALSE, FALSE, 0, "Device not found", "", TRUE},
        StateRow{"locked device", u"", 0, 0, 0, 3, 1, TRUE, FALSE, 0, "Device locked", "", TRUE},
        StateRow{"no SIM, fixed unit", u"", 0, 0, 0, 3, 1, FALSE, TRUE, 0, "SIM card is not inserted.", "SIM card is not inserted.", TRUE},
        StateRow{"radio off", u"", 0, 0, 0, 3, 2, FALSE, FALSE, 0, "Radio is OFF", "", FALSE},
        StateRow{"port refused while waiting", u"", 0, 0, 0, 0, 0, FALSE, FALSE, 0, kPortDenied, kPortDeniedHelp, TRUE, TRUE},
        StateRow{"port refused after detection gave up", u"", 0, 0, 0, 1, 0, FALSE, FALSE, 0, kPortDenied, kPortDeniedHelp,
                 TRUE, TRUE},
        StateRow{"port refusal only counts without a device", u"", 0, 0, 0, 3, 1, FALSE, FALSE, 0, "No network", "", FALSE,
                 TRUE}),
    [](const testing::TestParamInfo<StateRow>& info) {
      // GoogleTest accepts only letters, digits and underscores here and needs distinct names, so
      // two labels may not differ in punctuation alone. "no SIM, fixed unit" becomes
      // "no_SIM__fixed_unit", the comma and the space giving one underscore each.
      std::string name;
      // The cast keeps std::isalnum defined where char is signed, as a negative value other than
      // EOF is not a valid argument.
      for (const char* p = info.param.label; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// ---- The bar ----------------------------------------------------------------------------------

class StatusBar : public test::ServicesTest {
 protected:
  // The order matters: the control classes are registered before a window is created, and the
  // parent exists before the bar, which is its child.
  void SetUp() override {
    ServicesTest::SetUp();
    LoadSettings(u"");
    platform::ui::RegisterControlClasses();
    parent.CreateEx(0, u"#32770", u"parent", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr);
    // SBT_TOOLTIPS is the style that gives the control tooltips for its panes. A fatal failure in
    // SetUp makes GoogleTest skip the test body, so no test runs on a bar that was not created.
    ASSERT_TRUE(bar.CreateEx(&parent, SBT_TOOLTIPS, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR));
  }
  // Takes down in reverse order. Destroying the parent first would destroy the child window along
  // with it, before the bar's own DestroyWindow.
  void TearDown() override {
    bar.DestroyWindow();
    parent.DestroyWindow();
    ServicesTest::TearDown();
  }
  // The common starting point: an initialised device, registered for packet data, with a usable
  // signal. It yields two panes, the state and the signal, and a test changes just the input it is
  // about.
  static StatusBarInputs Registered() {
    StatusBarInputs in;
    in.deviceState = DeviceStateInitialized;
    in.radioState = 1;
    in.network.SetPsState(1);
    in.signal = 20;
    return in;
  }

  // Declared ahead of the windows, so it is constructed before them and destroyed after them.
  platform::ui::TestDriver driver;
  CWnd parent;
  CStatusBarDv bar;
};

// The same object is edited in place and passed again, so the bar has to compare with values it
// kept, not with a pointer to the caller's inputs. Each step changes one input and must add
// exactly one redraw, taking the count from 1 to 4.
TEST_F(StatusBar, RedrawsOnlyWhenAnInputChanged) {
  StatusBarInputs in = Registered();
  bar.Update(in);
  EXPECT_EQ(bar.Update(in), 1);
  EXPECT_EQ(bar.GetRedrawCount(), 1);
  in.simMissing = TRUE;
  bar.Update(in);
  EXPECT_EQ(bar.GetRedrawCount(), 2) << "the SIM-missing flag counts";
  in.network.SetCsState(5);
  bar.Update(in);
  EXPECT_EQ(bar.GetRedrawCount(), 3) << "a change inside the network counts";
  in.portDenied = TRUE;
  bar.Update(in);
  EXPECT_EQ(bar.GetRedrawCount(), 4) << "the port's refusal counts";
}

TEST_F(StatusBar, DeviceNotFoundLeavesOnlyTheStatePane) {
  StatusBarInputs in;
  in.deviceState = DeviceStateNotFound;
  bar.Update(in);
  EXPECT_EQ(bar.GetCount(), 1);
  EXPECT_EQ(Narrow(bar.GetStateText().View()), "Device not found");
}

TEST_F(StatusBar, AStateWithoutTextKeepsThePreviousText) {
  StatusBarInputs in;
  in.deviceState = DeviceStateFound;
  bar.Update(in);
  // Pins the starting text. Without it the last check could not tell a kept text from one that was
  // set anew.
  ASSERT_EQ(Narrow(bar.GetStateText().View()), "Device found, wait while initializing...");
  // Initialised, the radio state not read yet: no text of its own.
  in.deviceState = DeviceStateInitialized;
  in.radioState = 0;
  in.signal = 20;
  bar.Update(in);
  EXPECT_EQ(Narrow(bar.GetStateText().View()), "Device found, wait while initializing...");
}

// Switches on each optional pane at once to fix the order: state at 0, other connections at 1,
// signal at 2, SMS at 3 and network type at 4.
TEST_F(StatusBar, PanesFollowInOrderWithTheirTooltips) {
  StatusBarInputs in = Registered();
  in.otherConnections = TRUE;
  in.smsState = kSmsStateStoreFull;
  in.network.SetHsdpaState(1);
  bar.Update(in);
  // Fatal on a mismatch, because the checks below index panes up to 4.
  ASSERT_EQ(bar.GetCount(), 5);
  EXPECT_EQ(bar.GetItemID(1), ID_STATUS_OTHER_CONNECTIONS);
  EXPECT_EQ(Narrow(bar.GetPaneText(4).View()), "HSDPA") << "the network type last, as a text pane";
  EXPECT_EQ(bar.GetItemID(2), ID_STATUS_SIGNAL);
  EXPECT_EQ(bar.GetItemID(3), ID_STATUS_SMS);
  EXPECT_EQ(Narrow(bar.GetPaneTip(1).View()), "The application cannot establish a connection if there are other connections.");
  EXPECT_EQ(Narrow(bar.GetPaneTip(2).View()), "Excellent signal");
  EXPECT_EQ(Narrow(bar.GetPaneTip(3).View()), "SIM SMS storage is full");
}

TEST_F(StatusBar, NetworkTypeTextFitsItsPaneWithTheControlsMargins) {
  StatusBarInputs in = Registered();
  in.network.SetHsdpaState(1);
  bar.Update(in);
  // The network type is the last pane, so its index follows from the count whichever other panes
  // are shown.
  int last = bar.GetCount() - 1;
  ASSERT_EQ(Narrow(bar.GetPaneText(last).View()), "HSDPA");
  RECT pane{};
  ASSERT_TRUE(bar.SendMessage(SB_GETRECT, static_cast<WPARAM>(last), reinterpret_cast<LPARAM>(&pane)));
  CClientDC dc(&bar);
  // Text is measured with the font selected into the DC, so the bar's own font has to go in first
  // or the width would belong to another font.
  HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(bar.GetFont()));
  SIZE text = dc.GetTextExtent(CString(u"HSDPA"));
  if (old != nullptr) dc.SelectObject(old);
  // The control draws a pane's text from 4 pixels in to 2 before its edge.
  EXPECT_GE(pane.right - pane.left - 6, text.cx) << "the text is not cut";
}

// Two different cases: without registration even the strongest signal, 31, gets no pane, while a
// registered device with signal 99 keeps the pane and shows it as empty.
TEST_F(StatusBar, NoSignalPaneWithoutRegistrationAndNoBarsForAnUnknownSignal) {
  StatusBarInputs in = Registered();
  in.network.SetPsState(2);
  in.signal = 31;
  bar.Update(in);
  EXPECT_EQ(bar.GetCount(), 1);

  in = Registered();
  in.signal = 99;
  bar.Update(in);
  ASSERT_EQ(bar.GetCount(), 2);
  EXPECT_EQ(Narrow(bar.GetPaneTip(1).View()), "No signal") << "99 is \"not known or not detectable\"";
}

// ---- The signal picture -----------------------------------------------------------------------

struct BarsRow {
  // The fill is not proportional to the level, so the expected pixels are written out. At 30
  // pixels a bar, level 4 gives 30, level 10 gives 3 * 30 + 6 = 96, level 14 gives 120 and level
  // 31 gives 150.
  const char* label;
  int level;
  int fullBars;
  int remainder;  // filled pixels of the next bar
};
void PrintTo(const BarsRow& row, std::ostream* os) { *os << row.label; }

class SignalPicture : public testing::TestWithParam<BarsRow> {};

TEST_P(SignalPicture, FillsWholeBarsThenThePartOfTheNext) {
  const BarsRow& row = GetParam();
  HDC screen = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateBitmap(CDlgSignalStrength::kWidth, CDlgSignalStrength::kHeight, 1, 32, nullptr);
  // Drawn before the bitmap is selected below, since GDI lets a bitmap be selected into only one
  // DC at a time.
  ASSERT_TRUE(CDlgSignalStrength::DrawBars(bitmap, row.level));
  HGDIOBJ old = ::SelectObject(screen, bitmap);
  const COLORREF green = RGB(0, 192, 0);
  const COLORREF white = RGB(255, 255, 255);
  const COLORREF grey = RGB(0x80, 0x80, 0x80);
  int y = CDlgSignalStrength::kHeight - 2;  // inside every bar
  for (int i = 0; i < 5; ++i) {
    // Bars repeat every 36 pixels. Bar 1 has its outline at 36, its fill from 37 to 66 and a gap
    // pixel at 69, and bar 2 starts at 72.
    int left = 36 * i;
    EXPECT_EQ(::GetPixel(screen, left, y), grey) << "outline of bar " << i;
    if (i < 4) {
      EXPECT_EQ(::GetPixel(screen, left + 33, y), white) << "gap after bar " << i;
    }
    // For level 10 this gives 30, 30, 30, 6 and 0. With fullBars at 5 no bar index equals it, so
    // the remainder is not used.
    int filled = i < row.fullBars ? 30 : i == row.fullBars ? row.remainder : 0;
    for (int x = 0; x < 30; ++x) {
      EXPECT_EQ(::GetPixel(screen, left + 1 + x, y), x < filled ? green : white) << "bar " << i << " pixel " << x;
    }
  }
  // Above the shortest bar there is only white.
  EXPECT_EQ(::GetPixel(screen, 10, 5), white);
  ::SelectObject(screen, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(screen);
}

// Levels outside the scale, 99 and -1, must leave the bars empty rather than be clamped to the
// nearest end. The labels become test names as above and must stay distinct.
INSTANTIATE_TEST_SUITE_P(Rows, SignalPicture,
                         testing::Values(BarsRow{"level 0", 0, 0, 0}, BarsRow{"level 3 fills half a bar", 3, 0, 15},
                                         BarsRow{"level 4 fills the first bar", 4, 1, 0},
                                         BarsRow{"level 10", 10, 3, 6}, BarsRow{"level 14", 14, 4, 0}, BarsRow{"level 31 fills all", 31, 5, 0},
                                         BarsRow{"unknown signal 99", 99, 0, 0}, BarsRow{"negative", -1, 0, 0}),
                         [](const testing::TestParamInfo<BarsRow>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != 0; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
