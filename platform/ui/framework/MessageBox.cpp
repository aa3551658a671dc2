#include "platform/ui/framework/MessageBox.h"

#include <cstdio>

#include "platform/core/CString.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/ui/backend/Backend.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/internal/OwnedBox.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Windows.h"

#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#endif

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (platform::ui::MessageBoxButtons(type).empty()) {
    ::SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  if (owner != nullptr && !::IsWindow(owner)) {
    ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  platform::ui::detail::OwnedBox box(owner);
  platform::ui::MessageBoxRequest request;
  request.owner = box.Owner();
  request.text = text != nullptr ? text : u"";
  request.caption = caption != nullptr ? caption : u"Error";
  request.type = type;
  int answer = 0;
  {
    // Ended by the program's end: the box answers as its Cancel would,
    // whatever was pressed meanwhile.
    platform::windows::ModalLoop loop;
    if (!loop.Ended()) answer = platform::ui::CurrentBackend().MessageBox(request);
    if (loop.Ended()) answer = platform::ui::MessageBoxEndAnswer(type);
  }
  return answer;
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT /*helpId*/) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = main != nullptr && ::IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
  // As MFC takes the main window's last active popup: a window the main
  // window owns that the person is in is the one the box concerns.
  HWND active = ::GetActiveWindow();
  HWND above = active;
  while (above != nullptr && above != owner) above = ::GetWindow(above, GW_OWNER);
  if (owner != nullptr && above == owner) owner = active;
  LPCWSTR caption = AfxGetAppName();
  return ::MessageBoxW(owner, text, caption != nullptr ? caption : u"", type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  CString text;
  if (!text.LoadString(idPrompt)) std::fprintf(stderr, "AfxMessageBox: no string %u\n", idPrompt);
  return AfxMessageBox(text.GetString(), type, helpId);
}
