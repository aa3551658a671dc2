/*
 * Wraps a button control by turning member calls into button messages sent to its window, which
 * holds the state. Owner drawing runs the other way: OnChildNotify receives the reflected
 * WM_DRAWITEM and hands it to the virtual DrawItem.
 */
#include "platform/ui/framework/CButton.h"

#include <cstdio>

// CreateEx takes a size, not corners: a rect of 10,10,60,30 gives a 50 by 20 button. The id
// travels in the menu parameter, as for any child window.
BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_BUTTONW, text, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }

void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }

UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }

void CButton::SetState(BOOL highlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight)); }

// The low 16 bits of a window style belong to the control class; the WS_ bits above are dropped.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }

void CButton::SetButtonStyle(UINT style, BOOL redraw) {
  SendMessage(BM_SETSTYLE, style, static_cast<LPARAM>(redraw));
}

void CButton::DrawItem(DRAWITEMSTRUCT* /*item*/) {
  // An owner-drawn button whose class does not draw stays blank, as in MFC
  // (where it is an assertion).
  std::fprintf(stderr, "CButton::DrawItem: owner-drawn button %d has no DrawItem\n", GetDlgCtrlID());
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  // Set even when the base DrawItem drew nothing, so the message counts as handled either way.
  if (result != nullptr) *result = TRUE;
  return TRUE;
}
