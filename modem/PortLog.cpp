/*
 * Turns raw bytes into hexadecimal log lines and masks the quoted parts of commands before they
 * are logged.
 */
#include "modem/PortLog.h"

#include "platform/core/Format.h"
#include "support/XLog.h"

namespace GSM {

namespace {
constexpr DWORD kBytesPerLine = 64;
constexpr DWORD kMaxDump = 65535;
}  // namespace

void LogHexDump(const WCHAR* title, const BYTE* bytes, DWORD count) {
  if (count == 0 || count > kMaxDump || bytes == nullptr || !XLogIsEnabled(XLOG_DETAIL)) return;
  std::u16string line;
  for (DWORD offset = 0; offset < count; offset += kBytesPerLine) {
    WCHAR field[16];
    if (title != nullptr) {
      line = title;
    } else {
      swprintf_s(field, 16, u"0x%04x: ", offset);
      line = field;
    }
    // The last line may be shorter: 100 bytes give one line for offsets 0 to 63 and one for 64 to
    // 99.
    const DWORD end = offset + kBytesPerLine < count ? offset + kBytesPerLine : count;
    for (DWORD i = offset; i < end; ++i) {
      swprintf_s(field, 16, u"%02x ", static_cast<unsigned>(bytes[i]));
      line += field;
    }
    XLogEx(XLOG_DETAIL, u"%s", line.c_str());
  }
}

std::u16string MaskQuotedText(std::u16string_view text) {
  std::u16string masked(text);
  bool inQuotes = false;
  for (char16_t& ch : masked) {
    if (ch == u'"') {
      // Each quote flips the state, so after an unpaired quote the text is masked to its end.
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      ch = u'X';
    }
  }
  return masked;
}

void LogMaskedCommand(std::u16string_view command) {
  XLog(u"Cx: Modem write: [%s]", MaskQuotedText(command).c_str());
}

}  // namespace GSM
