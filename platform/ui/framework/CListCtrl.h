// CListCtrl: the framework's object for a list view (see CButton.h).
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/ui/framework/CWnd.h"

class CImageList;

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int column, LPCWSTR heading, int format = 0 /* LVCFMT_LEFT */, int width = -1);
  BOOL DeleteColumn(int column);
  // Index of the new row, -1 on failure.
  int InsertItem(int row, LPCWSTR text);
  // The same with the row's image in the small image list.
  int InsertItem(int row, LPCWSTR text, int image);
  BOOL SetItemText(int row, int column, LPCWSTR text);
  CString GetItemText(int row, int column) const;
  BOOL SetItemData(int row, DWORD_PTR data);
  DWORD_PTR GetItemData(int row) const;
  BOOL SetItemState(int row, UINT state, UINT mask);
  UINT GetItemState(int row, UINT mask) const;
  int GetItemCount() const;
  UINT GetSelectedCount() const;
  int GetNextItem(int start, int flags) const;
  BOOL DeleteItem(int row);
  BOOL DeleteAllItems();
  // The check box of a row (LVS_EX_CHECKBOXES): state image 2 is ticked.
  BOOL GetCheck(int row) const;
  BOOL SetCheck(int row, BOOL checked = TRUE);
  DWORD SetExtendedStyle(DWORD style);
  BOOL EnsureVisible(int row, BOOL partialOk);
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  // The list's images of kind LVSIL_*; returns the previous list's handle.
  HIMAGELIST SetImageList(CImageList* list, int kind);
};
