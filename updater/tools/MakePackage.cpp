// updater_make_package OUT: writes the synthetic firmware package that the
// updater carries (a partitioned package with firmware and software parts).
#include <cstdio>
#include <fstream>

#include "flashlib/tests/support/PackageBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: updater_make_package OUT\n");
    return 1;
  }
  const auto package = flashtest::BuildPartitionedPackage();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  return out ? 0 : 1;
}
