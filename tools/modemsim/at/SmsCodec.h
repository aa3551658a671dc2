// The simulated modem's own SMS codec: the TPDUs of 3GPP TS 23.040 9.2.2
// (SMS-DELIVER, SMS-SUBMIT, SMS-STATUS-REPORT) in the hexadecimal PDU-mode
// form of 3GPP TS 27.005 (service-centre address first). Written apart from
// the library's codec so that each checks the other.
//
// Texts are UTF-8. User data is GSM 7-bit (3GPP TS 23.038 6.1.2.1), 8-bit or
// UCS2; a concatenation header (IEI 0, 8-bit reference) is read and written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

struct SmsMessage {
  enum class Type { kDeliver, kSubmit, kStatusReport };
  Type type = Type::kDeliver;
  std::string centre;          // service-centre address; empty: none given
  std::string address;         // originator (DELIVER), destination (SUBMIT), recipient (report)
  std::string text;            // UTF-8
  int dcs = 0;                 // TP-DCS: 0 GSM 7-bit, 4 8-bit, 8 UCS2
  int pid = 0;
  int reference = 0;           // TP-MR (SUBMIT, report)
  bool reportRequested = false;  // TP-SRI (DELIVER), TP-SRR (SUBMIT)
  int validity = -1;           // TP-VP relative (SUBMIT); -1 none
  std::string timeStamp;       // TP-SCTS "yy/MM/dd,hh:mm:ss+zz" (DELIVER, report)
  std::string dischargeTime;   // TP-DT of a report, same form
  int status = 0;              // TP-ST of a report
  int concatReference = -1;    // -1: a message of its own
  int total = 1;
  int part = 1;
};

// The alphabet of a TP-DCS: 0 GSM 7-bit, 1 8-bit, 2 UCS2.
int DcsAlphabet(int dcs);

// The PDU of a message; tpduLength receives its length after the service
// centre (what +CMGS/+CMGW/+CMGR/+CMT show). Text that does not fit one
// TPDU is cut.
std::string EncodePdu(const SmsMessage& message, int& tpduLength);

// Reads a PDU whose TPDU length is given (-1: not checked). fromTe: a PDU the
// terminal sent (+CMGS/+CMGW), where the type bits mean DELIVER (0) or
// SUBMIT (1); else DELIVER (0) or STATUS-REPORT (2). nullopt for anything
// that is not a well-formed PDU of those types.
std::optional<SmsMessage> DecodePdu(std::string_view hex, int tpduLength, bool fromTe);

// The UTF-8 text cut into the pieces of a concatenated message (153 GSM
// septets or 67 UCS2 characters each); one piece when it fits 160 septets
// or 70 characters. ucs2 tells the coding the pieces need.
std::vector<std::string> SplitSmsText(std::string_view text, bool& ucs2);

// The time stamp of now (UTC, zone +00) as TP-SCTS shows it.
std::string SmsTimeNow();

}  // namespace modemsim
