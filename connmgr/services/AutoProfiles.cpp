/*
 * Turns lines of text into operator profiles, kept in a map under each row's first field, and
 * finds one by the leading characters of a SIM identity. Both sources share one row parser: it
 * builds a whole profile first, then inserts it, replaces an earlier one or copies only its access
 * data. The built-in rows must be loaded before the file's, because the merge depends on which
 * keys are already there. Lookups hand out copies, so a caller can't change the table.
 */
#include "connmgr/services/AutoProfiles.h"

#include <string>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/internal/TextUtil.h"
#include "platform/core/CodePage.h"
#include "platform/files/Files.h"

CAutoProfiles& CAutoProfiles::GetInstance() {
  // The table is never deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static CAutoProfiles* instance = [] {
    auto* table = new CAutoProfiles();
    table->LoadBuiltIn(CResourceHelper::GetString(nullptr, kIdrProfilesDb, kResTypeProfilesDb));
    table->LoadProgramFile();
    return table;
  }();
  return *instance;
}

void CAutoProfiles::LoadBuiltIn(const CString& text) {
  // Only the flag is cleared, not the profiles: loading the same rows again would find their keys
  // present and set it again.
  duplicates_ = FALSE;
  Load(text, Source::BuiltIn);
}

void CAutoProfiles::LoadFile(const CString& text) { Load(text, Source::File); }

bool CAutoProfiles::LoadProgramFile() {
  // Never a bare name: that would be the current directory's file.
  CString folder = connmgr::GetProgramFolder();
  return !folder.IsEmpty() && LoadFileAt(folder + u"Profiles.csv");
}

bool CAutoProfiles::LoadFileAt(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  bool ok = true;
  for (;;) {
    // The end of the file is a successful read of zero bytes, so a failure here is a real error
    // and the part read so far is dropped.
    if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    bytes.append(chunk, read);
  }
  CloseHandle(file);
  if (!ok) return false;
  // Converted only once all chunks are joined, so a multi-byte character split between two chunks
  // stays whole.
  LoadFile(CString(std::u16string_view(platform::WideFromAnsi(bytes))));
  return true;
}

void CAutoProfiles::Load(const CString& text, Source source) {
  const CSettings& settings = CSettings::GetInstance();
  for (const CString& line : connmgr::detail::SplitLines(text)) {
    std::vector<CString> f = connmgr::detail::SplitFields(line);
    if (f[0].IsEmpty()) continue;
    // Positions count from 1 and one past the row's end gives an empty text, so a row of six
    // fields passes through the long layout with 7 to 13 empty.
    auto field = [&f](std::size_t position) { return position <= f.size() ? f[position - 1] : CString(); };
    auto profile = std::make_unique<CProfile>(1, u"", u"", u"");
    profile->CopyColorsFrom(settings);
    if (f.size() >= 6) {
      profile->SetDisplayName(field(2));
      profile->SetLogoImage(field(3));
      profile->SetApn(field(4), FALSE);
      profile->SetUserName(field(5), FALSE);
      profile->SetUserPassword(field(6), FALSE);
      profile->SetLogoLink(field(7));
      profile->SetLogoTooltip(field(8));
      profile->SetHelpFile(field(9));
      profile->ApplyColorTexts(field(10), field(11), field(12), field(13));
    } else {
      profile->SetApn(field(2), FALSE);
      profile->SetUserName(field(3), FALSE);
      profile->SetUserPassword(field(4), FALSE);
      if (f.size() == 5) profile->SetUserName(field(5), FALSE);
    }
    std::u16string key(f[0].View());
    auto existing = profiles_.find(key);
    if (existing == profiles_.end()) {
      profiles_.emplace(key, std::move(profile));
    } else if (source == Source::BuiltIn) {
      existing->second = std::move(profile);
      duplicates_ = TRUE;
    } else {
      // Empty fields are copied too: a file row with just a key and an APN clears the stored user
      // name and password.
      existing->second->SetApn(profile->GetApn(), FALSE);
      existing->second->SetUserName(profile->GetUserName(), FALSE);
      existing->second->SetUserPassword(profile->GetUserPassword(), FALSE);
    }
  }
}

std::optional<CProfile> CAutoProfiles::Lookup(LPCWSTR key) const {
  CString text = key != nullptr ? CString(key) : CachedCorvex::GetInstance().GetDiagnostics().imsi;
  // For "262011234567890" this tries "26201", then "262011", so a five-character key hides longer
  // keys that begin with it. A text under five characters finds nothing.
  for (int length : {5, 6}) {
    if (text.GetLength() < length) break;
    auto found = profiles_.find(std::u16string(text.Left(length).View()));
    if (found != profiles_.end()) return *found->second;
  }
  return std::nullopt;
}

BOOL CAutoProfiles::IsValid() const {
  if (duplicates_) return FALSE;
  for (const auto& [key, profile] : profiles_) {
    if (key.size() != 5 && key.size() != 6) return FALSE;
  }
  return TRUE;
}

BOOL CAutoProfiles::HasCredentials() const {
  for (const auto& [key, profile] : profiles_) {
    if (!profile->GetUserName().IsEmpty() || !profile->GetUserPassword().IsEmpty()) return TRUE;
  }
  return FALSE;
}
