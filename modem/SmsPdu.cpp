#include "modem/SmsPdu.h"

#include <algorithm>
#include <new>
#include <vector>

#include "modem/CodecLog.h"
#include "modem/CxResult.h"
#include "modem/CxTypes.h"
#include "modem/GsmAlphabet.h"
#include "modem/GsmString.h"
#include "modem/HexWriter.h"
#include "modem/SmsPacker.h"
#include "modem/SmsTimeStamp.h"

namespace SMS {
namespace {

using GSM::detail::CodecLog;

constexpr std::size_t kMaxText = 160;
constexpr std::uint32_t kSubmitCapacity = 401;  // characters of an encoded SMS-SUBMIT with its service centre

// TP-MTI (3GPP TS 23.040 9.2.3.1) as seen by the mobile.
constexpr BYTE kMtiDeliver = 0;
constexpr BYTE kMtiSubmit = 1;
constexpr BYTE kMtiStatusReport = 2;

// Type of number (3GPP TS 23.040 9.1.2.5).
constexpr int kTonInternational = 1;
constexpr int kTonAlphanumeric = 5;
constexpr BYTE kToaInternational = 0x91;
constexpr BYTE kToaUnknown = 0x81;

// Information elements of the user data header (3GPP TS 23.040 9.2.3.24).
constexpr BYTE kIeiConcat8 = 0x00;
constexpr BYTE kIeiConcat16 = 0x08;
constexpr BYTE kIeiReplyAddress = 0x22;

// Capacities of one SMS-SUBMIT, without and with the 6-octet concatenation header.
constexpr std::size_t kSeptets = 160, kSeptetsConcat = 152;
constexpr std::size_t kOctets = 140, kOctetsConcat = 134;
constexpr std::size_t kUcs2 = 70, kUcs2Concat = 67;

[[noreturn]] void Corrupt() { CxThrowLibraryError(CX_E_CORRUPTED_PDU); }

// Reads octets of hexadecimal text (already checked to be hexadecimal); a read
// past the end throws CX_E_CORRUPTED_PDU.
class HexReader {
 public:
  explicit HexReader(std::u16string_view text) : text_(text) {}

  BYTE Byte() {
    Need(2);
    const BYTE b = GSM::HexPairToByte(text_[pos_], text_[pos_ + 1]);
    pos_ += 2;
    return b;
  }
  std::u16string_view Chars(std::size_t n) {
    Need(n);
    const std::u16string_view v = text_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  void SkipOctets(std::size_t n) { Chars(2 * n); }
  std::vector<BYTE> Octets(std::size_t n) {
    Need(2 * n);
    std::vector<BYTE> out(n);
    for (BYTE& b : out) b = Byte();
    return out;
  }
  std::size_t Position() const { return pos_; }
  std::size_t RemainingOctets() const { return (text_.size() - pos_) / 2; }

 private:
  void Need(std::size_t n) const {
    if (n > text_.size() - pos_) {
      CodecLog(3, "Cx: Invalid nibble conversion parameters, probably corrupted PDU (%s)", "too big offset");
      Corrupt();
    }
  }

  std::u16string_view text_;
  std::size_t pos_ = 0;
};

// Septet i of packed 7-bit data, least significant bit first (3GPP TS 23.038
// 6.1.2.1). The caller guarantees the data holds bits up to 7 * (i + 1).
BYTE SeptetLsbFirst(const std::vector<BYTE>& data, std::size_t i) {
  const std::size_t bit = 7 * i;
  const unsigned shift = bit % 8;
  unsigned v = data[bit / 8] >> shift;
  if (shift > 1) v |= static_cast<unsigned>(data[bit / 8 + 1]) << (8 - shift);
  return static_cast<BYTE>(v & 0x7F);
}

// The same with the septets packed most significant bit first (CDMA).
BYTE SeptetMsbFirst(const std::vector<BYTE>& data, std::size_t i) {
  unsigned v = 0;
  for (std::size_t bit = 7 * i; bit < 7 * i + 7; ++bit) v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
  return static_cast<BYTE>(v);
}

std::u16string DecodeSeptets(const std::vector<BYTE>& data, std::size_t first, std::size_t end, bool msbFirst) {
  GSM::GsmString codes;
  for (std::size_t i = first; i < end; ++i) codes.Append(msbFirst ? SeptetMsbFirst(data, i) : SeptetLsbFirst(data, i));
  std::u16string text = codes.Decode();
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// An address field (3GPP TS 23.040 9.1.2.5). For the service centre the
// length counts octets including the type of address (3GPP TS 24.011 8.2.5.1),
// for the other addresses it counts semi-octets.
std::u16string DecodeAddress(HexReader& r, bool serviceCentre) {
  const int length = r.Byte();
  if (serviceCentre && length == 0) return {};  // no service centre given: the modem's default
  const int digits = serviceCentre ? 2 * length - 2 : length;
  const BYTE toa = r.Byte();
  const int ton = (toa >> 4) & 7;
  if (digits > (ton == kTonInternational ? 21 : 22)) {
    CodecLog(3, "Cx: Too big address length (%d), probably corrupted PDU", digits);
    Corrupt();
  }
  const std::vector<BYTE> octets = r.Octets((static_cast<std::size_t>(digits) + 1) / 2);

  if (ton == kTonAlphanumeric) {
    const std::size_t chars = static_cast<std::size_t>(digits) * 4 / 7;
    return DecodeSeptets(octets, 0, chars, false);
  }
  static constexpr char16_t kDigits[] = u"0123456789*#abc";
  std::u16string text;
  if (ton == kTonInternational) text.push_back(u'+');
  for (int i = 0; i < digits; ++i) {
    const BYTE octet = octets[static_cast<std::size_t>(i / 2)];
    const int value = (i % 2 == 0) ? (octet & 0x0F) : (octet >> 4);
    if (value != 15) text.push_back(kDigits[value]);
  }
  return text;
}

// A time stamp (3GPP TS 23.040 9.2.3.11) as "yy/MM/dd,hh:mm:ss+zz": the
// semi-octets swapped back into reading order, the zone's sign taken from bit
// 3 of the zone octet (its low semi-octet).
std::u16string ReadTimeStamp(HexReader& r) {
  const std::u16string_view chars = r.Chars(14);
  static constexpr char16_t kSeparators[] = u"//,::";
  std::u16string text;
  text.reserve(20);
  for (int i = 0; i < 6; ++i) {
    text.push_back(chars[2 * i + 1]);
    text.push_back(chars[2 * i]);
    if (i < 5) text.push_back(kSeparators[i]);
  }
  const int low = GSM::HexDigitValue(chars[13]);
  const bool negative = low >= 8;
  text.push_back(negative ? u'-' : u'+');
  text.push_back(negative ? static_cast<char16_t>(u'0' + (low - 8)) : chars[13]);
  text.push_back(chars[12]);
  return text;
}

// TP-DCS (3GPP TS 23.038 4).
void ApplyDataCodingScheme(BYTE dcs, SmsPdu& m) {
  m.coding = SmsCodingGsm7bit;
  m.cdma7bit = 0;
  if (dcs >= 0xE0 && dcs <= 0xEF) {
    m.coding = SmsCodingUcs2;  // message waiting group, store message, UCS2
  } else if (dcs >= 0x90 && dcs <= 0xDF) {
    m.coding = SmsCodingGsm7bit;  // message waiting groups (and reserved ones): default alphabet
  } else if (dcs >= 0xF0) {
    m.coding = (dcs & 0x04) ? SmsCoding8bit : SmsCodingGsm7bit;
  } else {
    // General data coding (0x00-0x3F), the same marked for automatic deletion
    // (0x40-0x7F), and 0x80-0x8F, which CDMA networks use for their 7-bit text.
    switch ((dcs >> 2) & 3) {
      case 1:
        m.coding = SmsCoding8bit;
        break;
      case 2:
        m.coding = SmsCodingUcs2;
        break;
      default:
        m.coding = SmsCodingGsm7bit;
        if (dcs >= 0x80) {
          m.cdma7bit = 1;
          CodecLog(1, "CDMA 7-bit message detected!");
        }
        break;
    }
  }
  const bool classGiven = ((dcs & 0x80) == 0 && (dcs & 0x10) != 0) || (dcs & 0xF0) == 0xF0;
  m.messageClass = classGiven ? (dcs & 3) + 1 : 0;
}

void ParseConcatenation(BYTE iei, HexReader& data, std::size_t length, SmsPdu& m) {
  const std::size_t expected = iei == kIeiConcat8 ? 3 : 4;
  if (length != expected) {
    CodecLog(2, "Cx: Ignoring concatenation element 0x%x of length %zu", iei, length);
    return;
  }
  int reference = data.Byte();
  if (iei == kIeiConcat16) reference = (reference << 8) | data.Byte();
  const BYTE total = data.Byte();
  const BYTE part = data.Byte();
  // 3GPP TS 23.040 9.2.3.24.1: a part number of 0 or beyond the total voids the element.
  if (total == 0 || part == 0 || part > total) {
    CodecLog(2, "Cx: Ignoring concatenation element with part %d of %d", part, total);
    return;
  }
  m.reference = reference;
  m.total = total;
  m.part = part;
}

void ParseReplyAddress(std::u16string_view data, SmsPdu& m) {
  try {
    HexReader r(data);
    const std::u16string address = DecodeAddress(r, false);
    if (r.Position() == data.size()) {
      EncodeAddress(address, m.replyAddress);
      return;
    }
  } catch (const CxException&) {
    // falls through to the warning below
  }
  CodecLog(3, "Incorrect Reply Address, ignoring it...");
}

bool IsMmsEmsElement(BYTE iei) { return iei == 4 || iei == 5 || iei == 9 || (iei >= 13 && iei <= 31); }

// The information elements of a user data header (3GPP TS 23.040 9.2.3.24);
// each element must lie within the header.
void ParseHeader(std::u16string_view header, SmsPdu& m) {
  HexReader r(header);
  while (r.RemainingOctets() > 0) {
    if (r.RemainingOctets() < 2) {
      CodecLog(3, "Cx: User data header ends inside an information element, probably corrupted PDU");
      Corrupt();
    }
    const BYTE iei = r.Byte();
    const std::size_t length = r.Byte();
    if (length > r.RemainingOctets()) {
      CodecLog(3, "Cx: Information element 0x%x runs past the user data header, probably corrupted PDU", iei);
      Corrupt();
    }
    const std::u16string_view data = r.Chars(2 * length);
    switch (iei) {
      case kIeiConcat8:
      case kIeiConcat16: {
        HexReader element(data);
        ParseConcatenation(iei, element, length, m);
        break;
      }
      case kIeiReplyAddress:
        ParseReplyAddress(data, m);
        break;
      default:
        CodecLog(2, "Ignoring unknown UDH Information Element type 0x%x", iei);
        if (IsMmsEmsElement(iei)) {
          CodecLog(1, "MMS/EMS message detected!");
          m.mmsEms = 1;
        }
        break;
    }
  }
}

// TP-UDL against its coding's limit (3GPP TS 23.040 9.2.3.16: at most 160
// septets, 140 octets) and against the user data present.
void CheckUserDataLength(std::size_t udl, bool septets, std::size_t octetsPresent) {
  const std::size_t limit = septets ? kSeptets : kOctets;
  const std::size_t needed = septets ? (udl * 7 + 7) / 8 : udl;
  if (udl > limit || needed > octetsPresent) {
    CodecLog(3, "Cx: User data length %zu is invalid (%zu octets present), probably corrupted PDU", udl,
             octetsPresent);
    Corrupt();
  }
}

// TP-UDL, the header when TP-UDHI is set, and the text (3GPP TS 23.040 9.2.3.16, 9.2.3.24).
void ParseUserData(HexReader& r, SmsPdu& m) {
  const std::size_t udl = r.Byte();
  const HexReader userData = r;  // the user data from its first octet, for the 7-bit bit positions
  const bool septets = m.coding == SmsCodingGsm7bit;
  CheckUserDataLength(udl, septets, r.RemainingOctets());
  std::size_t headerOctets = 0;
  std::size_t skipSeptets = 0;
  if (m.headerPresent) {
    const std::size_t udhl = r.Byte();
    headerOctets = udhl + 1;
    skipSeptets = (udhl * 8 + 14) / 7;  // header and fill bits, up to the next septet boundary
    const std::size_t headerUnits = septets ? skipSeptets : headerOctets;
    if (headerUnits > udl) {
      CodecLog(3, "Cx: User data header (%zu) longer than the user data (%zu), probably corrupted PDU", headerUnits,
               udl);
      Corrupt();
    }
    ParseHeader(r.Chars(2 * udhl), m);
  }

  switch (m.coding) {
    case SmsCodingGsm7bit: {
      HexReader all = userData;
      const std::vector<BYTE> data = all.Octets((udl * 7 + 7) / 8);
      m.text = DecodeSeptets(data, skipSeptets, udl, m.cdma7bit != 0);
      break;
    }
    case SmsCoding8bit: {
      const std::vector<BYTE> octets = r.Octets(udl - headerOctets);
      m.text = SmsTextFrom8bit(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
      if (m.text.size() > kMaxText) m.text.resize(kMaxText);
      break;
    }
    case SmsCodingUcs2: {
      if ((udl - headerOctets) % 2 != 0) {
        CodecLog(3, "Cx: UCS2 user data of %zu octets ends inside a character, probably corrupted PDU",
                 udl - headerOctets);
        Corrupt();
      }
      const std::vector<BYTE> octets = r.Octets(udl - headerOctets);
      m.text.clear();
      for (std::size_t i = 0; i + 1 < octets.size() && m.text.size() < kMaxText; i += 2)
        m.text.push_back(static_cast<char16_t>((octets[i] << 8) | octets[i + 1]));
      break;
    }
    default:
      break;
  }
}

void WriteAddressDigits(GSM::HexWriter& w, const AddressRecord& address) {
  const int digits = std::min<int>(address.digitCount, kMaxAddressDigits);
  for (int i = 0; i < (digits + 1) / 2; ++i) w.AppendByte(address.digits[i]);
}

bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }

// The longest prefix of at most limit octets of code page 949 text that does
// not end inside a double-byte character (lead bytes 0x81-0xFE).
std::size_t CutDoubleByteText(const std::string& octets, std::size_t limit) {
  std::size_t i = 0;
  while (i < octets.size()) {
    const std::size_t step = (static_cast<BYTE>(octets[i]) >= 0x81 && i + 1 < octets.size()) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

}  // namespace

SmsPdu::SmsPdu() = default;

SmsPdu::SmsPdu(std::u16string_view pdu, int tpduLength, PduDecodeOptions options) {
  if (pdu.size() < 2 || pdu.size() % 2 != 0) {
    CodecLog(3, "PDU is too short or has an odd length");
    CodecLog(3, "Invalid PDU detected!");
    return;
  }
  if (!GSM::IsHexString(pdu)) {
    CodecLog(3, "PDU contains not only hexadecimal characters");
    CodecLog(3, "Invalid PDU detected!");
    return;
  }
  const long long length = static_cast<long long>(pdu.size());
  const long long tpdu = 2LL * tpduLength;
  const long long centre = 2LL * GSM::HexPairToByte(pdu[0], pdu[1]) + 2;
  const bool lengthOk = length == tpdu || length == tpdu + centre || (options.broadcomStack && length == tpdu + centre - 2);
  if (!lengthOk) {
    CodecLog(3, "PDU length is invalid (its reported size does not match the real length)");
    CodecLog(3, "Invalid PDU detected!");
    return;
  }
  try {
    Parse(pdu);
    return;
  } catch (const CxException& e) {
    CodecLog(3, "Invalid PDU detected! (binary content is invalid) (err=0x%x)", static_cast<unsigned>(e.Code()));
  } catch (const std::bad_alloc&) {
    CodecLog(3, "Invalid PDU detected! (binary content is invalid) (err=0x%x)", static_cast<unsigned>(E_OUTOFMEMORY));
  }
  *this = SmsPdu();  // nothing half-decoded leaves an invalid message
}

void SmsPdu::Parse(std::u16string_view pdu) {
  HexReader r(pdu);
  EncodeAddress(DecodeAddress(r, true), serviceCentre);

  const BYTE first = r.Byte();
  const BYTE mti = first & 3;
  reportRequested = (first >> 5) & 1;
  headerPresent = (first >> 6) & 1;
  replyPath = (first >> 7) & 1;
  const int validityFormat = (first >> 3) & 3;

  switch (mti) {
    case kMtiStatusReport:
      type = CxSmsTypeDeliver;
      statusReport = 1;
      r.SkipOctets(1);  // TP-MR
      number = DecodeAddress(r, false);
      timeStamp = ReadTimeStamp(r);
      dischargeTime = ReadTimeStamp(r);
      status = r.Byte();
      break;
    case kMtiDeliver:
      type = CxSmsTypeDeliver;
      number = DecodeAddress(r, false);
      r.SkipOctets(1);  // TP-PID
      ApplyDataCodingScheme(r.Byte(), *this);
      timeStamp = ReadTimeStamp(r);
      ParseUserData(r, *this);
      break;
    case kMtiSubmit: {
      type = CxSmsTypeSubmit;
      r.SkipOctets(1);  // TP-MR
      number = DecodeAddress(r, false);
      r.SkipOctets(1);  // TP-PID
      ApplyDataCodingScheme(r.Byte(), *this);
      static constexpr std::size_t kValidityOctets[] = {0, 7, 1, 7};  // TP-VPF: none, enhanced, relative, absolute
      r.SkipOctets(kValidityOctets[validityFormat]);
      ParseUserData(r, *this);
      break;
    }
    default:
      type = CxSmsTypeOther;
      CodecLog(2, "Cx: The PDU is not recognized");
      break;
  }
}

std::u16string SmsPdu::EncodeSubmit(int& tpduLength) const {
  if (coding < SmsCodingGsm7bit || coding > SmsCodingUcs2 || messageClass < 0 || messageClass > 4)
    CxThrowLibraryError(CX_E_INVALID_ARGUMENT);

  GSM::HexWriter w(kSubmitCapacity);
  // Service centre: length in octets with the type of address; no digits gives 01 81.
  const int centreDigits = std::min<int>(serviceCentre.digitCount, kMaxAddressDigits);
  w.AppendByte(static_cast<BYTE>((centreDigits + 1) / 2 + 1));
  w.AppendByte(serviceCentre.international ? kToaInternational : kToaUnknown);
  WriteAddressDigits(w, serviceCentre);
  const std::uint32_t centreChars = w.Count();

  const bool header = headerPresent != 0;
  // TP-MTI SMS-SUBMIT, TP-VPF relative; TP-SRR, TP-UDHI, TP-RP.
  w.AppendByte(static_cast<BYTE>(0x11 | (reportRequested ? 0x20 : 0) | (header ? 0x40 : 0) | (replyPath ? 0x80 : 0)));
  w.AppendByte(0);  // TP-MR: the modem assigns it
  AddressRecord destination;
  EncodeAddress(number, destination);
  w.AppendByte(destination.digitCount);
  w.AppendByte(destination.international ? kToaInternational : kToaUnknown);
  WriteAddressDigits(w, destination);
  w.AppendByte(0);  // TP-PID

  BYTE dcs = messageClass > 0 ? static_cast<BYTE>(0x10 + (messageClass - 1)) : 0;
  if (coding == SmsCoding8bit) dcs |= 0x04;
  if (coding == SmsCodingUcs2) dcs |= 0x08;
  w.AppendByte(dcs);
  w.AppendByte(validity);

  // The concatenation header: IEI 0, length 3, reference, total, part.
  const BYTE concatHeader[] = {0x05, kIeiConcat8, 0x03, static_cast<BYTE>(reference & 0xFF), total, part};
  auto writeHeader = [&] {
    for (BYTE b : concatHeader) w.AppendByte(b);
  };

  switch (coding) {
    case SmsCodingGsm7bit: {
      GSM::GsmString codes;
      codes.Assign(text);
      const std::size_t septets = static_cast<std::size_t>(codes.Count());
      std::size_t written = std::min(septets, header ? kSeptetsConcat : kSeptets);
      if (written < septets && written > 0 && codes.Data()[written - 1] == GSM::kGsmEscape) --written;
      w.AppendByte(static_cast<BYTE>(written + (header ? 7 : 0)));
      if (header) writeHeader();
      Packer7bit packer(w, header ? 1 : 0);
      packer.PackSeptets(codes.Data(), written);
      packer.Finish();
      break;
    }
    case SmsCoding8bit: {
      const std::string octets = SmsTextTo8bit(text);
      const std::size_t written = CutDoubleByteText(octets, header ? kOctetsConcat : kOctets);
      w.AppendByte(static_cast<BYTE>(written + (header ? 6 : 0)));
      if (header) writeHeader();
      Packer8bit packer(w);
      packer.PackOctets(std::string_view(octets).substr(0, written));
      break;
    }
    case SmsCodingUcs2: {
      std::size_t written = std::min(text.size(), header ? kUcs2Concat : kUcs2);
      if (written < text.size() && written > 0 && IsHighSurrogate(text[written - 1])) --written;
      w.AppendByte(static_cast<BYTE>(2 * written + (header ? 6 : 0)));
      if (header) writeHeader();
      Packer16bit packer(w);
      packer.Pack(text, written);
      break;
    }
    default:
      break;
  }
  tpduLength = static_cast<int>((w.Count() - centreChars) / 2);
  return w.Take();
}

void FillPhysicalSmsMessage(INT location, INT index, const SmsPdu& message, INT status, CxPhysicalSmsMessage& record) {
  record = CxPhysicalSmsMessage{};
  record.location = location;
  record.index = index;
  record.status = status;
  record.type = message.type;
  record.messageClass = message.messageClass;
  record.coding = message.coding;
  record.validity = 0;
  record.reportWanted = 0;
  if (message.total > 1) {
    record.concatenated = 1;
    record.reference = message.reference;
    record.total = message.total;
    record.part = message.part;
  }
  if (message.type == CxSmsTypeDeliver) record.centreTime = TimeStampToFileTime(message.timeStamp);
  CxTextOut(record.number, std::size(record.number), message.number);
  CxTextOut(record.centre, std::size(record.centre), DecodeAddressRecord(message.serviceCentre));
  CxTextOut(record.text, std::size(record.text), message.text);
}

void PduFromPhysicalSmsMessage(const CxPhysicalSmsMessage& record, std::u16string& text, int& tpduLength) {
  SmsPdu message;
  message.type = CxSmsTypeSubmit;
  AddressRecord destination;
  EncodeAddress(CxFieldText(record.number), destination);
  message.number = DecodeAddressRecord(destination);
  EncodeAddress(CxFieldText(record.centre), message.serviceCentre);
  const std::u16string_view body = CxFieldText(record.text);
  message.text = body.substr(0, kMaxText);
  message.coding = record.coding;
  message.messageClass = record.messageClass;
  message.validity = record.validity;
  message.reportRequested = record.reportWanted ? 1 : 0;
  message.replyPath = 0;
  if (record.concatenated) {
    // A part number outside 1..total (or more than 255 parts) cannot be sent:
    // the header carries them in one octet each and receivers drop such parts.
    if (record.total < 1 || record.total > 255 || record.part < 1 || record.part > record.total)
      CxThrowLibraryError(CX_E_INVALID_ARGUMENT);
    message.reference = record.reference;
    message.total = static_cast<BYTE>(record.total);
    message.part = static_cast<BYTE>(record.part);
    message.headerPresent = record.total > 1 ? 1 : 0;
  }
  text = message.EncodeSubmit(tpduLength);
}

}  // namespace SMS
