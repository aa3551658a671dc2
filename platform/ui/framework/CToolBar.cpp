/*
 * Drives the toolbar control by messages, keeping only the two image lists on this side; buttons,
 * states and texts are read back from the control whenever they are needed. LoadToolBar decodes a
 * resource and passes its sizes and command ids to SetSizes and SetButtons, so the window must
 * exist by then. During idle updates OnUpdateCmdUI walks the buttons and lends one CToolCmdUI to
 * the target's handlers, which changes button states through the bar.
 */
#include "platform/ui/framework/CToolBar.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/ResourceTemplates.h"
#include "platform/files/Resources.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CWinApp.h"

namespace {

// A button's item of a command-state update: enables and checks the button
// by its index, changing only what differs.
class CToolCmdUI : public CCmdUI {
 public:
  explicit CToolCmdUI(CToolBar& bar) : bar_(bar) {}

  void Enable(BOOL on) override {
    // Set even when the button already has the wanted state, since the handler has still made its
    // decision.
    m_bEnableChanged = TRUE;
    Change(TBSTATE_ENABLED, on != FALSE);
  }
  void SetCheck(int check) override { Change(TBSTATE_CHECKED, check != 0); }
  void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
  void SetText(LPCWSTR) override {}

 private:
  // Reads the state by index but writes it by command id, so m_nIndex and m_nID must describe the
  // same button. The other bits are carried over: checking an enabled button turns 0x04 into 0x05.
  void Change(UINT bit, bool on) {
    UINT state = bar_.GetButtonState(static_cast<int>(m_nIndex));
    if (((state & bit) != 0) == on) return;
    UINT wanted = on ? (state | bit) : (state & ~bit);
    bar_.SendMessage(TB_SETSTATE, m_nID, MAKELPARAM(static_cast<WORD>(wanted), 0));
  }

  CToolBar& bar_;
};

}  // namespace

CToolBar::~CToolBar() {
  // The window goes before the image lists, so the control never draws from a destroyed list.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
  DestroyImageLists();
}

// Each pointer is destroyed on its own, so one list must not serve as both the normal and the
// disabled list. Clearing them makes a second call harmless.
void CToolBar::DestroyImageLists() {
  if (images_ != nullptr) ::ImageList_Destroy(images_);
  if (disabled_ != nullptr) ::ImageList_Destroy(disabled_);
  images_ = nullptr;
  disabled_ = nullptr;
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, RECT, UINT id) {
  if (parent == nullptr || parent->m_hWnd == nullptr) return FALSE;
  SetBarStyle(style);
  DWORD windowStyle = (style & ~static_cast<DWORD>(CBRS_ALL)) | ctrlStyle | WS_CHILD | CCS_NOPARENTALIGN |
                      CCS_NORESIZE | CCS_NODIVIDER;
  if (style & CBRS_TOOLTIPS) windowStyle |= TBSTYLE_TOOLTIPS;
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEW, u"", windowStyle, 0, 0, 0, 0, parent->m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))))
    return FALSE;
  // The control has to know the size of TBBUTTON before any button is added.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  return TRUE;
}

// Everything that can fail in finding and decoding the resource comes before the first change to
// the bar.
BOOL CToolBar::LoadToolBar(UINT id) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_TOOLBAR);
  if (found == nullptr) return FALSE;
  HGLOBAL loaded = ::LoadResource(module, found);
  const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
  if (bytes == nullptr) return FALSE;
  std::string error;
  auto bar = platform::files::DecodeToolBarTemplate(bytes, ::SizeofResource(module, found), error);
  if (!bar) return FALSE;
  SIZE image{bar->imageWidth, bar->imageHeight};
  // The button is the image plus a border: a 16 by 15 image gives a button of 23 by 21.
  SetSizes(SIZE{image.cx + 7, image.cy + 6}, image);
  return SetButtons(bar->commands.data(), static_cast<int>(bar->commands.size()));
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (m_hWnd == nullptr || count < 0 || (ids == nullptr && count > 0)) return FALSE;
  // Deletes the button at index 0 until the control reports that none is left.
  while (SendMessage(TB_DELETEBUTTON, 0, 0)) {
  }
  const bool column = !IsHorizontal();
  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON b{};
    b.idCommand = static_cast<int>(ids[i]);
    b.iString = -1;
    if (ids[i] == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
    } else {
      // Separators use up no image: ids 10, 0, 11 give the two buttons images 0 and 1.
      b.iBitmap = image++;
      b.fsState = TBSTATE_ENABLED;
      b.fsStyle = TBSTYLE_BUTTON;
    }
    if (column) b.fsState |= TBSTATE_WRAP;
    buttons.push_back(b);
  }
  // An empty table is a success: the old buttons are gone and there is nothing to add.
  if (buttons.empty()) return TRUE;
  return SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())) != 0;
}

// Width and height travel as the two 16-bit halves of one parameter, so each must fit in a word.
void CToolBar::SetSizes(SIZE button, SIZE image) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
}

BOOL CToolBar::SetButtonText(int index, LPCWSTR text) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // TBIF_BYINDEX makes the control read the first parameter as a position instead of a command id.
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = const_cast<LPWSTR>(text);
  return SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)) != 0;
}

// Gives at most 255 characters, and an empty string when the control knows no such button.
CString CToolBar::GetButtonText(int index) const {
  WCHAR text[256] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = text;
  info.cchText = static_cast<int>(std::size(text));
  if (SendMessage(TB_GETBUTTONINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)) < 0) return {};
  return CString(text);
}

void CToolBar::SetImageList(HIMAGELIST list) {
  // The control gets the new list before the old one is destroyed. Setting the same list again
  // destroys nothing, and null leaves the bar without one.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
  if (images_ != nullptr && images_ != list) ::ImageList_Destroy(images_);
  images_ = list;
}

void CToolBar::SetDisabledImageList(HIMAGELIST list) {
  SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
  if (disabled_ != nullptr && disabled_ != list) ::ImageList_Destroy(disabled_);
  disabled_ = list;
}

int CToolBar::GetCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT, 0, 0)); }

// An index without a button gives 0, the same value as ID_SEPARATOR, so callers cannot tell the
// two apart.
UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

int CToolBar::CommandToIndex(UINT id) const { return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id, 0)); }

// The rectangle is cleared first, so it is empty if the control does not fill it in.
void CToolBar::GetItemRect(int index, LPRECT rect) const {
  *rect = RECT{};
  SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

UINT CToolBar::GetButtonState(int index) const {
  TBBUTTON b{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return b.fsState;
}

// Takes the furthest right and bottom edges, whatever the two arguments: right edges 23, 46 and 69
// with bottom 22 give 69 by 24. A bar without buttons has size 0 by 0.
SIZE CToolBar::CalcFixedLayout(BOOL, BOOL) {
  // The buttons' extent and the control's margin below them.
  SIZE size{0, 0};
  for (int i = 0, count = GetCount(); i < count; ++i) {
    RECT rc;
    GetItemRect(i, &rc);
    size.cx = std::max(size.cx, rc.right);
    size.cy = std::max(size.cy, rc.bottom);
  }
  if (size.cy > 0) size.cy += 2;
  return size;
}

void CToolBar::OnUpdateCmdUI(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (target == nullptr || m_hWnd == nullptr) return;
  CToolCmdUI state(*this);
  const int count = GetCount();
  state.m_nIndexMax = static_cast<UINT>(count);
  // The count is taken once. If a handler removes buttons, the indexes past the end give id 0 and
  // are skipped like separators.
  for (int i = 0; i < count; ++i) {
    UINT id = GetItemID(i);
    if (id == ID_SEPARATOR) continue;
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = id;
    state.DoUpdate(target, disableIfNoHandler);
    // A handler may have destroyed the bar.
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  }
}
