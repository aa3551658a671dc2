// CControlBar: the framework's bars (toolbars) that sit along an edge of
// their parent and take their room from it, and the layout that places them
// (CWnd::RepositionBars).
//
// On Linux as in MFC: a bar keeps its CBRS_* style apart from its window
// style (GetBarStyle). CWnd::RepositionBars sends WM_SIZEPARENT to each child
// whose id is in its range, in the children's order; a bar aligned to the
// top or bottom takes the full width of what is left and its fixed height
// (CalcFixedLayout), one aligned left or right the full height and its fixed
// width, and the remaining rectangle shrinks by that. In query mode nothing
// moves and the caller learns the rectangle that is left.
// Where it differs: bars are not docked or floated (no CDockBar, no frame
// windows); they stay where the layout puts them. Command-state updates run
// when the owner calls OnUpdateCmdUI (a dialog has no frame that idles them).
#pragma once

#include "platform/ui/framework/CWnd.h"

#define CBRS_BORDER_LEFT 0x0100u
#define CBRS_BORDER_TOP 0x0200u
#define CBRS_BORDER_RIGHT 0x0400u
#define CBRS_BORDER_BOTTOM 0x0800u
#define CBRS_ALIGN_LEFT 0x1000u
#define CBRS_ALIGN_TOP 0x2000u
#define CBRS_ALIGN_RIGHT 0x4000u
#define CBRS_ALIGN_BOTTOM 0x8000u
#define CBRS_ALIGN_ANY 0xF000u
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_TOOLTIPS 0x0010u
#define CBRS_FLYBY 0x0020u
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_ALL 0x0040FFFFu

#define AFX_IDW_CONTROLBAR_FIRST 0xE800
#define AFX_IDW_CONTROLBAR_LAST 0xE8FF
#define AFX_IDW_TOOLBAR 0xE800

// Sent by CWnd::RepositionBars to each bar; lParam an AFX_SIZEPARENTPARAMS.
#define WM_SIZEPARENT 0x0361

struct AFX_SIZEPARENTPARAMS {
  RECT rect;        // what is left of the parent's client area; a bar takes its part
  SIZE sizeTotal;   // the room the bars took so far
  BOOL bStretch;    // bars span the whole remaining width or height
  BOOL bMove;       // FALSE in query mode: nothing moves
};

class CControlBar : public CWnd {
 public:
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style & CBRS_ALL; }
  BOOL IsHorizontal() const { return (m_dwStyle & CBRS_ORIENT_VERT) == 0; }

  // The bar's own size: for a horizontal bar its height (cx is its natural
  // width), for a vertical one its width (cy its natural height).
  virtual SIZE CalcFixedLayout(BOOL stretch, BOOL horizontal) = 0;
  // Runs the update handlers of target (ON_UPDATE_COMMAND_UI) for each of
  // the bar's items; with disableIfNoHandler an item whose command has no
  // handler is disabled.
  virtual void OnUpdateCmdUI(CCmdTarget* target, BOOL disableIfNoHandler) = 0;

 protected:
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);

  DWORD m_dwStyle = 0;
  DECLARE_MESSAGE_MAP()
};
