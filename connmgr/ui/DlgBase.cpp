/*
 * Shared dialog behaviour and the filtering edit control. CDlgBase answers the framework's colour,
 * cursor and tooltip messages from its members, and watches messages before dispatch to refresh
 * its toolbars when the queue is empty. CEdtBase sends typed characters through OnChar and pastes
 * through WindowProc; both end in IsCharAllowed, which decides by input mode. Number edits drop
 * separators from a paste, while the other modes take the clipboard text whole or not at all.
 */
#include "connmgr/ui/DlgBase.h"

#include <algorithm>
#include <iterator>

#include "connmgr/services/CxApi.h"
#include "connmgr/services/CxHelper.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Dialogs.h"
#include "support/XLog.h"

namespace {

constexpr int kProgramIconControl = 1089;
// Posted to itself by a dialog whose bars wait for an update, so that the
// queue is seen empty once the message that asked for it has been handled.
constexpr UINT kIdleUpdateMessage = 0x03FC;
constexpr UINT kProgramIcon = 128;
// A missed control is logged once per helper for the whole run.
bool g_showMissLogged = false;
bool g_moveMissLogged = false;

bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }
bool IsAsciiLetter(WCHAR ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); }

}  // namespace

BEGIN_MESSAGE_MAP(CDlgBase, CDialog)
  ON_WM_CTLCOLOR()
  ON_WM_SETCURSOR()
  ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CDlgBase::OnTtnNeedText)
END_MESSAGE_MAP()

BOOL CDlgBase::OnInitDialog() {
  CDialog::OnInitDialog();
  // The brush is made once per object, so a dialog object whose window is created again keeps
  // using the same one.
  if (m_brushWhite.GetSafeHandle() == nullptr) m_brushWhite.CreateSolidBrush(0xFFFFFF);
  if (HWND icon = ::GetDlgItem(m_hWnd, kProgramIconControl)) {
    ::SendMessageW(icon, STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kProgramIcon))), 0);
  }
  EnableToolTips(TRUE);
  return TRUE;
}

// The first message that may change command states posts kIdleUpdateMessage and sets the pending
// flag; further ones post nothing. The bars are updated at the first later message that finds the
// queue empty. The posted message guarantees that such a check comes even without more input, and
// it is excluded from the second branch so that it does not ask for another update itself.
BOOL CDlgBase::PreTranslateMessage(MSG* msg) {
  if (!m_controlBars.empty()) {
    MSG next;
    CWinThread* thread = AfxGetThread();
    if (m_bIdleUpdatePending && !::PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE)) {
      m_bIdleUpdatePending = FALSE;
      UpdateControlBars();
    } else if (msg->message != kIdleUpdateMessage && thread != nullptr && thread->IsIdleMessage(msg)) {
      if (!m_bIdleUpdatePending) PostMessage(kIdleUpdateMessage);
      m_bIdleUpdatePending = TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void CDlgBase::UpdateControlBars() {
  // Commands without an update handler stay as they are.
  for (CControlBar* bar : m_controlBars) {
    if (bar != nullptr && bar->GetSafeHwnd() != nullptr) bar->OnUpdateCmdUI(this, FALSE);
  }
}

// With a 300 x 200 client area and a bar 28 pixels high at the top, the query leaves a rectangle
// from y = 28 to 200. The controls then move down by 28 and the window grows by 200 - 172 = 28.
// Each call adds the room again, so call it once, after the bars are in m_controlBars and created.
void CDlgBase::RepositionControlBars() {
  RECT before{};
  GetClientRect(&before);
  RECT after{};
  // reposQuery only computes the area the bars leave free; nothing moves until the last call in
  // this method.
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, reposQuery, &after, &before);
  const int dx = after.left - before.left;
  const int dy = after.top - before.top;
  // The bars are children too and get shifted along with the rest; the final RepositionBars puts
  // them in their places. SWP_NOZORDER keeps the sibling order, on which this walk depends.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect.left));
    ::SetWindowPos(child, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  RECT window{};
  GetWindowRect(&window);
  const int growX = (before.right - before.left) - (after.right - after.left);
  const int growY = (before.bottom - before.top) - (after.bottom - after.top);
  SetWindowPos(nullptr, 0, 0, window.right - window.left + growX, window.bottom - window.top + growY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
}

BOOL CDlgBase::BringToForeground(BOOL force) {
  BOOL foreground = SetForegroundWindow();
  if (force) {
    BringWindowToTop();
    SendMessage(DM_REPOSITION);
  }
  return foreground;
}

BOOL CDlgBase::OnTtnNeedText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  UINT_PTR id = header->idFrom;
  // With TTF_IDISHWND the sender is identified by its window handle, which has to be turned into a
  // control id first.
  if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
  CString text;
  if (!GetToolTipText(static_cast<UINT>(id), text)) return FALSE;
  // The notification's buffer holds 80 characters with the terminator.
  int length = std::min(text.GetLength(), static_cast<int>(std::size(info->szText)) - 1);
  const WCHAR* chars = text;
  // The text is copied into the notification's own buffer because `text` is gone when this handler
  // returns. Longer texts are cut to 79 characters.
  std::copy_n(chars, length, info->szText);
  info->szText[length] = 0;
  info->lpszText = info->szText;
  *result = 0;
  ::SetWindowPos(header->hwndFrom, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

HBRUSH CDlgBase::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  // Read-only and disabled edits also ask for their colours as statics, so they turn white too.
  // The brush stays owned by the dialog.
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetBkColor(0xFFFFFF);
    dc->SetBkMode(TRANSPARENT);
    return m_brushWhite;
  }
  if (ctlColor == CTLCOLOR_DLG) return m_brushWhite;
  return CDialog::OnCtlColor(dc, control, ctlColor);
}

BOOL CDlgBase::OnSetCursor(CWnd*, UINT, UINT) {
  if (m_bBusy) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return TRUE;
  }
  return static_cast<BOOL>(Default());
}

// The cursor is changed at once because WM_SETCURSOR comes only with the next mouse activity; the
// flag then lets OnSetCursor keep the wait cursor.
void CDlgBase::SetWaitCursor(BOOL busy) {
  m_bBusy = busy;
  ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void CDlgBase::ShowDlgItems(const UINT* ids, BOOL show) {
  for (int i = 0; ids[i] != 0; ++i) {
    HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(ids[i]));
    if (item == nullptr) {
      if (!g_showMissLogged) XLogEx(3, u"Dv: CDlgBase::ShowDlgItems: %d, %d, NOK.", i, ids[i]);
      g_showMissLogged = true;
      continue;
    }
    ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
  }
}

// Note the order of the parameters: top before left. With the first control at (10, 20) and a
// target of left 50, top 100, the offsets are 40 and 80, so a second control at (10, 45) lands on
// (50, 125). Missing controls are skipped and cannot be the anchor.
void CDlgBase::MoveDlgItems(const UINT* ids, int top, int left) {
  bool anchored = false;
  int dx = 0;
  int dy = 0;
  for (int i = 0; ids[i] != 0; ++i) {
    HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(ids[i]));
    if (item == nullptr) {
      if (!g_moveMissLogged) XLogEx(3, u"Dv: CDlgBase::MoveDlgItems: %d, %d, NOK.", i, ids[i]);
      g_moveMissLogged = true;
      continue;
    }
    RECT rect{};
    ::GetWindowRect(item, &rect);
    POINT corner{rect.left, rect.top};
    ::ScreenToClient(m_hWnd, &corner);
    if (!anchored) {
      dx = left - corner.x;
      dy = top - corner.y;
      anchored = true;
    }
    ::MoveWindow(item, corner.x + dx, corner.y + dy, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  }
}

void CDlgBase::AddToolTip(UINT id, LPCWSTR text) { m_toolTips[id] = text; }

BOOL CDlgBase::GetToolTipText(UINT id, CString& text) const {
  if (id == 0) return FALSE;
  if (auto found = m_toolTips.find(id); found != m_toolTips.end()) {
    text = found->second;
    return TRUE;
  }
  CString resource;
  if (!resource.LoadString(id)) return FALSE;
  int lineFeed = resource.Find(u'\n');
  // "Send the message\nSend" gives "Send"; a string without a line feed is used whole.
  text = lineFeed < 0 ? resource : resource.Mid(lineFeed + 1);
  if (text.GetLength() > 80) text = text.Left(80);
  return TRUE;
}

void CDlgBase::SetDlgItemText(int id, UINT stringId) {
  CString text;
  if (!text.LoadString(stringId)) {
    XLogEx(3, u"Dv: CDlgBase::SetDlgItemText, LoadString: %d, NOK.", stringId);
    // A missing string clears the control, unlike LoadString, which returns "-".
    text.Empty();
  }
  CWnd::SetDlgItemText(id, text);
}

CString CDlgBase::LoadString(UINT id) {
  CString text;
  if (!text.LoadString(id)) {
    XLogEx(3, u"Dv: CDlgBase::LoadString: %d, NOK.", id);
    return CString(u"-");
  }
  // Only these two strings are used as formats; others come back raw, and WindowProc fills the
  // "%s" of its own message itself.
  if (id == 133 || id == 145) {
    CString filled;
    filled.Format(text, AfxGetAppName());
    return filled;
  }
  return text;
}

// ---------------------------------------------------------------------------

namespace {
constexpr UINT IDS_PASTE_REFUSED = 280;
}  // namespace

BEGIN_MESSAGE_MAP(CEdtBase, CEdit)
  ON_WM_CHAR()
END_MESSAGE_MAP()

BOOL CEdtBase::IsCharAllowed(WCHAR ch, WCHAR previous, LPCWSTR text) const {
  switch (m_nInputMode) {
    case kSmsText: {
      INT kind = Cx().IsValidChar(ch, m_nSmsCoding, 0);
      if (kind == 1) return TRUE;
      if (kind != 2) return FALSE;
      if (m_nSmsCoding == 2) return TRUE;
      CString current(text);
      // A character of kind 2 needs two of the 160 places. A text of 150 with 2 counted by
      // CountCrLf and 10 by CountExtendedChars uses 158, so one more fits; at 159 it is refused.
      INT used = current.GetLength() - CCxHelper::CountCrLf(text) + CCxHelper::CountExtendedChars(text);
      return 160 - used >= 2;
    }
    case kPhoneNumber:
      // A plus is taken only where no character precedes it, which `previous` 0 stands for.
      return IsDigit(ch) || ch == u'*' || ch == u'#' || (ch == u'+' && previous == 0);
    case kRecipientList:
      // Each number in the list may start with its own plus, as in "+4912;+4913".
      return IsDigit(ch) || ch == u'*' || ch == u'#' || ch == u';' ||
             (ch == u'+' && (previous == 0 || previous == u';'));
    case kAccessPointName:
      return IsAsciiLetter(ch) || IsDigit(ch) || ch == u'.' || ch == u'-';
    default:
      return TRUE;
  }
}

WCHAR CEdtBase::CharBeforeSelectionEnd() {
  int start = 0;
  int end = 0;
  GetSel(start, end);
  if (end <= 0) return 0;
  CString text;
  GetWindowText(text);
  return end <= text.GetLength() ? text[end - 1] : 0;
}

void CEdtBase::OnChar(UINT ch, UINT, UINT) {
  switch (ch) {
    case 1:  // Ctrl+A
      SetSel(0, -1);
      return;
    // Copy, backspace, paste and cut arrive as control characters that the modes would refuse.
    // They go to the edit itself; the pasted text is checked when WM_PASTE arrives.
    case 3:
    case 8:
    case 22:
    case 24:
      Default();
      return;
    case 26:  // Ctrl+Z
      if (CanUndo()) {
        Undo();
        return;
      }
      Default();
      return;
    default:
      break;
  }
  CString text;
  GetWindowText(text);
  if (IsCharAllowed(static_cast<WCHAR>(ch), CharBeforeSelectionEnd(), text)) Default();
}

// One refused character refuses the whole paste, and so do empty or non-text clipboard contents.
// Each character is checked with the one before it in the clip, the first with the one before the
// end of the selection.
BOOL CEdtBase::CanPaste() {
  if ((GetStyle() & ES_READONLY) != 0) return FALSE;
  if (!::OpenClipboard(m_hWnd)) return FALSE;
  BOOL allowed = FALSE;
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (auto* clip = static_cast<const WCHAR*>(data != nullptr ? ::GlobalLock(data) : nullptr)) {
    CString text;
    GetWindowText(text);
    WCHAR previous = CharBeforeSelectionEnd();
    allowed = *clip != 0;
    for (const WCHAR* c = clip; *c != 0 && allowed; ++c) {
      allowed = IsCharAllowed(*c, previous, text);
      previous = *c;
    }
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  return allowed;
}

namespace {
CString ClipboardText(HWND owner) {
  CString text;
  if (!::OpenClipboard(owner)) return text;
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (auto* clip = static_cast<const WCHAR*>(data != nullptr ? ::GlobalLock(data) : nullptr)) {
    // The text is copied while the memory is locked, since the clipboard keeps ownership of the
    // handle.
    text = clip;
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  return text;
}

bool IsNumberSeparator(WCHAR ch) {
  return ch == u' ' || ch == u'\t' || ch == u'-' || ch == u'(' || ch == u')' || ch == u'/' || ch == u'.' ||
         ch == 0x00A0;
}
}  // namespace

CString CEdtBase::FilterPastedNumber(LPCWSTR clip, CString& refused) {
  CString text;
  GetWindowText(text);
  WCHAR previous = CharBeforeSelectionEnd();
  CString kept;
  refused.Empty();
  // In a recipient list "12; +49" becomes "12;+49": the dropped space does not change `previous`,
  // so the plus still follows the semicolon. "12a3a" puts one "a" in `refused` and returns an
  // empty string.
  for (const WCHAR* c = clip; *c != 0; ++c) {
    if (IsCharAllowed(*c, previous, text)) {
      kept += *c;
      previous = *c;
    } else if (!IsNumberSeparator(*c) && refused.Find(*c) < 0) {
      refused += *c;
    }
  }
  return refused.IsEmpty() ? kept : CString();
}

LRESULT CEdtBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Number edits never pass the paste on to the control, which would insert the clipboard text
  // with its separators.
  if (message == WM_PASTE && (m_nInputMode == kPhoneNumber || m_nInputMode == kRecipientList)) {
    if ((GetStyle() & ES_READONLY) != 0) return 0;
    CString refused;
    CString number = FilterPastedNumber(ClipboardText(m_hWnd), refused);
    if (!refused.IsEmpty()) {
      CString text = CDlgBase::LoadString(IDS_PASTE_REFUSED);
      text.Replace(u"%s", refused);
      HWND owner = ::GetParent(m_hWnd);
      ::MessageBoxW(owner, text, AfxGetAppName(), MB_OK | MB_ICONWARNING);
    } else if (!number.IsEmpty()) {
      // TRUE makes the insertion undoable, so Ctrl+Z in OnChar can take it back.
      ReplaceSel(number, TRUE);
    }
    return 0;
  }
  if (message == WM_PASTE && !CanPaste()) return 0;
  return CEdit::WindowProc(message, wParam, lParam);
}
