// Helpers the connection manager's list dialogs share.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/controls/ListView.h"
#include "platform/windows/Windows.h"

class CWnd;

// One stage of a list view's custom draw: asks for the rows at pre-paint and
// draws the rows for which `emphasise` holds in `colour` with the list's
// font at `weight`. The font is made once into `font` (the caller deletes
// it). When it cannot be made or selected the row is drawn as usual and the
// failed step is logged at detail level as "Dv: <where> GetObject returned 0"
// or "Dv: <where> SelectObject returned 0".
LRESULT DrawEmphasisedRow(NMLVCUSTOMDRAW* draw, bool emphasise, HWND list, HFONT& font, COLORREF colour, LONG weight,
                          LPCWSTR where);

// The application's main window, where the dialogs post their requests; null
// when there is none.
CWnd* ApplicationMainWindow();

