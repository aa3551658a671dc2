// The interface languages: the list of LANGUAGES_DB, the language in force
// (the user's choice AppLang, when it can be used here) and a new choice from
// the language menu, which takes effect at the next start.
//
// A language other than English comes as a resource file named after its
// code ("nl.dll") in the program's folder, read as data by the application
// object. Paths are absolute from the program's folder; the current
// directory is never changed. Used from the user-interface thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

struct LanguageEntry {
  WORD languageId = 0;
  UINT commandId = 512;
  CString name = u"English";
  CString code = u"en";

  // "<code>.dll", or "<application name>.exe" for English.
  CString GetModuleName() const;
  // "[%d, %d, %s, %s, %s]" for the log.
  CString ToString() const;
  bool IsEnglish() const { return code.CompareNoCase(u"En") == 0; }
};

class CLanguageHelper {
 public:
  // Whether a language is installed on this machine; every language by
  // default (texts are UTF-16 and drawn by the program's own fonts).
  using LocaleCheck = std::function<bool(WORD languageId)>;
  static void SetLocaleCheckForTests(LocaleCheck check);

  // Fills the list (from the program's LANGUAGES_DB) and selects the
  // language in force, once; later calls do nothing.
  static void Load();
  // The same from a given LANGUAGES_DB text, filling the list again (tests).
  static void LoadFrom(const CString& languagesDb);
  // Forgets the list and the language in force, so that the next call
  // decides again as at the start of a run (tests, one run each).
  static void ResetForTests();
  static LanguageEntry GetSelectedLanguage();
  // The usable entries in name order: English, and each language that is
  // installed (2075 is exempt) and has its library in the program's folder.
  static std::vector<LanguageEntry> GetAvailableLanguages();
  // Stores the entry's code as AppLang and selects it; FALSE for an unknown
  // command id.
  static BOOL SelectLanguage(UINT commandId);
  // The full path of the entry's library in the program's folder; empty when
  // that folder is unknown.
  static CString GetModulePath(const LanguageEntry& entry);
};
