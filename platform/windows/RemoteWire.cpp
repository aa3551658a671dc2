/*
 * Packs the requests and replies that pass between processes into fixed-size packets and unpacks
 * them again. Integers travel low byte first at fixed offsets, so the layout depends on neither
 * struct padding nor the machine's byte order. The encoders start from zeroed arrays, and
 * DecodeRequest relies on that: it rejects a packet whose unused name units or spare word at byte
 * 44 are not zero. A bad packet or name gives nullopt, never a partial result.
 */
#include "platform/windows/internal/RemoteWire.h"

#include <algorithm>

namespace platform::windows::detail::wire {

namespace {

constexpr std::uint32_t kFlagClass = 1;
constexpr std::uint32_t kFlagTitle = 2;
constexpr std::size_t kNonceOffset = 48;
constexpr std::size_t kClassOffset = 56;
// Each name field is kMaxName units wide, two bytes a unit, with no room kept for a terminator;
// the lengths at bytes 40 and 42 say how much is used.
constexpr std::size_t kTitleOffset = kClassOffset + 2 * kMaxName;

template <class T>
void Put(std::uint8_t* p, T v) {
  // Widened to 64 bits first, so that shifts of up to 56 are defined; 0x0102 as 16 bits is stored
  // as 02 01.
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

template <class T>
T Get(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

bool PutName(std::uint8_t* p, const std::u16string& s) {
  if (s.empty() || s.size() > kMaxName) return false;
  for (std::size_t i = 0; i < s.size(); ++i) Put<std::uint16_t>(p + 2 * i, s[i]);
  return true;
}

// Units past the name's length must be 0, as the sender leaves them.
bool TailIsZero(const std::uint8_t* field, std::size_t used) {
  return std::all_of(field + 2 * used, field + 2 * kMaxName, [](std::uint8_t b) { return b == 0; });
}

std::u16string GetName(const std::uint8_t* p, std::size_t n) {
  std::u16string s(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(Get<std::uint16_t>(p + 2 * i));
  return s;
}

}  // namespace

std::optional<std::array<std::uint8_t, kRequestSize>> EncodeRequest(const Request& r) {
  std::array<std::uint8_t, kRequestSize> out{};
  std::uint8_t* p = out.data();
  std::uint32_t flags = 0;
  if (r.className) {
    if (!PutName(p + kClassOffset, *r.className)) return std::nullopt;
    flags |= kFlagClass;
    Put<std::uint16_t>(p + 40, static_cast<std::uint16_t>(r.className->size()));
  }
  if (r.title) {
    // PutName refuses an empty string, so an empty title skips it: the flag with length 0 asks for
    // an empty title, while no flag leaves the title out of the search.
    if (!r.title->empty() && !PutName(p + kTitleOffset, *r.title)) return std::nullopt;
    flags |= kFlagTitle;
    Put<std::uint16_t>(p + 42, static_cast<std::uint16_t>(r.title->size()));
  }
  Put<std::uint32_t>(p, kMagic);
  Put<std::uint32_t>(p + 4, static_cast<std::uint32_t>(r.op));
  Put<std::uint64_t>(p + 8, r.hwnd);
  Put<std::uint32_t>(p + 16, r.msg);
  Put<std::uint32_t>(p + 20, flags);
  Put<std::uint64_t>(p + 24, r.wParam);
  Put<std::uint64_t>(p + 32, r.lParam);
  Put<std::uint64_t>(p + kNonceOffset, r.nonce);
  return out;
}

std::optional<Request> DecodeRequest(std::span<const std::uint8_t> packet) {
  if (packet.size() != kRequestSize) return std::nullopt;
  const std::uint8_t* p = packet.data();
  if (Get<std::uint32_t>(p) != kMagic) return std::nullopt;
  auto op = Get<std::uint32_t>(p + 4);
  // Checked before the cast to Op, because Handle's switch has no default branch.
  if (op < 1 || op > 3) return std::nullopt;
  auto flags = Get<std::uint32_t>(p + 20);
  auto classLen = Get<std::uint16_t>(p + 40);
  auto titleLen = Get<std::uint16_t>(p + 42);
  if ((flags & ~(kFlagClass | kFlagTitle)) != 0 || Get<std::uint32_t>(p + 44) != 0) return std::nullopt;
  // Must come before TailIsZero and GetName: a length above kMaxName would take both past the end
  // of the name field.
  if (classLen > kMaxName || titleLen > kMaxName) return std::nullopt;
  if (!(flags & kFlagClass) && classLen != 0) return std::nullopt;
  if (!(flags & kFlagTitle) && titleLen != 0) return std::nullopt;
  if ((flags & kFlagClass) && classLen == 0) return std::nullopt;
  if (!TailIsZero(p + kClassOffset, classLen) || !TailIsZero(p + kTitleOffset, titleLen)) return std::nullopt;
  Request r;
  r.op = static_cast<Op>(op);
  r.hwnd = Get<std::uint64_t>(p + 8);
  r.msg = Get<std::uint32_t>(p + 16);
  r.wParam = Get<std::uint64_t>(p + 24);
  r.lParam = Get<std::uint64_t>(p + 32);
  r.nonce = Get<std::uint64_t>(p + kNonceOffset);
  if (flags & kFlagClass) r.className = GetName(p + kClassOffset, classLen);
  if (flags & kFlagTitle) r.title = GetName(p + kTitleOffset, titleLen);
  return r;
}

std::array<std::uint8_t, kReplySize> EncodeReply(const Reply& r) {
  std::array<std::uint8_t, kReplySize> out{};
  Put<std::uint32_t>(out.data(), kMagic);
  Put<std::uint32_t>(out.data() + 4, r.ok ? 1 : 0);
  Put<std::uint32_t>(out.data() + 8, r.error);
  Put<std::uint32_t>(out.data() + 12, r.tid);
  Put<std::uint64_t>(out.data() + 16, r.hwnd);
  Put<std::uint64_t>(out.data() + 24, r.nonce);
  return out;
}

// The size must match exactly. Ask receives into a buffer one byte larger than a reply, so an
// overlong packet shows up as a wrong size instead of being cut to a valid one.
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> packet) {
  if (packet.size() != kReplySize) return std::nullopt;
  const std::uint8_t* p = packet.data();
  auto ok = Get<std::uint32_t>(p + 4);
  if (Get<std::uint32_t>(p) != kMagic || ok > 1) return std::nullopt;
  Reply r;
  r.ok = ok == 1;
  r.error = Get<std::uint32_t>(p + 8);
  r.tid = Get<std::uint32_t>(p + 12);
  r.hwnd = Get<std::uint64_t>(p + 16);
  r.nonce = Get<std::uint64_t>(p + 24);
  return r;
}

}  // namespace platform::windows::detail::wire
