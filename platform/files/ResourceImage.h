// The resource image: a program's resources compiled into it, and the
// language libraries beside it, share this one format (little-endian):
//
//   offset 0   "WHRES1\0\0"                      magic, 8 bytes
//          8   u32 entry count
//         12   u32 image size in bytes           (must match the file)
//         16   entries, 16 bytes each:
//                u32 type key, u32 name key, u32 data offset, u32 data size
//              a key below 0x10000 is an integer id (1..65535); a key with
//              bit 31 set holds the offset of a name record
//   name record: u16 length (1..256), then that many UTF-16 units, upper-cased
//   data blocks start at 16-byte boundaries.
// Parsing checks every offset and length against the image; a type and name
// pair appears at most once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::files {

// A type or name: an integer id or an (upper-cased) string.
using ResourceKey = std::variant<WORD, std::u16string>;

struct ResourceInput {
  ResourceKey type;
  ResourceKey name;
  std::vector<BYTE> data;
};

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Upper-cases a string key as the lookups compare it; "#123" becomes id 123.
ResourceKey NormalizeKey(std::u16string_view text);

// Builds an image. Duplicate type and name pairs, ids of 0 and names longer
// than 256 units are refused (nullopt, `error` says which).
std::optional<std::vector<BYTE>> BuildResourceImage(const std::vector<ResourceInput>& inputs, std::string& error);

// Parses an image; nullopt with `error` when it is not a valid one.
std::optional<std::vector<ResourceEntry>> ParseResourceImage(const BYTE* image, std::size_t size,
                                                             std::string& error);

}  // namespace platform::files
