// The network-selection windows against the state cache: one row per
// operator, the Select and Automatic rules, and what they post.
#include <gtest/gtest.h>

#include <memory>

#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgManualNetworkSelection.h"
#include "connmgr/ui/DlgNetworkSelection.h"
#include "connmgr/ui/OwnerDrawnButtons.h"
#include "connmgr/ui/Pictogram.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "platform/ui/controls/ListView.h"
#include "platform/windows/Dialogs.h"

namespace {

// The copy takes just the characters, not the terminator, so the text ends correctly because n{}
// has already zeroed the record. The name must therefore leave room for at least one zero in
// longName.
CxNetworkInformation Network(INT numeric, INT status, const char16_t* name, INT technology) {
  CxNetworkInformation n{};
  n.numeric = numeric;
  n.status = status;
  n.accessTechnology = technology;
  std::char_traits<char16_t>::copy(n.longName, name, std::char_traits<char16_t>::length(name));
  return n;
}

// One pair of technology codes with the text expected for them. In the cases below 0 reads as
// None, 1 as GPRS and 2 as UMTS.
struct MergeCase {
  const char* name;
  INT first, second;
  const char16_t* type;
};

// Googletest finds this overload through the argument's type and prints the case name in place of
// a dump of the struct's bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class TechnologyMergeTest : public DlgTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(TechnologyMergeTest, NamesBothTechnologies) {
  EXPECT_EQ(CDlgManualNetworkSelection::MergeTechnologies(GetParam().first, GetParam().second), CString(GetParam().type));
}

// The text must not depend on argument order: 2,1 and 1,2 both give "UMTS,GPRS", and None comes
// last even when its code is passed first. Equal codes collapse to one name. The case name becomes
// part of the test name, so it must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, TechnologyMergeTest,
                         ::testing::Values(MergeCase{"umts_then_gprs", 2, 1, u"UMTS,GPRS"},
                                           MergeCase{"gprs_then_umts", 1, 2, u"UMTS,GPRS"},
                                           MergeCase{"none_and_gprs", 0, 1, u"GPRS,None"},
                                           MergeCase{"umts_twice", 2, 2, u"UMTS"},
                                           MergeCase{"umts_and_none", 2, 0, u"UMTS,None"}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// The rank is not the numeric order of the codes: from best to worst it is 2, 1, 3, 0. Taking the
// smaller code would fail on (0, 3) and taking the larger would fail on (2, 3).
TEST(NetworkStatusTest, CurrentOverAvailableOverForbiddenOverUnknown) {
  EXPECT_EQ(CDlgManualNetworkSelection::BetterStatus(2, 3), 2);
  EXPECT_EQ(CDlgManualNetworkSelection::BetterStatus(3, 2), 2);
  EXPECT_EQ(CDlgManualNetworkSelection::BetterStatus(3, 1), 1);
  EXPECT_EQ(CDlgManualNetworkSelection::BetterStatus(0, 3), 3);
  EXPECT_EQ(CDlgManualNetworkSelection::BetterStatus(0, 0), 0);
}

// The tests play both the user, through driver, and the worker: they write the cache, then send a
// message with REPLY_MARKER so that the window reads the new state. Requests from the windows are
// recorded in main->posted, where the tests inspect them.
class NetworkSelectionTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    // The cache is filled before the window is created, so its first display already finds a
    // ready, disconnected device in automatic mode (0) with Home as the current network.
    WriteCache([](CachedCorvexData& data) {
      data.deviceState = DeviceStateInitialized;
      data.radioState = 1;
      data.connectionState = ConnectionStateDisconnected;
      data.network.SetSelectionMode(0);
      data.network.SetNetworkInformation(Network(26201, 2, u"Home", 2));
    });
    selection = std::make_unique<CDlgNetworkSelection>(main);
    ASSERT_TRUE(selection->Create(CDlgNetworkSelection::IDD, main));
    selection->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    selection->DestroyWindow();
    selection.reset();
    CPictogram::ReleaseShared();  // the choices' bullets, made for this window
    // A manual selection carries a heap record in lParam, and the fixture owns it once it is
    // recorded. An automatic selection has 0 there, and deleting null does nothing. Other messages
    // are skipped because their lParam is not such a record.
    for (const auto& p : main->posted) {
      if (p.message == WM_APP_NETWORK_SELECTION) delete reinterpret_cast<CxNetworkInformation*>(p.lParam);
    }
    DlgTest::TearDown();
  }
  CDlgManualNetworkSelection* OpenManual() {
    driver.Click(selection->m_hWnd, CDlgNetworkSelection::kManual);
    return selection->GetManualDialog();
  }
  // Column 0 holds the operator's name, 1 its technologies and 2 its status. Tests assert the row
  // count before they read a row.
  CString Cell(CDialog* dialog, int row, int column) {
    return static_cast<CListCtrl*>(dialog->GetDlgItem(CDlgManualNetworkSelection::kList))->GetItemText(row, column);
  }
  int Rows(CDialog* dialog) {
    return static_cast<CListCtrl*>(dialog->GetDlgItem(CDlgManualNetworkSelection::kList))->GetItemCount();
  }

  std::unique_ptr<CDlgNetworkSelection> selection;
};

TEST_F(NetworkSelectionTest, AutomaticWhenAlreadyAutomaticSendsNothing) {
  HWND hwnd = selection->m_hWnd;
  EXPECT_EQ(::IsDlgButtonChecked(hwnd, CDlgNetworkSelection::kAutomatic), static_cast<UINT>(BST_CHECKED));
  EXPECT_FALSE(IsVisible(hwnd, CDlgNetworkSelection::kLastSelected)) << "shown only in manual mode";
  Render(hwnd, "network-selection");
  ASSERT_TRUE(driver.Click(hwnd, CDlgNetworkSelection::kAutomatic));
  EXPECT_TRUE(main->posted.empty());
  EXPECT_TRUE(selection->IsWindowVisible());

  // Writing the cache is followed by a reply message to the window. SendMessage returns after the
  // handler has run, so the checks below need no pumping.
  WriteCache([](CachedCorvexData& data) { data.network.SetSelectionMode(1); });
  ::SendMessageW(hwnd, WM_APP_NETWORK_SELECTION, REPLY_MARKER, 0);
  EXPECT_EQ(::IsDlgButtonChecked(hwnd, CDlgNetworkSelection::kManual), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(IsVisible(hwnd, CDlgNetworkSelection::kLastSelected));
  EXPECT_EQ(Text(hwnd, CDlgNetworkSelection::kLastSelected), CString(u"(Last selected: Unknown.)"));
  ASSERT_TRUE(driver.Click(hwnd, CDlgNetworkSelection::kAutomatic));
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_NETWORK_SELECTION);
  EXPECT_EQ(main->posted[0].wParam, REQUEST_MARKER);
  // A zero lParam is what marks the request as automatic; a manual choice puts a pointer to the
  // operator's record there.
  EXPECT_EQ(main->posted[0].lParam, 0);
  EXPECT_FALSE(selection->IsWindowVisible());
}

// The two choices are plain bullet buttons: the bullet pictogram of their
// state on white (never the operator's colours), the checked one in bold.
TEST_F(NetworkSelectionTest, ChoicesArePlainBulletButtonsShowingTheirCheck) {
  HWND hwnd = selection->m_hWnd;
  struct Choice {
    int id;
    UINT bitmap;  // the bullet of its state
    bool bold;
  } choices[] = {{CDlgNetworkSelection::kAutomatic, 134, true}, {CDlgNetworkSelection::kManual, 133, false}};
  Render(hwnd, "network-selection-choices");
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  // The pixels are read back from the window below, so painting has to be finished first.
  driver.PumpUntilIdle();
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.id);
    // FromHandlePermanent gives null for a control that no lasting CWnd is attached to, where
    // FromHandle would make a temporary wrapper and hide a missing subclass.
    auto* button = dynamic_cast<CButtonArtistic*>(CWnd::FromHandlePermanent(::GetDlgItem(hwnd, choice.id)));
    ASSERT_NE(button, nullptr) << "subclassed as an artistic button";
    EXPECT_FALSE(button->IsBranded());
    // Both buttons hold the same pictogram whether checked or not, so this cannot tell their
    // states apart; the pixel comparison does.
    EXPECT_EQ(button->GetPictogram(), CPictogram::GetBullet(FALSE));
    LOGFONTW font{};
    ::GetObjectW(button->GetFont(), sizeof(font), &font);
    EXPECT_EQ(font.lfWeight >= 600, choice.bold);

    HBITMAP expected = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(choice.bitmap));
    BITMAP size{};
    ::GetObjectW(expected, sizeof(size), &size);
    HDC bitmapDc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(bitmapDc, expected);
    RECT client{};
    ::GetClientRect(button->m_hWnd, &client);
    // The bullet sits at the left edge, centred vertically: a client height of 20 and a bitmap
    // height of 12 would put its top at 4.
    int top = (client.bottom - size.bmHeight) / 2;
    HDC dc = ::GetDC(button->m_hWnd);
    int compared = 0;
    for (int y = 0; y < size.bmHeight; ++y) {
      for (int x = 0; x < size.bmWidth; ++x) {
        COLORREF want = ::GetPixel(bitmapDc, x, y);
        if (want == 0xFFFFFF) continue;  // white is transparent
        ASSERT_EQ(::GetPixel(dc, x, top + y), want) << "pixel " << x << ", " << y;
        ++compared;
      }
    }
    // Guards against an empty comparison: if the bitmap failed to load, its size would stay zero
    // and the loops would pass without checking a pixel.
    EXPECT_GT(compared, 10);
    EXPECT_EQ(::GetPixel(dc, size.bmWidth + 2, 0), 0xFFFFFFu) << "a white face";
    ::ReleaseDC(button->m_hWnd, dc);
    ::SelectObject(bitmapDc, old);
    ::DeleteDC(bitmapDc);
    ::DeleteObject(expected);
  }
}

TEST_F(NetworkSelectionTest, NothingCanBeChosenWhileSelectionIsImpossible) {
  WriteCache([](CachedCorvexData& data) { data.connectionState = 2; });
  ::SendMessageW(selection->m_hWnd, WM_APP_NETWORK_SELECTION, REPLY_MARKER, 0);
  EXPECT_FALSE(IsEnabled(selection->m_hWnd, CDlgNetworkSelection::kAutomatic));
  EXPECT_FALSE(IsEnabled(selection->m_hWnd, CDlgNetworkSelection::kManual));
  // The mode in the cache is still automatic, yet the check mark goes too while the choice is
  // disabled.
  EXPECT_EQ(::IsDlgButtonChecked(selection->m_hWnd, CDlgNetworkSelection::kAutomatic), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(NetworkSelectionTest, OpeningTheManualWindowScansAndShowsTheCurrentNetworkUntilTheAnswer) {
  CDlgManualNetworkSelection* manual = OpenManual();
  ASSERT_NE(manual, nullptr);
  EXPECT_FALSE(selection->IsWindowVisible());
  EXPECT_TRUE(manual->IsWindowVisible());
  // Opening the window is enough to request a scan; the Scan button has not been clicked.
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_NETWORK_SCAN);
  EXPECT_EQ(main->posted[0].wParam, REQUEST_MARKER);
  ASSERT_EQ(Rows(manual), 1) << "an empty scan list shows the current network";
  EXPECT_EQ(Cell(manual, 0, 0), CString(u"Home"));

  WriteCache([](CachedCorvexData& data) {
    // Five records for three operators, joined by their numeric code. The two for 26201 have
    // technologies 2 and 1 and statuses 2 and 3, giving "UMTS,GPRS" and Current. The two for 26203
    // have technologies 0 and 1 and statuses 0 and 1, giving "GPRS,None" and Available.
    data.scanList = {Network(26201, 2, u"Home", 2), Network(26202, 1, u"Other", 2), Network(26201, 3, u"Home", 1),
                     Network(26203, 0, u"Far", 0), Network(26203, 1, u"Far", 1)};
  });
  ::SendMessageW(selection->m_hWnd, WM_APP_NETWORK_SCAN, REPLY_MARKER, 0);
  // The answer was sent to the hidden selection window, yet the manual window's list must show it.
  driver.PumpUntilIdle();
  ASSERT_EQ(Rows(manual), 3);
  EXPECT_EQ(Cell(manual, 0, 1), CString(u"UMTS,GPRS"));
  EXPECT_EQ(Cell(manual, 0, 2), CString(u"Current"));
  EXPECT_EQ(Cell(manual, 2, 1), CString(u"GPRS,None"));
  EXPECT_EQ(Cell(manual, 2, 2), CString(u"Available"));
  Render(manual->m_hWnd, "manual-network-selection");

  // The first row is selected; in automatic mode the current network may be chosen.
  EXPECT_TRUE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kSelect));
  WriteCache([](CachedCorvexData& data) { data.network.SetSelectionMode(1); });
  ::SendMessageW(manual->m_hWnd, WM_APP_NETWORK_SELECTION, REPLY_MARKER, 0);
  EXPECT_FALSE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kSelect)) << "manual mode, current network";
  // Row 1 is Other, which is available but not current, so manual mode allows it.
  ASSERT_TRUE(driver.SelectListViewRow(manual->m_hWnd, CDlgManualNetworkSelection::kList, 1));
  EXPECT_TRUE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kSelect));

  // Select posts a copy of the operator's record, which outlives the scan list.
  ASSERT_TRUE(driver.Click(manual->m_hWnd, CDlgManualNetworkSelection::kSelect));
  EXPECT_FALSE(manual->IsWindowVisible());
  // Entry 0 is the scan request from opening the window, so the selection is entry 1.
  ASSERT_EQ(main->posted.size(), 2u);
  EXPECT_EQ(main->posted[1].message, WM_APP_NETWORK_SELECTION);
  // The record stays in main->posted and TearDown frees it, so the test must not delete it.
  auto* record = reinterpret_cast<CxNetworkInformation*>(main->posted[1].lParam);
  ASSERT_NE(record, nullptr);
  WriteCache([](CachedCorvexData& data) { data.scanList.clear(); });
  EXPECT_EQ(record->numeric, 26202);
  EXPECT_EQ(std::u16string(record->longName), u"Other");
}

TEST_F(NetworkSelectionTest, ScanDisablesEverythingUntilTheAnswer) {
  CDlgManualNetworkSelection* manual = OpenManual();
  ASSERT_TRUE(driver.Click(manual->m_hWnd, CDlgManualNetworkSelection::kScan));
  // The controls are disabled by the click itself, before the cache reports a running scan.
  EXPECT_FALSE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kScan));
  EXPECT_FALSE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kSelect));
  EXPECT_FALSE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kList));
  ASSERT_EQ(main->posted.size(), 2u);
  EXPECT_EQ(main->posted[1].message, WM_APP_NETWORK_SCAN);
  // The busy state comes from the cache, so a selection reply is enough to make the window notice
  // it.
  WriteCache([](CachedCorvexData& data) { data.scanBusy = TRUE; });
  ::SendMessageW(manual->m_hWnd, WM_APP_NETWORK_SELECTION, REPLY_MARKER, 0);
  EXPECT_TRUE(manual->IsBusy()) << "wait cursor while the scan runs";
  // The flag is cleared before the scan reply is sent, because the window reads the cache while
  // handling that message.
  WriteCache([](CachedCorvexData& data) { data.scanBusy = FALSE; });
  ::SendMessageW(manual->m_hWnd, WM_APP_NETWORK_SCAN, REPLY_MARKER, 0);
  EXPECT_TRUE(IsEnabled(manual->m_hWnd, CDlgManualNetworkSelection::kScan));
  EXPECT_FALSE(manual->IsBusy());
}

}  // namespace
