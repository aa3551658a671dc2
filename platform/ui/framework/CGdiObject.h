// The framework's objects for GDI handles (platform/ui/gdi): CGdiObject and
// its kinds CFont, CBrush, CBitmap, and CImageList.
//
// On Linux as in MFC: an object owns the handle it created, loaded or
// attached and deletes it with itself (DeleteObject; Detach first to keep
// it). Creating into an object that holds a handle fails (FALSE). Bitmaps
// loaded by id come from the current resource module, else from the program.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"

class CDC;

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, LPVOID buffer) const;
};

class CFont : public CGdiObject {
 public:
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  BOOL CreateFontIndirect(const LOGFONTW* font);
  int GetLogFont(LOGFONTW* font) const;
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  int GetBitmap(BITMAP* bitmap) const;
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // A solid brush at once (MFC's constructor; a failure leaves it empty).
  explicit CBrush(COLORREF color);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreatePatternBrush(CBitmap* bitmap);
};

class CImageList {
 public:
  CImageList() = default;
  // Destroys the list it holds.
  virtual ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  BOOL DeleteImageList();
  // Index of the first image added, -1 on failure.
  int Add(CBitmap* bitmap, COLORREF mask);
  int Add(HICON icon);
  int GetImageCount() const;
  BOOL Draw(CDC* dc, int index, POINT at, UINT style);
};
