/*
 * Turns colour texts into COLORREF values and applies them to the stored colours. IsValidColor and
 * ParseColor share the clean-up in Digits, but only the former insists on the prefix.
 * ApplyColorTexts therefore validates before it parses.
 */
#include "connmgr/services/CustomColors.h"

namespace {

// Gives " 0xFF8000 " as "FF8000".
CString Digits(LPCWSTR text) {
  CString digits(text);
  digits.Trim();
  digits.Replace(u"0x", u"");
  digits.Replace(u"0X", u"");
  return digits;
}

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

BOOL CCustomColors::IsValidColor(LPCWSTR text) {
  CString trimmed(text);
  trimmed.Trim();
  if (trimmed.GetLength() < 2 || trimmed[0] != u'0' || (trimmed[1] != u'x' && trimmed[1] != u'X')) return FALSE;
  CString digits = Digits(text);
  if (digits.GetLength() != 6) return FALSE;
  for (int i = 0; i < 6; ++i) {
    if (HexValue(digits[i]) < 0) return FALSE;
  }
  return TRUE;
}

COLORREF CCustomColors::ParseColor(LPCWSTR text) {
  CString digits = Digits(text);
  // The 0 returned for a bad text is also black, so a caller that must tell them apart asks
  // IsValidColor first.
  if (digits.GetLength() != 6) return 0;
  DWORD parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    int high = HexValue(digits[2 * i]), low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    parts[i] = static_cast<DWORD>(high * 16 + low);
  }
  // Red goes into the lowest byte: "0xFF8000" gives 0xFF | 0x80 << 8 | 0 = 0x0080FF.
  return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

void CCustomColors::ApplyColorTexts(LPCWSTR back, LPCWSTR fore, LPCWSTR bullets, LPCWSTR images) {
  if (back != nullptr && IsValidColor(back)) {
    backColor_ = ParseColor(back);
    defaultBackground_ = FALSE;
  }
  if (fore != nullptr && IsValidColor(fore)) foreColor_ = ParseColor(fore);
  if (bullets != nullptr && IsValidColor(bullets)) bulletsColor_ = ParseColor(bullets);
  if (images != nullptr && IsValidColor(images)) imagesColor_ = ParseColor(images);
}
