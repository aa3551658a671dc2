/*
 * Runs a modal wizard: DoModal sizes a dialog around its pages, builds it from an in-memory
 * template and loops until EndDialog. Buttons and PSM_ messages lead to the same handlers, which
 * ask the active page for permission and then move or end. Moves between pages go through MoveTo
 * and ActivateCreated, which create a page's window on first use and keep active_ in step with the
 * page shown. A page can end the sheet even during creation, which endedEarly_ records.
 */
#include "platform/ui/framework/CPropertySheet.h"

#include <algorithm>
#include <string>

#include "platform/files/Resources.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/internal/ThreadState.h"
#include "platform/windows/Dialogs.h"

namespace {

// Sizes are in dialog units, like the page templates they are combined with.
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kMargin = 7;
constexpr DWORD kDefPushButton = 0x00000001L;  // BS_DEFPUSHBUTTON

// The page's template: built in code, or the RT_DIALOG resource of the
// current resource module.
std::optional<DialogTemplate> PageTemplate(const DialogTemplate* inCode, UINT id) {
  // The template is returned as a copy, so CreatePage can change its style without touching the
  // page's own.
  if (inCode != nullptr) return *inCode;
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  HGLOBAL data = resource != nullptr ? ::LoadResource(module, resource) : nullptr;
  // A missing resource and one that cannot be loaded both give an empty result.
  if (data == nullptr) return std::nullopt;
  std::string error;
  return platform::files::DecodeDialogTemplate(static_cast<const BYTE*>(::LockResource(data)),
                                               ::SizeofResource(module, resource), error);
}

// The button starts hidden unless the caller's style includes WS_VISIBLE.
DialogItemTemplate Button(DWORD id, short x, short y, std::u16string text, DWORD style) {
  DialogItemTemplate item;
  item.id = id;
  item.style = WS_CHILD | WS_TABSTOP | style;
  item.x = x;
  item.y = y;
  item.cx = kButtonWidth;
  item.cy = kButtonHeight;
  item.className = u"Button";
  item.text = std::move(text);
  return item;
}

}  // namespace

CPropertySheet::CPropertySheet(UINT idCaption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), startPage_(selectPage) {
  caption_.LoadString(idCaption);
}

CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), caption_(caption), startPage_(selectPage) {}

// The sheet stores the bare pointer and does not delete the page, so the page must live as long as
// the sheet uses it.
void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  int index = static_cast<int>(it - pages_.begin());
  if (page->m_hWnd != nullptr) page->DestroyWindow();
  pages_.erase(it);
  // Keeps active_ on the same page after the erase: with page 3 active, removing page 1 makes it
  // 2. Removing the active page leaves none active, and no neighbour is shown in its place.
  if (active_ == index) active_ = -1;
  if (active_ > index) --active_;
}

// Any index out of range gives null, including the -1 that stands for no page, so callers can pass
// active_ or a failed search unchecked.
CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

int CPropertySheet::IndexOfTemplate(UINT id) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (pages_[static_cast<std::size_t>(i)]->templateId_ == id) return i;
  return -1;
}

bool CPropertySheet::CreatePage(CPropertyPage* page) {
  if (page->m_hWnd != nullptr) return true;
  auto pageTemplate = PageTemplate(page->codeTemplate_, page->templateId_);
  if (!pageTemplate) return false;
  // Whatever the template says, the page becomes a borderless child, hidden until it is activated.
  // DS_CONTROL lets the Tab key move between its controls and the sheet's buttons.
  pageTemplate->style = (pageTemplate->style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD |
                        DS_CONTROL;
  pageTemplate->x = 0;
  pageTemplate->y = 0;
  if (!page->CreateIndirect(&*pageTemplate, this)) return false;
  ::SetWindowPos(page->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

BOOL CPropertySheet::ActivateCreated(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || m_hWnd == nullptr || !CreatePage(page)) return FALSE;
  // The page is asked before anything visible changes. If it refuses, the old page stays on screen
  // and active_ is unchanged, though the new page's window remains created for a later try.
  if (!page->OnSetActive()) return FALSE;
  if (CPropertyPage* old = GetActivePage(); old != nullptr && old != page && old->m_hWnd != nullptr)
    old->ShowWindow(SW_HIDE);
  active_ = index;
  page->ShowWindow(SW_SHOW);
  return TRUE;
}

// Leaves the active page, then tries pages from target on in the direction of step. With page 1 of
// 0 to 3 active, Next tries 2, and 3 if 2 refuses. A step of 0 allows a single try.
BOOL CPropertySheet::MoveTo(int target, int step) {
  CPropertyPage* current = GetActivePage();
  if (current != nullptr && current->m_hWnd != nullptr && !current->OnKillActive()) return FALSE;
  for (int index = target; index >= 0 && index < GetPageCount(); index += step) {
    // Stops on reaching the page being left, which is then activated again below instead of being
    // skipped over.
    if (index == active_) break;
    if (ActivateCreated(index)) return TRUE;
    if (step == 0) break;
  }
  // Nothing took over: the page that was left stays and is active again.
  if (current != nullptr) current->OnSetActive();
  return FALSE;
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (GetPage(index) == nullptr) return FALSE;
  // Before the window exists, the index is just remembered for OnInitDialog to start with.
  if (m_hWnd == nullptr) {
    startPage_ = static_cast<UINT>(index);
    return TRUE;
  }
  // Choosing the active page succeeds without calling its OnKillActive or OnSetActive.
  if (index == active_) return TRUE;
  return MoveTo(index, 0);
}

// A page not in this sheet has index -1, which the other form answers with FALSE.
BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::SetWizardButtons(DWORD flags) { SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags)); }

void CPropertySheet::PressButton(int button) { SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0); }

void CPropertySheet::SetTitle(LPCWSTR title) {
  caption_ = title;
  if (m_hWnd != nullptr) SetWindowText(title);
}

INT_PTR CPropertySheet::DoModal() {
  // Refuses a sheet that is already open or has no pages.
  if (m_hWnd != nullptr || pages_.empty()) return -1;
  // The sheet: the pages' largest size, a row of buttons under it.
  short width = 4 * kButtonWidth + 5 * kMargin;
  short height = 0;
  // The width starts at 4 * 50 + 5 * 7 = 235 and grows to the widest page. Reading every template
  // now means that a missing one returns -1 before the parent has been disabled.
  for (CPropertyPage* page : pages_) {
    auto t = PageTemplate(page->codeTemplate_, page->templateId_);
    if (!t) return -1;
    width = std::max(width, t->cx);
    height = std::max(height, t->cy);
  }
  DialogTemplate sheet;
  sheet.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  sheet.cx = width;
  // Room for the buttons is 14 + 2 * 7 = 28: pages 150 high give a sheet of 178 with its buttons
  // at 157.
  sheet.cy = static_cast<short>(height + kButtonHeight + 2 * kMargin);
  sheet.title = std::u16string(caption_.View());
  sheet.className = std::u16string(windowClass_.View());
  short y = static_cast<short>(height + kMargin);
  // Placed from the right edge: in a sheet 235 wide, Cancel is at 178, Next at 121 and Back at 71.
  // Finish shares Next's place, as one of the two is shown at a time.
  short cancelX = static_cast<short>(width - kMargin - kButtonWidth);
  short nextX = static_cast<short>(cancelX - kMargin - kButtonWidth);
  short backX = static_cast<short>(nextX - kButtonWidth);
  sheet.items = {Button(ID_WIZBACK, backX, y, u"< &Back", WS_VISIBLE),
                 Button(ID_WIZNEXT, nextX, y, u"&Next >", WS_VISIBLE | kDefPushButton),
                 Button(ID_WIZFINISH, nextX, y, u"Finish", 0),
                 Button(IDCANCEL, cancelX, y, u"Cancel", WS_VISIBLE)};

  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  // Without a usable parent the main window is taken, unless that is the sheet itself.
  if (parent == nullptr) {
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main != this) parent = main->m_hWnd;
  }
  // Remembers whether this call disabled the parent, so that one already disabled, perhaps by an
  // outer modal dialog, is not enabled at the end.
  bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
  if (enableParent) ::EnableWindow(parent, FALSE);

  auto& state = platform::ui::detail::CurrentThreadState();
  // The sheet is registered as the object being created just while its window is made. Putting the
  // former value back keeps an enclosing creation intact.
  CWnd* outer = state.creating;
  state.creating = this;
  // Reset before the window is created, since OnInitDialog activates a page during creation and
  // that page may already call EndDialog.
  endedEarly_ = false;
  m_nModalResult = -1;
  HWND hwnd = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), &sheet, parent, &AfxDlgProc, 0);
  state.creating = outer;
  INT_PTR result = -1;
  if (hwnd != nullptr && m_hWnd != nullptr && ::IsWindow(hwnd)) {
    if (endedEarly_) {
      // A page ended the sheet while it was being built: it is not shown.
      result = m_nModalResult;
    } else {
      ShowWindow(SW_SHOW);
      result = RunModalLoop();
    }
  }
  endedEarly_ = false;
  // The parent is enabled before the sheet is destroyed; otherwise the system would find it
  // disabled and could activate another program's window.
  if (enableParent && ::IsWindow(parent)) ::EnableWindow(parent, TRUE);
  if (m_hWnd != nullptr) DestroyWindow();
  active_ = -1;
  return result;
}

BOOL CPropertySheet::OnInitDialog() {
  // The stored button flags are applied before a page is activated, so a page that sets its own
  // buttons in OnSetActive has the last word.
  SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(wizardButtons_));
  // A start index beyond the last page falls back to 0. Pages that refuse are passed over going
  // forward; those before the start are not tried.
  int start = static_cast<int>(startPage_) < GetPageCount() ? static_cast<int>(startPage_) : 0;
  for (int index = start; index < GetPageCount(); ++index)
    if (ActivateCreated(index)) break;
  return TRUE;
}

// Ends the running loop, or, when the loop has not begun, leaves the result for DoModal to pick
// up. The window is just hidden here, and DoModal destroys it.
void CPropertySheet::EndDialog(int result) {
  if (m_modalRunning) {
    EndModalLoop(result);
  } else {
    m_nModalResult = result;
    endedEarly_ = true;
  }
  if (m_hWnd != nullptr) ShowWindow(SW_HIDE);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  // Just keyboard and mouse messages are offered to the dialog navigation, which works on the
  // sheet's window and so covers the active page too.
  bool input = (msg->message >= WM_KEYDOWN && msg->message <= 0x0109) ||
               (msg->message >= WM_MOUSEMOVE && msg->message <= 0x020E);
  return input && ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CPropertySheet::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  UINT code = static_cast<UINT>(nCode);
  // Commands the sheet does not handle go on to the thread object, but other notifications and ids
  // from 0xF000 up stop here.
  if ((code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) || nID >= 0xF000) return FALSE;
  CWinThread* thread = AfxGetThread();
  return thread != nullptr && thread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Next and Finish replace each other, and the default button follows. PSWIZB_BACK with
// PSWIZB_FINISH enables Back, hides Next and makes Finish the default; PSWIZB_DISABLEDFINISH shows
// Finish greyed.
LRESULT CPropertySheet::OnSetWizButtons(WPARAM, LPARAM flags) {
  wizardButtons_ = static_cast<DWORD>(flags);
  HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK);
  HWND next = ::GetDlgItem(m_hWnd, ID_WIZNEXT);
  HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH);
  if (back != nullptr) ::EnableWindow(back, (flags & PSWIZB_BACK) != 0);
  bool finishShown = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  if (finish != nullptr) {
    ::ShowWindow(finish, finishShown ? SW_SHOW : SW_HIDE);
    ::EnableWindow(finish, (flags & PSWIZB_FINISH) != 0);
  }
  if (next != nullptr) {
    ::ShowWindow(next, finishShown ? SW_HIDE : SW_SHOW);
    ::EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
  }
  ::SendMessageW(m_hWnd, DM_SETDEFID, finishShown ? ID_WIZFINISH : ID_WIZNEXT, 0);
  return 0;
}

LRESULT CPropertySheet::OnPressButton(WPARAM button, LPARAM) {
  switch (static_cast<int>(button)) {
    case PSBTN_BACK: OnBack(); break;
    case PSBTN_NEXT: OnNext(); break;
    case PSBTN_FINISH:
    case PSBTN_OK: OnFinish(); break;
    case PSBTN_CANCEL: OnCancelButton(); break;
    default: break;
  }
  return 0;
}

LRESULT CPropertySheet::OnSetCurSel(WPARAM index, LPARAM) { return SetActivePage(static_cast<int>(index)); }

LRESULT CPropertySheet::OnSetCurSelId(WPARAM, LPARAM id) {
  // An id that no page has becomes index -1, and the answer is FALSE.
  return SetActivePage(IndexOfTemplate(static_cast<UINT>(id)));
}

LRESULT CPropertySheet::OnGetCurrentPageHwnd(WPARAM, LPARAM) {
  CPropertyPage* page = GetActivePage();
  return page != nullptr ? reinterpret_cast<LRESULT>(page->m_hWnd) : 0;
}

void CPropertySheet::OnNext() {
  CPropertyPage* page = GetActivePage();
  if (page == nullptr) return;
  // Asked before MoveTo calls OnKillActive, so a page that answers -1 stays without its data
  // having been exchanged. An answer naming no page of the sheet does nothing.
  LRESULT answer = page->OnWizardNext();
  if (answer == -1) return;
  if (answer == 0)
    MoveTo(active_ + 1, 1);
  else if (int target = IndexOfTemplate(static_cast<UINT>(answer)); target >= 0)
    MoveTo(target, 1);
}

void CPropertySheet::OnBack() {
  CPropertyPage* page = GetActivePage();
  if (page == nullptr) return;
  LRESULT answer = page->OnWizardBack();
  if (answer == -1) return;
  if (answer == 0)
    MoveTo(active_ - 1, -1);
  else if (int target = IndexOfTemplate(static_cast<UINT>(answer)); target >= 0)
    MoveTo(target, -1);
}

void CPropertySheet::OnFinish() {
  CPropertyPage* page = GetActivePage();
  // OnKillActive is not called on this path, so a last page that needs its controls read must do
  // that in OnWizardFinish.
  if (page != nullptr && !page->OnWizardFinish()) return;
  EndDialog(ID_WIZFINISH);
}

void CPropertySheet::OnCancelButton() {
  CPropertyPage* page = GetActivePage();
  if (page != nullptr && !page->OnQueryCancel()) return;
  // Every page whose window exists is reset, not just the active one, because earlier pages may
  // hold changes to undo.
  for (CPropertyPage* each : pages_)
    if (each->m_hWnd != nullptr) each->OnReset();
  EndDialog(IDCANCEL);
}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
  ON_MESSAGE(WM_INITDIALOG, &CPropertySheet::HandleInitDialog)
  ON_MESSAGE(PSM_SETWIZBUTTONS, &CPropertySheet::OnSetWizButtons)
  ON_MESSAGE(PSM_PRESSBUTTON, &CPropertySheet::OnPressButton)
  ON_MESSAGE(PSM_SETCURSEL, &CPropertySheet::OnSetCurSel)
  ON_MESSAGE(PSM_SETCURSELID, &CPropertySheet::OnSetCurSelId)
  ON_MESSAGE(PSM_GETCURRENTPAGEHWND, &CPropertySheet::OnGetCurrentPageHwnd)
  ON_COMMAND(ID_WIZBACK, &CPropertySheet::OnBack)
  ON_COMMAND(ID_WIZNEXT, &CPropertySheet::OnNext)
  ON_COMMAND(ID_WIZFINISH, &CPropertySheet::OnFinish)
  ON_COMMAND(IDCANCEL, &CPropertySheet::OnCancelButton)
END_MESSAGE_MAP()
