// The main window's tray icons.
//
// CNotifyIcon keeps one notification-area icon's record and shows, retitles
// and removes it; a failed shell call is logged and leaves the shown flag as
// it was. CNotifyIconDv is the program's icon (id 1) with the tray menu
// (menu 135: "Connect" 1297, "Open %s" 1298 as default item, completed by the
// main window). CNotifyIconSms (id 2) shows the new-SMS or the store-full
// picture, or nothing (state 2).
//
// User-interface thread only.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/NotifyIcon.h"

constexpr UINT IDR_TRAY_MENU = 135;
constexpr UINT IDM_TRAY_CONNECT = 1297;
constexpr UINT IDM_TRAY_OPEN = 1298;

class CNotifyIcon {
 public:
  CNotifyIcon();
  virtual ~CNotifyIcon() = default;

  virtual void Initialize(HWND window, UINT id, HICON icon, UINT callbackMessage);
  virtual void Show();
  virtual void Destroy();
  // Only while shown; the text is cut to 127 characters.
  virtual void SetText(LPCWSTR text);
  BOOL IsShown() const { return m_bShown; }

 protected:
  BOOL m_bShown = FALSE;
  NOTIFYICONDATAW m_data;
};

class CNotifyIconDv : public CNotifyIcon {
 public:
  CNotifyIconDv();
  ~CNotifyIconDv() override;
  void Create(HWND window, UINT callbackMessage);
  // The tray menu's popup; null when the menu could not be loaded.
  CMenu* GetMenu() const;

 private:
  CMenu m_menu;
  HICON m_hIcon = nullptr;
};

class CNotifyIconSms : public CNotifyIcon {
 public:
  CNotifyIconSms();
  ~CNotifyIconSms() override;
  void Create(HWND window, UINT callbackMessage);
  void Destroy() override;
  INT GetState() const { return m_nState; }
  void SetState(INT state);

 private:
  HICON m_hNewSms = nullptr;
  HICON m_hStoreFull = nullptr;
  CString m_textNewSms;
  CString m_textStoreFull;
  INT m_nState = 2;
};
