/*
 * Drives a list view by sending LVM_ messages to the control's window, which holds all rows,
 * columns and states; nothing is cached in the object. Arguments that do not fit the two message
 * parameters travel in an LVITEMW or LVCOLUMNW on the stack, which suffices because SendMessage
 * returns after the control has handled the message. The mask in such a structure names the fields
 * that count. Check boxes are built on the item state methods.
 */
#include "platform/ui/framework/CListCtrl.h"

#include "platform/ui/framework/CGdiObject.h"

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width) {
  LVCOLUMNW info{};
  // A negative width, the default, leaves LVCF_WIDTH out, so the control ignores info.cx and picks
  // the width itself.
  info.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM | (width >= 0 ? LVCF_WIDTH : 0u);
  info.fmt = format;
  info.cx = width;
  info.iSubItem = column;
  // The structure serves for reading and writing text, hence the non-const pointer; an insertion
  // reads it.
  info.pszText = const_cast<LPWSTR>(heading);
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)));
}

BOOL CListCtrl::DeleteColumn(int column) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column))); }

int CListCtrl::InsertItem(int row, LPCWSTR text) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::InsertItem(int row, LPCWSTR text, int image) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

// The row goes in the message parameter and the column in iSubItem, where 0 is the row's own
// label. This message needs no mask.
BOOL CListCtrl::SetItemText(int row, int column, LPCWSTR text) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
}

// Copies through a fixed buffer of 1024 characters, terminator included, so longer text is cut to
// 1023.
CString CListCtrl::GetItemText(int row, int column) const {
  WCHAR text[1024] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 1024;
  int length =
      static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
  // A negative answer is treated as length 0 and yields an empty string.
  return CString(text, length > 0 ? length : 0);
}

BOOL CListCtrl::SetItemData(int row, DWORD_PTR data) {
  LVITEMW item{};
  // With LVIF_PARAM alone, the row's text, image and state stay as they are.
  item.mask = LVIF_PARAM;
  item.iItem = row;
  item.lParam = static_cast<LPARAM>(data);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int row) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // A failed query gives 0, which a caller cannot tell from a stored value of 0.
  if (!SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<DWORD_PTR>(item.lParam);
}

// Changes just the bits set in mask: state 0 with mask LVIS_SELECTED deselects the row and leaves
// its focus alone.
BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.mask = LVIF_STATE;
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
  return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(mask)));
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }

// The search begins after start, so -1 includes row 0; passing each result back in walks through
// all matches until -1 comes back.
int CListCtrl::GetNextItem(int start, int flags) const {
  return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
}

BOOL CListCtrl::DeleteItem(int row) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row))); }

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }

// The state image index sits in bits 12 to 15: 0x2000 shifts down to 2 and is ticked, 0x1000 gives
// 1 and is not, and a row without a state image gives 0, also FALSE.
BOOL CListCtrl::GetCheck(int row) const { return ((GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2) ? TRUE : FALSE; }

BOOL CListCtrl::SetCheck(int row, BOOL checked) {
  return SetItemState(row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The zero in the first parameter means no mask, so the whole set of extended styles is replaced.
// To add one, pass the current styles along with it.
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

BOOL CListCtrl::EnsureVisible(int row, BOOL partialOk) {
  return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), partialOk));
}

// The control calls compare with the item data of two rows, as set by SetItemData, and with data
// as the third argument; row numbers are not passed.
BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}

// Hands over the bare handle while the CImageList still holds it and destroys it with itself, so
// that object must outlive the control's use of the images. A null list takes the images away.
HIMAGELIST CListCtrl::SetImageList(CImageList* list, int kind) {
  return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind),
                                                  reinterpret_cast<LPARAM>(list != nullptr ? list->m_hImageList : nullptr)));
}
