/*
 * Turns text into user data octets appended to a HexWriter, and converts 8-bit text in both
 * directions. The 7-bit packer carries up to seven leftover bits from one call to the next, so its
 * calls must follow the order of the text and end with Finish; the 8-bit and 16-bit packers hold
 * nothing back. The two conversion functions first ask Windows for the size of the result, then
 * convert, and dump input and output to the codec log.
 */
#include "modem/SmsPacker.h"

#include <algorithm>
#include <cstdio>

#include "modem/CodecLog.h"
#include "modem/CxResult.h"
#include "modem/GsmString.h"
#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"

namespace SMS {
namespace {

void ThrowCodePageMissing() {
  GSM::detail::CodecLog(3, "Code page %u is not valid on this system! (Probably not installed?)", kSms8bitCodePage);
  CxThrowLibraryError(CX_E_PDU_EMPTY);
}

// size is in bytes and unitSize is 1 or 2; a byte after the last whole unit is not printed.
void LogHexDump(const char* prefix, const BYTE* data, std::size_t size, std::size_t unitSize) {
  if (!GSM::detail::CodecLogEnabled()) return;
  // Detail lines of 16 units each.
  constexpr std::size_t kUnitsPerLine = 16;
  const std::size_t units = size / unitSize;
  for (std::size_t first = 0; first < units; first += kUnitsPerLine) {
    std::string line = prefix;
    for (std::size_t u = first; u < std::min(units, first + kUnitsPerLine); ++u) {
      char digits[8];
      if (unitSize == 2)
        std::snprintf(digits, sizeof digits, " %02X%02X", data[2 * u], data[2 * u + 1]);
      else
        std::snprintf(digits, sizeof digits, " %02X", data[u]);
      line += digits;
    }
    GSM::detail::CodecLog(1, "%s", line.c_str());
  }
}

void LogWide(const char* prefix, std::u16string_view text) {
  if (!GSM::detail::CodecLogEnabled()) return;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t ch : text) {
    // High octet first, so U+AC00 is dumped as AC00 whatever the byte order of the host.
    bytes.push_back(static_cast<char>(ch >> 8));
    bytes.push_back(static_cast<char>(ch & 0xFF));
  }
  LogHexDump(prefix, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), 2);
}

}  // namespace

// The fill bits are just a starting count over a zero accumulator, which shifts the first septet
// past them. A 6-octet header takes 48 bits, so 1 fill bit starts the text at bit 49, the seventh
// septet boundary.
Packer7bit::Packer7bit(GSM::HexWriter& writer, unsigned fillBits) : writer_(writer), pendingBits_(fillBits % 7) {}

void Packer7bit::PackSeptets(const BYTE* codes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Fewer than 8 bits are pending here, so the accumulator holds at most 14 and a septet
    // releases at most one octet. Codes 0x68 and 0x65 give 0x32E8: E8 is written and 0x32 stays as
    // 6 pending bits.
    accumulator_ |= static_cast<std::uint32_t>(codes[i] & 0x7F) << pendingBits_;
    pendingBits_ += 7;
    while (pendingBits_ >= 8) {
      writer_.AppendByte(static_cast<BYTE>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      pendingBits_ -= 8;
    }
  }
}

void Packer7bit::Pack(std::u16string_view text, std::size_t count) {
  GSM::GsmString codes;
  codes.Assign(text);
  // count limits codes, not characters, so the cut can part an escape from the code after it.
  // EncodeSubmit makes its own cut and calls PackSeptets.
  PackSeptets(codes.Data(), std::min<std::size_t>(count, static_cast<std::size_t>(codes.Count())));
}

void Packer7bit::Finish() {
  // Any pending bit belongs to the last septet: after 1, 9, 17, ... septets
  // without fill bits seven bits are pending, and they must be written too.
  if (pendingBits_ > 0) writer_.AppendByte(static_cast<BYTE>(accumulator_ & 0xFF));
  accumulator_ = 0;
  pendingBits_ = 0;
}

void Packer8bit::Pack(std::u16string_view text, std::size_t count) {
  if (text.data() == nullptr) CxThrowLibraryError(CX_E_INVALID_ARGUMENT);
  const std::string octets = SmsTextTo8bit(text);
  // The cut counts octets and can divide a double-byte character; EncodeSubmit shortens the text
  // to whole characters first and uses PackOctets.
  PackOctets(std::string_view(octets).substr(0, count));
}

void Packer8bit::PackOctets(std::string_view octets) {
  for (char octet : octets) writer_.AppendByte(static_cast<BYTE>(octet));
}

void Packer16bit::Pack(std::u16string_view text, std::size_t count) {
  const std::size_t n = std::min(count, text.size());
  for (std::size_t i = 0; i < n; ++i) {
    writer_.AppendByte(static_cast<BYTE>(text[i] >> 8));
    writer_.AppendByte(static_cast<BYTE>(text[i] & 0xFF));
  }
}

std::string SmsTextTo8bit(std::u16string_view text) {
  if (!IsValidCodePage(kSms8bitCodePage)) ThrowCodePageMissing();
  // WideCharToMultiByte fails on a length of 0, so empty text has to return before it.
  if (text.empty()) return {};
  GSM::detail::CodecLog(1, "Input Unicode SMS string (%zu characters):", text.size());
  LogWide("16-bit: ", text);
  const int length = static_cast<int>(text.size());
  const LPCWSTR wide = reinterpret_cast<LPCWSTR>(text.data());
  const int needed = WideCharToMultiByte(kSms8bitCodePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) CxThrow(CxResultFromWin32(GetLastError()));
  std::string octets(static_cast<std::size_t>(needed), '\0');
  // Set when a character had no mapping and the default character took its place; the conversion
  // still succeeds.
  BOOL usedDefault = FALSE;
  const int written =
      WideCharToMultiByte(kSms8bitCodePage, 0, wide, length, octets.data(), needed, nullptr, &usedDefault);
  if (written <= 0) CxThrow(CxResultFromWin32(GetLastError()));
  octets.resize(static_cast<std::size_t>(written));
  if (usedDefault) GSM::detail::CodecLog(2, "Warning, Unicode text could not fully be translated to 8-bit MBCS string!");
  GSM::detail::CodecLog(1, "Output 8-bit SMS string (%zu characters):", octets.size());
  LogHexDump("8-bit: ", reinterpret_cast<const BYTE*>(octets.data()), octets.size(), 1);
  return octets;
}

std::u16string SmsTextFrom8bit(std::string_view octets) {
  if (!IsValidCodePage(kSms8bitCodePage)) ThrowCodePageMissing();
  if (octets.empty()) return {};
  GSM::detail::CodecLog(1, "Input 8-bit SMS string (%zu chars):", octets.size());
  LogHexDump("8-bit: ", reinterpret_cast<const BYTE*>(octets.data()), octets.size(), 1);
  const int length = static_cast<int>(octets.size());
  // The size is in UTF-16 units, so a double-byte character counts once and the text can be
  // shorter than the octets.
  const int needed = MultiByteToWideChar(kSms8bitCodePage, 0, octets.data(), length, nullptr, 0);
  if (needed <= 0) CxThrow(CxResultFromWin32(GetLastError()));
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  const int written =
      MultiByteToWideChar(kSms8bitCodePage, 0, octets.data(), length, reinterpret_cast<LPWSTR>(text.data()), needed);
  if (written <= 0) CxThrow(CxResultFromWin32(GetLastError()));
  text.resize(static_cast<std::size_t>(written));
  GSM::detail::CodecLog(1, "Output Unicode SMS string (%zu chars):", text.size());
  LogWide("16-bit: ", text);
  return text;
}

}  // namespace SMS
