// Fuzz target for the decoders of modem text: any bytes, read as the
// hexadecimal text a modem reports (or as arbitrary text), must decode without
// crashing, throwing or touching memory outside the input. For the PDU
// decoder, a message that decodes must also fill the interface record and
// encode again; SIM texts go through the SIM alpha decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/CxResult.h"
#include "modem/SimAlpha.h"
#include "modem/SmsPdu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: flags; second: how the reported length relates to the text.
  // Bits of the first byte: 1 Broadcom length rule, 2 raw text, 4 SIM text
  // instead of a PDU (8 tagged, 16 GSM in UCS2).
  const std::uint8_t flags = data[0];
  const bool broadcom = data[0] & 1;
  const bool rawText = data[0] & 2;
  const int lengthDelta = static_cast<std::int8_t>(data[1]);
  data += 2;
  size -= 2;

  std::u16string text;
  if (rawText) {
    for (std::size_t i = 0; i < size; ++i) text.push_back(data[i]);
  } else {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
      text.push_back(kDigits[data[i] >> 4]);
      text.push_back(kDigits[data[i] & 0x0F]);
    }
  }
  if (flags & 4) {
    std::u16string out;
    GSM::DecodeSimAlpha(text, out, (flags & 8) != 0, (flags & 16) != 0);
    return 0;
  }

  int tpduLength = lengthDelta;
  if (text.size() >= 2 && !rawText) tpduLength += static_cast<int>(text.size() / 2) - 1 - data[0];

  const SMS::SmsPdu message(text, tpduLength, SMS::PduDecodeOptions{.broadcomStack = broadcom});
  if (message.type == CxSmsTypeInvalid) return 0;

  CxPhysicalSmsMessage record;
  SMS::FillPhysicalSmsMessage(1, 0, message, 0, record);
  record.concatenated = 0;
  std::u16string pdu;
  int encodedLength = 0;
  try {
    SMS::PduFromPhysicalSmsMessage(record, pdu, encodedLength);
  } catch (const CxException&) {
    return 0;  // a missing code page is the only failure a decoded record may meet
  }
  const SMS::SmsPdu again(pdu, encodedLength);
  if (again.type != CxSmsTypeSubmit) __builtin_trap();
  return 0;
}
