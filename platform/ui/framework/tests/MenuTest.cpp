// Menus through the framework: update handlers set the items' states when a
// popup opens (the owner's WM_INITMENUPOPUP with CCmdUI over menu items), the
// test driver picks the command, and the tracked menu is known meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/CWnd.h"

namespace {

class Owner : public CWnd {
 public:
  // What a window that owns popups does: run the update handlers over the
  // popup's items, a submenu item routed as its submenu's first item.
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT, BOOL) {
    if (platform::ui::TrackedMenu() == popup->m_hMenu) trackedSeen = true;  // submenus come after it
    CCmdUI state;
    state.m_pMenu = popup;
    state.m_nIndexMax = popup->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
      state.m_nID = popup->GetMenuItemID(static_cast<int>(state.m_nIndex));
      state.m_pSubMenu = nullptr;
      if (state.m_nID == 0) continue;  // separator
      if (state.m_nID == static_cast<UINT>(-1)) {
        state.m_pSubMenu = popup->GetSubMenu(static_cast<int>(state.m_nIndex));
        if (state.m_pSubMenu == nullptr) continue;
        state.m_nID = state.m_pSubMenu->GetMenuItemID(0);
        if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
      }
      state.DoUpdate(this, FALSE);
    }
  }
  afx_msg void OnUpdateConnect(CCmdUI* ui) {
    ui->SetText(connected ? u"Disconnect" : u"Connect");
    ui->Enable(canConnect);
  }
  afx_msg void OnUpdateAuto(CCmdUI* ui) { ui->SetCheck(autoConnect ? 1 : 0); }
  afx_msg void OnUpdateLanguage(CCmdUI* ui) { ui->Enable(FALSE); }  // reached through the submenu item
  afx_msg void OnConnect() { commands.push_back("connect"); }

  bool connected = false;
  bool canConnect = true;
  bool autoConnect = true;
  bool trackedSeen = false;
  std::vector<std::string> commands;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CWnd)
  ON_WM_INITMENUPOPUP()
  ON_UPDATE_COMMAND_UI(1297, &Owner::OnUpdateConnect)
  ON_UPDATE_COMMAND_UI(448, &Owner::OnUpdateAuto)
  ON_UPDATE_COMMAND_UI(512, &Owner::OnUpdateLanguage)
  ON_COMMAND(1297, &Owner::OnConnect)
END_MESSAGE_MAP()

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", 0, 0, 0, 10, 10, nullptr, nullptr));
    ASSERT_TRUE(popup.CreatePopupMenu());
    ASSERT_TRUE(languages.CreatePopupMenu());
    languages.AppendMenu(MF_STRING, 512, u"English");
    popup.AppendMenu(MF_STRING, 1297, u"Connect");
    popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenu(MF_STRING, 448, u"Auto Connect");
    popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(languages.Detach()), u"Language");
  }
  void TearDown() override { owner.DestroyWindow(); }

  platform::ui::TestDriver driver;
  Owner owner;
  CMenu popup;
  CMenu languages;
};

TEST_F(Menus, UpdateHandlersSetTheItemsBeforeTheCommandIsPicked) {
  owner.connected = true;
  driver.ChooseNextMenuCommand(1297);
  UINT picked = popup.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, &owner);
  EXPECT_EQ(picked, 1297u);
  EXPECT_TRUE(owner.trackedSeen);
  EXPECT_EQ(platform::ui::TrackedMenu(), nullptr);
  CString text;
  popup.GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_EQ(text, CString(u"Disconnect"));
  EXPECT_EQ(popup.GetMenuState(448, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  // The submenu item stays enabled; its first item's handler acts on nothing else.
  EXPECT_EQ(popup.GetMenuState(3, MF_BYPOSITION) & MF_GRAYED, 0u);
}

TEST_F(Menus, DisabledItemCannotBePickedAndWithoutReturnCmdTheCommandIsPosted) {
  owner.canConnect = false;
  driver.ChooseNextMenuCommand(1297);
  EXPECT_EQ(popup.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 0);  // grayed: dismissed
  owner.canConnect = true;
  driver.ChooseNextMenuCommand(1297);
  EXPECT_TRUE(popup.TrackPopupMenu(0, 0, 0, &owner));
  driver.PumpUntilIdle();
  EXPECT_EQ(owner.commands, std::vector<std::string>{"connect"});
  EXPECT_EQ(driver.backend().Menus().size(), 2u);
}

}  // namespace
