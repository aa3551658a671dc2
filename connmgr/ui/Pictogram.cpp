/*
 * Keeps four loaded bitmaps per pictogram, so that a button picks one by its checked and enabled
 * state without loading anything itself. The static getters go through Shared, which builds a
 * kind's instances on the first request, and the constructor fills them through UpdateBitmaps. The
 * pointers handed out belong to g_shared and dangle after ReleaseShared; the next request builds
 * new instances. Existing instances take on a changed branding when UpdateBitmaps runs again.
 */
#include "connmgr/ui/Pictogram.h"

#include <map>
#include <memory>

#include "connmgr/services/GenericException.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/CustomImages.h"
#include "platform/core/WinError.h"
#include "platform/ui/framework/CWinApp.h"

namespace {

constexpr COLORREF kDisabledImageColor = 0x9A9A9A;

// Image names of the image library by bitmap id.
const std::map<UINT, const WCHAR*>& ImageNames() {
  // A disabled id shares the image of its enabled twin, because UpdateBitmaps tells the two apart
  // by colour. An id without an entry here comes from the resources.
  static const std::map<UINT, const WCHAR*> names = {
      {IDB_BULLET, u"Generic.Bullet.Normal"},         {IDB_BULLET_DISABLED, u"Generic.Bullet.Normal"},
      {IDB_BULLET_CHECKED, u"Generic.Bullet.Pressed"}, {IDB_BULLET_CHECKED_DISABLED, u"Generic.Bullet.Pressed"},
      {IDB_TRIANGLE, u"Generic.Triangle"},            {IDB_TRIANGLE_DISABLED, u"Generic.Triangle"},
      {IDB_CHEVRON_DOWN, u"Generic.ChevronDown"},      {IDB_CHEVRON_UP, u"Generic.ChevronUp"},
  };
  return names;
}

// The shared instances by kind, [0] without and [1] with the image library.
enum Kind { kChevron, kTriangle, kBullet, kKinds };
std::unique_ptr<CPictogram> g_shared[kKinds][2];

CPictogram* Shared(Kind kind, BOOL useImageLibrary) {
  // The columns follow the slot order of GetBitmap. The chevron repeats its two ids for the
  // disabled slots, so from the resources it looks the same enabled and disabled.
  static const UINT ids[kKinds][4] = {
      {IDB_CHEVRON_DOWN, IDB_CHEVRON_UP, IDB_CHEVRON_DOWN, IDB_CHEVRON_UP},
      {IDB_TRIANGLE, IDB_TRIANGLE, IDB_TRIANGLE_DISABLED, IDB_TRIANGLE_DISABLED},
      {IDB_BULLET, IDB_BULLET_CHECKED, IDB_BULLET_DISABLED, IDB_BULLET_CHECKED_DISABLED},
  };
  if (g_shared[kind][0] == nullptr) {
    // A kind's two instances are made together.
    const UINT* k = ids[kind];
    g_shared[kind][0] = std::make_unique<CPictogram>(k[0], k[1], k[2], k[3], FALSE);
    g_shared[kind][1] = std::make_unique<CPictogram>(k[0], k[1], k[2], k[3], TRUE);
  }
  return g_shared[kind][useImageLibrary ? 1 : 0].get();
}

}  // namespace

CPictogram::CPictogram(UINT id0, UINT id1, UINT id2, UINT id3, BOOL useImageLibrary)
    : m_ids{id0, id1, id2, id3}, m_bUseImageLibrary(useImageLibrary) {
  UpdateBitmaps();
}

CPictogram* CPictogram::GetChevron(BOOL useImageLibrary) { return Shared(kChevron, useImageLibrary); }
CPictogram* CPictogram::GetTriangle(BOOL useImageLibrary) { return Shared(kTriangle, useImageLibrary); }
CPictogram* CPictogram::GetBullet(BOOL useImageLibrary) { return Shared(kBullet, useImageLibrary); }

void CPictogram::ReleaseShared() {
  for (auto& kind : g_shared) {
    for (auto& instance : kind) instance.reset();
  }
}

CBitmap* CPictogram::GetBitmap(BOOL checked, BOOL enabled) {
  // Checked but disabled gives slot 3, checked and enabled slot 1; the constructor's ids must come
  // in this order.
  int slot = enabled ? (checked ? 1 : 0) : (checked ? 3 : 2);
  return &m_bitmaps[static_cast<std::size_t>(slot)];
}

void CPictogram::UpdateBitmaps() {
  CCustomColors colors = connmgr::ui::BrandingColors();
  BOOL chevron = m_ids[3] == IDB_CHEVRON_DOWN || m_ids[3] == IDB_CHEVRON_UP;
  for (std::size_t i = 0; i < m_bitmaps.size(); ++i) {
    UINT id = m_ids[i];
    HBITMAP image = nullptr;
    auto name = ImageNames().find(id);
    if (m_bUseImageLibrary && !colors.IsDefaultBackground() && name != ImageNames().end()) {
      // The slot decides about grey, not the id, since a chevron has the same ids in both halves.
      // Enabled chevrons take the text colour, the other kinds the bullet colour.
      COLORREF color = i >= 2 ? kDisabledImageColor : chevron ? colors.GetForeColor() : colors.GetBulletsColor();
      if (CustomGetImage(name->second, colors.GetBackColor(), color, &image) != 0) image = nullptr;
    }
    if (image == nullptr) image = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id));
    // The slot has to be empty before Attach makes it the owner of the new handle.
    m_bitmaps[i].DeleteObject();
    if (image == nullptr) AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"CPictogram::UpdateBitmaps", 90);
    m_bitmaps[i].Attach(image);
    BITMAP info{};
    m_bitmaps[i].GetBitmap(&info);
    if (i == 0) {
      // Slot 0 sets the size that GetSize reports for all four: after a 16x16 first bitmap, a
      // 16x15 one ends in the exception below.
      m_size = {info.bmWidth, info.bmHeight};
    } else if (info.bmWidth != m_size.cx || info.bmHeight != m_size.cy) {
      AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"CPictogram::UpdateBitmaps", 95);
    }
  }
}
