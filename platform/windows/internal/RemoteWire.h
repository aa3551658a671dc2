// The records that FindWindowW and PostMessageW exchange with other processes
// over their Unix sockets: one fixed-size request packet, one fixed-size reply.
// Integers are little-endian; names are UTF-16 code units.
//
// Request (1080 bytes):
//   0  u32 magic "WHW2" (0x32574857)
//   4  u32 operation: 1 find, 2 post, 3 is-window
//   8  u64 window (post, is-window): the handle in the serving process
//  16  u32 message (post)
//  20  u32 flags: bit 0 class name given, bit 1 title given; other bits 0
//  24  u64 wParam (post)
//  32  u64 lParam (post)
//  40  u16 class name length (0 when not given)
//  42  u16 title length (0 when not given)
//  44  u32 reserved, 0
//  48  u64 process nonce (post, is-window): as the find's reply gave it
//  56  256 x u16 class name, unused units 0
// 568  256 x u16 title, unused units 0
// Reply (32 bytes):
//   0  u32 magic "WHW2"
//   4  u32 1 success, 0 failure
//   8  u32 Windows error on failure
//  12  u32 owner thread id (find)
//  16  u64 window (find)
//  24  u64 process nonce (find): a random number the serving process drew at
//      start, so that a window found in one process is never taken for a
//      window of a later process that got the same id
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::windows::detail::wire {

inline constexpr std::uint32_t kMagic = 0x32574857;
inline constexpr std::size_t kMaxName = 256;
inline constexpr std::size_t kRequestSize = 56 + 2 * 2 * kMaxName;
inline constexpr std::size_t kReplySize = 32;

enum class Op : std::uint32_t { Find = 1, Post = 2, IsWindow = 3 };

struct Request {
  Op op = Op::Find;
  std::uint64_t hwnd = 0;
  std::uint32_t msg = 0;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
  std::uint64_t nonce = 0;
  std::optional<std::u16string> className;
  std::optional<std::u16string> title;
};

struct Reply {
  bool ok = false;
  std::uint32_t error = 0;
  std::uint32_t tid = 0;
  std::uint64_t hwnd = 0;
  std::uint64_t nonce = 0;
};

// Encodes a request; nullopt when a name is empty or longer than kMaxName.
std::optional<std::array<std::uint8_t, kRequestSize>> EncodeRequest(const Request& r);
// Decodes a packet; nullopt for a wrong size, magic, operation, flag,
// length or reserved field, an empty class name, or a name field with
// nonzero units past its length.
std::optional<Request> DecodeRequest(std::span<const std::uint8_t> packet);

std::array<std::uint8_t, kReplySize> EncodeReply(const Reply& r);
std::optional<Reply> DecodeReply(std::span<const std::uint8_t> packet);

}  // namespace platform::windows::detail::wire
