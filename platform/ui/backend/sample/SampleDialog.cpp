/*
 * Builds the template for the sample dialog, paints the small bitmaps it shows and ties window
 * messages to the handlers declared in the header. The template is plain data made before the
 * window exists; the dialog manager later creates the controls from it in list order. The message
 * maps route notifications to SampleDialog by control or command id, while PinEdit and HotButton
 * handle messages of the controls they are attached to in OnInitDialog. A changed id must
 * therefore still match the template, the maps and that setup.
 */
#include "platform/ui/backend/sample/SampleDialog.h"

#include <algorithm>
#include <string>

namespace platform::ui::sample {

namespace {

// Adds WS_CHILD and WS_VISIBLE to every item, so callers pass just the styles that differ.
// Positions and sizes are in dialog units.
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

}  // namespace

// Works on UTF-16 units, so a character stored as a surrogate pair gives two question marks.
std::string Ascii(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 330;
  t.cy = 176 + kTop;
  t.title = u"Sample";
  // List order is tab order and also bounds the radio group: WS_GROUP on kAutomatic opens it and
  // WS_GROUP on kAutoConnect ends it. The three radio buttons must stay together there for
  // DDX_Radio to number them 0, 1 and 2.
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

// The caller owns the returned bitmap and must delete it. Three colours give a bitmap of 48 x 16
// pixels.
HBITMAP Squares(std::initializer_list<COLORREF> colours) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateBitmap(16 * static_cast<int>(colours.size()), 16, 1, 32, nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  int x = 0;
  for (COLORREF colour : colours) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    // The right and bottom edges of a RECT are exclusive, so this is a 12 x 12 square with a white
    // margin of 2 pixels in its cell. In the second cell it covers x from 18 to 29.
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
  // The bitmap has been selected out of the device context by now, as it must be before its new
  // owner can use it in another one or delete it.
  return bitmap;
}

BEGIN_MESSAGE_MAP(PinEdit, CWnd)
  ON_WM_CHAR()
  ON_MESSAGE(WM_PASTE, &PinEdit::OnPaste)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(HotButton, CWnd)
  ON_MESSAGE(WM_MOUSEHOVER, &HotButton::OnHover)
  ON_MESSAGE(WM_MOUSELEAVE, &HotButton::OnLeave)
END_MESSAGE_MAP()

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

}  // namespace platform::ui::sample
