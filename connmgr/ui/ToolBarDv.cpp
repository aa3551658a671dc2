/*
 * Builds the toolbar in a fixed order: window, buttons, texts, sizes, then the two image lists.
 * The texts come before the sizes because the first button, measured with its text, sets the size
 * of all.
 */
#include "connmgr/ui/ToolBarDv.h"

#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"

BOOL CToolBarDv::Create(CWnd* parent, DWORD style, UINT toolBarId, UINT disabledBitmapId, const UINT* commands) {
  if (!CreateEx(parent, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT, style, RECT{}, AFX_IDW_TOOLBAR)) return FALSE;
  // The buttons are the program's own, whichever language module is current.
  HINSTANCE languageModule = AfxGetResourceHandle();
  // Switched just for the load and put back before the result is checked, so a failure does not
  // leave the program's module current.
  AfxSetResourceHandle(AfxGetInstanceHandle());
  BOOL loaded = LoadToolBar(toolBarId);
  AfxSetResourceHandle(languageModule);
  if (!loaded) return FALSE;
  // The list ends with 0, and a null list sets no texts.
  for (const UINT* id = commands; id != nullptr && *id != 0; ++id) {
    CString text;
    if (!text.LoadString(*id)) continue;
    int lineFeed = text.Find(u'\n');
    int index = CommandToIndex(*id);
    // The part before the line feed is the label: "Connect\nOpens it" gives "Connect". A string
    // without a line feed, or a command not on the bar, is skipped.
    if (lineFeed >= 0 && index >= 0) SetButtonText(index, text.Left(lineFeed));
  }
  RECT first{};
  GetItemRect(0, &first);
  SetSizes(SIZE{first.right - first.left, first.bottom - first.top}, SIZE{kImageSize, kImageSize});
  BOOL normal = SetImageList(toolBarId, TRUE);
  // Tried even when the normal images failed; the result needs both.
  BOOL disabled = SetImageList(disabledBitmapId, FALSE);
  return normal && disabled;
}

BOOL CToolBarDv::SetImageList(UINT bitmapId, BOOL normal) {
  int count = GetCount();
  HIMAGELIST list = ::ImageList_Create(kImageSize, kImageSize, ILC_COLOR32 | ILC_MASK, count, count);
  if (list == nullptr) return FALSE;
  HBITMAP bitmap = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(bitmapId));
  // White becomes transparent. The list copies the pixels, so the bitmap can go right afterwards.
  int first = bitmap != nullptr ? ::ImageList_AddMasked(list, bitmap, RGB(255, 255, 255)) : -1;
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (first < 0) {
    ::ImageList_Destroy(list);
    return FALSE;
  }
  if (normal) {
    SetImageList(list);
  } else {
    SetDisabledImageList(list);
  }
  return TRUE;
}
