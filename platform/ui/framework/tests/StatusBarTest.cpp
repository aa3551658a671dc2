// The framework's status bar: panes by id, the stretching pane taking what
// the fixed ones leave, texts and lookups by command id.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CStatusBar.h"

namespace {

// Puts a status bar on a real parent window and checks its pane layout and texts, both through the
// class and through raw SB_ messages. SetUp registers the control classes before it creates the
// windows. Each test calls SetIndicators first, which sets the number of panes, and then gives
// each pane its id, style and width by index.
class StatusBars : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::RegisterControlClasses();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"main", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr));
    ASSERT_TRUE(bar.CreateEx(&parent, SBT_TOOLTIPS));
  }
  void TearDown() override { parent.DestroyWindow(); }

  std::vector<int> Edges() {
    // SB_GETPARTS returns the number of panes, which must not exceed these eight slots, as the
    // vector is built from that count.
    int edges[8] = {};
    int count = static_cast<int>(bar.SendMessage(SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)));
    return std::vector<int>(edges, edges + count);
  }

  CWnd parent;
  CStatusBar bar;
};

TEST_F(StatusBars, StretchPaneTakesWhatTheFixedOnesLeave) {
  const UINT ids[] = {130, 0, 0};
  bar.SetIndicators(ids, 3);
  bar.SetPaneInfo(0, 130, SBPS_STRETCH, 0);
  bar.SetPaneInfo(1, 57351, SBPS_NOBORDERS, 16);
  bar.SetPaneInfo(2, 200, SBPS_NOBORDERS, 12);
  RECT client{};
  bar.GetClientRect(&client);
  int width = client.right - client.left;
  // The fixed panes take 16 + 12 = 28 pixels; more than that leaves the stretching pane some room.
  ASSERT_GT(width, 28);
  // These are right edges: a bar 300 wide gives 272 and 288, and -1 means the last pane runs to
  // the bar's end.
  EXPECT_EQ(Edges(), (std::vector<int>{width - 28, width - 12, -1}));
  EXPECT_EQ(bar.CommandToIndex(200), 2);
  EXPECT_EQ(bar.CommandToIndex(999), -1);
  EXPECT_EQ(bar.GetItemID(1), 57351u);

  // The parent grows and passes its WM_SIZE on, as windows with a bar do.
  parent.MoveWindow(0, 0, 400, 200);
  RECT parentClient{};
  parent.GetClientRect(&parentClient);
  bar.SendMessage(WM_SIZE, 0, MAKELPARAM(parentClient.right, parentClient.bottom));
  bar.GetClientRect(&client);
  EXPECT_GT(client.right - client.left, width);
  // The whole gain goes to the stretching pane.
  EXPECT_EQ(Edges().front(), client.right - client.left - 28);
}

TEST_F(StatusBars, PaneTextsReachTheControl) {
  const UINT ids[] = {0, 0};
  bar.SetIndicators(ids, 2);
  bar.SetPaneInfo(0, 130, SBPS_STRETCH, 0);
  bar.SetPaneInfo(1, 0, SBPS_NORMAL, 40);
  EXPECT_TRUE(bar.SetPaneText(0, u"Connected to Operator A"));
  EXPECT_TRUE(bar.SetPaneText(1, u"UMTS"));
  EXPECT_EQ(bar.GetPaneText(0), CString(u"Connected to Operator A"));
  WCHAR text[64] = {};
  // SB_GETTEXTW takes no buffer length, so the buffer has to be large enough for the text.
  bar.SendMessage(SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(CString(text), CString(u"UMTS"));
  EXPECT_FALSE(bar.SetPaneText(5, u"no such pane"));
}

}  // namespace
