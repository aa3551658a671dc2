#include "platform/ui/gdi/internal/Text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/files/internal/Utf8.h"
#include "platform/ui/gdi/Metrics.h"

// fontconfig links its patterns through encoded offsets instead of pointers,
// so LeakSanitizer cannot follow them from the font map (which lives for the
// process) and calls them leaked; the sanitizer build is told so here. The
// on-screen backend's GTK, GDK, GLib and D-Bus keep caches and connections for
// the life of the process in the same way. Every program that links GTK also
// links this file, which is the one place the process's suppressions live.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgtk-3.so\n";
}

namespace platform::gdi::detail {

// The configuration text of fonts/fonts.conf, embedded at build time.
extern const char kFontConfigXml[];

namespace {

// DejaVu Sans: hhea ascender 1901 and descender 483 in 2048 units per em;
// a positive LOGFONT height is this cell height.
constexpr double kCellPerEm = (1901.0 + 483.0) / 2048.0;

const char* const kFontFiles[] = {WH_FONT_DIR "/DejaVuSans.ttf", WH_FONT_DIR "/DejaVuSans-Bold.ttf"};

struct FontSystem {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
};

[[noreturn]] void Fatal(const char* what, const char* detail) {
  std::fprintf(stderr, "platform/gdi: %s: %s (scripts/setup installs fonts-dejavu-core)\n", what, detail);
  std::abort();
}

FontSystem& TheFonts() {
  static FontSystem* fonts = [] {
    auto* f = new FontSystem;
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfigXml), FcTrue)) {
      Fatal("the font configuration does not parse", "fonts.conf");
    }
    for (const char* file : kFontFiles) {
      if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file))) Fatal("missing font", file);
    }
    f->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!f->map) Fatal("no FreeType font map", "cairo");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f->map), config);
    FcConfigDestroy(config);  // the font map keeps its own reference
    f->context = pango_font_map_create_context(f->map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Whole-pixel advances: extents are integers, as GDI's are.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(f->context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(f->context, kLogPixels);
    pango_context_set_round_glyph_positions(f->context, TRUE);
    return f;
  }();
  return *fonts;
}

PangoFontDescription* DescriptionOf(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, "DejaVu Sans");
  pango_font_description_set_absolute_size(d, font.emPixels * PANGO_SCALE);
  LONG weight = font.logFont.lfWeight == 0 ? FW_NORMAL : font.logFont.lfWeight;
  weight = std::clamp<LONG>(weight, 100, 1000);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(d, font.logFont.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Lone surrogates become U+FFFD, so that every text has a UTF-8 form.
void ReplaceLoneSurrogates(std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
      ++i;
    } else if ((c & 0xF800) == 0xD800) {
      text[i] = 0xFFFD;
    }
  }
}

std::string Utf8Of(std::u16string_view text) { return platform::detail::ToUtf8(text).value_or(std::string()); }

// A one-line layout of the text in the font, with the font's own underline
// and strike-out, and one more underlined character when asked.
PangoLayout* NewLayout(const Font& font, std::u16string_view text, int underlineAt) {
  PangoLayout* layout = pango_layout_new(TheFonts().context);
  PangoFontDescription* d = DescriptionOf(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  std::u16string clean(text);
  for (char16_t& c : clean) {
    if (c == u'\r' || c == u'\n') c = u' ';  // shown on the one line, as blanks
  }
  ReplaceLoneSurrogates(clean);
  std::string utf8 = Utf8Of(clean);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.logFont.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.logFont.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  if (underlineAt >= 0 && underlineAt < static_cast<int>(clean.size())) {
    std::size_t start = Utf8Of(std::u16string_view(clean).substr(0, underlineAt)).size();
    int len = (underlineAt + 1 < static_cast<int>(clean.size()) && (clean[underlineAt] & 0xFC00) == 0xD800) ? 2 : 1;
    std::size_t end = start + Utf8Of(std::u16string_view(clean).substr(underlineAt, len)).size();
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs, a);
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

}  // namespace

LOGFONTW DialogLogFont() {
  LOGFONTW lf{};
  lf.lfHeight = kDialogFontHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"MS Shell Dlg";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return lf;
}

LOGFONTW CaptionLogFont() {
  LOGFONTW lf = DialogLogFont();
  lf.lfWeight = FW_BOLD;
  return lf;
}

int EmPixelsFor(LONG lfHeight) {
  if (lfHeight == 0) lfHeight = kDialogFontHeight;
  if (lfHeight < 0) {
    LONG asked = std::min<LONG>(-lfHeight, 4096);
    return std::max(1, static_cast<int>((asked * kFontScaleNum + kFontScaleDen / 2) / kFontScaleDen));
  }
  // A cell height: the largest size whose hinted cell is no taller.
  LONG cell = std::min<LONG>(lfHeight, 4096);
  int em = std::max(1, static_cast<int>(std::lround(cell / kCellPerEm)));
  Font probe;
  for (;; --em) {
    probe.emPixels = em;
    if (em == 1 || MetricsOf(probe).height <= cell) return em;
  }
}

int AskedEmPixels(const LOGFONTW& lf) {
  if (lf.lfHeight < 0) return static_cast<int>(std::min<LONG>(-lf.lfHeight, 4096));
  if (lf.lfHeight == 0) return -kDialogFontHeight;
  return 0;
}

FontMetrics MetricsOf(const Font& font) {
  using Key = std::tuple<int, LONG, int>;
  static std::map<Key, FontMetrics> cache;
  Key key{font.emPixels, font.logFont.lfWeight, font.logFont.lfItalic ? 1 : 0};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;

  FontMetrics m;
  PangoFontDescription* d = DescriptionOf(font);
  PangoFont* f = pango_context_load_font(TheFonts().context, d);
  pango_font_description_free(d);
  if (f) {
    PangoFontMetrics* pm = pango_font_get_metrics(f, nullptr);
    m.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(pm));
    m.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(pm));
    m.maxCharWidth = PANGO_PIXELS_CEIL(pango_font_metrics_get_approximate_char_width(pm)) * 2;
    pango_font_metrics_unref(pm);
    g_object_unref(f);
  }
  m.height = m.ascent + m.descent;
  Font plain = font;
  plain.logFont.lfUnderline = 0;
  plain.logFont.lfStrikeOut = 0;
  int alphabet = TextWidth(plain, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  m.aveCharWidth = (alphabet / 26 + 1) / 2;
  cache.emplace(key, m);
  return m;
}

int TextWidth(const Font& font, std::u16string_view text) {
  if (text.empty()) return 0;
  // Windows repaint the same texts again and again (a static each time its
  // parent is drawn, every candidate line of a word wrap): widths already
  // measured are remembered, by everything of the font that shapes the text.
  // Under the GDI lock, as the metrics above.
  static std::unordered_map<std::u16string, int> widths;
  static constexpr std::size_t kMaxRemembered = 2048;
  LONG weight = font.logFont.lfWeight == 0 ? FW_NORMAL : font.logFont.lfWeight;
  std::u16string key{static_cast<char16_t>(font.emPixels), static_cast<char16_t>(std::clamp<LONG>(weight, 100, 1000)),
                     static_cast<char16_t>((font.logFont.lfItalic ? 1 : 0) | (font.logFont.lfUnderline ? 2 : 0) |
                                           (font.logFont.lfStrikeOut ? 4 : 0))};
  key.append(text);
  if (auto it = widths.find(key); it != widths.end()) return it->second;
  PangoLayout* layout = NewLayout(font, text, -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  if (widths.size() >= kMaxRemembered) widths.clear();
  widths.emplace(std::move(key), logical.width);
  return logical.width;
}

void DrawTextLine(cairo_t* cr, const Font& font, int x, int top, std::u16string_view text, COLORREF color,
                  int underlineAt) {
  if (text.empty()) return;
  PangoLayout* layout = NewLayout(font, text, underlineAt);
  FontMetrics m = MetricsOf(font);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  SetColor(cr, color);
  cairo_move_to(cr, x, top + m.ascent);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
  cairo_restore(cr);
  g_object_unref(layout);
}

std::shared_ptr<Font> SelectedFont(const Dc& dc) {
  auto font = LookupAs<Font>(dc.state.font);
  return font ? font : LookupAs<Font>(DialogFont());
}

}  // namespace platform::gdi::detail
