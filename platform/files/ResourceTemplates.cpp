/*
 * Turns dialog, menu and toolbar records into little-endian bytes and back. Each encoder sends its
 * fields through a Writer, magic first, and hands over the finished vector; each decoder runs a
 * Reader over the caller's bytes in the same order and returns a record only if the magic matches,
 * the reads fit and no byte is left. Fields carry no tags or offsets, so an encoder and its
 * decoder must change together. Menus nest, so their items go through a recursive pair,
 * EncodeItems and DecodeItems.
 */
#include "platform/files/ResourceTemplates.h"

#include <algorithm>

namespace platform::files {
namespace {

// Written low byte first, so 0x474C4457 is stored as 57 44 4C 47, which reads "WDLG" in a hex
// dump.
constexpr DWORD kDialogMagic = 0x474C4457;  // "WDLG"
constexpr DWORD kMenuMagic = 0x554E4D57;    // "WMNU"
constexpr DWORD kToolBarMagic = 0x52425457; // "WTBR"
constexpr int kMaxMenuDepth = 8;

// These bits are stored in the menu bytes, so changing a value makes existing resources decode
// differently. A new bit also needs the mask in DecodeItems widened.
enum : WORD { kPopup = 1, kSeparator = 2, kGrayed = 4, kChecked = 8, kDefault = 16 };

class Writer {
 public:
  void U8(BYTE v) { out_.push_back(v); }
  void U16(WORD v) {
    U8(static_cast<BYTE>(v));
    U8(static_cast<BYTE>(v >> 8));
  }
  void U32(DWORD v) {
    U16(static_cast<WORD>(v));
    U16(static_cast<WORD>(v >> 16));
  }
  void I16(short v) { U16(static_cast<WORD>(v)); }
  // Strings longer than 65535 units are cut: no template text comes near it.
  void Str(const std::u16string& s) {
    std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
    U16(static_cast<WORD>(n));
    for (std::size_t i = 0; i < n; ++i) U16(static_cast<WORD>(s[i]));
  }
  // Moves the buffer out, so it comes last, after all fields are written.
  std::vector<BYTE> Take() { return std::move(out_); }

 private:
  std::vector<BYTE> out_;
};

// A bounds-checked cursor over bytes it does not own; they must stay alive while it reads. Reads
// return false instead of passing the end, so calls can be chained with && in field order.
class Reader {
 public:
  Reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
  bool U8(BYTE& v) {
    if (pos_ + 1 > size_) return Fail();
    v = data_[pos_++];
    return true;
  }
  bool U16(WORD& v) {
    if (pos_ + 2 > size_) return Fail();
    // The low byte comes first: 57 44 gives 0x4457.
    v = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(DWORD& v) {
    WORD lo, hi;
    // If only the low half fits, v is left alone but the cursor has already moved by two, so a
    // failed read cannot be retried.
    if (!U16(lo) || !U16(hi)) return false;
    v = lo | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  bool I16(short& v) {
    WORD w;
    if (!U16(w)) return false;
    v = static_cast<short>(w);
    return true;
  }
  bool Str(std::u16string& s) {
    WORD n;
    if (!U16(n)) return false;
    // The length counts UTF-16 units, so a length of 3 needs 6 more bytes. Checking this before
    // the resize lets the loop read without further checks.
    if (pos_ + 2 * std::size_t{n} > size_) return Fail();
    s.resize(n);
    for (WORD i = 0; i < n; ++i) {
      s[i] = static_cast<char16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& t) {
  Writer w;
  w.U32(kDialogMagic);
  w.U32(t.style);
  w.U32(t.exStyle);
  w.I16(t.x);
  w.I16(t.y);
  w.I16(t.cx);
  w.I16(t.cy);
  w.Str(t.menu);
  w.Str(t.className);
  w.Str(t.title);
  w.U16(t.pointSize);
  w.U16(t.weight);
  w.U8(t.italic ? 1 : 0);
  w.Str(t.faceName);
  w.U16(static_cast<WORD>(t.items.size()));
  for (const auto& item : t.items) {
    w.U32(item.style);
    w.U32(item.exStyle);
    w.I16(item.x);
    w.I16(item.y);
    w.I16(item.cx);
    w.I16(item.cy);
    w.U32(item.id);
    w.Str(item.className);
    w.Str(item.text);
  }
  return w.Take();
}

std::optional<DialogTemplate> DecodeDialogTemplate(const BYTE* data, std::size_t size, std::string& error) {
  Reader r(data, size);
  DialogTemplate t;
  DWORD magic = 0;
  if (!r.U32(magic) || magic != kDialogMagic) {
    error = "not a dialog template";
    return std::nullopt;
  }
  BYTE italic = 0;
  WORD count = 0;
  // && runs left to right and stops at the first failure, so this order is the byte layout and
  // must match EncodeDialogTemplate.
  bool ok = r.U32(t.style) && r.U32(t.exStyle) && r.I16(t.x) && r.I16(t.y) && r.I16(t.cx) && r.I16(t.cy) &&
            r.Str(t.menu) && r.Str(t.className) && r.Str(t.title) && r.U16(t.pointSize) && r.U16(t.weight) &&
            r.U8(italic) && r.Str(t.faceName) && r.U16(count);
  for (WORD i = 0; ok && i < count; ++i) {
    DialogItemTemplate item;
    ok = r.U32(item.style) && r.U32(item.exStyle) && r.I16(item.x) && r.I16(item.y) && r.I16(item.cx) &&
         r.I16(item.cy) && r.U32(item.id) && r.Str(item.className) && r.Str(item.text);
    if (ok) t.items.push_back(std::move(item));
  }
  // The encoder writes italic only as 0 or 1, so any other value is treated as damage.
  if (!ok || italic > 1) {
    error = "dialog template cut short or damaged";
    return std::nullopt;
  }
  if (!r.AtEnd()) {
    error = "bytes after the dialog template";
    return std::nullopt;
  }
  t.italic = italic != 0;
  return t;
}

namespace {

void EncodeItems(Writer& w, const std::vector<MenuItemTemplate>& items) {
  w.U16(static_cast<WORD>(items.size()));
  for (const auto& item : items) {
    WORD flags = 0;
    // An item with sub-items is marked as a popup even if its popup field is false, because
    // DecodeItems refuses sub-items without that bit. Such an item comes back with popup set to
    // true.
    if (item.popup || !item.items.empty()) flags |= kPopup;
    if (item.separator) flags |= kSeparator;
    if (item.grayed) flags |= kGrayed;
    if (item.checked) flags |= kChecked;
    if (item.isDefault) flags |= kDefault;
    w.U16(flags);
    w.U32(item.id);
    w.Str(item.text);
    // Written even when there are no sub-items: the count of 0 is what ends the recursion when
    // decoding.
    EncodeItems(w, item.items);
  }
}

bool DecodeItems(Reader& r, std::vector<MenuItemTemplate>& items, int depth) {
  WORD count = 0;
  // The top level is depth 1, so items may sit at depths 1 to 8. An item at depth 8 still has its
  // sub-item count read at depth 9, where only 0 passes. This also bounds the recursion on damaged
  // input.
  if (!r.U16(count) || (count > 0 && depth > kMaxMenuDepth)) return false;
  for (WORD i = 0; i < count; ++i) {
    MenuItemTemplate item;
    WORD flags = 0;
    DWORD id = 0;
    // 31 is the sum of the five flags. A grayed popup has 1 + 4 = 5 and passes; 32 is an unknown
    // bit and is refused.
    if (!r.U16(flags) || (flags & ~WORD{31}) != 0 || !r.U32(id) || !r.Str(item.text)) return false;
    item.id = id;
    item.popup = (flags & kPopup) != 0;
    item.separator = (flags & kSeparator) != 0;
    item.grayed = (flags & kGrayed) != 0;
    item.checked = (flags & kChecked) != 0;
    item.isDefault = (flags & kDefault) != 0;
    if (!DecodeItems(r, item.items, depth + 1)) return false;
    if (!item.items.empty() && !item.popup) return false;
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

std::vector<BYTE> EncodeMenuTemplate(const MenuTemplate& t) {
  Writer w;
  w.U32(kMenuMagic);
  EncodeItems(w, t.items);
  return w.Take();
}

std::optional<MenuTemplate> DecodeMenuTemplate(const BYTE* data, std::size_t size, std::string& error) {
  Reader r(data, size);
  DWORD magic = 0;
  if (!r.U32(magic) || magic != kMenuMagic) {
    error = "not a menu template";
    return std::nullopt;
  }
  MenuTemplate t;
  if (!DecodeItems(r, t.items, 1)) {
    error = "menu template cut short, damaged or nested too deep";
    return std::nullopt;
  }
  if (!r.AtEnd()) {
    error = "bytes after the menu template";
    return std::nullopt;
  }
  return t;
}

std::vector<BYTE> EncodeToolBarTemplate(const ToolBarTemplate& t) {
  Writer w;
  w.U32(kToolBarMagic);
  w.U16(t.imageWidth);
  w.U16(t.imageHeight);
  w.U16(static_cast<WORD>(t.commands.size()));
  for (UINT id : t.commands) w.U32(id);
  return w.Take();
}

std::optional<ToolBarTemplate> DecodeToolBarTemplate(const BYTE* data, std::size_t size, std::string& error) {
  Reader r(data, size);
  DWORD magic = 0;
  if (!r.U32(magic) || magic != kToolBarMagic) {
    error = "not a toolbar template";
    return std::nullopt;
  }
  ToolBarTemplate t;
  WORD count = 0;
  if (!r.U16(t.imageWidth) || !r.U16(t.imageHeight) || !r.U16(count)) {
    error = "toolbar template cut short";
    return std::nullopt;
  }
  // Refused here so that callers never get a toolbar with an empty image size; the encoder does
  // not check it.
  if (t.imageWidth == 0 || t.imageHeight == 0) {
    error = "toolbar image size of 0";
    return std::nullopt;
  }
  for (WORD i = 0; i < count; ++i) {
    DWORD id = 0;
    if (!r.U32(id)) {
      error = "toolbar template cut short";
      return std::nullopt;
    }
    t.commands.push_back(id);
  }
  if (!r.AtEnd()) {
    error = "bytes after the toolbar template";
    return std::nullopt;
  }
  return t;
}

}  // namespace platform::files
