// Choosing the language of the updater's texts at start-up.
//
// Texts come from the program's own resources (English) or from a language
// library beside the program: a resource file named after the base path, a
// dot, the upper-cased language code and ".dll", read as data (never loaded
// as code). The chosen library becomes the current resource module
// (AppState().resourceModule). The rules are tried in order, the first that
// loads a language ends the search: a code in the program file's name, the
// switch "l", the first preset entry holding ":", the switch "fl" (the one
// library in the program's folder), and last the language dialog.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/CString.h"
#include "support/CommandLine.h"
#include "updater/Resources.h"

namespace updater {

struct Language {
  const char16_t* code;
  const char16_t* name;
};
extern const Language kLanguages[27];

// The program path trimmed, without a final ".exe" and without a final "."
// plus two-character code; `code` receives the last dot-separated part (empty
// when the path has no dot).
CString LanguageBasePath(const CString& programPath, CString& code);

// Loads the library of `code` (upper-cased) beside `basePath`; "EN" succeeds
// at once with the program's own texts. 1 on success; 0 for an empty code, a
// library that is not there (logged as such) or one that cannot be loaded
// (logged as a failure).
BOOL LoadLanguage(const CString& basePath, CString code);

// The display names of the languages whose libraries exist (table order).
std::vector<CString> FindLanguages(const CString& basePath);
// The code of a display name ("English" is "EN"); empty when none matches.
CString LanguageCodeOfName(const CString& name);

// The dialog: shown the names found, it returns true with the chosen code,
// or false when the user cancelled. Set by the user interface; without one
// the built-in texts stay.
using LanguageChooser = std::function<bool(const std::vector<CString>& names, CString& code)>;

// Runs the rules. Returns false when the user cancelled the dialog (the
// exit-code word is then 1 and the program ends).
bool SetUiLanguage(const CommandLine& commandLine, const CStringSet& presets, const LanguageChooser& chooser);

}  // namespace updater
