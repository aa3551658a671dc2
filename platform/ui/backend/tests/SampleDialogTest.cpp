// A small dialog with every control kind the layer has (static text, icon
// and bitmap, push, check, radio and group box, owner-drawn button,
// single-line, password and multi-line edits, list box, report list view with
// check boxes, toolbar with an image list, tooltip, SysLink, progress bar,
// status bar), plus a tray icon and a popup menu, driven end to end by the
// test driver inside its modal loop and written as a PNG under the build
// folder (test-output/sample-dialog.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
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
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/windows/Clipboard.h"

namespace {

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
enum : int { kToolConnect = 1297, kToolInbox = 32771, kToolSent = 32772 };
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kCommandAutoConnect = 448;
constexpr COLORREF kHotColour = 0x0000C000;   // green
constexpr COLORREF kColdColour = 0x00C0C0C0;  // grey
constexpr UINT kMouseFirst = 0x0200, kMouseLast = 0x020E;  // WM_MOUSEMOVE .. WM_MOUSEHWHEEL

std::string Ascii(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

DialogItemTemplate Item(DWORD id, const char16_t* cls, DWORD style, short x, short y, short cx, short cy,
                        std::u16string text = u"") {
  DialogItemTemplate item;
  item.id = id;
  item.className = cls;
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.text = std::move(text);
  return item;
}

// Every control below the toolbar, which keeps itself along the top.
constexpr short kTop = 18;

DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 330;
  t.cy = 176 + kTop;
  t.title = u"Sample";
  t.items = {
      Item(kToolBar, TOOLBARCLASSNAMEW, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER, 0, 0, 0, 0),
      Item(100, WC_STATICW, SS_LEFT, 7, kTop + 9, 30, 8, u"Name"),
      Item(kName, WC_EDITW, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, kTop + 7, 90, 12),
      Item(102, WC_STATICW, SS_LEFT, 7, kTop + 25, 30, 8, u"PIN"),
      Item(kPin, WC_EDITW, WS_BORDER | WS_TABSTOP | ES_PASSWORD, 40, kTop + 23, 90, 12),
      Item(kIcon, WC_STATICW, SS_ICON, 140, kTop + 7, 20, 20),
      Item(kGroup, WC_BUTTONW, BS_GROUPBOX, 7, kTop + 40, 123, 50, u"Technology Preference"),
      Item(kAutomatic, WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, kTop + 51, 100, 10, u"Automatic"),
      Item(kUmts, WC_BUTTONW, BS_AUTORADIOBUTTON, 14, kTop + 63, 100, 10, u"UMTS/HSDPA Only"),
      Item(kGprs, WC_BUTTONW, BS_AUTORADIOBUTTON, 14, kTop + 75, 100, 10, u"EDGE/GPRS Only"),
      Item(kAutoConnect, WC_BUTTONW, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 7, kTop + 95, 123, 10, u"Auto Connect"),
      Item(kMore, WC_BUTTONW, BS_OWNERDRAW | WS_TABSTOP, 170, kTop + 7, 50, 14, u"More"),
      Item(kNetworks, WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 140,
           kTop + 30, 113, 50),
      Item(kMessage, WC_EDITW, ES_MULTILINE | ES_READONLY | WS_BORDER, 140, kTop + 84, 113, 30),
      Item(kProfiles, WC_LISTBOXW, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 262, kTop + 7, 61, 50),
      Item(kLogo, WC_STATICW, SS_BITMAP, 262, kTop + 62, 24, 16),
      Item(kHelpLink, WC_LINK, WS_TABSTOP, 262, kTop + 84, 61, 20, u"See the <a href=\"help\">help</a>."),
      Item(kProgress, PROGRESS_CLASSW, PBS_SMOOTH, 7, kTop + 110, 123, 8),
      Item(kApply, WC_BUTTONW, WS_TABSTOP, 7, kTop + 124, 50, 14, u"Apply"),
      Item(IDOK, WC_BUTTONW, BS_DEFPUSHBUTTON | WS_TABSTOP, 216, kTop + 124, 50, 14, u"OK"),
      Item(IDCANCEL, WC_BUTTONW, WS_TABSTOP, 273, kTop + 124, 50, 14, u"Cancel"),
      Item(kStatus, STATUSCLASSNAMEW, 0, 0, kTop + 164, 330, 12),
  };
  return t;
}

// A bitmap of 16 x 16 white cells with a square of each colour, side by side.
HBITMAP Squares(std::initializer_list<COLORREF> colours) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateBitmap(16 * static_cast<int>(colours.size()), 16, 1, 32, nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  int x = 0;
  for (COLORREF colour : colours) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    RECT square{x + 2, 2, x + 14, 14};
    RECT all{x, 0, x + 16, 16};
    HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
    ::FillRect(dc, &all, white);
    ::FillRect(dc, &square, brush);
    ::DeleteObject(white);
    ::DeleteObject(brush);
    x += 16;
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return bitmap;
}

// The test thread as the program's user-interface thread: the modal loop
// offers messages to the dialog's PreTranslateMessage through it.
class UiThread : public CWinThread {
 public:
  UiThread() {
    m_bAutoDelete = FALSE;
    AttachToCurrentThread();
  }
};

// The PIN edit takes digits only, typed or pasted, as the program's filtered
// edits do.
class PinEdit : public CWnd {
 public:
  afx_msg void OnChar(UINT ch, UINT, UINT) {
    if (ch >= u'0' && ch <= u'9') Default();
  }
  afx_msg LRESULT OnPaste(WPARAM, LPARAM) {
    bool digits = false;
    if (::OpenClipboard(m_hWnd)) {
      if (auto* text = static_cast<const WCHAR*>(::GlobalLock(::GetClipboardData(CF_UNICODETEXT)))) {
        digits = *text != 0;
        for (const WCHAR* c = text; *c != 0; ++c) digits = digits && *c >= u'0' && *c <= u'9';
        ::GlobalUnlock(::GetClipboardData(CF_UNICODETEXT));
      }
      ::CloseClipboard();
    }
    return digits ? Default() : 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PinEdit, CWnd)
  ON_WM_CHAR()
  ON_MESSAGE(WM_PASTE, &PinEdit::OnPaste)
END_MESSAGE_MAP()

// The owner-drawn button turns green while the mouse rests on it.
class HotButton : public CWnd {
 public:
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

BEGIN_MESSAGE_MAP(HotButton, CWnd)
  ON_MESSAGE(WM_MOUSEHOVER, &HotButton::OnHover)
  ON_MESSAGE(WM_MOUSELEAVE, &HotButton::OnLeave)
END_MESSAGE_MAP()

class SampleDialog : public CDialog {
 public:
  SampleDialog() { InitModalIndirect(&template_); }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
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
      item.iSubItem = 1;
      item.pszText = const_cast<LPWSTR>(rows[i][1]);
      ::SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendDlgItemMessageW(m_hWnd, kProgress, PBM_SETRANGE32, 0, 10000000);  // a 32-bit range
    SendDlgItemMessageW(m_hWnd, kStatus, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Ready"));

    // The toolbar: Connect, then the Inbox and Sent pair that checks one at a time.
    HWND bar = ::GetDlgItem(m_hWnd, kToolBar);
    images_ = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
    HBITMAP strip = Squares({RGB(0, 128, 0), RGB(0, 0, 192), RGB(192, 128, 0)});
    ::ImageList_AddMasked(images_, strip, RGB(255, 255, 255));
    ::DeleteObject(strip);
    ::SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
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
    logo_ = Squares({RGB(192, 0, 0), RGB(0, 0, 0)});
    SendDlgItemMessageW(m_hWnd, kLogo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo_));

    // A tip for the Apply button, fed with the mouse by PreTranslateMessage.
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd,
                             nullptr, nullptr, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(m_hWnd, kApply));
    tool.lpszText = const_cast<LPWSTR>(u"Save the settings");
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

    SetTimer(1, 1000, nullptr);
    return TRUE;
  }
  ~SampleDialog() override {
    ::ImageList_Destroy(images_);
    ::DeleteObject(logo_);
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (tip_ != nullptr && msg->message >= kMouseFirst && msg->message <= kMouseLast)
      ::SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    return CDialog::PreTranslateMessage(msg);
  }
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

  afx_msg void OnNameChange() { ++nameChanges; }
  afx_msg void OnTechnology(UINT id) { log.push_back("technology " + std::to_string(id)); }
  afx_msg void OnApply() {
    int answer = AfxMessageBox(u"Apply the settings?", MB_YESNO | MB_ICONQUESTION);
    log.push_back(answer == IDYES ? "apply yes" : "apply no");
  }
  afx_msg void OnMore() {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kCommandAutoConnect, u"Auto Connect");
    RECT rect{};
    more_.GetWindowRect(&rect);
    UINT command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, rect.left, rect.bottom, this);
    log.push_back("menu " + std::to_string(command));
  }
  afx_msg void OnDrawItem(int, DRAWITEMSTRUCT* item) {
    HBRUSH brush = ::CreateSolidBrush(more_.hot ? kHotColour : kColdColour);
    ::FillRect(item->hDC, &item->rcItem, brush);
    ::DeleteObject(brush);
    ::SetBkMode(item->hDC, TRANSPARENT);
    RECT text = item->rcItem;
    ::DrawTextW(item->hDC, u"More", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  afx_msg void OnNetworkChanged(NMHDR* header, LRESULT* result) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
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
    const char16_t* text = header->idFrom == kToolConnect ? u"Connect" : header->idFrom == kToolInbox ? u"Inbox" : u"Sent";
    std::copy_n(text, std::char_traits<char16_t>::length(text) + 1, info->szText);
    *result = 0;
    return TRUE;
  }
  // The Apply button's tip is a tool of this window with the button's
  // handle as id, outside any id range of the message map.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom == tip_ && header->code == TTN_SHOW) {
      WCHAR text[64] = {};
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.hwnd = m_hWnd;
      tool.uId = header->idFrom;
      tool.lpszText = text;
      ::SendMessageW(tip_, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
      log.push_back("tip " + Ascii(text));
    }
    return CDialog::OnNotify(wParam, lParam, result);
  }
  afx_msg void OnProfileChange() {
    WCHAR text[32] = {};
    auto row = SendDlgItemMessageW(m_hWnd, kProfiles, LB_GETCURSEL, 0, 0);
    SendDlgItemMessageW(m_hWnd, kProfiles, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    log.push_back("profile " + Ascii(text));
  }
  afx_msg void OnHelpLink(NMHDR* header, LRESULT* result) {
    log.push_back("link " + Ascii(reinterpret_cast<NMLINK*>(header)->item.szUrl));
    *result = 0;
  }
  afx_msg LRESULT OnTray(WPARAM id, LPARAM mouse) {
    log.push_back("tray " + std::to_string(id) + (mouse == WM_LBUTTONDBLCLK ? " double click" : " other"));
    return 0;
  }

  CString name;
  int technology = 0;
  int autoConnect = 0;
  int nameChanges = 0;
  std::vector<std::string> log;
  PinEdit pin_;
  HotButton more_;
  HIMAGELIST images_ = nullptr;
  HBITMAP logo_ = nullptr;
  HWND tip_ = nullptr;
  DialogTemplate template_ = SampleTemplate();
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SampleDialog, CDialog)
  ON_EN_CHANGE(kName, &SampleDialog::OnNameChange)
  ON_CONTROL_RANGE(BN_CLICKED, kAutomatic, kGprs, &SampleDialog::OnTechnology)
  ON_BN_CLICKED(kApply, &SampleDialog::OnApply)
  ON_BN_CLICKED(kMore, &SampleDialog::OnMore)
  ON_WM_DRAWITEM()
  ON_NOTIFY(LVN_ITEMCHANGED, kNetworks, &SampleDialog::OnNetworkChanged)
  ON_WM_TIMER()
  ON_MESSAGE(kTrayMessage, &SampleDialog::OnTray)
  ON_COMMAND(kToolConnect, &SampleDialog::OnToolConnect)
  ON_COMMAND_RANGE(kToolInbox, kToolSent, &SampleDialog::OnFolder)
  ON_NOTIFY_EX_RANGE(TTN_GETDISPINFOW, 0, 0xFFFF, &SampleDialog::OnToolTipText)
  ON_LBN_SELCHANGE(kProfiles, &SampleDialog::OnProfileChange)
  ON_NOTIFY(NM_CLICK, kHelpLink, &SampleDialog::OnHelpLink)
END_MESSAGE_MAP()

CString Text(HWND dialog, int id) {
  WCHAR text[128] = {};
  ::GetDlgItemTextW(dialog, id, text, 128);
  return CString(text);
}

TEST(SampleDialog, EveryControlKindDrivenEndToEndAndRenderedToPng) {
  platform::time::VirtualTimeScope virtualTime;
  platform::ui::RegisterControlClasses();
  platform::ui::TestDriver driver;
  UiThread thread;
  SampleDialog dialog;
  const auto png = std::filesystem::path(WH_TEST_OUTPUT_DIR) / "sample-dialog.png";
  std::filesystem::remove(png);

  driver.Then([&] {
    HWND d = dialog.m_hWnd;
    EXPECT_TRUE(driver.backend().IsShown(d));
    ASSERT_TRUE(driver.Type(d, kName, u"Wanderhawk"));
    ASSERT_TRUE(driver.Type(d, kPin, u"12a34"));
    ASSERT_TRUE(driver.Paste(d, kPin, u"5x"));  // refused: not all digits
    ASSERT_TRUE(driver.Paste(d, kPin, u"56"));
    EXPECT_EQ(Text(d, kPin), CString(u"123456"));

    ASSERT_TRUE(driver.Click(d, kUmts));
    ASSERT_TRUE(driver.Click(d, kAutoConnect));
    ASSERT_TRUE(driver.CheckRow(d, kNetworks, 1, true));
    ASSERT_TRUE(driver.SelectListViewRow(d, kNetworks, 1));
    EXPECT_EQ(Text(d, kMessage), CString(u"Selected: Operator B"));
    WCHAR status[64] = {};
    ::SendDlgItemMessageW(d, kStatus, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_EQ(CString(status), CString(u"Operator B"));

    for (int second = 0; second < 3; ++second) driver.AdvanceClock(1000);
    EXPECT_EQ(::SendDlgItemMessageW(d, kProgress, PBM_GETPOS, 0, 0), 3000000);

    driver.AnswerNextMessageBox(IDYES);
    ASSERT_TRUE(driver.Click(d, kApply));
    driver.ChooseNextMenuCommand(kCommandAutoConnect);
    ASSERT_TRUE(driver.Click(d, kMore));

    ASSERT_TRUE(driver.ClickToolBarButton(d, kToolBar, kToolConnect));
    ASSERT_TRUE(driver.ClickToolBarButton(d, kToolBar, kToolSent));
    HWND bar = ::GetDlgItem(d, kToolBar);
    EXPECT_TRUE(::SendMessageW(bar, TB_ISBUTTONCHECKED, kToolSent, 0));
    EXPECT_FALSE(::SendMessageW(bar, TB_ISBUTTONCHECKED, kToolInbox, 0));
    ASSERT_TRUE(driver.SelectListBoxRow(d, kProfiles, 1));
    EXPECT_EQ(::SendDlgItemMessageW(d, kProfiles, LB_GETCURSEL, 0, 0), 1);
    ASSERT_TRUE(driver.ClickLink(d, kHelpLink, 0));

    // The tip shows once the mouse has rested on Apply for the initial delay.
    ASSERT_TRUE(driver.Hover(d, kApply));
    EXPECT_FALSE(::IsWindowVisible(dialog.tip_));
    driver.AdvanceClock(500);
    EXPECT_TRUE(::IsWindowVisible(dialog.tip_));
    ASSERT_TRUE(driver.Leave(d, kApply));

    NOTIFYICONDATAW icon{};
    icon.cbSize = NOTIFYICONDATAW_V3_SIZE;
    icon.hWnd = d;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    std::copy_n(u"Sample", 7, icon.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    ASSERT_TRUE(driver.TrayEvent(d, 1, WM_LBUTTONDBLCLK));
    EXPECT_EQ(driver.backend().TrayIcon(d, 1)->tip, u"Sample");
    Shell_NotifyIconW(NIM_DELETE, &icon);

    ASSERT_TRUE(driver.Hover(d, kMore));
    HDC dc = ::GetDC(dialog.more_.m_hWnd);
    EXPECT_EQ(::GetPixel(dc, 2, 2), kHotColour);  // the owner drew the hot face
    ::ReleaseDC(dialog.more_.m_hWnd, dc);

    EXPECT_TRUE(driver.SaveWindowAsPng(d, png));
    ASSERT_TRUE(driver.Click(d, IDOK));
  });

  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(driver.backend().IsShown(dialog.m_hWnd));
  EXPECT_EQ(dialog.name, CString(u"Wanderhawk"));
  EXPECT_EQ(dialog.nameChanges, 11);  // the text written at initialisation, then one per character typed
  EXPECT_EQ(dialog.technology, 1);
  EXPECT_EQ(dialog.autoConnect, BST_CHECKED);
  EXPECT_EQ(dialog.log,
            (std::vector<std::string>{"technology 112", "row 1 ticked 1", "apply yes", "menu 448", "toolbar connect",
                                      "folder sent", "profile WAP", "link help", "tip Save the settings",
                                      "tray 1 double click"}));
  EXPECT_EQ(driver.backend().UnansweredMessageBoxes(), 0);
  EXPECT_EQ(driver.backend().Stalls(), 0);

  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
