// The framework's state of one thread: its CWinThread, the window being
// created, the message being handled, and the temporary CWnd objects that
// CWnd::FromHandle made.
#pragma once

#include <map>
#include <memory>

#include "platform/windows/Windows.h"

class CWinThread;
class CWnd;

namespace platform::ui::detail {

struct ThreadState {
  CWinThread* thread = nullptr;
  CWnd* creating = nullptr;
  MSG current{};
  std::map<HWND, CWnd*> temporaries;
  ~ThreadState();
};

ThreadState& CurrentThreadState();

// Frees the temporary objects of the calling thread (its idle time).
void DeleteTemporaries();
void DeleteTemporaryMenus();

// Makes the calling thread's menus and modal loops ask the current backend
// (the person, or a test's script); AfxWinMain does it for the
// user-interface thread.
void ConnectThreadToBackend();

}  // namespace platform::ui::detail
