// Helpers shared by the SMS codec tests.
#pragma once

#include <string>
#include <vector>

#include "modem/CodecLog.h"

namespace SMS::testing_support {

// Collects the codec's log lines while it lives.
class LogCapture {
 public:
  LogCapture() { GSM::SetCodecLogSink(&LogCapture::Sink, this); }
  ~LogCapture() { GSM::SetCodecLogSink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::u16string>& Lines() const { return lines_; }
  bool Contains(std::u16string_view line) const {
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }

 private:
  static void Sink(WORD, std::u16string_view line, void* context) {
    static_cast<LogCapture*>(context)->lines_.emplace_back(line);
  }
  std::vector<std::u16string> lines_;
};

// The TPDU length a PDU text implies: its octets after the service centre.
inline int ImpliedTpduLength(std::u16string_view pdu) {
  if (pdu.size() < 2) return 0;
  auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10; };
  const int centre = digit(pdu[0]) * 16 + digit(pdu[1]);
  return static_cast<int>(pdu.size() / 2) - 1 - centre;
}

inline std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace SMS::testing_support
