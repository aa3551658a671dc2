/*
 * Converts between text and line bytes in one pass, each double quote switching between plain
 * bytes and the string character set. Decoding starts every line outside quotes and has no failure
 * result; encoding continues from the caller's quote state and can refuse.
 */
#include "modem/AtText.h"

#include "modem/GsmAlphabet.h"

namespace GSM {

namespace {

// ITU-T V.250 5.4.2.2: the backslash opens a two-digit hexadecimal escape.
constexpr BYTE kStringEscape = 0x5C;
constexpr BYTE kEscapedBackslash[] = {'\\', '5', 'C'};

}  // namespace

std::u16string DecodeAnswerLine(std::string_view bytes, bool ira) {
  std::u16string text;
  text.reserve(bytes.size());
  bool inQuotes = false;
  bool escape = false;
  for (char c : bytes) {
    // Made unsigned first: where char is signed, 0xE9 would otherwise widen to U+FFE9.
    const BYTE b = static_cast<BYTE>(c);
    if (b == '"') {
      inQuotes = !inQuotes;
      escape = false;
      text.push_back(u'"');
    } else if (!inQuotes) {
      text.push_back(static_cast<char16_t>(b));
    } else if (ira) {
      text.push_back(b <= 0x7F ? static_cast<char16_t>(b) : char16_t{0xFFFF});
    } else if (b == kGsmEscape && !escape) {
      // Adds no character yet; a second 0x1B while one is pending is looked up as an extension
      // code.
      escape = true;
    } else {
      text.push_back(GsmCharToUnicode(static_cast<BYTE>(b & 0x7F), escape));
      escape = false;
    }
  }
  return text;
}

std::size_t EncodeCommand(std::u16string_view text, BYTE* out, std::size_t capacity, bool& quoteState, bool ira) {
  bool inQuotes = quoteState;  // written back only when the whole text is encoded
  std::size_t n = 0;
  auto put = [&](BYTE b) {
    // Tested before the write, so out is never overrun, though a refused command may leave its
    // first bytes there.
    if (n == capacity) return false;
    out[n++] = b;
    return true;
  };
  // A byte inside quotes: the string escape byte goes escaped.
  auto putQuoted = [&](BYTE b) {
    if (b != kStringEscape) return put(b);
    return put(kEscapedBackslash[0]) && put(kEscapedBackslash[1]) && put(kEscapedBackslash[2]);
  };
  for (char16_t ch : text) {
    bool stored = true;
    if (ch == u'\n') {
      inQuotes = false;
      stored = put('\n');
    } else if (ch == u'"') {
      inQuotes = !inQuotes;
      stored = put('"');
    } else if (!inQuotes) {
      if (ch > 0xFF) return 0;
      stored = put(static_cast<BYTE>(ch));
    } else if (ira) {
      if (ch > 0x7F) return 0;
      stored = putQuoted(static_cast<BYTE>(ch));
    } else {
      BYTE escape = 0;
      const BYTE code = UnicodeToGsmChar(ch, &escape);
      if (code == kGsmNotEncodable) continue;
      if (escape) stored = put(kGsmEscape);
      // In GSM a backslash is 0x1B 0x2F and passes unchanged; 0x5C, the capital O with diaeresis,
      // grows to three bytes.
      stored = stored && putQuoted(code);
    }
    if (!stored) return 0;
  }
  quoteState = inQuotes;
  return n;
}

bool HoldsControlByte(std::string_view bytes) {
  for (char c : bytes) {
    // Without the cast, bytes from 0x80 up could be negative and count as below 0x20.
    const BYTE b = static_cast<BYTE>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace GSM
