/*
 * Destroys a chain block by block, detaching each from its successor first, and counts blocks,
 * null giving 0.
 */
#include "flashlib/CSegmentBlock.h"

CSegmentBlock::~CSegmentBlock() {
  std::unique_ptr<CSegmentBlock> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

namespace flash {
int CountBlocks(const CSegmentBlock* first) {
  int n = 0;
  for (const CSegmentBlock* b = first; b != nullptr; b = b->next.get()) ++n;
  return n;
}
}  // namespace flash
