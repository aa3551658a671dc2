// The toolbar of the SMS windows: 32 x 32 pictures (white is transparent)
// with a greyed set for disabled buttons, each button titled with the first
// line of its command's string; the second line is its tooltip, which the
// dialog gives (CDlgBase::GetToolTipText).
#pragma once

#include "platform/ui/framework/CToolBar.h"

class CToolBarDv : public CToolBar {
 public:
  // Makes the bar on parent (flat, transparent, id AFX_IDW_TOOLBAR) with the
  // window style (CBRS_* included), the buttons of toolbar resource
  // `toolBarId` of the program's own module, the texts of `commands` (a
  // 0-terminated table of command ids), and the pictures of bitmaps
  // `toolBarId` (enabled) and `disabledBitmapId` (disabled). FALSE when any
  // of it fails.
  BOOL Create(CWnd* parent, DWORD style, UINT toolBarId, UINT disabledBitmapId, const UINT* commands);
  // Cuts bitmap `bitmapId` of the program's resources into 32 x 32 images
  // and gives them to the bar as its normal (normal set) or disabled list.
  BOOL SetImageList(UINT bitmapId, BOOL normal);
  using CToolBar::SetImageList;

  static constexpr int kImageSize = 32;
};
