#include <gtest/gtest.h>

#include "platform/ui/controls/SysLink.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/windows/Cursors.h"

namespace {

TEST(SysLink, ClickOnALinkSendsItsIndexIdAndUrl) {
  controltest::Parent parent;
  std::vector<std::pair<int, std::u16string>> clicks;
  parent.codeName = [](UINT code) { return code == NM_CLICK ? "click" : code == NM_RETURN ? "return" : "other"; };
  parent.onNotify = [&](NMHDR* h) -> LRESULT {
    auto* link = reinterpret_cast<NMLINK*>(h);
    clicks.emplace_back(link->item.iLink, std::u16string(link->item.szUrl) + u"|" + link->item.szID);
    return 0;
  };
  // "Every " is 6 characters: at the dialog base unit without a drawing
  // layer, or measured with one, the first link starts after them.
  HWND link = parent.Create(WC_LINK, WS_TABSTOP, 1092,
                            u"Every <a>7 days</a> or <A HREF=\"https://example.invalid/x\" id=\"more\">more</a>.", 0,
                            0, 300, 20);
  ASSERT_NE(link, nullptr);
  WCHAR text[128];
  GetWindowTextW(link, text, 128);
  EXPECT_EQ(std::u16string(text).substr(0, 9), u"Every <a>");  // the window text keeps the marks

  LHITTESTINFO hit{};
  hit.pt = POINT{2, 5};
  EXPECT_FALSE(SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));  // "Every"
  int linkX = -1, moreX = -1;
  for (int x = 0; x < 300 && (linkX < 0 || moreX < 0); ++x) {
    hit.pt = POINT{x, 5};
    if (SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))) {
      if (hit.item.iLink == 0 && linkX < 0) linkX = x;
      if (hit.item.iLink == 1 && moreX < 0) moreX = x;
    }
  }
  ASSERT_GT(linkX, 10);
  ASSERT_GT(moreX, linkX);
  controltest::Click(link, linkX + 2, 5);
  controltest::Click(link, moreX + 2, 5);
  controltest::Click(link, 1, 5);  // not a link
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(linkX + 2, 5));  // pressed on one link,
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(moreX + 2, 5));             // released on another
  SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);                              // the focused link
  EXPECT_EQ(clicks, (std::vector<std::pair<int, std::u16string>>{
                        {0, u"|"}, {1, u"https://example.invalid/x|more"}, {0, u"|"}}));

  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_URL | LIF_STATE;
  item.iLink = 0;
  std::copy_n(u"set", 4, item.szUrl);
  EXPECT_TRUE(SendMessageW(link, LM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  LITEM back{};
  back.mask = LIF_ITEMINDEX;
  back.iLink = 0;
  EXPECT_TRUE(SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&back)));
  EXPECT_EQ(std::u16string(back.szUrl), u"set");
  back.iLink = 2;
  EXPECT_FALSE(SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&back)));

  // The hand over a link.
  POINT screen{linkX + 2, 5};
  ClientToScreen(link, &screen);
  SetCursorPos(screen.x, screen.y);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_TRUE(SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), 1));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  // Text set later is parsed again; a text without marks has no links.
  SetWindowTextW(link, u"no links here");
  hit.pt = POINT{linkX + 2, 5};
  EXPECT_FALSE(SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

}  // namespace
