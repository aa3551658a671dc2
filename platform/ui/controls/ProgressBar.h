// The progress bar (class "msctls_progress32"): a position within a range.
//
// PBM_SETRANGE takes 16-bit bounds from lParam, PBM_SETRANGE32 32-bit ones
// from wParam and lParam; both return the previous range as two 16-bit words.
// Positions are clamped into the range (also when the range changes);
// PBM_SETPOS and PBM_DELTAPOS return the previous position, PBM_STEPIT moves
// by the step (10 by default) and wraps back to the low bound past the high
// one, as on Windows. The bar sends no notifications.
#pragma once

#include "platform/windows/Windows.h"

#define PROGRESS_CLASSW u"msctls_progress32"

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08

#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_SETBKCOLOR 0x2001
#define CLR_DEFAULT 0xFF000000u

struct PBRANGE {
  int iLow;
  int iHigh;
};
