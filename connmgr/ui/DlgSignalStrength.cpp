/*
 * Paints a signal level as five bars into one bitmap that the window owns and its picture control
 * shows. SetLevel may run before the window exists; OnInitDialog then attaches the bitmap already
 * painted. Later calls repaint the same bitmap and invalidate the control.
 */
#include "connmgr/ui/DlgSignalStrength.h"

#include "platform/ui/framework/CDataExchange.h"
#include "platform/ui/gdi/Gdi.h"

CDlgSignalStrength::~CDlgSignalStrength() {
  // The control lets go of the bitmap before it is deleted, so it is not left with a dead handle.
  if (m_picture.m_hWnd != nullptr) m_picture.SetBitmap(nullptr);
  if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
}

void CDlgSignalStrength::DoDataExchange(CDataExchange* dx) {
  CDlgBase::DoDataExchange(dx);
  DDX_Control(dx, kPicture, m_picture);
}

BOOL CDlgSignalStrength::OnInitDialog() {
  CDlgBase::OnInitDialog();
  if (m_hBitmap != nullptr) m_picture.SetBitmap(m_hBitmap);
  return FALSE;  // the focus is not set
}

void CDlgSignalStrength::OnCancel() { ShowWindow(SW_HIDE); }

BOOL CDlgSignalStrength::SetLevel(int level) {
  m_nLevel = level;
  if (m_hBitmap == nullptr) m_hBitmap = ::CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
  DrawBars(m_hBitmap, level);
  if (m_picture.m_hWnd != nullptr) {
    m_picture.SetBitmap(m_hBitmap);
    m_picture.Invalidate(FALSE);
  }
  return TRUE;
}

BOOL CDlgSignalStrength::DrawBars(HBITMAP bitmap, int level) {
  // Fill units of each rssi step; they add up to 150, five bars of 30.
  static constexpr int kWeights[32] = {0, 0, 0, 15, 15, 15, 15, 10, 10, 10, 6, 6, 6, 6, 6, 5,
                                       5, 5, 2, 1,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1};
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (dc == nullptr || bitmap == nullptr) {
    if (dc != nullptr) ::DeleteDC(dc);
    return FALSE;
  }
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  int units = 0;
  // 99 is "not known or not detectable" (TS 27.007); no other value above 31
  // is defined: neither shows a bar.
  if (level >= 0 && level <= 31) {
    // The sum includes the level's own step: level 10 gives 4 * 15 + 3 * 10 + 6 = 96 units, which
    // is three full bars and 6 units of the fourth.
    for (int i = 0; i <= level; ++i) units += kWeights[i];
  }
  int fullBars = units / 30;
  int remainder = units % 30;

  RECT all{0, 0, kWidth, kHeight};
  HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
  HBRUSH grey = ::CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  HBRUSH green = ::CreateSolidBrush(RGB(0, 192, 0));
  ::FillRect(dc, &all, white);
  for (int i = 0; i < 5; ++i) {
    // Bars are 32 wide with a gap of 4 and grow by 8 in height; the last spans 144 to 176 and the
    // full 64.
    RECT bar{36 * i, kHeight - (32 + 8 * i), 36 * i + 32, kHeight};
    ::FrameRect(dc, &bar, grey);
    RECT inner{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
    if (i < fullBars) {
      ::FillRect(dc, &inner, green);
    } else if (i == fullBars && remainder > 0) {
      // The inside of a bar is 30 pixels wide, so one unit fills one pixel column.
      inner.right = inner.left + remainder;
      ::FillRect(dc, &inner, green);
    }
  }
  ::DeleteObject(white);
  ::DeleteObject(grey);
  ::DeleteObject(green);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return TRUE;
}
