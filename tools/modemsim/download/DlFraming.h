// The simulated device's own framing of its diagnostics port, written apart
// from the host library's so that each checks the other. Unlike the host's
// tolerant receiver, the device is strict: a frame whose CRC-16/X.25 does not
// match, or that is too short to hold one, is dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modemsim::download {

using Bytes = std::vector<std::uint8_t>;

// CRC-16/X.25 from a byte table.
std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length);

// 0x7E, escaped payload and CRC (low byte first), 0x7E.
Bytes Frame(const Bytes& payload);

class Deframer {
 public:
  // Feeds raw bytes; complete frames with good CRCs are appended to out
  // (payload only). The CRC is taken as the bytes come, so a frame's end
  // costs no pass over the frame.
  void Feed(const std::uint8_t* data, std::size_t length, std::vector<Bytes>& out);
  std::size_t BadFrames() const { return bad_; }
  void Reset() {
    current_.clear();
    crc_ = kCrcStart;
    escaped_ = false;
    broken_ = false;
  }

 private:
  static constexpr std::uint16_t kCrcStart = 0xFFFF;
  static constexpr std::uint16_t kCrcResidue = 0xF0B8;

  void Content(const std::uint8_t* p, const std::uint8_t* end);
  void Append(const std::uint8_t* data, std::size_t length);
  void EndFrame(std::vector<Bytes>& out);

  Bytes current_;
  std::uint16_t crc_ = kCrcStart;  // over current_, as it grows
  bool escaped_ = false;
  bool broken_ = false;
  std::size_t bad_ = 0;
};

}  // namespace modemsim::download
