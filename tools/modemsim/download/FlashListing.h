// What the simulated modem's flash holds, one line per area with its length
// and SHA-256, for the operator to compare with the firmware package:
//   partition table: 464 bytes, sha256 <hex>
//   partition 5 (amss): 17854464 bytes, sha256 <hex>
//   partition 5 (amss) header: 40 bytes, sha256 <hex>
//   image 1 (single-image layout): 5000 bytes, sha256 <hex>
// Partitions are named after the open type the preloader knows them by.
#pragma once

#include <string>

#include "tools/modemsim/download/DownloadTarget.h"

namespace modemsim::download {

// The partition's name by its open type ("amss", "storage", ...), or "".
const char* PartitionName(int openType);
// The lines above, each ended by a newline; "flash empty\n" when nothing was
// written.
std::string ListFlash(const DownloadTarget& target);
// One line: "<what>: <n> bytes, sha256 <hex>\n".
std::string DescribeArea(const std::string& what, const Bytes& bytes);

}  // namespace modemsim::download
