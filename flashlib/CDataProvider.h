// Hands the flash engine the package's images by image type, each cut from the
// package when it is asked for (a slot keeps only its last chain).
//
// Image types: 0 preloader (HEX), 1 bootcode, 2 main image (single-image
// layout), 3 partition table, 4..18 the parts of the partitioned layout (part i
// is bit i of nandBitmask: types 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16,
// 17, 18 for parts 0..14), 11 clean EFS.
#pragma once

#include <array>
#include <memory>

#include "flashlib/CFileType.h"

class CErrorLog;

namespace flash {
// Image type of a part (0..14), or -1.
int ImageTypeOfPart(int part);
}  // namespace flash

class CDataProvider {
 public:
  struct Image {
    std::unique_ptr<CSegmentBlock> first;
    DWORD length = 0;
    int blocks = 0;
    // For the preloader the start address (first block's value << 16).
    DWORD loadAddress = 0;
  };

  CDataProvider();

  void SetPackage(const BYTE* data, DWORD size);
  // The image of a type, loaded now; null (logged) when absent or unreadable.
  // The pointer stays valid until the next GetImage of the same type.
  const Image* GetImage(int type);
  const Image* GetPreloader() { return GetImage(0); }
  // The header image of types 8, 10, 14, 16 and 18; null for every other type.
  const Image* GetHeaderImage(int type);
  // Bits of the parts whose images are present (data parts 5, 7, 10, 12, 14
  // only with their header part). False when the index cannot be read.
  bool PresentParts(DWORD& mask);
  CPckFile& Package() { return package_; }

 private:
  CPckFile package_;
  std::array<Image, 19> slots_;
  CErrorLog* log_;
};
