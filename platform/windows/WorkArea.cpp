// The desktop's work area: see WorkArea.h.
#include "platform/windows/WorkArea.h"

#include <mutex>

namespace {

// Holds one rectangle under a mutex: GetWorkArea returns a copy of it, or the full screen while
// none is set.
std::mutex g_mu;
bool g_set = false;
RECT g_area{};

}  // namespace

RECT platform::windows::GetWorkArea() {
  {
    std::lock_guard lk(g_mu);
    if (g_set) return g_area;
  }
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void platform::windows::SetWorkArea(const RECT* area) {
  std::lock_guard lk(g_mu);
  // {0, 0, 0, 600} has no width, so it clears the setting as null does.
  g_set = area != nullptr && area->right > area->left && area->bottom > area->top;
  if (g_set) g_area = *area;
}
