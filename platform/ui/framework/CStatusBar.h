// CStatusBar: the framework's status bar, panes described by id, style and
// width over the status bar control (platform/ui/controls/StatusBar.h).
//
// On Linux as in MFC: SetIndicators makes one pane per id (0: an empty pane;
// another id: a pane whose text is that string of the current resource
// module); SetPaneInfo sets a pane's id, style (SBPS_*) and width in pixels.
// The panes' right edges are given to the control on every change and when
// the bar is resized: each pane its width, a SBPS_STRETCH pane what is left
// of the bar's width. The control keeps itself at the bottom of its parent.
// Where it differs: the bar is not a member of a frame's control-bar layout;
// command-state updates of its panes are not built.
#pragma once

#include <vector>

#include "platform/core/CString.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/framework/CWnd.h"

#define SBPS_NORMAL 0x0000u
#define SBPS_NOBORDERS 0x0100u
#define SBPS_POPOUT 0x0200u
#define SBPS_OWNERDRAW 0x1000u
#define SBPS_DISABLED 0x04000000u
#define SBPS_STRETCH 0x08000000u
#define CBRS_BOTTOM 0x8000u
#define AFX_IDW_STATUS_BAR 0xE801

class CStatusBar : public CWnd {
 public:
  // The control with ctrlStyle (SBT_*, SBARS_*) and the window style (the
  // framework's CBRS_* bits are left out), as child `id` of parent.
  virtual BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  virtual BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                        UINT id = AFX_IDW_STATUS_BAR);
  // FALSE when a string id has no string (its pane stays empty).
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  int GetCount() const { return static_cast<int>(panes_.size()); }

 protected:
  afx_msg LRESULT OnSizeMessage(WPARAM, LPARAM);

 private:
  struct Pane {
    UINT id = 0;
    UINT style = SBPS_NORMAL;
    int width = 0;
    CString text;
  };
  void Layout();

  std::vector<Pane> panes_;
  DECLARE_MESSAGE_MAP()
};
