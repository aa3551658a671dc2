/*
 * Turns times into text through the C library and FILETIME ticks into seconds by integer
 * arithmetic; the functions keep no state.
 */
#include "connmgr/ui/LocalTimeText.h"

#include <ctime>
#include <cwchar>

#include "platform/time/LocalTime.h"

namespace {
constexpr long long kFileTimeTo1970 = 116444736000000000LL;
}  // namespace

CString FormatLocalTime(connmgr::Time64 time, const char* format) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  if (localtime_s(&parts, &t) != 0) return CString();
  std::wstring wideFormat(format, format + std::char_traits<char>::length(format));
  wchar_t buffer[128] = {};
  // Gives 0 when the result does not fit in 128 characters with its terminator, and the text is
  // then empty.
  std::size_t length = std::wcsftime(buffer, 128, wideFormat.c_str(), &parts);
  CString text;
  for (std::size_t i = 0; i < length; ++i) {
    auto ch = static_cast<char32_t>(buffer[i]);
    if (ch >= 0x10000) {
      // Splits a character above 0xFFFF into a surrogate pair: 0x1F600 becomes 0xD83D, 0xDE00.
      ch -= 0x10000;
      text += static_cast<WCHAR>(0xD800 + (ch >> 10));
      text += static_cast<WCHAR>(0xDC00 + (ch & 0x3FF));
    } else {
      text += static_cast<WCHAR>(ch);
    }
  }
  return text;
}

connmgr::Time64 FileTimeToTime64(const FILETIME& time) {
  long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - kFileTimeTo1970) / 10000000LL;
}

CString FormatDuration(unsigned long long seconds) {
  CString text;
  // 3725 seconds give "01:02:05".
  text.Format(u"%02llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}
