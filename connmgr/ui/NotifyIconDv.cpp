/*
 * Manages tray icons through one shell record per object. Initialize fills the record, Show adds
 * the icon, and only then can SetText change its tip; Destroy takes it out again. The shown flag
 * follows the shell's answers and guards these calls. The program's icon adds a popup menu with
 * the application name filled in, and the SMS icon changes picture by removing itself and being
 * added again.
 */
#include "connmgr/ui/NotifyIconDv.h"

#include <cstring>

#include "connmgr/services/CxHelper.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "support/XLog.h"

namespace {

constexpr UINT IDI_TRAY = 148;
constexpr UINT IDI_SMS_NEW = 169;
constexpr UINT IDI_SMS_FULL = 171;
constexpr UINT IDS_NEW_SMS = 200;
constexpr UINT IDS_SMS_FULL = 201;

HICON LoadProgramIcon(UINT id) {
  // Loaded without LR_SHARED, so each caller owns its icon and must destroy it.
  return static_cast<HICON>(::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
}

}  // namespace

CNotifyIcon::CNotifyIcon() {
  std::memset(&m_data, 0, sizeof(m_data));
  // The shell reads the structure's version from this size, so it must be set before the first
  // call.
  m_data.cbSize = NOTIFYICONDATAW_V3_SIZE;
}

void CNotifyIcon::Initialize(HWND window, UINT id, HICON icon, UINT callbackMessage) {
  m_data.hWnd = window;
  m_data.uID = id;
  m_data.hIcon = icon;
  m_data.uCallbackMessage = callbackMessage;
}

void CNotifyIcon::Show() {
  if (m_bShown) return;
  // The tip is not sent on adding; it comes from a later SetText.
  m_data.uFlags = NIF_MESSAGE | NIF_ICON;
  if (::Shell_NotifyIconW(NIM_ADD, &m_data)) {
    m_bShown = TRUE;
  } else {
    XLogEx(XLOG_ERROR, u"Dv: CNotifyIcon::Show, Shell_NotifyIcon: 0x%x.", ::GetLastError());
  }
}

void CNotifyIcon::Destroy() {
  if (!m_bShown) return;
  if (::Shell_NotifyIconW(NIM_DELETE, &m_data)) {
    // Cleared only on success, so after a failure another Destroy tries again.
    m_bShown = FALSE;
  } else {
    XLogEx(XLOG_ERROR, u"Dv: CNotifyIcon::Destroy, Shell_NotifyIcon: 0x%x.", ::GetLastError());
  }
}

void CNotifyIcon::SetText(LPCWSTR text) {
  if (!m_bShown) {
    XLogEx(XLOG_ERROR, u"Dv: CNotifyIcon::SetText: improper call, ignored.");
    return;
  }
  std::memset(m_data.szTip, 0, sizeof(m_data.szTip));
  // Stopping at 127 characters in the zeroed buffer leaves the terminator in place. A null text
  // gives an empty tip.
  for (int i = 0; text != nullptr && text[i] != 0 && i < 127; ++i) m_data.szTip[i] = text[i];
  // Only the tip is marked valid, so the shell leaves the picture and callback message alone.
  m_data.uFlags = NIF_TIP;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &m_data)) {
    XLogEx(XLOG_ERROR, u"Dv: CNotifyIcon::SetText, Shell_NotifyIcon: 0x%x.", ::GetLastError());
  }
}

// ---- The program's icon ---------------------------------------------------------------

CNotifyIconDv::CNotifyIconDv() {
  m_hIcon = LoadProgramIcon(IDI_TRAY);
  // A failure here or below ends only the menu preparation; the icon can still be shown.
  if (!m_menu.LoadMenu(IDR_TRAY_MENU)) {
    XLogEx(XLOG_ERROR, u"Dv: CNotifyIconDv::CNotifyIconDv, LoadMenu: NOK.");
    return;
  }
  CMenu* popup = m_menu.GetSubMenu(0);
  if (popup == nullptr) {
    XLogEx(XLOG_WARNING, u"Dv: CNotifyIconDv::CNotifyIconDv, GetSubMenu: 0x%x.", ::GetLastError());
    return;
  }
  if (!popup->SetDefaultItem(IDM_TRAY_OPEN)) {
    XLogEx(XLOG_WARNING, u"Dv: CNotifyIconDv::CNotifyIconDv, SetDefaultItem: 0x%x.", ::GetLastError());
  }
  CString text;
  if (popup->GetMenuString(IDM_TRAY_OPEN, text, MF_BYCOMMAND) <= 0) {
    XLogEx(XLOG_WARNING, u"Dv: CNotifyIconDv::CNotifyIconDv, GetMenuString: 0x%x.", ::GetLastError());
    return;
  }
  // A caption without the placeholder stays as loaded.
  if (text.Find(u"%s") < 0) return;
  // An ampersand in the name is shown, not taken as a mnemonic.
  CString name(AfxGetAppName());
  // "A&B" becomes "A&&B", which the menu displays as "A&B".
  name.Replace(u"&", u"&&");
  text.Replace(u"%s", name);
  if (!popup->ModifyMenu(IDM_TRAY_OPEN, MF_BYCOMMAND | MF_STRING, IDM_TRAY_OPEN, text)) {
    XLogEx(XLOG_WARNING, u"Dv: CNotifyIconDv::CNotifyIconDv, ModifyMenu: 0x%x.", ::GetLastError());
  }
}

// Frees only the picture; taking the icon out of the tray is the job of Destroy.
CNotifyIconDv::~CNotifyIconDv() {
  if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
}

void CNotifyIconDv::Create(HWND window, UINT callbackMessage) { Initialize(window, 1, m_hIcon, callbackMessage); }

CMenu* CNotifyIconDv::GetMenu() const { return m_menu.m_hMenu != nullptr ? m_menu.GetSubMenu(0) : nullptr; }

// ---- The SMS icon ---------------------------------------------------------------------

CNotifyIconSms::CNotifyIconSms()
    : m_hNewSms(LoadProgramIcon(IDI_SMS_NEW)),
      m_hStoreFull(LoadProgramIcon(IDI_SMS_FULL)),
      m_textNewSms(CCxHelper::LoadSafeString(IDS_NEW_SMS)),
      m_textStoreFull(CCxHelper::LoadSafeString(IDS_SMS_FULL)) {}

CNotifyIconSms::~CNotifyIconSms() {
  for (HICON icon : {m_hNewSms, m_hStoreFull}) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

// Starts without a picture; SetState supplies one before it shows the icon.
void CNotifyIconSms::Create(HWND window, UINT callbackMessage) { Initialize(window, 2, nullptr, callbackMessage); }

void CNotifyIconSms::Destroy() {
  // The state is reset even if the shell refuses the removal.
  m_nState = 2;
  CNotifyIcon::Destroy();
}

void CNotifyIconSms::SetState(INT state) {
  // Removing first lets Show add the icon with the new picture, since Show does nothing while the
  // icon is shown. Destroy also resets the state, so the new one is stored last.
  Destroy();
  if (state == 0 || state == 1) {
    m_data.hIcon = state == 0 ? m_hNewSms : m_hStoreFull;
    Show();
    SetText(state == 0 ? m_textNewSms : m_textStoreFull);
  }
  m_nState = state;
}
