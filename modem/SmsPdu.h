// The SMS PDU codec: SMS-DELIVER, SMS-SUBMIT and SMS-STATUS-REPORT of
// 3GPP TS 23.040 (9.2.2) in the hexadecimal PDU-mode form of 3GPP TS 27.005
// (the service-centre address first), decoded into SmsPdu and from there into
// the records of the C interface; and SMS-SUBMIT encoded for "AT+CMGW".
//
// PDUs come from the air: decoding never throws and never reads outside the
// text. Whatever a network or a peer may send that does not decode gives a
// message of type 0 (invalid) and a log line saying why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "modem/CxSmsTypes.h"
#include "modem/SmsAddress.h"
#include "platform/core/WinTypes.h"

namespace SMS {

// How the decoder treats the reported TPDU length.
struct PduDecodeOptions {
  // The Broadcom chipset reports a TPDU length one octet too large for the
  // text it sends; accept that too.
  bool broadcomStack = false;
};

class SmsPdu {
 public:
  // An empty message (type 0), filled by the caller before EncodeSubmit.
  SmsPdu();

  // Decodes hexadecimal PDU text (service centre first) whose TPDU length the
  // modem reported as tpduLength. Never throws: an invalid PDU gives type 0.
  SmsPdu(std::u16string_view text, int tpduLength, PduDecodeOptions options = {});

  // The hexadecimal text of an SMS-SUBMIT of this message with its
  // service-centre part; tpduLength receives the octets after the service
  // centre (the length "AT+CMGW=" takes). Text that does not fit one PDU
  // (160 septets, 140 octets, 70 UCS2 characters; 152, 134 and 67 with the
  // concatenation header) is cut, never in the middle of an escape pair, a
  // surrogate pair or a double-byte character.
  // Throws CxException: CX_E_INVALID_ARGUMENT for a coding or class outside
  // their ranges, CX_E_PDU_EMPTY when 8-bit text needs code page 949 and it is
  // not installed.
  std::u16string EncodeSubmit(int& tpduLength) const;

  AddressRecord serviceCentre{};
  std::u16string number;             // originator, destination or recipient
  AddressRecord replyAddress{};      // from a reply-address header element
  INT type = CxSmsTypeInvalid;       // CxSmsType
  BYTE statusReport = 0;             // 1 for an SMS-STATUS-REPORT
  BYTE validity = 0;                 // TP-VP, relative format
  BYTE reportRequested = 0;          // TP-SRI (DELIVER) or TP-SRR (SUBMIT)
  BYTE replyPath = 0;                // TP-RP
  INT messageClass = 0;              // 0, or message class + 1
  INT coding = SmsCodingGsm7bit;     // SmsCoding
  BYTE cdma7bit = 0;                 // the coding scheme marked the text as CDMA 7-bit
  BYTE status = 0;                   // TP-ST of a status report
  BYTE headerPresent = 0;            // TP-UDHI
  INT reference = 0;                 // concatenation reference
  BYTE total = 1;                    // concatenation parts
  BYTE part = 1;                     // this part, from 1
  std::u16string timeStamp;          // TP-SCTS as "yy/MM/dd,hh:mm:ss+zz"
  std::u16string dischargeTime;      // TP-DT of a status report, same form
  std::u16string text;               // at most 160 characters
  INT mmsEms = 0;                    // the header carried an MMS or EMS element

 private:
  void Parse(std::u16string_view text);
};

// Fills record from a decoded message: location, index and status as given;
// number, centre and text cut to their fields; the centre time only for
// type 1; concatenation data only for a message of more than one part.
void FillPhysicalSmsMessage(INT location, INT index, const SmsPdu& message, INT status, CxPhysicalSmsMessage& record);

// The SMS-SUBMIT PDU of a record (for "AT+CMGW="), with its TPDU length.
// Throws as SmsPdu::EncodeSubmit.
void PduFromPhysicalSmsMessage(const CxPhysicalSmsMessage& record, std::u16string& text, int& tpduLength);

}  // namespace SMS
