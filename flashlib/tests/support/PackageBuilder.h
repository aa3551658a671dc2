// Builders of small synthetic firmware packages and Intel HEX images for tests
// and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flashtest {

struct ImageRecord {
  int type = 2;
  std::string name;
  std::vector<std::uint8_t> data;
  int format = 0;  // 0 binary, 1 Intel HEX text
  std::string versionText;
  std::string softwareText;
  std::uint32_t loadAddress = 0;
  // Header length byte; 0 picks the usual one (32, or 160 for type 12 in
  // versions 3 and 4; 3 + padding for version 2).
  int headerLength = 0;
};

class PackageBuilder {
 public:
  explicit PackageBuilder(std::uint32_t version = 3) : version_(version) {}
  PackageBuilder& Add(ImageRecord record);
  // The package ends with its own checksum (4 bytes after the last record).
  PackageBuilder& CarryChecksum(bool carry = true) {
    carryChecksum_ = carry;
    return *this;
  }
  PackageBuilder& SetRecordCount(std::uint32_t count) {
    recordCount_ = count;
    overrideCount_ = true;
    return *this;
  }
  std::vector<std::uint8_t> Build() const;

 private:
  std::uint32_t version_;
  std::uint32_t recordCount_ = 0;
  bool overrideCount_ = false;
  bool carryChecksum_ = false;
  std::vector<ImageRecord> records_;
};

// Deterministic filler bytes (seeded), so images differ from each other.
std::vector<std::uint8_t> Pattern(std::size_t length, std::uint32_t seed);

// Intel HEX text: one type-04 record with upper16, the data in type-00 records
// of 16 bytes with running offsets, the end-of-file record. badChecksumLine
// (1-based, 0 none) spoils the checksum of that line.
std::string BuildHex(const std::vector<std::uint8_t>& data, std::uint16_t upper16, int badChecksumLine = 0);
std::vector<std::uint8_t> AsBytes(const std::string& text);

// A partitioned-layout package: preloader (HEX), partition table, and parts
// for the given part bits (headers added for data parts), with version text
// and main revision line, carrying its checksum. Images are small. The main
// firmware images (types 10 and 16) begin with the revision line and the
// software image (type 12) with its version, each ended by a NUL, as the
// simulated modem's images tell their version.
struct PartitionedOptions {
  std::string revisionLine = "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)";
  std::string partVersion = "2.12.0.0Hd";
  std::string softwareVersion = "93.60.1";
  bool partitionTable = true;
  std::uint32_t parts = 0x1FFE;  // parts 1 to 12 (data parts with their headers)
  std::size_t imageSize = 3000;
  std::size_t preloaderSize = 2500;
  bool carryChecksum = true;
};
std::vector<std::uint8_t> BuildPartitionedPackage(const PartitionedOptions& options = {});

// A single-image-layout package: preloader, bootcode (type 1), main image (type 2).
struct SingleOptions {
  std::string revisionLine = "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)";
  bool bootcode = true;
  std::size_t imageSize = 5000;
  std::size_t preloaderSize = 2500;
  bool carryChecksum = true;
};
std::vector<std::uint8_t> BuildSinglePackage(const SingleOptions& options = {});

}  // namespace flashtest
