// CDC: the framework's object for a device context, with CPaintDC (WM_PAINT:
// BeginPaint/EndPaint) and CClientDC (GetDC/ReleaseDC).
//
// On Linux as in MFC: a CDC attached to a context it did not make only
// borrows it (Detach before it goes, or FromHandle for a temporary one);
// CPaintDC and CClientDC give theirs back when they go. SelectObject returns
// the object that was selected before (a temporary object for its handle).
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CGdiObject.h"

class CWnd;

#ifndef PASCAL
#define PASCAL
#endif

class CDC {
 public:
  CDC() = default;
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  // A temporary object for the context, freed at the thread's idle time.
  static CDC* PASCAL FromHandle(HDC dc);
  BOOL Attach(HDC dc);
  HDC Detach();

  HGDIOBJ SelectObject(HGDIOBJ object);
  CFont* SelectObject(CFont* font);
  CBrush* SelectObject(CBrush* brush);
  CBitmap* SelectObject(CBitmap* bitmap);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  int DrawText(const CString& text, LPRECT rect, UINT format);
  void FillRect(LPCRECT rect, CBrush* brush);
  void FillSolidRect(LPCRECT rect, COLORREF color);
  void DrawFocusRect(LPCRECT rect);
  SIZE GetTextExtent(const CString& text) const;
  int GetClipBox(LPRECT rect) const;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND hwnd_;
};

class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND hwnd_;
};

namespace platform::ui::detail {
// Frees the calling thread's temporary CDC, CFont, CBrush and CBitmap objects.
void DeleteTemporaryGdiObjects();
}  // namespace platform::ui::detail
