// The link control: see SysLink.h.
#include "platform/ui/controls/SysLink.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"

namespace platform::ui::controls::detail {
namespace {

// Turns marked-up text into plain text plus a list of link ranges, then wraps, paints and
// hit-tests it. Parse runs at creation and on WM_SETTEXT, and refills shown_ and links_, which the
// other methods read. Layout cuts shown_ into placed pieces afresh for each paint and hit test, so
// a change of size, font or text leaves no stale positions behind. The mouse path goes through
// LinkAt and pressed_, the keyboard path through focused_, and both end in Send, which tells the
// parent.
struct Link {
  std::size_t begin = 0;  // in the shown text
  // One past the last character. An empty link has begin == end, so LinkOf finds no position
  // inside it.
  std::size_t end = 0;
  std::u16string id;
  std::u16string url;
  // Fill adds LIS_FOCUSED to this when it reports the focused link.
  UINT state = LIS_ENABLED;
};

// The value of attribute `name` in a tag's text, empty when absent.
std::u16string Attribute(std::u16string_view tag, std::u16string_view name) {
  // Attribute names ignore case; values keep theirs.
  std::u16string lower(tag);
  // Lowering keeps the length, so a position found in the copy is valid in the tag too. The name
  // is compared as given and must be in lower case.
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  for (std::size_t at = lower.find(name); at != std::u16string::npos; at = lower.find(name, at + 1)) {
    std::size_t eq = at + name.size();
    while (eq < tag.size() && tag[eq] == u' ') ++eq;
    // Skips a match that is no attribute name: in <a hidden id="x"> the first "id" lies in
    // "hidden" and has no "=" after it, so the search goes on to the real one.
    if (eq >= tag.size() || tag[eq] != u'=') continue;
    std::size_t q = tag.find_first_of(u"\"'", eq);
    if (q == std::u16string_view::npos) return {};
    // The value ends at the same kind of quote that opened it, so it may contain the other kind.
    std::size_t close = tag.find(tag[q], q + 1);
    if (close == std::u16string_view::npos) return {};
    return std::u16string(tag.substr(q + 1, close - q - 1));
  }
  return {};
}

// Only s is lowered, so the prefix must already be in lower case.
bool StartsWithIgnoringCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = s[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

class SysLink : public ControlWindow {
 public:
  SysLink(HWND hwnd, const CREATESTRUCTW& cs) : ControlWindow(hwnd) {
    // A value up to 0xFFFF is an ordinal and not a pointer, and must not be read as text.
    if (cs.lpszName && reinterpret_cast<ULONG_PTR>(cs.lpszName) > 0xFFFF) Parse(cs.lpszName);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_SETTEXT: {
        // The default handling gets the text with its marks; Parse then derives the shown text and
        // the links from the same string.
        LRESULT r = Default(msg, wParam, lParam);
        Parse(lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        return r;
      }
      case WM_GETDLGCODE: return links_.empty() ? DLGC_STATIC : 0;
      case WM_LBUTTONDOWN:
        // WM_SETFOCUS arrives during this call and may focus link 0. The link under the mouse is
        // focused afterwards, so that it wins.
        SetFocus(hwnd());
        pressed_ = LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (pressed_ >= 0) Focus(pressed_);
        return 0;
      case WM_LBUTTONUP: {
        int at = LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // A press on one link released over another, or over plain text, is no click.
        bool click = at >= 0 && at == pressed_;
        pressed_ = -1;
        if (click) Send(NM_CLICK, at);
        return 0;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN && focused_ >= 0 && !(Style() & LWS_IGNORERETURN)) Send(NM_RETURN, focused_);
        return 0;
      case WM_SETFOCUS:
        if (focused_ < 0 && !links_.empty()) Focus(0);
        Redraw();
        return 0;
      case WM_KILLFOCUS: Redraw(); return 0;
      case WM_SETCURSOR: {
        // WM_SETCURSOR carries no mouse position, so it is fetched and converted to client
        // coordinates for LinkAt.
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd(), &p);
        if (LinkAt(p) >= 0) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
        return Default(msg, wParam, lParam);
      }
      case LM_HITTEST: {
        auto* info = reinterpret_cast<LHITTESTINFO*>(lParam);
        if (!info) return FALSE;
        int at = LinkAt(info->pt);
        if (at < 0) return FALSE;
        Fill(info->item, at);
        return TRUE;
      }
      case LM_GETITEM: {
        auto* item = reinterpret_cast<LITEM*>(lParam);
        if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
            item->iLink >= static_cast<int>(links_.size()))
          return FALSE;
        // Fill overwrites the mask with its own flags, so the caller's mask is put back
        // afterwards.
        UINT mask = item->mask;
        Fill(*item, item->iLink);
        item->mask = mask;
        return TRUE;
      }
      case LM_SETITEM: {
        auto* item = reinterpret_cast<const LITEM*>(lParam);
        if (!item || !(item->mask & LIF_ITEMINDEX) || item->iLink < 0 ||
            item->iLink >= static_cast<int>(links_.size()))
          return FALSE;
        Link& l = links_[static_cast<std::size_t>(item->iLink)];
        // Only the bits in stateMask change: state 2 (enabled) with item state 4 and mask 4
        // (visited) becomes 6.
        if (item->mask & LIF_STATE) l.state = (l.state & ~item->stateMask) | (item->state & item->stateMask);
        if (item->mask & LIF_URL) l.url = item->szUrl;
        if (item->mask & LIF_ITEMID) l.id = item->szID;
        Redraw();
        return TRUE;
      }
      case LM_GETIDEALHEIGHT: {
        auto layout = Layout(nullptr);
        // The pieces run from top to bottom, so the last one ends lowest. Without pieces the
        // height is 0.
        return layout.empty() ? 0 : layout.back().rect.bottom;
      }
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  // Copies plain characters to shown_ and records each link as a range in it. "See <a>docs</a>
  // now" gives "See docs now" with a link from 4 to 8. Indexes into the old links are void, so the
  // focus is dropped.
  void Parse(std::u16string_view marked) {
    shown_.clear();
    links_.clear();
    focused_ = -1;
    std::size_t i = 0;
    while (i < marked.size()) {
      // The character after "<a" must be ">" or a blank, so a tag such as <abbr> stays ordinary
      // text.
      if (marked[i] == u'<' && StartsWithIgnoringCase(marked.substr(i), u"<a") &&
          (i + 2 < marked.size() && (marked[i + 2] == u'>' || marked[i + 2] == u' '))) {
        std::size_t close = marked.find(u'>', i);
        // Looks for the first "</a>" after the tag, passing over other closing tags. If the ">" or
        // the "</a>" is missing, the "<" is shown as text and the scan moves on by one character.
        std::size_t end = close == std::u16string_view::npos ? close : marked.find(u"</", close);
        while (end != std::u16string_view::npos && !StartsWithIgnoringCase(marked.substr(end), u"</a>"))
          end = marked.find(u"</", end + 2);
        if (close != std::u16string_view::npos && end != std::u16string_view::npos) {
          std::u16string_view tag = marked.substr(i, close - i);
          Link l;
          l.url = Attribute(tag, u"href");
          l.id = Attribute(tag, u"id");
          l.begin = shown_.size();
          shown_ += marked.substr(close + 1, end - close - 1);
          l.end = shown_.size();
          links_.push_back(std::move(l));
          i = end + 4;
          continue;
        }
      }
      shown_ += marked[i++];
    }
    Redraw();
  }

  // Fills the item whatever its mask asks for. An id or URL too long for its array is cut to leave
  // room for the closing 0, so at most 47 characters of an id fit.
  void Fill(LITEM& item, int at) const {
    const Link& l = links_[static_cast<std::size_t>(at)];
    item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
    item.iLink = at;
    item.state = l.state | (at == focused_ ? LIS_FOCUSED : 0);
    std::size_t n = std::min<std::size_t>(l.id.size(), MAX_LINKID_TEXT - 1);
    std::copy_n(l.id.data(), n, item.szID);
    item.szID[n] = 0;
    n = std::min<std::size_t>(l.url.size(), L_MAX_URL_LENGTH - 1);
    std::copy_n(l.url.data(), n, item.szUrl);
    item.szUrl[n] = 0;
  }

  void Focus(int at) {
    focused_ = at;
    Redraw();
  }

  void Send(UINT code, int at) {
    NMLINK nm{};
    Fill(nm.item, at);
    Notify(nm.hdr, code);
  }

  struct Piece {
    std::size_t begin, end;  // in shown_
    RECT rect;
  };

  // Words wrapped at the client width (a word wider than it stays whole);
  // "\n" breaks a line. Without a DC characters are the dialog base unit wide.
  std::vector<Piece> Layout(HDC dc) const {
    // A DC fetched here is released at the end; one passed in stays the caller's.
    HDC own = dc ? dc : GetDC(hwnd());
    auto width = [&](std::size_t b, std::size_t e) -> int {
      if (!own) return static_cast<int>(e - b) * platform::windows::kDialogBaseUnitX;
      return TextSize(own, font(), std::u16string_view(shown_).substr(b, e - b)).cx;
    };
    int lineHeight = own ? TextSize(own, font(), u"X").cy : platform::windows::kDialogBaseUnitY;
    int limit = static_cast<int>(Client().right);
    std::vector<Piece> out;
    int x = 0, y = 0;
    std::size_t i = 0;
    while (i < shown_.size()) {
      if (shown_[i] == u'\n') {
        x = 0;
        y += lineHeight;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < shown_.size() && shown_[end] != u' ' && shown_[end] != u'\n') ++end;
      if (end < shown_.size() && shown_[end] == u' ') ++end;  // the blank goes with its word
      int w = width(i, end);
      // The trailing blank does not count towards the limit, so a word that just fits stays on its
      // line. With x at 0 there is no wrap, which keeps an overlong word from leaving an empty
      // line above it.
      if (x > 0 && x + width(i, end - (shown_[end - 1] == u' ' ? 1 : 0)) > limit) {
        x = 0;
        y += lineHeight;
      }
      // One piece per run that is all inside or all outside one link.
      std::size_t at = i;
      // The wrap was decided for the whole word, so its pieces stay on one line. "(docs)" with a
      // link from 1 to 5 becomes "(", "docs" and ")". Only boundaries beyond at shorten a piece,
      // so each step moves forward.
      while (at < end) {
        std::size_t stop = end;
        for (const auto& l : links_) {
          if (l.begin > at && l.begin < stop) stop = l.begin;
          if (l.end > at && l.end < stop) stop = l.end;
        }
        int pw = width(at, stop);
        out.push_back(Piece{at, stop, RECT{x, y, x + pw, y + lineHeight}});
        x += pw;
        at = stop;
      }
      (void)w;
      i = end;
    }
    if (!dc && own) ReleaseDC(hwnd(), own);
    return out;
  }

  // Testing a piece's first character is enough for the whole piece, because Layout splits at the
  // link boundaries.
  int LinkOf(std::size_t pos) const {
    for (std::size_t k = 0; k < links_.size(); ++k)
      if (pos >= links_[k].begin && pos < links_[k].end) return static_cast<int>(k);
    return -1;
  }

  // Takes client coordinates. Gives -1 both beside the text and on text outside the links.
  int LinkAt(POINT p) const {
    for (const auto& piece : Layout(nullptr))
      if (PtInRect(&piece.rect, p)) return LinkOf(piece.begin);
    return -1;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      HBRUSH brush = ControlColor(WM_CTLCOLORSTATIC, dc);
      // WM_ERASEBKGND does no erasing, so this is where the background is filled, unless the
      // control is transparent.
      if (!(Style() & LWS_TRANSPARENT)) FillBackground(dc, rc, brush);
      for (const auto& piece : Layout(dc)) {
        int link = LinkOf(piece.begin);
        COLORREF color = GetSysColor(!Enabled() ? COLOR_GRAYTEXT : link >= 0 ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT);
        RECT r = piece.rect;
        r.right += 2;
        detail::Text(dc, font(), std::u16string_view(shown_).substr(piece.begin, piece.end - piece.begin), r,
                     DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, &color);
        if (link >= 0) {
          // The underline stops before the blank that Layout keeps with the word.
          std::size_t trim = shown_[piece.end - 1] == u' ' ? 1 : 0;
          int right = piece.rect.left + TextSize(dc, font(), std::u16string_view(shown_).substr(piece.begin, piece.end - piece.begin - trim)).cx;
          Line(dc, piece.rect.left, piece.rect.bottom - 2, right, piece.rect.bottom - 2, color);
        }
      }
    }
    EndPaint(hwnd(), &ps);
  }

  std::u16string shown_;
  std::vector<Link> links_;
  // Index into links_, -1 for none. Kept when the control loses the focus, so the same link has it
  // on return.
  int focused_ = -1;
  // The link under the last button press, -1 for none or after the release.
  int pressed_ = -1;
};

}  // namespace

// The class must be registered before a window can be created with the name WC_LINK.
bool RegisterSysLink() { return ControlWindow::Register<SysLink>(WC_LINK); }

}  // namespace platform::ui::controls::detail
