/*
 * Wraps an edit control: Create makes the window, and the other methods each translate their
 * arguments into window messages. No text, selection or limit is cached here, so the answers come
 * from the control at the time of the call.
 */
#include "platform/ui/framework/CEdit.h"

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // CreateEx takes a size, not corners: left 10 and right 110 give width 100. For a child window
  // the menu argument carries the control id.
  return CreateEx(0, WC_EDITW, u"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

void CEdit::SetLimitText(UINT maxChars) { SendMessage(EM_LIMITTEXT, maxChars); }

UINT CEdit::GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }

void CEdit::GetSel(int& start, int& end) const {
  DWORD first = 0;
  DWORD last = 0;
  // Passing pointers yields full 32-bit positions; the message's packed return value has 16 bits
  // for each.
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
  start = static_cast<int>(first);
  end = static_cast<int>(last);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  // 0 and -1 select the whole text.
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo) {
  SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
}

BOOL CEdit::CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }

BOOL CEdit::Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }

BOOL CEdit::SetReadOnly(BOOL readOnly) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }

void CEdit::Paste() { SendMessage(WM_PASTE); }

void CEdit::Copy() { SendMessage(WM_COPY); }

void CEdit::Cut() { SendMessage(WM_CUT); }

void CEdit::Clear() { SendMessage(WM_CLEAR); }
