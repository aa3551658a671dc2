// The four bitmaps an owner-drawn button of the main window shows in front
// of its text: [0] unchecked, [1] checked, [2] unchecked disabled, [3]
// checked disabled.
//
// The bitmaps are the program's bitmap resources or, when the pictogram may
// use the image library and the branding has its own back colour, images of
// the library painted in the branding's colours (CustomGetImage); an image
// the library refuses comes from the resources instead. Three kinds are
// shared by all buttons, each once with and once without the image library,
// made on first use and freed at exit (ReleaseShared). User-interface thread
// only; nothing is locked.
#pragma once

#include <array>

#include "platform/core/WinTypes.h"
#include "platform/ui/framework/CGdiObject.h"

// Bitmap resources of the pictograms.
constexpr UINT IDB_BULLET = 133;
constexpr UINT IDB_BULLET_CHECKED = 134;
constexpr UINT IDB_BULLET_DISABLED = 136;
constexpr UINT IDB_BULLET_CHECKED_DISABLED = 137;
constexpr UINT IDB_CHEVRON_DOWN = 143;
constexpr UINT IDB_CHEVRON_UP = 144;
constexpr UINT IDB_TRIANGLE = 188;
constexpr UINT IDB_TRIANGLE_DISABLED = 189;

class CPictogram {
 public:
  // Stores the ids and loads the bitmaps (UpdateBitmaps).
  CPictogram(UINT id0, UINT id1, UINT id2, UINT id3, BOOL useImageLibrary);
  CPictogram(const CPictogram&) = delete;
  CPictogram& operator=(const CPictogram&) = delete;

  // The shared pictograms: chevron (settings toggle: down unchecked, up
  // checked), triangle (link-style buttons), bullet (radio-style buttons).
  static CPictogram* GetChevron(BOOL useImageLibrary);
  static CPictogram* GetTriangle(BOOL useImageLibrary);
  static CPictogram* GetBullet(BOOL useImageLibrary);
  // Frees the shared pictograms (program exit; tests between branding cases).
  static void ReleaseShared();

  CBitmap* GetBitmap(BOOL checked, BOOL enabled);
  SIZE GetSize() const { return m_size; }
  UINT GetId(int slot) const { return m_ids[static_cast<std::size_t>(slot)]; }
  // Reloads the four bitmaps for the current branding. Throws
  // CGenericException (E_FAIL) when a bitmap cannot be had at all (line 90)
  // or is not the size of the first (line 95).
  void UpdateBitmaps();

 private:
  SIZE m_size{};
  std::array<CBitmap, 4> m_bitmaps;
  std::array<UINT, 4> m_ids{};
  BOOL m_bUseImageLibrary = FALSE;
};
