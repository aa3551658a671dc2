// Framing of the diagnostics port: the pure encoder and the pieces of the
// tolerant receiver, over byte buffers, with no I/O.
//
// A frame on the wire is 0x7E, the escaped payload, the escaped CRC-16/X.25 of
// the payload (low byte first), 0x7E, and one more 0x7E when the count of bytes
// up to there is a multiple of 64 (the device's USB packets of 64 bytes would
// otherwise end exactly on the flag, and a zero-length packet is avoided).
// Escaping: 0x7D -> 0x7D 0x5D, 0x7E -> 0x7D 0x5E.
//
// The receiver is tolerant on purpose: a frame is passed up with its two CRC
// bytes, and a CRC mismatch is reported to the caller for logging only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/WinTypes.h"

namespace flash {

inline constexpr BYTE kHdlcFlag = 0x7E;
inline constexpr BYTE kHdlcEscape = 0x7D;
inline constexpr BYTE kHdlcEscapeXor = 0x20;
// Raw bytes one receive collects at most; a longer frame is cut here.
inline constexpr std::size_t kHdlcRawLimit = 8192;

// Worst-case size of the framed form of a payload: 2 * (length + 2) + 3.
// Computed in 64 bits so that no length wraps it; nullopt-like 0 is never returned.
std::size_t HdlcFramedCapacity(std::size_t payloadLength);

// The framed form of a payload (CRC appended, escaped, flags).
std::vector<BYTE> EncodeHdlcFrame(const BYTE* payload, std::size_t length);

// A frame encoded into storage kept from one frame to the next, so a sender of
// many large frames neither allocates nor clears memory per frame.
class HdlcFrameBuffer {
 public:
  // Makes room for the frame of a payload of up to payloadLength bytes; false
  // when the memory cannot be had.
  bool Reserve(std::size_t payloadLength);
  // Frames header followed by payload as one payload (either may be empty);
  // false, with no frame, when the memory cannot be had.
  bool Encode(const BYTE* header, std::size_t headerLength, const BYTE* payload, std::size_t length);
  const BYTE* Data() const { return data_.get(); }
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<BYTE[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Collects the raw bytes of one frame, one byte at a time, as the receiver reads
// them: flags before the first data byte are skipped, a flag after data ends the
// frame (and is kept as its trailing flag), a full raw buffer ends the frame.
class HdlcCollector {
 public:
  // Feeds one byte; true when the frame has ended with it.
  bool Push(BYTE b);
  // Feeds bytes as Push does one by one, up to and including the byte that ends
  // the frame; returns how many it took (all of them when the frame goes on) and
  // sets ended. Runs of data are copied whole.
  std::size_t Feed(const BYTE* data, std::size_t length, bool& ended);
  bool HasData() const { return dataBytes_ != 0; }
  const std::vector<BYTE>& Raw() const { return raw_; }
  void Reset();

 private:
  std::vector<BYTE> raw_;
  std::size_t dataBytes_ = 0;
};

// Un-escapes a raw frame: a leading and a trailing flag are dropped, 0x7D 0x5E
// becomes 0x7E, 0x7D 0x5D becomes 0x7D, every other byte (a 0x7D followed by
// anything else too) stays as it is.
std::vector<BYTE> UnescapeHdlc(const BYTE* raw, std::size_t length);

enum class HdlcCheck { Ok, TooShort, CrcMismatch };

// Checks an un-escaped frame whose last two bytes are the CRC (low byte first).
// Frames of 2 bytes or less are TooShort.
HdlcCheck CheckHdlcFrame(const BYTE* frame, std::size_t length);

}  // namespace flash
