// Character sets of the TE-TA interface (3GPP TS 27.007 5.5, +CSCS): how the
// simulated modem writes and reads the texts it exchanges (operator names,
// own-number names, idle texts, later phone-book entries and USSD).
//
// Texts are held in UTF-8 inside the modem. "GSM" is the 7-bit default
// alphabet of 3GPP TS 23.038 6.2.1, one septet value a byte, with the
// extension table after 0x1B; "IRA" is 7-bit ASCII; "8859-1" Latin-1 bytes;
// "UCS2" four hexadecimal digits per UTF-16 code unit; "HEX" two hexadecimal
// digits per byte of the GSM form. A character a set lacks is written as "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modemsim {

enum class Charset { kGsm, kIra, kLatin1, kUcs2, kHex };

// The name as +CSCS shows it ("GSM", "IRA", "8859-1", "UCS2", "HEX").
const char* CharsetName(Charset charset);
// From a +CSCS name (without quotes, any case); nullopt for an unknown name.
std::optional<Charset> CharsetFromName(std::string_view name);

// UTF-8 into the set (malformed UTF-8 reads as "?").
std::string EncodeText(std::string_view utf8, Charset charset);
// Text in the set into UTF-8; nullopt when it is not valid in the set (odd
// or non-hexadecimal digits, a byte above 0x7F in IRA or GSM, an escape at
// the end).
std::optional<std::string> DecodeText(std::string_view text, Charset charset);

}  // namespace modemsim
