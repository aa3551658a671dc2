/*
 * Turns copies of the target's flash contents into text: ListFlash goes through the partition
 * table, the partitions in ascending open type and the single images, and DescribeArea hashes and
 * formats one line for each. The copies come from separate calls, so a target written to meanwhile
 * may give a listing of mixed moments.
 */
#include "tools/modemsim/download/FlashListing.h"

#include "tools/modemsim/download/Sha256.h"

namespace modemsim::download {

// An unknown type gives an empty text, not null, so a caller may test the first character.
const char* PartitionName(int openType) {
  switch (openType) {
    case 1: return "boot";
    case 2: return "qcsblhd_cfg";
    case 3: return "qcsbl";
    case 4: return "oemsbl";
    case 5: return "amss";
    case 6: return "apps";
    case 10: return "appsbl";
    case 11:
    case 240: return "storage";
    case 241: return "further";
    default: return "";
  }
}

std::string DescribeArea(const std::string& what, const Bytes& bytes) {
  return what + ": " + std::to_string(bytes.size()) + " bytes, sha256 " + Sha256Hex(bytes.data(), bytes.size()) + "\n";
}

std::string ListFlash(const DownloadTarget& target) {
  std::string out;
  if (const Bytes table = target.PartitionTable(); !table.empty()) out += DescribeArea("partition table", table);
  const auto headers = target.Headers();
  for (const auto& [openType, bytes] : target.Partitions()) {
    std::string name = "partition " + std::to_string(openType);
    if (const char* known = PartitionName(openType); *known) name += std::string(" (") + known + ")";
    out += DescribeArea(name, bytes);
    if (const auto header = headers.find(openType); header != headers.end() && !header->second.empty())
      out += DescribeArea(name + " header", header->second);
  }
  const auto singles = target.SingleImages();
  for (std::size_t i = 0; i < singles.size(); ++i)
    out += DescribeArea("image " + std::to_string(i + 1) + " (single-image layout)", singles[i]);
  // A partition closed without data still has its line, so it does not count as empty.
  return out.empty() ? "flash empty\n" : out;
}

}  // namespace modemsim::download
