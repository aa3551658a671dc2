// Small text helpers shared by the services' parsers.
#pragma once

#include <string>
#include <vector>

#include "platform/core/CString.h"

namespace connmgr::detail {

// A C decimal conversion: leading white space, an optional sign, then
// digits; no digits give 0; values beyond 32 bits are clamped.
inline int DecimalValue(const CString& text) {
  const WCHAR* p = text.GetString();
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long value = 0;
  while (*p >= u'0' && *p <= u'9') {
    value = value * 10 + (*p++ - u'0');
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

// The non-empty lines of a text split at every CR and LF.
inline std::vector<CString> SplitLines(const CString& text) {
  std::vector<CString> lines;
  int start = 0;
  for (;;) {
    CString line = text.Tokenize(u"\r\n", start);
    if (start < 0) break;
    lines.push_back(line);
  }
  return lines;
}

// Fields split at every ',', each trimmed; the text after the last ',' is the
// last field (empty when the line ends with ',').
inline std::vector<CString> SplitFields(const CString& line) {
  std::vector<CString> fields;
  int begin = 0;
  for (;;) {
    int comma = line.Find(u',', begin);
    CString field = comma < 0 ? line.Mid(begin) : line.Mid(begin, comma - begin);
    field.Trim();
    fields.push_back(field);
    if (comma < 0) break;
    begin = comma + 1;
  }
  return fields;
}

}  // namespace connmgr::detail
