// Encodes arbitrary text for the SIM (phone-book names the user types) and
// decodes the result again: the first byte chooses tagged or untagged form
// and the GSM-in-UCS2 reading, the rest is UTF-16 text in little-endian pairs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/SimAlpha.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool tagged = (data[0] & 1) != 0;
  const bool gsmInUcs2 = (data[0] & 2) != 0;
  std::u16string text;
  for (std::size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  std::uint16_t origin = 0;
  const BYTE coding = GSM::ChooseSimAlphaCoding(text, origin);
  std::size_t bytes = 0;
  std::size_t units = 0;
  if (coding != GSM::kSimAlphaGsm) GSM::GetSimAlphaLength(text, coding, tagged, bytes, units);

  const std::u16string encoded = GSM::EncodeSimAlpha(text, tagged);
  std::u16string decoded;
  // Hexadecimal output must decode again; coding 0 gives the text itself.
  const bool hex = !tagged || coding != GSM::kSimAlphaGsm;
  if (hex && !encoded.empty() && !GSM::DecodeSimAlpha(encoded, decoded, tagged, gsmInUcs2)) __builtin_trap();
  // Decoding the raw text as if it came from the SIM never fails badly.
  (void)GSM::DecodeSimAlpha(text, decoded, tagged, gsmInUcs2);
  return 0;
}
