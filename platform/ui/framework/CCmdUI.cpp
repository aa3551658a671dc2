/*
 * Lets update handlers set the state of a menu item or a control through one object. DoUpdate
 * sends the object through the target's message map, and the handler calls back into Enable,
 * SetCheck or SetText, which act on the menu if there is one and otherwise on the control's
 * window.
 */
#include "platform/ui/framework/CCmdUI.h"

#include "platform/ui/framework/CCmdTarget.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/CWnd.h"

namespace {
constexpr UINT kBmSetCheck = 0x00F1;  // BM_SETCHECK
}

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu != nullptr) {
    // A popup item is never disabled by its first item's handler.
    if (m_pSubMenu == nullptr)
      m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther != nullptr && m_pOther->GetSafeHwnd() != nullptr) m_pOther->EnableWindow(on);
  // Set even when nothing was changed, as for a popup item, so that DoUpdate leaves the handler's
  // decision alone.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu != nullptr) {
    if (m_pSubMenu == nullptr) m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    return;
  }
  if (m_pOther != nullptr && m_pOther->GetSafeHwnd() != nullptr)
    m_pOther->SendMessage(kBmSetCheck, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCWSTR text) {
  if (m_pMenu != nullptr) {
    if (m_pSubMenu != nullptr) return;
    // ModifyMenu replaces the item's flags along with its text, so the grayed, disabled and
    // checked bits are read first and passed back in.
    UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
    return;
  }
  if (m_pOther != nullptr && m_pOther->GetSafeHwnd() != nullptr) m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (m_nID == 0 || (m_nID & 0xFFFF) == 0xFFFF) return TRUE;  // separators and popups
  m_bEnableChanged = FALSE;
  // The flag was cleared just before, so afterwards it tells whether this handler called Enable.
  BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (disableIfNoHandler && !m_bEnableChanged) {
    int probe = 0;  // any non-null handler-info pointer asks "is there a handler?"
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &probe));
  }
  return handled;
}
