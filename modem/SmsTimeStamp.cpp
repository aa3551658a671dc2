#include "modem/SmsTimeStamp.h"

#include <ctime>

namespace SMS {
namespace {

constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
constexpr long long kFileTimeTicksPerSecond = 10000000LL;

// Reads an unsigned decimal field (leading blanks allowed, like %d) and the
// separator after it.
bool ReadField(std::u16string_view& text, int& value, char16_t separator) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  std::size_t digits = 0;
  value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 4) {
    value = value * 10 + (text[i] - u'0');
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  if (separator != 0) {
    if (i >= text.size() || text[i] != separator) return false;
    ++i;
  }
  text.remove_prefix(i);
  return true;
}

}  // namespace

FILETIME TimeStampToFileTime(std::u16string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadField(text, year, u'/') || !ReadField(text, month, u'/') || !ReadField(text, day, u',') ||
      !ReadField(text, hour, u':') || !ReadField(text, minute, u':') || !ReadField(text, second, 0))
    return FILETIME{};
  // A stamp with impossible fields is corrupt; the C library would silently
  // move it into the next month or year.
  if (year > 99 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return FILETIME{};

  std::tm local{};
  local.tm_year = (year < 90 ? 2000 + year : 1900 + year) - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the C library decide whether summer time applied
  const std::tm asked = local;
  const std::time_t utc = std::mktime(&local);
  if (utc == static_cast<std::time_t>(-1) || local.tm_mday != asked.tm_mday || local.tm_mon != asked.tm_mon)
    return FILETIME{};  // 31 April and the like

  const unsigned long long ticks =
      (static_cast<unsigned long long>(utc) + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace SMS
