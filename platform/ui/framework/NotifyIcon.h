// Notification-area (tray) icons: Shell_NotifyIconW.
//
// On Linux: the icons are kept here, per window and id, and handed to the
// user-interface backend, which shows them (a status-notifier or XEmbed tray
// on screen; only recorded headless). What a person does with an icon comes
// back through platform::ui::PostTrayEvent, which posts the icon's callback
// message to its window as Windows does (wParam the icon id, lParam the mouse
// message: WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_CONTEXTMENU, ...).
//
// NIM_ADD fails for an id the window has already and for a window that does
// not exist; NIM_MODIFY and NIM_DELETE fail for an icon that is not there.
// The tip keeps at most 127 characters, the balloon text 255 and its title
// 63 (the fields' sizes). cbSize must be one of the record's Windows sizes
// (NOTIFYICONDATAW_V1_SIZE, _V2_SIZE, _V3_SIZE or sizeof); fields past it are
// not read. Errors: FALSE with ERROR_INVALID_PARAMETER. Icons stay after
// their window is destroyed until NIM_DELETE, as on Windows until the shell
// notices.
#pragma once

#include <cstddef>

#include "platform/core/WinTypes.h"

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIM_SETFOCUS 0x00000003u
#define NIM_SETVERSION 0x00000004u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_STATE 0x00000008u
#define NIF_INFO 0x00000010u

#define NIS_HIDDEN 0x00000001u

#define NIIF_NONE 0x00000000u
#define NIIF_INFO 0x00000001u
#define NIIF_WARNING 0x00000002u
#define NIIF_ERROR 0x00000003u

struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// The record's sizes on 64-bit Windows, as programs put them in cbSize.
#define NOTIFYICONDATAW_V1_SIZE (offsetof(NOTIFYICONDATAW, szTip) + 64 * sizeof(WCHAR))
#define NOTIFYICONDATAW_V2_SIZE (offsetof(NOTIFYICONDATAW, guidItem))
#define NOTIFYICONDATAW_V3_SIZE (offsetof(NOTIFYICONDATAW, hBalloonIcon))
static_assert(NOTIFYICONDATAW_V3_SIZE == 968 && sizeof(NOTIFYICONDATAW) == 976);

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

namespace platform::ui {

// What the backend reports when a person acts on icon `id` of `hwnd`: posts
// the icon's callback message. FALSE when the icon is not in the tray or has
// no callback message.
bool PostTrayEvent(HWND hwnd, UINT id, UINT mouseMessage);

// Whether the desktop has a tray that shows the icons (Windows always has);
// a window that hides itself into the tray minimises instead where it has not.
bool IsTrayShown();

}  // namespace platform::ui
