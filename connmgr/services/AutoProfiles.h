// The operator profile table: the built-in rows of PROFILES_DB (MCC+MNC key,
// APN, user name, password), extended by "Profiles.csv" in the program's
// folder when there is one, looked up by the SIM's home network.
//
// Built on first use during start-up on the user-interface thread, only read
// afterwards.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "connmgr/services/Profile.h"
#include "platform/core/CString.h"

class CAutoProfiles {
 public:
  // The table; the first call loads PROFILES_DB, then "Profiles.csv" from the
  // program's folder.
  static CAutoProfiles& GetInstance();

  CAutoProfiles() = default;

  // Rows of PROFILES_DB: a repeated key replaces the earlier profile and sets
  // the duplicates flag.
  void LoadBuiltIn(const CString& text);
  // Rows of "Profiles.csv": a known key keeps its profile and takes only the
  // row's APN, user name and password.
  void LoadFile(const CString& text);
  // Reads the file (ANSI code page) and loads it; a missing file is no error,
  // an unreadable one leaves the table as it is. Returns whether it loaded.
  bool LoadFileAt(LPCWSTR path);
  // LoadFileAt of "Profiles.csv" in the program's folder; false without
  // reading anything when that folder is unknown.
  bool LoadProgramFile();

  // The profile whose key equals the first 5 characters of `key`, else its
  // first 6; null `key` stands for the IMSI in the modem state cache. A copy,
  // or nothing.
  std::optional<CProfile> Lookup(LPCWSTR key) const;

  BOOL IsEmpty() const { return profiles_.empty(); }
  BOOL HasDuplicates() const { return duplicates_; }
  // FALSE with duplicates in PROFILES_DB or a key not 5 or 6 characters long.
  BOOL IsValid() const;
  BOOL HasCredentials() const;
  std::size_t GetCount() const { return profiles_.size(); }

 private:
  enum class Source { BuiltIn, File };
  void Load(const CString& text, Source source);

  std::map<std::u16string, std::unique_ptr<CProfile>> profiles_;
  BOOL duplicates_ = FALSE;
};
