// The framework's toolbar: buttons from a toolbar resource, the layout that
// gives bars along the top and the left their room, and the command-state
// update of their buttons.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CToolBar.h"

namespace toolbar_test {

// Builds toolbars from toolbar resource 9 and checks their buttons, their placing along the
// parent's edges and their command states. The resource holds Cut, a separator, Copy and Paste at
// indices 0 to 3, with these ids. A bar is created on the parent first and then loaded; after that
// the parent's RepositionBars places it, and OnUpdateCmdUI sets its buttons from the parent's
// message map.
enum : UINT { kCut = 301, kCopy = 302, kPaste = 303 };

// A parent whose commands Cut (disabled, handled), Copy (checked, handled)
// and Paste (no handler at all) the bars' buttons stand for.
class Target : public CWnd {
 public:
  // The body does not matter: its entry in the message map is what makes the command count as
  // handled.
  void OnCut() {}
  void OnCopy() {}
  void OnUpdateCut(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateCopy(CCmdUI* ui) { ui->SetCheck(1); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Target, CWnd)
  ON_COMMAND(kCut, &Target::OnCut)
  ON_COMMAND(kCopy, &Target::OnCopy)
  ON_UPDATE_COMMAND_UI(kCut, &Target::OnUpdateCut)
  ON_UPDATE_COMMAND_UI(kCopy, &Target::OnUpdateCopy)
END_MESSAGE_MAP()

class ToolBars : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::RegisterControlClasses();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"main", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr));
  }
  void TearDown() override { parent.DestroyWindow(); }

  // Gives a bar's rectangle in the parent's client coordinates, so it can be compared with the
  // client area and with what RepositionBars leaves.
  RECT Placed(const CWnd& bar) {
    RECT rc{};
    bar.GetWindowRect(&rc);
    parent.ScreenToClient(&rc);
    return rc;
  }

  Target parent;
};

TEST_F(ToolBars, ButtonsAndImageSizeComeFromTheResource) {
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&parent, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
  // No id was passed, so the bar has the default one.
  EXPECT_EQ(bar.GetDlgCtrlID(), AFX_IDW_TOOLBAR);
  EXPECT_EQ(bar.GetBarStyle(), static_cast<DWORD>(CBRS_TOP | CBRS_TOOLTIPS)) << "kept apart from the window style";
  // CBRS_TOOLTIPS in the bar style turns on the control's own tooltip style.
  EXPECT_NE(bar.GetStyle() & TBSTYLE_TOOLTIPS, 0u);
  EXPECT_NE(bar.SendMessage(TB_GETTOOLTIPS), 0);

  EXPECT_FALSE(bar.LoadToolBar(10)) << "no such toolbar";
  ASSERT_TRUE(bar.LoadToolBar(9));
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetItemID(0), kCut);
  EXPECT_EQ(bar.GetItemID(1), static_cast<UINT>(ID_SEPARATOR));
  EXPECT_EQ(bar.GetItemID(3), kPaste);
  EXPECT_EQ(bar.CommandToIndex(kCopy), 2);
  TBBUTTON paste{};
  bar.SendMessage(TB_GETBUTTON, 3, reinterpret_cast<LPARAM>(&paste));
  // Cut has image 0, Copy 1 and Paste 2, although Paste is button 3.
  EXPECT_EQ(paste.iBitmap, 2) << "separators take no image";
  RECT first{};
  bar.GetItemRect(0, &first);
  // A button is the 24 by 20 image plus 7 across and 6 down, so 31 by 26.
  EXPECT_EQ(first.right - first.left, 24 + 7);
  EXPECT_EQ(first.bottom - first.top, 20 + 6);

  ASSERT_TRUE(bar.SetButtonText(2, u"Copy"));
  EXPECT_EQ(bar.GetButtonText(2), CString(u"Copy"));
}

TEST_F(ToolBars, BarsAlongTheTopAndTheLeftTakeTheirRoomInTurn) {
  CToolBar top;
  CToolBar left;
  ASSERT_TRUE(top.CreateEx(&parent, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  // The second bar needs an id of its own within the control bar range that RepositionBars is
  // given below.
  ASSERT_TRUE(left.CreateEx(&parent, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_LEFT, RECT{}, AFX_IDW_TOOLBAR + 1));
  ASSERT_TRUE(top.LoadToolBar(9));
  ASSERT_TRUE(left.LoadToolBar(9));
  const LONG button = 20 + 6;

  RECT client{};
  parent.GetClientRect(&client);
  RECT rest{};
  // The query only works out the space left over: it starts at x = 31 and y = 2 + 26 + 2 = 30.
  parent.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, CWnd::reposQuery, &rest);
  EXPECT_EQ(rest.left, 24 + 7) << "the left bar is one button wide";
  EXPECT_EQ(rest.top, 2 + button + 2) << "the top bar is one row high with its margins";
  EXPECT_EQ(rest.right, client.right);
  EXPECT_EQ(rest.bottom, client.bottom);
  EXPECT_EQ(Placed(top).right - Placed(top).left, 0) << "a query moves nothing";

  parent.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
  EXPECT_EQ(Placed(top).left, 0);
  EXPECT_EQ(Placed(top).right, client.right) << "stretched across";
  // The top bar takes its full-width strip first, so the left one starts at y = 30.
  EXPECT_EQ(Placed(left).top, rest.top) << "below the top bar";
  EXPECT_EQ(Placed(left).bottom, client.bottom);
  EXPECT_EQ(Placed(left).right, rest.left);
  // The left bar's buttons stand in one column, the separator between rows.
  RECT cut{}, copy{}, paste{};
  left.GetItemRect(0, &cut);
  left.GetItemRect(2, &copy);
  left.GetItemRect(3, &paste);
  EXPECT_EQ(copy.left, cut.left);
  // In a column the separator becomes a vertical gap of 8 pixels.
  EXPECT_EQ(copy.top, cut.bottom + 8);
  EXPECT_EQ(paste.top, copy.bottom);
}

TEST_F(ToolBars, UpdateHandlersEnableAndCheckTheButtons) {
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&parent));
  ASSERT_TRUE(bar.LoadToolBar(9));
  // Button states are read by index, so the command id is translated first.
  auto state = [&](UINT id) { return bar.GetButtonState(bar.CommandToIndex(id)); };

  // FALSE leaves buttons without an update handler alone; TRUE, further down, disables those whose
  // command nobody handles.
  bar.OnUpdateCmdUI(&parent, FALSE);
  EXPECT_EQ(state(kCut) & TBSTATE_ENABLED, 0u);
  EXPECT_EQ(state(kCopy) & (TBSTATE_ENABLED | TBSTATE_CHECKED), static_cast<UINT>(TBSTATE_ENABLED | TBSTATE_CHECKED));
  EXPECT_NE(state(kPaste) & TBSTATE_ENABLED, 0u) << "without a handler it stays as it is";

  bar.OnUpdateCmdUI(&parent, TRUE);
  EXPECT_EQ(state(kPaste) & TBSTATE_ENABLED, 0u) << "no command handler: disabled";
  EXPECT_NE(state(kCopy) & TBSTATE_ENABLED, 0u) << "handled commands keep theirs";
}

}  // namespace toolbar_test
