// Menus: see Menus.h.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/ResourceTemplates.h"
#include "platform/files/Resources.h"
#include "platform/windows/Menus.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/internal/State.h"

namespace {

// Implements menus as heap records whose address is the handle. Public calls turn a handle into a
// record through Live, then locate an item with FindItem, by position or by a search through
// submenus. Fill builds items from the flag-style calls and Apply from MENUITEMINFOW. Destroying a
// menu marks its record dead but keeps the memory, so the check word can still be read.
// TrackPopupMenuEx sends the init messages, asks the thread's tracker for a command and then
// checks that answer against the menu as it stands afterwards.
constexpr std::uint32_t kLive = 0x554E454D;  // "MENU"
constexpr std::uint32_t kDead = 0x44414544;  // "DEAD"

// sub has a meaning together with MF_POPUP. Fill leaves id at 0 for popups and separators, and
// uses data for the text argument of an owner-drawn item.
struct MenuItem {
  UINT type = MF_STRING;  // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_OWNERDRAW, MF_BITMAP, MFT_RADIOCHECK
  UINT state = 0;         // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT, MF_HILITE
  UINT id = 0;
  HMENU sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
};

struct Menu {
  // Live and IsMenu test this word before the rest of the record is used.
  std::uint32_t check = kLive;
  bool popup = false;
  std::vector<MenuItem> items;
};

// Destroyed menus stay here (their records, not their items) for the life of
// the process, so a stale handle still finds a dead record.
std::mutex g_graveMu;
std::vector<Menu*>& Graveyard() {
  static auto* graves = new std::vector<Menu*>;
  return *graves;
}

// The alignment test comes before the read of check, so a misaligned value is refused without
// being dereferenced. Failure sets the last error, which the callers here rely on when they just
// return.
Menu* Live(HMENU h) {
  auto* m = reinterpret_cast<Menu*>(h);
  if (m == nullptr || reinterpret_cast<std::uintptr_t>(m) % alignof(Menu) != 0 || m->check != kLive) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return m;
}

HMENU Make(bool popup) {
  auto* m = new Menu;
  m->popup = popup;
  return reinterpret_cast<HMENU>(m);
}

// A null menu means not found. The index points into that menu's items and goes stale once items
// are inserted or erased.
struct Found {
  Menu* menu = nullptr;
  std::size_t index = 0;
};

// An item by position, or by command (searched depth first in submenus).
Found FindItem(Menu* m, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (item < m->items.size()) return {m, item};
    return {};
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    // Separators are skipped because their id is 0 and would match a search for command 0. The
    // first match in depth-first order wins: a popup at index 0 that holds id 5 is found before a
    // plain item with id 5 at index 1.
    if (!(it.type & MF_POPUP) && !(it.type & MF_SEPARATOR) && it.id == item) return {m, i};
    if (it.type & MF_POPUP) {
      if (Menu* sub = Live(it.sub)) {
        Found f = FindItem(sub, item, flags);
        if (f.menu) return f;
      }
      // A popup can also be named by its handle as a command.
      if (reinterpret_cast<UINT_PTR>(it.sub) == item) return {m, i};
    }
  }
  return {};
}

// Rebuilds the item from the flags; bits outside the two masks, such as MF_BYPOSITION, are
// dropped. It returns false just for a popup whose handle is not live, with the last error set by
// Live.
bool Fill(MenuItem& it, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  it.type = flags & (MF_SEPARATOR | MF_POPUP | MF_OWNERDRAW | MF_BITMAP | MFT_RADIOCHECK);
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
  it.sub = nullptr;
  it.id = 0;
  it.text.clear();
  if (it.type & MF_POPUP) {
    if (!Live(reinterpret_cast<HMENU>(idOrPopup))) return false;
    it.sub = reinterpret_cast<HMENU>(idOrPopup);
    // A menu made with CreateMenu becomes a popup once it is attached as a submenu.
    reinterpret_cast<Menu*>(it.sub)->popup = true;
  } else if (!(it.type & MF_SEPARATOR)) {
    it.id = static_cast<UINT>(idOrPopup);
  }
  // A value up to 0xFFFF is taken as a number rather than a pointer and is not read.
  if (!(it.type & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP)) && text && reinterpret_cast<ULONG_PTR>(text) > 0xFFFF)
    it.text = text;
  // For an owner-drawn item the text argument is the program's own value, so it is stored without
  // being read as a string.
  if ((it.type & MF_OWNERDRAW) && text) it.data = reinterpret_cast<ULONG_PTR>(text);
  return true;
}

// Submenus go first, because their handles are lost when the items are cleared. A submenu that was
// already destroyed fails Live and is passed over. This takes g_graveMu and not S().mu, so
// GetSystemMenu can call it with S().mu held.
void Bury(Menu* m) {
  for (auto& it : m->items)
    if (it.type & MF_POPUP)
      if (Menu* sub = Live(it.sub)) Bury(sub);
  m->items.clear();
  m->items.shrink_to_fit();
  m->check = kDead;
  std::lock_guard lk(g_graveMu);
  Graveyard().push_back(m);
}

// Recurses so that a submenu is complete before its handle is appended. An entry with children
// counts as a popup even when its popup mark is not set.
HMENU FromTemplate(const std::vector<platform::files::MenuItemTemplate>& items, bool popup) {
  HMENU menu = Make(popup);
  for (const auto& t : items) {
    UINT flags = (t.grayed ? MF_GRAYED : 0) | (t.checked ? MF_CHECKED : 0) | (t.isDefault ? MF_DEFAULT : 0);
    if (t.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else if (t.popup || !t.items.empty()) {
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(FromTemplate(t.items, true)), t.text.c_str());
    } else {
      AppendMenuW(menu, flags, t.id, t.text.c_str());
    }
  }
  return menu;
}

thread_local platform::windows::MenuTracker t_tracker;

// A popup, a separator, a greyed or disabled item and an unknown id all give false.
bool EnabledCommand(Menu* m, UINT id) {
  Found f = FindItem(m, id, MF_BYCOMMAND);
  if (!f.menu) return false;
  const MenuItem& it = f.menu->items[f.index];
  return !(it.type & (MF_POPUP | MF_SEPARATOR)) && !(it.state & (MF_GRAYED | MF_DISABLED));
}

// What the desktop greys in a window's system menu before it shows: Restore
// unless minimised or maximised, Move while maximised, Size without a sizing
// border or while minimised or maximised, Minimize without a minimize box or
// while minimised, Maximize without a maximize box or while maximised. The
// program's WM_INITMENUPOPUP, sent after, may change them again.
void SetSystemMenuStates(HMENU menu, HWND owner) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(owner, GWL_STYLE));
  const bool iconic = IsIconic(owner) != FALSE;
  const bool zoomed = IsZoomed(owner) != FALSE;
  auto offer = [menu](UINT command, bool enabled) {
    // A command the program has taken out of its system menu is passed over: EnableMenuItem
    // returns -1, which is ignored here.
    EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  };
  // For a maximised window with a sizing border and both boxes, Restore and Minimize end up
  // enabled while Move, Size and Maximize are grey.
  offer(SC_RESTORE, iconic || zoomed);
  offer(SC_MOVE, !zoomed);
  offer(SC_SIZE, (style & WS_THICKFRAME) != 0 && !iconic && !zoomed);
  offer(SC_MINIMIZE, (style & WS_MINIMIZEBOX) != 0 && !iconic);
  offer(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) != 0 && !zoomed);
}

// Tells the owner about a menu before its submenus, so the handler can still fill or change them.
void InitPopups(HMENU menu, HWND owner, int index, bool systemMenu) {
  if (systemMenu) SetSystemMenuStates(menu, owner);
  SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, systemMenu ? TRUE : FALSE));
  // The owner's handler may have changed or destroyed the menu, so it is looked up again after the
  // message.
  Menu* m = Live(menu);
  if (!m) return;
  // The handles are copied because handlers for the nested menus may edit m->items and invalidate
  // an iterator. IsMenu then tests a copied handle again just before it is used.
  std::vector<HMENU> subs;
  for (const auto& it : m->items)
    if (it.type & MF_POPUP) subs.push_back(it.sub);
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (IsMenu(subs[i])) InitPopups(subs[i], owner, static_cast<int>(i), false);
}

}  // namespace

using namespace platform::windows::detail;

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }

// The same test as Live, but it leaves the last error alone.
BOOL IsMenu(HMENU menu) {
  auto* m = reinterpret_cast<Menu*>(menu);
  return m != nullptr && reinterpret_cast<std::uintptr_t>(m) % alignof(Menu) == 0 && m->check == kLive;
}

// Does not detach the menu from a parent: the parent's item keeps the handle, which from then on
// fails Live.
BOOL DestroyMenu(HMENU menu) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  Bury(m);
  return TRUE;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  auto module = reinterpret_cast<HMODULE>(instance);
  HRSRC res = FindResourceW(module, name, RT_MENU);
  if (!res) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  std::string error;
  auto t = bytes ? platform::files::DecodeMenuTemplate(bytes, SizeofResource(module, res), error) : std::nullopt;
  // Covers both a resource that could not be locked and bytes that do not decode. A resource that
  // is not found returns earlier, with the last error as FindResourceW left it.
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return FromTemplate(t->items, false);
}

BOOL InsertMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  MenuItem it;
  // Built before the place is looked up, so a bad submenu handle leaves the menu unchanged.
  if (!Fill(it, flags, idOrPopup, text)) return FALSE;
  Menu* into = m;
  std::size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    // In a menu of three items, position 1 inserts before the second and position 7 keeps the
    // default and appends.
    if (item < m->items.size()) at = item;
  } else {
    Found f = FindItem(m, item, flags);
    if (!f.menu) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
    // The command may sit in a submenu, and the new item then goes into that submenu.
    into = f.menu;
    at = f.index;
  }
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  // Position 0xFFFFFFFF lies past the end, which InsertMenuW treats as an append.
  return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  Found f = FindItem(m, item, flags);
  if (!f.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Starts from an empty item, so state and data that the caller does not pass are reset rather
  // than kept.
  MenuItem it;
  if (!Fill(it, flags, idOrPopup, text)) return FALSE;
  MenuItem& old = f.menu->items[f.index];
  // A submenu that is being replaced is destroyed, unless the same handle is put back, as when
  // just the popup's text changes.
  if ((old.type & MF_POPUP) && old.sub != it.sub) DestroyMenu(old.sub);
  old = std::move(it);
  return TRUE;
}

namespace {
BOOL Take(HMENU menu, UINT item, UINT flags, bool destroy) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  Found f = FindItem(m, item, flags);
  if (!f.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Copied before the erase, since the submenu handle is still needed afterwards.
  MenuItem it = f.menu->items[f.index];
  f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
  if (destroy && (it.type & MF_POPUP)) DestroyMenu(it.sub);
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return Take(menu, item, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return Take(menu, item, flags, false); }

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  Menu* m = Live(menu);
  if (!m) return static_cast<DWORD>(-1);
  Found f = FindItem(m, item, flags);
  if (!f.menu) return static_cast<DWORD>(-1);
  UINT& state = f.menu->items[f.index].state;
  DWORD old = state & MF_CHECKED;
  state = (state & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

// Ids or positions without an item are skipped, and the result is TRUE when `check` itself was
// found. Items that lose the check keep their MFT_RADIOCHECK type.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  bool found = false;
  for (UINT i = first; i <= last; ++i) {
    Found f = FindItem(m, i, flags);
    if (!f.menu) continue;
    MenuItem& it = f.menu->items[f.index];
    if (i == check) {
      it.state |= MF_CHECKED;
      it.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      it.state &= ~static_cast<UINT>(MF_CHECKED);
    }
    if (i == last) break;  // last may be 0xFFFFFFFF
  }
  return found ? TRUE : FALSE;
}

// The BOOL is not a success flag: 0 means the item was enabled before, and -1 means there is no
// such menu or item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  Menu* m = Live(menu);
  if (!m) return -1;
  Found f = FindItem(m, item, flags);
  if (!f.menu) return -1;
  UINT& state = f.menu->items[f.index].state;
  BOOL old = static_cast<BOOL>(state & (MF_GRAYED | MF_DISABLED));
  state = (state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = Live(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = Live(menu);
  if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[static_cast<std::size_t>(position)];
  return (it.type & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = Live(menu);
  if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
  const MenuItem& it = m->items[static_cast<std::size_t>(position)];
  return (it.type & MF_POPUP) ? it.sub : nullptr;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
  // Emptied first, so a failed lookup leaves a valid empty string.
  if (buffer && maxCount > 0) buffer[0] = 0;
  Menu* m = Live(menu);
  if (!m) return 0;
  Found f = FindItem(m, item, flags);
  if (!f.menu) return 0;
  const std::u16string& text = f.menu->items[f.index].text;
  if (!buffer) return static_cast<int>(text.size());
  if (maxCount <= 0) return 0;
  // Leaves room for the terminator: a text of 5 units with maxCount 4 copies 3 and puts the zero
  // at index 3.
  int n = std::min(static_cast<int>(text.size()), maxCount - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Menu* m = Live(menu);
  if (!m) return static_cast<UINT>(-1);
  Found f = FindItem(m, item, flags);
  if (!f.menu) return static_cast<UINT>(-1);
  const MenuItem& it = f.menu->items[f.index];
  UINT state = it.state | (it.type & ~static_cast<UINT>(MF_POPUP));
  if (it.type & MF_POPUP) {
    Menu* sub = Live(it.sub);
    // A plain popup with 3 items gives 3 << 8 with MF_POPUP added, which is 0x310. A dead submenu
    // counts as 0 items.
    state |= MF_POPUP | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
  }
  return state;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  // Cleared before the lookup, so -1 simply removes the default, and a lookup that fails also
  // leaves the menu without one.
  for (auto& it : m->items) it.state &= ~static_cast<UINT>(MF_DEFAULT);
  if (item == static_cast<UINT>(-1)) return TRUE;
  Found f = FindItem(m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  // FindItem also searches submenus, but the default must be an item of this menu itself.
  if (!f.menu || f.menu != m) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  m->items[f.index].state |= MF_DEFAULT;
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Found f = FindItem(m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!f.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  const MenuItem& it = f.menu->items[f.index];
  // MF_POPUP is left out of the type; callers recognise a popup by a non-null hSubMenu.
  if (info->fMask & MIIM_FTYPE) info->fType = it.type & ~static_cast<UINT>(MF_POPUP);
  if (info->fMask & MIIM_STATE) info->fState = it.state;
  if (info->fMask & MIIM_ID) info->wID = it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  if (info->fMask & MIIM_STRING) {
    if (info->dwTypeData && info->cch > 0) {
      UINT n = std::min<UINT>(static_cast<UINT>(it.text.size()), info->cch - 1);
      std::copy_n(it.text.data(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
    }
    // Reports the full length even when the copy was cut. A caller can pass a null dwTypeData
    // first, then allocate cch + 1 units and set cch to that size.
    info->cch = static_cast<UINT>(it.text.size());
  }
  return TRUE;
}

namespace {
// Changes just the fields named in fMask. MF_POPUP follows hSubMenu and cannot be changed through
// fType, which keeps the type and the submenu handle in step.
void Apply(MenuItem& it, const MENUITEMINFOW& info) {
  if (info.fMask & MIIM_FTYPE) it.type = (it.type & MF_POPUP) | (info.fType & ~static_cast<UINT>(MF_POPUP));
  if (info.fMask & MIIM_STATE) it.state = info.fState;
  if (info.fMask & MIIM_ID) it.id = info.wID;
  if ((info.fMask & MIIM_SUBMENU) && (info.hSubMenu == nullptr || IsMenu(info.hSubMenu))) {
    it.sub = info.hSubMenu;
    if (it.sub) it.type |= MF_POPUP;
    else it.type &= ~static_cast<UINT>(MF_POPUP);
  }
  if (info.fMask & MIIM_DATA) it.data = info.dwItemData;
  if ((info.fMask & MIIM_STRING) && info.dwTypeData) it.text = info.dwTypeData;
}
}  // namespace

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Found f = FindItem(m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!f.menu) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  Apply(f.menu->items[f.index], *info);
  return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MenuItem it;
  Apply(it, *info);
  Menu* into = m;
  std::size_t at = m->items.size();
  if (byPosition) {
    if (item < m->items.size()) at = item;
  } else if (Found f = FindItem(m, item, MF_BYCOMMAND); f.menu) {
    into = f.menu;
    at = f.index;
  }
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

namespace {
HMENU StandardSystemMenu() {
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, SC_RESTORE, u"&Restore");
  AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
  AppendMenuW(m, MF_STRING, SC_SIZE, u"&Size");
  AppendMenuW(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  AppendMenuW(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
  return m;
}
}  // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  HMENU old = nullptr, made = nullptr;
  {
    std::lock_guard lk(S().mu);
    auto w = LocalWindowLocked(hwnd);
    if (!w) return nullptr;
    if (!revert && w->systemMenu) return w->systemMenu;
    old = w->systemMenu;
    // Cleared under the lock before the menu is destroyed, so the window does not hand out a dead
    // handle. With `revert` nothing is built now; the next call without it makes the standard
    // menu.
    w->systemMenu = nullptr;
  }
  if (old) DestroyMenu(old);
  if (revert) return nullptr;
  made = StandardSystemMenu();
  std::lock_guard lk(S().mu);
  // The window may have gone while the lock was released. The new menu would then have no owner,
  // so it is destroyed.
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    DestroyMenu(made);
    return nullptr;
  }
  w->systemMenu = made;
  return made;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (menu && !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::lock_guard lk(S().mu);
  auto w = LocalWindowLocked(hwnd);
  if (!w) return FALSE;
  // Null removes the bar. The previous menu is not destroyed and stays with the program.
  w->menuBar = menu;
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  std::lock_guard lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  return w && !w->remote ? w->menuBar : nullptr;
}

void platform::windows::SetMenuTracker(MenuTracker tracker) { t_tracker = std::move(tracker); }

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
  Menu* m = Live(menu);
  if (!m) return FALSE;
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(flags & TPM_NONOTIFY)) {
    bool systemMenu = false;
    {
      std::lock_guard lk(S().mu);
      auto w = FindWindowLocked(owner);
      // The lock is held just for this comparison. InitPopups sends messages whose handlers may
      // call functions such as GetSystemMenu, which take S().mu themselves.
      systemMenu = w && w->systemMenu == menu;
    }
    InitPopups(menu, owner, 0, systemMenu);
  }
  UINT picked = 0;
  {
    platform::windows::ModalLoop loop;
    // The handlers run by InitPopups may have destroyed the menu or ended the program, so both are
    // tested before the tracker is asked.
    if (t_tracker && IsMenu(menu) && !loop.Ended()) {
      // Copied because the tracker may call SetMenuTracker and so replace the function object
      // while it runs.
      auto tracker = t_tracker;
      picked = tracker(menu, owner, POINT{x, y});
    }
    if (loop.Ended()) picked = 0;
  }
  // Tested again because the tracker may have changed the menu. Picking an item that is greyed by
  // now counts as 0, also with TPM_RETURNCMD.
  if (picked != 0 && (!IsMenu(menu) || !EnabledCommand(reinterpret_cast<Menu*>(menu), picked))) picked = 0;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(picked);
  if (picked == 0) return FALSE;
  // Posted rather than sent, so the owner handles the command after this call has returned and the
  // modal loop has closed.
  PostMessageW(owner, WM_COMMAND, MAKEWPARAM(picked, 0), 0);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
