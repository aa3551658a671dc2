// How the main window looks: the owner-drawn buttons and their pictograms
// (pixels against the bitmaps), the operator branding (brushes, colours,
// image library, logo, help document) with the headless driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/CustomImages.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/MainWindowLook.h"
#include "connmgr/ui/StaticRegular.h"
#include "connmgr/ui/XFont.h"
#include "connmgr/services/GenericException.h"
#include "platform/files/Files.h"
#include "platform/system/Shell.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"

namespace {

namespace fs = std::filesystem;
using test::Narrow;
using test::Wide;

// The worker as the look needs it: only the count of interfaces that are up.
class QuietLink : public CWorkerLink {
 public:
  // Keeps the address of the fixture's counter, not its value, so a test can change the count
  // while the window is open and the next GetInterfaceCount sees it. The int must outlive the
  // link.
  explicit QuietLink(int* interfaces) : interfaces_(interfaces) {}
  bool Start(HWND) override { return true; }
  bool PostToWorker(UINT, WPARAM, LPARAM) override { return false; }  // the window frees the records
  void Stop() override {}
  int GetInterfaceCount() const override { return *interfaces_; }

 private:
  int* interfaces_;
};

// The base settings for the look tests. A test that needs another value appends a second line with
// the same key, as with "ConnectionUsageSupported=false" after the true one here, and counts on
// the later line winning. Keep the closing newline, or the appended key would run into the last
// line.
const char16_t kSettings[] =
    u"[Application]\n"
    u"BasicViewOnly=false\nUserNamePasswordSupported=true\nSmsSupported=false\nConnectionUsageSupported=true\n"
    u"PinChangeSupported=true\nTechnologyPreferencesSupportedDefault=true\nCheckForUpdatesSupported=false\n";

// An operator of the profile table with its own colours (back 0x102030,
// fore 0x405060, bullets 0x708090, images 0xA0B0C0 as RRGGBB), logo, link
// and help document.
const char16_t kOperatorKey[] = u"99901";
// LoadFile is handed this text itself rather than a path. The last four fields are the colours in
// the order back, fore, bullets, images.
const char16_t kOperatorRow[] =
    u"99901,Operator,NoSuchLogo,op.apn,user,pw,https://operator.example/help,Operator help,Operator.PDF,"
    u"0x102030,0x405060,0x708090,0xA0B0C0\n";
// The table writes RRGGBB while a COLORREF holds red in its lowest byte, so the bytes swap ends:
// 0x102030 has red 0x10, green 0x20 and blue 0x30 and becomes 0x302010. The two constants below
// are turned round in the same way.
constexpr COLORREF kOperatorBack = 0x302010;
constexpr COLORREF kOperatorFore = 0x605040;
constexpr COLORREF kOperatorBullets = 0x908070;

// The pixels of a bitmap, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  // Comparing two of these vectors compares colours in row order but not the shape: a 2 by 6 and a
  // 3 by 4 bitmap of one colour would be equal. Check the width as well where that matters.
  std::vector<COLORREF> at;
  // No range check: x must be below width and y below height. In a 13 pixel wide image the centre
  // (6, 6) is element 6 * 13 + 6 = 84.
  COLORREF Get(int x, int y) const { return at[static_cast<std::size_t>(y * width + x)]; }
};

// Copies the pixels out through a memory DC, so the result stays valid after the bitmap is
// deleted. The caller keeps ownership of the bitmap, which must not be selected into another DC
// meanwhile, since GDI allows a bitmap in one DC at a time.
Pixels ReadBitmap(HBITMAP bitmap) {
  Pixels p;
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  p.width = info.bmWidth;
  p.height = info.bmHeight;
  HDC dc = ::CreateCompatibleDC(nullptr);
  // The former object is kept so that it can be selected back before the DC goes. A bitmap still
  // selected into a DC could not be deleted by the caller afterwards.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.at.push_back(::GetPixel(dc, x, y));
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return p;
}

// Loads a bitmap of its own for each call and frees it again, so callers have nothing to release.
// It serves as the reference that drawn or branded pixels are compared with.
Pixels ResourceBitmap(UINT id) {
  HBITMAP bitmap = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
  Pixels p = ReadBitmap(bitmap);
  ::DeleteObject(bitmap);
  return p;
}

// A 24-bit BMP file of one colour.
void WriteBmp(const fs::path& path, int width, int height, COLORREF color) {
  // BMP rows are padded to a multiple of four bytes. A width of 13 needs 39 bytes, and (39 + 3) &
  // ~3 gives 40; the widths 40 and 100 used below give 120 and 300 and need no padding.
  int stride = (width * 3 + 3) & ~3;
  std::string body;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      // The file format stores a pixel as blue, green, red, the reverse of the byte order in a
      // COLORREF.
      row += static_cast<char>(GetBValue(color));
      row += static_cast<char>(GetGValue(color));
      row += static_cast<char>(GetRValue(color));
    }
    row.resize(static_cast<std::size_t>(stride), '\0');
    body += row;
  }
  // BMP headers are little-endian, so the lowest byte goes first whatever the byte order of the
  // machine. Each narrowing to char keeps just the low eight bits.
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // The pixels start at 54, after the 14 byte file header and the 40 byte info header. A picture
  // of 40 by 20 has 20 * 120 = 2400 bytes of pixels, so the file size written is 2454.
  std::string file = "BM" + u32(54 + static_cast<std::uint32_t>(body.size())) + u32(0) + u32(54);
  // The positive height means that rows run from bottom to top. With one colour throughout the
  // order does not show, but a picture with different rows would have to be written last row
  // first.
  file += u32(40) + u32(static_cast<std::uint32_t>(width)) + u32(static_cast<std::uint32_t>(height)) + u16(1) + u16(24) +
          u32(0) + u32(static_cast<std::uint32_t>(body.size())) + u32(2835) + u32(2835) + u32(0) + u32(0);
  std::ofstream(path, std::ios::binary) << file << body;
}

// Runs the real main window on the headless driver, without a worker behind it. A test puts its
// settings, operator and files in place first and then calls Open, because most of the look is
// decided while the window is created; Close and a second Open let one test compare two
// configurations.
class LookTest : public test::ServicesTest {
 protected:
  // Settings, cached modem data and the profile table are process-wide singletons, so each one is
  // set again here; otherwise a test would depend on those that ran before it. The control
  // classes, the window class and the link factory must be in place before Open creates the
  // window.
  void SetUp() override {
    ServicesTest::SetUp();
    platform::time::UseVirtualTime();
    platform::ui::RegisterControlClasses();
    CAppMain::RegisterMainWindowClass();
    // The lambda holds the fixture's address, which is why TearDown takes the factory away before
    // the fixture is destroyed.
    SetWorkerLinkFactory([this] { return std::make_unique<QuietLink>(&interfaces); });
    CSettings::GetInstance().Load(u"", CIniHelper(CString(kSettings)));
    CSettings::GetInstance().CopyColorsFrom(CCustomColors());  // colours of earlier cases do not stay
    CachedCorvex::GetInstance().Reset();
    // This only puts the operator into the table. Its colours, link and help document take effect
    // once UseOperator names its key as the last network.
    CAutoProfiles::GetInstance().LoadFile(CString(kOperatorRow));
    CSettings::GetInstance().SetLastMccMnc(u"");
    tmp_ = dir_ / "tmp";
    fs::create_directories(tmp_);
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows. An empty copy stands for "not set", and TearDown then removes the variable instead
    // of restoring it.
    previousTmp_ = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  // The window is closed first: it still uses the hooks and the link while it ends, and a window
  // class cannot be unregistered while one of its windows exists. The environment is put back
  // because it belongs to the whole process.
  void TearDown() override {
    Close();
    connmgr::ui::SetCustomImageSourceForTests(nullptr);
    platform::system::SetShellExecuteHook(nullptr);
    SetWorkerLinkFactory(nullptr);
    ::UnregisterClassW(kMainWindowClass, nullptr);
    if (previousTmp_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", previousTmp_.c_str(), 1);
    }
    ServicesTest::TearDown();
  }

  // A failed ASSERT here leaves just this helper, not the test that called it; a test that must
  // stop then has to wrap the call in ASSERT_NO_FATAL_FAILURE. The final pump lets the first
  // layout and painting finish before anything is measured.
  void Open() {
    main = new CDlgMain();
    ASSERT_TRUE(main->Create());
    // The handle is kept beside the object so that Close can ask whether the window still exists
    // without touching the object.
    hwnd = main->m_hWnd;
    main->ShowAndActivate();
    driver.PumpUntilIdle();
  }
  // May be called without an open window and more than once: a test closes to reopen with other
  // settings, and TearDown calls it again. The exit command goes through the window's own
  // shutdown, so what the window cleans up at its end is done when this returns.
  void Close() {
    if (main != nullptr && ::IsWindow(hwnd)) {
      ::SendMessageW(hwnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
      driver.PumpUntilIdle();
    }
    main = nullptr;
  }
  // Call it before Open when the window is to be created in the operator's look. The logo link is
  // looked up afresh at each request, so for the link it also works on an open window.
  void UseOperator() { CSettings::GetInstance().SetLastMccMnc(kOperatorKey); }

  // A mouse click on the logo (a static is no button that BM_CLICK reaches).
  bool ClickLogo() {
    HWND logo = ::GetDlgItem(hwnd, IDC_LOGO);
    // False means that there is no logo control. True says just that the click was delivered;
    // whether a link was opened is seen in the test's shell hook.
    if (logo == nullptr) return false;
    ::SendMessageW(logo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::SendMessageW(logo, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    driver.PumpUntilIdle();
    return true;
  }
  // The place of a control in the main window's client coordinates, so that edges of different
  // controls can be compared wherever the window stands. It works for hidden controls too, which
  // the layout tests use to learn the place of an area that is not shown.
  RECT ClientRect(int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(hwnd, id), &rect);
    main->ScreenToClient(&rect);
    return rect;
  }

  // The brush and colours the main window gives a control of that kind.
  struct CtlColor {
    HBRUSH brush;
    COLORREF text;
    COLORREF back;
    int mode;
  };
  // Sends the message a control would send its parent before painting, then reads from the DC what
  // the handler set there. The colours and mode have to be read before the DC is deleted. The
  // brush belongs to the window and is not freed here.
  CtlColor AskCtlColor(UINT message, int id) {
    HDC dc = platform::gdi::CreateSurfaceDc(4, 4);
    auto brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(hwnd, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, id))));
    CtlColor c{brush, ::GetTextColor(dc), ::GetBkColor(dc), ::GetBkMode(dc)};
    ::DeleteDC(dc);
    return c;
  }

  platform::ui::TestDriver driver;
  CDlgMain* main = nullptr;
  HWND hwnd = nullptr;
  // The count QuietLink reports. Setting it to 1 while the window is open brings an interface up
  // for the logo link.
  int interfaces = 0;
  fs::path tmp_;
  std::string previousTmp_;
};

// ---- Owner-drawn buttons ----------------------------------------------------------------------

struct PictogramRow {
  const char* label;
  int control;
  BOOL checked;
  BOOL enabled;
  // Resource number of the bitmap expected for this combination of checked and enabled.
  UINT bitmap;
};
// Without this GoogleTest would print the parameter as raw bytes in its failure messages; the
// other PrintTo functions here serve the same purpose.
void PrintTo(const PictogramRow& row, std::ostream* os) { *os << row.label; }

class PictogramPixels : public LookTest, public testing::WithParamInterface<PictogramRow> {};

// The button shows the pictogram's bitmap for its state at x 0, vertically
// centred, white left out, and fits itself to the pictogram and its text.
TEST_P(PictogramPixels, ButtonShowsTheBitmapOfItsStateAndFitsItsText) {
  const PictogramRow& row = GetParam();
  Open();
  // The buttons of the rows lie in the settings panel, so it is opened first. This also checks the
  // toggle button, which is why the row's own state is sent afterwards: the toggle row wants it
  // unchecked and showing bitmap 143.
  main->ShowSettings(TRUE);
  HWND button = ::GetDlgItem(hwnd, row.control);
  ::ShowWindow(button, SW_SHOW);
  ::SendMessageW(button, BM_SETCHECK, row.checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ::EnableWindow(button, row.enabled);
  ::InvalidateRect(button, nullptr, TRUE);
  // The pixels are read from the button's DC below, so the painting asked for by the invalidation
  // must have happened by now.
  driver.PumpUntilIdle();

  Pixels expected = ResourceBitmap(row.bitmap);
  RECT client{};
  ::GetClientRect(button, &client);
  // Rounded down as the drawing is expected to do: a 13 pixel bitmap in a button 16 high starts at
  // (16 - 13) / 2 = 1.
  int top = (client.bottom - expected.height) / 2;
  HDC dc = ::GetDC(button);
  int compared = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      // White counts as transparent, so what stands there is the background behind the button, not
      // the bitmap.
      if (expected.Get(x, y) == 0xFFFFFF) continue;
      ASSERT_EQ(::GetPixel(dc, x, top + y), expected.Get(x, y)) << "pixel " << x << ", " << y;
      ++compared;
    }
  }
  // Guards the loop above: with an empty or wholly white bitmap it would compare nothing and the
  // test would pass without proving anything.
  EXPECT_GT(compared, 10);

  // Width: pictogram + 6 + text + 2; height: the text's.
  CString text;
  CWnd::FromHandle(button)->GetWindowText(text);
  // The extent depends on the font, and a checked radio uses a bold one, so the text is measured
  // in the font the button has at this moment.
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
  ::SelectObject(dc, old);
  ::ReleaseDC(button, dc);
  // The 8 is the gap of 6 between pictogram and text plus the 2 after the text.
  EXPECT_EQ(client.right, expected.width + extent.cx + 8);
  EXPECT_EQ(client.bottom, extent.cy);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PictogramPixels,
    testing::Values(PictogramRow{"bullet_unchecked_enabled", IDC_TECHNOLOGY_AUTOMATIC, FALSE, TRUE, 133},
                    PictogramRow{"bullet_checked_enabled", IDC_PIN_ENABLED, TRUE, TRUE, 134},
                    PictogramRow{"bullet_unchecked_disabled", IDC_TECHNOLOGY_UMTS, FALSE, FALSE, 136},
                    PictogramRow{"bullet_checked_disabled", IDC_PIN_DISABLED, TRUE, FALSE, 137},
                    PictogramRow{"toggle_chevron_down_while_hidden", IDC_TOGGLE_SETTINGS, FALSE, TRUE, 143},
                    PictogramRow{"change_link_triangle_disabled", IDC_CHANGE_PIN, FALSE, FALSE, 189}),
    [](const testing::TestParamInfo<PictogramRow>& info) { return std::string(info.param.label); });

// The main window's views, drawn as PNG files into "main-window" in the
// folder for test pictures (to look at, not compared), and the statistics
// line in line with the window's other rules in each.
struct ViewRow {
  const char* name;
  BOOL expanded;
  INT connection;
};
void PrintTo(const ViewRow& row, std::ostream* os) { *os << row.name; }

class MainWindowViews : public LookTest, public testing::WithParamInterface<ViewRow> {};

TEST_P(MainWindowViews, ArePicturedWithTheStatisticsLineInLine) {
  const ViewRow& row = GetParam();
  // The state of a registered modem is written before the window exists; the two messages posted
  // after Open then make the window take it over, as it would on news from the worker. The row's
  // connection state is the only value that differs between the cases.
  CachedCorvex::GetInstance().Write([&](CachedCorvexData& d) {
    d.deviceState = DeviceStateInitialized;
    d.pinPukState = 1;
    d.simState = SimStateInitialized;
    d.network.SetPsState(1);
    d.signal = 20;
    d.connectionState = row.connection;
    return 0;
  });
  Open();
  ::PostMessageW(hwnd, WM_APP_REFRESH_STATUS, 0, 0);
  ::PostMessageW(hwnd, WM_APP_CONNECTION, 0, 0);
  driver.PumpUntilIdle();
  main->ShowSettings(row.expanded);
  driver.PumpUntilIdle();

  // 1020 is one of the panel's rules, 1036 the rule of the statistics line and 1032 its first
  // icon. The two rules must agree in both edges, as they are seen one below the other.
  RECT rule = ClientRect(1020);
  RECT statistics = ClientRect(1036);
  EXPECT_EQ(statistics.left, rule.left) << "the statistics rule starts where the others do";
  EXPECT_EQ(statistics.right, rule.right) << "and ends where they do";
  RECT icon = ClientRect(1032);
  EXPECT_GE(icon.left, rule.left) << "the first icon keeps off the border";

  fs::path folder = platform::ui::TestDriver::PictureFolder() / "main-window";
  EXPECT_TRUE(driver.SaveWindowAsPng(hwnd, folder / (std::string(row.name) + ".png")));
}

INSTANTIATE_TEST_SUITE_P(Views, MainWindowViews,
                         testing::Values(ViewRow{"collapsed-disconnected", FALSE, ConnectionStateDisconnected},
                                         ViewRow{"collapsed-connected", FALSE, ConnectionStateConnected},
                                         ViewRow{"expanded-disconnected", TRUE, ConnectionStateDisconnected},
                                         ViewRow{"expanded-connected", TRUE, ConnectionStateConnected}),
                         [](const testing::TestParamInfo<ViewRow>& info) {
                           // GoogleTest allows letters, digits and underscores in a parameter
                           // name, so "collapsed-connected" runs as "collapsed_connected" while
                           // the picture keeps the hyphen.
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The expanded view in each arrangement the settings and the card give
// (technology area, user name rows, statistics line, PIN change link):
// one rule between the profile area and the statistics line (none above a
// bare status bar), no two rules a few pixels apart, no empty band below the
// last row of the panel; pictured as "expanded-<arrangement>.png".
struct ArrangementRow {
  bool technology;
  bool userNames;
  bool statistics;
  bool pinChange;
  bool offeredLater;  // the card offers technology selection only once it is initialised
};
// Gives both the test's name and its picture's file name, so each arrangement must yield a
// different text. Technology offered later with statistics but without user names and PIN change
// becomes "technology_apn_only_statistics_offered_later".
std::string ArrangementName(const ArrangementRow& row) {
  std::string name = row.technology ? "technology" : "no_technology";
  name += row.userNames ? "_user_names" : "_apn_only";
  name += row.statistics ? "_statistics" : "_no_statistics";
  name += row.pinChange ? "_pin_change" : "";
  name += row.offeredLater ? "_offered_later" : "";
  return name;
}
void PrintTo(const ArrangementRow& row, std::ostream* os) { *os << ArrangementName(row); }

class MainWindowArrangements : public LookTest, public testing::WithParamInterface<ArrangementRow> {
 protected:
  // False as well for a control that does not exist, and for one whose parent is hidden, so the
  // loops below can run over a fixed list of numbers.
  bool Visible(int id) { return ::GetDlgItem(hwnd, id) != nullptr && ::IsWindowVisible(::GetDlgItem(hwnd, id)); }
};

TEST_P(MainWindowArrangements, ShowOneRuleAndNoEmptyBandAboveTheStatusBar) {
  const ArrangementRow& row = GetParam();
  // Built from nothing rather than on kSettings, so that every option this test varies is stated
  // once.
  std::u16string settings =
      u"[Application]\nBasicViewOnly=false\nSmsSupported=false\nCheckForUpdatesSupported=false\n";
  // offeredLater is asked first because those rows have technology set too; in the other order
  // they would get AlwaysShow and the late change would not be tested.
  settings += row.offeredLater ? u"TechnologyPreferencesMode=Auto\nTechnologyPreferencesSupportedDefault=false\n"
              : row.technology ? u"TechnologyPreferencesMode=AlwaysShow\n"
                               : u"TechnologyPreferencesMode=AlwaysHide\n";
  settings += row.userNames ? u"UserNamePasswordSupported=true\n" : u"UserNamePasswordSupported=false\n";
  settings += row.statistics ? u"ConnectionUsageSupported=true\n" : u"ConnectionUsageSupported=false\n";
  settings += row.pinChange ? u"PinChangeSupported=true\n" : u"PinChangeSupported=false\n";
  CSettings::GetInstance().Load(u"", CIniHelper(CString(settings.c_str())));
  Open();
  main->ShowSettings(TRUE);
  driver.PumpUntilIdle();
  // The window has been laid out without the technology area by now and has to rearrange itself
  // when the card offers the selection. The checks below are the same for both ways of getting
  // there, so leftovers of the first layout would show up.
  if (row.offeredLater) {
    CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
      d.deviceState = DeviceStateInitialized;
      d.technologySelectionOffered = TRUE;
      return 0;
    });
    ::PostMessageW(hwnd, WM_APP_REFRESH_STATUS, 0, 0);
    driver.PumpUntilIdle();
    ASSERT_TRUE(Visible(IDC_TECHNOLOGY_CAPTION));
  }

  RECT bar{};
  main->GetStatusBar().GetWindowRect(&bar);
  main->ScreenToClient(&bar);
  // What lies below the panel: the statistics line, else the status bar.
  int floor = row.statistics ? static_cast<int>(ClientRect(1036).top) : static_cast<int>(bar.top);
  // The rules seen in the window, top to bottom.
  std::vector<int> rules;
  for (int id : {1009, 1013, 1020, 1021, 1036}) {
    // A rule at or below the top of the status bar is left out, since the bar covers it.
    if (Visible(id) && ClientRect(id).top < bar.top) rules.push_back(ClientRect(id).top);
  }
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());  // rules on one line draw as one
  // Fewer than two rules leave nothing to compare. Lines closer than 6 pixels would look like one
  // rule drawn twice by mistake.
  for (std::size_t i = 1; i < rules.size(); ++i) {
    EXPECT_GE(rules[i] - rules[i - 1], 6) << "rules at " << rules[i - 1] << " and " << rules[i];
  }
  // The lowest control of the panel.
  int lowest = 0;
  for (int id : {1004, 1005, 1006, 1008, 1010, 1011, 1012, 1037, 1022, 1023, 1024, 1025, 1014, 1015, 1016, 1029}) {
    if (Visible(id)) lowest = std::max(lowest, static_cast<int>(ClientRect(id).bottom));
  }
  int between = 0;
  // With statistics, floor is the top of rule 1036 itself, which counts because of the <=; the one
  // rule expected is therefore that one, and a further rule above it would make two. Without
  // statistics nothing may lie between the last row and the status bar.
  for (int top : rules) between += top >= lowest && top <= floor ? 1 : 0;
  EXPECT_EQ(between, row.statistics ? 1 : 0) << "rules between the last row (" << lowest << ") and " << floor;
  // The normal spacing: 8 pixels above the status bar, 14 above the
  // statistics line; beside the PIN area the window keeps 28 pixels for a
  // statistics line 22 high.
  int spacing = row.statistics ? (row.technology ? 14 : 20) : 14;
  // The limit of 20 arises beside the PIN area with statistics: the normal 14 plus the 28 - 22 = 6
  // pixels the statistics line leaves free. The lower limit after it catches a last row that
  // touches or overlaps what follows.
  EXPECT_LE(floor - lowest, spacing) << "band between the last row and what lies below the panel";
  EXPECT_GE(floor - lowest, 2);
  EXPECT_LE(ClientRect(1003).bottom, floor) << "the vertical delimiter ends above what lies below the panel";
  if (row.technology) {
    EXPECT_EQ(ClientRect(IDC_TECHNOLOGY_AUTOMATIC).left, ClientRect(IDC_TECHNOLOGY_CAPTION).left)
        << "radios whose texts fit keep in line with their caption";
  }

  fs::path folder = platform::ui::TestDriver::PictureFolder() / "main-window";
  EXPECT_TRUE(driver.SaveWindowAsPng(hwnd, folder / ("expanded-" + ArrangementName(row) + ".png")));
}

// Each bit of the counter is one option, which gives 16 arrangements; the 8 with technology appear
// a second time as offered later, 24 in all. Bits 5, for example, is technology with statistics,
// without user names or PIN change. Without technology a late offer would have no meaning, so
// those rows have no twin.
std::vector<ArrangementRow> AllArrangements() {
  std::vector<ArrangementRow> rows;
  for (int bits = 0; bits < 16; ++bits) {
    rows.push_back(ArrangementRow{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, false});
    if ((bits & 1) != 0) rows.push_back(ArrangementRow{true, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, true});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowArrangements, testing::ValuesIn(AllArrangements()),
                         [](const testing::TestParamInfo<ArrangementRow>& info) {
                           return ArrangementName(info.param);
                         });

TEST_F(LookTest, RadiosKeepTheirOwnCheckAndTurnBoldWhileChecked) {
  Open();
  // Asks the control for its font each time, since checking a radio exchanges the font object.
  auto weight = [&](int id) {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendDlgItemMessageW(hwnd, id, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font.lfWeight;
  };
  EXPECT_LT(weight(IDC_TECHNOLOGY_GPRS), 600);
  main->CheckDlgButton(IDC_TECHNOLOGY_GPRS, BST_CHECKED);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TECHNOLOGY_GPRS), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(main->GetLook()->GetArtisticButton(IDC_TECHNOLOGY_GPRS)->GetCheck());
  EXPECT_EQ(weight(IDC_TECHNOLOGY_GPRS), 600);
  main->CheckDlgButton(IDC_TECHNOLOGY_GPRS, BST_UNCHECKED);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TECHNOLOGY_GPRS), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_LT(weight(IDC_TECHNOLOGY_GPRS), 600);
  // The toggle keeps its font whatever its state.
  LONG toggle = weight(IDC_TOGGLE_SETTINGS);
  main->ShowSettings(TRUE);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TOGGLE_SETTINGS), static_cast<UINT>(BST_CHECKED)) << "chevron up while shown";
  // The toggle is checked now like a radio would be, yet its weight must equal the one read
  // before.
  EXPECT_EQ(weight(IDC_TOGGLE_SETTINGS), toggle);
}

// The weight of the font a control uses at the moment. For a control without a font GetObjectW
// fills in nothing and the result is 0.
LONG WeightOf(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font.lfWeight;
}

TEST_F(LookTest, CaptionsAreBoldAndTheApnCaptionFitsItsText) {
  Open();
  for (int id : {IDC_TECHNOLOGY_CAPTION, IDC_PIN_CAPTION, 1022, 1024, 1014}) {
    CStaticRegular* caption = main->GetLook()->GetCaption(id);
    ASSERT_NE(caption, nullptr) << id;
    EXPECT_EQ(WeightOf(caption->m_hWnd), 600) << id;
  }
  // "APN" in the bold font is much narrower than the 50 dialog units of the template.
  CStaticRegular* apn = main->GetLook()->GetCaption(1014);
  RECT rect{};
  apn->GetClientRect(&rect);
  HDC dc = ::GetDC(apn->m_hWnd);
  // The text must be measured in the caption's own bold font; the DC's default font would give
  // another width and the exact comparison below would fail.
  HGDIOBJ old = ::SelectObject(dc, apn->GetFont());
  SIZE text{};
  ::GetTextExtentPoint32W(dc, u"APN", 3, &text);
  ::SelectObject(dc, old);
  ::ReleaseDC(apn->m_hWnd, dc);
  EXPECT_EQ(rect.right, text.cx);
  EXPECT_EQ(rect.bottom, text.cy);
}

// Font calls that throw: what they report, and what they return when they work.
struct FontCallRow {
  const char* label;
  bool getLogFont;    // else CreateFontIndirectW
  bool validFont;     // GetLogFont: a live font; CreateFontIndirectW: an empty CFont
  bool withLogFont;   // a LOGFONT is given
  int line;           // of the source in the exception, 0: no exception
};
void PrintTo(const FontCallRow& row, std::ostream* os) { *os << row.label; }

class FontCalls : public testing::TestWithParam<FontCallRow> {};

TEST_P(FontCalls, ThrowTheGenericExceptionWithTheirSourceOrReturnNonzero) {
  const FontCallRow& row = GetParam();
  LOGFONTW model{};
  model.lfHeight = -11;
  model.lfWeight = 400;
  CFont live;
  ASSERT_TRUE(live.CreateFontIndirect(&model));
  LOGFONTW out{};
  CFont target;
  // A CFont that already holds a font cannot take a second one; this prepares the failing case.
  // For GetLogFont the flag decides about the font handle instead.
  if (!row.validFont && !row.getLogFont) target.CreateFontIndirect(&model);  // already holds one
  try {
    if (row.getLogFont) {
      EXPECT_NE(XFont::GetLogFont(row.validFont ? static_cast<HFONT>(live) : nullptr, row.withLogFont ? &out : nullptr),
                0);
      EXPECT_EQ(out.lfWeight, 400);
    } else {
      LOGFONTW bold = model;
      bold.lfWeight = 600;
      EXPECT_TRUE(XFont::CreateFontIndirectW(target, row.withLogFont ? &bold : nullptr));
      ASSERT_NE(::GetObjectW(target, sizeof(out), &out), 0);
      EXPECT_EQ(out.lfWeight, 600);
    }
    // Reached only when the call returned. A row that expects an exception has a line other than 0
    // and so fails here if none was thrown, while the catch block fails the row that expected
    // none.
    EXPECT_EQ(row.line, 0) << "no exception";
  } catch (const CGenericException& e) {
    ASSERT_NE(row.line, 0) << "unexpected exception";
    EXPECT_EQ(e.GetCode(), static_cast<DWORD>(E_FAIL));
    EXPECT_TRUE(e.GetText().IsEmpty());
    EXPECT_EQ(e.GetSource(), CString(row.getLogFont ? u"XFont::GetLogFont" : u"XFont::CreateFontIndirectW"));
    // The rows fix 17 for GetLogFont and 11 for CreateFontIndirectW. If an edit changes the line
    // these functions report, the numbers in the rows have to follow.
    EXPECT_EQ(e.GetLine(), row.line);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FontCalls,
    testing::Values(FontCallRow{"GetLogFont_of_a_font", true, true, true, 0},
                    FontCallRow{"GetLogFont_without_a_font", true, false, true, 17},
                    FontCallRow{"GetLogFont_without_a_LOGFONT", true, true, false, 17},
                    FontCallRow{"CreateFontIndirectW_into_an_empty_object", false, true, true, 0},
                    FontCallRow{"CreateFontIndirectW_into_an_object_holding_a_font", false, false, true, 11},
                    FontCallRow{"CreateFontIndirectW_without_a_LOGFONT", false, true, false, 11}),
    [](const testing::TestParamInfo<FontCallRow>& info) { return std::string(info.param.label); });

// Static texts made by hand on a plain window, with or without a font.
class StaticTexts : public test::ServicesTest {
 protected:
  // The parent is a bare popup window that is not shown, so no dialog layout or branding takes
  // part and a change in a control's size comes from the subclassing alone.
  void SetUp() override {
    ServicesTest::SetUp();
    platform::ui::RegisterControlClasses();
    parent = ::CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    LOGFONTW model{};
    model.lfHeight = -11;
    model.lfWeight = 400;
    ASSERT_TRUE(font.CreateFontIndirect(&model));
  }
  // Destroying the parent destroys the controls made on it. By then the wrapper objects, locals of
  // the tests, are gone, which is why each test unsubclasses before it ends.
  void TearDown() override {
    ::DestroyWindow(parent);
    ServicesTest::TearDown();
  }
  // The font has to be set before the control is subclassed, because the wrapper reads it at that
  // moment and fits the control to it. With withFont false the control has none, which is the
  // failing case.
  HWND Make(LPCWSTR text, DWORD align, int width, bool withFont) {
    HWND control = ::CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | align, 10, 20, width, 12, parent,
                                     nullptr, nullptr, nullptr);
    if (withFont) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(font)), FALSE);
    return control;
  }
  static RECT Rect(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return rect;
  }
  HWND parent = nullptr;
  CFont font;
};

TEST_F(StaticTexts, BoldTextWrapsWithinItsWidthAndGrowsInHeight) {
  HWND control = Make(u"Network selection is possible only while no connection is active", SS_LEFT, 120, true);
  RECT before = Rect(control);
  CStaticBold bold;
  ASSERT_TRUE(bold.SubclassWindow(control));
  RECT after = Rect(control);
  EXPECT_EQ(WeightOf(control), 600);
  EXPECT_EQ(bold.GetInitialWidth(), 120);
  EXPECT_LE(after.right - after.left, 120) << "wrapped within the template's width";
  // The template height is 12, so the result must be more than 24 pixels high, which takes at
  // least a third line or generous line heights. The top left corner stays where it was.
  EXPECT_GT(after.bottom - after.top, 2 * (before.bottom - before.top)) << "several lines";
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  bold.UnsubclassWindow();
}

TEST_F(StaticTexts, RegularTextKeepsItsFontAndACentredOneItsWidth) {
  HWND left = Make(u"Total", SS_LEFT, 120, true);
  HWND centred = Make(u"December 2026", SS_CENTER, 200, true);
  CStaticRegular regular;
  ASSERT_TRUE(regular.SubclassWindow(left));
  EXPECT_EQ(regular.GetFont(), static_cast<HFONT>(font));
  // A left-aligned text can shrink from the right without moving. A centred one would shift if its
  // control became narrower, so its width is left at 200.
  EXPECT_LT(Rect(left).right - Rect(left).left, 120) << "fitted to the short text";
  CStaticBold title;
  ASSERT_TRUE(title.SubclassWindow(centred));
  EXPECT_EQ(Rect(centred).right - Rect(centred).left, 200) << "stays centred where the template puts it";
  regular.UnsubclassWindow();
  title.UnsubclassWindow();
}

TEST_F(StaticTexts, WithoutAFontTheFailureIsLoggedAndTheControlLeftAsItWas) {
  // Must exist before SubclassWindow, as the message is written during that call.
  test::LogCapture log;
  HWND control = Make(u"PIN Code", SS_LEFT, 120, false);
  RECT before = Rect(control);
  CStaticBold bold;
  ASSERT_TRUE(bold.SubclassWindow(control));
  RECT after = Rect(control);
  // Only the text up to "0x" is compared; the error code behind it is left open.
  EXPECT_NE(log.Text().find("Dv: CStaticRegular::PreSubclassWindow, GetFont: 0x"), std::string::npos) << log.Text();
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  bold.UnsubclassWindow();
}

TEST_F(StaticTexts, AnArtisticButtonWithoutAFontKeepsItAndLogsOnce) {
  test::LogCapture log;
  HWND control = ::CreateWindowExW(0, u"Button", u"Automatic", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 20, 120, 14,
                                   parent, nullptr, nullptr, nullptr);
  CButtonArtistic radio(FALSE, FALSE, FALSE);
  ASSERT_TRUE(radio.SubclassWindow(control));
  EXPECT_NE(log.Text().find("Dv: CButtonArtistic::PreSubclassWindow: NOK."), std::string::npos) << log.Text();
  // The 52 is part of the expected log text. If the number the button logs changes, this line has
  // to change with it.
  EXPECT_NE(log.Text().find("CButtonArtistic::PreSubclassWindow 52"), std::string::npos) << "the missing font";
  radio.SetCheck(TRUE);
  EXPECT_EQ(radio.GetFont(), nullptr) << "no bold font to switch to";
  radio.UnsubclassWindow();
}

TEST_F(LookTest, MoreButtonStaysOwnerDrawnAsTheDefaultButtonAndDrawsItsArrow) {
  // The extra setting gives the More button something to offer, so that it is visible and can be
  // hovered and drawn.
  CSettings::GetInstance().Load(
      u"", CIniHelper(CString((std::u16string(kSettings) + u"NetworkSelectionSupported=true\n").c_str())));
  Open();
  HWND more = ::GetDlgItem(hwnd, IDC_MORE);
  ASSERT_TRUE(::IsWindowVisible(more));
  ::SendMessageW(more, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // Dialogs move the default button by sending BM_SETSTYLE, which would replace the owner-draw
  // type and end the button's own drawing. The button has to keep its type and report being the
  // default through WM_GETDLGCODE instead.
  EXPECT_EQ(::GetWindowLongW(more, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_NE(::SendMessageW(more, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  ::SendMessageW(more, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  EXPECT_EQ(::GetWindowLongW(more, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);

  // Hot while the mouse rests on it.
  RECT screen{};
  ::GetWindowRect(more, &screen);
  ::SetCursorPos((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2);
  ASSERT_TRUE(driver.Hover(hwnd, IDC_MORE));
  EXPECT_TRUE(main->GetLook()->GetMoreButton()->IsHot());
  ASSERT_TRUE(driver.Leave(hwnd, IDC_MORE));
  EXPECT_FALSE(main->GetLook()->GetMoreButton()->IsHot());

  ::InvalidateRect(more, nullptr, TRUE);
  driver.PumpUntilIdle();
  // A black triangle of rows 5, 3 and 1 pixels wide, right of the middle.
  RECT client{};
  ::GetClientRect(more, &client);
  HDC dc = ::GetDC(more);
  bool found = false;
  for (int y = 0; y + 2 < client.bottom && !found; ++y) {
    // The search starts at the middle to keep off most of the text, and its limits keep each
    // probed pixel inside the button. For a triangle at x 40 the first row is black at 40 and 44
    // but not at 39 and 45, the second at 41 and 43 but not at 40 and 44, and the third at 42
    // alone.
    for (int x = client.right / 2; x + 5 < client.right && !found; ++x) {
      auto black = [&](int px, int py) { return ::GetPixel(dc, px, py) == 0x000000; };
      found = black(x, y) && black(x + 4, y) && !black(x - 1, y) && !black(x + 5, y) && black(x + 1, y + 1) &&
              black(x + 3, y + 1) && !black(x, y + 1) && !black(x + 4, y + 1) && black(x + 2, y + 2) &&
              !black(x + 1, y + 2) && !black(x + 3, y + 2);
    }
  }
  ::ReleaseDC(more, dc);
  EXPECT_TRUE(found) << "no arrow after the text";
}

// The mouse moving onto a button: the window layer asks it for the cursor.
TEST_F(LookTest, PushButtonsShowTheHandCursor) {
  Open();
  ::SetCursor(nullptr);
  // The cursor was cleared just before, so a hand found afterwards was set by this hover and is
  // not left from earlier.
  ASSERT_TRUE(driver.Hover(hwnd, IDC_CONNECT));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  // Off the buttons, the window's own cursor, the arrow.
  RECT window{};
  ::GetWindowRect(hwnd, &window);
  ::SetCursorPos(window.left + 2, window.bottom - 2);
  // Moving the cursor by SetCursorPos does not by itself make the window choose one here, so the
  // question is put to it directly.
  platform::windows::SendSetCursor(hwnd, WM_MOUSEMOVE);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

// ---- Pictograms and the image library ---------------------------------------------------------

TEST_F(LookTest, DefaultBrandingNeverAsksTheImageLibrary) {
  int calls = 0;
  // Installed before Open, since the window loads its pictograms while it is created. Returning 1
  // refuses the image; what is counted is whether the question was asked at all.
  connmgr::ui::SetCustomImageSourceForTests([&](LPCWSTR, COLORREF, COLORREF, HBITMAP*) {
    ++calls;
    return 1;
  });
  Open();
  EXPECT_EQ(calls, 0);
  Pixels bullet = ReadBitmap(*CPictogram::GetBullet(TRUE)->GetBitmap(TRUE, TRUE));
  Pixels resource = ResourceBitmap(134);
  EXPECT_EQ(bullet.at, resource.at);
}

// With the operator's colours the branded pictograms come from the library in
// those colours; an image the library refuses comes from the resources, and
// the plain pictograms never ask.
TEST_F(LookTest, OperatorColoursTakeLibraryImagesAndARefusedOneComesFromTheResources) {
  // The operator must be chosen before the pictograms are made: they ask for their images in the
  // constructor, as the four calls right after it show.
  UseOperator();
  struct Call {
    std::u16string name;
    COLORREF back, color;
  };
  std::vector<Call> calls;
  // The library paints the back colour with one pixel of the image colour,
  // and refuses the pressed bullet.
  connmgr::ui::SetCustomImageSourceForTests([&](LPCWSTR name, COLORREF back, COLORREF color, HBITMAP* bitmap) {
    calls.push_back({name, back, color});
    // A refusal is any result other than 0, and the bitmap is left untouched. This name is the one
    // for the checked, enabled bullet, bitmap 134.
    if (std::u16string(name) == u"Generic.Bullet.Pressed") return 1;
    *bitmap = ::CreateBitmap(13, 13, 1, 32, nullptr);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, *bitmap);
    RECT all{0, 0, 13, 13};
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &all, brush);
    ::DeleteObject(brush);
    ::SetPixel(dc, 6, 6, color);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return 0;
  });
  CPictogram bullet(133, 134, 136, 137, TRUE);
  // One call for each state, in the order of the constructor's numbers: unchecked and checked
  // while enabled, then the same while disabled. So calls[0] is an enabled bullet and calls[2] a
  // disabled one.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].back, kOperatorBack);
  EXPECT_EQ(calls[0].color, kOperatorBullets) << "enabled bullets in the bullets colour";
  EXPECT_EQ(calls[2].color, 0x9A9A9Au) << "disabled ones grey";
  EXPECT_EQ(ReadBitmap(*bullet.GetBitmap(FALSE, TRUE)).Get(0, 0), kOperatorBack);
  EXPECT_EQ(ReadBitmap(*bullet.GetBitmap(TRUE, TRUE)).at, ResourceBitmap(134).at) << "refused: the resource";

  calls.clear();
  CPictogram chevron(143, 144, 143, 144, TRUE);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(Narrow(calls[0].name), "Generic.ChevronDown");
  EXPECT_EQ(calls[0].color, kOperatorFore) << "the chevron in the fore colour";

  calls.clear();
  CPictogram plain(133, 134, 136, 137, FALSE);
  EXPECT_TRUE(calls.empty());
}

TEST(CustomImages, PaintsKnownNamesInTheGivenColoursAndRefusesOthers) {
  HBITMAP bitmap = nullptr;
  // The background colour comes before the image colour. On success the caller receives a bitmap
  // that it has to delete, as done after the pixels are copied.
  ASSERT_EQ(CustomGetImage(u"Generic.Bullet.Pressed", 0x112233, 0x445566, &bitmap), 0);
  Pixels p = ReadBitmap(bitmap);
  ::DeleteObject(bitmap);
  EXPECT_EQ(p.width, 13);
  EXPECT_EQ(p.Get(0, 0), 0x112233u) << "corner: background";
  EXPECT_EQ(p.Get(6, 6), 0x445566u) << "centre: the dot";
  ASSERT_EQ(CustomGetImage(u"ConnectionStatistics.Volume", 0xFFFFFF, 0, &bitmap), 0);
  EXPECT_EQ(ReadBitmap(bitmap).width, 12);
  ::DeleteObject(bitmap);
  // An invalid value that is not null, so that the check after the refused call proves the
  // function cleared it rather than finding it null from before.
  bitmap = reinterpret_cast<HBITMAP>(1);
  EXPECT_NE(CustomGetImage(u"Generic.Unknown", 0, 0, &bitmap), 0);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_NE(CustomGetImage(nullptr, 0, 0, &bitmap), 0);
}

// ---- Icons ---------------------------------------------------------------------------------------

// Every icon the status bar and the tray load exists at 16 x 16, and the
// signal icons fill one more bar each.
TEST(ProgramIcons, StatusAndTrayIconsExistAndTheSignalIconsFillBarByBar) {
  for (UINT id : {141u, 148u, 152u, 154u, 163u, 164u, 165u, 166u, 167u, 168u, 169u, 170u, 171u, 172u}) {
    HICON icon = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(icon, nullptr) << id;
    if (icon != nullptr) ::DestroyIcon(icon);
  }
  // Each icon must have strictly more green pixels than the one before. Bitmap numbers run from
  // 163 for no bar to 168 for five, so inserting an icon between them would break both this loop
  // and the order it checks.
  int previous = -1;
  for (UINT bars = 0; bars <= 5; ++bars) {
    HICON icon = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(163 + bars), IMAGE_ICON, 16, 16, 0));
    // A fresh surface for each icon, or the green of the previous one would be counted again
    // through transparent pixels.
    HDC dc = platform::gdi::CreateSurfaceDc(16, 16);
    ::DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
    int green = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        COLORREF c = ::GetPixel(dc, x, y);
        // A pixel counts as green when its green part is high and the other two are low: 0x20C020
        // counts, while white and grey do not, as their red and blue are high too.
        green += GetGValue(c) > 0x80 && GetRValue(c) < 0x60 && GetBValue(c) < 0x60 ? 1 : 0;
      }
    }
    ::DeleteDC(dc);
    ::DestroyIcon(icon);
    if (bars == 0) {
      EXPECT_EQ(green, 0) << "no bar filled";
    } else {
      EXPECT_GT(green, previous) << bars << " bars";
    }
    previous = green;
  }
}

// ---- Signal window ---------------------------------------------------------------------------------

struct SignalWindowRow {
  const char* label;
  const char16_t* mode;
  bool window;
};
void PrintTo(const SignalWindowRow& row, std::ostream* os) { *os << row.label; }

class SignalWindow : public LookTest, public testing::WithParamInterface<SignalWindowRow> {
 protected:
  // Puts the window into the state of a registered modem with this signal and makes it refresh, as
  // the worker's news would. Needs an open window, because the message goes to it.
  void Registered(int signal) {
    CachedCorvex::GetInstance().Write([&](CachedCorvexData& d) {
      d.deviceState = DeviceStateInitialized;
      d.radioState = 1;
      d.pinPukState = 1;
      d.network.SetPsState(1);
      d.network.SetCsState(1);
      d.signal = signal;
    });
    ::PostMessageW(hwnd, WM_APP_REFRESH_STATUS, 0, 0);
    driver.PumpUntilIdle();
  }
  // A double click on the status bar's signal pane.
  void DoubleClickSignalPane() {
    CStatusBarDv& bar = main->GetStatusBar();
    int index = bar.CommandToIndex(ID_STATUS_SIGNAL);
    // A missing pane ends this helper alone; the test goes on and fails at its own checks.
    ASSERT_GE(index, 0);
    RECT pane{};
    bar.SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&pane));
    LPARAM at = MAKELPARAM((pane.left + pane.right) / 2, (pane.top + pane.bottom) / 2);
    // The full order Windows sends for a double click: down, up, double click in place of the
    // second down, and up again.
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    bar.SendMessage(WM_LBUTTONUP, 0, at);
    bar.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    bar.SendMessage(WM_LBUTTONUP, 0, at);
    driver.PumpUntilIdle();
  }
};

// Only the extended mode has the window; it follows the signal while hidden,
// a double click on the signal pane shows it, and closing only hides it.
TEST_P(SignalWindow, ExtendedModeShowsTheBarsOnADoubleClickOfTheSignalPane) {
  const SignalWindowRow& row = GetParam();
  CSettings::GetInstance().Load(
      u"", CIniHelper(CString((std::u16string(kSettings) + u"SignalStrengthMode=" + row.mode + u"\n").c_str())));
  Open();
  Registered(20);
  // Fetched before the double click: in the extended mode the window exists while it is still
  // hidden, and in the standard mode there is none to be shown.
  CDlgSignalStrength* window = main->GetStatusBar().GetSignalWindow();
  DoubleClickSignalPane();
  if (!row.window) {
    EXPECT_EQ(window, nullptr);
    return;
  }
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->m_hWnd, nullptr);
  EXPECT_TRUE(window->IsWindowVisible());
  EXPECT_EQ(::GetParent(window->m_hWnd) == hwnd || ::GetWindow(window->m_hWnd, GW_OWNER) == hwnd, true);

  // What the picture shows is the bars of the last signal value.
  Registered(9);
  // The expected picture is drawn by the window's own DrawBars, so the comparison proves that the
  // value 9 reached the hidden or shown window, not how the bars look. The bitmap got from
  // STM_GETIMAGE stays the control's and is not deleted.
  HBITMAP expected = ::CreateBitmap(CDlgSignalStrength::kWidth, CDlgSignalStrength::kHeight, 1, 32, nullptr);
  ASSERT_TRUE(CDlgSignalStrength::DrawBars(expected, 9));
  HBITMAP shown = reinterpret_cast<HBITMAP>(
      ::SendDlgItemMessageW(window->m_hWnd, CDlgSignalStrength::kPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(ReadBitmap(shown).at, ReadBitmap(expected).at);
  ::DeleteObject(expected);

  ::SendMessageW(window->m_hWnd, WM_COMMAND, IDCANCEL, 0);
  driver.PumpUntilIdle();
  EXPECT_FALSE(window->IsWindowVisible());
  EXPECT_TRUE(::IsWindow(window->m_hWnd)) << "closing only hides it";
}

INSTANTIATE_TEST_SUITE_P(Modes, SignalWindow,
                         testing::Values(SignalWindowRow{"extended_5_bars", u"Extended5Bars", true},
                                         SignalWindowRow{"standard_5_bars", u"Standard5Bars", false}),
                         [](const testing::TestParamInfo<SignalWindowRow>& info) { return std::string(info.param.label); });

// ---- Branding brushes and colours ---------------------------------------------------------------

struct BrushRow {
  const char* label;
  bool operatorColours;
  UINT dialogStyle;      // of the dialog's and the statics' brush
  COLORREF background;   // solid colour of the dialog (operator) and of the edits
};
void PrintTo(const BrushRow& row, std::ostream* os) { *os << row.label; }

class BrandingBrushes : public LookTest, public testing::WithParamInterface<BrushRow> {};

TEST_P(BrandingBrushes, DialogStaticsAndEditsFollowTheBranding) {
  const BrushRow& row = GetParam();
  if (row.operatorColours) UseOperator();
  Open();
  CtlColor dialog = AskCtlColor(WM_CTLCOLORDLG, 0);
  LOGBRUSH brush{};
  ASSERT_NE(::GetObjectW(dialog.brush, sizeof(brush), &brush), 0);
  EXPECT_EQ(brush.lbStyle, row.dialogStyle);
  // A pattern brush has no colour of its own to compare, so the default look is checked by its
  // style alone.
  if (row.dialogStyle == BS_SOLID) {
    EXPECT_EQ(brush.lbColor, row.background);
  }

  // A static gets the same brush, transparent, in the branding's colours.
  CtlColor caption = AskCtlColor(WM_CTLCOLORSTATIC, IDC_PIN_CAPTION);
  // Comparing handles, not contents: with a pattern, a second equal brush would still pass the
  // colour checks.
  EXPECT_EQ(caption.brush, dialog.brush);
  EXPECT_EQ(caption.mode, TRANSPARENT);
  EXPECT_EQ(caption.text, row.operatorColours ? kOperatorFore : 0x000000u);

  // The profile edits get a solid brush of the back colour.
  for (int id : {IDC_USER_NAME, IDC_PASSWORD, IDC_APN}) {
    CtlColor edit = AskCtlColor(WM_CTLCOLOREDIT, id);
    LOGBRUSH editBrush{};
    ASSERT_NE(::GetObjectW(edit.brush, sizeof(editBrush), &editBrush), 0);
    EXPECT_EQ(editBrush.lbStyle, static_cast<UINT>(BS_SOLID)) << id;
    EXPECT_EQ(editBrush.lbColor, row.background) << id;
    EXPECT_EQ(edit.back, row.background) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, BrandingBrushes,
                         testing::Values(BrushRow{"default_background_pattern", false, BS_PATTERN, 0xFFFFFF},
                                         BrushRow{"operator_back_colour", true, BS_SOLID, kOperatorBack}),
                         [](const testing::TestParamInfo<BrushRow>& info) { return std::string(info.param.label); });

// ---- Logo ------------------------------------------------------------------------------------------

// "Logo.bmp" counts only beside the program: one in the current directory is
// anybody's.
TEST_F(LookTest, LogoFileComesFromTheProgramsFolderNeverTheCurrentDirectory) {
  fs::path work = dir_ / "work";
  fs::create_directories(work);
  WriteBmp(work / "Logo.bmp", 40, 20, 0x0000FF);
  fs::path previous = fs::current_path();
  // Changed before Open, because the logo is chosen while the window is created.
  fs::current_path(work);
  Open();
  Pixels shown = ReadBitmap(main->GetLook()->GetLogo()->GetShownBitmap());
  EXPECT_EQ(shown.at, ResourceBitmap(IDB_DEFAULT_LOGO).at) << "the default logo, not the current directory's file";
  Close();

  // The fixture's "program" folder stands for the folder of the program. Size and colour differ
  // from the first file, so the checks can tell which of the two was loaded.
  WriteBmp(dir_ / "program" / "Logo.bmp", 100, 30, 0x00FF00);
  Open();
  shown = ReadBitmap(main->GetLook()->GetLogo()->GetShownBitmap());
  EXPECT_EQ(shown.width, 100);
  EXPECT_EQ(shown.Get(5, 5), 0x00FF00u);
  // The current directory belongs to the process, and later tests would otherwise run in a folder
  // of this one.
  fs::current_path(previous);
}

TEST_F(LookTest, LogoLinkOnlyWhileAnInterfaceIsUpAndOnlyAUrlGoesToTheOpener) {
  std::vector<platform::system::ShellExecuteCall> opened;
  platform::system::SetShellExecuteHook([&](const platform::system::ShellExecuteCall& call) {
    opened.push_back(call);
    // ShellExecute reports success by a value above 32, so 42 tells the caller that the opener
    // started.
    return 42;
  });
  Open();
  CStaticLogo* logo = main->GetLook()->GetLogo();
  ASSERT_NE(logo, nullptr);
  ASSERT_TRUE(ClickLogo());
  EXPECT_TRUE(opened.empty()) << "no interface up";

  interfaces = 1;
  CString tooltip;
  EXPECT_EQ(Narrow(logo->GetLink(&tooltip).View()), "https://support.velmar.example/");
  EXPECT_EQ(Narrow(tooltip.View()), "VELMAR SUPPORT");
  ASSERT_TRUE(ClickLogo());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].argv, (std::vector<std::string>{"xdg-open", "https://support.velmar.example/"}));

  // The operator's link wins; a link that is not a URL is refused.
  UseOperator();
  EXPECT_EQ(Narrow(logo->GetLink().View()), "https://operator.example/help");
  // These rows replace the link by texts that are not URLs: passed on, the first would read as an
  // option of the opener and the second as a file name. Both clicks must therefore leave the list
  // empty, although an interface is up.
  CAutoProfiles::GetInstance().LoadFile(
      u"99902,Bad,x,a,u,p,--version,tip,,0x102030,0x405060,0x708090,0xA0B0C0\n"
      u"99903,Bad,x,a,u,p,Logo.sh,tip,,0x102030,0x405060,0x708090,0xA0B0C0\n");
  for (const char16_t* key : {u"99902", u"99903"}) {
    CSettings::GetInstance().SetLastMccMnc(key);
    opened.clear();
    ASSERT_TRUE(ClickLogo());
    EXPECT_TRUE(opened.empty()) << Narrow(key);
  }
}

// ---- Help document ----------------------------------------------------------------------------------

// The operator's help document is written into a folder of its own that only
// the user can enter, never to the predictable name in the temporary folder
// (a link planted there is left alone), and goes with the window.
TEST_F(LookTest, HelpDocumentGoesToAPrivateFolderCreatedExclusively) {
  fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "keep";
  // Takes the very name a plain write into the temporary folder would use. Were the document
  // written there, it would go through the link and the victim's text would no longer be "keep".
  fs::create_symlink(victim, tmp_ / "Wanderhawk Connect.PDF");
  UseOperator();
  Open();
  CString help = CSettings::GetInstance().GetHelpFile();
  ASSERT_FALSE(help.IsEmpty());
  fs::path file = platform::files::NativePath(help.GetString());
  EXPECT_EQ(file.filename(), "Wanderhawk Connect.PDF");
  // The document lies exactly one folder below the temporary one, as in tmp/<folder>/Wanderhawk
  // Connect.PDF; the next check excludes the temporary folder itself.
  EXPECT_EQ(file.parent_path().parent_path(), tmp_);
  EXPECT_NE(file.parent_path(), tmp_);
  // Read, write and enter for the owner and nothing for group and others, which is mode 0700.
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // rfind from position 0 can match at the start alone, so this asks whether the file begins with
  // the PDF mark.
  EXPECT_EQ(ReadFile(file).rfind("%PDF", 0), 0u);
  EXPECT_EQ(ReadFile(victim), "keep");

  // The help command opens it with the opener, the path as one argument.
  std::vector<platform::system::ShellExecuteCall> opened;
  platform::system::SetShellExecuteHook([&](const platform::system::ShellExecuteCall& call) {
    opened.push_back(call);
    return 42;
  });
  EXPECT_TRUE(connmgr::ui::OpenHelpDocument(hwnd, help));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].argv, (std::vector<std::string>{"xdg-open", file.string()}));
  CAppMain application;  // the program's application object takes the Help command
  application.OnHelp();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].argv, opened[0].argv);

  // The folder goes with the window, so the path held in file is stale from here on and serves
  // just for the check that it is gone.
  Close();
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(LookTest, WithoutAHelpResourceADocumentBesideTheProgramCountsButNotOneInTheCurrentDirectory) {
  fs::path work = dir_ / "work";
  fs::create_directories(work);
  std::ofstream(work / "Wanderhawk Connect.CHM") << "not ours";
  fs::path previous = fs::current_path();
  fs::current_path(work);
  Open();
  EXPECT_TRUE(CSettings::GetInstance().GetHelpFile().IsEmpty());
  EXPECT_FALSE(connmgr::ui::OpenHelpDocument(hwnd, CSettings::GetInstance().GetHelpFile()));
  Close();

  std::ofstream(dir_ / "program" / "Wanderhawk Connect.CHM") << "ours";
  Open();
  fs::path help = platform::files::NativePath(CSettings::GetInstance().GetHelpFile().GetString());
  EXPECT_EQ(help, dir_ / "program" / "Wanderhawk Connect.CHM");
  fs::current_path(previous);
}

// ---- Layout ------------------------------------------------------------------------------------------

TEST_F(LookTest, WithoutTechnologySelectionThePinAreaTakesItsPlaceAndTheProfileSitsBesideIt) {
  CSettings::GetInstance().Load(
      u"", CIniHelper(CString((std::u16string(kSettings) + u"TechnologyPreferencesSupportedDefault=false\n").c_str())));
  Open();
  main->ShowSettings(TRUE);
  driver.PumpUntilIdle();  // the radios fit their texts as they are drawn
  RECT pin = ClientRect(IDC_PIN_CAPTION);
  RECT technology = ClientRect(IDC_TECHNOLOGY_CAPTION);
  RECT delimiter = ClientRect(1003);
  RECT userName = ClientRect(1022);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_TECHNOLOGY_CAPTION)));
  EXPECT_EQ(pin.left, technology.left) << "in the technology area's place";
  EXPECT_EQ(pin.top, technology.top);
  // The right edge of a RECT lies one past the last pixel, so right may equal the delimiter's
  // left: the button then touches the delimiter without covering it.
  EXPECT_LT(ClientRect(IDC_PIN_DISABLED).right, delimiter.left + 1);
  EXPECT_GT(userName.left, delimiter.right) << "the profile beside the PIN area";
  EXPECT_EQ(userName.top, pin.top);
  RECT small{};
  main->GetWindowRect(&small);

  // A card that offers technology selection: the areas move back, the
  // window grows.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    d.deviceState = DeviceStateInitialized;
    d.technologySelectionOffered = TRUE;
  });
  ::PostMessageW(hwnd, WM_APP_REFRESH_STATUS, 0, 0);
  driver.PumpUntilIdle();
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_TECHNOLOGY_CAPTION)));
  pin = ClientRect(IDC_PIN_CAPTION);
  delimiter = ClientRect(1003);
  EXPECT_GT(pin.left, delimiter.right);
  EXPECT_LT(ClientRect(IDC_TECHNOLOGY_AUTOMATIC).left, delimiter.left);
  EXPECT_GT(ClientRect(1022).top, ClientRect(IDC_TECHNOLOGY_GPRS).bottom) << "the profile below both areas";
  RECT large{};
  main->GetWindowRect(&large);
  EXPECT_GT(large.bottom - large.top, small.bottom - small.top);

  // Whatever the view, the status bar is at the bottom with the statistics
  // line right above it and below every shown control of the panel.
  RECT client{}, bar{};
  main->GetClientRect(&client);
  main->GetStatusBar().GetWindowRect(&bar);
  main->ScreenToClient(&bar);
  EXPECT_EQ(bar.bottom, client.bottom);
  // The statistics line is 22 pixels high and ends where the status bar begins.
  EXPECT_EQ(ClientRect(1036).top, bar.top - 22);
  EXPECT_LE(ClientRect(IDC_SAVE).bottom, ClientRect(1036).top);
}

TEST_F(LookTest, WithoutUserNamesTheApnRowTakesTheirPlaceAndSaveReadsSaveApn) {
  RECT template_{};
  Open();
  // The place of the user name field in the ordinary layout, read from a first window; the APN
  // field has to appear there in the second.
  template_ = ClientRect(1023);
  Close();
  CSettings::GetInstance().Load(
      u"", CIniHelper(CString((std::u16string(kSettings) + u"UserNamePasswordSupported=false\n").c_str())));
  Open();
  main->ShowSettings(TRUE);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_USER_NAME)));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_APN)));
  // (Positions come from dialog units, so a pixel of rounding may differ.)
  RECT apn = ClientRect(IDC_APN);
  RECT saveButton = ClientRect(IDC_SAVE);
  EXPECT_LE(std::abs(apn.top - template_.top), 1);
  // Two controls share a row when their vertical ranges overlap; this check and the next establish
  // that without asking for equal heights.
  EXPECT_LT(saveButton.top, apn.bottom) << "Save on the same row";
  EXPECT_GT(saveButton.bottom, apn.top) << "Save on the same row";
  EXPECT_GT(saveButton.left, apn.right);
  CString save;
  main->GetDlgItemText(IDC_SAVE, save);
  EXPECT_EQ(Narrow(save.View()), "Save APN");
}

TEST_F(LookTest, WithoutStatisticsTheWindowIs22PixelsShorterInBothViews) {
  // Opens a window of its own and closes it again, giving the height of the collapsed and of the
  // expanded view. It returns a value, so it can use EXPECT but not ASSERT, which returns nothing.
  auto heights = [&](bool statistics) {
    std::u16string settings = std::u16string(kSettings) + (statistics ? u"" : u"ConnectionUsageSupported=false\n");
    CSettings::GetInstance().Load(u"", CIniHelper(CString(settings.c_str())));
    Open();
    RECT compact{}, full{};
    main->GetWindowRect(&compact);
    main->ShowSettings(TRUE);
    main->GetWindowRect(&full);
    EXPECT_EQ(::IsWindowVisible(::GetDlgItem(hwnd, IDC_STAT_DURATION)) != FALSE, statistics);
    Close();
    return std::make_pair(compact.bottom - compact.top, full.bottom - full.top);
  };
  auto with = heights(true);
  auto without = heights(false);
  EXPECT_EQ(with.first - without.first, 22);
  EXPECT_EQ(with.second - without.second, 22);
}

TEST_F(LookTest, ALargeLogoSitsAtTheLeftCentredAboveTheUpperDelimiter) {
  Open();
  RECT small = ClientRect(IDC_LOGO);
  Close();
  WriteBmp(dir_ / "program" / "Logo.bmp", 100, 30, 0x00FF00);
  Open();
  RECT logo = ClientRect(IDC_LOGO);
  EXPECT_EQ(logo.right - logo.left, 100);
  EXPECT_EQ(logo.left, 3);
  // The space above the upper delimiter less the logo's height of 30, halved: with the delimiter
  // at 50 the logo starts at 10.
  EXPECT_EQ(logo.top, (ClientRect(1009).top - 30) / 2);
  EXPECT_NE(logo.left, small.left) << "the default logo stays at its template place";
}

TEST_F(LookTest, WideTechnologyTextsGrowTheRadiosToTheLeftNotAcrossTheDelimiter) {
  Open();
  RECT before = ClientRect(IDC_TECHNOLOGY_UMTS);
  main->SetDlgItemText(IDC_TECHNOLOGY_UMTS, u"UMTS/HSDPA Only, if you please");
  // Changing the text does not by itself move the radios; the layout has to run again to fit them.
  // The right edge stays, so the added width goes to the left.
  main->GetLook()->GetAppearance().Layout();
  RECT after = ClientRect(IDC_TECHNOLOGY_UMTS);
  EXPECT_LT(after.left, before.left);
  EXPECT_EQ(after.right, before.right) << "the right edge is kept";
  EXPECT_LT(after.right, main->GetLook()->GetAppearance().GetVerticalDelimiterRect().left);
}

}  // namespace
