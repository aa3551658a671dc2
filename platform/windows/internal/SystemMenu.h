// DefWindowProcW's handling of the messages that lead to a window's system
// menu (see DefWindowProcW in Windows.h): Alt+Space, WM_SYSCOMMAND
// SC_KEYMENU, the right button, the context-menu keys and WM_CONTEXTMENU at a
// top-level window.
#pragma once

#include "platform/windows/Windows.h"

namespace platform::windows::detail {

// Handles `msg` when it is one of those: true with `result` set; false when
// the default handling lies elsewhere.
bool DefSystemMenuMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace platform::windows::detail
