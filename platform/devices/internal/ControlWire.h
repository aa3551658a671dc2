// Messages between a control device's handle and its ControlDeviceServer,
// one SOCK_SEQPACKET message each, little-endian 32-bit words:
//   open     client: kOpen, access, share          server: status[, line]
//   request  client: kRequest, code, outSize, in... server: status, out...
// A refused open is answered and the connection closed. A control device that
// carries bytes too (the Broadcom control port) names its line after the
// status of an accepted open: a port name of platform/serial ("/dev/pts/3",
// "mem:bcm0"), at most kMaxLineName bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::devices::detail {

inline constexpr std::uint32_t kOpen = 1;
inline constexpr std::uint32_t kRequest = 2;
// Larger than any request of the maker's drivers (the configuration block is
// 3813 bytes).
inline constexpr std::size_t kMaxMessage = 65536;
inline constexpr std::size_t kMaxLineName = 255;

inline void PutWord(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline std::uint32_t Word(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A client's message as the server reads it: kind and two words (open: access
// and share; request: code and output size), and the request's input bytes.
// nullopt for a message shorter than the three words.
struct ClientMessage {
  std::uint32_t kind;
  std::uint32_t first;
  std::uint32_t second;
  const unsigned char* input;
  std::size_t inputLength;
};
inline std::optional<ClientMessage> ReadClientMessage(const unsigned char* data, std::size_t length) {
  if (length < 12) return std::nullopt;
  return ClientMessage{Word(data), Word(data + 4), Word(data + 8), data + 12, length - 12};
}

// The server's answer as a client reads it: the status word and at most
// `capacity` bytes of the output after it. nullopt for an answer without its
// status.
struct ServerAnswer {
  std::uint32_t status;
  const unsigned char* output;
  std::size_t outputLength;
};
inline std::optional<ServerAnswer> ReadServerAnswer(const unsigned char* data, std::size_t length,
                                                    std::size_t capacity) {
  if (length < 4) return std::nullopt;
  return ServerAnswer{Word(data), data + 4, length - 4 < capacity ? length - 4 : capacity};
}

// "whndis0" for "\\.\WHNDIS0" when the path names a control device, else
// nullopt: "\\.\" then whpxrbus, WHNDIS or BCMWW_CTRL (any case) and a
// number of one or two digits.
std::optional<std::string> ControlDeviceName(const std::u16string& path);

}  // namespace platform::devices::detail
