// The main window's commands: the child dialogs, the system menu, the tray
// icon and its menu, the "More" menu, and the commands the three menus share.
#include <cstring>
#include <memory>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/UssdApi.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgAbout.h"
#include "connmgr/ui/DlgChangePin.h"
#include "connmgr/ui/DlgCheckForUpdates.h"
#include "connmgr/ui/DlgConnectionHistory.h"
#include "connmgr/ui/DlgDiagnostics.h"
#include "connmgr/ui/DlgError.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/DlgNetworkSelection.h"
#include "connmgr/ui/DlgPin.h"
#include "connmgr/ui/DlgPuk.h"
#include "connmgr/ui/DlgSmsCentre.h"
#include "connmgr/ui/DlgWarning.h"
#include "platform/ui/framework/CCmdUI.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Cursors.h"
#include "support/XLog.h"
#include "support/XSystem.h"

namespace {

// String resource ids for menu texts and messages. AboutText puts the program's name where the
// text of 101 has %s.
constexpr UINT IDS_ABOUT = 101;
constexpr UINT IDS_EXIT = 134;
constexpr UINT IDS_DIAGNOSTICS = 153;
constexpr UINT IDS_SMS_CENTRE = 193;
constexpr UINT IDS_NETWORK_SELECTION = 235;
constexpr UINT IDS_CONNECTION_HISTORY = 236;
constexpr UINT IDS_CHECK_FOR_UPDATES = 256;
constexpr UINT IDS_HELP = 259;
constexpr UINT IDS_LANGUAGE = 263;
constexpr UINT IDS_LANGUAGE_CHANGED = 264;
constexpr UINT IDS_AUTO_CONNECT = 265;
constexpr UINT IDS_AUTOMATIC_STARTUP = 270;
constexpr UINT IDS_AUTOMATIC_STARTUP_FAILED = 275;
constexpr UINT IDS_TRAY_CONNECT = 124;
constexpr UINT IDS_TRAY_DISCONNECT = 125;
constexpr UINT IDS_DEVICE_LOCKED = 204;
// A command id, not a string id: ShowSmsCentre sends it to the SMS dialog as WM_COMMAND.
constexpr UINT kOpenSmsInbox = 368;
// The USSD plug-in writes at most 1024 characters.
constexpr std::size_t kUssdBufferChars = 1024;

CSettings& Settings() { return CSettings::GetInstance(); }
CachedCorvex& Cache() { return CachedCorvex::GetInstance(); }

// The items 64, 48, 80, 96, 112 that the settings allow, in menu order.
struct MenuItem {
  UINT id;
  UINT text;
};
// CompleteMenus puts this list into both the system menu and the tray menu, so the two keep the
// same entries in the same order. BuildMoreMenu has its own table, and a new dialog entry must be
// added there too. Diagnostics depends on no setting, so the list has at least one entry.
std::vector<MenuItem> DialogItems() {
  std::vector<MenuItem> items;
  if (Settings().GetSmsSupported()) items.push_back({IDM_SMS_CENTRE, IDS_SMS_CENTRE});
  items.push_back({IDM_DIAGNOSTICS, IDS_DIAGNOSTICS});
  if (Settings().GetNetworkSelectionSupported()) items.push_back({IDM_NETWORK_SELECTION, IDS_NETWORK_SELECTION});
  if (Settings().GetConnectionHistorySupported()) items.push_back({IDM_CONNECTION_HISTORY, IDS_CONNECTION_HISTORY});
  if (Settings().GetCheckForUpdatesSupported()) items.push_back({IDM_CHECK_FOR_UPDATES, IDS_CHECK_FOR_UPDATES});
  return items;
}

CString AboutText() {
  CString name(AfxGetAppName());
  // A single ampersand in a menu text marks the next character as the shortcut key and is not
  // drawn. Doubling it keeps it visible: "A & B" becomes "A && B".
  name.Replace(u"&", u"&&");
  CString text = CDlgBase::LoadString(IDS_ABOUT);
  text.Replace(u"%s", name);
  return text;
}

BOOL HelpFileExists() {
  CString path = Settings().GetHelpFile();
  // The empty path is tested first, so a configuration without a help file never reaches the file
  // system. The "More" menu offers Help only when this is true.
  return !path.IsEmpty() && XFileExists(path);
}

}  // namespace

// ---- Child dialogs -------------------------------------------------------------------------

namespace {
// Makes the dialog object and its window from its template; null (and
// nothing left behind) when the window cannot be made.
template <class Dialog>
CDlgBase* MakeDialog(Dialog* dialog, CWnd* parent) {
  // On success the object goes to the caller. ChildDialog keeps it in m_children until
  // DestroyChildDialogs deletes it.
  if (dialog->Create(Dialog::IDD, parent)) return dialog;
  XLogEx(XLOG_ERROR, u"Dv: CDlgMain::CreateChildDialog: dialog %d was not made.", Dialog::IDD);
  delete dialog;
  return nullptr;
}
}  // namespace

// The one place that makes the child dialogs: each case makes its dialog
// object and its window from its template, with this window as parent.
CDlgBase* CDlgMain::CreateChildDialog(UINT idTemplate) {
  // The code dialogs hand their codes over at OK, before they post their answer.
  auto withHandOver = [this](auto* dialog) {
    // Set before the window is made, so the dialog has its way back to StoreEnteredCodes before
    // the user can press OK. The callback holds this window's pointer, so the dialog must not
    // outlive the window.
    dialog->SetCodeHandOver([this](UINT id, LPCWSTR first, LPCWSTR second, INT pinMode) {
      StoreEnteredCodes(id, first, second, pinMode);
    });
    return MakeDialog(dialog, this);
  };
  switch (idTemplate) {
    case IDD_ABOUT: return MakeDialog(new CDlgAbout(this), this);
    case IDD_DIAGNOSTICS: return MakeDialog(new CDlgDiagnostics(this), this);
    case IDD_SMS_CENTRE: return MakeDialog(new CDlgSmsCentre(this), this);
    case IDD_CONNECTION_HISTORY: return MakeDialog(new CDlgConnectionHistory(this), this);
    case IDD_NETWORK_SELECTION: return MakeDialog(new CDlgNetworkSelection(this), this);
    case IDD_ERROR: return MakeDialog(new CDlgError(this), this);
    case IDD_PIN_DIALOG: return withHandOver(new CDlgPin(this));
    case IDD_PUK_DIALOG: return withHandOver(new CDlgPuk(this));
    case IDD_CHANGE_PIN_DIALOG: return withHandOver(new CDlgChangePin(this));
    case IDD_CHECK_FOR_UPDATES: {
      auto* updates = new CDlgCheckForUpdates(this);
      // The update dialog gets two actions instead of knowing this class: starting the
      // update-check timer, and the same handler that the Connect button uses. Both hold this
      // window's pointer and are set before the dialog's window exists.
      updates->SetMainWindowActions([this] { StartUpdateCheckTimer(); }, [this] { OnBnClickedConnect(); });
      return MakeDialog(updates, this);
    }
    // ChildDialog does not store the null, and the Show methods that receive it simply show
    // nothing.
    default:
      XLogEx(XLOG_WARNING, u"Dv: CDlgMain::CreateChildDialog: dialog %d is not part of this program.", idTemplate);
      return nullptr;
  }
}

// Only looks up and never makes a dialog, so callers can use it to ask whether a dialog has been
// made yet.
CDlgBase* CDlgMain::GetChildDialog(UINT idTemplate) const {
  auto it = m_children.find(idTemplate);
  return it != m_children.end() ? it->second : nullptr;
}

CDlgBase* CDlgMain::ChildDialog(UINT idTemplate) {
  if (CDlgBase* existing = GetChildDialog(idTemplate)) return existing;
  CDlgBase* dialog = CreateChildDialog(idTemplate);
  // A failed creation is not remembered, so the next request tries again. A stored entry is
  // therefore never null, which DestroyChildDialogs relies on when it uses each pointer unchecked.
  if (dialog != nullptr) m_children[idTemplate] = dialog;
  return dialog;
}

void CDlgMain::DestroyChildDialogs() {
  for (auto& [id, dialog] : m_children) {
    // The qualified name calls the base version directly, bypassing any override in the dialog's
    // own class. A dialog whose window is already gone skips this step, but its object is still
    // deleted.
    if (dialog->m_hWnd != nullptr) dialog->CDlgBase::DestroyWindow();
    delete dialog;
  }
  // Without this the map would keep pointers to deleted dialogs, and GetChildDialog would hand
  // them out.
  m_children.clear();
}

namespace {
// The window must be visible before it can come to the foreground, hence the order.
void ShowInFront(CDlgBase* dialog) {
  dialog->ShowWindow(SW_SHOW);
  dialog->SetForegroundWindow();
}
}  // namespace

void CDlgMain::ShowAbout() {
  if (CDlgBase* dialog = ChildDialog(IDD_ABOUT)) ShowInFront(dialog);
}

void CDlgMain::ShowDiagnostics() {
  CDlgBase* dialog = ChildDialog(IDD_DIAGNOSTICS);
  // Without a dialog to show the values, the worker is not asked for them.
  if (dialog == nullptr) return;
  // The worker gathers fresh values for it.
  PostToWorker(WM_APP_DIAGNOSTICS, REQUEST_MARKER, 0);
  ShowInFront(dialog);
}

void CDlgMain::ShowSmsCentre() {
  CDlgBase* dialog = ChildDialog(IDD_SMS_CENTRE);
  if (dialog == nullptr) return;
  // SendMessage returns only after the dialog has handled the command, so its content is already
  // switched when the window appears.
  dialog->SendMessage(WM_COMMAND, kOpenSmsInbox, 0);
  ShowInFront(dialog);
}

void CDlgMain::ShowConnectionHistory() {
  // Must be read before ChildDialog, which makes the dialog and adds it to the map; afterwards the
  // answer would be true for a new dialog as well.
  BOOL existed = GetChildDialog(IDD_CONNECTION_HISTORY) != nullptr;
  CDlgBase* dialog = ChildDialog(IDD_CONNECTION_HISTORY);
  if (dialog == nullptr) return;
  // A hidden history missed the connections that ended meanwhile: it shows
  // the current month as the files hold it now.
  if (existed) {
    if (auto* history = dynamic_cast<CDlgConnectionHistory*>(dialog)) history->ShowCurrentMonth();
  }
  ShowInFront(dialog);
}

void CDlgMain::ShowNetworkSelection() {
  if (CDlgBase* dialog = ChildDialog(IDD_NETWORK_SELECTION)) ShowInFront(dialog);
}

void CDlgMain::ShowCheckForUpdates(BOOL silent) {
  CDlgBase* dialog = ChildDialog(IDD_CHECK_FOR_UPDATES);
  if (dialog == nullptr) return;
  // The silent check runs without showing the dialog; it shows itself when
  // there is something to say.
  if (silent) {
    if (auto* updates = dynamic_cast<CDlgCheckForUpdates*>(dialog)) updates->CheckSilently();
  } else {
    ShowInFront(dialog);
  }
}

void CDlgMain::ShowChangePin() {
  BOOL existed = GetChildDialog(IDD_CHANGE_PIN_DIALOG) != nullptr;
  CDlgBase* dialog = ChildDialog(IDD_CHANGE_PIN_DIALOG);
  if (dialog == nullptr) return;
  // Only a reused dialog needs emptying, since a new one holds no codes from an earlier use. As in
  // ShowConnectionHistory, the flag is taken before ChildDialog can make the dialog.
  if (existed) ResetCodeDialog(dialog, IDD_CHANGE_PIN_DIALOG, PIN_DIALOG_ENTER);
  ShowInFront(dialog);
}

void CDlgMain::ShowError(HRESULT code, LPARAM detail) {
  CDlgBase* dialog = ChildDialog(IDD_ERROR);
  auto* error = dynamic_cast<CDlgError*>(dialog);
  if (error == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CDlgMain::ShowError: 0x%x (%d).", code, static_cast<int>(detail));
    if (dialog != nullptr) ShowInFront(dialog);
    return;
  }
  // Both 0 from a locked device: the lock is the news, not a code.
  if (code == 0 && detail == 0 && Cache().IsDeviceLocked()) {
    error->SetText(LoadString(IDS_DEVICE_LOCKED));
  } else {
    error->SetErrorCode(code, detail);
  }
}

void CDlgMain::ShowWarning(UINT id) {
  XLogEx(XLOG_DETAIL, u"Dv: CDlgMain::ShowWarning: %d.", id);
  CString text = LoadString(id);
  // The plain message box is the fallback for when the program's own warning dialog reports that
  // it did not show the text.
  if (!CDlgWarning::ShowWarning(text)) AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

// Code dialogs start empty each time they are shown again; the PIN and PUK
// dialogs learn the PIN dialog's mode first, since their texts follow it.
void CDlgMain::ResetCodeDialog(CDlgBase* dialog, UINT idTemplate, INT mode) {
  switch (idTemplate) {
    case IDD_PIN_DIALOG:
      if (auto* pin = dynamic_cast<CDlgPin*>(dialog)) pin->m_nMode = mode;
      break;
    case IDD_PUK_DIALOG:
      if (auto* puk = dynamic_cast<CDlgPuk*>(dialog)) puk->m_nPinMode = mode;
      break;
    default: break;
  }
  // Comes after the mode is set. The change-PIN dialog has no mode and goes straight to this step;
  // a dialog that is not a code dialog is left as it is.
  if (auto* code = dynamic_cast<CDlgAuthentication*>(dialog)) code->Reset();
}

// ---- Commands --------------------------------------------------------------------------------

void CDlgMain::OnAboutCommand() { ShowAbout(); }
void CDlgMain::OnDiagnosticsCommand() { ShowDiagnostics(); }
void CDlgMain::OnSmsCentreCommand() { ShowSmsCentre(); }
void CDlgMain::OnNetworkSelectionCommand() { ShowNetworkSelection(); }
void CDlgMain::OnConnectionHistoryCommand() { ShowConnectionHistory(); }
void CDlgMain::OnCheckForUpdatesCommand() { ShowCheckForUpdates(FALSE); }
void CDlgMain::OnBnClickedChangePin() { ShowChangePin(); }
void CDlgMain::OnHelpCommand() { SendMessage(WM_COMMAND, ID_HELP_COMMAND, 0); }
void CDlgMain::OnTrayOpenCommand() { PostMessage(WM_APP_SHOW_MAIN_WINDOW); }

void CDlgMain::OnAutomaticStartupCommand() {
  // Toggles on the shortcut itself, not on a stored flag: present asks for removal, absent asks
  // for creation. OnUpdateAutomaticStartup reads the same source, so the check mark follows what
  // is really there. Success ends here without a message.
  if (Settings().SetStartupShortcut(Settings().IsStartupShortcutPresent() ? FALSE : TRUE)) return;
  // The user learns that the program will (or will still) start with the
  // session contrary to the menu's promise, and where the entry lives.
  CString path = Settings().GetStartupShortcutPath();
  // Cuts the file name off: "C:\A\Startup\App.lnk" gives "C:\A\Startup", which the next step turns
  // into "C:/A/Startup".
  CString folder = path.Left(path.ReverseFind(u'\\'));
  folder.Replace(u'\\', u'/');  // the folder as the user's file manager shows it
  CString text;
  text.Format(LoadString(IDS_AUTOMATIC_STARTUP_FAILED), folder.GetString());
  ::MessageBoxW(m_hWnd, text, AfxGetAppName(), MB_OK | MB_ICONERROR);
}

void CDlgMain::OnLanguageCommand(UINT id) {
  // The message appears only when SelectLanguage returns true; otherwise the command ends
  // silently.
  if (CLanguageHelper::SelectLanguage(id)) AfxMessageBox(LoadString(IDS_LANGUAGE_CHANGED), MB_OK);
}

void CDlgMain::OnUssdCommand(UINT id) {
  const UssdApi& ussd = GetUssdApi();
  if (ussd.GetCommand == nullptr) return;
  // Zero-filled with room for a terminator past what the plug-in may write,
  // so the worker always reads a terminated text.
  auto* buffer = new WCHAR[kUssdBufferChars + 1]();
  // Zero means that the plug-in has filled the buffer. Until the post below, the buffer belongs to
  // this method, so each early return has to free it.
  if (ussd.GetCommand(id, m_hWnd, buffer) != 0) {
    delete[] buffer;
    return;
  }
  buffer[kUssdBufferChars] = 0;
  if (!IsUssdSupportedBySim()) {
    XLogEx(XLOG_WARNING, u"CDlgMain::OnUssdCommand, USSD is not supported!");
    delete[] buffer;
    return;
  }
  // The buffer travels as the message's wParam and must not be touched after this call: the worker
  // owns it, or PostToWorker has already freed it.
  PostToWorker(WM_APP_USSD_REQUEST, reinterpret_cast<WPARAM>(buffer), 0);
}

// Shared by OnSysCommand and ShowTrayMenu, whose choices do not arrive as WM_COMMAND. The "More"
// menu does not come through here, since its choices reach the command handlers as ordinary
// commands. An unknown id does nothing.
void CDlgMain::CarryOutMenuCommand(UINT id) {
  switch (id) {
    case IDM_ABOUTBOX: ShowAbout(); break;
    // The class overrides DestroyWindow, so Exit takes the window's own exit path and does not
    // simply remove the window.
    case IDM_EXIT: DestroyWindow(); break;
    case IDM_DIAGNOSTICS: ShowDiagnostics(); break;
    case IDM_SMS_CENTRE: ShowSmsCentre(); break;
    case IDM_NETWORK_SELECTION: ShowNetworkSelection(); break;
    case IDM_CONNECTION_HISTORY: ShowConnectionHistory(); break;
    case IDM_CHECK_FOR_UPDATES: ShowCheckForUpdates(FALSE); break;
    case IDM_HELP: OnHelpCommand(); break;
    case IDM_TRAY_CONNECT: OnBnClickedConnect(); break;
    case IDM_TRAY_OPEN: PostMessage(WM_APP_SHOW_MAIN_WINDOW); break;
    default: break;
  }
}

void CDlgMain::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of a WM_SYSCOMMAND id for itself, so they are masked off before
  // comparing: 0x32 becomes 0x30, which is 48, Diagnostics. This is why ids added to the system
  // menu must be multiples of 16.
  UINT command = id & 0xFFF0u;
  switch (command) {
    case IDM_ABOUTBOX:
    case IDM_EXIT:
    case IDM_DIAGNOSTICS:
    case IDM_SMS_CENTRE:
    case IDM_NETWORK_SELECTION:
    case IDM_CONNECTION_HISTORY:
    case IDM_CHECK_FOR_UPDATES:
    case IDM_HELP: CarryOutMenuCommand(command); break;
    // Move, size, close and the other standard commands need the default handling. They get the
    // original id, with the low bits still in it.
    default: DefWindowProc(WM_SYSCOMMAND, id, lParam); break;
  }
}

// ---- Menus -----------------------------------------------------------------------------------

void CDlgMain::CompleteMenus() {
  // Only appends and never clears, so it must run once per window; a second run would add every
  // entry again.
  std::vector<MenuItem> items = DialogItems();
  // With FALSE, Windows returns this window's own copy of the system menu, which may be changed
  // without affecting other windows.
  if (CMenu* system = GetSystemMenu(FALSE)) {
    system->AppendMenu(MF_SEPARATOR);
    for (const MenuItem& item : items) system->AppendMenu(MF_STRING, item.id, LoadString(item.text));
    if (!items.empty()) system->AppendMenu(MF_SEPARATOR);
    system->AppendMenu(MF_STRING, IDM_ABOUTBOX, AboutText());
    system->AppendMenu(MF_STRING, IDM_EXIT, LoadString(IDS_EXIT));
  }
  if (CMenu* tray = m_trayIcon.GetMenu()) {
    tray->AppendMenu(MF_SEPARATOR);
    for (const MenuItem& item : items) tray->AppendMenu(MF_STRING, item.id, LoadString(item.text));
    if (!items.empty()) tray->AppendMenu(MF_SEPARATOR);
    tray->AppendMenu(MF_STRING, IDM_ABOUTBOX, AboutText());
    // Exit is in the tray menu only when the setting asks for it, while the system menu has it
    // regardless.
    if (Settings().GetExtendedSystrayMenu()) tray->AppendMenu(MF_STRING, IDM_EXIT, LoadString(IDS_EXIT));
  }
}

void CDlgMain::BuildMoreMenu(CMenu& popup) {
  while (popup.GetMenuItemCount() > 0) popup.DeleteMenu(0, MF_BYPOSITION);
  struct MoreItem {
    UINT text;
    UINT id;
    BOOL shown;
  };
  const MoreItem items[] = {
      {IDS_SMS_CENTRE, IDM_SMS_CENTRE, Settings().GetSmsSupported()},
      {IDS_DIAGNOSTICS, IDM_DIAGNOSTICS, TRUE},
      {IDS_NETWORK_SELECTION, IDM_NETWORK_SELECTION, Settings().GetNetworkSelectionSupported()},
      {IDS_AUTOMATIC_STARTUP, IDM_AUTOMATIC_STARTUP, Settings().GetAllowAutoStartChange()},
      {IDS_AUTO_CONNECT, IDM_AUTO_CONNECT, Settings().GetAllowAutoConnectChange()},
      {IDS_CONNECTION_HISTORY, IDM_CONNECTION_HISTORY, Settings().GetConnectionHistorySupported()},
      {IDS_CHECK_FOR_UPDATES, IDM_CHECK_FOR_UPDATES, Settings().GetCheckForUpdatesSupported()},
  };
  BOOL any = FALSE;
  for (const MoreItem& item : items) {
    CString text = LoadString(item.text);
    // An entry whose text is missing from the string resources is left out, so no blank line
    // appears in the menu.
    if (!item.shown || text.IsEmpty()) continue;
    popup.AppendMenu(MF_STRING, item.id, text);
    any = TRUE;
  }

  std::vector<LanguageEntry> languages = CLanguageHelper::GetAvailableLanguages();
  // With a single language there is nothing to choose, so the submenu is left out.
  if (languages.size() > 1) {
    auto languageMenu = std::make_unique<CMenu>();
    languageMenu->CreatePopupMenu();
    for (const LanguageEntry& language : languages) {
      languageMenu->AppendMenu(MF_STRING, language.commandId, language.name);
    }
    // Detach hands the menu handle over to the popup, which destroys its submenus along with
    // itself. Without it, the CMenu object would destroy the submenu at the end of this block and
    // leave a dead handle in the popup.
    popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(languageMenu->Detach()), LoadString(IDS_LANGUAGE));
  }

  const UssdApi& ussd = GetUssdApi();
  HMENU plugin = nullptr;
  // The order of the tests matters: the function pointer is checked before it is called, and the
  // handle counts only when the call returned 0 and filled it in.
  if (ussd.GetMenu != nullptr && IsUssdSupportedBySim() && ussd.GetMenu(&plugin) == 0 && plugin != nullptr) {
    CMenu* source = CMenu::FromHandle(plugin);
    CString caption;
    source->GetMenuString(0, caption, MF_BYPOSITION);
    // The plug-in's menu is expected to hold one top entry: its text becomes the caption here, and
    // its submenu holds the commands. The items are copied into a menu of our own, so the
    // plug-in's menu is neither changed nor taken over.
    CMenu* commands = source->GetSubMenu(0);
    auto ussdMenu = std::make_unique<CMenu>();
    ussdMenu->CreatePopupMenu();
    UINT copied = 0;
    for (UINT i = 0; commands != nullptr && i < commands->GetMenuItemCount(); ++i) {
      UINT id = commands->GetMenuItemID(static_cast<int>(i));
      // Keeps plug-in ids from clashing with the window's other commands: 144 to 288 pass, while
      // 16 or 512 would not. It also drops separators (id 0) and submenus (id -1, a very large
      // number as UINT).
      if (id < IDM_USSD_FIRST || id > IDM_USSD_LAST) continue;
      CString text;
      commands->GetMenuString(i, text, MF_BYPOSITION);
      ussdMenu->AppendMenu(MF_STRING, id, text);
      ++copied;
    }
    // When nothing was copied, no entry is added, and the empty menu is destroyed with its
    // unique_ptr.
    if (copied > 0) popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(ussdMenu->Detach()), caption);
  }

  if (HelpFileExists()) {
    if (any) popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenu(MF_STRING, IDM_HELP, LoadString(IDS_HELP));
  }
}

void CDlgMain::OnBnClickedMore() {
  // The popup is made at the first click and reused; BuildMoreMenu empties it each time, so
  // changed settings and SIM state show at the next click.
  if (m_moreMenu.m_hMenu == nullptr) m_moreMenu.CreatePopupMenu();
  BuildMoreMenu(m_moreMenu);
  CWnd* button = GetDlgItem(IDC_MORE);
  RECT rect{};
  if (button != nullptr) button->GetWindowRect(&rect);
  // Opens with its top left corner at the button's lower left corner. Without TPM_RETURNCMD the
  // choice comes to this window as WM_COMMAND.
  m_moreMenu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, rect.left, rect.bottom, this);
}

void CDlgMain::OnInitMenuPopup(CMenu* popup, UINT, BOOL) {
  if (popup == nullptr) return;
  UINT count = popup->GetMenuItemCount();
  for (UINT i = 0; i < count; ++i) {
    UINT id = popup->GetMenuItemID(static_cast<int>(i));
    // Separators have id 0 and no state to update.
    if (id == 0) continue;
    // An id of -1 marks a submenu. Its items are updated here by recursion, before the submenu
    // itself opens.
    if (id == static_cast<UINT>(-1)) {
      CMenu* sub = popup->GetSubMenu(static_cast<int>(i));
      if (sub == nullptr) continue;
      OnInitMenuPopup(sub, 0, FALSE);
      continue;
    }
    CCmdUI state;
    state.m_nID = id;
    state.m_nIndex = i;
    state.m_nIndexMax = count;
    state.m_pMenu = popup;
    // Runs the matching OnUpdate handler below. FALSE leaves items without a handler as they are;
    // TRUE would grey them.
    state.DoUpdate(this, FALSE);
    // A handler may have removed items.
    UINT now = popup->GetMenuItemCount();
    if (now < count) {
      // Steps back so that no item is skipped: if one item goes while i is 2, i becomes 1 and the
      // loop's ++i returns to 2, where the following item now stands. At i = 0 the unsigned value
      // wraps round, and ++i brings it back to 0.
      i -= count - now;
      count = now;
    }
  }
}

void CDlgMain::OnUpdateDiagnostics(CCmdUI* ui) {
  // This and the next two handlers read the cached modem state, so opening a menu does not wait
  // for the worker.
  ui->Enable(CachedCorvex::GetInstance().GetDeviceStateValue() == DeviceStateInitialized);
}

void CDlgMain::OnUpdateSmsCentre(CCmdUI* ui) {
  ui->Enable(CachedCorvex::GetInstance().Read().simState == SimStateInitialized);
}

void CDlgMain::OnUpdateNetworkSelection(CCmdUI* ui) {
  ui->Enable(CachedCorvex::GetInstance().IsNetworkSelectionPossible());
}

void CDlgMain::OnUpdateCheckForUpdates(CCmdUI* ui) {
  ui->Enable(InterfaceCount() > 0 && CPackageInfo::GetInstance().IsValid());
}

void CDlgMain::OnUpdateAutoConnect(CCmdUI* ui) { ui->SetCheck(Settings().GetAutoConnect(TRUE) ? 1 : 0); }

void CDlgMain::OnUpdateAutomaticStartup(CCmdUI* ui) { ui->SetCheck(Settings().IsStartupShortcutPresent() ? 1 : 0); }

void CDlgMain::OnUpdateLanguage(CCmdUI* ui) {
  // Runs once for each language item with that item's id, so only the selected one gets the mark:
  // with 528 selected, item 528 is checked and 544 is not.
  ui->SetCheck(CLanguageHelper::GetSelectedLanguage().commandId == ui->m_nID ? 1 : 0);
}

// ---- Tray icon -------------------------------------------------------------------------------

namespace {
// Set by a double click so that the button release following it is not taken for a new single
// click.
BOOL g_bTrayDoubleClick = FALSE;
}  // namespace

LRESULT CDlgMain::OnWmAppTrayIcon(WPARAM, LPARAM lParam) {
  switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONUP:
      // Windows reports a double click as down, up, double-click, up. The first release starts the
      // timer; the double-click message stops it and sets the flag; the last release only clears
      // the flag. With a time of 500 ms, a second click at 200 ms opens the window, while no
      // second click opens the tray menu at 500 ms.
      if (g_bTrayDoubleClick) {
        g_bTrayDoubleClick = FALSE;
      } else {
        // The desktop's double-click time: a second click within it is a double click.
        SetTimer(IDT_TRAY_CLICK, ::GetDoubleClickTime(), &CDlgMain::OnTrayClickTimer);
      }
      break;
    case WM_LBUTTONDBLCLK:
      KillTimer(IDT_TRAY_CLICK);
      g_bTrayDoubleClick = TRUE;
      PostMessage(WM_APP_SHOW_MAIN_WINDOW);
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_APP_TRAY_SINGLE_CLICK: {
      POINT at{};
      ::GetCursorPos(&at);
      ShowTrayMenu(at);
      break;
    }
    default: break;
  }
  return 0;
}

// Window timers repeat, so it is stopped first to fire just once. The posted message leads back to
// OnWmAppTrayIcon, which opens the tray menu as for a right click.
void CALLBACK CDlgMain::OnTrayClickTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  ::PostMessageW(hwnd, WM_APP_TRAY_ICON, 1, WM_APP_TRAY_SINGLE_CLICK);
}

LRESULT CDlgMain::OnWmAppSmsTrayIcon(WPARAM, LPARAM lParam) {
  if (static_cast<UINT>(lParam) == WM_LBUTTONDBLCLK) ShowSmsCentre();
  return 0;
}

LRESULT CDlgMain::OnWmAppShowMainWindow(WPARAM, LPARAM) {
  ShowAndActivate();
  return 0;
}

void CDlgMain::ShowTrayMenu(POINT at) {
  // Windows closes a tray menu on a click elsewhere only if its owner is the foreground window.
  // The WM_NULL posted after the menu belongs to the same known pattern and makes the menu work
  // properly when it is opened again.
  SetForegroundWindow();
  CMenu* menu = m_trayIcon.GetMenu();
  if (menu == nullptr) return;
  menu->ModifyMenu(IDM_TRAY_CONNECT, MF_BYCOMMAND | MF_STRING, IDM_TRAY_CONNECT,
                   LoadString(IsIdle() ? IDS_TRAY_CONNECT : IDS_TRAY_DISCONNECT));
  // Must follow ModifyMenu, which replaces the item's state and would leave it enabled.
  menu->EnableMenuItem(IDM_TRAY_CONNECT, MF_BYCOMMAND | (ConnectButtonEnabled() ? MF_ENABLED : MF_GRAYED));
  UINT chosen = static_cast<UINT>(
      menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this));
  PostMessage(WM_NULL);
  // TPM_RETURNCMD makes the menu return the chosen id instead of sending a command, so it is
  // carried out here. 0 means the menu was closed without a choice.
  if (chosen != 0) CarryOutMenuCommand(chosen);
}
