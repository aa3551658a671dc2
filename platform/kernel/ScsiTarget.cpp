// SCSI target over image files. Field layouts follow SPC-3 (INQUIRY, fixed
// sense data), SBC-2 (READ CAPACITY(10), READ/WRITE(10)), MMC-2 (READ TOC
// format 0) and UFI (READ FORMAT CAPACITIES).
#include "platform/kernel/ScsiTarget.h"

#include <algorithm>
#include <cstring>

namespace platform::kernel {

namespace {

// Keeps one record per logical unit: its settings, an open image file, a block count taken when
// the unit is added, the last sense data and a counter per operation code. A command runs from
// operation code to a branch that either fills the data-in buffer or calls Fail, which stores
// sense in the unit and returns CHECK CONDITION; the host then fetches that sense with REQUEST
// SENSE. One mutex covers the unit list and each whole command, since the file position and sense
// are shared. Multi-byte fields are big-endian.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 24));
  v.push_back(static_cast<std::uint8_t>(x >> 16));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}

// Fills exactly width bytes: longer text is cut, shorter text is padded with blanks, and no
// terminator is written.
void PutPadded(std::vector<std::uint8_t>& v, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) v.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ');
}

// Applies the host's allocation length, which is an upper bound: shorter data is left as it is,
// and this is not an error.
void Cut(ScsiResult& r, std::size_t allocation) {
  if (r.dataIn.size() > allocation) r.dataIn.resize(allocation);
}

}  // namespace

void ScsiTarget::AddUnit(const LogicalUnitConfig& config) {
  auto unit = std::make_unique<Unit>();
  unit->config = config;
  if (!config.imagePath.empty()) {
    unit->image.open(config.imagePath, std::ios::in | std::ios::out | std::ios::binary);
    if (unit->image) {
      unit->image.seekg(0, std::ios::end);
      // Whole blocks only: 1300 bytes at 512 give 2 blocks, and the last 276 bytes cannot be
      // addressed. blockLength must not be zero when an image is given.
      unit->blocks = static_cast<std::uint64_t>(unit->image.tellg()) / config.blockLength;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  units_.push_back(std::move(unit));
}

std::size_t ScsiTarget::UnitCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return units_.size();
}

int ScsiTarget::CommandCount(std::uint8_t lun, std::uint8_t opcode) const {
  std::lock_guard<std::mutex> guard(lock_);
  return lun < units_.size() ? units_[lun]->counts[opcode] : 0;
}

// Replaces any earlier sense data, so only the latest failure can be reported. The result is a
// fresh one, so data a command had begun to build is dropped. The caller must hold lock_.
ScsiResult ScsiTarget::Fail(Unit& unit, std::uint8_t key, std::uint8_t asc) {
  std::memset(unit.sense, 0, sizeof unit.sense);
  unit.sense[0] = 0x70;  // current error, fixed format
  unit.sense[2] = key;
  unit.sense[7] = 10;  // additional sense length
  unit.sense[12] = asc;
  ScsiResult r;
  r.status = 2;
  return r;
}

ScsiResult ScsiTarget::Execute(std::uint8_t lun, const std::uint8_t* cdb, std::size_t cdbLength,
                               const std::vector<std::uint8_t>& dataOut) {
  std::lock_guard<std::mutex> guard(lock_);
  ScsiResult r;
  // Without a unit there is nowhere to store sense or count the command, so only the status tells
  // the host.
  if (lun >= units_.size() || cdbLength == 0) {
    r.status = 2;
    return r;
  }
  Unit& u = *units_[lun];
  const LogicalUnitConfig& c = u.config;
  std::uint8_t op = cdb[0];
  ++u.counts[op];
  // An image that could not be opened counts as no medium, just like an empty path.
  bool medium = u.image.is_open() && static_cast<bool>(u.image);
  switch (op) {
    case 0x00:  // TEST UNIT READY
      if (!medium) return Fail(u, 0x02, 0x3A);  // NOT READY, MEDIUM NOT PRESENT
      break;
    case 0x03: {  // REQUEST SENSE
      r.dataIn.assign(u.sense, u.sense + sizeof u.sense);
      if (r.dataIn[0] == 0) r.dataIn[0] = 0x70, r.dataIn[7] = 10;
      // Sense is handed out once, even if the allocation length cuts it; a second REQUEST SENSE
      // finds key 0.
      std::memset(u.sense, 0, sizeof u.sense);
      Cut(r, cdbLength > 4 ? cdb[4] : 0);
      break;
    }
    case 0x12: {  // INQUIRY
      if (u.config.inquiryFailures > 0) {
        --u.config.inquiryFailures;
        return Fail(u, 0x02, 0x04);  // NOT READY, LOGICAL UNIT NOT READY
      }
      r.dataIn.push_back(c.peripheralType);
      r.dataIn.push_back(c.removable ? 0x80 : 0x00);
      r.dataIn.push_back(0x02);  // version
      r.dataIn.push_back(0x02);  // response data format
      // Counts the bytes after this one: 36 in all, less the first 5.
      r.dataIn.push_back(31);    // additional length
      r.dataIn.push_back(0);
      r.dataIn.push_back(0);
      r.dataIn.push_back(0);
      PutPadded(r.dataIn, c.vendor, 8);
      PutPadded(r.dataIn, c.product, 16);
      PutPadded(r.dataIn, c.revision, 4);
      Cut(r, cdbLength > 4 ? cdb[4] : 0);
      break;
    }
    case 0x23: {  // READ FORMAT CAPACITIES
      if (u.config.formatCapacityFailures > 0) {
        --u.config.formatCapacityFailures;
        return Fail(u, 0x02, 0x04);
      }
      if (c.formatCapacities.empty() || cdbLength < 9) return Fail(u, 0x05, 0x20);
      // The last header byte is the descriptor list length, 8 per entry: two capacities give 16.
      r.dataIn = {0, 0, 0, static_cast<std::uint8_t>(8 * c.formatCapacities.size())};
      bool first = true;
      for (auto [blocks, length] : c.formatCapacities) {
        PutBe32(r.dataIn, blocks);
        // First descriptor: current capacity (code 2 formatted media).
        PutBe32(r.dataIn, (first ? 0x02000000u : 0) | (length & 0xFFFFFF));
        first = false;
      }
      Cut(r, (std::size_t{cdb[7]} << 8) | cdb[8]);
      break;
    }
    case 0x25:  // READ CAPACITY(10)
      if (!medium) return Fail(u, 0x02, 0x3A);
      // The reply holds the last block address, not the count: 2880 blocks give 2879. The test for
      // 0 avoids wrapping below zero.
      PutBe32(r.dataIn, static_cast<std::uint32_t>(u.blocks == 0 ? 0 : u.blocks - 1));
      PutBe32(r.dataIn, c.blockLength);
      break;
    case 0x28:    // READ(10)
    case 0x2A: {  // WRITE(10)
      if (!medium) return Fail(u, 0x02, 0x3A);
      if (cdbLength < 10) return Fail(u, 0x05, 0x20);
      std::uint64_t lba = Be32(cdb + 2);
      std::uint32_t count = (std::uint32_t{cdb[7]} << 8) | cdb[8];
      // The sum is 64 bits wide, so an address near 0xFFFFFFFF cannot wrap past the check. With
      // 100 blocks, address 98 and count 2 passes while count 3 fails.
      if (lba + count > u.blocks) return Fail(u, 0x05, 0x21);  // LBA OUT OF RANGE
      std::uint64_t bytes = std::uint64_t{count} * c.blockLength;
      if (op == 0x28) {
        r.dataIn.resize(bytes);
        u.image.seekg(static_cast<std::streamoff>(lba * c.blockLength));
        u.image.read(reinterpret_cast<char*>(r.dataIn.data()), static_cast<std::streamsize>(bytes));
        // The stream's error state must be cleared, or every later command would take the unit for
        // one without a medium.
        if (!u.image) return u.image.clear(), Fail(u, 0x03, 0x11);  // MEDIUM ERROR, UNRECOVERED READ
      } else {
        if (c.readOnly || c.peripheralType == 5) return Fail(u, 0x07, 0x27);  // DATA PROTECT
        if (dataOut.size() != bytes) return Fail(u, 0x05, 0x24);
        u.image.seekp(static_cast<std::streamoff>(lba * c.blockLength));
        u.image.write(reinterpret_cast<const char*>(dataOut.data()), static_cast<std::streamsize>(bytes));
        // Flushing before the test lets an error in writing out buffered data fail this command
        // instead of a later one.
        u.image.flush();
        if (!u.image) return u.image.clear(), Fail(u, 0x03, 0x0C);  // WRITE ERROR
      }
      break;
    }
    case 0x43: {  // READ TOC, format 0: one data track and the lead-out
      if (c.peripheralType != 5 || !medium) return Fail(u, 0x05, 0x20);
      // The length excludes its own two bytes: 2 for the track numbers plus two 8-byte descriptors
      // make 18.
      r.dataIn = {0, 18, 1, 1};
      r.dataIn.insert(r.dataIn.end(), {0, 0x14, 1, 0});
      PutBe32(r.dataIn, 0);
      r.dataIn.insert(r.dataIn.end(), {0, 0x14, 0xAA, 0});
      PutBe32(r.dataIn, static_cast<std::uint32_t>(u.blocks));
      Cut(r, cdbLength > 8 ? (std::size_t{cdb[7]} << 8) | cdb[8] : 0);
      break;
    }
    default:
      return Fail(u, 0x05, 0x20);
  }
  return r;
}

bool ScsiTarget::MakePatternImage(const std::string& path, std::uint64_t bytes, std::uint8_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> chunk(4096);
  for (std::uint64_t at = 0; at < bytes; at += chunk.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - at));
    // 31 * 512 is a multiple of 256, so the first term alone would repeat in each 512-byte block.
    // Adding the block number shifts it: with seed 0, byte 0 is 0 and byte 512 is 1.
    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(((at + i) * 31 + (at + i) / 512 + seed) & 0xFF);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
  }
  return static_cast<bool>(out);
}

}  // namespace platform::kernel
