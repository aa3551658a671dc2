#include "connmgr/ui/Branding.h"

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/GenericException.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "platform/core/Handle.h"
#include "platform/core/WinError.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/system/Shell.h"
#include "platform/ui/framework/CWinApp.h"
#include "support/XLog.h"

namespace connmgr::ui {
namespace {

constexpr UINT IDB_BACKGROUND = 142;
const WCHAR kHelpResourceType[] = u"HELP_FILES";
const WCHAR kDefaultHelpResource[] = u"OSTERLIM_HELPFILE";

HBRUSH g_brushBackground = nullptr;  // owned unless it is the stock brush
bool g_brushOwned = false;
CString g_helpFolder;  // the private folder of this run, made on first use
CString g_helpFile;    // the file written there last

// The part after the last '.', empty without one.
CString Extension(const CString& name) {
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

// The application title as a file name: no separators.
CString TitleAsFileName() {
  CString title = AfxGetAppName() != nullptr ? CString(AfxGetAppName()) : CString(u"Help");
  title.Replace(u"\\", u"_");
  title.Replace(u"/", u"_");
  return title;
}

bool IsFile(const CString& path) {
  DWORD attributes = ::GetFileAttributesW(path.GetString());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Writes resource `name` of type HELP_FILES from `module` to a new file;
// false when the module has no such resource or the file cannot be written.
bool WriteResource(HMODULE module, LPCWSTR name, const CString& path) {
  HRSRC found = ::FindResourceW(module, name, kHelpResourceType);
  if (found == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return false;
  DWORD size = ::SizeofResource(module, found);
  // The folder is private to this run, so an earlier document is ours to
  // replace; the new file is still created exclusively.
  if (!g_helpFile.IsEmpty()) {
    ::DeleteFileW(g_helpFile.GetString());
    g_helpFile.Empty();
  }
  HANDLE file = ::CreateFileW(path.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_ERROR, u"Dv: ExtractHelpDocument, CreateFile [%s]: 0x%x.", path.GetString(), ::GetLastError());
    return false;
  }
  DWORD written = 0;
  bool ok = ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
  ::CloseHandle(file);
  if (!ok) {
    XLogEx(XLOG_ERROR, u"Dv: ExtractHelpDocument, WriteFile [%s]: 0x%x.", path.GetString(), ::GetLastError());
    ::DeleteFileW(path.GetString());
    return false;
  }
  g_helpFile = path;
  return true;
}

// The resource `name` written as "<folder><title>.<extension>", taken from
// the resource module and then from the program; empty when neither has it.
CString ExtractNamed(const CString& name, const CString& extension) {
  HMODULE modules[] = {AfxGetResourceHandle(), AfxGetInstanceHandle()};
  for (HMODULE module : modules) {
    if (::FindResourceW(module, name.GetString(), kHelpResourceType) == nullptr) continue;
    if (g_helpFolder.IsEmpty()) {
      std::u16string folder = platform::files::CreatePrivateTempFolder(u"wanderhawk-help-");
      if (folder.empty()) {
        XLogEx(XLOG_ERROR, u"Dv: ExtractHelpDocument, CreatePrivateTempFolder: 0x%x.", ::GetLastError());
        return CString();
      }
      g_helpFolder = CString(folder.c_str());
    }
    CString path = g_helpFolder + TitleAsFileName() + u"." + extension;
    if (WriteResource(module, name.GetString(), path)) return path;
  }
  return CString();
}

}  // namespace

std::optional<CProfile> LastSimProfile() {
  CString key = CSettings::GetInstance().GetLastMccMnc();
  if (key.IsEmpty()) return std::nullopt;
  return CAutoProfiles::GetInstance().Lookup(key.GetString());
}

CCustomColors BrandingColors() {
  std::optional<CProfile> profile = LastSimProfile();
  CCustomColors colors;
  if (profile) {
    colors.CopyColorsFrom(*profile);
  } else {
    colors.CopyColorsFrom(CSettings::GetInstance());
  }
  return colors;
}

HBRUSH GetBackgroundBrush() {
  return g_brushBackground != nullptr ? g_brushBackground : static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}

void ReleaseBackgroundBrush() {
  if (g_brushOwned && g_brushBackground != nullptr) ::DeleteObject(g_brushBackground);
  g_brushBackground = nullptr;
  g_brushOwned = false;
}

void UpdateBackgroundBrush(const CCustomColors& colors) {
  ReleaseBackgroundBrush();
  if (colors.IsDefaultBackground()) {
    HBITMAP pattern = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDB_BACKGROUND));
    if (pattern != nullptr) {
      g_brushBackground = ::CreatePatternBrush(pattern);
      ::DeleteObject(pattern);  // the brush keeps its own copy
    }
    g_brushOwned = g_brushBackground != nullptr;
    if (g_brushBackground == nullptr) {
      XLogEx(XLOG_WARNING, u"Dv: CDlgMain::GetBackgroundBrush, Load/Create: NOK.");
      g_brushBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
      if (g_brushBackground == nullptr) {
        AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"CDlgMain::OnUpdateOperatorBranding", 1749);
      }
    }
    return;
  }
  XLogEx(XLOG_WARNING, u"Dv: CDlgMain::GetBackgroundBrush, Operator branding brush.");
  g_brushBackground = ::CreateSolidBrush(colors.GetBackColor());
  if (g_brushBackground == nullptr) {
    AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"CDlgMain::OnUpdateOperatorBranding", 1740);
  }
  g_brushOwned = true;
}

CString ExtractHelpDocument(const CString& helpName) {
  CString extension = Extension(helpName);
  if (!extension.IsEmpty()) {
    CString path = ExtractNamed(helpName, extension);
    if (!path.IsEmpty()) return path;
  }
  for (const WCHAR* kind : {u"CHM", u"PDF"}) {
    CString path = ExtractNamed(CString(kDefaultHelpResource) + u"." + kind, kind);
    if (!path.IsEmpty()) return path;
  }
  // A document installed beside the program (never one in the current
  // directory, which anybody may have chosen).
  CString folder = connmgr::GetProgramFolder();
  if (folder.IsEmpty()) return CString();
  for (const WCHAR* kind : {u"CHM", u"chm", u"PDF", u"pdf"}) {
    CString path = folder + TitleAsFileName() + u"." + kind;
    if (IsFile(path)) return path;
  }
  return CString();
}

void RemoveHelpDocument() {
  if (!g_helpFile.IsEmpty()) ::DeleteFileW(g_helpFile.GetString());
  if (!g_helpFolder.IsEmpty()) ::RemoveDirectoryW(g_helpFolder.GetString());
  g_helpFile.Empty();
  g_helpFolder.Empty();
}

BOOL OpenHelpDocument(HWND owner, const CString& path) {
  if (path.IsEmpty() || !IsFile(path)) {
    XLogEx(XLOG_DETAIL, u"Dv: CAppMain::OnHelp: The file \"%s\" does not exists!", path.GetString());
    return FALSE;
  }
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, u"open", path.GetString(), nullptr, nullptr, SW_SHOW));
  if (result <= 32) {
    XLogEx(XLOG_ERROR, u"Dv: CAppMain::OnHelp, ShellExecute [%s]: %d.", path.GetString(), static_cast<int>(result));
    return FALSE;
  }
  return TRUE;
}

}  // namespace connmgr::ui
