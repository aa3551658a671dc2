#include "flashlib/VersionText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace flash {
namespace {

// Reads an unsigned decimal number as sscanf's %u would (leading blanks
// skipped); false when there are no digits. Values are kept in 64 bits so
// that a long digit string cannot wrap into a small number.
bool ReadNumber(const char*& p, unsigned long long& value) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Digits past the cap are still consumed, so the scan goes on behind the number. A capped
    // value is at least 2^40 and so fails the 65536 limit in ParseDate.
    if (value < (1ULL << 40)) value = value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  return true;
}

// A blank in the literal matches any run of blanks and tabs, even none: "(Date: " also takes
// "(Date:Oct".
bool Expect(const char*& p, const char* literal) {
  for (; *literal; ++literal) {
    if (*literal == ' ') {
      while (*p == ' ' || *p == '\t') ++p;
      continue;
    }
    if (*p != *literal) return false;
    ++p;
  }
  return true;
}

int ScanVersion(const char* text, unsigned long long v[4]) {
  const char* p = text;
  int n = 0;
  for (; n < 4; ++n) {
    if (n > 0 && !Expect(p, ".")) break;
    if (!ReadNumber(p, v[n])) break;
  }
  return n;
}

}  // namespace

void CopyField(char* field, std::size_t size, const std::string& text) {
  if (size == 0) return;
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

int MonthFromName(const std::string& name) {
  static const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() != 3) return 87;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 12; ++i)
    if (lower == kMonths[i]) return i + 1;
  return 87;
}

FfStatus ParseDate(const char* text, INT stamp[9]) {
  const char* p = text;
  if (!Expect(p, "(Date: ")) return kInfoNoTimeStamp;
  std::string month;
  while (*p && !std::isspace(static_cast<unsigned char>(*p)) && month.size() < 3) month.push_back(*p++);
  unsigned long long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(p, day) || !ReadNumber(p, year) || !Expect(p, ", Time: ") || !ReadNumber(p, hour) || !Expect(p, ":") ||
      !ReadNumber(p, minute) || !Expect(p, ":") || !ReadNumber(p, second))
    return kInfoNoTimeStamp;
  const int m = MonthFromName(month);
  if (m == 87) return kInfoNoTimeStamp;
  // Checked before the first write to stamp, so a failed parse leaves the caller's values as they
  // were.
  for (unsigned long long v : {day, year, hour, minute, second})
    if (v >= 65536) return kInfoNoTimeStamp;
  stamp[0] = static_cast<INT>(second);
  stamp[1] = static_cast<INT>(minute);
  stamp[2] = static_cast<INT>(hour);
  stamp[3] = static_cast<INT>(day);
  stamp[4] = m;
  stamp[5] = static_cast<INT>(year);
  stamp[6] = stamp[7] = stamp[8] = 0;
  return kOk;
}

FfStatus ParseRevisionLine(FirmwareInfo& info) {
  // The length is bounded because raw may fill its whole field without a NUL.
  const std::string raw(info.raw, strnlen(info.raw, sizeof info.raw));
  const std::size_t date = raw.find("(Date:");
  if (date == std::string::npos) return kInfoNoDate;
  std::string revision = raw.substr(0, std::min<std::size_t>(127, date));
  while (!revision.empty() && (revision.back() == ' ' || revision.back() == '\t')) revision.pop_back();
  CopyField(info.revision, sizeof info.revision, revision);
  if (ParseDate(raw.c_str() + date, info.timeStamp) != kOk) {
    std::memset(info.timeStamp, 0, sizeof info.timeStamp);
    return kInfoNoTimeStamp;
  }
  return kOk;
}

FfStatus CompareRevision(const char* device, const char* package, int& order) {
  unsigned long long p[4] = {}, d[4] = {};
  const int np = ScanVersion(package, p);
  const int nd = ScanVersion(device, d);
  if (np < 3 || nd < 3) return kBadVersionText;
  order = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] != d[i]) {
      order = p[i] > d[i] ? 1 : -1;
      break;
    }
  }
  return kOk;
}

}  // namespace flash
