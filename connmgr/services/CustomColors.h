// The four branding colours shared by the settings and the operator
// profiles, and the parsing of their texts ("0x" then six hexadecimal digits
// RRGGBB; stored as a COLORREF, RR | GG << 8 | BB << 16).
#pragma once

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

using COLORREF = DWORD;

class CCustomColors {
 public:
  CCustomColors() = default;
  CCustomColors(const CCustomColors&) = default;
  CCustomColors& operator=(const CCustomColors&) = default;
  virtual ~CCustomColors() = default;

  // After trimming: "0x" or "0X" first; with every "0x" and "0X" removed,
  // exactly six hexadecimal digits remain.
  static BOOL IsValidColor(LPCWSTR text);
  // The COLORREF of a text; 0 when six digits do not remain.
  static COLORREF ParseColor(LPCWSTR text);

  COLORREF GetBackColor() const { return backColor_; }
  COLORREF GetForeColor() const { return foreColor_; }
  COLORREF GetBulletsColor() const { return bulletsColor_; }
  COLORREF GetImagesColor() const { return imagesColor_; }
  // Set while no valid back colour was given: the main window paints its
  // background bitmap instead.
  BOOL IsDefaultBackground() const { return defaultBackground_; }

  void SetBackColor(COLORREF color) { backColor_ = color; }
  void SetForeColor(COLORREF color) { foreColor_ = color; }
  void SetBulletsColor(COLORREF color) { bulletsColor_ = color; }
  void SetImagesColor(COLORREF color) { imagesColor_ = color; }
  void SetDefaultBackground(BOOL value) { defaultBackground_ = value; }

  void CopyColorsFrom(const CCustomColors& other) { *this = other; }

  // Applies the colour texts that are valid; a valid back colour also clears
  // the default-background flag. Null or invalid texts keep the colour.
  void ApplyColorTexts(LPCWSTR back, LPCWSTR fore, LPCWSTR bullets, LPCWSTR images);

 private:
  COLORREF backColor_ = 0xFFFFFF;
  COLORREF foreColor_ = 0x000000;
  COLORREF bulletsColor_ = 0x68B277;
  COLORREF imagesColor_ = 0x9A9A9A;
  BOOL defaultBackground_ = TRUE;
};
