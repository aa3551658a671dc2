// A parent window for control tests: it records the WM_COMMAND and WM_NOTIFY
// its controls send, as readable lines, and answers chosen notifications.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/Controls.h"
#include "platform/windows/Windows.h"

namespace controltest {

class Parent {
 public:
  Parent();
  ~Parent();
  HWND hwnd() const { return hwnd_; }
  // Creates a visible child control of this parent.
  HWND Create(LPCWSTR className, DWORD style, int id, LPCWSTR text = u"", int x = 0, int y = 0, int cx = 100,
              int cy = 20);

  // "command <id> <code>" or "notify <id> <code name>" for each notification.
  std::vector<std::string> log;
  // Called for every WM_NOTIFY before it is logged; its answer is returned.
  std::function<LRESULT(NMHDR*)> onNotify;
  std::function<void(WPARAM, LPARAM)> onCommand;
  // Turns a notification code into the name the log shows.
  std::function<std::string(UINT)> codeName;

  std::vector<std::string> Take() { return std::exchange(log, {}); }

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};

// Mouse and keys as a person gives them (sent, as a test driver would).
void Click(HWND control, int x, int y);
void DoubleClick(HWND control, int x, int y);
void Key(HWND control, WPARAM vk);
void Type(HWND control, const std::u16string& text);

}  // namespace controltest
