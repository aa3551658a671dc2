// The wizard's look: five text styles (colour and font, each read from the
// string table with a built-in fallback) and the themed label that draws its
// text in one of them, transparent over the page, with the placeholders of
// the process-wide table resolved.
//
//   style 0 normal text (2052), 1 page titles (2053), 2 spare title colour
//   (2054), 3 cautions (2055), 4 errors (2056)
#pragma once

#include <memory>

#include "platform/ui/framework/CGdiObject.h"
#include "platform/ui/framework/CStatic.h"
#include "updater/Resolver.h"

namespace updater {

inline constexpr int kStyleNormal = 0;
inline constexpr int kStyleTitle = 1;
inline constexpr int kStyleCaution = 3;
inline constexpr int kStyleError = 4;
inline constexpr int kStyleCount = 5;

// A label flag: the bottom edge stays and the top edge follows the text.
inline constexpr DWORD kFitTop = 0x1;

class CTextStyle {
 public:
  CTextStyle(UINT stringId, const char16_t* fallback) : stringId_(stringId), fallback_(fallback) {}
  // From the string (current resource module), else from the fallback: 0,
  // kErrTextStyle or kErrTextStyleFont.
  DWORD Create();
  // From one description "R G B face height weight".
  DWORD CreateFrom(const CString& description);
  COLORREF Color() const { return color_; }
  HFONT Font() const { return static_cast<HFONT>(font_.GetSafeHandle()); }

 private:
  UINT stringId_;
  const char16_t* fallback_;
  COLORREF color_ = 0;
  CFont font_;
};

class CTheme {
 public:
  // Clears the labels' placeholder table, creates the five styles, then
  // hands the labels `resolver` (null: no placeholders).
  static void Load(const CResolver* resolver);
  // Back to no styles (tests).
  static void Unload();
  // The style's colour, or 0xFFFF0000 (logged) for an index outside 0 to 4.
  static COLORREF GetTextColor(int style);
  // The style's font, or null (logged) for an index outside 0 to 4 or before Load.
  static HFONT GetFont(int style);
  static const CResolver* Resolver();
};

// A static control of a page drawn in a text style.
class CStaticThemed : public CStatic {
 public:
  explicit CStaticThemed(int style, DWORD flags = 0);
  // Resolves the placeholders, sets the text and, with kFitTop, fits the top
  // edge to it.
  void SetText(const CString& text);
  int Style() const { return style_; }

 protected:
  void PreSubclassWindow() override;
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  void AdjustTopToContents();
  int style_;
  DWORD flags_;
  HBRUSH nullBrush_;
};

}  // namespace updater
