// CToolBar: the framework's toolbar, a control bar over the toolbar control
// (platform/ui/controls/ToolBar.h) whose buttons come from an RT_TOOLBAR
// resource or a table of command ids.
//
// On Linux as in MFC: CreateEx makes the control with its control styles
// (TBSTYLE_*) and the window style without the CBRS_* bits, which the bar
// keeps (CBRS_TOOLTIPS gives the control its tooltips, whose texts the
// parent gives for each command id with TTN_NEEDTEXTW). The control never
// places itself; CWnd::RepositionBars does. A bar aligned left or right ends
// a row after every button, so it stands as one column. OnUpdateCmdUI runs
// the target's update handlers for every button: Enable enables or disables
// it, SetCheck checks it (a value of 2 as well).
// Where it differs: LoadToolBar reads the buttons and the image size only;
// the images come from the image lists given with SetImageList and
// SetDisabledImageList, which the bar owns and destroys with itself.
#pragma once

#include "platform/ui/controls/ToolBar.h"
#include "platform/ui/framework/CControlBar.h"
#include "platform/ui/gdi/ImageList.h"

#define ID_SEPARATOR 0

class CToolBar : public CControlBar {
 public:
  CToolBar() = default;
  ~CToolBar() override;
  CToolBar(const CToolBar&) = delete;
  CToolBar& operator=(const CToolBar&) = delete;

  // The control as child `id` of parent; borders are accepted and ignored.
  // FALSE when parent is null or the control cannot be made.
  virtual BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                        DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, RECT borders = {},
                        UINT id = AFX_IDW_TOOLBAR);
  using CWnd::CreateEx;
  // The buttons and image size of toolbar resource `id` of the current
  // resource module (AfxGetResourceHandle). FALSE (buttons unchanged) when
  // there is no such resource or it is damaged.
  BOOL LoadToolBar(UINT id);
  // Replaces the buttons: one per id, ID_SEPARATOR a separator; the n-th
  // button that is not a separator shows image n.
  BOOL SetButtons(const UINT* ids, int count);
  // The button size (all buttons alike) and the image size, in pixels.
  void SetSizes(SIZE button, SIZE image);
  BOOL SetButtonText(int index, LPCWSTR text);
  CString GetButtonText(int index) const;
  // The list drawn for enabled (SetImageList) or disabled buttons; the bar
  // owns it from now on and destroys the one it replaces.
  void SetImageList(HIMAGELIST list);
  void SetDisabledImageList(HIMAGELIST list);
  HIMAGELIST GetImageList() const { return images_; }
  HIMAGELIST GetDisabledImageList() const { return disabled_; }

  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  void GetItemRect(int index, LPRECT rect) const;
  // TBSTATE_* of the button at index, 0 when there is none.
  UINT GetButtonState(int index) const;

  SIZE CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CCmdTarget* target, BOOL disableIfNoHandler) override;

 private:
  void DestroyImageLists();

  HIMAGELIST images_ = nullptr;
  HIMAGELIST disabled_ = nullptr;
};
