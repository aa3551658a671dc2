/*
 * Serves package images by type and tells which parts of the partitioned layout a package holds.
 * SetPackage comes first; each request then reads the index if needed, lets the package reader cut
 * the image into a chain of blocks, and moves that chain into the slot of its type. Part numbers
 * become image types through one table.
 */
#include "flashlib/CDataProvider.h"

#include <new>

#include "flashlib/CErrorLog.h"

namespace {
constexpr int kPartTypes[15] = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18};
constexpr const char* kComponent = "CDataProvider";
}  // namespace

namespace flash {
int ImageTypeOfPart(int part) { return part >= 0 && part < 15 ? kPartTypes[part] : -1; }
}  // namespace flash

CDataProvider::CDataProvider() : log_(CErrorLog::Instance()) {}

void CDataProvider::SetPackage(const BYTE* data, DWORD size) { package_.SetSource(data, size); }

const CDataProvider::Image* CDataProvider::GetImage(int type) {
  if (!package_.ReadIndex()) {
    if (log_) log_->Log(kComponent, "Bad Package");
    return nullptr;
  }
  if (type < 0 || type > 18) {
    if (log_) log_->Log(kComponent, "unsupported type to load");
    return nullptr;
  }
  Image& slot = slots_[type];
  // Emptied before loading, so a failed request leaves no older image in the slot.
  slot = Image{};
  std::unique_ptr<CSegmentBlock> first(new (std::nothrow) CSegmentBlock());
  if (!first) return nullptr;
  package_.SetFirstBlock(std::move(first));
  const bool ok = package_.LoadImage(type);
  // Taken even on failure, so no partial chain stays in the package reader.
  std::unique_ptr<CSegmentBlock> chain = package_.TakeChain();
  if (!ok) {
    if (log_) log_->Log(kComponent, "Image loading from package failed");
    return nullptr;
  }
  slot.first = std::move(chain);
  slot.length = package_.ImageLength();
  slot.blocks = flash::CountBlocks(slot.first.get());
  // A HEX preloader's first block carries only the upper 16 address bits: 0x0800 becomes
  // 0x08000000.
  if (type == 0)
    slot.loadAddress = slot.first ? (slot.first->loadAddress << 16) : 0;
  else
    slot.loadAddress = package_.LoadAddressOfType(type);
  return &slot;
}

const CDataProvider::Image* CDataProvider::GetHeaderImage(int type) {
  switch (type) {
    case 8: return GetImage(7);
    case 10: return GetImage(9);
    case 14: return GetImage(13);
    case 16: return GetImage(15);
    case 18: return GetImage(17);
    default: return nullptr;
  }
}

bool CDataProvider::PresentParts(DWORD& mask) {
  mask = 0;
  if (!package_.ReadIndex()) return false;
  auto present = [&](int part) { return package_.SlotOfType(kPartTypes[part]) != CPckFile::kAbsent; };
  for (int part : {1, 2, 3, 8})
    if (present(part)) mask |= 1u << part;
  // Data parts with their header parts: 5/4, 7/6, 10/9, 12/11, 14/13.
  for (int part : {5, 7, 10, 12, 14}) {
    const int header = part - 1;
    // A header alone sets its bit, data alone sets nothing: type 7 gives 0x10, types 7 and 8 give
    // 0x30.
    if (present(header)) {
      mask |= 1u << header;
      if (present(part)) mask |= 1u << part;
    }
  }
  return true;
}
