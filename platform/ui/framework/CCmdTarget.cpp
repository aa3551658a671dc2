/*
 * Searches message maps and dispatches commands and notifications through them. Both searches walk
 * a class's entries and then its base's, so derived entries come first. OnCmdMsg unpacks its code
 * into message and code, finds an entry and calls its thunk, going on to the next match while
 * handlers decline.
 */
#include "platform/ui/framework/CCmdTarget.h"

namespace platform::ui::detail {

namespace {

UINT EntryMessage(const AFX_MSGMAP_ENTRY& e) { return e.pRegistered ? *e.pRegistered : e.nMessage; }

// The null thunk marks the end, not message 0, because entries for registered messages also hold 0
// in nMessage.
bool IsEnd(const AFX_MSGMAP_ENTRY& e) { return e.pfn == nullptr; }

}  // namespace

const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message) {
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; !IsEnd(*e); ++e) {
      // A registered message whose variable is still 0 was never registered.
      if (e->pRegistered != nullptr && *e->pRegistered == 0) continue;
      if (EntryMessage(*e) == message) return e;
    }
  }
  return nullptr;
}

const AFX_MSGMAP_ENTRY* FindCommandEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id,
                                         const AFX_MSGMAP_ENTRY* after) {
  bool skipping = after != nullptr;
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; !IsEnd(*e); ++e) {
      // To resume, the walk starts over from the most derived map and passes everything up to and
      // including after, so the next match may lie in a base class.
      if (skipping) {
        if (e == after) skipping = false;
        continue;
      }
      // Comparing low halves lets CN_UPDATE_COMMAND_UI, 0xFFFFFFFF, match as 0xFFFF. Both ends of
      // the id range count.
      if (e->nMessage == message && (e->nCode & 0xFFFF) == (code & 0xFFFF) && id >= e->nID && id <= e->nLastID)
        return e;
    }
  }
  return nullptr;
}

}  // namespace platform::ui::detail

// The root of every chain: no entries but the terminator, and no base getter, which stops the
// searches.
const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {AFX_MSGMAP_ENTRY{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  UINT message = WM_COMMAND;
  UINT code = static_cast<UINT>(nCode);
  // The update code has all bits set and must not be split, or its high half would pass for
  // message 0xFFFF. Others are: 0x004EFFFE gives WM_NOTIFY with code 0xFFFE, while a plain command
  // has high half 0 and becomes WM_COMMAND.
  if (code != CN_UPDATE_COMMAND_UI) {
    message = (code >> 16) & 0xFFFF;
    code &= 0xFFFF;
    if (message == 0) message = WM_COMMAND;
  }
  AfxMsgCall call;
  call.message = message;
  call.id = nID;
  call.extra = pExtra;
  // A notification, also one reflected to the control that sent it, carries
  // its header and result in pExtra.
  const bool notification = message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_NOTIFY;
  if (notification && pExtra != nullptr) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    call.lParam = reinterpret_cast<LPARAM>(notify->pNMHDR);
  }
  const AFX_MSGMAP* map = GetMessageMap();
  // An _EX handler may decline; the search then goes on past its entry.
  for (const AFX_MSGMAP_ENTRY* e = platform::ui::detail::FindCommandEntry(map, message, code, nID); e != nullptr;
       e = platform::ui::detail::FindCommandEntry(map, message, code, nID, e)) {
    // A query ends here, before the thunk runs, so it also says yes for an _EX handler that might
    // decline.
    if (pHandlerInfo != nullptr) return TRUE;
    if (e->pfn(this, call)) {
      if (notification && pExtra != nullptr) {
        auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
        if (notify->pResult != nullptr) *notify->pResult = call.result;
      }
      return TRUE;
    }
  }
  return FALSE;
}
