/*
 * Wraps menu handles in objects that forward to the system's menu calls and own what they create,
 * load or attach. Handles met in passing, such as submenus, get a temporary object from a
 * per-thread cache, which must let go of its handles before it deletes the objects. A second
 * per-thread variable holds the popup being tracked, for handlers that run while TrackPopupMenu
 * has not yet returned.
 */
#include "platform/ui/framework/CMenu.h"

#include <map>

#include "platform/files/Resources.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"

namespace {

thread_local HMENU t_tracked = nullptr;

// Temporary objects of FromHandle, per thread; they never destroy their menu.
class TemporaryMenus {
 public:
  ~TemporaryMenus() { Clear(); }
  // Repeated requests for one handle return the same object until Clear runs; after that the old
  // pointer is invalid.
  CMenu* Get(HMENU menu) {
    auto it = menus_.find(menu);
    if (it != menus_.end()) return it->second;
    auto* object = new CMenu;
    object->m_hMenu = menu;
    menus_.emplace(menu, object);
    return object;
  }
  void Clear() {
    for (auto& [menu, object] : menus_) {
      // Without this the CMenu destructor would destroy a menu the cache does not own.
      object->m_hMenu = nullptr;
      delete object;
    }
    menus_.clear();
  }

 private:
  std::map<HMENU, CMenu*> menus_;
};

thread_local TemporaryMenus t_temporaries;

}  // namespace

namespace platform::ui {
HMENU TrackedMenu() { return t_tracked; }
}  // namespace platform::ui

namespace platform::ui::detail {
void DeleteTemporaryMenus() { t_temporaries.Clear(); }
}  // namespace platform::ui::detail

CMenu::~CMenu() { DestroyMenu(); }

CMenu* PASCAL CMenu::FromHandle(HMENU menu) { return menu != nullptr ? t_temporaries.Get(menu) : nullptr; }

// Refusing null turns a failed create or load, passed straight in, into FALSE.
BOOL CMenu::Attach(HMENU menu) {
  if (m_hMenu != nullptr || menu == nullptr) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }

BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id))); }

// Detaching first leaves the object empty even if the system call fails.
BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  return ::DestroyMenu(Detach());
}

// With MF_POPUP in flags, idOrPopup is a submenu's handle instead of a command id.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  return ::AppendMenuW(m_hMenu, flags, idOrPopup, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  return ::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  return ::ModifyMenuW(m_hMenu, position, flags, idOrPopup, text);
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }

// Unlike DeleteMenu, this takes a submenu out without destroying it, so whoever holds its handle
// must still do so.
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }

UINT CMenu::CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable));
}

BOOL CMenu::SetDefaultItem(UINT item, BOOL byPosition) { return ::SetMenuDefaultItem(m_hMenu, item, byPosition); }

UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }

UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }

UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }

// The text is cut at 1023 characters. On failure it becomes empty, replacing what the caller had
// in it, and the system's answer is returned unchanged.
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  WCHAR buffer[1024] = {};
  int length = ::GetMenuStringW(m_hMenu, item, buffer, 1024, flags);
  text = CString(buffer, length > 0 ? length : 0);
  return length;
}

// Gives a temporary object, or null where the item opens no submenu.
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  // The outer value is saved because a handler may track a second popup while the first is
  // showing; once the inner one closes, the first is the tracked menu again, and after the
  // outermost it is null.
  HMENU outer = t_tracked;
  t_tracked = m_hMenu;
  BOOL result = ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr, rect);
  t_tracked = outer;
  return result;
}
