// COM, as far as the programs use it: per-thread initialisation and the shell
// link object that writes start-up shortcuts.
//
// On Linux: CoInitializeEx keeps an apartment model and a count per thread, so
// the results follow Windows (S_OK first, S_FALSE again in the same model,
// RPC_E_CHANGED_MODE in the other). The only creatable class is the shell link
// (CLSID_ShellLink); saving it writes an XDG desktop entry (".desktop") in
// place of the Windows ".lnk" file: a link path ending in ".lnk" is saved with
// that extension replaced, so a link in the start-up folder (the XDG autostart
// folder) starts the program at log-in. Both the link's path and the target
// may be given in either path form (platform/files/Files.h); the entry's Exec
// key names the target by its absolute Linux path, each argument quoted and
// escaped by the rules of a desktop entry's Exec key, so the desktop starts it
// whatever characters its name holds. A target that is not an absolute path
// fails Save with E_INVALIDARG. The file is written atomically, mode 0644;
// Save fails when the folder does not exist. Interfaces carry
// only the methods the programs call.
#pragma once

#include <string>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCOLESTR = const WCHAR*;

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define CLSCTX_INPROC_SERVER 0x1u
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IShellLinkW : IUnknown {
  virtual HRESULT SetPath(LPCWSTR path) = 0;
  virtual HRESULT SetArguments(LPCWSTR arguments) = 0;
  virtual HRESULT SetDescription(LPCWSTR description) = 0;

 protected:
  ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;

 protected:
  ~IPersistFile() = default;
};

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Creates CLSID_ShellLink (IID_IUnknown, IID_IShellLinkW or IID_IPersistFile);
// CO_E_NOTINITIALIZED on a thread without COM, REGDB_E_CLASSNOTREG for any
// other class, E_NOINTERFACE for another interface.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
