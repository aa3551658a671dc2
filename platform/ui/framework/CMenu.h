// CMenu: the framework's object for a menu handle (platform/windows/Menus.h).
//
// On Linux as in MFC: an object owns the menu it created or attached and
// destroys it with itself (Detach first to keep it); FromHandle gives a
// temporary object for a handle (freed at the thread's idle time, never to
// be kept). TrackPopupMenu records the menu it shows as the thread's tracked
// menu while it runs (platform::ui::TrackedMenu), which OnInitMenuPopup
// handlers use to tell the tracked popup from a menu bar's.
#pragma once

#include "platform/core/CString.h"
#include "platform/windows/Menus.h"

class CWnd;

#ifndef PASCAL
#define PASCAL
#endif

class CMenu {
 public:
  CMenu() = default;
  // Destroys the menu when one is attached.
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  static CMenu* PASCAL FromHandle(HMENU menu);
  BOOL Attach(HMENU menu);
  HMENU Detach();

  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
  BOOL DeleteMenu(UINT position, UINT flags);
  BOOL RemoveMenu(UINT position, UINT flags);
  UINT CheckMenuItem(UINT item, UINT check);
  UINT EnableMenuItem(UINT item, UINT enable);
  BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE);
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  // Shows the popup (see the top); with TPM_RETURNCMD returns the command.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
};

namespace platform::ui {
// The menu that CMenu::TrackPopupMenu is showing on the calling thread, or null.
HMENU TrackedMenu();
}  // namespace platform::ui
