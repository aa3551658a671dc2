/*
 * Reads the language list into one shared state, sorts it by name and picks the entry that matches
 * the stored AppLang code. Load does this once under the state's mutex; the two list getters call
 * Load first and then lock again to read. English needs no library, while other entries are
 * checked for an installed locale and a library file in the program's folder. SelectLanguage
 * writes a new code to the registry.
 */
#include "connmgr/services/LanguageHelper.h"

#include <algorithm>
#include <mutex>

#include "connmgr/services/RegistryNames.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/internal/TextUtil.h"
#include "support/XLog.h"
#include "support/XSystem.h"

namespace {

constexpr WORD kMontenegrin = 2075;  // no locale of its own to check

struct State {
  std::mutex mutex;
  bool filled = false;
  std::vector<LanguageEntry> entries;
  LanguageEntry selected;
  CLanguageHelper::LocaleCheck localeCheck;
};

State& Languages() {
  static State state;
  return state;
}

// Runs while the caller holds the state's mutex, so the check callback must not call a
// CLanguageHelper method that locks it again. An unset check counts every language as installed.
bool IsUsable(const LanguageEntry& entry, const CLanguageHelper::LocaleCheck& check) {
  if (entry.IsEnglish()) return true;
  bool installed = entry.languageId == kMontenegrin || !check || check(entry.languageId);
  CString path = CLanguageHelper::GetModulePath(entry);
  return installed && !path.IsEmpty() && XFileExists(path);
}

void Fill(State& s, const CString& text) {
  s.entries.clear();
  for (const CString& line : connmgr::detail::SplitLines(text)) {
    std::vector<CString> f = connmgr::detail::SplitFields(line);
    // A line without exactly four fields is skipped, so one bad line does not lose the rest of the
    // list.
    if (f.size() != 4) continue;
    LanguageEntry entry;
    entry.languageId = static_cast<WORD>(connmgr::detail::DecimalValue(f[0]));
    entry.commandId = static_cast<UINT>(connmgr::detail::DecimalValue(f[1]));
    entry.name = f[2];
    entry.code = f[3];
    s.entries.push_back(entry);
  }
  // Code-unit order of the names, as wcscmp compares.
  std::stable_sort(s.entries.begin(), s.entries.end(),
                   [](const LanguageEntry& a, const LanguageEntry& b) { return a.name.Compare(b.name) < 0; });
  // Set even when the text held no entry, so Load does not read the resource again after a
  // failure.
  s.filled = true;
}

// If no entry matches, or the matching one cannot be used, `selected` keeps its earlier value;
// LoadFrom and ResetForTests therefore put the default English entry there first.
void Select(State& s) {
  CString candidate = CRegistryHelper::ReadUserString(kApplicationSettingsKey, u"AppLang", u"En");
  XLogEx(XLOG_INFO, u"Dv: Language candidate: %s", candidate.GetString());
  bool english = candidate.CompareNoCase(u"En") == 0;
  for (const LanguageEntry& entry : s.entries) {
    XLogEx(XLOG_INFO, u"Dv: Language check: %s", entry.ToString().GetString());
    if (entry.code.CompareNoCase(candidate) != 0) continue;
    // English is taken without a usability check. Of several usable entries with the same code,
    // the first in name order wins.
    if (english || IsUsable(entry, s.localeCheck)) {
      s.selected = entry;
      break;
    }
  }
  XLogEx(XLOG_INFO, u"Dv: Language selected: %s", s.selected.ToString().GetString());
}

}  // namespace

CString LanguageEntry::GetModuleName() const {
  CString name;
  if (IsEnglish()) {
    name.Format(u"%s.exe", connmgr::GetApplicationName().GetString());
  } else {
    name.Format(u"%s.dll", code.GetString());
  }
  return name;
}

CString LanguageEntry::ToString() const {
  CString text;
  text.Format(u"[%d, %d, %s, %s, %s]", languageId, commandId, name.GetString(), code.GetString(),
              GetModuleName().GetString());
  return text;
}

void CLanguageHelper::SetLocaleCheckForTests(LocaleCheck check) {
  std::lock_guard lock(Languages().mutex);
  Languages().localeCheck = std::move(check);
}

void CLanguageHelper::Load() {
  State& s = Languages();
  std::lock_guard lock(s.mutex);
  // The language in force is decided once per run: the menu's status updates
  // ask for it all the time, and a new choice takes effect at the next start.
  if (s.filled) return;
  Fill(s, CResourceHelper::GetString(nullptr, kIdrLanguagesDb, kResTypeLanguagesDb));
  Select(s);
}

void CLanguageHelper::LoadFrom(const CString& languagesDb) {
  State& s = Languages();
  std::lock_guard lock(s.mutex);
  s.selected = LanguageEntry();
  Fill(s, languagesDb);
  Select(s);
}

void CLanguageHelper::ResetForTests() {
  State& s = Languages();
  std::lock_guard lock(s.mutex);
  s.entries.clear();
  s.selected = LanguageEntry();
  s.filled = false;
}

LanguageEntry CLanguageHelper::GetSelectedLanguage() {
  // Load takes and releases the mutex itself. It must run before the lock below, because
  // std::mutex is not recursive.
  Load();
  std::lock_guard lock(Languages().mutex);
  return Languages().selected;
}

std::vector<LanguageEntry> CLanguageHelper::GetAvailableLanguages() {
  Load();
  State& s = Languages();
  std::lock_guard lock(s.mutex);
  std::vector<LanguageEntry> usable;
  for (const LanguageEntry& entry : s.entries) {
    if (IsUsable(entry, s.localeCheck)) usable.push_back(entry);
  }
  return usable;
}

BOOL CLanguageHelper::SelectLanguage(UINT commandId) {
  State& s = Languages();
  std::lock_guard lock(s.mutex);
  // Searches the list as it stands, without calling Load, so the result is FALSE while the list is
  // still empty.
  for (const LanguageEntry& entry : s.entries) {
    if (entry.commandId != commandId) continue;
    CRegistryHelper::WriteString(kApplicationSettingsKey, u"AppLang", entry.code);
    s.selected = entry;
    return TRUE;
  }
  return FALSE;
}

CString CLanguageHelper::GetModulePath(const LanguageEntry& entry) {
  // The folder ends in a backslash, so the module name can be appended directly: code "nl" gives
  // the folder followed by nl.dll.
  CString folder = connmgr::GetProgramFolder();
  return folder.IsEmpty() ? CString() : folder + entry.GetModuleName();
}
