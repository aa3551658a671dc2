// Fuzz target: the pass-through validator over arbitrary structures and lengths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Modules/WhQDSBus/PassThroughCheck.h"

// Feeds arbitrary bytes to PassThroughValidate and traps when a request it accepts breaks a bound.
// Byte 0 picks the layout and the form, bytes 1 to 4 give the output length, and the rest, at
// least one byte, is the input buffer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  bool is32 = data[0] & 1;
  bool direct = data[0] & 2;
  ULONG out;
  std::memcpy(&out, data + 1, 4);
  out %= 0x20000;
  std::vector<UCHAR> buffer(data + 5, data + size);
  auto in = static_cast<ULONG>(buffer.size());
  PassThroughRequest r;
  if (PassThroughValidate(buffer.data(), in, out, is32, direct, &r) == STATUS_SUCCESS) {
    // What the driver then relies on.
    if (r.senseInfoLength != 0 && (r.senseInfoOffset < r.structureSize || r.senseInfoOffset + r.senseInfoLength > out))
      __builtin_trap();
    // Only the buffered form has an offset to check; in the direct form the data field is an
    // address.
    if (!direct && r.dataTransferLength != 0 &&
        r.dataBufferOffset + r.dataTransferLength > (in > out ? in : out))
      __builtin_trap();
  }
  return 0;
}
