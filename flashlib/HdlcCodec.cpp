#include "flashlib/HdlcCodec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "flashlib/Crc16.h"

namespace flash {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when one of the eight bytes of v is zero; the lowest flagged byte is
// the first zero byte (a flag above it may be false, never one below).
std::uint64_t ZeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Copies payload escaped to out, folding it into the CRC register in the same
// pass; returns the end of the output. Words of eight bytes with no special byte
// are copied and folded whole.
BYTE* PutEscaped(BYTE* out, const BYTE* p, std::size_t length, WORD& crc) {
  WORD reg = crc;
  std::size_t i = 0;
  while (i + 8 <= length) {
    const std::uint64_t v = LoadLittle64(p + i);
    const std::uint64_t hit = ZeroBytes(v ^ (kOnes * kHdlcFlag)) | ZeroBytes(v ^ (kOnes * kHdlcEscape));
    if (hit == 0) {
      std::memcpy(out, p + i, 8);
      out += 8;
      reg = Crc16Fold8(reg, v);
      i += 8;
      continue;
    }
    // The plain bytes before the first special one, then that one escaped.
    const std::size_t plain = static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    for (std::size_t k = 0; k < plain; ++k) {
      reg = Crc16Byte(reg, p[i + k]);
      out[k] = p[i + k];
    }
    out += plain;
    i += plain;
    reg = Crc16Byte(reg, p[i]);
    *out++ = kHdlcEscape;
    *out++ = static_cast<BYTE>(p[i] ^ kHdlcEscapeXor);
    ++i;
  }
  for (; i < length; ++i) {
    reg = Crc16Byte(reg, p[i]);
    if (p[i] == kHdlcFlag || p[i] == kHdlcEscape) {
      *out++ = kHdlcEscape;
      *out++ = static_cast<BYTE>(p[i] ^ kHdlcEscapeXor);
    } else {
      *out++ = p[i];
    }
  }
  crc = reg;
  return out;
}

}  // namespace

std::size_t HdlcFramedCapacity(std::size_t payloadLength) {
  const unsigned long long n = payloadLength;
  return static_cast<std::size_t>(2ULL * (n + 2ULL) + 3ULL);
}

namespace {

// Writes the frame of header followed by payload to out, which holds
// HdlcFramedCapacity of their joint length; returns the frame's size.
std::size_t EncodeTo(BYTE* out, const BYTE* header, std::size_t headerLength, const BYTE* payload, std::size_t length) {
  BYTE* o = out;
  *o++ = kHdlcFlag;
  WORD crc = kCrc16Start;
  if (headerLength) o = PutEscaped(o, header, headerLength, crc);
  if (length) o = PutEscaped(o, payload, length, crc);
  crc = static_cast<WORD>(~crc);
  const BYTE tail[2] = {static_cast<BYTE>(crc & 0xFF), static_cast<BYTE>(crc >> 8)};
  WORD unused = kCrc16Start;
  o = PutEscaped(o, tail, 2, unused);
  *o++ = kHdlcFlag;
  std::size_t size = static_cast<std::size_t>(o - out);
  if (size % 64 == 0) out[size++] = kHdlcFlag;
  return size;
}

}  // namespace

std::vector<BYTE> EncodeHdlcFrame(const BYTE* payload, std::size_t length) {
  std::vector<BYTE> out(HdlcFramedCapacity(length));
  out.resize(EncodeTo(out.data(), nullptr, 0, payload, length));
  return out;
}

bool HdlcFrameBuffer::Reserve(std::size_t payloadLength) {
  const std::size_t need = HdlcFramedCapacity(payloadLength);
  if (need <= capacity_) return true;
  data_.reset(new (std::nothrow) BYTE[need]);
  capacity_ = data_ ? need : 0;
  return data_ != nullptr;
}

bool HdlcFrameBuffer::Encode(const BYTE* header, std::size_t headerLength, const BYTE* payload, std::size_t length) {
  size_ = 0;
  if (!Reserve(headerLength + length)) return false;
  size_ = EncodeTo(data_.get(), header, headerLength, payload, length);
  return true;
}

bool HdlcCollector::Push(BYTE b) {
  if (b == kHdlcFlag) {
    if (dataBytes_ == 0) return false;
    raw_.push_back(b);
    return true;
  }
  raw_.push_back(b);
  ++dataBytes_;
  return raw_.size() >= kHdlcRawLimit;
}

std::size_t HdlcCollector::Feed(const BYTE* data, std::size_t length, bool& ended) {
  ended = false;
  std::size_t i = 0;
  if (dataBytes_ == 0)
    while (i < length && data[i] == kHdlcFlag) ++i;
  if (i == length) return i;
  const std::size_t room = kHdlcRawLimit - std::min(raw_.size(), kHdlcRawLimit);
  const std::size_t take = std::min(length - i, room);
  const void* flag = std::memchr(data + i, kHdlcFlag, take);
  const std::size_t run = flag ? static_cast<std::size_t>(static_cast<const BYTE*>(flag) - (data + i)) : take;
  raw_.insert(raw_.end(), data + i, data + i + run);
  dataBytes_ += run;
  i += run;
  if (flag) {
    raw_.push_back(kHdlcFlag);
    ended = true;
    return i + 1;
  }
  ended = raw_.size() >= kHdlcRawLimit;
  return i;
}

void HdlcCollector::Reset() {
  raw_.clear();
  dataBytes_ = 0;
}

std::vector<BYTE> UnescapeHdlc(const BYTE* raw, std::size_t length) {
  std::size_t begin = 0;
  std::size_t end = length;
  if (end > begin && raw[begin] == kHdlcFlag) ++begin;
  if (end > begin && raw[end - 1] == kHdlcFlag) --end;
  std::vector<BYTE> out(end - begin);
  BYTE* o = out.data();
  const BYTE* p = raw + begin;
  const BYTE* const stop = raw + end;
  while (p < stop) {
    // Copy up to the next escape byte, then resolve it: only 0x7D 0x5E and 0x7D 0x5D
    // are escapes, any other 0x7D stays as it is.
    const void* found = std::memchr(p, kHdlcEscape, static_cast<std::size_t>(stop - p));
    const BYTE* esc = found ? static_cast<const BYTE*>(found) : stop;
    const std::size_t run = static_cast<std::size_t>(esc - p);
    if (run) std::memcpy(o, p, run);
    o += run;
    p = esc;
    if (p == stop) break;
    if (p + 1 < stop && (p[1] == 0x5E || p[1] == 0x5D)) {
      *o++ = static_cast<BYTE>(p[1] ^ kHdlcEscapeXor);
      p += 2;
    } else {
      *o++ = *p++;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

HdlcCheck CheckHdlcFrame(const BYTE* frame, std::size_t length) {
  if (length <= 2) return HdlcCheck::TooShort;
  const WORD crc = Crc16(frame, length - 2);
  const WORD got = static_cast<WORD>(frame[length - 2] | (frame[length - 1] << 8));
  return crc == got ? HdlcCheck::Ok : HdlcCheck::CrcMismatch;
}

}  // namespace flash
