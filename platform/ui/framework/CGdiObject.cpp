/*
 * Wraps GDI objects, image lists and device contexts in C++ objects that forward their work to the
 * system call of the same purpose on the handle they hold. New handles enter through Attach, which
 * refuses null or a second handle, and leave through Detach, which the deleting methods use as
 * well. A handle that the system gives back, such as the font a SelectObject call replaces, is
 * wrapped in a temporary object from a per-thread cache. Those objects last until
 * DeleteTemporaryGdiObjects runs, so their pointers must not be kept beyond that.
 */
#include "platform/ui/framework/CGdiObject.h"

#include <map>
#include <memory>

#include "platform/files/Resources.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"

namespace {

// Temporary objects for handles the program did not hand to an object, per
// thread; they never delete their handle.
struct Temporaries {
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
  std::map<HDC, std::unique_ptr<CDC>> dcs;
  ~Temporaries() { Clear(); }
  // Each wrapper gives up its handle before the maps are emptied, because the CGdiObject
  // destructor would otherwise delete a GDI object that belongs to somebody else.
  void Clear() {
    for (auto& [handle, object] : objects) object->Detach();
    for (auto& [handle, dc] : dcs) dc->Detach();
    objects.clear();
    dcs.clear();
  }
  // Finds or makes the wrapper for a handle in the kind asked for. The same handle yields the same
  // pointer until the cache is cleared or the handle is asked for as another kind.
  template <class T>
  T* Get(HGDIOBJ handle) {
    if (handle == nullptr) return nullptr;
    auto& slot = objects[handle];
    // A handle value can come back as another kind of object after the first was deleted, so the
    // cached wrapper's type is checked. On a mismatch the old wrapper is detached and replaced,
    // and earlier pointers to it become invalid.
    if (!slot || dynamic_cast<T*>(slot.get()) == nullptr) {
      if (slot) slot->Detach();
      slot = std::make_unique<T>();
      slot->Attach(handle);
    }
    return static_cast<T*>(slot.get());
  }
};

thread_local Temporaries t_temporaries;

}  // namespace

namespace platform::ui::detail {
void DeleteTemporaryGdiObjects() { t_temporaries.Clear(); }
}  // namespace platform::ui::detail

// --- CGdiObject -------------------------------------------------------------------

CGdiObject::~CGdiObject() { DeleteObject(); }

// Refusing null lets the creating methods pass a system call's result straight in: a failed
// creation then comes out as FALSE.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (m_hObject != nullptr || object == nullptr) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

// The handle is detached first, so the object is empty afterwards whatever the system call
// answers, and its destructor has nothing left to delete.
BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }

int CFont::GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }

BOOL CBitmap::LoadBitmap(UINT id) {
  // Checked before loading, so that no bitmap is loaded for an object that could not take it.
  if (m_hObject != nullptr) return FALSE;
  HBITMAP bitmap = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
  // The second attempt is skipped when the resource handle is already null, since it would repeat
  // the same lookup.
  if (bitmap == nullptr && AfxGetResourceHandle() != nullptr) bitmap = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
  return Attach(bitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : nullptr, width, height));
}

int CBitmap::GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }

CBrush::CBrush(COLORREF color) { CreateSolidBrush(color); }

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap != nullptr && Attach(::CreatePatternBrush(*bitmap));
}

// --- CImageList -------------------------------------------------------------------

CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(::ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Attach(HIMAGELIST list) {
  if (m_hImageList != nullptr || list == nullptr) return FALSE;
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  return ::ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  return bitmap != nullptr ? ::ImageList_AddMasked(m_hImageList, *bitmap, mask) : -1;
}

int CImageList::Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }

int CImageList::GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }

BOOL CImageList::Draw(CDC* dc, int index, POINT at, UINT style) {
  return dc != nullptr && ::ImageList_Draw(m_hImageList, index, dc->m_hDC, at.x, at.y, style);
}

// --- CDC --------------------------------------------------------------------------

CDC* PASCAL CDC::FromHandle(HDC dc) {
  if (dc == nullptr) return nullptr;
  // The map creates an empty slot for a handle seen for the first time, and later calls return the
  // wrapper stored there.
  auto& slot = t_temporaries.dcs[dc];
  if (!slot) {
    slot = std::make_unique<CDC>();
    slot->Attach(dc);
  }
  return slot.get();
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC != nullptr || dc == nullptr) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  return dc;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

// Returns the previously selected font as a temporary object, even when the program has its own
// CFont for that handle; select it back soon rather than store the pointer. The brush and bitmap
// forms work the same way.
CFont* CDC::SelectObject(CFont* font) {
  return t_temporaries.Get<CFont>(::SelectObject(m_hDC, font != nullptr ? font->m_hObject : nullptr));
}

CBrush* CDC::SelectObject(CBrush* brush) {
  return t_temporaries.Get<CBrush>(::SelectObject(m_hDC, brush != nullptr ? brush->m_hObject : nullptr));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return t_temporaries.Get<CBitmap>(::SelectObject(m_hDC, bitmap != nullptr ? bitmap->m_hObject : nullptr));
}

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }

COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }

int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
  return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rect, format);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
  if (brush != nullptr) ::FillRect(m_hDC, rect, *brush);
}

// The brush lives for this one call: it is created, used and deleted here, so the caller has
// nothing to release.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(m_hDC, rect, brush);
  ::DeleteObject(brush);
}

void CDC::DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }

SIZE CDC::GetTextExtent(const CString& text) const {
  // Starts at zero so that a failed measurement gives an empty extent.
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_hDC, text.GetString(), text.GetLength(), &size);
  return size;
}

int CDC::GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

// BeginPaint fills m_ps, which the destructor hands back to EndPaint, so the object must span the
// whole painting. The window pointer must not be null.
CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) { Attach(::BeginPaint(hwnd_, &m_ps)); }

CPaintDC::~CPaintDC() {
  // The handle is given up first because EndPaint, not the base class, ends its use.
  Detach();
  ::EndPaint(hwnd_, &m_ps);
}

// A null window asks GetDC for the whole screen's device context. The window handle is kept since
// ReleaseDC needs the same one.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd != nullptr ? wnd->m_hWnd : nullptr) { Attach(::GetDC(hwnd_)); }

CClientDC::~CClientDC() {
  if (HDC dc = Detach()) ::ReleaseDC(hwnd_, dc);
}
