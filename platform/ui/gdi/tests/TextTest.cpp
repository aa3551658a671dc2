// Fonts, metrics and DrawTextW, pinned to the fixed font (DejaVu Sans through
// the layer's own font configuration): the numbers below are what every
// machine must give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Metrics.h"
#include "platform/ui/gdi/tests/GdiTestUtil.h"

namespace {

using platform::gdi::testing::CountInk;
using platform::gdi::testing::InkBox;
using platform::gdi::testing::SurfaceDc;

constexpr int kLine = 13;  // tmHeight of the dialog font

// The structure starts zeroed, and that is what ends the face name: the copy brings over the 12
// characters without a terminator.
LOGFONTW DialogFont(LONG weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = platform::gdi::kDialogFontHeight;
  lf.lfWeight = weight;
  std::u16string face = u"MS Shell Dlg";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return lf;
}

int Width(HDC dc, std::u16string_view text) {
  // Starts at -1, so a call that fails without writing can't pass for an empty text of width 0.
  SIZE s{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s));
  return s.cx;
}

TEST(FontTest, DialogFontMetricsAreTheFixedBaseUnits) {
  SurfaceDc dc(10, 10);
  TEXTMETRICW tm;
  // Filled with a pattern first, so that a field GetTextMetricsW forgets to set shows up as 0xCD
  // bytes instead of a lucky 0.
  std::memset(&tm, 0xCD, sizeof tm);
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmAscent, 10);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmInternalLeading, 2);
  EXPECT_EQ(tm.tmExternalLeading, 0);
  EXPECT_EQ(tm.tmAveCharWidth, platform::gdi::kDialogBaseUnitX);
  EXPECT_EQ(tm.tmHeight, platform::gdi::kDialogBaseUnitY);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(tm.tmItalic, 0);
  SIZE alphabet;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet));
  // The usual way to get the horizontal base unit: the mean width of the 52 letters, rounded.
  // Dividing by 26 gives twice the mean, and adding 1 before halving rounds it. An extent of 286,
  // for example, would give 11 and then 6.
  EXPECT_EQ((alphabet.cx / 26 + 1) / 2, platform::gdi::kDialogBaseUnitX);
}

TEST(FontTest, AnyFaceNameMeasuresAsTheOneFont) {
  SurfaceDc dc(10, 10);
  LOGFONTW lf = DialogFont();
  std::u16string face = u"Courier New";
  // "Courier New" is one character shorter than "MS Shell Dlg". Without clearing the field first,
  // the old last letter would stay and the name would read "Courier Newg".
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT courier = CreateFontIndirectW(&lf);
  // Measured before any font is selected, so this is the font a new DC starts with.
  int dialog = Width(dc, u"Connect");
  SelectObject(dc, courier);
  EXPECT_EQ(Width(dc, u"Connect"), dialog);
  // A font must not be deleted while a DC has it selected, so a stock font takes its place first.
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(courier);
}

// The width is in pixels and exact. The length is passed along with the text, so an empty string
// and a lone surrogate can be rows like the others.
struct ExtentRow {
  const char* label;
  std::u16string text;
  LONG weight;
  int width;
};

void PrintTo(const ExtentRow& row, std::ostream* os) { *os << row.label; }

class TextExtentTest : public ::testing::TestWithParam<ExtentRow> {};

TEST_P(TextExtentTest, PinnedToTheFixedFont) {
  const ExtentRow& row = GetParam();
  SurfaceDc dc(10, 10);
  LOGFONTW lf = DialogFont(row.weight);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  SIZE s{-1, -1};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, row.text.data(), static_cast<int>(row.text.size()), &s));
  EXPECT_EQ(s.cx, row.width);
  // The height is that of the line whatever the text holds, so the empty row expects 13 too, next
  // to a width of 0.
  EXPECT_EQ(s.cy, kLine);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextExtentTest,
    ::testing::Values(ExtentRow{"empty", u"", FW_NORMAL, 0},
                      ExtentRow{"one word", u"Connect", FW_NORMAL, 40},
                      ExtentRow{"greeting", u"Hello, world", FW_NORMAL, 59},
                      ExtentRow{"semibold is the bold face", u"Connect", FW_SEMIBOLD, 46},
                      ExtentRow{"bold", u"Connect", FW_BOLD, 46},
                      ExtentRow{"umlauts", u"Verbindung getrennt \u00e4\u00f6\u00fc", FW_NORMAL, 121},
                      ExtentRow{"lone surrogate drawn as a replacement", u"a\xD800z", FW_NORMAL, 21}),
    [](const auto& info) {
      // The same replacement as for the other suites: "one word" becomes "one_word", since spaces
      // aren't allowed in a row's name.
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Semibold and bold must measure the same because both use the bold face. A cell height, in turn,
// is an upper limit: the font chosen is the largest that stays within it.
TEST(FontTest, WeightsAndHeights) {
  SurfaceDc dc(10, 10);
  int normal = Width(dc, u"Network Selection");
  // One LOGFONTW serves for all three fonts. CreateFontIndirectW takes the values at the call, so
  // the fields changed afterwards affect only the next font.
  LOGFONTW lf = DialogFont(FW_SEMIBOLD);
  HFONT semibold = CreateFontIndirectW(&lf);
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectW(&lf);
  lf.lfWeight = FW_NORMAL;
  lf.lfHeight = 14;  // a positive height is the cell height
  HFONT cell = CreateFontIndirectW(&lf);
  SelectObject(dc, semibold);
  int semiboldWidth = Width(dc, u"Network Selection");
  EXPECT_GT(semiboldWidth, normal);
  SelectObject(dc, bold);
  EXPECT_EQ(Width(dc, u"Network Selection"), semiboldWidth);
  SelectObject(dc, cell);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  EXPECT_EQ(tm.tmHeight, 14) << "the largest font whose cell is no taller than 14";
  LOGFONTW back;
  ASSERT_EQ(GetObjectW(cell, sizeof back, &back), static_cast<int>(sizeof back));
  // GetObjectW returns the request as it was made, including the positive height and the face
  // name, not the font that was found for it.
  EXPECT_EQ(back.lfHeight, 14);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"MS Shell Dlg");
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(semibold);
  DeleteObject(bold);
  DeleteObject(cell);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST(FontTest, UnderlinedFontDrawsALineUnderTheWholeText) {
  SurfaceDc plain(80, 20), underlined(80, 20);
  LOGFONTW lf = DialogFont();
  lf.lfUnderline = 1;
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(underlined, font);
  // Only the glyphs are drawn in this mode, so what CountInk finds is text or underline and not a
  // filled box.
  SetBkMode(plain, TRANSPARENT);
  SetBkMode(underlined, TRANSPARENT);
  TextOutW(plain, 0, 0, u"www", 3);
  TextOutW(underlined, 0, 0, u"www", 3);
  int w = Width(plain, u"www");
  EXPECT_EQ(Width(underlined, u"www"), w) << "underlining takes no room";
  RECT below{0, 10, 80, kLine};  // under the baseline, where "w" has no ink
  EXPECT_EQ(CountInk(plain, below), 0);
  // The plain text has no ink in these rows, so whatever is found here is the line. It must be
  // about as long as the text; 2 pixels are allowed for its ends.
  EXPECT_GE(CountInk(underlined, below), w - 2);
  TEXTMETRICW tm;
  GetTextMetricsW(underlined, &tm);
  EXPECT_EQ(tm.tmUnderlined, 1);
  SelectObject(underlined, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(TextOutTest, OpaqueModeFillsTheTextBoxWithTheBackground) {
  SurfaceDc dc(100, 30);
  SetBkColor(dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOutW(dc, 5, 5, u"Hi", 2));
  int w = Width(dc, u"Hi");
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
  // The box starts at (5, 5) and is w wide and 13 high. Its last pixel is (5 + w - 1, 17), and the
  // next column to the right must be untouched.
  EXPECT_EQ(GetPixel(dc, 5 + w - 1, 5 + kLine - 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 5 + w, 5), RGB(255, 255, 255));
  SurfaceDc clear(100, 30);
  SetBkMode(clear, TRANSPARENT);
  SetTextColor(clear, RGB(255, 0, 0));
  ASSERT_TRUE(TextOutW(clear, 5, 5, u"Hi", 2));
  RECT ink = InkBox(clear, RECT{0, 0, 100, 30});
  EXPECT_GE(ink.left, 5);
  EXPECT_LE(ink.right, 5 + w);
  EXPECT_GE(ink.top, 5);
  // The ascent is 10, so the baseline lies at 5 + 10. "Hi" has nothing below it.
  EXPECT_LE(ink.bottom, 5 + 10) << "capitals stand on the baseline";
  EXPECT_GT(CountInk(clear, RECT{0, 0, 100, 30}), 10);
}

// --- DrawTextW ---------------------------------------------------------------

struct DrawTextRow {
  const char* label;
  std::u16string text;
  int width;  // of the rectangle
  UINT format;
  // Expected with DT_CALCRECT: the widest line, and the number of lines
  // (the height and the return value are that many times kLine).
  int widest;
  int lines;
};

void PrintTo(const DrawTextRow& row, std::ostream* os) { *os << row.label; }

class DrawTextCalcTest : public ::testing::TestWithParam<DrawTextRow> {};

// Adds DT_CALCRECT to a row's format, so the text is only measured. A row says how wide the widest
// line is and how many lines there are: the long sentence in 100 pixels gives 3 lines, hence a
// height and a result of 3 * 13 = 39.
TEST_P(DrawTextCalcTest, MeasuresLikeWindows) {
  const DrawTextRow& row = GetParam();
  SurfaceDc dc(400, 200);
  // Just 5 pixels high, less than a line, and not at the origin. The call must replace right and
  // bottom with its result and leave left and top where they are.
  RECT r{10, 20, 10 + row.width, 25};
  int result = DrawTextW(dc, row.text.data(), static_cast<int>(row.text.size()), &r, row.format | DT_CALCRECT);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, row.widest) << "width";
  EXPECT_EQ(r.bottom - r.top, row.lines * kLine) << "height";
  EXPECT_EQ(result, row.lines * kLine);
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 400, 200}), 0) << "DT_CALCRECT draws nothing";
}

// Widths in the dialog font: "Connect" 40, "Disconnect" 54.
INSTANTIATE_TEST_SUITE_P(
    Rows, DrawTextCalcTest,
    ::testing::Values(
        DrawTextRow{"single line", u"Connect", 200, DT_SINGLELINE, 40, 1},
        DrawTextRow{"empty text takes no room", u"", 200, 0, 0, 0},
        DrawTextRow{"line breaks without word breaking", u"Connect\r\nDisconnect\nx", 10, 0, 54, 3},
        DrawTextRow{"single line ignores line breaks", u"Connect\r\nx", 300, DT_SINGLELINE, 52, 1},
        DrawTextRow{"prefix mark takes no room", u"&Connect", 200, 0, 40, 1},
        DrawTextRow{"double ampersand is one", u"A && B", 200, 0, 28, 1},
        DrawTextRow{"no prefix shows the ampersand", u"&Connect", 200, DT_NOPREFIX, 48, 1},
        DrawTextRow{"wraps between words", u"The quick brown fox jumps over the lazy dog", 100, DT_WORDBREAK, 99, 3},
        DrawTextRow{"long word sticks out", u"Abcdefghijklmnopqrstuvwxyz ok", 50, DT_WORDBREAK, 145, 2},
        DrawTextRow{"edit control breaks long words", u"Abcdefghijklmnopqrstuvwxyz", 50,
                    DT_WORDBREAK | DT_EDITCONTROL, 50, 3},
        DrawTextRow{"blanks at a break are dropped", u"Connect     Disconnect", 60, DT_WORDBREAK, 54, 2},
        DrawTextRow{"wide enough stays one line", u"Connect now", 300, DT_WORDBREAK, 63, 1},
        DrawTextRow{"end ellipsis fits the width", u"Searching for networks", 60, DT_SINGLELINE | DT_END_ELLIPSIS,
                    60, 1},
        DrawTextRow{"vcenter measures one line", u"More", 200, DT_SINGLELINE | DT_VCENTER | DT_CENTER, 25, 1}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Three rectangles of equal size one below the other, so the three lines can be compared with each
// other without their ink meeting.
TEST(DrawTextTest, AlignsEachLineInTheRectangle) {
  SurfaceDc dc(200, 60);
  SetBkMode(dc, TRANSPARENT);
  int w = Width(dc, u"Connect");
  RECT left{0, 0, 200, 20};
  RECT center{0, 20, 200, 40};
  RECT right{0, 40, 200, 60};
  // A length of -1 means that the text ends at its terminating zero.
  DrawTextW(dc, u"Connect", -1, &left, DT_LEFT | DT_SINGLELINE);
  DrawTextW(dc, u"Connect", -1, &center, DT_CENTER | DT_SINGLELINE);
  DrawTextW(dc, u"Connect", -1, &right, DT_RIGHT | DT_SINGLELINE);
  RECT a = InkBox(dc, left), b = InkBox(dc, center), c = InkBox(dc, right);
  EXPECT_LE(a.left, 1);
  // Comparing with the left-aligned line cancels the small gap between a glyph's origin and its
  // first ink. "Connect" is 40 wide, so the centred line starts 80 further right and the
  // right-aligned one 160.
  EXPECT_EQ(b.left - a.left, (200 - w) / 2);
  EXPECT_EQ(c.left - a.left, 200 - w);
  // Less the 20 by which its rectangle lies lower, the centred line has its ink at the same height
  // as the first one.
  EXPECT_EQ(b.top - 20, a.top);
}

TEST(DrawTextTest, VerticalCentreReturnsTheTextsBottomOffset) {
  SurfaceDc dc(100, 40);
  SetBkMode(dc, TRANSPARENT);
  RECT r{0, 0, 100, 40};
  // The result counts from the top of the rectangle to the bottom of the text: (40 - 13) / 2 = 13
  // above it, plus 13 for the line, gives 26. Aligned to the bottom, the text ends at 40.
  EXPECT_EQ(DrawTextW(dc, u"More", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER), (40 - kLine) / 2 + kLine);
  RECT ink = InkBox(dc, r);
  EXPECT_GE(ink.top, (40 - kLine) / 2);
  EXPECT_LE(ink.bottom, (40 - kLine) / 2 + kLine);
  RECT bottom{0, 0, 100, 40};
  SurfaceDc dc2(100, 40);
  EXPECT_EQ(DrawTextW(dc2, u"More", -1, &bottom, DT_SINGLELINE | DT_BOTTOM), 40);
  RECT multi{0, 0, 100, 40};
  EXPECT_EQ(DrawTextW(dc2, u"More", -1, &multi, DT_VCENTER), kLine) << "DT_VCENTER needs DT_SINGLELINE";
}

// "Disconnect" is 54 wide and the rectangle 20, so a good part of the word has to vanish, or to
// appear when DT_NOCLIP is set.
TEST(DrawTextTest, ClipsToTheRectangleUnlessNoClip) {
  SurfaceDc clipped(100, 20);
  SurfaceDc free(100, 20);
  // The same rectangle serves both calls, since DrawTextW changes it only when asked to measure.
  RECT r{0, 0, 20, 20};
  DrawTextW(clipped, u"Disconnect", -1, &r, DT_SINGLELINE);
  DrawTextW(free, u"Disconnect", -1, &r, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_EQ(CountInk(clipped, RECT{20, 0, 100, 20}), 0);
  EXPECT_GT(CountInk(free, RECT{20, 0, 100, 20}), 20);
}

// Draws the word without a mark, with one, and with the mark hidden. The plain one is the measure
// for the others, as letters might have some ink below the baseline themselves.
TEST(DrawTextTest, PrefixUnderlinesOneCharacter) {
  SurfaceDc plain(60, 20);
  SurfaceDc marked(60, 20);
  SurfaceDc hidden(60, 20);
  RECT r{0, 0, 60, 20};
  DrawTextW(plain, u"Save", -1, &r, DT_SINGLELINE);
  DrawTextW(marked, u"&Save", -1, &r, DT_SINGLELINE);
  DrawTextW(hidden, u"&Save", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
  // The underline lies below the baseline (10), under the "S" only.
  RECT below{0, 10, 60, kLine};
  int sWidth = Width(plain, u"S");
  EXPECT_GT(CountInk(marked, below), CountInk(plain, below));
  // The ink under the baseline may reach one pixel past the "S", but not into the letters after
  // it.
  EXPECT_EQ(InkBox(marked, below).right <= sWidth + 1, true);
  // DT_HIDEPREFIX removes the ampersand and the underline both, so the ink must be the same amount
  // as for plain "Save".
  EXPECT_EQ(CountInk(hidden, r), CountInk(plain, r));
}

// The background follows each line's own width. The pixel just right of "Ab" is white in the first
// line but green in the second, because "Abcdef" reaches beyond it. Row 2 * 13 = 26 is the first
// below both lines.
TEST(DrawTextTest, OpaqueModeFillsEachLinesBox) {
  SurfaceDc dc(100, 40);
  SetBkColor(dc, RGB(0, 255, 0));
  RECT r{0, 0, 100, 40};
  DrawTextW(dc, u"Ab\nAbcdef", -1, &r, 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, Width(dc, u"Ab"), 0), RGB(255, 255, 255)) << "only as wide as its line";
  EXPECT_EQ(GetPixel(dc, Width(dc, u"Ab"), kLine), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 0, 2 * kLine), RGB(255, 255, 255));
}

// One argument is bad in each call while the others are good: no text, no rectangle, and a DC
// handle that was never created. Zero is the failure value, yet an empty text measures as 0 too,
// so a caller can't tell the two apart by the result alone.
TEST(DrawTextTest, BadArgumentsGiveZero) {
  SurfaceDc dc(10, 10);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextW(dc, nullptr, 3, &r, 0), 0);
  EXPECT_EQ(DrawTextW(dc, u"x", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextW(reinterpret_cast<HDC>(0x50), u"x", 1, &r, 0), 0);
}

}  // namespace
