/*
 * Conversions between GTK's and Windows' ideas of text, keys, icons and cursors, shared by the GTK
 * backend. PostKey is the path for keyboard input: it takes a key's code from VirtualKey and its
 * character from CharOf and posts the matching messages. IconArgb draws an icon into plain bytes,
 * which IconPixbuf reorders for GTK. The functions keep no state except DesktopCursor's cache of
 * cursors.
 */
#include <map>
#include <string>
#include <vector>

#include "platform/ui/backend/gtk/internal/GtkSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"

namespace platform::ui::gtk::detail {

// Encodes by hand and never fails: a surrogate without its partner becomes U+FFFD. For example
// U+00E9 gives C3 A9.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A valid pair is joined and the index moves past its second half: D83D DE00 gives 10000 +
    // F400 + 200 = 1F600, written as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Null and invalid UTF-8 both give an empty string. `written` counts UTF-16 units without the
// terminating zero.
std::u16string Utf16(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  glong written = 0;
  gunichar2* wide = g_utf8_to_utf16(text, -1, nullptr, &written, nullptr);
  if (wide == nullptr) return out;
  out.assign(reinterpret_cast<const char16_t*>(wide), static_cast<std::size_t>(written));
  g_free(wide);
  return out;
}

// Gives 0 for a key without a code here, such as a comma; PostKey then sends no key message but
// still posts its character.
UINT VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 0x0D;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_Insert: return 0x2D;
    case GDK_KEY_Home: return 0x24;
    case GDK_KEY_End: return 0x23;
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_space: return 0x20;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return 0x10;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return 0x11;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: return VK_MENU;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_F10: return VK_F10;
    default: break;
  }
  // Windows' codes for letters and digits are their upper-case ASCII values, so v and V both give
  // 0x56.
  guint upper = gdk_keyval_to_upper(keyval);
  if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) return upper;
  return 0;
}

// The named keys yield the control characters Windows sends for them. 0 means the key types
// nothing.
char16_t CharOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return u'\r';
    case GDK_KEY_BackSpace: return u'\b';
    case GDK_KEY_Tab: return u'\t';
    case GDK_KEY_Escape: return 0x1B;
    default: break;
  }
  guint32 c = gdk_keyval_to_unicode(keyval);
  // The result is one UTF-16 unit, so characters beyond that range are left out, as are control
  // characters and 0x7F.
  return c >= 0x20 && c < 0xFFFF && c != 0x7F ? static_cast<char16_t>(c) : 0;
}

// Posts up to two messages for an event: the key itself, then on a press its character, so the
// target sees WM_KEYDOWN before WM_CHAR.
void PostKey(HWND target, const GdkEventKey* event) {
  UINT vk = VirtualKey(event->keyval);
  bool down = event->type == GDK_KEY_PRESS;
  // The modifier is recorded at once while the message waits in the queue, so the state is already
  // changed when the target handles it.
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) platform::windows::SetKeyState(static_cast<int>(vk), down);
  // As on Windows, keys pressed with Alt, Alt itself and F10 are system keys
  // (WM_SYSKEYDOWN, WM_SYSCHAR), with the context code (bit 29) while Alt is held.
  bool alt = (event->state & GDK_MOD1_MASK) != 0;
  bool system = alt || vk == VK_MENU || vk == VK_F10;
  LPARAM context = alt ? 0x20000000 : 0;
  if (vk != 0) {
    UINT msg = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // A press carries repeat count 1; a release adds bits 30 and 31 (was down, now going up). With
    // Alt held the values become 0x20000001 and 0xE0000001.
    PostMessageW(target, msg, vk, (down ? 1 : static_cast<LPARAM>(0xC0000001u)) | context);
  }
  // No character while Control is held, so Control+B does not type a b. Control+A's character is
  // posted by the edit's own key handler.
  if (down && (event->state & GDK_CONTROL_MASK) == 0) {
    if (char16_t c = CharOf(event->keyval)) PostMessageW(target, alt ? WM_SYSCHAR : WM_CHAR, c, 1 | context);
  }
}

// Returns kIconSize rows of kIconSize pixels, top row first, four bytes each in the order A, R, G,
// B; empty for a null icon. The image alone does not tell which pixels are transparent, so the
// mask is drawn in a second pass.
std::vector<unsigned char> IconArgb(HICON icon) {
  std::vector<unsigned char> out;
  if (icon == nullptr) return out;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP image = CreateBitmap(kIconSize, kIconSize, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(kIconSize, kIconSize, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, image);
  DrawIconEx(dc, 0, 0, icon, kIconSize, kIconSize, 0, nullptr, DI_IMAGE);
  std::vector<COLORREF> colours(kIconSize * kIconSize);
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) colours[y * kIconSize + x] = GetPixel(dc, x, y);
  // The colours have been read out by now, as the device context draws into one bitmap at a time.
  SelectObject(dc, mask);
  RECT all{0, 0, kIconSize, kIconSize};
  // White counts as transparent below, so whatever the mask drawing leaves untouched stays
  // invisible.
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &all, white);
  DeleteObject(white);
  DrawIconEx(dc, 0, 0, icon, kIconSize, kIconSize, 0, nullptr, DI_MASK);
  out.reserve(colours.size() * 4);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      COLORREF c = colours[y * kIconSize + x];
      bool shown = (GetPixel(dc, x, y) & 0xFFFFFF) == 0;  // black in the mask: the icon shows
      out.push_back(shown ? 0xFF : 0);
      out.push_back(shown ? GetRValue(c) : 0);
      out.push_back(shown ? GetGValue(c) : 0);
      out.push_back(shown ? GetBValue(c) : 0);
    }
  }
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(image);
  DeleteObject(mask);
  DeleteDC(dc);
  return out;
}

// The caller owns the returned reference; null when there is no icon.
GdkPixbuf* IconPixbuf(HICON icon) {
  std::vector<unsigned char> argb = IconArgb(icon);
  if (argb.empty()) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const unsigned char* from = &argb[(y * kIconSize + x) * 4];
      // Rows may be padded, so they are stepped by the stride. The bytes FF 10 20 30 become 10 20
      // 30 FF, alpha last.
      guchar* to = pixels + y * stride + x * 4;
      to[0] = from[1];
      to[1] = from[2];
      to[2] = from[3];
      to[3] = from[0];
    }
  }
  return pixbuf;
}

// A null cursor means no pointer and gives a blank one. A cursor for which SystemCursorId yields
// 0, or an id not listed, gives the arrow.
GdkCursor* DesktopCursor(HCURSOR cursor) {
  GdkCursorType type = GDK_LEFT_PTR;
  switch (cursor == nullptr ? 0 : platform::windows::SystemCursorId(cursor)) {
    case 0: type = cursor == nullptr ? GDK_BLANK_CURSOR : GDK_LEFT_PTR; break;
    case 32513: type = GDK_XTERM; break;          // IDC_IBEAM
    case 32514: type = GDK_WATCH; break;          // IDC_WAIT
    case 32515: type = GDK_CROSSHAIR; break;      // IDC_CROSS
    case 32516: type = GDK_SB_UP_ARROW; break;    // IDC_UPARROW
    case 32646: type = GDK_FLEUR; break;          // IDC_SIZEALL
    case 32648: type = GDK_X_CURSOR; break;       // IDC_NO
    case 32649: type = GDK_HAND2; break;          // IDC_HAND
    case 32650: type = GDK_WATCH; break;          // IDC_APPSTARTING
    default: break;                               // IDC_ARROW
  }
  static std::map<GdkCursorType, GdkCursor*> made;
  // A shape asked for the first time inserts a null, which the next line fills. The cache keeps
  // the reference, so callers must not release the cursor.
  GdkCursor*& shape = made[type];
  if (shape == nullptr) shape = gdk_cursor_new_for_display(gdk_display_get_default(), type);
  return shape;
}

}  // namespace platform::ui::gtk::detail
