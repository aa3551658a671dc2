/*
 * Keeps a list of panes beside the control and pushes it there by message. The list is the source
 * for the getters, so they answer without asking the control, while Layout turns styles and widths
 * into right edges and SetPaneText sends text with its drawing bits. Calls that take a pane index
 * check it against the list first, except GetItemRect, which passes it straight on.
 */
#include "platform/ui/framework/CStatusBar.h"

#include <algorithm>

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, id); }

BOOL CStatusBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) {
  if (parent == nullptr) return FALSE;
  DWORD windowStyle = (style & ~static_cast<DWORD>(CBRS_BOTTOM)) | ctrlStyle | WS_CHILD;
  if (!CWnd::CreateEx(0, STATUSCLASSNAMEW, u"", windowStyle, 0, 0, 0, 0, parent->m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))))
    return FALSE;
  Layout();
  return TRUE;
}

// Starts from fresh panes, so widths and styles given earlier are lost and SetPaneInfo has to
// follow this call. A negative count is treated as zero. A missing string does not stop the loop;
// it only turns the result to FALSE.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.assign(static_cast<std::size_t>(std::max(count, 0)), Pane{});
  BOOL all = TRUE;
  for (int i = 0; i < count; ++i) {
    Pane& pane = panes_[static_cast<std::size_t>(i)];
    pane.id = ids[i];
    if (pane.id != 0 && !pane.text.LoadString(pane.id)) all = FALSE;
  }
  // The control needs its parts before their texts can be set, so the layout goes first.
  Layout();
  for (int i = 0; i < count; ++i) SetPaneText(i, panes_[static_cast<std::size_t>(i)].text, FALSE);
  return all;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& pane = panes_[static_cast<std::size_t>(index)];
  pane.id = id;
  pane.style = style;
  pane.width = width;
  Layout();
}

// For an index outside the list the three outputs keep the values the caller put in them.
void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= GetCount()) return;
  const Pane& pane = panes_[static_cast<std::size_t>(index)];
  id = pane.id;
  style = pane.style;
  width = pane.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  panes_[static_cast<std::size_t>(index)].style = style;
  Layout();
  // The drawing bits reach the control only together with a text, so the stored text is sent
  // again.
  SetPaneText(index, panes_[static_cast<std::size_t>(index)].text, TRUE);
}

// The index shares one word with the drawing bits, which start at 0x0100: pane 2 with SBPS_POPOUT
// is sent as 0x0202.
BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL update) {
  if (index < 0 || index >= GetCount() || m_hWnd == nullptr) return FALSE;
  Pane& pane = panes_[static_cast<std::size_t>(index)];
  pane.text = text;
  // The control's drawing kinds are the pane style's low word.
  WPARAM part = static_cast<WPARAM>(index) | (pane.style & (SBPS_NOBORDERS | SBPS_POPOUT | SBPS_OWNERDRAW));
  BOOL done = static_cast<BOOL>(SendMessage(SB_SETTEXTW, part, reinterpret_cast<LPARAM>(pane.text.GetString())));
  if (update) UpdateWindow();
  return done;
}

CString CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].text : CString();
}

// The first match wins, so id 0 finds the first empty pane.
int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (panes_[static_cast<std::size_t>(i)].id == id) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].id : 0;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

// With a bar 400 wide and panes of stretch, 60 and 40, fixed is 100 and spare 300, giving edges
// 300, 360 and 400, the last then replaced by -1. When the fixed widths exceed the bar, spare
// stays at 0.
void CStatusBar::Layout() {
  if (m_hWnd == nullptr || panes_.empty()) return;
  RECT client{};
  GetClientRect(&client);
  int fixed = 0;
  for (const Pane& pane : panes_)
    if ((pane.style & SBPS_STRETCH) == 0) fixed += pane.width;
  int spare = std::max(0, static_cast<int>(client.right - client.left) - fixed);
  std::vector<int> edges;
  int right = 0;
  for (const Pane& pane : panes_) {
    right += (pane.style & SBPS_STRETCH) != 0 ? spare : pane.width;
    edges.push_back(right);
  }
  edges.back() = -1;  // the last pane runs to the end of the bar
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

LRESULT CStatusBar::OnSizeMessage(WPARAM, LPARAM) {
  // The control handles the new size first, so that Layout measures the width it ends up with.
  LRESULT result = Default();
  Layout();
  return result;
}

BEGIN_MESSAGE_MAP(CStatusBar, CWnd)
  ON_MESSAGE(WM_SIZE, &CStatusBar::OnSizeMessage)
END_MESSAGE_MAP()
