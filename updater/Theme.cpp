/*
 * Keeps the wizard's text styles in one process-wide table and gives labels their font, colour and
 * placeholder text from it. CTheme::Load fills the table, each style building itself from its
 * string or, failing that, from its fallback. A label takes its font once, when it is attached to
 * its window, but asks for its colour at each paint, so Load has to come before the labels. All
 * text of a label passes through SetText, which resolves placeholders and can then refit the
 * label's height.
 */
#include "updater/Theme.h"

#include <array>

#include "platform/ui/framework/CDC.h"

#include "support/XLog.h"
#include "updater/PageTexts.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

struct Styles {
  std::array<std::unique_ptr<CTextStyle>, kStyleCount> styles;
  const CResolver* resolver = nullptr;
};

Styles& TheStyles() {
  static Styles styles;
  return styles;
}

constexpr UINT kStyleStrings[kStyleCount] = {2052, 2053, 2054, 2055, 2056};
constexpr const char16_t* kFallbacks[kStyleCount] = {
    u"0   0   0   Sans&Serif 80  400", u"223 27  118 Sans&Serif 190 400", u"197 216 235 Sans&Serif 190 400",
    u"191 0   0   Sans&Serif 80  600", u"255 0   0   Sans&Serif 80  600"};

}  // namespace

// CTextStyle

DWORD CTextStyle::CreateFrom(const CString& description) {
  // The old font goes only after the description has parsed, so a malformed description leaves the
  // style as it was.
  TextStyleSpec spec;
  if (!ParseTextStyle(description, spec)) return kErrTextStyle;
  font_.DeleteObject();
  // Adding 360, half of the divisor 720, rounds to the nearest pixel: a height of 80 gives (7680 +
  // 360) / 720 = 11, and 190 gives 25. The minus sign asks GDI for the character height instead of
  // the cell height.
  LOGFONTW font{};
  // Tenths of a point at the screen's 96 pixels per inch.
  font.lfHeight = -((spec.height * 96 + 360) / 720);
  font.lfWeight = spec.weight;
  // Cut to leave room for the terminator, which the zeroed structure already supplies.
  std::u16string face(spec.face.View().substr(0, LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), font.lfFaceName);
  if (spec.height <= 0 || !font_.CreateFontIndirect(&font)) {
    XLogEx(XLOG_ERROR, u"CTextStyle::Create, CreateFont, %d.", XGetLastError());
    if (font_.GetSafeHandle() != nullptr) {
      XLogEx(XLOG_WARNING, u"CTextStyle::Create, suspicious state.");
      font_.DeleteObject();
    }
    return kErrTextStyleFont;
  }
  // Set only once the font exists, so colour and font change together.
  color_ = spec.color;
  return 0;
}

DWORD CTextStyle::Create() {
  color_ = 0;
  if (font_.GetSafeHandle() != nullptr) {
    XLogEx(XLOG_WARNING, u"CTextStyle::Create, suspicious state.");
    font_.DeleteObject();
  }
  CString description;
  if (!LoadUiString(stringId_, description)) {
    XLogEx(XLOG_WARNING, u"CTextStyle::Create, LoadString, %d.", stringId_);
  } else if (DWORD result = CreateFrom(description); result != 0) {
    XLogEx(XLOG_WARNING, u"CTextStyle::Create, Create, 0x%x.", result);
  } else {
    return 0;
  }
  // Reached when the string is missing or unusable; from here only the fallback's result counts
  // for the caller.
  DWORD result = CreateFrom(fallback_);
  if (result != 0) XLogEx(XLOG_ERROR, u"CTextStyle::Create, Create, 0x%x. [2]", result);
  return result;
}

// CTheme

void CTheme::Load(const CResolver* resolver) {
  Styles& all = TheStyles();
  // No resolver is visible while the styles are being replaced. The pointer is borrowed: the
  // resolver must outlive its use by the labels, until Unload or another Load.
  all.resolver = nullptr;
  for (int i = 0; i < kStyleCount; ++i) {
    all.styles[i] = std::make_unique<CTextStyle>(kStyleStrings[i], kFallbacks[i]);
    all.styles[i]->Create();
  }
  all.resolver = resolver;
}

void CTheme::Unload() {
  Styles& all = TheStyles();
  all.resolver = nullptr;
  // Destroys the fonts as well. WM_SETFONT does not copy a font, so no label may still be using
  // one.
  for (auto& style : all.styles) style.reset();
}

COLORREF CTheme::GetTextColor(int style) {
  if (style < 0 || style >= kStyleCount || !TheStyles().styles[style]) {
    XLogEx(XLOG_ERROR, u"CTheme::GetTextColor: '%d'.", style);
    // An RGB colour has a zero top byte, so this marker cannot be mistaken for one; CtlColor tests
    // for it and then leaves the text colour alone.
    return 0xFFFF0000;
  }
  return TheStyles().styles[style]->Color();
}

HFONT CTheme::GetFont(int style) {
  if (style < 0 || style >= kStyleCount || !TheStyles().styles[style]) {
    XLogEx(XLOG_ERROR, u"CTheme::GetFont: '%d'.", style);
    return nullptr;
  }
  return TheStyles().styles[style]->Font();
}

const CResolver* CTheme::Resolver() { return TheStyles().resolver; }

// CStaticThemed

BEGIN_MESSAGE_MAP(CStaticThemed, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CStaticThemed::CStaticThemed(int style, DWORD flags)
    : style_(style), flags_(flags), nullBrush_(static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))) {
  if (nullBrush_ == nullptr)
    XLogEx(XLOG_WARNING, u"CStaticThemed::Init: cannot retrieve the NULL_BRUSH, 0x%x.", XGetLastError());
}

void CStaticThemed::PreSubclassWindow() {
  CStatic::PreSubclassWindow();
  if (HFONT font = style_ >= 0 && style_ < kStyleCount ? CTheme::GetFont(style_) : nullptr; font != nullptr)
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The extra character holds the terminator that GetWindowTextW writes; its return value excludes
  // it, so "Next" needs five characters and is cut back to four.
  std::u16string text(static_cast<std::size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
  // The text from the dialog template takes the same path as later texts, so its placeholders are
  // resolved too.
  SetText(CString(text.c_str()));
}

void CStaticThemed::SetText(const CString& text) {
  CString shown = text;
  if (const CResolver* resolver = CTheme::Resolver(); resolver != nullptr) resolver->Resolve(shown);
  ::SetWindowTextW(m_hWnd, shown);
  // Must follow SetWindowTextW, because the fitting reads the text back from the window.
  if (flags_ & kFitTop) AdjustTopToContents();
}

HBRUSH CStaticThemed::CtlColor(CDC* dc, UINT) {
  COLORREF color = CTheme::GetTextColor(style_);
  if (color != 0xFFFF0000) dc->SetTextColor(color);
  dc->SetBkMode(TRANSPARENT);
  return nullBrush_;
}

void CStaticThemed::AdjustTopToContents() {
  HWND parent = ::GetParent(m_hWnd);
  if (parent == nullptr) {
    XLogEx(XLOG_ERROR, u"CStaticThemed::AdjustTopToContents, GetParent: NOK.");
    return;
  }
  std::u16string text(static_cast<std::size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    XLogEx(XLOG_ERROR, u"CStaticThemed::AdjustTopToContents, CreateCompatibleDC: 0x%x.", XGetLastError());
    return;
  }
  // Without the label's own font the device context would measure with its default one and give a
  // wrong height.
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  // The width is fixed and DT_WORDBREAK wraps within it, so DT_CALCRECT finds the height needed.
  RECT measured{0, 0, window.right - window.left, 0};
  DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK);
  if (previous != nullptr) SelectObject(dc, previous);
  DeleteDC(dc);
  // MoveWindow takes a child's position in its parent's client coordinates, not the screen's. With
  // a bottom of 140 and a measured height of 26, the new top is 114.
  POINT corners[2] = {{window.left, window.top}, {window.right, window.bottom}};
  ::MapWindowPoints(nullptr, parent, corners, 2);
  int height = measured.bottom - measured.top;
  ::MoveWindow(m_hWnd, corners[0].x, corners[1].y - height, corners[1].x - corners[0].x, height, TRUE);
}

}  // namespace updater
