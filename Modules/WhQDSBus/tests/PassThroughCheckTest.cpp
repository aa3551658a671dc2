// Validation of the pass-through structure in both layouts.
#include "Modules/WhQDSBus/PassThroughCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Checks how PassThroughValidate judges SCSI pass-through requests in the 64-bit and the 32-bit
// layout. A table row starts from the defaults here, changes a few fields, and Build turns the
// result into raw bytes that go to the validator with separate input and output lengths. The
// defaults describe an INQUIRY without data or sense area, so the status of a row follows from
// what it changes and from its lengths. The length field has no default and must be set before
// Build. A second case passes the direct form and reads the parsed request back.
struct Fields {
  USHORT length;
  UCHAR cdbLength = 6;
  UCHAR senseLength = 0;
  UCHAR dataIn = SCSI_IOCTL_DATA_IN;
  ULONG dataLength = 0;
  ULONGLONG dataOffset = 0;
  ULONG senseOffset = 0;
  UCHAR op = 0x12;
};

// total must be at least the size of the chosen structure, because the whole structure is copied
// to the front of the buffer; the rest stays zero. The 32-bit layout holds the data offset in a
// ULONG, so only the low 32 bits of dataOffset survive there.
std::vector<UCHAR> Build(bool is32, const Fields& f, ULONG total) {
  std::vector<UCHAR> b(total, 0);
  if (is32) {
    SCSI_PASS_THROUGH32 s{};
    s.Length = f.length;
    s.CdbLength = f.cdbLength;
    s.SenseInfoLength = f.senseLength;
    s.DataIn = f.dataIn;
    s.DataTransferLength = f.dataLength;
    s.DataBufferOffset = static_cast<ULONG>(f.dataOffset);
    s.SenseInfoOffset = f.senseOffset;
    s.Cdb[0] = f.op;
    std::memcpy(b.data(), &s, sizeof s);
  } else {
    SCSI_PASS_THROUGH s{};
    s.Length = f.length;
    s.CdbLength = f.cdbLength;
    s.SenseInfoLength = f.senseLength;
    s.DataIn = f.dataIn;
    s.DataTransferLength = f.dataLength;
    s.DataBufferOffset = f.dataOffset;
    s.SenseInfoOffset = f.senseOffset;
    s.Cdb[0] = f.op;
    std::memcpy(b.data(), &s, sizeof s);
  }
  return b;
}

// change runs on Fields whose length already fits the layout, so a row about a wrong Length has to
// overwrite it.
struct Row {
  const char* label;
  bool is32;
  std::function<void(Fields&)> change;
  ULONG inputLength;
  ULONG outputLength;
  NTSTATUS status;
};

// Offsets count from the start of the structure, which takes 56 bytes in the 64-bit layout and 44
// in the 32-bit one. A sense area of 18 bytes at 56 ends at 74 and fits an output of 74; at 57 it
// ends at 75 and is refused. Likewise 512 bytes of data at 56 end at 568, one more than an output
// of 567.
TEST(PassThroughCheckTest, ValidationTableForBothLayouts) {
  const Row rows[] = {
      {"64-bit, plain INQUIRY", false, [](Fields&) {}, 56, 56, STATUS_SUCCESS},
      {"32-bit caller with Length 44", true, [](Fields&) {}, 44, 44, STATUS_SUCCESS},
      {"32-bit caller sending the 64-bit Length 56", true, [](Fields& f) { f.length = 56; }, 56, 56,
       STATUS_INVALID_PARAMETER},
      {"64-bit caller sending Length 44", false, [](Fields& f) { f.length = 44; }, 56, 56, STATUS_INVALID_PARAMETER},
      {"input shorter than the 64-bit structure", false, [](Fields&) {}, 55, 56, STATUS_BUFFER_TOO_SMALL},
      {"CDB of 17 bytes", false, [](Fields& f) { f.cdbLength = 17; }, 56, 56, STATUS_INVALID_PARAMETER},
      {"COPY refused", false, [](Fields& f) { f.op = 0x18; }, 56, 56, STATUS_INVALID_DEVICE_REQUEST},
      {"COMPARE refused", true, [](Fields& f) { f.op = 0x39; }, 44, 44, STATUS_INVALID_DEVICE_REQUEST},
      {"COPY AND VERIFY refused", false, [](Fields& f) { f.op = 0x3A; }, 56, 56, STATUS_INVALID_DEVICE_REQUEST},
      {"transfer of 0x10000 with the data after the structure", false,
       [](Fields& f) { f.dataLength = 0x10000, f.dataOffset = 56; }, 56, 56 + 0x10000, STATUS_SUCCESS},
      {"transfer of 0x10001", false, [](Fields& f) { f.dataLength = 0x10001, f.dataOffset = 56; }, 56,
       56 + 0x10001, STATUS_INVALID_DEVICE_REQUEST},
      {"sense area after the structure", false, [](Fields& f) { f.senseLength = 18, f.senseOffset = 56; }, 56, 74,
       STATUS_SUCCESS},
      {"sense area one byte past the output", false, [](Fields& f) { f.senseLength = 18, f.senseOffset = 57; }, 56,
       74, STATUS_INVALID_DEVICE_REQUEST},
      {"sense area inside the structure", true, [](Fields& f) { f.senseLength = 18, f.senseOffset = 20; }, 44, 80,
       STATUS_INVALID_DEVICE_REQUEST},
      {"sense length with offset 0 would write over the structure", false, [](Fields& f) { f.senseLength = 18; }, 56,
       80, STATUS_INVALID_DEVICE_REQUEST},
      {"sense ignored when there is no output", false, [](Fields& f) { f.senseLength = 18, f.senseOffset = 9; }, 56,
       0, STATUS_SUCCESS},
      {"data-in past the output", false, [](Fields& f) { f.dataLength = 512, f.dataOffset = 56; }, 56, 567,
       STATUS_INVALID_DEVICE_REQUEST},
      {"data-out inside the input", false,
       [](Fields& f) { f.dataIn = SCSI_IOCTL_DATA_OUT, f.dataLength = 512, f.dataOffset = 56; }, 568, 56,
       STATUS_SUCCESS},
      {"data-out judged by the input, not the output", false,
       [](Fields& f) { f.dataIn = SCSI_IOCTL_DATA_OUT, f.dataLength = 512, f.dataOffset = 56; }, 56, 568,
       STATUS_INVALID_DEVICE_REQUEST},
      {"unspecified direction fits the larger buffer", false,
       [](Fields& f) { f.dataIn = 2, f.dataLength = 512, f.dataOffset = 56; }, 56, 568, STATUS_SUCCESS},
      {"data below the sense area", false,
       [](Fields& f) { f.senseLength = 18, f.senseOffset = 56, f.dataLength = 8, f.dataOffset = 60; }, 56, 200,
       STATUS_INVALID_DEVICE_REQUEST},
      {"offset plus length wraps around 64 bits", false,
       [](Fields& f) { f.dataLength = 0x100, f.dataOffset = 0xFFFFFFFFFFFFFF80ull; }, 56, 0x200,
       STATUS_INVALID_DEVICE_REQUEST},
      {"32-bit offset plus length past 4 GB", true,
       [](Fields& f) { f.dataLength = 0x100, f.dataOffset = 0xFFFFFF80u; }, 44, 0x200, STATUS_INVALID_DEVICE_REQUEST},
  };
  // The two rows with huge offsets check the addition itself. 0xFFFFFFFFFFFFFF80 plus 0x100 is
  // 0x80 in 64 bits, which a plain comparison with the output length 0x200 would accept. The
  // 32-bit offset 0xFFFFFF80 gives the same 0x80 if the sum is kept in 32 bits.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Fields f;
    f.length = r.is32 ? 44 : 56;
    r.change(f);
    // At least 64 bytes are allocated whatever length the row claims, since Build copies a full
    // structure. In the row with input length 55 only the claimed length is short, not the buffer.
    auto bytes = Build(r.is32, f, std::max<ULONG>(r.inputLength, 64));
    PassThroughRequest req;
    EXPECT_EQ(PassThroughValidate(bytes.data(), r.inputLength, r.outputLength, r.is32, false, &req), r.status);
  }
}

// In the direct form the data field holds an address of the caller instead of an offset, and here
// it is 4 bytes wide. Reading the structure with the 64-bit layout would shift that field and
// those behind it, which the distinct values would reveal.
TEST(PassThroughCheckTest, ThirtyTwoBitFormReadsItsOwnOffsets) {
  SCSI_PASS_THROUGH_DIRECT32 s{};
  s.Length = 44;
  s.CdbLength = 6;
  s.SenseInfoLength = 18;
  s.DataIn = SCSI_IOCTL_DATA_IN;
  s.DataTransferLength = 36;
  s.DataBuffer = 0x00401000;
  s.SenseInfoOffset = 44;
  s.Cdb[0] = 0x12;
  s.Cdb[4] = 36;
  std::vector<UCHAR> b(62);
  std::memcpy(b.data(), &s, sizeof s);
  PassThroughRequest r;
  // The input covers the structure alone, and the output adds the sense area: 44 + 18 = 62. The 36
  // data bytes count against neither length, because they lie in a buffer of their own.
  ASSERT_EQ(PassThroughValidate(b.data(), 44, 62, true, true, &r), STATUS_SUCCESS);
  EXPECT_EQ(r.dataBuffer, 0x00401000u);
  EXPECT_EQ(r.senseInfoOffset, 44u);
  EXPECT_EQ(r.cdb[0], 0x12);
  EXPECT_EQ(r.cdb[4], 36);
  EXPECT_EQ(r.structureSize, 44u);
}

}  // namespace
