/*
 * Drives a real tooltip control through relayed mouse messages and checks what it shows and which
 * notifications it sends its parent. The fixture registers two tools: a child window whose text is
 * asked for through the parent's callback, and a rectangle of the parent with fixed text. Delays
 * run on virtual time, so each test moves the mouse, advances the clock and then reads the tip.
 */
#include <gtest/gtest.h>

#include "platform/time/Clock.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/windows/TestLoop.h"

namespace {

// Codes without a name come out as signed decimals, so 0xFFFFFFFF reads "-1".
std::string TipCodeName(UINT code) {
  if (code == TTN_GETDISPINFOW) return "needtext";
  if (code == TTN_SHOW) return "show";
  if (code == TTN_POP) return "pop";
  return std::to_string(static_cast<int>(code));
}

class ToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.codeName = TipCodeName;
    parent.onNotify = [this](NMHDR* h) -> LRESULT {
      if (h->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(h);
        asked = h->idFrom;
        // The text goes into the notification's own fixed buffer, so answer must leave room there
        // for the terminator written next.
        std::copy(answer.begin(), answer.end(), info->szText);
        info->szText[answer.size()] = 0;
      }
      return 0;
    };
    tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                          parent.hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    button = parent.Create(u"Static", 0, 1018, u"", 10, 10, 50, 20);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = parent.hwnd();
    ti.uId = reinterpret_cast<UINT_PTR>(button);
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // Without TTF_IDISHWND, uId is a plain number and the tool is the rectangle in the parent's
    // client coordinates.
    ti.uFlags = 0;
    ti.uId = 7;
    ti.rect = RECT{100, 100, 200, 150};
    ti.lpszText = const_cast<LPWSTR>(u"Fixed text");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  }

  void Move(HWND over, int x, int y) {
    MSG m{over, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), 0, {0, 0}};
    SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  // A hidden tip reads as an empty string, so the tests need no separate visibility check. Text
  // beyond 63 characters would be cut.
  std::u16string Shown() {
    WCHAR text[64] = {};
    GetWindowTextW(tip, text, 64);
    return IsWindowVisible(tip) ? std::u16string(text) : std::u16string();
  }

  // Declared before parent, so virtual time is in force before the parent is built and until after
  // it is destroyed.
  platform::time::VirtualTimeScope virtualTime;
  controltest::Parent parent;
  HWND tip = nullptr;
  HWND button = nullptr;
  std::u16string answer = u"Operator's web page";
  UINT_PTR asked = 0;
};

TEST_F(ToolTipTest, ShowsAfterTheDelayWithTheToolsText) {
  Move(button, 5, 5);
  // 499 ms is one short of the delay; the next single millisecond reaches 500 and shows the tip.
  platform::windows::AdvanceAndPump(499);
  EXPECT_EQ(Shown(), u"");
  platform::windows::AdvanceAndPump(1);
  EXPECT_EQ(Shown(), u"Operator's web page");
  EXPECT_EQ(asked, reinterpret_cast<UINT_PTR>(button));
  Move(button, 6, 6);  // moving within the tool keeps the tip
  EXPECT_EQ(Shown(), u"Operator's web page");
  platform::windows::AdvanceAndPump(5000);  // automatic pop
  EXPECT_EQ(Shown(), u"");
  // A tool named by its window has that window as its id.
  std::string id = std::to_string(reinterpret_cast<UINT_PTR>(button));
  // Exactly one of each: the second move inside the tool asked for no new text and showed nothing
  // again.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify " + id + " needtext", "notify " + id + " show",
                                                     "notify " + id + " pop"}));
}

TEST_F(ToolTipTest, RectangleToolsButtonsAndEmptyTexts) {
  Move(parent.hwnd(), 150, 120);
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(Shown(), u"Fixed text");
  // A button press relayed over the tool hides its tip at once, with no time advanced.
  MSG down{parent.hwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 120), 0, {0, 0}};
  SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&down));
  EXPECT_EQ(Shown(), u"");
  // Off every tool nothing starts; an empty callback text shows no tip.
  Move(parent.hwnd(), 300, 250);
  platform::windows::AdvanceAndPump(1000);
  EXPECT_EQ(Shown(), u"");
  // The callback now writes only a terminator.
  answer.clear();
  Move(button, 5, 5);
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(Shown(), u"");
  // A changed text shows at once on the next show.
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // Window and uId together pick the tool to change, here the rectangle added in SetUp.
  ti.hwnd = parent.hwnd();
  ti.uId = 7;
  ti.lpszText = const_cast<LPWSTR>(u"Signal: good");
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  Move(parent.hwnd(), 120, 110);
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(Shown(), u"Signal: good");
}

}  // namespace
