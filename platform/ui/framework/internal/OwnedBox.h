// What a box the backend runs (a message box, a file dialog) does to the
// thread's windows while it shows, as a desktop's own box does:
// - it is modal to the top-level window it concerns (the root of the owner
//   given, so a control or a page may be named): that window is disabled
//   while the box shows, and enabled again afterwards when it was before;
// - it takes the activation: the window that had it keeps the control that
//   last had the focus (WM_ACTIVATE), and once the box closes the owner
//   (else that window) becomes active again and gives the focus back to that
//   control, unless something else was made active meanwhile.
#pragma once

#include "platform/windows/Windows.h"

namespace platform::ui::detail {

class OwnedBox {
 public:
  explicit OwnedBox(HWND owner) : owner_(owner != nullptr ? ::GetAncestor(owner, GA_ROOT) : nullptr) {
    active_ = ::GetActiveWindow();
    if (active_ != nullptr) ::SetActiveWindow(nullptr);
    reenable_ = owner_ != nullptr && ::IsWindowEnabled(owner_);
    if (reenable_) ::EnableWindow(owner_, FALSE);
  }
  ~OwnedBox() {
    if (reenable_ && ::IsWindow(owner_)) ::EnableWindow(owner_, TRUE);
    HWND back = owner_ != nullptr && ::IsWindow(owner_) && ::IsWindowVisible(owner_) ? owner_ : active_;
    if (back != nullptr && ::IsWindow(back) && ::IsWindowVisible(back) && ::GetActiveWindow() == nullptr)
      ::SetActiveWindow(back);
  }
  OwnedBox(const OwnedBox&) = delete;
  OwnedBox& operator=(const OwnedBox&) = delete;

  // The top-level window the box is modal to; null for none.
  HWND Owner() const { return owner_; }

 private:
  HWND owner_;
  HWND active_ = nullptr;
  bool reenable_ = false;
};

}  // namespace platform::ui::detail
