// Command block wrapper encoding and status wrapper checks.
#include "Modules/WhQDSBus/BotWrappers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the wrapper as raw bytes, so field order, packing and little-endian numbers are all
// checked. The SRB flag 0x100 must not show up in the flags byte.
TEST(BotWrappersTest, CommandWrapperFieldByField) {
  // The command is 10 bytes long, but the six bytes after it have values of their own, which shows
  // that all 16 are copied and not just the valid ones.
  UCHAR cdb[16] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 4, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  CommandBlockWrapper cbw;
  BotBuildCommandWrapper(&cbw, 0x40 | 0x100, 3, 0x800, 10, cdb);
  const auto* b = reinterpret_cast<const UCHAR*>(&cbw);
  const std::vector<UCHAR> expected = {
      'U', 'S', 'B', 'C',      // signature 0x43425355
      0x78, 0x56, 0x34, 0x12,  // tag 0x12345678
      0x00, 0x08, 0x00, 0x00,  // data transfer length 0x800
      0x80,                    // flags: data in
      3,                       // LUN
      10,                      // command block length
      0x28, 0, 0, 0, 0x10, 0, 0, 0, 4, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,  // all 16 CDB bytes
  };
  EXPECT_EQ(std::vector<UCHAR>(b, b + sizeof cbw), expected);
}

// Only the data-in bit 0x40 decides the wrapper's 0x80. 0x0C0 contains it and gives 0x80; 0x13F
// has every lower bit and 0x100 set but not 0x40, and gives 0.
TEST(BotWrappersTest, DirectionFlagsFromSrbFlags) {
  struct Row {
    const char* label;
    ULONG srbFlags;
    UCHAR flags;
  };
  const Row rows[] = {
      {"no data", 0x000, 0x00},
      {"data in", 0x040, 0x80},
      {"data out", 0x080, 0x00},
      {"unspecified direction", 0x0C0, 0x80},
      {"other flags do not leak in", 0x13F, 0x00},
  };
  UCHAR cdb[16] = {};
  for (const Row& r : rows) {
    CommandBlockWrapper cbw;
    BotBuildCommandWrapper(&cbw, r.srbFlags, 0, 0, 6, cdb);
    EXPECT_EQ(cbw.Flags, r.flags) << r.label;
  }
}

// Each row changes one thing in a valid wrapper, so a wrong verdict points at a single check.
TEST(BotWrappersTest, StatusWrapperVerdicts) {
  struct Row {
    const char* label;
    std::vector<UCHAR> bytes;
    BotStatusVerdict verdict;
  };
  // The 13 bytes are signature at 0, tag at 4, residue at 8 and status at 12, each number
  // little-endian.
  const std::vector<UCHAR> good = {'U', 'S', 'B', 'S', 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0};
  // Changes a copy, so the rows do not affect each other.
  auto with = [&](std::size_t i, UCHAR v) {
    auto b = good;
    b[i] = v;
    return b;
  };
  const Row rows[] = {
      {"passed", good, BotStatusVerdict::Passed},
      {"passed with a residue", with(8, 0x20), BotStatusVerdict::Passed},
      {"failed", with(12, 1), BotStatusVerdict::Failed},
      {"phase error", with(12, 2), BotStatusVerdict::PhaseError},
      {"reserved status value", with(12, 0x7F), BotStatusVerdict::PhaseError},
      {"command signature in place of status", with(3, 'C'), BotStatusVerdict::Invalid},
      {"another tag", with(4, 0x79), BotStatusVerdict::Invalid},
      {"short by one byte", std::vector<UCHAR>(good.begin(), good.end() - 1), BotStatusVerdict::Invalid},
      {"one byte too many", [&] { auto b = good; b.push_back(0); return b; }(), BotStatusVerdict::Invalid},
      {"nothing received", {}, BotStatusVerdict::Invalid},
  };
  // The vector's size plays the part of the received length. For the empty row the data pointer
  // may be null, so the length has to be checked before any byte is read.
  for (const Row& r : rows) EXPECT_EQ(BotCheckStatusWrapper(r.bytes.data(), r.bytes.size()), r.verdict) << r.label;
}

}  // namespace
