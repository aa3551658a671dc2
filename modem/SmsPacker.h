// Packers write the user data of an SMS-SUBMIT into a HexWriter they do not
// own, one class per data coding (3GPP TS 23.038 4): GSM 7-bit septets packed
// least significant bit first (3GPP TS 23.038 6.1.2.1), 8-bit octets in code
// page 949, and UCS2 characters high octet first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/HexWriter.h"

namespace SMS {

class Packer {
 public:
  virtual ~Packer() = default;
  // Writes the first count units (septets, octets or characters) of text in
  // the packer's coding.
  virtual void Pack(std::u16string_view text, std::size_t count) = 0;
};

class Packer7bit : public Packer {
 public:
  // fillBits: zero bits written first so that the first septet starts on a
  // septet boundary after a user data header (0 to 6).
  Packer7bit(GSM::HexWriter& writer, unsigned fillBits);
  // The septets are the text's GSM codes, escapes counting one each.
  void Pack(std::u16string_view text, std::size_t count) override;
  // Packs raw septets (the low 7 bits of each code).
  void PackSeptets(const BYTE* codes, std::size_t count);
  // Writes the pending partial octet, if any. Call once after the last Pack.
  void Finish();

 private:
  GSM::HexWriter& writer_;
  std::uint32_t accumulator_ = 0;
  unsigned pendingBits_;
};

class Packer8bit : public Packer {
 public:
  explicit Packer8bit(GSM::HexWriter& writer) : writer_(writer) {}
  // Converts text to code page 949 and writes the first count octets. Throws
  // CX_E_INVALID_ARGUMENT for a null text and CX_E_PDU_EMPTY when the code
  // page is not installed.
  void Pack(std::u16string_view text, std::size_t count) override;
  // Writes octets already in code page 949.
  void PackOctets(std::string_view octets);

 private:
  GSM::HexWriter& writer_;
};

class Packer16bit : public Packer {
 public:
  explicit Packer16bit(GSM::HexWriter& writer) : writer_(writer) {}
  void Pack(std::u16string_view text, std::size_t count) override;

 private:
  GSM::HexWriter& writer_;
};

// Code page of 8-bit SMS text.
inline constexpr unsigned kSms8bitCodePage = 949;

// text in code page 949. Throws CX_E_PDU_EMPTY (after logging) when the code
// page is not installed; logs a warning when characters had no 8-bit form.
std::string SmsTextTo8bit(std::u16string_view text);

// octets of code page 949 as UTF-16. Throws CX_E_PDU_EMPTY (after logging)
// when the code page is not installed.
std::u16string SmsTextFrom8bit(std::string_view octets);

}  // namespace SMS
