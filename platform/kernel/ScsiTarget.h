// A SCSI target over image files: the logical units behind the simulated
// Bulk-Only device. Each unit answers INQUIRY, TEST UNIT READY, REQUEST
// SENSE, READ CAPACITY(10), READ(10), WRITE(10), READ FORMAT CAPACITIES and,
// for CD-ROMs, a minimal READ TOC; every other command ends in CHECK
// CONDITION with ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE.
//
// On Linux: an image is an ordinary file read and written in place (disk,
// floppy: 512-byte blocks by default; CD-ROM: 2048-byte blocks, read-only).
// Written apart from the bus driver so that the two check each other.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::kernel {

struct ScsiResult {
  std::uint8_t status = 0;  // SCSI status: 0 good, 2 check condition
  std::vector<std::uint8_t> dataIn;
};

struct LogicalUnitConfig {
  std::uint8_t peripheralType = 0;  // INQUIRY byte 0: 0 disk, 5 CD-ROM, 7 optical
  bool removable = true;
  std::string vendor = "VELMAR";     // padded to 8 with blanks
  std::string product = "Mass Storage";  // padded to 16
  std::string revision = "1.00";     // padded to 4
  std::string imagePath;             // empty: no medium
  std::uint32_t blockLength = 512;
  // READ FORMAT CAPACITIES descriptors (blocks, block length); empty: the
  // command fails with ILLEGAL REQUEST.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> formatCapacities;
  bool readOnly = false;
  int inquiryFailures = 0;        // the first n INQUIRYs end in CHECK CONDITION
  int formatCapacityFailures = 0; // likewise for READ FORMAT CAPACITIES
};

class ScsiTarget {
 public:
  // Adds a unit; its LUN is the number of units added before it.
  void AddUnit(const LogicalUnitConfig& config);
  std::size_t UnitCount() const;

  // Executes one command. dataOut holds what the host sent in the data-out
  // stage; allocation lengths bound what comes back.
  ScsiResult Execute(std::uint8_t lun, const std::uint8_t* cdb, std::size_t cdbLength,
                     const std::vector<std::uint8_t>& dataOut);

  // Number of commands a unit received with this operation code.
  int CommandCount(std::uint8_t lun, std::uint8_t opcode) const;

  // Builds a file of the given size filled with a pattern derived from the
  // byte offset (tests compare reads against it).
  static bool MakePatternImage(const std::string& path, std::uint64_t bytes, std::uint8_t seed);

 private:
  struct Unit {
    LogicalUnitConfig config;
    std::fstream image;
    std::uint64_t blocks = 0;
    std::uint8_t sense[18] = {};
    int counts[256] = {};
  };
  ScsiResult Fail(Unit& unit, std::uint8_t key, std::uint8_t asc);
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace platform::kernel
