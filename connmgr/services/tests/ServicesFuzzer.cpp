// Fuzz target for the services' parsers of outside input: history files,
// scrambled credentials, the INI defaults, operator profile rows and the
// language list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/Credential.h"
#include "connmgr/services/ResourceHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<CConnectionStatistics> records;
  CConnectionHistory::Decode(std::span<const BYTE>(data, size), records);

  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  CString wide{std::u16string_view(text)};
  DecodeCredential(wide);
  CIniHelper ini(wide);
  ini.GetInt(u"Application", u"GprsWinSize", -1);
  CAutoProfiles profiles;
  profiles.LoadBuiltIn(wide);
  profiles.LoadFile(wide);
  profiles.IsValid();
  return 0;
}
