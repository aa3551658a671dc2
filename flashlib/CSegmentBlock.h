// One 32 KiB block of a loaded image. Images are chains of blocks; the chain's
// owner deletes it (iteratively, so a long chain never deepens the stack).
#pragma once

#include <array>
#include <memory>

#include "platform/core/WinTypes.h"

class CSegmentBlock {
 public:
  static constexpr DWORD kCapacity = 32768;

  CSegmentBlock() = default;
  virtual ~CSegmentBlock();
  CSegmentBlock(const CSegmentBlock&) = delete;
  CSegmentBlock& operator=(const CSegmentBlock&) = delete;

  // For HEX images the upper 16 address bits as the file gives them; for binary
  // images the byte address of data[0].
  DWORD loadAddress = 0;
  DWORD validLength = 0;
  DWORD fill = 0;
  std::unique_ptr<CSegmentBlock> next;
  std::array<BYTE, kCapacity> data{};
};

namespace flash {
// Number of blocks in a chain.
int CountBlocks(const CSegmentBlock* first);
}  // namespace flash
