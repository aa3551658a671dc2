/*
 * Writes and reads the binary image that holds a set of resources. BuildResourceImage lays down
 * the header and a zeroed entry table, appends name records, then the aligned data blocks, and
 * patches the offsets into the table as it goes. ParseResourceImage takes the same layout apart,
 * but tests each count, offset and length before using it. Both use a set of type and name pairs
 * to refuse duplicates. NormalizeKey prepares keys for comparison; the other two take string keys
 * exactly as they come.
 */
#include "platform/files/ResourceImage.h"

#include <cstring>
#include <set>

#include "platform/files/internal/Utf8.h"

namespace platform::files {
namespace {

constexpr char kMagic[8] = {'W', 'H', 'R', 'E', 'S', '1', 0, 0};
// The header is the 8-byte magic and two 32-bit numbers; an entry is four 32-bit numbers. Builder
// and parser share these sizes, so a change alters the format.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kEntry = 16;
constexpr std::size_t kMaxName = 256;
constexpr std::uint32_t kNameBit = 0x80000000u;

// Overwrites four bytes that must already exist in out, low byte first whatever the machine's own
// order.
void Put32(std::vector<BYTE>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

std::uint32_t Get32(const BYTE* p) {
  // The top byte is widened to unsigned first, as shifting it as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Id 0 is refused because the parser takes a key of 0 as invalid. Case is not checked here: string
// keys have to be upper-cased before they are passed in.
bool ValidKey(const ResourceKey& key) {
  if (auto* id = std::get_if<WORD>(&key)) return *id != 0;
  const auto& name = std::get<std::u16string>(key);
  return !name.empty() && name.size() <= kMaxName;
}

}  // namespace

ResourceKey NormalizeKey(std::u16string_view text) {
  if (text.size() > 1 && text[0] == u'#') {
    unsigned long v = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      // Stopping once v has passed 0xFFFF keeps a long row of digits from overflowing.
      if (c < u'0' || c > u'9' || v > 0xFFFF) {
        digits = false;
        break;
      }
      v = v * 10 + (c - u'0');
    }
    // "#123" gives id 123, while "#70000" is too large for an id and falls through to become the
    // string "#70000".
    if (digits && v <= 0xFFFF) return static_cast<WORD>(v);
  }
  return platform::detail::FoldCase(text);
}

std::optional<std::vector<BYTE>> BuildResourceImage(const std::vector<ResourceInput>& inputs, std::string& error) {
  std::set<std::pair<ResourceKey, ResourceKey>> seen;
  for (const auto& in : inputs) {
    if (!ValidKey(in.type) || !ValidKey(in.name)) {
      error = "resource id 0 or name of 0 or more than 256 characters";
      return std::nullopt;
    }
    if (!seen.emplace(in.type, in.name).second) {
      error = "resource given twice";
      return std::nullopt;
    }
  }
  // The table gets its full size at once, so the records appended behind it have their final
  // offsets from the start.
  std::vector<BYTE> out(kHeader + kEntry * inputs.size(), 0);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  Put32(out, 8, static_cast<std::uint32_t>(inputs.size()));
  // Returns the 32-bit form of a key. An id is returned as it is; a name is appended to out as a
  // record, and its offset comes back with bit 31 set. Since this can move the vector's storage,
  // no pointer into out may be held across a call.
  auto key = [&](const ResourceKey& k) -> std::uint32_t {
    if (auto* id = std::get_if<WORD>(&k)) return *id;
    const auto& name = std::get<std::u16string>(k);
    std::uint32_t at = static_cast<std::uint32_t>(out.size());
    out.push_back(static_cast<BYTE>(name.size()));
    out.push_back(static_cast<BYTE>(name.size() >> 8));
    for (char16_t c : name) {
      out.push_back(static_cast<BYTE>(c));
      out.push_back(static_cast<BYTE>(c >> 8));
    }
    return at | kNameBit;
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Put32(out, kHeader + kEntry * i, key(inputs[i].type));
    Put32(out, kHeader + kEntry * i + 4, key(inputs[i].name));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Rounds up to the next multiple of 16 with zero bytes: a size of 52 becomes 64, and 64 stays.
    out.resize((out.size() + 15) & ~std::size_t{15}, 0);
    Put32(out, kHeader + kEntry * i + 8, static_cast<std::uint32_t>(out.size()));
    Put32(out, kHeader + kEntry * i + 12, static_cast<std::uint32_t>(inputs[i].data.size()));
    out.insert(out.end(), inputs[i].data.begin(), inputs[i].data.end());
  }
  // Offsets and sizes are stored in 32 bits, so an image beyond that range is dropped before it
  // can be returned.
  if (out.size() > 0xFFFFFFF0u) {
    error = "resources larger than 4 GiB";
    return std::nullopt;
  }
  Put32(out, 12, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The entries hold offsets into image and no copy of the data, so the caller must keep the bytes
// for as long as it uses them.
std::optional<std::vector<ResourceEntry>> ParseResourceImage(const BYTE* image, std::size_t size,
                                                             std::string& error) {
  if (size < kHeader || std::memcmp(image, kMagic, sizeof kMagic) != 0) {
    error = "not a resource image";
    return std::nullopt;
  }
  std::size_t count = Get32(image + 8);
  if (Get32(image + 12) != size) {
    error = "image size does not match";
    return std::nullopt;
  }
  // Dividing the room that is left, instead of multiplying count, cannot overflow however large
  // the stored count is.
  if (count > (size - kHeader) / kEntry) {
    error = "entry table runs past the image";
    return std::nullopt;
  }
  // Reads back what the builder's key function wrote. A value without bit 31 must be an id from 1
  // to 65535, so the range between that and bit 31 is refused.
  auto key = [&](std::uint32_t k, ResourceKey& out) -> bool {
    if (!(k & kNameBit)) {
      if (k == 0 || k > 0xFFFF) return false;
      out = static_cast<WORD>(k);
      return true;
    }
    std::size_t at = k & ~kNameBit;
    // The bounds are tested by subtraction after at > size is ruled out, so no sum can wrap. The
    // same pattern guards the data range of the entries below.
    if (at > size || size - at < 2) return false;
    std::size_t len = image[at] | (image[at + 1] << 8);
    if (len == 0 || len > kMaxName || (size - at - 2) / 2 < len) return false;
    std::u16string name(len, u'\0');
    for (std::size_t i = 0; i < len; ++i) {
      name[i] = static_cast<char16_t>(image[at + 2 + 2 * i] | (image[at + 3 + 2 * i] << 8));
    }
    out = std::move(name);
    return true;
  };
  std::vector<ResourceEntry> entries;
  std::set<std::pair<ResourceKey, ResourceKey>> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = image + kHeader + kEntry * i;
    ResourceEntry entry;
    if (!key(Get32(e), entry.type) || !key(Get32(e + 4), entry.name)) {
      error = "bad key in entry " + std::to_string(i);
      return std::nullopt;
    }
    entry.offset = Get32(e + 8);
    entry.size = Get32(e + 12);
    if (entry.offset > size || size - entry.offset < entry.size) {
      error = "data of entry " + std::to_string(i) + " runs past the image";
      return std::nullopt;
    }
    if (!seen.emplace(entry.type, entry.name).second) {
      error = "entry " + std::to_string(i) + " given twice";
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform::files
