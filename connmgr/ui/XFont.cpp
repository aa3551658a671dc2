/*
 * Turns the zero results of two font calls into exceptions; a null argument skips the call and
 * takes the same failure path.
 */
#include "connmgr/ui/XFont.h"

#include "connmgr/services/GenericException.h"

namespace XFont {

int GetLogFont(HFONT font, LOGFONTW* logFont) {
  // GetObjectW returns the number of bytes stored, 0 on failure.
  int result = font != nullptr && logFont != nullptr ? ::GetObjectW(font, sizeof(LOGFONTW), logFont) : 0;
  if (result == 0) AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"XFont::GetLogFont", 17);
  return result;
}

BOOL CreateFontIndirectW(CFont& font, const LOGFONTW* logFont) {
  BOOL result = logFont != nullptr ? font.CreateFontIndirect(logFont) : FALSE;
  if (!result) AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"XFont::CreateFontIndirectW", 11);
  return result;
}

}  // namespace XFont
