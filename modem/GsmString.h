// A byte string of GSM default-alphabet codes, escapes (0x1B) included as
// bytes of their own: the form in which 7-bit text is packed into an SMS and
// counted against the 160-septet limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinTypes.h"

namespace GSM {

class GsmString {
 public:
  GsmString() = default;
  virtual ~GsmString() = default;

  INT Count() const { return static_cast<INT>(codes_.size()); }
  const BYTE* Data() const { return codes_.data(); }

  // Appends one code.
  void Append(BYTE code);

  // Replaces the content by the GSM codes of text: 0x1B before each extension
  // code; characters the alphabet cannot encode are left out.
  void Assign(std::u16string_view text);

  // The content as UTF-16: each byte masked to 7 bits; a 0x1B byte produces no
  // character and selects the extension table for the next byte only. Codes
  // without a character give U+FFFF.
  std::u16string Decode() const;

 private:
  std::vector<BYTE> codes_;
};

}  // namespace GSM
