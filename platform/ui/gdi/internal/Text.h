// Fonts and text on Pango: the fixed font configuration, metrics, measuring
// and drawing of one line.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

#include "platform/ui/gdi/internal/Objects.h"

namespace platform::gdi::detail {

// The dialog font's description ("MS Shell Dlg", 8 points).
LOGFONTW DialogLogFont();
// The font of a window's title in its frame: the dialog font, bold.
LOGFONTW CaptionLogFont();

// Character height in pixels that DejaVu Sans is drawn at for a LOGFONT
// height (see CreateFontIndirectW and Metrics.h).
int EmPixelsFor(LONG lfHeight);
// The character height the LOGFONT asks for (0 for a cell height).
int AskedEmPixels(const LOGFONTW& lf);

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};
FontMetrics MetricsOf(const Font& font);

// Width in pixels of one line of text.
int TextWidth(const Font& font, std::u16string_view text);

// Draws one line with its top-left corner at (x, top) in the canvas's
// coordinates, in `color`; `underlineAt` is the index of one character to
// underline (-1: none).
void DrawTextLine(cairo_t* cr, const Font& font, int x, int top, std::u16string_view text, COLORREF color,
                  int underlineAt);

// The font selected into a DC (the dialog font when none is).
std::shared_ptr<Font> SelectedFont(const Dc& dc);

}  // namespace platform::gdi::detail
