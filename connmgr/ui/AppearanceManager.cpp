/*
 * Moves, sizes, shows and hides the dialog's controls by id and then fits the window around them.
 * Initialize records the template positions before anything moves, and later passes start from
 * those instead of from wherever a control last stood. SetTechnologySelectionVisible rearranges
 * the areas, Layout fits texts and measures the full and compact window, and ShowSettings switches
 * between the two. The order runs from flags to control positions, then the window size, then the
 * status bar, because each step reads what the one before it left behind.
 */
#include "connmgr/ui/AppearanceManager.h"

#include <algorithm>

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/Settings.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/StaticRegular.h"
#include "platform/ui/gdi/Gdi.h"
#include "support/XLog.h"

namespace {

constexpr UINT IDS_SHOW_SETTINGS = 135;
constexpr UINT IDS_HIDE_SETTINGS = 136;
constexpr UINT IDS_SAVE_APN = 138;

constexpr int IDC_VERTICAL_DELIMITER = 1003;
constexpr int IDC_UPPER_DELIMITER = 1009;
constexpr int IDC_USER_NAME_CAPTION = 1022;
constexpr int IDC_PASSWORD_CAPTION = 1024;
constexpr int IDC_APN_CAPTION = 1014;
constexpr int kSeparators[] = {1026, 1027, 1028};

// A zero ends each UINT table, and the loops here walk until they meet it. The int arrays have no
// such end mark and are walked by their length.
constexpr UINT kApnGroup[] = {1014, 1015, 1029, 1016, 0};
constexpr UINT kUserNameRows[] = {1022, 1023, 1024, 1025, 0};
constexpr UINT kPinArea[] = {1003, 1009, 1020, 1010, 1011, 1012, 0};
constexpr UINT kPinAreaWithChange[] = {1003, 1009, 1020, 1010, 1011, 1012, 1037, 0};
constexpr UINT kTechnologyArea[] = {1004, 1005, 1006, 1008, 0};
// PlaceStatusBar takes the left edge of the whole line from the first id, so that entry has to
// stay in front.
constexpr UINT kStatisticsLine[] = {1036, 1032, 1072, 1033, 1073, 1034, 1074, 1035, 1075, 0};
// These are the ids that move with the PIN area. Unlike kPinArea they leave out the delimiters
// 1003 and 1009: the first is placed separately by GetVerticalDelimiterRect, the second stays put
// as a reference for the logo and the compact height.
constexpr UINT kPinControls[] = {1010, 1011, 1012, 0};
constexpr UINT kPinControlsWithChange[] = {1010, 1011, 1012, 1037, 0};
constexpr UINT kProfileArea[] = {1022, 1023, 1024, 1025, 1014, 1015, 1029, 1016, 1026, 1027, 1028, 0};
constexpr UINT kLowerDelimiters[] = {1013, 1021, 0};
constexpr int kTechnologyRadios[] = {IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_UMTS, IDC_TECHNOLOGY_GPRS};
constexpr int kProfileEdits[] = {IDC_USER_NAME, IDC_PASSWORD, IDC_APN};

constexpr int kStatisticsHeight = 22;

CSettings& Settings() { return CSettings::GetInstance(); }
const UINT* PinArea() { return Settings().GetPinChangeSupported() ? kPinAreaWithChange : kPinArea; }
const UINT* PinControls() { return Settings().GetPinChangeSupported() ? kPinControlsWithChange : kPinControls; }
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

CAppearanceManager::CAppearanceManager(CDlgMain* dialog) : m_pDlg(dialog) {}

// A missing control gives an all-zero rectangle, and MoveItem ignores a missing control, so
// callers can read, change and write back without testing each id. Hidden controls still report
// their real place.
RECT CAppearanceManager::ItemRect(int id) const {
  RECT rect{};
  if (CWnd* item = m_pDlg->GetDlgItem(id)) {
    item->GetWindowRect(&rect);
    m_pDlg->ScreenToClient(&rect);
  }
  return rect;
}

void CAppearanceManager::MoveItem(int id, const RECT& rect) {
  if (CWnd* item = m_pDlg->GetDlgItem(id)) item->MoveWindow(rect.left, rect.top, Width(rect), Height(rect));
}

// Measures in the control's own font, since a fresh device context starts with the system font and
// would give other widths. Without a control font the measurement goes on in that default. The
// text must not be null.
SIZE CAppearanceManager::GetTextExtent(CWnd* window, const WCHAR* text) const {
  SIZE size{};
  HDC dc = window != nullptr ? ::GetDC(window->m_hWnd) : nullptr;
  if (dc == nullptr) {
    XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::GetTextExtent, Invalid window or device context.");
    return size;
  }
  auto font = reinterpret_cast<HFONT>(::SendMessageW(window->m_hWnd, WM_GETFONT, 0, 0));
  if (font == nullptr) XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::GetTextExtent, GetFont: NOK.");
  HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
  std::u16string_view view(text);
  ::GetTextExtentPoint32W(dc, text, static_cast<int>(view.size()), &size);
  // The old font goes back before the context is released, so the control's font is not left
  // selected in it.
  if (old != nullptr) ::SelectObject(dc, old);
  ::ReleaseDC(window->m_hWnd, dc);
  return size;
}

// The settings must have automatic profiles, GetAutoProfiles must be off, and the table must hold
// an entry for the card's IMSI. The two settings are tested first, so the lookup is skipped when
// they already rule the offer out.
BOOL CAppearanceManager::AutomaticProfileOffered() const {
  if (!Settings().HasAutoProfiles() || Settings().GetAutoProfiles()) return FALSE;
  return CAutoProfiles::GetInstance().Lookup(CachedCorvex::GetInstance().GetDiagnostics().imsi).has_value();
}

void CAppearanceManager::Initialize(BOOL basicViewOnly, BOOL technologyVisible, BOOL userNamePassword,
                                    int delimiterHeight, BOOL statistics) {
  // The flags are stored first because SetTechnologySelectionVisible and everything it calls
  // branch on them.
  m_nDelimiterHeight = delimiterHeight;
  m_bBasicViewOnly = basicViewOnly;
  m_bUserNamePassword = userNamePassword;
  m_bStatistics = statistics;
  // Without a logo control m_ptLogo keeps its default of (12, 7).
  if (m_pDlg->GetDlgItem(IDC_LOGO) != nullptr) {
    RECT logo = ItemRect(IDC_LOGO);
    m_ptLogo = {logo.left, logo.top};
  }
  m_pDlg->ShowDlgItems(kStatisticsLine, statistics);
  // These three corners must be read before the first move below; afterwards the template
  // positions could no longer be recovered from the controls.
  RECT technology = ItemRect(IDC_TECHNOLOGY_CAPTION);
  RECT pin = ItemRect(IDC_PIN_CAPTION);
  RECT profile = ItemRect(IDC_USER_NAME_CAPTION);
  m_ptTechnology = {technology.left, technology.top};
  m_ptPin = {pin.left, pin.top};
  m_ptProfile = {profile.left, profile.top};
  // No relayout yet: m_rcFull is still all zero, and ResizeWindow would take the window size from
  // it. Layout measures it next.
  SetTechnologySelectionVisible(technologyVisible, FALSE);
  Layout();
}

void CAppearanceManager::Layout() {
  PlaceLogo();

  // The toggle fits the wider of its two texts.
  if (CWnd* toggle = m_pDlg->GetDlgItem(IDC_TOGGLE_SETTINGS)) {
    CString hide = CDlgBase::LoadString(IDS_HIDE_SETTINGS);
    CString show = CDlgBase::LoadString(IDS_SHOW_SETTINGS);
    // The extra 20 pixels are room beside the text. With texts of 90 and 84 pixels the toggle
    // needs 110; a narrower one grows to the left with its right edge fixed, and a wider one is
    // left alone.
    int width = std::max(GetTextExtent(toggle, hide.GetString()).cx, GetTextExtent(toggle, show.GetString()).cx) + 20;
    RECT rect = ItemRect(IDC_TOGGLE_SETTINGS);
    if (Width(rect) < width) {
      rect.left = rect.right - width;
      MoveItem(IDC_TOGGLE_SETTINGS, rect);
    }
  }
  AdjustTechnologySelectionMode();
  if (m_bBasicViewOnly) {
    if (CWnd* toggle = m_pDlg->GetDlgItem(IDC_TOGGLE_SETTINGS)) toggle->ShowWindow(SW_HIDE);
  }
  // AdjustApn comes first because AdjustProfile lines the edits up from the place where the APN
  // caption ends up.
  if (!m_bUserNamePassword) AdjustApn();
  AdjustProfile();

  // The window must still have its full height here, as this size becomes the one for the open
  // panel. ShowSettings at the end is what shrinks it.
  m_pDlg->GetWindowRect(&m_rcFull);
  m_rcCompact = m_rcFull;
  CStatusBarDv& bar = m_pDlg->GetStatusBar();
  if (m_pDlg->GetDlgItem(IDC_UPPER_DELIMITER) != nullptr && bar.m_hWnd != nullptr) {
    RECT barRect{};
    bar.GetWindowRect(&barRect);
    m_pDlg->ScreenToClient(&barRect);
    // The compact window loses everything between the upper delimiter and the status bar. With the
    // delimiter at 50 and the bar at 250 it is 200 pixels lower than the full one.
    m_rcCompact.bottom -= barRect.top - ItemRect(IDC_UPPER_DELIMITER).top;
  }
  // Taken off after the copy to m_rcCompact, which has already lost the statistics line with the
  // rest; ResizeWindow adds the line back to the compact height when it is in use.
  if (!m_bStatistics) m_rcFull.bottom -= kStatisticsHeight;
  // Centred at full size, before the panel closes. ResizeWindow keeps the top left corner, so
  // opening the panel later extends the window downwards within that centred place.
  m_pDlg->CenterWindow();
  ShowSettings(FALSE);
}

void CAppearanceManager::AdjustTechnologySelectionMode() {
  CWnd* caption = m_pDlg->GetDlgItem(IDC_TECHNOLOGY_CAPTION);
  if (caption == nullptr) return;
  // A caption wrapped to two lines pushes the radios down.
  RECT captionRect = ItemRect(IDC_TECHNOLOGY_CAPTION);
  RECT first = ItemRect(IDC_TECHNOLOGY_AUTOMATIC);
  if (captionRect.bottom > first.top) {
    int down = captionRect.bottom - first.top;
    for (int id : kTechnologyRadios) {
      RECT rect = ItemRect(id);
      ::OffsetRect(&rect, 0, down);
      MoveItem(id, rect);
    }
  }
  // Radios whose texts would reach the delimiter grow to the left instead:
  // the delimiter between the technology and PIN areas, where it stands while
  // the technology area shows (a card may offer the area only later).
  int widest = 0;
  for (int id : kTechnologyRadios) {
    CString text;
    m_pDlg->GetDlgItemText(id, text);
    widest = std::max(widest, static_cast<int>(GetTextExtent(caption, text.GetString()).cx));
  }
  // The 18 pixels allow for the radio button's mark beside its text.
  int width = widest + 18;
  RECT delimiter = GetVerticalDelimiterRect();
  if (!m_bTechnologyVisible) {
    RECT client{};
    m_pDlg->GetClientRect(&client);
    delimiter.left = Width(client) / 2 - 1;
  }
  first = ItemRect(IDC_TECHNOLOGY_AUTOMATIC);
  if (first.left + width >= delimiter.left) {
    // Example: left 30 and width 150 reach 180, and a delimiter at 168 gives an overlap of 12. The
    // left edge moves by 12 + 14 to 4, so the text ends at 154, 14 pixels short of the delimiter.
    // The right edge stays, and the left one stops at 0.
    int overlap = first.left + width - delimiter.left;
    for (int id : kTechnologyRadios) {
      RECT rect = ItemRect(id);
      rect.left = std::max(0L, static_cast<long>(rect.left - (overlap + 14)));
      MoveItem(id, rect);
    }
  }
}

// With the technology area shown, the delimiter is two pixels wide around the middle of the client
// area. Otherwise its place follows from the PIN controls, so these must already stand where they
// belong when this is called.
RECT CAppearanceManager::GetVerticalDelimiterRect() const {
  RECT result{168, 60, 170, 170};
  CWnd* delimiter = m_pDlg->GetDlgItem(IDC_VERTICAL_DELIMITER);
  if (delimiter == nullptr) {
    XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::GetVerticalDelimiterRect, GetDlgItem: %d.", IDC_VERTICAL_DELIMITER);
    return result;
  }
  RECT own = ItemRect(IDC_VERTICAL_DELIMITER);
  if (m_bTechnologyVisible) {
    RECT client{};
    m_pDlg->GetClientRect(&client);
    int middle = Width(client) / 2;
    return RECT{middle - 1, own.top, middle + 1, own.bottom};
  }
  // Beside the PIN controls: 16 pixels right of the end of their texts.
  CWnd* caption = m_pDlg->GetDlgItem(IDC_PIN_CAPTION);
  // Stays at -1 when no PIN control exists, which selects the fixed fallback rectangle below.
  int right = -1;
  for (const UINT* id = PinControls(); *id != 0; ++id) {
    CWnd* control = m_pDlg->GetDlgItem(static_cast<int>(*id));
    if (control == nullptr) {
      XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::GetVerticalDelimiterRect, GetDlgItem: %d.", *id);
      continue;
    }
    CString text;
    control->GetWindowText(text);
    RECT rect = ItemRect(static_cast<int>(*id));
    // Example: a control at left 12 with a text of 100 pixels ends at 118, which puts the
    // delimiter at 134. The text is measured, not the control, as the control may be wider than
    // its text.
    right = std::max(right, static_cast<int>(rect.left + GetTextExtent(caption, text.GetString()).cx + 6));
  }
  if (right < 0) return result;
  return RECT{right + 16, own.top, right + 16 + Width(own), own.bottom};
}

// The flag is set first because ResizeWindow chooses the window size by it. Controls are shown or
// hidden before the resize, which may look for the lowest visible one, and the status bar comes
// last because it hangs from the new client bottom.
void CAppearanceManager::ShowSettings(BOOL shown) {
  m_bSettingsShown = shown;
  m_pDlg->SetDlgItemText(IDC_TOGGLE_SETTINGS, CDlgBase::LoadString(shown ? IDS_HIDE_SETTINGS : IDS_SHOW_SETTINGS));
  m_pDlg->CheckDlgButton(IDC_TOGGLE_SETTINGS, shown ? BST_CHECKED : BST_UNCHECKED);  // chevron up while shown
  m_pDlg->ShowDlgItems(kApnGroup, shown);
  if (CWnd* automatic = m_pDlg->GetDlgItem(IDC_AUTOMATIC_PROFILE)) {
    // Decided after the APN group has been switched, so this button's own condition has the last
    // word.
    automatic->ShowWindow(shown && AutomaticProfileOffered() ? SW_SHOW : SW_HIDE);
  }
  m_pDlg->ShowDlgItems(kTechnologyArea, shown && m_bTechnologyVisible);
  m_pDlg->ShowDlgItems(PinArea(), shown);
  m_pDlg->ShowDlgItems(kUserNameRows, shown && m_bUserNamePassword);
  ResizeWindow();
  PlaceStatusBar();
}

BOOL CAppearanceManager::ToggleSettings() {
  if (!m_bBasicViewOnly) ShowSettings(!m_bSettingsShown);
  return m_bSettingsShown;
}

void CAppearanceManager::SetTechnologySelectionVisible(BOOL visible, BOOL relayout) {
  // Set before any placing, since GetVerticalDelimiterRect, AdjustApn and AdjustProfile all choose
  // their case by it.
  m_bTechnologyVisible = visible;
  m_pDlg->ShowDlgItems(kTechnologyArea, visible && m_bSettingsShown);
  m_pDlg->ShowDlgItems(kLowerDelimiters, visible);
  POINT pin = visible ? m_ptPin : m_ptTechnology;
  // MoveDlgItems takes the top before the left. The PIN controls move before the delimiter is
  // computed, because without the technology area its place depends on them.
  m_pDlg->MoveDlgItems(PinControls(), pin.y, pin.x);
  RECT delimiter = GetVerticalDelimiterRect();
  if (visible) {
    m_pDlg->MoveDlgItems(kProfileArea, m_ptProfile.y, m_ptProfile.x);
  } else {
    // The profile starts level with the PIN area's template top, 8 pixels right of the delimiter:
    // a delimiter ending at 136 puts it at 144.
    m_pDlg->MoveDlgItems(kProfileArea, m_ptPin.y, delimiter.right + 8);
  }
  MoveItem(IDC_VERTICAL_DELIMITER, delimiter);
  if (!m_bUserNamePassword) AdjustApn();
  AdjustProfile();
  // The window follows once the areas have moved.
  if (relayout) ResizeWindow();
  PlaceStatusBar();
}

void CAppearanceManager::AdjustProfile() {
  // The APN caption fits its text.
  if (auto* fitting = dynamic_cast<CStaticRegular*>(m_pDlg->GetDlgItem(IDC_APN_CAPTION))) {
    fitting->AutoResize();
  } else if (CWnd* apnCaption = m_pDlg->GetDlgItem(IDC_APN_CAPTION)) {
    CString text;
    apnCaption->GetWindowText(text);
    SIZE size = GetTextExtent(apnCaption, text.GetString());
    RECT rect = ItemRect(IDC_APN_CAPTION);
    if (size.cx > 0) MoveItem(IDC_APN_CAPTION, RECT{rect.left, rect.top, rect.left + size.cx, rect.top + size.cy});
  }
  // This is the case in which AdjustApn fits the APN row to the separators, so the edits must not
  // grow to the window's edge.
  BOOL narrow = m_bTechnologyVisible && !m_bUserNamePassword && !Settings().HasAutoProfiles();

  int captionWidth = 0;
  int firstLeft = 0;
  bool first = true;
  for (int id : {IDC_USER_NAME_CAPTION, IDC_PASSWORD_CAPTION, IDC_APN_CAPTION}) {
    // Without user names only the APN caption counts; the hidden captions would otherwise set the
    // left edge and width.
    if (!m_bUserNamePassword && id != IDC_APN_CAPTION) continue;
    CWnd* caption = m_pDlg->GetDlgItem(id);
    if (caption == nullptr) {
      XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::AdjustProfile, GetDlgItem: %d.", id);
      return;
    }
    if (first) firstLeft = ItemRect(id).left;
    first = false;
    CString text;
    caption->GetWindowText(text);
    captionWidth = std::max(captionWidth, static_cast<int>(GetTextExtent(caption, text.GetString()).cx));
  }
  if (captionWidth == 0) {
    XLogEx(XLOG_WARNING, u"Dv: CAppearanceManager::AdjustProfile, MaxCaptionWidth == 0");
    return;
  }
  // Unless narrow, the edits grow and the buttons beside them move with
  // them until the rightmost button ends 18 pixels inside the window.
  int growth = 0;
  if (!narrow) {
    RECT client{};
    m_pDlg->GetClientRect(&client);
    int right = ItemRect(IDC_APN).right;
    for (int id : {IDC_AUTOMATIC_PROFILE, IDC_SAVE}) {
      if (m_pDlg->GetDlgItem(id) != nullptr) right = std::max(right, static_cast<int>(ItemRect(id).right));
    }
    // Example: a client width of 400 and a rightmost edge at 370 give a growth of 12, ending at
    // 382. A repeated pass then finds 0, and a negative value pulls the controls back in.
    growth = client.right - 18 - right;
  }
  for (int id : kProfileEdits) {
    RECT rect = ItemRect(id);
    // The edits share one left edge, 6 pixels after the widest caption: captions at 144 with a
    // width of 60 put them at 210.
    rect.left = firstLeft + captionWidth + 6;
    rect.right += growth;
    MoveItem(id, rect);
  }
  for (int id : {IDC_AUTOMATIC_PROFILE, IDC_SAVE}) {
    RECT rect = ItemRect(id);
    ::OffsetRect(&rect, growth, 0);
    MoveItem(id, rect);
  }
}

void CAppearanceManager::AdjustApn() {
  m_pDlg->ShowDlgItems(kUserNameRows, FALSE);
  // The user name edit has just been hidden, but its rectangle still gives the row that the APN
  // controls take over.
  RECT userName = ItemRect(IDC_USER_NAME);
  int y = userName.top;
  int h = Height(userName);
  if (!m_bTechnologyVisible) {
    if (!Settings().HasAutoProfiles()) {
      RECT apn = ItemRect(IDC_APN);
      RECT save = ItemRect(IDC_SAVE);
      // The button goes 6 pixels below the APN edit, flush with its right edge. An edit ending at
      // (300, 120) puts an 80 by 20 button at 220 to 300 across and 126 to 146 down.
      MoveItem(IDC_SAVE, RECT{apn.right - Width(save), apn.bottom + 6, apn.right, apn.bottom + 6 + Height(save)});
    }
    RECT delimiter = GetVerticalDelimiterRect();
    m_pDlg->MoveDlgItems(kApnGroup, m_ptPin.y, delimiter.right + 8);
  } else if (Settings().HasAutoProfiles()) {
    // Example: captions at 140 and 90 raise the group by 50. Once the two tops agree the distance
    // is 0, so a repeated pass leaves the group in place.
    int up = ItemRect(IDC_APN_CAPTION).top - ItemRect(IDC_USER_NAME_CAPTION).top;
    for (const UINT* id = kApnGroup; *id != 0; ++id) {
      RECT rect = ItemRect(static_cast<int>(*id));
      MoveItem(static_cast<int>(*id), RECT{rect.left, rect.top - up, rect.right, rect.top - up + h});
    }
  } else {
    const int row[] = {IDC_APN_CAPTION, IDC_APN, IDC_SAVE};
    for (int i = 0; i < 3; ++i) {
      // Each control takes its left and right edges from its separator, and all three share the
      // top and height of the user name edit.
      RECT separator = ItemRect(kSeparators[i]);
      MoveItem(row[i], RECT{separator.left, y, separator.right, y + h});
    }
  }
  m_pDlg->SetDlgItemText(IDC_SAVE, CDlgBase::LoadString(IDS_SAVE_APN));
  PlaceStatusBar();
}

void CAppearanceManager::ResizeWindow() {
  RECT window{};
  m_pDlg->GetWindowRect(&window);
  int width = 0;
  int height = 0;
  if (m_bSettingsShown) {
    // Starts from the stored height and not the delimiter's current one, so repeated calls do not
    // add up. A stored 110 with statistics and user names but no technology area becomes 110 - 12
    // + 15 = 113.
    int delimiterHeight = m_nDelimiterHeight;
    if (!m_bTechnologyVisible) {
      delimiterHeight -= m_bStatistics ? 12 : 18;
      delimiterHeight += m_bUserNamePassword ? 15 : Settings().GetPinChangeSupported() ? 10 : -15;
    }
    RECT delimiter = ItemRect(IDC_VERTICAL_DELIMITER);
    MoveItem(IDC_VERTICAL_DELIMITER, RECT{delimiter.left, delimiter.top, delimiter.right, delimiter.top + delimiterHeight});
    width = Width(m_rcFull);
    height = Height(m_rcFull);
    if (!m_bTechnologyVisible) {
      // The PIN and profile areas side by side end at their lowest shown
      // control; below it room for the status bar (30) and the statistics
      // line (28), plus the frame and caption.
      int lowest = 0;
      for (const UINT* table : {PinControls(), kProfileArea}) {
        for (const UINT* id = table; *id != 0; ++id) {
          CWnd* control = m_pDlg->GetDlgItem(static_cast<int>(*id));
          // Tests the control's own style bit, which is set even while the dialog itself is not
          // yet on screen; IsWindowVisible would then report every control as hidden.
          if (control != nullptr && (control->GetStyle() & WS_VISIBLE) != 0) {
            lowest = std::max(lowest, static_cast<int>(ItemRect(static_cast<int>(*id)).bottom));
          }
        }
      }
      RECT client{};
      m_pDlg->GetClientRect(&client);
      // Example: a lowest edge of 180 in a window of 300 with a client height of 270 gives 180 +
      // 30 + 30 = 240, or 268 with statistics.
      height = lowest + 30 + Height(window) - Height(client);
      if (m_bStatistics) height += 28;
    } else if (!m_bUserNamePassword) {
      // Takes off three or four edit heights for the rows no longer used and gives 8 pixels back:
      // edits of 20 pixels shorten the window by 52 or 72.
      height += Height(ItemRect(IDC_USER_NAME)) * (Settings().HasAutoProfiles() ? -3 : -4) + 8;
    }
  } else {
    width = Width(m_rcCompact);
    height = Height(m_rcCompact) + (m_bStatistics ? kStatisticsHeight : 0);
  }
  m_pDlg->MoveWindow(window.left, window.top, width, height);
}

void CAppearanceManager::PlaceStatusBar() {
  CStatusBarDv& bar = m_pDlg->GetStatusBar();
  // The areas may be arranged before the status bar has a window; then the statistics line stays
  // where it is too.
  if (bar.m_hWnd == nullptr) return;
  RECT client{};
  m_pDlg->GetClientRect(&client);
  RECT rect{};
  bar.GetWindowRect(&rect);
  int barHeight = Height(rect);
  bar.MoveWindow(0, client.bottom - barHeight, Width(rect), barHeight);
  // Down to just above the status bar; across, it keeps its place in line
  // with the window's other rules.
  RECT first = ItemRect(static_cast<int>(kStatisticsLine[0]));
  m_pDlg->MoveDlgItems(kStatisticsLine, client.bottom - barHeight - kStatisticsHeight, first.left);
}

// Starts from the template corner each time, so a small logo following a large one returns to its
// template place. A logo 30 pixels high above a delimiter at 50 gets a top of (50 - 30) / 2 = 10.
void CAppearanceManager::PlaceLogo() {
  if (m_pDlg->GetDlgItem(IDC_LOGO) == nullptr || m_pDlg->GetDlgItem(IDC_UPPER_DELIMITER) == nullptr) return;
  RECT logo = ItemRect(IDC_LOGO);
  int x = m_ptLogo.x;
  int y = m_ptLogo.y;
  if (Width(logo) >= 96) x = 3;
  if (Height(logo) >= 20) y = (ItemRect(IDC_UPPER_DELIMITER).top - Height(logo)) / 2;
  MoveItem(IDC_LOGO, RECT{x, y, x + Width(logo), y + Height(logo)});
}
