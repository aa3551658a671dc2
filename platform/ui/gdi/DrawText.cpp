// DrawTextW: prefixes, line breaks, word breaking, ellipses, alignment.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/internal/Objects.h"
#include "platform/ui/gdi/internal/Text.h"

using namespace platform::gdi::detail;

namespace {

// Lays text out into lines, then either measures or paints them. DrawTextW cuts the text into
// paragraphs, strips the prefix marks and, when wrapping is on, breaks each paragraph further,
// collecting the results in one vector of Line. Widths stay 0 until that is done and are filled in
// by a second pass, which also puts in the ellipses. The painting loop comes last because it needs
// those widths for alignment and the underline index as it stands after stripping and cutting.
struct Line {
  std::u16string text;
  int underline = -1;  // index into text, -1: none
  int width = 0;
};

// One paragraph with its prefix marks removed: "&x" underlines x, "&&" is
// one "&", a lone "&" at the end goes.
Line StripPrefixes(std::u16string_view raw, bool underline) {
  Line out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == u'&') {
      if (i + 1 >= raw.size()) break;
      ++i;
      // The size before the push is the index the marked character is about to get. The first mark
      // wins: "a&bc&d" becomes "abcd" with underline 1.
      if (raw[i] != u'&' && underline && out.underline < 0) out.underline = static_cast<int>(out.text.size());
    }
    out.text.push_back(raw[i]);
  }
  return out;
}

// The results are views into `text`, which must outlive them. CR, LF and CR LF each end one
// paragraph, so "a\r\n\nb" gives "a", "" and "b".
std::vector<std::u16string_view> SplitParagraphs(std::u16string_view text) {
  std::vector<std::u16string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    out.push_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // Runs even when the text ends in a break, so "a\n" gives a second, empty paragraph that counts
  // towards the height.
  out.push_back(text.substr(start));
  return out;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Rebases the underline to the cut: index 6 in a slice from 4 to 9 becomes 2. A mark outside the
// range, such as one on a dropped blank, is lost.
Line Slice(const Line& p, std::size_t from, std::size_t to) {
  Line l;
  l.text = p.text.substr(from, to - from);
  if (p.underline >= static_cast<int>(from) && p.underline < static_cast<int>(to)) {
    l.underline = p.underline - static_cast<int>(from);
  }
  return l;
}

// Breaks a paragraph into lines no wider than `width` between words; a
// word that is wider alone stays whole, or with `breakWords` is cut between
// characters. Blanks at a break are dropped.
void WrapParagraph(const Font& font, const Line& p, int width, bool breakWords, std::vector<Line>& lines) {
  const std::u16string& t = p.text;
  std::size_t n = t.size();
  std::size_t pos = 0;
  // The body runs once even for an empty paragraph, so a blank line still takes up a row.
  do {
    // `lineEnd` is the end of the last word that fits and `next` the start of the following line;
    // the blanks between them are what gets dropped.
    std::size_t lineEnd = pos, next = pos;
    std::size_t we = pos;
    while (we < n) {
      std::size_t e = we;
      while (e < n && IsBlank(t[e])) ++e;
      while (e < n && !IsBlank(t[e])) ++e;
      std::size_t ne = e;
      while (ne < n && IsBlank(t[ne])) ++ne;
      // Measures from the line start each time instead of adding up word widths. With equal-width
      // characters and room for five, "ab cd ef" accepts "ab" and "ab cd", rejects the whole, and
      // so ends the line at 5 and resumes at 6.
      int w = TextWidth(font, std::u16string_view(t).substr(pos, e - pos));
      if (w <= width) {
        lineEnd = e;
        next = ne;
        we = ne;
        continue;
      }
      if (lineEnd == pos) {  // the first word alone is too wide
        if (breakWords) {
          // Starting one past `pos` takes at least one character even if it is too wide; without
          // that the outer loop would not advance.
          std::size_t k = pos + 1;
          while (k < e && TextWidth(font, std::u16string_view(t).substr(pos, k + 1 - pos)) <= width) ++k;
          lineEnd = k;
          next = k;
        } else {
          lineEnd = e;
          next = ne;
        }
      }
      break;
    }
    if (we >= n && lineEnd == pos && next == pos) {  // nothing but blanks, or empty
      lineEnd = n;
      next = n;
    }
    lines.push_back(Slice(p, pos, lineEnd));
    pos = next;
  } while (pos < n);
}

// Shortens before measuring, so at least one character of a non-empty text goes. With equal widths
// and room for six, "Filename" ends as "Fil...". If nothing fits beside the dots, they stand
// alone, even when wider than `width`.
void AddEllipsis(const Font& font, Line& line, int width) {
  static constexpr std::u16string_view kDots = u"...";
  std::size_t keep = line.text.size();
  while (keep > 0) {
    --keep;
    std::u16string candidate = line.text.substr(0, keep) + std::u16string(kDots);
    if (TextWidth(font, candidate) <= width) break;
  }
  line.text = line.text.substr(0, keep) + std::u16string(kDots);
  // An underline at or past the cut would now point at a dot or beyond the text.
  if (line.underline >= static_cast<int>(keep)) line.underline = -1;
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  // A null text passes only with a count of 0, which makes an empty view below; a negative count
  // means the text runs to its terminator.
  if (!rect || (!text && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view all = count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(count));
  if (all.empty()) {
    // Nothing to draw takes no room, as on Windows.
    if (format & DT_CALCRECT) {
      rect->right = rect->left;
      rect->bottom = rect->top;
    }
    return 0;
  }
  auto font = SelectedFont(*dc);
  FontMetrics metrics = MetricsOf(*font);
  const bool single = format & DT_SINGLELINE;
  const bool prefixes = !(format & DT_NOPREFIX);
  // DT_HIDEPREFIX still removes the marks but draws no underline, while DT_NOPREFIX leaves every
  // "&" in the text.
  const bool underline = prefixes && !(format & DT_HIDEPREFIX);
  const int width = rect->right - rect->left;

  std::vector<Line> lines;
  std::vector<std::u16string_view> paragraphs = single ? std::vector<std::u16string_view>{all} : SplitParagraphs(all);
  for (std::u16string_view raw : paragraphs) {
    Line p = prefixes ? StripPrefixes(raw, underline) : Line{std::u16string(raw), -1, 0};
    // DT_SINGLELINE overrides wrapping, as it does paragraph splitting.
    if ((format & DT_WORDBREAK) && !single) {
      WrapParagraph(*font, p, width, format & DT_EDITCONTROL, lines);
    } else {
      lines.push_back(std::move(p));
    }
  }
  int widest = 0;
  for (Line& line : lines) {
    line.width = TextWidth(*font, line.text);
    if ((format & DT_END_ELLIPSIS) && line.width > width) {
      AddEllipsis(*font, line, width);
      // Measured again so that `widest` and the alignment use the shortened text.
      line.width = TextWidth(*font, line.text);
    }
    widest = std::max(widest, line.width);
  }
  const int lineHeight = metrics.height;
  const int total = lineHeight * static_cast<int>(lines.size());

  // Measuring ends here, before anything is painted. The incoming right side still matters, since
  // it set the wrapping width above.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }

  int y = rect->top;
  if (single && (format & DT_VCENTER)) {
    y = rect->top + (rect->bottom - rect->top - total) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect->bottom - total;
  }
  const int top = y;
  Canvas c(*dc);
  if (c) {
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(c.cr, rect->left, rect->top, width, rect->bottom - rect->top);
      cairo_clip(c.cr);
    }
    for (const Line& line : lines) {
      int x = rect->left;
      if (format & DT_CENTER) {
        x = rect->left + (width - line.width) / 2;
      } else if (format & DT_RIGHT) {
        x = rect->right - line.width;
      }
      // The opaque background covers just the line's own width, and goes down before the text so
      // as not to hide it.
      if (dc->state.bkMode == OPAQUE && line.width > 0) {
        SetColor(c.cr, dc->state.bkColor);
        cairo_rectangle(c.cr, x, y, line.width, lineHeight);
        cairo_fill(c.cr);
      }
      DrawTextLine(c.cr, *font, x, y, line.text, dc->state.textColor, line.underline);
      y += lineHeight;
    }
  }
  // For these two alignments the result is the distance from the rectangle's top to the text's
  // bottom: 7 + 16 = 23 in a rectangle 30 high with a centred line of 16.
  return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? top - rect->top + total : total;
}
