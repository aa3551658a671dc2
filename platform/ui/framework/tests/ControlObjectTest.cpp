// The framework's control objects over the standard controls: an owner-drawn
// button drawn by its own object through reflection, and the edit, list view
// and progress bar members against the controls' state.
#include <gtest/gtest.h>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CButton.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CDataExchange.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CEdit.h"
#include "platform/ui/framework/CListCtrl.h"
#include "platform/ui/framework/CProgressCtrl.h"
#include "platform/windows/TestLoop.h"

namespace {

// A dialog holding one control of each tested kind is created without a modal loop, and its member
// objects are tied to the controls by the dialog's data exchange. The tests then call the members
// and compare the results with what the controls report or have painted. For the owner-drawn
// button, the draw request goes to the parent dialog and is reflected to this object, whose fill
// colour tells the enabled state from the disabled one. The control classes must be registered
// before the dialog is created, and messages pumped before a pixel is read.
class GreenButton : public CButton {
 public:
  void DrawItem(DRAWITEMSTRUCT* item) override {
    // FromHandle wraps a device context that stays the property of the sender, so it is not
    // released here.
    CDC* dc = CDC::FromHandle(item->hDC);
    dc->FillSolidRect(&item->rcItem, (item->itemState & ODS_DISABLED) ? RGB(128, 128, 128) : RGB(0, 160, 0));
    ++draws;
  }
  int draws = 0;
};

class ControlsDialog : public CDialog {
 public:
  ControlsDialog() {
    template_.style = WS_POPUP | WS_VISIBLE;
    template_.cx = 160;
    template_.cy = 100;
    auto item = [](DWORD id, const char16_t* cls, DWORD style, short y) {
      DialogItemTemplate i;
      i.id = id;
      i.className = cls;
      i.style = WS_CHILD | WS_VISIBLE | style;
      i.x = 5;
      i.y = y;
      i.cx = 100;
      i.cy = 14;
      return i;
    };
    // The ids 1 to 4 must match those in DoDataExchange, which pairs each control with its member.
    template_.items = {item(1, WC_BUTTONW, BS_OWNERDRAW, 5), item(2, WC_EDITW, ES_AUTOHSCROLL, 22),
                       item(3, WC_LISTVIEWW, LVS_REPORT, 40), item(4, PROGRESS_CLASSW, 0, 80)};
    // Index 2 is the list view. It needs room for rows, and 40 + 36 = 76 still ends above the
    // progress bar at 80.
    template_.items[2].cy = 36;
  }
  // The members have no window until this has run during the dialog's creation, so they can be
  // used only after CreateIndirect has succeeded.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1, button);
    DDX_Control(dx, 2, edit);
    DDX_Control(dx, 3, list);
    DDX_Control(dx, 4, progress);
  }
  DialogTemplate template_;
  GreenButton button;
  CEdit edit;
  CListCtrl list;
  CProgressCtrl progress;
};

class ControlObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template names its controls by class, so creating the dialog depends on these classes
    // being registered.
    platform::ui::RegisterControlClasses();
    ASSERT_TRUE(dialog.CreateIndirect(&dialog.template_));
  }
  void TearDown() override { dialog.DestroyWindow(); }
  ControlsDialog dialog;
};

TEST_F(ControlObjects, OwnerDrawnButtonDrawsItselfThroughReflection) {
  dialog.button.Invalidate();
  // Invalidate just marks the button for painting; DrawItem runs while the queue is pumped.
  platform::windows::PumpUntilIdle();
  // At least one, since the number of paints is not fixed: showing the dialog may add to the one
  // asked for.
  EXPECT_GE(dialog.button.draws, 1);
  CClientDC dc(&dialog.button);
  EXPECT_EQ(::GetPixel(dc, 3, 3), RGB(0, 160, 0));
  dialog.button.EnableWindow(FALSE);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(::GetPixel(dc, 3, 3), RGB(128, 128, 128));
}

TEST_F(ControlObjects, EditListAndProgressMembers) {
  dialog.edit.SetLimitText(8);
  EXPECT_EQ(dialog.edit.GetLimitText(), 8u);
  dialog.edit.SetWindowText(u"12345");
  // Selects from position 1 up to but not including 3, the "23" of "12345". Replacing it with "x"
  // gives "1x45".
  dialog.edit.SetSel(1, 3);
  int start = -1, end = -1;
  dialog.edit.GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  dialog.edit.ReplaceSel(u"x");
  CString text;
  dialog.edit.GetWindowText(text);
  EXPECT_EQ(text, CString(u"1x45"));

  // The check boxes must be switched on before SetCheck, as the list view keeps the check in the
  // state images this style provides.
  dialog.list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  EXPECT_EQ(dialog.list.InsertColumn(0, u"Network", 0, 80), 0);
  EXPECT_EQ(dialog.list.InsertColumn(1, u"Type", 0, 60), 1);
  EXPECT_EQ(dialog.list.InsertItem(0, u"Operator A"), 0);
  EXPECT_EQ(dialog.list.InsertItem(1, u"Operator B"), 1);
  EXPECT_TRUE(dialog.list.SetItemText(1, 1, u"GPRS"));
  EXPECT_TRUE(dialog.list.SetItemData(1, 0xBEEF));
  EXPECT_TRUE(dialog.list.SetCheck(1));
  EXPECT_EQ(dialog.list.GetItemCount(), 2);
  EXPECT_EQ(dialog.list.GetItemText(1, 1), CString(u"GPRS"));
  EXPECT_EQ(dialog.list.GetItemData(1), 0xBEEFu);
  EXPECT_TRUE(dialog.list.GetCheck(1));
  EXPECT_FALSE(dialog.list.GetCheck(0));

  dialog.progress.SetRange32(0, 10000000);  // beyond 16 bits
  dialog.progress.SetPos(4000000);
  // OffsetPos returns the position before the move, 4000000, and the bar then stands at 5000000.
  EXPECT_EQ(dialog.progress.OffsetPos(1000000), 4000000);
  EXPECT_EQ(dialog.progress.GetPos(), 5000000);
  int lower = -1, upper = -1;
  dialog.progress.GetRange(lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 10000000);
}

}  // namespace
