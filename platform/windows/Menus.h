// Menus: menu handles, their items, popup menus, window system menus and
// menus loaded from RT_MENU resources.
//
// On Linux: an HMENU points at the menu itself, a record that carries a
// check word, so that a handle made by one copy of this layer (a plug-in
// linked with its own copy) is understood by another; a destroyed menu keeps
// a dead record for the life of the process, so a stale handle fails with
// ERROR_INVALID_MENU_HANDLE instead of touching freed memory. Menus are not
// locked: use each one from one thread at a time.
//
// Nothing shows a menu here: TrackPopupMenu sends WM_INITMENUPOPUP to its
// owner (for the menu, then for each submenu), then asks the menu tracker
// installed with SetMenuTracker (the test driver or an on-screen backend)
// which command the user picked. Without a tracker the menu closes at once,
// as if dismissed. A picked command that is not an enabled command item of
// the menu (or its submenus) counts as dismissed. An open menu is one of the
// thread's modal loops (ModalLoop.h): the program's end dismisses it.
#pragma once

#include <functional>

#include "platform/windows/Windows.h"

#define MF_INSERT 0x00000000u
#define MF_CHANGE 0x00000080u
#define MF_APPEND 0x00000100u
#define MF_DELETE 0x00000200u
#define MF_REMOVE 0x00001000u
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_STRING 0x00000000u
#define MF_BITMAP 0x00000004u
#define MF_OWNERDRAW 0x00000100u
#define MF_POPUP 0x00000010u
#define MF_MENUBARBREAK 0x00000020u
#define MF_MENUBREAK 0x00000040u
#define MF_HILITE 0x00000080u
#define MF_DEFAULT 0x00001000u
#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RADIOCHECK 0x00000200u

#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_FTYPE 0x00000100u

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus. FALSE, ERROR_INVALID_MENU_HANDLE for a
// handle that is not a live menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Loads RT_MENU resource `name` of `instance` (NULL: the program).
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// MF_STRING (text), MF_SEPARATOR, MF_POPUP (idOrPopup is the submenu, which
// the menu then owns), with MF_GRAYED, MF_DISABLED, MF_CHECKED.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// Inserts before the item at `item` (MF_BYPOSITION; -1 or past the end
// appends) or before the command item `item` (MF_BYCOMMAND, searched in
// submenus too).
BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// DeleteMenu destroys a submenu it takes out, RemoveMenu does not.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// The previous check state (MF_CHECKED or MF_UNCHECKED), -1 when there is no
// such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Checks `check` as a radio item and unchecks the others of first..last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// The previous state (MF_ENABLED, MF_GRAYED or MF_DISABLED), -1 when there is
// no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// -1 with ERROR_INVALID_MENU_HANDLE for a bad handle.
int GetMenuItemCount(HMENU menu);
// The command id at a position; -1 for a popup or no item there.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's text (cut to maxCount - 1), its length; NULL buffer: the length.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
// The item's state and type flags (for a popup the item count in the high
// byte), -1 when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);

// The window's system menu, made on first use with Restore, Move, Size,
// Minimize, Maximize, a separator and Close (SC_* ids); `revert` puts the
// standard one back (and returns NULL). The window owns it.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// The menu bar of a top-level window (kept, never drawn here).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);

// Shows a popup menu for `owner` (see the top). With TPM_RETURNCMD the picked
// command is returned (0 for none); otherwise it is posted to the owner as
// WM_COMMAND and the result is TRUE when one was picked. TPM_NONOTIFY leaves
// out WM_INITMENUPOPUP. FALSE with ERROR_INVALID_MENU_HANDLE or
// ERROR_INVALID_WINDOW_HANDLE.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* reserved2);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);

namespace platform::windows {

// Picks the command of a popup menu that TrackPopupMenu shows at `at` (screen
// coordinates) for `owner`; 0 dismisses it. Per thread; NULL removes it.
using MenuTracker = std::function<UINT(HMENU menu, HWND owner, POINT at)>;
void SetMenuTracker(MenuTracker tracker);

}  // namespace platform::windows
