/*
 * Keeps a table of tray icons keyed by window and id, and mirrors it to the backend. A request is
 * checked, merged into a copy of the icon's state under the lock, handed to the backend, and
 * stored under the lock again. Events travel the other way: PostTrayEvent finds the icon's
 * callback message in the same table and posts it to the window.
 */
#include "platform/ui/framework/NotifyIcon.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/LastError.h"
#include "platform/ui/backend/Backend.h"
#include "platform/windows/Windows.h"

namespace {

std::mutex g_lock;
// Callers hold g_lock. The map is never freed, so it stays usable while other static objects are
// destroyed at exit.
std::map<std::pair<HWND, UINT>, platform::ui::TrayIconState>& Icons() {
  static auto* icons = new std::map<std::pair<HWND, UINT>, platform::ui::TrayIconState>;
  return *icons;
}

// A fixed-size text field of n characters: up to its terminator, never past
// its last character but one.
std::u16string Field(const WCHAR* field, std::size_t n) {
  // n must be at least 1, or n - 1 wraps around. A 64-character field without a terminator yields
  // 63 characters.
  std::size_t length = 0;
  while (length < n - 1 && field[length] != 0) ++length;
  return std::u16string(field, length);
}

// fieldEnd is the offset of the member after the wanted ones, so a V2 record, which ends exactly
// at guidItem, still passes for the balloon fields.
bool Fits(const NOTIFYICONDATAW& data, std::size_t fieldEnd) { return data.cbSize >= fieldEnd; }

BOOL Fail() {
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (data == nullptr) return Fail();
  std::size_t size = data->cbSize;
  if (size != NOTIFYICONDATAW_V1_SIZE && size != NOTIFYICONDATAW_V2_SIZE && size != NOTIFYICONDATAW_V3_SIZE &&
      size != sizeof(NOTIFYICONDATAW))
    return Fail();
  auto key = std::make_pair(data->hWnd, data->uID);
  platform::ui::TrayIconState state;
  platform::ui::TrayAction action;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Icons().find(key);
    switch (message) {
      case NIM_ADD:
        if (it != Icons().end() || !::IsWindow(data->hWnd)) return Fail();
        state.hwnd = data->hWnd;
        state.id = data->uID;
        action = platform::ui::TrayAction::kAdd;
        break;
      case NIM_MODIFY:
      case NIM_DELETE:
        if (it == Icons().end()) return Fail();
        // Starting from the stored state lets members whose flag is not set keep their values.
        state = it->second;
        action = message == NIM_MODIFY ? platform::ui::TrayAction::kModify : platform::ui::TrayAction::kDelete;
        break;
      case NIM_SETFOCUS:
      case NIM_SETVERSION:
        // Only the icon's existence is checked; nothing is stored or sent to the backend.
        return it != Icons().end() ? TRUE : Fail();
      default:
        return Fail();
    }
    if (action != platform::ui::TrayAction::kDelete) {
      UINT flags = data->uFlags;
      if (flags & NIF_MESSAGE) state.callbackMessage = data->uCallbackMessage;
      if (flags & NIF_ICON) state.icon = data->hIcon;
      if (flags & NIF_TIP) {
        state.tip = Field(data->szTip, size == NOTIFYICONDATAW_V1_SIZE ? 64 : 128);
      }
      // A V1 record ends inside szTip, so its state flag is ignored. Without NIS_HIDDEN in the
      // mask, visibility stays as it was.
      if ((flags & NIF_STATE) && Fits(*data, offsetof(NOTIFYICONDATAW, szInfo)) &&
          (data->dwStateMask & NIS_HIDDEN))
        state.hidden = (data->dwState & NIS_HIDDEN) != 0;
      if ((flags & NIF_INFO) && Fits(*data, offsetof(NOTIFYICONDATAW, guidItem))) {
        state.balloonText = Field(data->szInfo, 256);
        state.balloonTitle = Field(data->szInfoTitle, 64);
        state.balloonFlags = data->dwInfoFlags;
      }
    }
  }
  // The backend is called without the lock: it may post or pump.
  if (!platform::ui::CurrentBackend().NotifyIcon(action, state)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A change the backend refused never gets here, so the table keeps its earlier entry.
  std::lock_guard<std::mutex> guard(g_lock);
  if (action == platform::ui::TrayAction::kDelete)
    Icons().erase(key);
  else
    Icons()[key] = state;
  return TRUE;
}

namespace platform::ui {

bool IsTrayShown() { return CurrentBackend().TrayShown(); }

bool PostTrayEvent(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Icons().find(std::make_pair(hwnd, id));
    if (it == Icons().end()) return false;
    // Copied out so that the message is posted after the lock is released.
    callback = it->second.callbackMessage;
  }
  return callback != 0 && ::PostMessageW(hwnd, callback, id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

}  // namespace platform::ui
