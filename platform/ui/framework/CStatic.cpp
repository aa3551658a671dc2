/*
 * Wraps a static control so that callers work with its text, icon and bitmap through typed calls;
 * no state is kept here, as each image call is one message to the control.
 */
#include "platform/ui/framework/CStatic.h"

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // CreateEx wants a size, so edges 10 and 110 become a width of 100.
  return CreateEx(0, WC_STATICW, text, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

HICON CStatic::SetIcon(HICON icon) {
  return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
}

HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, 0 /* IMAGE_BITMAP */, reinterpret_cast<LPARAM>(bitmap)));
}

HBITMAP CStatic::GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, 0 /* IMAGE_BITMAP */)); }
