/*
 * Decides at start-up which module the updater's texts are loaded from, trying a fixed series of
 * sources until one settles the matter. SetUiLanguage derives a base path from the program's own
 * path, and LoadLanguage turns that base and a code into a library name and stores the loaded
 * module in AppState. A rule may also end the search without loading a library, which leaves the
 * built-in texts in use. FindLanguages probes the disk for the table's codes to fill the dialog's
 * list.
 */
#include "updater/LanguageSelection.h"

#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "support/XLog.h"
#include "updater/UpdaterState.h"

namespace updater {

// The order here is the order of the names offered in the dialog. The final ERR row is no end
// mark: the loops run over all 27 rows, so it is probed and matched like the others.
const Language kLanguages[27] = {
    {u"DE", u"German"},      {u"FR", u"French"},     {u"DA", u"Danish"},
    {u"EL", u"Greek"},       {u"ES", u"Spanish"},    {u"ET", u"Estonian"},
    {u"FI", u"Finnish"},     {u"HU", u"Hungarian"},  {u"HR", u"Croatian"},
    {u"NL", u"Dutch"},       {u"NO", u"Norwegian"},  {u"PL", u"Polish"},
    {u"PT", u"Portuguese"},  {u"SL", u"Slovenian"},  {u"SK", u"Slovak"},
    {u"SV", u"Swedish"},     {u"IT", u"Italian"},    {u"ZH_CN", u"Chinese simplified"},
    {u"ZH_TW", u"Chinese traditional"},              {u"EN", u"English"},
    {u"RO", u"Romanian"},    {u"CS", u"Czech"},      {u"LT", u"Lithuanian"},
    {u"SR", u"Serbian"},     {u"RU", u"Russian"},    {u"JA", u"Japanese"},
    {u"ERR", u"ERROR"},
};

namespace {

CString LibraryName(const CString& basePath, const CString& code) { return basePath + u"." + code + u".dll"; }

void UseModule(HMODULE module) { AppState().resourceModule = module; }

}  // namespace

// "C:\App\Main.DE.exe" gives the base "C:\App\Main" and the code "DE". "C:\App\Main.beta.exe"
// gives the code "beta" but keeps the base "C:\App\Main.beta", since only a two-character part is
// cut off.
CString LanguageBasePath(const CString& programPath, CString& code) {
  CString base = programPath;
  base.Trim();
  if (base.GetLength() >= 4 && base.Right(4).CompareNoCase(u".exe") == 0) base = base.Left(base.GetLength() - 4);
  code.Empty();
  int dot = base.ReverseFind(u'.');
  if (dot >= 0) {
    code = base.Mid(dot + 1);
    if (code.GetLength() == 2) base = base.Left(dot);
  }
  return base;
}

// The code is taken by value because it is upper-cased here, so "de" and "DE" find the same file.
// "EN" leaves the resource module untouched.
BOOL LoadLanguage(const CString& basePath, CString code) {
  code.MakeUpper();
  if (code == u"EN") return TRUE;
  // A program without a language in its name, or a language whose library is
  // not there, is the ordinary case: the program's own texts serve.
  if (code.IsEmpty()) return FALSE;
  CString library = LibraryName(basePath, code);
  // Testing for the file first keeps the ordinary missing library apart from one that exists but
  // fails to load, which is logged as a warning.
  if (GetFileAttributesW(library) == INVALID_FILE_ATTRIBUTES) {
    XLogEx(XLOG_DETAIL, u"CAppMain::SetUiLanguage: no language library for %s.", code.GetString());
    return FALSE;
  }
  HMODULE module = LoadLibraryW(library);
  if (module == nullptr) {
    XLogEx(XLOG_WARNING, u"CAppMain::SetUiLanguage, LoadLibrary: 0x%x.", XGetLastError());
    return FALSE;
  }
  // The handle is kept and not freed, because texts are read from the module from now on.
  UseModule(module);
  return TRUE;
}

std::vector<CString> FindLanguages(const CString& basePath) {
  std::vector<CString> names;
  for (const auto& language : kLanguages) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(LibraryName(basePath, language.code), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    // Only the file's existence matters, so the search handle is closed at once.
    FindClose(find);
    names.emplace_back(language.name);
  }
  return names;
}

CString LanguageCodeOfName(const CString& name) {
  for (const auto& language : kLanguages) {
    if (name == language.name) return language.code;
  }
  return CString();
}

bool SetUiLanguage(const CommandLine& commandLine, const CStringSet& presets, const LanguageChooser& chooser) {
  CString code;
  CString base = LanguageBasePath(CString(ProgramPath()), code);

  // 1, 2: a code in the program's own name (Main.DE).
  if (LoadLanguage(base, code)) return true;

  // 3: the switch "l".
  std::u16string value;
  if (commandLine.findArg(u"l", value)) {
    // A value under two characters ends the whole search with the built-in texts, and not even the
    // dialog follows. A longer value whose library does not load falls through to the next rule.
    if (value.size() < 2) {
      XLogEx(XLOG_WARNING, u"CAppMain::SetUiLanguage: Unexpected switch, ignored.");
      return true;
    }
    if (LoadLanguage(base, CString(value))) return true;
  }

  // 4: the first preset entry with ":" names a language by the two characters
  // after it. An entry that ends before them names none.
  for (const auto& entry : presets) {
    int colon = entry.Find(u':');
    if (entry.IsEmpty() || colon < 0) continue;
    // For "x:de" the length is 4 and the colon is at 1, which leaves 4 - 1 - 1 = 2 characters, so
    // "de" is tried. "x:d" leaves 1 and is passed over.
    if (entry.GetLength() - colon - 1 >= 2 && LoadLanguage(base, entry.Mid(colon + 1, 2))) return true;
    // Later entries are not looked at, even when this one loaded nothing.
    break;
  }

  // 5: "fl" takes the one library in the program's folder, whatever its name.
  if (commandLine.hasArg(u"fl")) {
    CString program(ProgramPath());
    // The + 1 keeps the backslash. Without any backslash ReverseFind gives -1, so the folder is
    // empty and the search is relative.
    CString folder = program.Left(program.ReverseFind(u'\\') + 1);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(folder + u"*.dll", &found);
    if (find != INVALID_HANDLE_VALUE) {
      // The name is copied before FindNextFileW overwrites the structure. A second match makes the
      // choice ambiguous, and the search goes on to the dialog.
      CString first = found.cFileName;
      bool more = FindNextFileW(find, &found) != FALSE;
      FindClose(find);
      if (!more) {
        HMODULE module = LoadLibraryW(folder + first);
        if (module == nullptr) {
          XLogEx(XLOG_WARNING, u"CAppMain::SetUiLanguage, LoadLibrary: 0x%x.", XGetLastError());
        } else {
          UseModule(module);
        }
        // The single library settles the search even if it failed to load; the built-in texts then
        // stay.
        return true;
      }
    }
  }

  // 6: ask, when there is something to choose from.
  std::vector<CString> names = FindLanguages(base);
  if (names.empty()) {
    XLogEx(XLOG_DETAIL, u"CAppMain::SetUiLanguage: no language library beside the program; its own texts are used.");
    return true;
  }
  if (!chooser) return true;
  // The chooser receives "EN" as the initial choice and may replace it.
  CString chosen = u"EN";
  if (!chooser(names, chosen)) {
    AppState().exitCode = 1;
    XLogEx(XLOG_DETAIL,
           u"CAppMain::PreTranslateMessage:Application termination requested by language selection dialog.\n");
    return false;
  }
  // The result is ignored on purpose of continuing: if the chosen library does not load, start-up
  // goes on with the texts already in use.
  LoadLanguage(base, chosen);
  return true;
}

}  // namespace updater
