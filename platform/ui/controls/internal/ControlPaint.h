// How the controls draw themselves: what each kind looks like, given its
// state, on a device context of the drawing layer.
#pragma once

#include <string>

#include "platform/windows/Windows.h"

namespace platform::ui::controls::detail {

struct ButtonLook {
  UINT kind = 0;
  DWORD style = 0;
  UINT check = 0;
  bool pushed = false;
  bool focused = false;
  bool enabled = true;
  std::u16string text;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  UINT imageType = 0;
  HBRUSH background = nullptr;
};

// Fills `rect` with `brush` (nothing for a NULL brush or without a drawing layer).
void FillBackground(HDC dc, const RECT& rect, HBRUSH brush);

void PaintButton(HDC dc, const RECT& client, const ButtonLook& look);

}  // namespace platform::ui::controls::detail
