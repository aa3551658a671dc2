// A small dialog with every control kind the user-interface layer has
// (static text, icon and bitmap; push, check, radio, group box and
// owner-drawn buttons; single-line, password and multi-line edits; list box;
// report list view with check boxes; toolbar with an image list; tooltip;
// SysLink; progress bar; status bar), a popup menu, a message box and a
// timer. Its handlers write what they saw to `log`. The headless tests drive
// it end to end, the GTK tests compare it on screen with its headless
// picture, and wh_ui_demo shows it to a person.
#pragma once

#include <string>
#include <vector>

#include "platform/core/CString.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/windows/Dialogs.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/ListBox.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/controls/SysLink.h"
#include "platform/ui/controls/ToolBar.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/framework/CDataExchange.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"

namespace platform::ui::sample {

// The ids from kAutomatic to kGprs must stay consecutive, with no other button between them: the
// message map sends clicks on that whole range to OnTechnology.
enum : int {
  kName = 101,
  kPin = 103,
  kIcon = 104,
  kGroup = 110,
  kAutomatic = 111,
  kUmts = 112,
  kGprs = 113,
  kAutoConnect = 120,
  kMore = 130,
  kNetworks = 140,
  kMessage = 150,
  kProgress = 160,
  kApply = 170,
  kStatus = 180,
  kToolBar = 190,
  kProfiles = 200,
  kLogo = 210,
  kHelpLink = 220,
};
// kToolInbox and kToolSent are the two ends of the command range that OnFolder handles, so an id
// put between them would reach it too.
enum : int { kToolConnect = 1297, kToolInbox = 32771, kToolSent = 32772 };
// Messages from WM_APP up are free for the program's own use, clear of the system's and the
// control classes' numbers.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kCommandAutoConnect = 448;
// A COLORREF holds its bytes as 0x00BBGGRR, so the middle byte is green: 0xC0 is 192 of 255.
constexpr COLORREF kHotColour = 0x0000C000;   // green
constexpr COLORREF kColdColour = 0x00C0C0C0;  // grey
constexpr UINT kMouseFirst = 0x0200, kMouseLast = 0x020E;  // WM_MOUSEMOVE .. WM_MOUSEHWHEEL

// The dialog's template (dialog units), every control below the toolbar.
DialogTemplate SampleTemplate();
// A bitmap of 16 x 16 white cells with a square of each colour, side by side.
HBITMAP Squares(std::initializer_list<COLORREF> colours);
// The text with every character past ASCII as '?'.
std::string Ascii(const WCHAR* text);

// The PIN edit takes digits only, typed or pasted, as the program's filtered
// edits do.
class PinEdit : public CWnd {
 public:
  // Default() hands the current message on to the edit's own procedure. For other characters it
  // isn't called, so the edit never sees them: typing 12a34 leaves 1234.
  afx_msg void OnChar(UINT ch, UINT, UINT) {
    if (ch >= u'0' && ch <= u'9') Default();
  }
  // A paste is taken whole or refused whole. With 56 on the clipboard the edit gets the message;
  // with 5x it doesn't, and no part of the text is inserted. A clipboard that can't be opened or
  // holds no text also counts as a refusal.
  afx_msg LRESULT OnPaste(WPARAM, LPARAM) {
    bool digits = false;
    if (::OpenClipboard(m_hWnd)) {
      if (auto* text = static_cast<const WCHAR*>(::GlobalLock(::GetClipboardData(CF_UNICODETEXT)))) {
        // Empty text starts as false, and the loop below can only turn true into false, so it is
        // refused as well.
        digits = *text != 0;
        for (const WCHAR* c = text; *c != 0; ++c) digits = digits && *c >= u'0' && *c <= u'9';
        ::GlobalUnlock(::GetClipboardData(CF_UNICODETEXT));
      }
      ::CloseClipboard();
    }
    // The clipboard is closed before this point because the edit's own paste has to open it again.
    return digits ? Default() : 0;
  }
  DECLARE_MESSAGE_MAP()
};


// The owner-drawn button turns green while the mouse rests on it.
class HotButton : public CWnd {
 public:
  // The new colour appears with the repaint that Invalidate asks for: the button's parent then
  // gets a draw request, and SampleDialog::OnDrawItem picks the colour from `hot`.
  afx_msg LRESULT OnHover(WPARAM, LPARAM) {
    hot = true;
    Invalidate();
    return 0;
  }
  afx_msg LRESULT OnLeave(WPARAM, LPARAM) {
    hot = false;
    Invalidate();
    return 0;
  }
  bool hot = false;
  DECLARE_MESSAGE_MAP()
};


// Data members are public so that a test can read the results and the log after the dialog has
// closed. The pictures and the tooltip are made in OnInitDialog, so their handles stay null until
// the dialog's window exists.
class SampleDialog : public CDialog {
 public:
  // template_ is a member with an initialiser, so it is filled before this body runs, and its
  // address stays valid as long as the dialog object does.
  SampleDialog() { InitModalIndirect(&template_); }

  // The base class runs first; the setup after it relies on the controls of the template being
  // there. The list view, toolbar and list box start out empty, so their contents are added here
  // by message.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // From here on the two controls' messages pass through the maps of PinEdit and HotButton
    // before the controls' own procedures.
    pin_.SubclassDlgItem(kPin, this);
    more_.SubclassDlgItem(kMore, this);
    SendDlgItemMessageW(m_hWnd, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)),
                        0);
    HWND list = ::GetDlgItem(m_hWnd, kNetworks);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                   LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char16_t* columns[] = {u"Network", u"Type"};
    for (int i = 0; i < 2; ++i) {
      LVCOLUMNW column{};
      // The mask names the fields the list view should read; a field that is set but not named
      // here would be ignored.
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.cx = 80;
      column.pszText = const_cast<LPWSTR>(columns[i]);
      ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    const char16_t* rows[][2] = {{u"Operator A", u"UMTS"}, {u"Operator B", u"GPRS"}};
    for (int i = 0; i < 2; ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(rows[i][0]);
      ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // LVM_INSERTITEMW creates the row with its first column; the other column is a subitem that
      // can be set only once the row exists.
      item.iSubItem = 1;
      item.pszText = const_cast<LPWSTR>(rows[i][1]);
      ::SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The older PBM_SETRANGE packs both limits into 16 bits each, too few for 10000000. OnTimer
    // adds 1000000 a tick, so ten ticks fill the bar.
    SendDlgItemMessageW(m_hWnd, kProgress, PBM_SETRANGE32, 0, 10000000);  // a 32-bit range
    SendDlgItemMessageW(m_hWnd, kStatus, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Ready"));

    // The toolbar: Connect, then the Inbox and Sent pair that checks one at a time.
    HWND bar = ::GetDlgItem(m_hWnd, kToolBar);
    // ILC_MASK gives the list a mask, which ImageList_AddMasked needs to turn the white margin of
    // each picture transparent.
    images_ = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
    // The strip is 48 pixels wide and the list cuts it into three images of 16, numbered 0 to 2
    // from the left. The list keeps its own copy, so the strip can be deleted at once.
    HBITMAP strip = Squares({RGB(0, 128, 0), RGB(0, 0, 192), RGB(192, 128, 0)});
    ::ImageList_AddMasked(images_, strip, RGB(255, 255, 255));
    ::DeleteObject(strip);
    ::SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    // The first field is the image index. The two TBSTYLE_CHECKGROUP buttons stand side by side,
    // so pressing Sent releases Inbox, which starts checked. The separator counts as one of the
    // four buttons added.
    TBBUTTON buttons[] = {
        {0, kToolConnect, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, -1},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, -1},
        {1, kToolInbox, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECKGROUP, {}, 0, -1},
        {2, kToolSent, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, -1},
    };
    ::SendMessageW(bar, TB_ADDBUTTONSW, 4, reinterpret_cast<LPARAM>(buttons));

    const char16_t* profiles[] = {u"Internet", u"WAP", u"Company"};
    for (const char16_t* profile : profiles)
      SendDlgItemMessageW(m_hWnd, kProfiles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(profile));
    // Two colours give a bitmap of 32 x 16 pixels. The static control shows it without owning it,
    // so the dialog keeps the handle and frees it in the destructor.
    logo_ = Squares({RGB(192, 0, 0), RGB(0, 0, 0)});
    SendDlgItemMessageW(m_hWnd, kLogo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo_));

    // A tip for the Apply button, fed with the mouse by PreTranslateMessage.
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd,
                             nullptr, nullptr, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With TTF_IDISHWND the tool's id is a window handle instead of a number, and the tool covers
    // that whole window. `hwnd` is the window told when the tip shows, which leads to OnNotify.
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(m_hWnd, kApply));
    tool.lpszText = const_cast<LPWSTR>(u"Save the settings");
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

    // Timer 1 fires once a second and drives the progress bar through OnTimer until OnOK stops it.
    SetTimer(1, 1000, nullptr);
    // TRUE leaves it to the dialog manager to set the first focus.
    return TRUE;
  }
  // The image list and the logo are freed here because the controls showing them don't own them.
  // If OnInitDialog never ran, both handles are still null and there is nothing to free.
  ~SampleDialog() override {
    ::ImageList_Destroy(images_);
    ::DeleteObject(logo_);
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // The tool was added without TTF_SUBCLASS, so the tooltip sees mouse messages only if they are
    // relayed. Both bounds are inclusive, and the handle is null until OnInitDialog has made the
    // tip.
    if (tip_ != nullptr && msg->message >= kMouseFirst && msg->message <= kMouseLast)
      ::SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    return CDialog::PreTranslateMessage(msg);
  }
  // Runs in both directions, filling the controls at the start and the members at the end.
  // DDV_MaxChars must come straight after the exchange of the field it checks. DDX_Radio is given
  // the first button of the group and stores a position, so kUmts gives 1, not 112.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kName, name);
    DDV_MaxChars(dx, name, 12);
    DDX_Radio(dx, kAutomatic, technology);
    DDX_Check(dx, kAutoConnect, autoConnect);
  }
  void OnOK() override {
    KillTimer(1);
    CDialog::OnOK();
  }

  // Counts changes made by the program as well as by typing: filling the edit at the start and
  // then typing ten characters gives 11.
  afx_msg void OnNameChange() { ++nameChanges; }
  afx_msg void OnTechnology(UINT id) { log.push_back("technology " + std::to_string(id)); }
  afx_msg void OnApply() {
    int answer = AfxMessageBox(u"Apply the settings?", MB_YESNO | MB_ICONQUESTION);
    // Any answer other than IDYES is logged as no.
    log.push_back(answer == IDYES ? "apply yes" : "apply no");
  }
  afx_msg void OnMore() {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kCommandAutoConnect, u"Auto Connect");
    RECT rect{};
    more_.GetWindowRect(&rect);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message, so
    // the map needs no entry for it; a menu closed without a choice gives 0. The window rectangle
    // is in screen coordinates, as the menu expects, and puts the menu right below the button.
    UINT command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, rect.left, rect.bottom, this);
    log.push_back("menu " + std::to_string(command));
  }
  afx_msg void OnDrawItem(int, DRAWITEMSTRUCT* item) {
    // kMore is the template's one owner-drawn control, so the colour can come from more_ without
    // looking at the item's id.
    HBRUSH brush = ::CreateSolidBrush(more_.hot ? kHotColour : kColdColour);
    ::FillRect(item->hDC, &item->rcItem, brush);
    ::DeleteObject(brush);
    ::SetBkMode(item->hDC, TRANSPARENT);
    RECT text = item->rcItem;
    ::DrawTextW(item->hDC, u"More", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  afx_msg void OnNetworkChanged(NMHDR* header, LRESULT* result) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Moving the selection also reports the row that lost it. Requiring the selected bit to be new
    // lets through just the row that gained it.
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
        !(change->uOldState & LVIS_SELECTED)) {
      WCHAR text[64] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = 64;
      ::SendDlgItemMessageW(m_hWnd, kNetworks, LVM_GETITEMTEXTW, static_cast<WPARAM>(change->iItem),
                            reinterpret_cast<LPARAM>(&item));
      SendDlgItemMessageW(m_hWnd, kStatus, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text));
      SetDlgItemText(kMessage, (CString(u"Selected: ") + text).GetString());
    }
    // The check box is kept as a state image number in bits 12 to 15, where 1 is clear and 2 is
    // ticked. A tick on row 1 changes 0x1000 to 0x2000, which shifts down to 2 and is logged as
    // "row 1 ticked 1".
    if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
      log.push_back("row " + std::to_string(change->iItem) + " ticked " +
                    std::to_string(((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2));
    *result = 0;
  }
  afx_msg void OnTimer(UINT_PTR) {
    SendDlgItemMessageW(m_hWnd, kProgress, PBM_DELTAPOS, 1000000, 0);
  }
  afx_msg void OnToolConnect() { log.push_back("toolbar connect"); }
  afx_msg void OnFolder(UINT id) { log.push_back(id == kToolSent ? "folder sent" : "folder inbox"); }
  afx_msg BOOL OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // The toolbar asks for its tips by command id, so the buttons need no text of their own. An id
    // that is neither Connect nor Inbox gets Sent.
    const char16_t* text = header->idFrom == kToolConnect ? u"Connect" : header->idFrom == kToolInbox ? u"Inbox" : u"Sent";
    // The added 1 copies the terminating zero too, so Connect takes eight units of the szText
    // buffer.
    std::copy_n(text, std::char_traits<char16_t>::length(text) + 1, info->szText);
    *result = 0;
    return TRUE;
  }
  // The Apply button's tip is a tool of this window with the button's
  // handle as id, outside any id range of the message map.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A check on tip_ is needed because the toolbar's own tips send notifications here as well.
    if (header->hwndFrom == tip_ && header->code == TTN_SHOW) {
      WCHAR text[64] = {};
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      // The window and id must be the pair given when the tool was added, or the tooltip won't
      // find the tool and the text stays empty.
      tool.hwnd = m_hWnd;
      tool.uId = header->idFrom;
      tool.lpszText = text;
      ::SendMessageW(tip_, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
      log.push_back("tip " + Ascii(text));
    }
    // The base class still gets each notification, tips included; without this call the ON_NOTIFY
    // entries of the map would not run.
    return CDialog::OnNotify(wParam, lParam, result);
  }
  afx_msg void OnProfileChange() {
    WCHAR text[32] = {};
    auto row = SendDlgItemMessageW(m_hWnd, kProfiles, LB_GETCURSEL, 0, 0);
    SendDlgItemMessageW(m_hWnd, kProfiles, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    log.push_back("profile " + Ascii(text));
  }
  afx_msg void OnHelpLink(NMHDR* header, LRESULT* result) {
    // szUrl holds the href of the clicked link, not the text shown for it.
    log.push_back("link " + Ascii(reinterpret_cast<NMLINK*>(header)->item.szUrl));
    *result = 0;
  }
  // The icon's id comes in the first parameter and the mouse message in the second. A double click
  // on icon 1 is logged as "tray 1 double click".
  afx_msg LRESULT OnTray(WPARAM id, LPARAM mouse) {
    log.push_back("tray " + std::to_string(id) + (mouse == WM_LBUTTONDBLCLK ? " double click" : " other"));
    return 0;
  }

  CString name;
  // Position in the radio group, so 0 selects Automatic when the dialog opens.
  int technology = 0;
  int autoConnect = 0;
  int nameChanges = 0;
  // One entry per event, in the order the handlers ran; tests compare the whole list, so an extra
  // entry or another order counts.
  std::vector<std::string> log;
  PinEdit pin_;
  HotButton more_;
  HIMAGELIST images_ = nullptr;
  HBITMAP logo_ = nullptr;
  // The dialog's window owns the tooltip window, so the system destroys it along with the dialog.
  HWND tip_ = nullptr;
  DialogTemplate template_ = SampleTemplate();
  DECLARE_MESSAGE_MAP()
};


}  // namespace platform::ui::sample
