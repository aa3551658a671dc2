// updater_make_package OUT [LISTING]: writes the synthetic firmware package
// that the updater carries (a partitioned package with firmware and software
// parts, carrying its checksum), and with LISTING a text file naming each
// image with the partition it is written to, its length and its SHA-256, as
// the simulated modem's "flash" control line shows what its flash holds.
#include <cstdio>
#include <fstream>
#include <string>

#include "flashlib/CDataProvider.h"
#include "flashlib/tests/support/PackageBuilder.h"
#include "tools/modemsim/download/FlashListing.h"

namespace {

// Where the flash engine writes each image type of the partitioned layout.
struct Destination {
  int type;
  const char* where;
};
constexpr Destination kDestinations[] = {
    {3, "partition table"},
    {4, "partition 1 (boot)"},
    {5, "partition 2 (qcsblhd_cfg)"},
    {6, "partition 3 (qcsbl)"},
    {7, "partition 4 (oemsbl) header"},
    {8, "partition 4 (oemsbl)"},
    {9, "partition 5 (amss) header"},
    {10, "partition 5 (amss)"},
    {12, "partition 11 or 240 (storage)"},
    {13, "partition 10 (appsbl) header"},
    {14, "partition 10 (appsbl)"},
    {15, "partition 6 (apps) header"},
    {16, "partition 6 (apps)"},
    {17, "partition 241 (further) header"},
    {18, "partition 241 (further)"},
};

std::string Listing(const std::vector<std::uint8_t>& package) {
  CDataProvider provider;
  provider.SetPackage(package.data(), static_cast<DWORD>(package.size()));
  std::string out;
  for (const Destination& d : kDestinations) {
    const CDataProvider::Image* image = provider.GetImage(d.type);
    if (image == nullptr) continue;
    std::vector<std::uint8_t> bytes;
    for (const CSegmentBlock* b = image->first.get(); b; b = b->next.get())
      bytes.insert(bytes.end(), b->data.begin(), b->data.begin() + b->validLength);
    out += modemsim::download::DescribeArea("image type " + std::to_string(d.type) + ", " + d.where, bytes);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: updater_make_package OUT [LISTING]\n");
    return 1;
  }
  const auto package = flashtest::BuildPartitionedPackage();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  if (!out) return 1;
  if (argc == 3) {
    std::ofstream listing(argv[2], std::ios::trunc);
    listing << Listing(package);
    if (!listing) return 1;
  }
  return 0;
}
