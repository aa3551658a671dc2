// Font calls of the framework that throw instead of returning a failure, for
// code that builds a font from a control's font in one go and handles every
// failure in one place.
//
// Each throws CGenericException with E_FAIL and no text (its source names the
// call) when the drawing layer reports a failure, and returns the framework's
// nonzero result otherwise. User-interface thread only.
#pragma once

#include "platform/ui/framework/CGdiObject.h"
#include "platform/ui/gdi/Gdi.h"

namespace XFont {

// Reads the LOGFONT of `font` (GetObject). A null or deleted font throws.
int GetLogFont(HFONT font, LOGFONTW* logFont);

// Creates `font` from `logFont` (CFont::CreateFontIndirect). A null LOGFONT,
// or a `font` that already holds a font, throws.
BOOL CreateFontIndirectW(CFont& font, const LOGFONTW* logFont);

}  // namespace XFont
