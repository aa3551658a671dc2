// Fonts, text metrics and one-line text output.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/internal/Objects.h"
#include "platform/ui/gdi/internal/Text.h"
#include "platform/windows/WorkArea.h"

using namespace platform::gdi::detail;

namespace {

// Creates fonts, reports their metrics, measures and draws single lines of text, and answers
// queries for the work area and the non-client metrics. The text functions take the GDI lock, look
// up the device context and pass its selected font on to shared helpers, so measuring and drawing
// rest on the same font. Strings travel as views that borrow the caller's characters for the
// length of the call.
std::u16string_view TextOf(LPCWSTR text, int count) {
  if (!text) return {};
  return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* description) {
  std::lock_guard lock(GdiLock());
  if (!description) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto font = std::make_shared<Font>();
  font->logFont = *description;
  // The caller's name may fill the whole array; this guarantees a terminator, at the cost of the
  // last character.
  font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  // Worked out once here and kept beside the description, which still holds the height as it was
  // asked for.
  font->emPixels = EmPixelsFor(description->lfHeight);
  return static_cast<HFONT>(Insert(font));
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !tm) return FALSE;
  auto font = SelectedFont(*dc);
  FontMetrics m = MetricsOf(*font);
  *tm = TEXTMETRICW{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  int asked = AskedEmPixels(font->logFont);
  // Leading is the line height beyond the em size: a height of 16 with an em of 13 gives 3. An
  // asked size of 0 falls back to the font's actual em, and the result does not go below 0.
  tm->tmInternalLeading = std::max(0, m.height - (asked ? asked : font->emPixels));
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  // A weight of 0 means "don't care" in a LOGFONT, so the normal weight is reported in its place.
  tm->tmWeight = font->logFont.lfWeight == 0 ? FW_NORMAL : font->logFont.lfWeight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = font->logFont.lfItalic ? 1 : 0;
  tm->tmUnderlined = font->logFont.lfUnderline ? 1 : 0;
  tm->tmStruckOut = font->logFont.lfStrikeOut ? 1 : 0;
  // TMPF_FIXED_PITCH set means a variable-pitch font (the bit's meaning is
  // the opposite of its name on Windows too).
  tm->tmPitchAndFamily = FF_SWISS | TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE;
  tm->tmCharSet = font->logFont.lfCharSet;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  // Negative counts are refused here, unlike in DrawTextW, where they mean a terminated string.
  if (!dc || !size || (!text && count != 0) || count < 0) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = SelectedFont(*dc);
  size->cx = TextWidth(*font, TextOf(text, count));
  // The height comes from the font alone, so it does not depend on the characters.
  size->cy = MetricsOf(*font).height;
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || (!text && count != 0) || count < 0) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = SelectedFont(*dc);
  std::u16string_view line = TextOf(text, count);
  if (dc->state.bkMode == OPAQUE) {
    // Painted before the text, which would otherwise be covered. (x, y) is the top left corner of
    // the box, not a point on the baseline.
    FillWithColor(*dc, RECT{x, y, x + TextWidth(*font, line), y + MetricsOf(*font).height}, dc->state.bkColor);
  }
  Canvas c(*dc);
  if (c) DrawTextLine(c.cr, *font, x, y, line, dc->state.textColor, -1);
  return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
  // With null data this request falls through to the check below and fails there.
  if (action == SPI_GETWORKAREA && data != nullptr) {
    *static_cast<RECT*>(data) = platform::windows::GetWorkArea();
    return TRUE;
  }
  // The offset of the last field equals the size of the older structure without it, so callers
  // built for either layout are accepted.
  constexpr UINT kWithoutPaddedBorder = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
  auto* metrics = static_cast<NONCLIENTMETRICSW*>(data);
  // The size must be given twice and agree, in `param` and in `cbSize`, before anything is
  // written.
  if (action != SPI_GETNONCLIENTMETRICS || metrics == nullptr ||
      (param != kWithoutPaddedBorder && param != sizeof(NONCLIENTMETRICSW)) || metrics->cbSize != param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Zeroed first, so the padded border width, which is not set below, is reported as 0.
  NONCLIENTMETRICSW filled{};
  filled.cbSize = param;
  filled.iBorderWidth = GetSystemMetrics(SM_CXFRAME);
  filled.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  filled.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  filled.iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
  filled.iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
  filled.lfCaptionFont = CaptionLogFont();
  filled.iSmCaptionWidth = GetSystemMetrics(SM_CXSIZE);
  filled.iSmCaptionHeight = GetSystemMetrics(SM_CYSIZE);
  filled.lfSmCaptionFont = DialogLogFont();
  filled.iMenuWidth = GetSystemMetrics(SM_CXSIZE);
  filled.iMenuHeight = GetSystemMetrics(SM_CYMENU);
  filled.lfMenuFont = DialogLogFont();
  filled.lfStatusFont = DialogLogFont();
  filled.lfMessageFont = DialogLogFont();
  // Copies only as many bytes as the caller declared; assigning the whole structure would write
  // past the end of the shorter layout.
  std::memcpy(metrics, &filled, param);
  return TRUE;
}
