// Controls drawn by the drawing layer: pixels at known places, and the
// whole sample written as a PNG for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Dialogs.h"

namespace {

DialogItemTemplate Item(DWORD id, const char16_t* cls, const char16_t* text, DWORD style, short x, short y, short cx,
                        short cy, DWORD ex = 0) {
  DialogItemTemplate i;
  i.id = id;
  i.className = cls;
  i.text = text;
  i.style = WS_CHILD | WS_VISIBLE | style;
  i.exStyle = ex;
  i.x = x;
  i.y = y;
  i.cx = cx;
  i.cy = cy;
  return i;
}

INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::RegisterControlClasses();
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    t.cx = 220;
    t.cy = 150;
    t.title = u"Sample";
    t.items = {
        Item(1001, WC_STATICW, u"User name", SS_LEFT, 7, 9, 50, 8),
        Item(1002, WC_EDITW, u"alice", ES_AUTOHSCROLL | WS_TABSTOP, 60, 7, 90, 12, WS_EX_CLIENTEDGE),
        Item(1003, WC_BUTTONW, u"Remember", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 25, 80, 10),
        Item(1004, WC_BUTTONW, u"Automatic", BS_AUTORADIOBUTTON | WS_GROUP, 100, 25, 60, 10),
        Item(1005, PROGRESS_CLASSW, u"", 0, 7, 40, 206, 8),
        Item(1006, WC_LISTVIEWW, u"", LVS_REPORT | LVS_SHOWSELALWAYS, 7, 52, 206, 60, WS_EX_CLIENTEDGE),
        Item(1007, WC_STATICW, u"", SS_ETCHEDHORZ, 7, 116, 206, 1),
        Item(IDOK, WC_BUTTONW, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 108, 120, 50, 14),
        Item(IDCANCEL, WC_BUTTONW, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 163, 120, 50, 14),
    };
    dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    CheckDlgButton(dialog, 1003, BST_CHECKED);
    CheckDlgButton(dialog, 1004, BST_CHECKED);
    SendDlgItemMessageW(dialog, 1005, PBM_SETRANGE32, 0, 200);
    SendDlgItemMessageW(dialog, 1005, PBM_SETPOS, 100, 0);
    HWND list = GetDlgItem(dialog, 1006);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 150;
    col.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    col.pszText = const_cast<LPWSTR>(u"Number");
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
    const char16_t* names[] = {u"Alice", u"Bob", u"Carol"};
    for (int i = 0; i < 3; ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(names[i]);
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    SetFocus(list);
    png = std::filesystem::temp_directory_path() / "wh_controls_render.png";
    ASSERT_TRUE(platform::gdi::SaveWindowToPng(dialog, png));
  }
  void TearDown() override {
    if (IsWindow(dialog)) DestroyWindow(dialog);
    std::error_code ec;
    if (!getenv("WH_KEEP_PNG")) std::filesystem::remove(png, ec);
  }

  // The colour at a point of a control's client area.
  COLORREF At(int id, int x, int y) {
    HWND control = GetDlgItem(dialog, id);
    HDC dc = GetDC(control);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return c;
  }

  HWND dialog = nullptr;
  std::filesystem::path png;
};

TEST_F(Render, ControlsShowTheirState) {
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  // A control's own style bits are no frame: the edit (ES_AUTOHSCROLL, the
  // bit of DS_MODALFRAME) loses only its client edge.
  RECT edit;
  GetClientRect(GetDlgItem(dialog, 1002), &edit);
  EXPECT_EQ(edit.bottom, 20 - 4);
  EXPECT_EQ(At(1002, 2, 14), GetSysColor(COLOR_WINDOW));
  // The check mark crosses the box's middle; an unchecked box would be white there.
  RECT box;
  GetClientRect(GetDlgItem(dialog, 1003), &box);
  int boxTop = (box.bottom - 13) / 2;
  EXPECT_EQ(At(1003, 5, boxTop + 8), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(At(1003, 11, boxTop + 11), GetSysColor(COLOR_WINDOW));
  // The radio's dot.
  EXPECT_EQ(At(1004, 6, boxTop + 6), GetSysColor(COLOR_BTNTEXT));
  // The progress bar is half full.
  RECT bar;
  GetClientRect(GetDlgItem(dialog, 1005), &bar);
  EXPECT_EQ(At(1005, bar.right / 4, bar.bottom / 2), RGB(6, 176, 37));
  EXPECT_EQ(At(1005, bar.right * 3 / 4, bar.bottom / 2), GetSysColor(COLOR_BTNFACE));
  // The selected row of the focused list is highlighted, the others are not.
  int row1 = kListViewHeaderHeight + kListViewRowHeight + kListViewRowHeight / 2;
  EXPECT_EQ(At(1006, 250, row1), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(At(1006, 250, row1 + kListViewRowHeight), GetSysColor(COLOR_WINDOW));
  // The default button's frame.
  EXPECT_EQ(At(IDOK, 0, 5), GetSysColor(COLOR_HOTLIGHT));
  EXPECT_EQ(At(IDCANCEL, 0, 5), GetSysColor(COLOR_BTNSHADOW));
  // The etched line: shadow above highlight.
  EXPECT_EQ(At(1007, 10, 0), GetSysColor(COLOR_BTNSHADOW));
}

// A new colour shows at once, without another change of the bar (the
// updater turns the background red when an update fails).
TEST_F(Render, ProgressColoursShowWhenSet) {
  HWND bar = GetDlgItem(dialog, 1005);
  RECT rc;
  GetClientRect(bar, &rc);
  SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(255, 0, 0));
  SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
  UpdateWindow(bar);
  EXPECT_EQ(At(1005, rc.right * 3 / 4, rc.bottom / 2), RGB(255, 0, 0));
  EXPECT_EQ(At(1005, rc.right / 4, rc.bottom / 2), RGB(0, 0, 255));
}

}  // namespace
