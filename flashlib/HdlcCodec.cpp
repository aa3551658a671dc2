#include "flashlib/HdlcCodec.h"

#include "flashlib/Crc16.h"

namespace flash {
namespace {

void PutEscaped(std::vector<BYTE>& out, BYTE b) {
  if (b == kHdlcFlag || b == kHdlcEscape) {
    out.push_back(kHdlcEscape);
    out.push_back(static_cast<BYTE>(b ^ kHdlcEscapeXor));
  } else {
    out.push_back(b);
  }
}

}  // namespace

std::size_t HdlcFramedCapacity(std::size_t payloadLength) {
  const unsigned long long n = payloadLength;
  return static_cast<std::size_t>(2ULL * (n + 2ULL) + 3ULL);
}

std::vector<BYTE> EncodeHdlcFrame(const BYTE* payload, std::size_t length) {
  std::vector<BYTE> out;
  out.reserve(HdlcFramedCapacity(length));
  out.push_back(kHdlcFlag);
  for (std::size_t i = 0; i < length; ++i) PutEscaped(out, payload[i]);
  const WORD crc = Crc16(payload, length);
  PutEscaped(out, static_cast<BYTE>(crc & 0xFF));
  PutEscaped(out, static_cast<BYTE>(crc >> 8));
  out.push_back(kHdlcFlag);
  if (out.size() % 64 == 0) out.push_back(kHdlcFlag);
  return out;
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

void HdlcCollector::Reset() {
  raw_.clear();
  dataBytes_ = 0;
}

std::vector<BYTE> UnescapeHdlc(const BYTE* raw, std::size_t length) {
  std::size_t begin = 0;
  std::size_t end = length;
  if (end > begin && raw[begin] == kHdlcFlag) ++begin;
  if (end > begin && raw[end - 1] == kHdlcFlag) --end;
  std::vector<BYTE> out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (raw[i] == kHdlcEscape && i + 1 < end && (raw[i + 1] == 0x5E || raw[i + 1] == 0x5D)) {
      out.push_back(static_cast<BYTE>(raw[i + 1] ^ kHdlcEscapeXor));
      ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

HdlcCheck CheckHdlcFrame(const BYTE* frame, std::size_t length) {
  if (length <= 2) return HdlcCheck::TooShort;
  const WORD crc = Crc16(frame, length - 2);
  const WORD got = static_cast<WORD>(frame[length - 2] | (frame[length - 1] << 8));
  return crc == got ? HdlcCheck::Ok : HdlcCheck::CrcMismatch;
}

}  // namespace flash
