#include "modem/AtText.h"

#include "modem/GsmAlphabet.h"

namespace GSM {

std::u16string DecodeAnswerLine(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  bool inQuotes = false;
  bool escape = false;
  for (char c : bytes) {
    const BYTE b = static_cast<BYTE>(c);
    if (b == '"') {
      inQuotes = !inQuotes;
      escape = false;
      text.push_back(u'"');
    } else if (!inQuotes) {
      text.push_back(static_cast<char16_t>(b));
    } else if (b == kGsmEscape && !escape) {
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
    if (n == capacity) return false;
    out[n++] = b;
    return true;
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
      stored = put(static_cast<BYTE>(ch));
    } else {
      BYTE escape = 0;
      const BYTE code = UnicodeToGsmChar(ch, &escape);
      if (code == kGsmNotEncodable) continue;
      if (escape) stored = put(kGsmEscape);
      stored = stored && put(code);
    }
    if (!stored) return 0;
  }
  quoteState = inQuotes;
  return n;
}

bool HoldsControlByte(std::string_view bytes) {
  for (char c : bytes) {
    const BYTE b = static_cast<BYTE>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace GSM
