/*
 * Turns SmsMessage values into hexadecimal SMS PDUs and back, and cuts long texts into pieces that
 * fit one PDU each. EncodePdu appends field after field to one string, while DecodePdu converts
 * the digits to octets and walks them with a Reader whose failure sticks, so that a run of fields
 * needs one check at its end. Both ask DcsAlphabet how the text is coded, which also decides
 * whether its length counts septets or octets; the coding scheme must thus be known before the
 * user data. SplitSmsText cuts to the room EncodePdu leaves beside a concatenation header. The
 * functions share no state.
 */
#include "tools/modemsim/at/SmsCodec.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "tools/modemsim/at/TextCoding.h"

namespace modemsim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the low eight bits as two digits, so the output grows by two characters an octet; the
// length sums in PutCentre and EncodePdu rest on that.
void PutOctet(std::string& out, int value) {
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// Takes both cases and gives -1 for any other character, which Octets turns into a refusal.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Octets of a hexadecimal text; nullopt for an odd count or another character.
std::optional<std::vector<std::uint8_t>> Octets(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& octets) {
  std::string out;
  for (std::uint8_t o : octets) PutOctet(out, o);
  return out;
}

// Septets packed least significant bit first after `fillBits` zero bits
// (3GPP TS 23.038 6.1.2.1.1).
std::vector<std::uint8_t> PackSeptets(std::string_view septets, unsigned fillBits) {
  // The size is rounded up to whole octets. "hi" is 0x68 0x69, 14 bits, so two octets: the lowest
  // bit of 0x69 fills the top of the first, giving E8, and the rest gives 34.
  std::vector<std::uint8_t> out((fillBits + septets.size() * 7 + 7) / 8, 0);
  std::size_t bit = fillBits;
  for (char c : septets) {
    const unsigned value = static_cast<unsigned char>(c) & 0x7F;
    for (int i = 0; i < 7; ++i, ++bit) {
      if (value & (1u << i)) out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (1u << (bit % 8)));
    }
  }
  return out;
}

// The reverse of PackSeptets. The count has to come from the caller, because the octets do not
// tell it: seven septets fill 49 of 56 bits, and the seven bits left over would read as one more
// character, septet 0.
std::string UnpackSeptets(const std::uint8_t* data, std::size_t octets, std::size_t count, unsigned fillBits) {
  std::string out;
  std::size_t bit = fillBits;
  for (std::size_t n = 0; n < count; ++n) {
    unsigned value = 0;
    for (int i = 0; i < 7; ++i, ++bit) {
      // Bits past the end of the data read as zero, so a count too large for the octets cannot
      // read outside them.
      if (bit / 8 < octets && (data[bit / 8] & (1u << (bit % 8)))) value |= 1u << i;
    }
    out += static_cast<char>(value);
  }
  return out;
}

// The characters PutAddress can write as semi-octets. ReadAddressValue also knows a, b and c, but
// an address with these letters is written as alphanumeric.
bool IsDialDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// An address field: length, type, value (3GPP TS 23.040 9.1.2.5). Digits go
// in semi-octets; anything else is an alphanumeric address in GSM septets.
void PutAddress(std::string& out, const std::string& address) {
  // A leading '+' is not a digit to send; it becomes the international type 0x91. "+491" gives 03
  // 91 94 F1: three digits, the type, then the digits in swapped pairs with F filling the last.
  std::string digits = address;
  int type = 0x81;
  if (!digits.empty() && digits[0] == '+') {
    digits.erase(0, 1);
    type = 0x91;
  }
  bool numeric = !digits.empty();
  for (char c : digits) numeric = numeric && IsDialDigit(c);
  // An empty address and a lone '+' land here too. The original text is coded, with any '+' kept.
  if (!numeric) {
    const std::string septets = EncodeText(address, Charset::kGsm).substr(0, 11);
    const auto packed = PackSeptets(septets, 0);
    // The length counts the semi-octets used, not the characters: 11 septets are 77 bits, (77 + 3)
    // / 4 = 20. That is also the most ReadAddress accepts.
    PutOctet(out, static_cast<int>((septets.size() * 7 + 3) / 4));
    PutOctet(out, 0xD0);
    out += Hex(packed);
    return;
  }
  PutOctet(out, static_cast<int>(digits.size()));
  PutOctet(out, type);
  auto code = [](char c) { return c == '*' ? 0xA : c == '#' ? 0xB : c - '0'; };
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int low = code(digits[i]);
    // An odd digit count leaves the last high half without a digit; F marks it as filler.
    const int high = i + 1 < digits.size() ? code(digits[i + 1]) : 0xF;
    PutOctet(out, high * 16 + low);
  }
}

// The service centre: its length counts octets, type included.
void PutCentre(std::string& out, const std::string& centre) {
  // A length of zero with no type after it says that no centre is given.
  if (centre.empty()) {
    PutOctet(out, 0);
    return;
  }
  std::string field;
  PutAddress(field, centre);
  // PutAddress wrote the digit count; the centre counts octets.
  const std::string rest = field.substr(2);
  // "+4912" comes from PutAddress as 04 91 94 21; the count is dropped, and the three octets left
  // make it 03 91 94 21.
  PutOctet(out, static_cast<int>(rest.size() / 2));
  out += rest;
}

void PutTime(std::string& out, const std::string& stamp) {
  // "yy/MM/dd,hh:mm:ss+zz": seven two-digit numbers, the last a zone in quarter hours.
  int numbers[7] = {0, 1, 1, 0, 0, 0, 0};
  bool negative = false;
  int n = 0;
  // Takes pairs of digits wherever they stand and skips everything between them, so the separators
  // are not checked. Numbers missing at the end keep their defaults, the first of January at
  // midnight, zone zero.
  for (std::size_t i = 0; i + 1 < stamp.size() && n < 7; ++i) {
    if (std::isdigit(static_cast<unsigned char>(stamp[i])) && std::isdigit(static_cast<unsigned char>(stamp[i + 1]))) {
      // Only a '-' right before the seventh number is a sign.
      if (n == 6 && i > 0 && stamp[i - 1] == '-') negative = true;
      numbers[n++] = (stamp[i] - '0') * 10 + (stamp[i + 1] - '0');
      ++i;
    }
  }
  for (int i = 0; i < 7; ++i) {
    // The digits are swapped: year 25 becomes 0x52. A zone of -20 becomes 0x02 and, with the sign
    // bit, 0x0A.
    int octet = (numbers[i] % 10) * 16 + numbers[i] / 10;
    if (i == 6 && negative) octet |= 0x08;
    PutOctet(out, octet);
  }
}

// Walks the octets without ever reading past their end. The first failed read clears ok_ for good
// and later reads return harmless values, so the caller may read several fields and ask Ok() once.
// It keeps a reference, so the vector must outlive it.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) {}
  bool Ok() const { return ok_; }
  std::size_t Left() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  std::size_t Position() const { return pos_; }
  int Octet() {
    if (pos_ >= data_.size()) {
      ok_ = false;
      return 0;
    }
    return data_[pos_++];
  }
  // All or nothing: when fewer than n octets are left the position stays and the result is null.
  const std::uint8_t* Take(std::size_t n) {
    if (Left() < n) {
      ok_ = false;
      return nullptr;
    }
    const std::uint8_t* at = data_.data() + pos_;
    pos_ += n;
    return at;
  }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The length is in semi-octets and an odd one takes up a whole last octet. Also used for the
// centre, whose length DecodePdu converts first.
std::string ReadAddressValue(Reader& in, int semiOctets, int type) {
  const std::size_t octets = static_cast<std::size_t>(semiOctets + 1) / 2;
  const std::uint8_t* value = in.Take(octets);
  if (value == nullptr) return {};
  // Bits 4 to 6 of the type tell the kind: 0xD0 gives 0x50, alphanumeric, and 0x91 gives 0x10,
  // international.
  if ((type & 0x70) == 0x50) {
    // 20 semi-octets are 80 bits, which hold 11 whole septets.
    return DecodeText(UnpackSeptets(value, octets, semiOctets * 4 / 7, 0), Charset::kGsm).value_or("");
  }
  std::string out = (type & 0x70) == 0x10 ? "+" : "";
  static constexpr char kDigits[] = "0123456789*#abc";
  for (int i = 0; i < semiOctets; ++i) {
    const int digit = i % 2 == 0 ? value[i / 2] & 0xF : value[i / 2] >> 4;
    // F ends the number, which also keeps the index within the 15 characters of kDigits.
    if (digit == 0xF) break;
    out += kDigits[digit];
  }
  return out;
}

std::string ReadAddress(Reader& in) {
  const int length = in.Octet();
  const int type = in.Octet();
  // 20 semi-octets are the ten octets an address value may have.
  if (length > 20) {
    in.Take(in.Left() + 1);  // fails the reader
    return {};
  }
  return ReadAddressValue(in, length, type);
}

std::string ReadTime(Reader& in) {
  const std::uint8_t* t = in.Take(7);
  if (t == nullptr) return {};
  // Semi-octets swapped; in the zone, bit 3 is the sign (3GPP TS 23.040 9.2.3.11).
  auto number = [&](int i) { return (t[i] & (i == 6 ? 0x7 : 0xF)) * 10 + (t[i] >> 4); };
  std::string out;
  auto two = [&](int v) {
    // A malformed semi-octet can be above 9 and the number above 99; the remainders keep each
    // character a digit.
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
  };
  two(number(0)); out += '/'; two(number(1)); out += '/'; two(number(2)); out += ',';
  two(number(3)); out += ':'; two(number(4)); out += ':'; two(number(5));
  out += (t[6] & 0x08) ? '-' : '+';
  two(number(6));
  return out;
}

// The user data after TP-UDL: header (concatenation read) and text.
bool ReadUserData(Reader& in, bool header, SmsMessage& m) {
  const int length = in.Octet();
  const int alphabet = DcsAlphabet(m.dcs);
  // The length counts septets for the GSM alphabet and octets otherwise: 160 septets fill 140
  // octets.
  const std::size_t octets = alphabet == 0 ? static_cast<std::size_t>(length * 7 + 7) / 8 : static_cast<std::size_t>(length);
  if (alphabet == 0 && length > 160) return false;
  if (alphabet != 0 && length > 140) return false;
  const std::uint8_t* data = in.Take(octets);
  // Also catches failures of the fields read before this one, and octets left over after the text.
  // It has to come before data is used, which is null after a failed Take.
  if (!in.Ok() || in.Left() != 0) return false;
  std::size_t headerOctets = 0;
  if (header) {
    // The header's first octet is its length without itself, hence the one added; a header longer
    // than the user data is refused.
    if (octets < 1 || data[0] + 1u > octets) return false;
    headerOctets = data[0] + 1u;
    for (std::size_t i = 1; i + 1 < headerOctets;) {
      const int iei = data[i];
      const std::size_t len = data[i + 1];
      // An element must end inside the header. This makes the fixed offsets below valid for the
      // lengths they test.
      if (i + 2 + len > headerOctets) return false;
      // Element 0 has a one-octet reference, element 8 a two-octet one. Part numbers that make no
      // sense, such as 3 of 2, leave the message unconcatenated but do not refuse it; other
      // elements are skipped.
      if (iei == 0 && len == 3 && data[i + 3] > 0 && data[i + 4] >= 1 && data[i + 4] <= data[i + 3]) {
        m.concatReference = data[i + 2];
        m.total = data[i + 3];
        m.part = data[i + 4];
      } else if (iei == 8 && len == 4 && data[i + 4] > 0 && data[i + 5] >= 1 && data[i + 5] <= data[i + 4]) {
        m.concatReference = data[i + 2] * 256 + data[i + 3];
        m.total = data[i + 4];
        m.part = data[i + 5];
      }
      i += 2 + len;
    }
  }
  if (alphabet == 0) {
    // The text starts on a septet boundary, so the header counts as whole septets. Six octets are
    // 48 bits, rounded up to 7 septets or 49 bits, which leaves one fill bit.
    const std::size_t headerSeptets = (headerOctets * 8 + 6) / 7;
    if (headerSeptets > static_cast<std::size_t>(length)) return false;
    const unsigned fill = static_cast<unsigned>(headerSeptets * 7 - headerOctets * 8);
    const std::string septets =
        UnpackSeptets(data + headerOctets, octets - headerOctets, static_cast<std::size_t>(length) - headerSeptets, fill);
    const auto text = DecodeText(septets, Charset::kGsm);
    if (!text) return false;
    m.text = *text;
    return true;
  }
  std::vector<std::uint8_t> body(data + headerOctets, data + octets);
  if (alphabet == 2) {
    // UCS2 text is made of two-octet units; an odd octet means a damaged message.
    if (body.size() % 2 != 0) return false;
    m.text = DecodeText(Hex(body), Charset::kUcs2).value_or("");
  } else {
    m.text = DecodeText(std::string(body.begin(), body.end()), Charset::kLatin1).value_or("");
  }
  return true;
}

}  // namespace

// Gives 0 for the GSM alphabet, 1 for 8-bit data and 2 for UCS2. In the general groups bits 2 and
// 3 hold it: 0x08 gives 2, and the value 3, as in 0x0C, counts as GSM. In the group 0xF0 bit 2
// alone decides, so 0xF4 gives 1. Groups not named here fall back to GSM.
int DcsAlphabet(int dcs) {
  if ((dcs & 0xC0) == 0 || (dcs & 0xC0) == 0x40) {
    const int alphabet = (dcs >> 2) & 3;
    return alphabet == 3 ? 0 : alphabet;
  }
  if ((dcs & 0xF0) == 0xF0) return (dcs & 0x04) ? 1 : 0;
  if ((dcs & 0xF0) == 0xE0) return 2;
  return 0;
}

// Returns the PDU with the centre in front; tpduLength counts the octets after the centre, as
// DecodePdu expects it. Text that does not fit is cut without notice, so long texts go through
// SplitSmsText first.
std::string EncodePdu(const SmsMessage& m, int& tpduLength) {
  std::string out;
  PutCentre(out, m.centre);
  const std::size_t tpduStart = out.size();
  // A header is written only with a reference and more than one part.
  const bool header = m.concatReference >= 0 && m.total > 1;
  int first = 0;
  switch (m.type) {
    case SmsMessage::Type::kDeliver: first = 0x04 | (m.reportRequested ? 0x20 : 0); break;  // no more messages
    // 0x10 announces a relative validity, one octet, which is then written after the coding
    // scheme; the two conditions on validity must stay the same.
    case SmsMessage::Type::kSubmit: first = 0x01 | (m.reportRequested ? 0x20 : 0) | (m.validity >= 0 ? 0x10 : 0); break;
    case SmsMessage::Type::kStatusReport: first = 0x02 | 0x04; break;
  }
  if (header) first |= 0x40;
  PutOctet(out, first);
  // A status report has its own field order and carries no text, so it ends here.
  if (m.type == SmsMessage::Type::kStatusReport) {
    PutOctet(out, m.reference & 0xFF);
    PutAddress(out, m.address);
    PutTime(out, m.timeStamp);
    PutTime(out, m.dischargeTime.empty() ? m.timeStamp : m.dischargeTime);
    PutOctet(out, m.status);
    tpduLength = static_cast<int>((out.size() - tpduStart) / 2);
    return out;
  }
  if (m.type == SmsMessage::Type::kSubmit) PutOctet(out, m.reference & 0xFF);
  PutAddress(out, m.address);
  PutOctet(out, m.pid);
  PutOctet(out, m.dcs);
  if (m.type == SmsMessage::Type::kDeliver) PutTime(out, m.timeStamp);
  if (m.type == SmsMessage::Type::kSubmit && m.validity >= 0) PutOctet(out, m.validity);

  std::vector<std::uint8_t> udh;
  if (header) udh = {5, 0, 3, static_cast<std::uint8_t>(m.concatReference), static_cast<std::uint8_t>(m.total),
                     static_cast<std::uint8_t>(m.part)};
  const int alphabet = DcsAlphabet(m.dcs);
  if (alphabet == 0) {
    const std::size_t headerSeptets = (udh.size() * 8 + 6) / 7;
    std::string septets = EncodeText(m.text, Charset::kGsm);
    // 160 septets without a header; 153 with one, whose six octets take the place of seven.
    const std::size_t room = 160 - headerSeptets;
    if (septets.size() > room) {
      septets.resize(room);
      if (!septets.empty() && septets.back() == 0x1B) septets.pop_back();  // never half an escape pair
    }
    const unsigned fill = static_cast<unsigned>(headerSeptets * 7 - udh.size() * 8);
    std::vector<std::uint8_t> body = PackSeptets(septets, fill);
    // The length is in septets and includes the header with its fill bits, as ReadUserData counts
    // it.
    PutOctet(out, static_cast<int>(headerSeptets + septets.size()));
    // The header's octets and the packed text share no octet: the fill bits
    // start the text on a septet boundary.
    std::vector<std::uint8_t> data = udh;
    data.insert(data.end(), body.begin(), body.end());
    out += Hex(data);
  } else {
    std::vector<std::uint8_t> body;
    if (alphabet == 2) {
      body = *Octets(EncodeText(m.text, Charset::kUcs2));
    } else {
      const std::string latin = EncodeText(m.text, Charset::kLatin1);
      body.assign(latin.begin(), latin.end());
    }
    // 140 octets, or 134 beside a header, which are 67 UCS2 units.
    const std::size_t room = 140 - udh.size();
    if (body.size() > room) body.resize(alphabet == 2 ? room & ~std::size_t{1} : room);
    std::vector<std::uint8_t> data = udh;
    data.insert(data.end(), body.begin(), body.end());
    PutOctet(out, static_cast<int>(data.size()));
    out += Hex(data);
  }
  tpduLength = static_cast<int>((out.size() - tpduStart) / 2);
  return out;
}

// A negative tpduLength skips the length check. fromTe tells the direction, because the same type
// bits mean different messages each way: 1 is a submit only from the terminal, 2 a status report
// only towards it.
std::optional<SmsMessage> DecodePdu(std::string_view hex, int tpduLength, bool fromTe) {
  const auto octets = Octets(hex);
  // Empty input gives an empty vector, not nullopt, and needs its own refusal.
  if (!octets || octets->empty()) return std::nullopt;
  Reader in(*octets);
  SmsMessage m;
  const int centreLength = in.Octet();
  if (centreLength > 11) return std::nullopt;
  if (centreLength > 0) {
    const int type = in.Octet();
    // The centre's length counts octets with the type: 3 means two octets of digits, up to four
    // digits.
    const std::size_t digits = static_cast<std::size_t>(centreLength - 1) * 2;
    m.centre = ReadAddressValue(in, static_cast<int>(digits), type);
  }
  if (!in.Ok()) return std::nullopt;
  // Compared after the centre has been read, when exactly the TPDU should be left.
  if (tpduLength >= 0 && static_cast<std::size_t>(tpduLength) != in.Left()) return std::nullopt;
  const int first = in.Octet();
  const int mti = first & 0x03;
  const bool header = (first & 0x40) != 0;
  if (mti == 0) {
    m.type = SmsMessage::Type::kDeliver;
    m.reportRequested = (first & 0x20) != 0;
    m.address = ReadAddress(in);
    m.pid = in.Octet();
    m.dcs = in.Octet();
    m.timeStamp = ReadTime(in);
  } else if (mti == 1 && fromTe) {
    m.type = SmsMessage::Type::kSubmit;
    m.reportRequested = (first & 0x20) != 0;
    m.reference = in.Octet();
    m.address = ReadAddress(in);
    m.pid = in.Octet();
    m.dcs = in.Octet();
    // Bits 3 and 4 say which validity follows: none, one octet, or seven. The seven are passed
    // over and m.validity keeps its default, but they must be taken or the user data would start
    // too early.
    switch ((first >> 3) & 3) {
      case 0: break;
      case 2: m.validity = in.Octet(); break;
      default: in.Take(7); break;  // enhanced or absolute
    }
  } else if (mti == 2 && !fromTe) {
    m.type = SmsMessage::Type::kStatusReport;
    m.reference = in.Octet();
    m.address = ReadAddress(in);
    m.timeStamp = ReadTime(in);
    m.dischargeTime = ReadTime(in);
    m.status = in.Octet();
    if (!in.Ok()) return std::nullopt;
    return m;
  } else {
    return std::nullopt;
  }
  if (!in.Ok() || m.address.empty() || !ReadUserData(in, header, m)) return std::nullopt;
  return m;
}

// Sets ucs2 to tell the caller which coding the pieces need. A text that fits one message comes
// back whole; otherwise each piece leaves room for a concatenation header.
std::vector<std::string> SplitSmsText(std::string_view text, bool& ucs2) {
  const std::string septets = EncodeText(text, Charset::kGsm);
  // GSM coding is good enough only if the text survives the way there and back unchanged.
  ucs2 = DecodeText(septets, Charset::kGsm).value_or("") != text;
  std::vector<std::string> pieces;
  if (!ucs2) {
    if (septets.size() <= 160) return {std::string(text)};
    for (std::size_t at = 0; at < septets.size();) {
      std::size_t n = std::min<std::size_t>(153, septets.size() - at);
      // A cut right after an escape would separate it from its character. The piece then has 152
      // septets and the escape opens the next one.
      if (at + n < septets.size() && septets[at + n - 1] == 0x1B) --n;  // keep the escape with its character
      pieces.push_back(DecodeText(septets.substr(at, n), Charset::kGsm).value_or(""));
      at += n;
    }
    return pieces;
  }
  const std::string units = EncodeText(text, Charset::kUcs2);  // four digits a unit
  if (units.size() <= 70 * 4) return {std::string(text)};
  for (std::size_t at = 0; at < units.size();) {
    std::size_t n = std::min<std::size_t>(67 * 4, units.size() - at);
    if (at + n < units.size()) {
      // The upper octet of the piece's last unit. If it is D8 to DB, as in D83D, the unit is the
      // first half of a pair, so the piece ends at 66 units and the pair goes whole into the next.
      const int high = HexDigit(units[at + n - 4]) * 16 + HexDigit(units[at + n - 3]);
      if (high >= 0xD8 && high <= 0xDB) n -= 4;  // keep a surrogate pair together
    }
    pieces.push_back(DecodeText(units.substr(at, n), Charset::kUcs2).value_or(""));
    at += n;
  }
  return pieces;
}

// The present time in the form PutTime reads. system_clock counts in UTC, hence the fixed zone
// +00.
std::string SmsTimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Rounding down to the day gives midnight, and the difference to it is the time of day.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(now - day)};
  char out[48];
  std::snprintf(out, sizeof out, "%02d/%02u/%02u,%02d:%02d:%02d+00", static_cast<int>(date.year()) % 100,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return out;
}

}  // namespace modemsim
