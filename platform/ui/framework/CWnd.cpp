/*
 * Ties CWnd objects to window handles and carries window messages to them. Windows with an
 * attached object are in one locked map shared by the threads; other handles get temporary
 * wrappers kept per thread. AfxWndProc finds the object, or attaches the one being created, and
 * AfxCallWndProc records the message and calls WindowProc. From there OnWndMsg tries commands,
 * notifications and the message map, and what nobody takes goes to DefWindowProc. WM_NCDESTROY
 * undoes the tie and ends with PostNcDestroy. The rest forwards to the window functions or builds
 * on this path: layout of bars, tooltips and the modal loop.
 */
#include "platform/ui/framework/CWnd.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/backend/Backend.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CControlBar.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/CException.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/internal/ThreadState.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/ModalLoop.h"

namespace platform::ui::detail {

namespace {
// One state for each thread: its temporary wrappers, the object being created and the message
// being handled. It needs no lock for that reason.
thread_local ThreadState t_state;
}

ThreadState::~ThreadState() {
  // A temporary does not own its window. With m_hWnd cleared first, ~CWnd has no handle to look up
  // or destroy.
  for (auto& [hwnd, wnd] : temporaries) {
    wnd->m_hWnd = nullptr;
    delete wnd;
  }
}

ThreadState& CurrentThreadState() { return t_state; }

void DeleteTemporaries() {
  // The map is moved out before the loop, so a destructor that calls FromHandle adds to the
  // thread's fresh map and not to the one being walked. The clear that follows matters because a
  // moved-from map is left in an unspecified state.
  auto temporaries = std::move(t_state.temporaries);
  t_state.temporaries.clear();
  for (auto& [hwnd, wnd] : temporaries) {
    wnd->m_hWnd = nullptr;
    delete wnd;
  }
}

}  // namespace platform::ui::detail

namespace {

using platform::ui::detail::CurrentThreadState;

// The permanent objects of every thread's windows.
std::mutex g_mapLock;
std::unordered_map<HWND, CWnd*>& PermanentMap() {
  // Allocated on the heap and not freed, so that CWnd objects destroyed during static destruction
  // still find a live map. Callers hold g_mapLock while they use it.
  static auto* map = new std::unordered_map<HWND, CWnd*>;
  return *map;
}

// NMHDR's layout, read here without the common controls' header.
struct NotifyHeader {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

constexpr UINT kWmKickIdle = 0x036A;  // the framework's idle message to a modal window
constexpr UINT kMsgfDialogBox = 0;

}  // namespace

// Acts for a permanent object whose window still exists; a detached or temporary object passes
// through. The derived parts are already gone here, so the messages of the destruction reach
// CWnd's own handlers and not a derived OnDestroy or PostNcDestroy.
CWnd::~CWnd() {
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
    std::fprintf(stderr, "CWnd: object destroyed while its window lives; destroying the window\n");
    ::DestroyWindow(m_hWnd);
    // WM_NCDESTROY normally detaches the object. When it did not arrive, the map entry must still
    // go, or later messages would reach a freed object.
    if (m_hWnd != nullptr) Detach();
  }
}

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_mapLock);
  auto it = PermanentMap().find(hwnd);
  return it == PermanentMap().end() ? nullptr : it->second;
}

// Gives the permanent object, else this thread's temporary for the handle, made on first use.
// DeleteTemporaries frees the temporaries in idle time and at thread end, so a pointer from here,
// or from GetDlgItem, GetParent or GetFocus, must not be kept across messages unless the object is
// known to be permanent. Null gives null.
CWnd* PASCAL CWnd::FromHandle(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hwnd)) return wnd;
  auto& temporaries = CurrentThreadState().temporaries;
  auto it = temporaries.find(hwnd);
  if (it != temporaries.end()) return it->second;
  auto* wnd = new CWnd;
  wnd->m_hWnd = hwnd;
  temporaries.emplace(hwnd, wnd);
  return wnd;
}

// Keeps the pairing one to one: an object that already has a window, or a handle that already has
// an object, gives FALSE and changes nothing.
BOOL CWnd::Attach(HWND hwnd) {
  if (hwnd == nullptr || m_hWnd != nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> guard(g_mapLock);
    if (!PermanentMap().emplace(hwnd, this).second) return FALSE;
  }
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd != nullptr) {
    std::lock_guard<std::mutex> guard(g_mapLock);
    auto it = PermanentMap().find(hwnd);
    // The entry is erased only when it names this object, because a temporary wrapper can hold the
    // same handle as a permanent object.
    if (it != PermanentMap().end() && it->second == this) PermanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

// Attaches first and swaps the procedure afterwards, so AfxWndProc finds the object from its first
// message. PreSubclassWindow runs in between, with m_hWnd set but the old procedure still in
// place.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!::IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  auto previous = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (previous == nullptr) {
    Detach();
    return FALSE;
  }
  // A window of the framework's own class already has AfxWndProc. Storing it as m_pfnSuper would
  // make DefWindowProc call back into AfxWndProc without end.
  if (previous != &AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return item != nullptr && SubclassWindow(item);
}

// Gives the window back its earlier procedure and returns the handle; the window lives on. Without
// an m_pfnSuper the procedure stays AfxWndProc, which no longer finds an object for the window.
HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr)
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Offers this object through state.creating while CreateWindowExW runs. For a class using
// AfxWndProc the first message attaches it, so WM_CREATE already reaches its handlers. Another
// class, such as a system control, is subclassed after the call, and its creation messages have
// then passed without this object.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU nIDorHMenu, LPVOID param) {
  if (m_hWnd != nullptr) return FALSE;
  auto& state = CurrentThreadState();
  // Creations can nest, since a handler may create further windows; the previous value is put back
  // after the call.
  CWnd* outer = state.creating;
  state.creating = this;
  HWND hwnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, nIDorHMenu,
                                nullptr, param);
  // The framework's own class attached this object at WM_NCCREATE.
  state.creating = outer;
  // Returns without touching a member: when creation fails after the attach, WM_NCDESTROY has run
  // PostNcDestroy, and an override of it may have deleted this object.
  if (hwnd == nullptr) return FALSE;
  if (m_hWnd == nullptr && !SubclassWindow(hwnd)) {
    ::DestroyWindow(hwnd);
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCWSTR text) {
  ::SendMessageW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
}

int CWnd::GetWindowText(LPWSTR buffer, int maxChars) const {
  return static_cast<int>(::SendMessageW(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(maxChars),
                                         reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(CString& text) const {
  int length = GetWindowTextLength();
  LPWSTR buffer = text.GetBuffer(length);
  // The length leaves out the terminator, which WM_GETTEXT counts: a text of 4 characters needs a
  // maximum of 5. ReleaseBuffer then takes the real length from the terminator, as the reported
  // length may be larger than the text.
  GetWindowText(buffer, length + 1);
  text.ReleaseBuffer();
}

int CWnd::GetWindowTextLength() const {
  return static_cast<int>(::SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

void CWnd::SetDlgItemText(int id, LPCWSTR text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  // Emptied first, so a missing control gives length 0 and not the caller's old text.
  text.Empty();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return text.GetLength();
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

CWnd* PASCAL CWnd::GetFocus() { return FromHandle(::GetFocus()); }

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }

DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }

void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }

void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT rect, UINT flags) { return ::RedrawWindow(m_hWnd, rect, nullptr, flags); }

void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }

// The rectangle is converted as two points, left-top and right-bottom, hence the count of 2.
void CWnd::ScreenToClient(LPRECT rect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2); }

void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }

void CWnd::ClientToScreen(LPRECT rect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2); }

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT self{};
  ::GetWindowRect(m_hWnd, &self);
  // For a top-level window GetParent gives the owner. With no such window, or a hidden one, the
  // screen is used as the area.
  HWND around = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (around != nullptr && ::IsWindowVisible(around)) ::GetWindowRect(around, &area);
  int width = self.right - self.left;
  int height = self.bottom - self.top;
  // The midpoint of the area less half the size: an area from 100 to 500 and a width of 200 give
  // (100 + 500 - 200) / 2 = 200, so the window spans 200 to 400.
  POINT at{(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
  // A child is placed in its parent's client coordinates.
  if ((GetStyle() & WS_CHILD) != 0) ::ScreenToClient(::GetParent(m_hWnd), &at);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hwnd, index));
  // Removal comes before adding, so a bit in both masks ends up set: style 5, remove 1, add 2
  // gives 4 and then 6.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongW(hwnd, index, static_cast<LONG>(changed));
  // Flags such as SWP_FRAMECHANGED make the window take up the new style; position, size and order
  // stay as they are. Zero changes the bits without this step.
  if (flags != 0)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) { return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags); }

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }

BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }

BOOL CWnd::BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::SetFont(HFONT font, BOOL redraw) {
  ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }

UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }

// Lets the target's update handlers set the state of each direct child that has a usable id. The
// walk data can live on the stack because EnumChildWindows returns after the last callback.
void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
  struct Walk {
    HWND parent;
    CCmdTarget* target;
    BOOL disable;
  } walk{m_hWnd, target, disableIfNoHandler};
  ::EnumChildWindows(
      m_hWnd,
      [](HWND child, LPARAM param) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(param);
        // EnumChildWindows also visits deeper descendants, which are not this window's controls.
        if (::GetParent(child) != w->parent) return TRUE;  // only direct children
        int id = ::GetDlgCtrlID(child);
        // 0 and -1 are the ids of controls without a command of their own, such as plain labels.
        if (id == 0 || id == -1) return TRUE;
        CCmdUI ui;
        ui.m_nID = static_cast<UINT>(id);
        ui.m_pOther = FromHandle(child);
        ui.DoUpdate(w->target, w->disable);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
}

// Passes one layout to the bars in sibling order; each can take its strip from layout.rect, and
// the leftOver child gets the remainder. With a client area of 800 by 600 and a bar taking 30 at
// the top, the leftOver window goes to (0, 30) with size 800 by 570.
void CWnd::RepositionBars(UINT first, UINT last, UINT leftOver, UINT flag, LPRECT rectParam, LPCRECT rectClient,
                          BOOL stretch) {
  AFX_SIZEPARENTPARAMS layout{};
  if (rectClient != nullptr) {
    layout.rect = *rectClient;
  } else {
    ::GetClientRect(m_hWnd, &layout.rect);
  }
  layout.bStretch = stretch;
  layout.bMove = flag != reposQuery;
  HWND leftOverWindow = nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    // Tested before the range, so the leftOver window is not also asked as a bar when its id lies
    // between first and last. An id of 0 means there is no such window.
    if (id == leftOver && leftOver != 0) {
      leftOverWindow = child;
    } else if (id >= first && id <= last) {
      ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
    }
  }
  // A query moves nothing here: bMove was FALSE for the bars, and the caller just receives the
  // remaining rectangle.
  if (flag == reposQuery) {
    if (rectParam != nullptr) *rectParam = layout.rect;
    return;
  }
  if (leftOverWindow != nullptr) {
    const RECT& r = layout.rect;
    ::MoveWindow(leftOverWindow, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

// Offers the message to the permanent objects from its target upwards, and the first TRUE ends the
// walk. hwndStop itself is still asked. Stopping there matters because GetParent of a popup gives
// its owner, and the walk would go on into another top-level window.
BOOL PASCAL CWnd::WalkPreTranslateTree(HWND hwndStop, MSG* msg) {
  for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
    if (hwnd == hwndStop) break;
  }
  return FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// --- Routing ----------------------------------------------------------------------

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// FALSE means not handled, and WindowProc then calls DefWindowProc. The result is written only
// when the message was handled.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    LRESULT notifyResult = 0;
    // OnNotify reads the header without a check, so null headers and senders are turned away here.
    if (header == nullptr || header->hwndFrom == nullptr || !OnNotify(wParam, lParam, &notifyResult)) return FALSE;
    *result = notifyResult;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* entry = platform::ui::detail::FindMessageEntry(GetMessageMap(), message);
  if (entry == nullptr) return FALSE;
  AfxMsgCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  // A handler can decline by returning FALSE; the message then gets its default handling as if no
  // entry existed.
  if (!entry->pfn(this, call)) return FALSE;
  *result = call.result;
  return TRUE;
}

// A subclassed window goes back to its earlier procedure, which keeps a system control's own
// behaviour; other windows get the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper != nullptr) return m_pfnSuper(m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the message with the parameters it arrived with, as AfxCallWndProc stored them.
// Arguments a handler has changed have no effect here, and the call makes sense only while a
// message is being handled.
LRESULT CWnd::Default() {
  const MSG& current = CurrentThreadState().current;
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG* msg) {
  if (m_bToolTips) FilterToolTipMessage(msg);
  // The tooltip only watches the mouse, so the message goes on to its target.
  return FALSE;
}

BOOL CWnd::EnableToolTips(BOOL enable) {
  m_bToolTips = enable != FALSE;
  // The tooltip window is made at the first enabling and then kept; later calls just switch it on
  // or off through TTM_ACTIVATE.
  if (m_hToolTip == nullptr && m_bToolTips && m_hWnd != nullptr) {
    m_hToolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                   m_hWnd, nullptr, nullptr, nullptr);
    if (m_hToolTip == nullptr) {
      m_bToolTips = false;
      return FALSE;
    }
    if (auto font = static_cast<WPARAM>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)))
      ::SendMessageW(m_hToolTip, WM_SETFONT, font, FALSE);
  }
  if (m_hToolTip != nullptr) ::SendMessageW(m_hToolTip, TTM_ACTIVATE, m_bToolTips ? TRUE : FALSE, 0);
  return TRUE;
}

// Searches the visible children from the top of the order for the one under the point (client
// coordinates), and returns its id, or -1 for none. info, when given, describes the child by its
// handle, with its text to be asked for when the tip shows.
INT_PTR CWnd::OnToolHitTest(POINT point, TOOLINFOW* info) const {
  HWND found = nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    if (!::IsWindowVisible(child) || !::GetWindowRect(child, &rect)) continue;
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    if (!::PtInRect(&rect, screen)) continue;
    // Static texts, pictures and group boxes may lie under other controls.
    bool backdrop = (::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) != 0;
    // A backdrop is kept only as a fallback while the search goes on below it. With a group box
    // above a button, the button wins; a group box alone is the answer itself.
    if (found == nullptr || !backdrop) found = child;
    if (!backdrop) break;
  }
  if (found == nullptr) return -1;
  if (info != nullptr) {
    info->cbSize = sizeof(TOOLINFOW);
    info->uFlags = TTF_IDISHWND;
    info->hwnd = m_hWnd;
    info->uId = reinterpret_cast<UINT_PTR>(found);
    info->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return ::GetDlgCtrlID(found);
}

void CWnd::FilterToolTipMessage(MSG* msg) {
  UINT m = msg->message;
  if (m != WM_MOUSEMOVE && m != WM_LBUTTONDOWN && m != WM_RBUTTONDOWN && m != WM_LBUTTONUP && m != WM_RBUTTONUP)
    return;
  if (m_hToolTip == nullptr || !::IsWindow(m_hToolTip)) return;
  // CWinThread::PreTranslateMessage also shows the main window messages of windows outside it, and
  // those must not affect its tips.
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return;
  if (m == WM_MOUSEMOVE) {
    // The signed macros keep coordinates negative when the mouse is left of or above the window.
    // The point is relative to the message's window and is mapped to this one before the hit test.
    POINT point{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    ::MapWindowPoints(msg->hwnd, m_hWnd, &point, 1);
    TOOLINFOW info{};
    UINT_PTR now = OnToolHitTest(point, &info) == -1 ? 0 : info.uId;
    if (now != m_toolNow) {
      // One tool at a time: the old one goes (hiding its tip), the new one
      // starts its delay.
      if (m_toolNow != 0) {
        TOOLINFOW old{};
        old.cbSize = sizeof old;
        old.hwnd = m_hWnd;
        old.uId = m_toolNow;
        ::SendMessageW(m_hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
      }
      if (now != 0) ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
      m_toolNow = now;
    }
  }
  ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

// Splits wParam into id and code: 0x00010065 gives id 101 and code 1. A control is offered its own
// command first, and then OnCmdMsg routes it.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = static_cast<UINT>(wParam & 0xFFFF);
  int code = static_cast<int>((wParam >> 16) & 0xFFFF);
  auto control = reinterpret_cast<HWND>(lParam);
  if (control == nullptr) {
    if (id == 0) return FALSE;
    // An accelerator arrives with 1 in the high word and a menu with 0; one code lets the same map
    // entry serve both.
    code = CN_COMMAND;  // a menu or accelerator command
  } else {
    LRESULT ignored = 0;
    if (ReflectChildNotify(control, WM_COMMAND, wParam, lParam, &ignored)) return TRUE;
    if (id == 0) return FALSE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
  if (ReflectChildNotify(header->hwndFrom, WM_NOTIFY, wParam, lParam, result)) return TRUE;
  AFX_NOTIFY notify{result, reinterpret_cast<NMHDR*>(lParam)};
  UINT id = static_cast<UINT>(::GetDlgCtrlID(header->hwndFrom));
  // Notification codes are often negative, so they are cut to 16 bits and WM_NOTIFY goes in the
  // high word: NM_CLICK, -2, becomes 0xFFFE and then 0x004EFFFE. This keeps them apart from
  // WM_COMMAND codes in the same map.
  UINT code = header->code & 0xFFFF;
  return OnCmdMsg(id, static_cast<int>(code | (static_cast<UINT>(WM_NOTIFY) << 16)), &notify, nullptr);
}

// Runs on the child's object for a message its parent received; FALSE leaves the message to the
// parent. The qualified call of CCmdTarget::OnCmdMsg bypasses overrides, so a reflected message is
// looked up in the control's own map and not routed further. The id is 0 because the control
// itself is the receiver.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    UINT code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    if (!CCmdTarget::OnCmdMsg(0, static_cast<int>(code | ((WM_REFLECT_BASE + WM_COMMAND) << 16)), nullptr,
                              nullptr))
      return FALSE;
    if (result != nullptr) *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    AFX_NOTIFY notify{result, reinterpret_cast<NMHDR*>(lParam)};
    UINT code = header->code & 0xFFFF;
    return CCmdTarget::OnCmdMsg(0, static_cast<int>(code | ((WM_REFLECT_BASE + WM_NOTIFY) << 16)), &notify,
                                nullptr);
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    constexpr UINT kReflectedCtlColor = WM_REFLECT_BASE + 0x0019;  // WM_CTLCOLOR
    const AFX_MSGMAP_ENTRY* entry = platform::ui::detail::FindMessageEntry(GetMessageMap(), kReflectedCtlColor);
    if (entry == nullptr) return FALSE;
    AfxMsgCall call;
    call.message = kReflectedCtlColor;
    call.wParam = wParam;  // the control's device context
    // The seven colour messages become one with a type number: WM_CTLCOLOREDIT, 0x0133, less
    // 0x0132 gives 1, which is CTLCOLOR_EDIT.
    call.lParam = static_cast<LPARAM>(message - WM_CTLCOLORMSGBOX);
    if (!entry->pfn(this, call)) return FALSE;
    if (result != nullptr) *result = call.result;
    return TRUE;
  }
  return FALSE;
}

BOOL PASCAL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Only a permanent object can have handlers of its own; a bare control gives FALSE, and the
  // parent deals with the message.
  CWnd* wnd = FromHandlePermanent(child);
  return wnd != nullptr && wnd->OnChildNotify(message, wParam, lParam, result);
}

void CWnd::PreSubclassWindow() {}

// The last call an object gets for its window, made after Detach. An override may delete the
// object.
void CWnd::PostNcDestroy() {}

void CWnd::OnDestroy() { Default(); }

void CWnd::OnClose() { Default(); }

void CWnd::OnTimer(UINT_PTR /*id*/) { Default(); }

void CWnd::OnPaint() { Default(); }

// The control may choose its own brush first; otherwise the default answer is returned.
HBRUSH CWnd::OnCtlColor(CDC* /*dc*/, CWnd* control, UINT /*ctlColor*/) {
  const MSG current = CurrentThreadState().current;
  LRESULT result = 0;
  if (control != nullptr &&
      ReflectChildNotify(control->m_hWnd, current.message, current.wParam, current.lParam, &result))
    return reinterpret_cast<HBRUSH>(result);
  return reinterpret_cast<HBRUSH>(Default());
}

// --- Modal loop --------------------------------------------------------------------

BOOL CWnd::ContinueModal() { return m_modalRunning ? TRUE : FALSE; }

// Only records the result; RunModalLoop leaves when it next asks ContinueModal, after the running
// handler has returned.
void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  m_modalRunning = false;
}

// Pumps the thread's messages until EndModalLoop is called, the window is destroyed or WM_QUIT
// arrives. It returns the result given to EndModalLoop, or -1 for the other two. It neither shows
// nor destroys the window.
int CWnd::RunModalLoop(DWORD /*flags*/) {
  HWND hwnd = m_hWnd;
  m_modalRunning = true;
  m_nModalResult = -1;
  // The program's end cancels the loop; a handler may have freed this object
  // along with its window before the loop looks again.
  platform::windows::ModalLoop loop([this, hwnd] {
    if (::IsWindow(hwnd) && FromHandlePermanent(hwnd) == this) EndModalLoop(IDCANCEL);
  });
  CWinThread* thread = AfxGetThread();
  bool idle = true;
  LONG idleCount = 0;
  MSG msg{};
  for (;;) {
    while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // The window itself does the idle work here, not CWinThread::OnIdle. A zero answer ends the
      // idle round, and its handler may also end the loop, hence the check that follows.
      if (!::SendMessageW(hwnd, kWmKickIdle, kMsgfDialogBox, idleCount++)) idle = false;
      if (!ContinueModal()) return m_nModalResult;
    }
    if (!ContinueModal()) return m_nModalResult;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // Nothing to do until the person acts.
      if (!platform::ui::CurrentBackend().Idle(hwnd)) {
        std::fprintf(stderr, "CWnd::RunModalLoop: nothing left to do in a modal loop; it ends with -1\n");
        EndModalLoop(-1);
        return m_nModalResult;
      }
      idle = true;
      continue;
    }
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      // WM_QUIT: the outer loop must see it too.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      EndModalLoop(-1);
      return m_nModalResult;
    }
    if (thread != nullptr) thread->m_msgCur = msg;
    if (thread == nullptr || !thread->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // hwnd is a local copy, so this test reads no member; it has to come before ContinueModal,
    // which does.
    if (!::IsWindow(hwnd)) return -1;  // destroyed by a handler; the object may be gone
    if (!ContinueModal()) return m_nModalResult;
    if (thread == nullptr || thread->IsIdleMessage(&msg)) {
      idle = true;
      idleCount = 0;
    }
  }
}

void CWnd::OnDrawItem(int /*id*/, DRAWITEMSTRUCT* item) {
  LRESULT result = 0;
  // For a menu item hwndItem holds a menu handle, not a window, so there is no control to reflect
  // to.
  if (item != nullptr && item->CtlType != ODT_MENU &&
      ReflectChildNotify(item->hwndItem, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(item), &result))
    return;
  Default();
}

// Derived maps fall back to these entries, which is how a parent without its own handlers still
// passes colour and drawing requests to its controls.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

// --- The window procedure ------------------------------------------------------------

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& state = CurrentThreadState();
  // Handlers can send messages and so come back in here. Each level restores the outer message, so
  // Default still repeats the right one after a nested send. Time and position are stored as zero.
  MSG outer = state.current;
  state.current = MSG{hwnd, message, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    CWinThread* thread = AfxGetThread();
    result = thread != nullptr ? thread->ProcessWndProcException(e, &state.current) : 0;
    e->Delete();
  }
  // The window's last message. The thread's pointers are cleared and the object detached before
  // PostNcDestroy, because that may delete the object: its destructor must find no handle, and wnd
  // is not used afterwards.
  if (message == WM_NCDESTROY) {
    if (CWinThread* thread = AfxGetThread()) {
      if (thread->m_pActiveWnd == wnd) thread->m_pActiveWnd = nullptr;
      if (thread->m_pMainWnd == wnd) {
        thread->m_pMainWnd = nullptr;
        // Losing the main window ends its thread's message loop with exit code 0.
        AfxPostQuitMessage(0);
      }
    }
    wnd->m_pfnSuper = nullptr;
    wnd->m_hToolTip = nullptr;  // went with the window
    wnd->m_toolNow = 0;
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  state.current = outer;
  return result;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd == nullptr) {
    auto& state = CurrentThreadState();
    // A window without an object is either the one CreateEx is making now, on its first message,
    // or one nobody claimed, which gets default handling.
    if (state.creating == nullptr || state.creating->m_hWnd != nullptr)
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
    wnd = state.creating;
    // Cleared at once, so windows that this one's handlers create are not taken for the same
    // object.
    state.creating = nullptr;
    wnd->Attach(hwnd);
    wnd->PreSubclassWindow();
  }
  return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
}

// Registers one class per style and reuses it: style 3 gives the name Afx:3. Null means that
// registration failed.
LPCWSTR AfxRegisterWndClass(UINT classStyle) {
  static std::mutex lock;
  static std::unordered_map<UINT, std::u16string> names;
  std::lock_guard<std::mutex> guard(lock);
  auto it = names.find(classStyle);
  if (it != names.end()) return it->second.c_str();
  std::u16string name = u"Afx:";
  for (char c : std::to_string(classStyle)) name += static_cast<char16_t>(c);
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = &AfxWndProc;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.c_str();
  if (::RegisterClassW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // The pointer is taken from the stored string, since moving a short string changes its address.
  // Map elements stay in place as the map grows, so names returned earlier remain valid.
  return names.emplace(classStyle, std::move(name)).first->second.c_str();
}

// Points at the thread's current slot, whose contents change with nested messages; copy it to keep
// it.
const MSG* AfxGetCurrentMessage() { return &CurrentThreadState().current; }

// Prefers the calling thread's active or main window and falls back to the application's, so a
// worker thread without a window still gets one.
CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  if (thread != nullptr && thread->GetMainWnd() != nullptr) return thread->GetMainWnd();
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}
