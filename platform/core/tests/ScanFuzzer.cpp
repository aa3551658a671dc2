// Fuzz target for the wide scanner: arbitrary input text against the formats
// the system scans with, each target large enough for any field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string input;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    input.push_back(c);
  }
  const std::size_t room = input.size() + 1;
  std::vector<WCHAR> w1(room), w2(room), w3(std::max<std::size_t>(room, 1025));
  std::vector<char> n1(room);
  unsigned u[6] = {};
  int i[4] = {};
  long long big = 0;
  short half = 0;
  WCHAR month[4];

  swscanf(input.c_str(), u"(Date: %3s %u %u, Time: %u:%u:%u)", month, &u[0], &u[1], &u[2], &u[3], &u[4]);
  swscanf(input.c_str(), u"%64s %1024s %1024s %d", w3.data(), w3.data(), w3.data(), &i[0]);
  swscanf(input.c_str(), u"%[^,],%I64d,%hx %i%n", w1.data(), &big, &half, &i[1], &i[2]);
  swscanf(input.c_str(), u"%*[ ]%S %5c %x", n1.data(), w2.data(), &u[5]);
  swscanf(input.c_str(), u"+CSQ: %d,%d %[]a-z^] %%", &i[0], &i[3], w1.data());
  return 0;
}
