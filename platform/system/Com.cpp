#include "platform/system/Com.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/system/internal/Text.h"

namespace {

struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

// One argument of a desktop entry's Exec key, before the key's value is
// escaped as any string value (EntryValue): in double quotes, with the
// characters reserved inside quotes escaped by a backslash, and a percent
// sign doubled so that it is not taken for a field code (the rules of a
// desktop entry's Exec key).
std::string QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A desktop entry value: one line, backslash and line ends escaped.
std::string EntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

class ShellLink final : public IShellLinkW, public IPersistFile {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetPath(LPCWSTR path) override { return Store(path, path_); }
  HRESULT SetArguments(LPCWSTR arguments) override { return Store(arguments, arguments_); }
  HRESULT SetDescription(LPCWSTR description) override { return Store(description, description_); }

  HRESULT Save(LPCOLESTR fileName, BOOL) override {
    if (fileName == nullptr || path_.empty()) return E_INVALIDARG;
    // Both paths may come in the form the layer hands out ('\' separators,
    // as from GetModuleFileNameW); the entry names the program as the
    // desktop finds it, by its absolute Linux path.
    std::string link = platform::files::NativePath(fileName);
    if (link.empty()) return HRESULT_FROM_WIN32(GetLastError());
    std::string program = platform::files::NativePath(path_.c_str());
    if (program.empty() || program[0] != '/') return E_INVALIDARG;
    std::string stem = link;
    if (stem.size() > 4 && (stem.compare(stem.size() - 4, 4, ".lnk") == 0 || stem.compare(stem.size() - 4, 4, ".LNK") == 0))
      stem.resize(stem.size() - 4);
    std::string target = stem + ".desktop";
    std::size_t slash = stem.find_last_of('/');
    std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);

    std::string exec = QuoteExecArgument(program);
    for (const std::u16string& arg : platform::system::internal::SplitArguments(arguments_))
      exec += " " + QuoteExecArgument(platform::system::internal::Utf8(arg));
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + EntryValue(name) + "\n";
    if (!description_.empty()) entry += "Comment=" + EntryValue(platform::system::internal::Utf8(description_)) + "\n";
    entry += "Exec=" + EntryValue(exec) + "\nX-GNOME-Autostart-enabled=true\n";
    DWORD error = platform::system::internal::WriteFileAtomically(target, entry, 0644);
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
  }

 private:
  static HRESULT Store(LPCWSTR text, std::u16string& field) {
    if (text == nullptr) return E_INVALIDARG;
    field = text;
    return S_OK;
  }
  std::atomic<ULONG> refs_{1};
  std::u16string path_, arguments_, description_;
};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  Apartment& a = t_apartment;
  if (a.count > 0 && a.model != model) return RPC_E_CHANGED_MODE;
  a.model = model;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  auto* link = new ShellLink;
  HRESULT hr = link->QueryInterface(iid, object);
  static_cast<IShellLinkW*>(link)->Release();
  return hr;
}
