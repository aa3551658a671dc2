/*
 * Wraps Windows calls for version tests, text conversion, starting programs, shortcuts, dial-up
 * entries, paths, files and resources. Where Windows can report the needed size, a wrapper asks
 * for it, allocates a block and calls again, checking the second answer because the underlying
 * data may change in between. Such a block belongs to the caller and goes back through XRelease.
 * The version tests share GetVersionInfo, which resets the thread's last error on success, so an
 * earlier error has to be read before one of them is called. The only state kept is the cached
 * size of a dial-up entry.
 */
#include "support/XSystem.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/net/Ras.h"
#include "platform/system/Com.h"
#include "platform/system/Shell.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "support/XMemory.h"

// ---- Windows version -------------------------------------------------------

BOOL GetVersionInfo(OSVERSIONINFOW* info) {
  // GetVersionExW identifies the structure by this size and fails if it is not set.
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (!GetVersionExW(info)) {
    XLog(u"GetVersionInfo, GetVersionEx: 0x%x. Very suspicious.", XGetLastError());
    SetLastError(XGetLastError());
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Runs test on the current version. If the version cannot be read, the answer is FALSE for every
// test, so a FALSE from XIsWin9x does not prove that the system is NT.
template <class Test>
BOOL VersionIs(Test test) {
  OSVERSIONINFOW v{};
  return GetVersionInfo(&v) && test(v);
}

}  // namespace

BOOL XIsWin9x() {
  return VersionIs([](const OSVERSIONINFOW& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; });
}
BOOL XIsWinNT() {
  return VersionIs([](const OSVERSIONINFOW& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_NT; });
}
// Version 4.10 exactly, which leaves out Windows 95 (4.0) and Windows Me (4.90).
BOOL XIsWin98() {
  return VersionIs([](const OSVERSIONINFOW& v) {
    return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && v.dwMajorVersion == 4 && v.dwMinorVersion == 10;
  });
}
BOOL XIsWinMe() {
  return VersionIs([](const OSVERSIONINFOW& v) {
    return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           (v.dwMajorVersion > 4 || (v.dwMajorVersion == 4 && v.dwMinorVersion >= 90));
  });
}
BOOL XIsWinNT4OrOlder() {
  return VersionIs([](const OSVERSIONINFOW& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion <= 4; });
}
BOOL XIsWin2000() {
  return VersionIs([](const OSVERSIONINFOW& v) {
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 && v.dwMinorVersion == 0;
  });
}
// Counts 5.1 and up, so 5.2 and 6.0 pass while Windows 2000 (5.0) does not.
BOOL XIsWinXPOrLater() {
  return VersionIs([](const OSVERSIONINFOW& v) {
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1));
  });
}
BOOL XIsWinVistaOrLater() {
  return VersionIs([](const OSVERSIONINFOW& v) { return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5; });
}

// ---- Code pages -------------------------------------------------------------

LPWSTR XMultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text) {
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A length of -1 makes the count include the terminator: "abc" gives 4, and the block gets 5
  // characters. The converted text is therefore terminated without further work.
  int first = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
  if (first == 0) return nullptr;
  LPWSTR block = XAllocChars(static_cast<SIZE_T>(first) + 1);
  if (block == nullptr) return nullptr;
  int second = MultiByteToWideChar(codePage, flags, text, -1, block, first + 1);
  // A differing count is only logged; the result is still used unless the second conversion failed
  // outright.
  if (second != first) XLog(u"MultiByteToWideChar: suspicious state.");
  if (second == 0) {
    platform::LastErrorKeeper keep;
    XRelease(block);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return block;
}

LPSTR XWideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, LPCSTR defaultChar, LPBOOL usedDefault) {
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int first = WideCharToMultiByte(codePage, flags, text, -1, nullptr, 0, defaultChar, nullptr);
  if (first == 0) return nullptr;
  auto* block = static_cast<LPSTR>(XAlloc(static_cast<SIZE_T>(first) + 1));
  if (block == nullptr) return nullptr;
  BOOL used = FALSE;
  // Windows rejects a used-default pointer for CP_UTF8, so null is passed there and the caller's
  // usedDefault receives FALSE. It is written only on success.
  int second = WideCharToMultiByte(codePage, flags, text, -1, block, first + 1, defaultChar,
                                   codePage == CP_UTF8 ? nullptr : &used);
  if (second != first) XLog(u"WideCharToMultiByte: suspicious state.");
  if (second == 0) {
    platform::LastErrorKeeper keep;
    XRelease(block);
    return nullptr;
  }
  if (usedDefault != nullptr) *usedDefault = used;
  SetLastError(ERROR_SUCCESS);
  return block;
}

// ---- Shell ------------------------------------------------------------------

INT_PTR XShellExecute(HWND owner, LPCWSTR commandLine, LPCWSTR directory, INT show) {
  if (commandLine == nullptr) return SE_ERR_FNF;
  std::u16string_view line(commandLine);
  std::u16string_view program, parameters;
  // A quoted program may contain spaces: "C:\a b\x.exe" /s gives the program C:\a b\x.exe and the
  // parameters /s with their leading blank. An opening quote without a closing one is refused.
  if (!line.empty() && line[0] == u'"') {
    std::size_t close = line.find(u'"', 1);
    if (close == std::u16string_view::npos) return SE_ERR_FNF;
    program = line.substr(1, close - 1);
    parameters = line.substr(close + 1);
  } else {
    // Without quotes the program ends at the first space, so a path containing spaces must be
    // quoted. With no space at all, the whole line is the program.
    std::size_t blank = line.find(u' ');
    program = line.substr(0, blank);
    if (blank != std::u16string_view::npos) parameters = line.substr(blank);
  }
  // The views point into the command line and have no terminator of their own, so they are copied
  // before being passed as C strings.
  std::u16string programText(program);
  LPWSTR programBlock = XStrDup(programText.c_str());
  if (programBlock == nullptr) return SE_ERR_OOM;
  std::u16string parameterText(parameters);
  HINSTANCE result = ShellExecuteW(owner, u"open", programBlock, parameterText.c_str(), directory, show);
  XRelease(programBlock);
  return reinterpret_cast<INT_PTR>(result);
}

HRESULT SHCreateShortcut(LPCWSTR linkPath, LPCWSTR description, LPCWSTR target, LPCWSTR arguments,
                         BOOL initializeCom) {
  bool uninitialize = false;
  if (initializeCom) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already initialised on this thread; it still counts as a call that
    // CoUninitialize must balance. Other answers, such as a different threading model, end the
    // function. Without initializeCom, the caller must have COM ready.
    if (hr != S_OK && hr != S_FALSE) return hr;
    uninitialize = true;
  }
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  // From here each step runs only if the previous ones succeeded, so hr ends up holding the first
  // failure.
  if (SUCCEEDED(hr)) hr = link->SetPath(target);
  if (SUCCEEDED(hr) && arguments != nullptr) hr = link->SetArguments(arguments);
  if (SUCCEEDED(hr)) hr = link->SetDescription(description);
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) hr = file->Save(linkPath, TRUE);
  // Both interfaces must be released before CoUninitialize, which may unload the code behind them.
  if (file != nullptr) file->Release();
  if (link != nullptr) link->Release();
  if (uninitialize) CoUninitialize();
  return hr;
}

// ---- Dialogs ----------------------------------------------------------------

BOOL XEnableDlgItem(HWND dialog, int id, BOOL enable) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return FALSE;
  EnableWindow(item, enable);
  return TRUE;
}

// ---- Remote access ------------------------------------------------------------

namespace {
// -1 marks a size not yet determined.
std::atomic<LONG> g_rasEntrySize{-1};
}

LONG XGetRasEntrySize() {
  LONG cached = g_rasEntrySize.load();
  if (cached != -1) return cached;
  LONG size;
  // The order matters, since XIsWinNT is also true on Windows 2000 and XP: the newer systems have
  // to be picked out first.
  if (XIsWinXPOrLater()) size = 5616;
  else if (XIsWin2000()) size = 4048;
  else if (XIsWinNT()) size = 3468;
  else size = 3496;
  g_rasEntrySize = size;  // racing first calls store the same value
  return size;
}

LPVOID XRasGetEntryProperties(LPCWSTR phoneBook, LPCWSTR entryName) {
  DWORD size = 0;
  // Without a buffer this call only asks for the size; ERROR_BUFFER_TOO_SMALL is the usual answer
  // and lets the function go on.
  DWORD result = RasGetEntryPropertiesW(phoneBook, entryName, nullptr, &size, nullptr, nullptr);
  if (result == ERROR_INVALID_USER_BUFFER) {
    if (XIsWin98()) {
      size -= 1;
    } else if (XIsWinNT()) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_USER_BUFFER);
      return nullptr;
    } else if (GetLastError() != ERROR_SUCCESS) {
      return nullptr;
    }
  } else if (result != ERROR_SUCCESS && result != ERROR_BUFFER_TOO_SMALL) {
    SetLastError(result);
    return nullptr;
  }
  auto* entry = static_cast<RASENTRYW*>(XAlloc(size));
  if (entry == nullptr) return nullptr;
  std::memset(entry, 0, size);
  entry->dwSize = size;
  // dwSize describes the structure, not the whole buffer, which may be larger because alternate
  // phone numbers follow the structure. If 5700 bytes are reported on XP, the buffer has 5700 and
  // dwSize is 5616.
  if (XIsWinNT() && static_cast<DWORD>(XGetRasEntrySize()) != size) entry->dwSize = static_cast<DWORD>(XGetRasEntrySize());
  DWORD bufferSize = size;
  result = RasGetEntryPropertiesW(phoneBook, entryName, entry, &bufferSize, nullptr, nullptr);
  if (result != ERROR_SUCCESS) {
    XRelease(entry);
    // RAS functions return their error instead of setting it, so it is copied to the last error
    // here.
    SetLastError(result);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return entry;
}

// ---- Paths and files ------------------------------------------------------------


LPWSTR XGetModuleFileName(HMODULE module) {
  DWORD chars = MAX_PATH + 1;
  for (;;) {
    LPWSTR buffer = XAllocChars(chars);
    if (buffer == nullptr) return nullptr;
    DWORD length = GetModuleFileNameW(module, buffer, chars);
    if (length == 0) {
      platform::LastErrorKeeper keep;
      XRelease(buffer);
      return nullptr;
    }
    // A truncated name is reported as exactly chars, so only a smaller length proves that it fits.
    // The sizes tried are 261, 325, 389 and so on.
    if (length < chars) {
      LPWSTR copy = XStrDup(buffer);
      XRelease(buffer);
      return copy;
    }
    XRelease(buffer);
    chars += 64;
  }
}

// A null name stands for the program's own path. filePart points into the returned block, so it
// may be used only while that block exists.
LPWSTR XGetFullPathName(LPCWSTR name, LPWSTR* filePart) {
  LPWSTR own = nullptr;
  if (name == nullptr) {
    own = XGetModuleFileName(nullptr);
    if (own == nullptr) return nullptr;
    name = own;
  }
  LPWSTR result = nullptr;
  DWORD first = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (first != 0) {
    LPWSTR block = XAllocChars(first + 1);
    if (block != nullptr) {
      DWORD second = GetFullPathNameW(name, first + 1, block, filePart);
      if (second == 0) {
        platform::LastErrorKeeper keep;
        XRelease(block);
      } else if (second > first) {
        XRelease(block);
        SetLastError(static_cast<DWORD>(E_FAIL));
      } else {
        if (second != first && second + 1 != first) XLog(u"GetFullPathName: Suspicious state.");
        result = block;
        SetLastError(ERROR_SUCCESS);
      }
    }
  }
  if (own != nullptr) {
    platform::LastErrorKeeper keep;
    XRelease(own);
  }
  return result;
}

LPWSTR XGetTempPath() {
  DWORD first = GetTempPathW(0, nullptr);
  if (first == 0) return nullptr;
  LPWSTR block = XAllocChars(first + 2);
  if (block == nullptr) return nullptr;
  DWORD second = GetTempPathW(first + 2, block);
  if (second == 0) {
    platform::LastErrorKeeper keep;
    XRelease(block);
    return nullptr;
  }
  // The block holds first + 2 characters, so first + 1 is the longest text that fits beside the
  // terminator. For "C:\Temp\" the answers are 9 and then 8.
  if (second > first + 1) {
    XRelease(block);
    SetLastError(static_cast<DWORD>(E_FAIL));
    return nullptr;
  }
  if (second + 1 != first) XLog(u"GetTempPath: Suspicious state.");
  SetLastError(ERROR_SUCCESS);
  return block;
}

// A directory counts as existing too, and a wildcard pattern counts when something matches it. On
// FALSE the last error separates the cases: 0 means nothing was found, another value means that
// the search itself failed.
BOOL XFileExists(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find != INVALID_HANDLE_VALUE) {
    XFindClose(find);
    return TRUE;
  }
  DWORD error = GetLastError();
  if (error == ERROR_SUCCESS) error = static_cast<DWORD>(E_FAIL);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) error = ERROR_SUCCESS;
  SetLastError(error);
  return FALSE;
}

BOOL XDeleteFile(LPCWSTR path, BOOL clearAttributes) {
  if (clearAttributes) {
    constexpr DWORD kProtecting = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    DWORD attributes = GetFileAttributesW(path);
    // DeleteFileW refuses read-only files, hence the clearing. Failing to clear is only logged,
    // and the deletion decides the result and the last error.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kProtecting) != 0) {
      if (!SetFileAttributesW(path, attributes & ~kProtecting))
        XLog(u"DeleteFile, SetFileAttributes: 0x%x. (Trying to continue.)", XGetLastError());
    }
  }
  return DeleteFileW(path);
}

LPWSTR XExpandEnvironmentStrings(LPCWSTR text) {
  WCHAR probe[1];
  // A one-character buffer is enough to learn the needed count, which includes the terminator.
  DWORD needed = ExpandEnvironmentStringsW(text, probe, 1);
  if (needed == 0) return nullptr;
  LPWSTR block = XAllocChars(needed);
  if (block == nullptr) return nullptr;
  DWORD written = ExpandEnvironmentStringsW(text, block, needed);
  // A count above needed means that a variable grew between the calls and the text did not fit, so
  // the block cannot be used.
  if (written == 0 || written > needed) {
    platform::LastErrorKeeper keep;
    XRelease(block);
    if (written > needed) SetLastError(static_cast<DWORD>(E_FAIL));
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return block;
}

// Search handles have to be closed with FindClose; CloseHandle is not meant for them.
void XFindClose(HANDLE find) {
  platform::LastErrorKeeper keep;
  if (!FindClose(find)) XLog(u"XFindClose, CloseHandle: 0x%x.\n", XGetLastError());
}

// ---- Version resources --------------------------------------------------------------

LPVOID XGetFileVersionInfo(LPCWSTR file, LPDWORD bytes) {
  LPWSTR own = nullptr;
  if (file == nullptr) {
    own = XGetModuleFileName(nullptr);
    if (own == nullptr) return nullptr;
    file = own;
  }
  LPVOID block = nullptr;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size != 0) {
    block = XAlloc(size);
    if (block != nullptr && !GetFileVersionInfoW(file, handle, size, block)) {
      platform::LastErrorKeeper keep;
      XRelease(block);
      block = nullptr;
    }
  }
  if (own != nullptr) {
    platform::LastErrorKeeper keep;
    XRelease(own);
  }
  if (block != nullptr) {
    if (bytes != nullptr) *bytes = size;
    SetLastError(ERROR_SUCCESS);
  }
  return block;
}

LPWSTR XGetVersionInfoString(LPCWSTR file, WORD language, WORD codePage, LPCWSTR valueName) {
  if (valueName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WCHAR key[16];
  // Eight hex digits and a terminator take 9 of the 16 characters: language 0x0409 with code page
  // 1200 gives 040904b0.
  swprintf(key, 16, u"%04x%04x", static_cast<unsigned>(language), static_cast<unsigned>(codePage));
  LPWSTR query = XFormatAlloc2(u"\\StringFileInfo\\%s\\%s", key, valueName);
  if (query == nullptr) return nullptr;
  LPWSTR result = nullptr;
  LPVOID block = XGetFileVersionInfo(file, nullptr);
  if (block != nullptr) {
    LPVOID value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block, query, &value, &chars) || value == nullptr) {
      SetLastError(ERROR_NOT_FOUND);
    } else {
      // The count normally holds the value's terminator, but the file is
      // outside input: the copy is terminated whatever the count says.
      result = XAllocChars(chars + 1);
      if (result != nullptr) {
        // value points into the version block, so the text must be copied before that block is
        // released below.
        std::memcpy(result, value, chars * sizeof(WCHAR));
        result[chars] = 0;
        SetLastError(ERROR_SUCCESS);
      }
    }
    platform::LastErrorKeeper keep;
    XRelease(block);
  }
  platform::LastErrorKeeper keep;
  XRelease(query);
  return result;
}

BOOL XGetFixedFileInfo(LPCWSTR file, VS_FIXEDFILEINFO* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LPVOID block = XGetFileVersionInfo(file, nullptr);
  if (block == nullptr) return FALSE;
  LPVOID root = nullptr;
  UINT length = 0;
  // The path "\" selects the fixed part of the resource. The length check keeps the copy below
  // from reading past a shorter record.
  BOOL ok = VerQueryValueW(block, u"\\", &root, &length) && root != nullptr && length >= sizeof(VS_FIXEDFILEINFO);
  if (ok) {
    std::memcpy(info, root, sizeof(VS_FIXEDFILEINFO));
    SetLastError(ERROR_SUCCESS);
  } else {
    SetLastError(ERROR_NOT_FOUND);
  }
  platform::LastErrorKeeper keep;
  XRelease(block);
  return ok;
}

// ---- String resources -------------------------------------------------------------

const WCHAR* GetStringResourceImage(HMODULE module, UINT id) {
  // Strings are stored in blocks of 16, numbered from 1: id 1000 is in block 1000 / 16 + 1 = 63,
  // at position 1000 % 16 = 8.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING);
  if (resource == nullptr) return nullptr;
  DWORD size = SizeofResource(module, resource);
  if (size == 0) return nullptr;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
  if (bytes == nullptr) return nullptr;

  DWORD offset = 0;
  for (UINT entry = 0;; ++entry) {
    // offset stays at or below size, because a step is added only after it was checked against the
    // rest. The unsigned subtraction therefore cannot wrap.
    if (size - offset < 2) {
      XLogEx(XLOG_WARNING, u"GetStringResourceImage: invalid resources.");
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    WORD count;
    std::memcpy(&count, bytes + offset, sizeof(count));
    if (entry == id % 16) {
      if (2 + 2 * static_cast<DWORD>(count) > size - offset) {
        XLogEx(XLOG_WARNING, u"GetStringResourceImage: invalid resources [2].");
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      // An unused position in a block is stored as a zero length, so an empty string and a missing
      // one look the same and both count as not found.
      if (count == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
      }
      return reinterpret_cast<const WCHAR*>(bytes + offset);
    }
    // One length word plus two bytes per character. The largest count, 65535, gives 131072, which
    // a DWORD holds easily.
    DWORD step = 2 + 2 * static_cast<DWORD>(count);
    if (step > size - offset) {
      XLogEx(XLOG_WARNING, u"GetStringResourceImage: invalid resources [2].");
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    offset += step;
  }
}

LPWSTR XLoadString(HMODULE module, UINT id) {
  const WCHAR* image = GetStringResourceImage(module, id);
  if (image == nullptr) return nullptr;
  WORD count;
  std::memcpy(&count, image, sizeof(count));
  LPWSTR block = XAllocChars(static_cast<SIZE_T>(count) + 1);
  if (block == nullptr) return nullptr;
  // The text starts one character after the length word and has no terminator: "Hi" is stored as
  // 2, H, i and becomes a block of three characters with the terminator at index 2.
  std::memcpy(block, image + 1, count * sizeof(WCHAR));
  block[count] = 0;
  SetLastError(ERROR_SUCCESS);
  return block;
}
