#include "platform/ui/controls/internal/ControlPaint.h"

#include "platform/windows/Painter.h"

namespace platform::ui::controls::detail {

void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) {
  auto* painter = platform::windows::GetPainter();
  if (painter && dc && brush) painter->FillRect(dc, rect, brush);
}

void PaintButton(HDC dc, const RECT& client, const ButtonLook& look) { FillBackground(dc, client, look.background); }

}  // namespace platform::ui::controls::detail
