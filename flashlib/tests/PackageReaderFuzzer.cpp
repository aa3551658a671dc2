// Feeds arbitrary bytes to the package reader: index, every image type, parts.
#include <cstddef>
#include <cstdint>

#include "flashlib/CDataProvider.h"
#include "flashlib/CErrorLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  CDataProvider provider;
  provider.SetPackage(data, static_cast<DWORD>(size));
  DWORD mask = 0;
  provider.PresentParts(mask);
  for (int type = 0; type < 19; ++type) provider.GetImage(type);
  provider.Package().ComputeChecksum();
  CHexFile hex;
  hex.SetSource(data, static_cast<DWORD>(size));
  hex.Load();
  return 0;
}
