// Path forms, the temporary folder, environment expansion and special folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/internal/Paths.h"
#include "platform/files/internal/Utf8.h"

// POSIX's own environment array, a null-terminated list of "NAME=value" strings. LookupVariable
// walks it directly because getenv matches a name only in its exact case.
extern char** environ;

namespace platform::files {
namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// An unset HOME and an empty one both give the root, so callers can append to the result without
// testing it.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// The fallback is appended straight to Home(), so it has to begin with a slash: with HOME=/home/u
// and XDG_CONFIG_HOME unset, "/.config" gives /home/u/.config.
std::string XdgDir(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // The XDG rules ignore a relative value.
  if (v && v[0] == '/') return v;
  return Home() + fallback;
}

// Copies text with terminator when it fits; the lengths Windows returns.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD chars) {
  // The two results cannot be confused: a successful copy returns less than chars, a short buffer
  // gets a number greater than chars. For the 5 units of "\tmp\", a buffer of 6 is filled and
  // returns 5, while a buffer of 5 stays untouched and returns 6.
  if (!buffer || chars < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// Creates the path one prefix at a time from the top, so /a/b calls mkdir for /a and then for
// /a/b. In the last round find returns npos, which makes substr take the whole path and then ends
// the loop. On failure errno still holds mkdir's reason, which SHGetFolderPathW reads.
bool MakeDirectories(const std::string& dir) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    std::string part = dir.substr(0, pos);
    if (part.empty()) continue;
    // EEXIST has to pass, since the upper levels usually exist already.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

// Turns a Windows path into one for POSIX calls. Its refusals return an empty string with the last
// error set, so callers test for empty. Dot parts stay as they are; FullPath is the function that
// resolves them.
std::string NativePath(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::u16string p(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  // This test must come before the one for two leading separators, which would also match the
  // "\\?\" prefix and refuse the path. "\\?\C:\dir" loses its prefix here and its drive below, and
  // ends as /dir.
  if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == u'?' && IsSep(p[3])) {
    p.erase(0, 4);
  } else if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
    // "\\.\NAME" reaches only a device opener; "\\server\share" has no meaning here.
    SetLastError(p.size() >= 3 && p[2] == u'.' ? ERROR_FILE_NOT_FOUND : ERROR_BAD_PATHNAME);
    return {};
  }
  // All drives share one root: C:\x and D:\x both become /x, and C:x becomes the relative x. A
  // bare C: turns into "." because an empty result would read as a failure.
  if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == u':') {
    p.erase(0, 2);
    if (p.empty()) p = u".";
  }
  for (auto& c : p) {
    if (c == u'\\') c = u'/';
  }
  auto utf8 = platform::detail::ToUtf8(p);
  if (!utf8 || utf8->find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  return *utf8;
}

// Swaps the separators and adds no drive letter, so /tmp/a becomes \tmp\a. NativePath turns that
// back into /tmp/a.
std::u16string WindowsPath(const std::string& nativePath) {
  std::u16string p = platform::detail::FromUtf8Lenient(nativePath);
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  return p;
}

// Returns the new folder in Windows form with a closing backslash, or an empty string with the
// last error set.
std::u16string CreatePrivateTempFolder(std::u16string_view prefix) {
  // A separator in the prefix would move the folder out of the temporary directory into some other
  // one, so both kinds are refused.
  if (prefix.find_first_of(u"\\/") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::optional<std::string> utf8 = platform::detail::ToUtf8(prefix);
  if (!utf8) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::string name = internal::TempDirectory() + "/" + *utf8 + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated copy of
  // the name.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back(0);
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(buffer.data()) == nullptr) {
    platform::SetLastErrorFromErrno(errno);
    return {};
  }
  std::u16string path = WindowsPath(buffer.data());
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}

namespace internal {

// A TMPDIR that is not absolute is ignored in favour of /tmp. Trailing slashes are cut so that
// callers can add their own, but a lone "/" is kept.
std::string TempDirectory() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && t[0] == '/') ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The folder must come without CSIDL_FLAG_CREATE, since the flag would make it miss the cases and
// give nullopt.
std::optional<std::string> SpecialFolder(int folder) {
  switch (folder) {
    case CSIDL_LOCAL_APPDATA: return XdgDir("XDG_DATA_HOME", "/.local/share");
    case CSIDL_APPDATA: return XdgDir("XDG_CONFIG_HOME", "/.config");
    case CSIDL_STARTUP: return XdgDir("XDG_CONFIG_HOME", "/.config") + "/autostart";
    default: return std::nullopt;
  }
}

// Case-insensitive lookup first by exact name, then ignoring case, then the
// variables the layer supplies.
std::optional<std::u16string> LookupVariable(std::u16string_view name) {
  auto utf8 = platform::detail::ToUtf8(name);
  // An empty name or one holding "=" cannot name a variable. This is also what leaves "%%"
  // unchanged in ExpandEnvironmentStringsW.
  if (!utf8 || utf8->empty() || utf8->find('=') != std::string::npos) return std::nullopt;
  if (const char* v = std::getenv(utf8->c_str())) return platform::detail::FromUtf8Lenient(v);
  std::u16string folded = platform::detail::FoldCase(name);
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    if (platform::detail::FoldCase(platform::detail::FromUtf8Lenient(std::string_view(*e, eq - *e))) == folded) {
      return platform::detail::FromUtf8Lenient(eq + 1);
    }
  }
  // These defaults come last so that a variable set in the real environment, in whatever case,
  // wins over them.
  if (folded == u"TEMP" || folded == u"TMP") return WindowsPath(TempDirectory());
  if (folded == u"USERPROFILE") return WindowsPath(Home());
  if (folded == u"APPDATA") return WindowsPath(*SpecialFolder(CSIDL_APPDATA));
  if (folded == u"LOCALAPPDATA") return WindowsPath(*SpecialFolder(CSIDL_LOCAL_APPDATA));
  return std::nullopt;
}

// Makes a name absolute and resolves "." and ".." purely on the text, without looking at the disk.
// With the working directory /home/u, "C:..\x\" loses its drive, starts from the parts home and u,
// drops u for the "..", adds x and returns "\home\x\".
std::u16string FullPath(std::u16string_view name) {
  std::u16string p(name);
  if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == u'?' && IsSep(p[3])) p.erase(0, 4);
  bool absolute = false;
  if (p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == u':') {
    p.erase(0, 2);
    absolute = !p.empty() && IsSep(p[0]);
  } else {
    absolute = !p.empty() && IsSep(p[0]);
  }
  bool trailingSep = !p.empty() && IsSep(p.back());
  std::vector<std::u16string> parts;
  auto push = [&](std::u16string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = start;
      while (end < text.size() && !IsSep(text[end])) ++end;
      std::u16string_view part = text.substr(start, end - start);
      if (part == u"..") {
        // A ".." at the root has nothing to remove and is dropped.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.emplace_back(part);
      }
      start = end + 1;
    }
  };
  // The working directory must be pushed before the name so that leading ".." parts can climb out
  // of it.
  if (!absolute) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) push(platform::detail::FromUtf8Lenient(cwd));
  }
  push(p);
  std::u16string out;
  for (const auto& part : parts) out += u"\\" + part;
  // Without parts the result would be empty, so the root is written as one backslash. Otherwise a
  // closing separator survives only if the name had one.
  if (out.empty() || trailingSep) out += u'\\';
  return out;
}

}  // namespace internal
}  // namespace platform::files

using namespace platform::files;

DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferChars, LPWSTR buffer, LPWSTR* filePart) {
  if (!name || !*name) {
    SetLastError(name ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full = internal::FullPath(name);
  DWORD result = CopyOut(full, buffer, bufferChars);
  // CopyOut returns less than bufferChars after a copy, but a null buffer with a large count would
  // pass that test too, hence the check of buffer. filePart points into the caller's buffer, is
  // null when the path ends in a backslash, and is left alone when nothing was copied.
  if (result < bufferChars && buffer && filePart) {
    std::size_t slash = full.rfind(u'\\');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return result;
}

DWORD GetTempPathW(DWORD bufferChars, LPWSTR buffer) {
  std::u16string dir = WindowsPath(internal::TempDirectory());
  if (dir.empty() || dir.back() != u'\\') dir += u'\\';
  return CopyOut(dir, buffer, bufferChars);
}

// Replaces %NAME% in one pass, so percent signs inside a value are not expanded again. The return
// value counts the terminator whether or not the text fitted, unlike CopyOut's. If TEMP resolves
// to \tmp, "%TEMP%\a%" becomes "\tmp\a%" and returns 8.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD bufferChars) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in(source);
  std::u16string out;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != u'%') {
      out += in[i++];
      continue;
    }
    std::size_t close = in.find(u'%', i + 1);
    // A percent sign without a partner is plain text, as is all that follows it.
    if (close == std::u16string_view::npos) {
      out += in.substr(i);
      break;
    }
    auto value = internal::LookupVariable(in.substr(i + 1, close - i - 1));
    if (value) {
      out += *value;
    } else {
      // An unknown name stays in the text with both its percent signs, and the scan goes on after
      // the second one.
      out += in.substr(i, close - i + 1);
    }
    i = close + 1;
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (buffer && bufferChars >= needed) {
    std::memcpy(buffer, out.data(), out.size() * sizeof(WCHAR));
    buffer[out.size()] = 0;
  }
  return needed;
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD flags, LPWSTR path) {
  if (!path || flags > SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  auto dir = internal::SpecialFolder(folder & ~CSIDL_FLAG_CREATE);
  if (!dir) return E_INVALIDARG;
  // The folder is created only on request. MakeDirectories runs last in this condition so that
  // errno is still its own on the next line.
  if ((folder & CSIDL_FLAG_CREATE) && !MakeDirectories(*dir)) {
    return HRESULT_FROM_WIN32(platform::WinErrorFromErrno(errno));
  }
  std::u16string text = WindowsPath(*dir);
  // The caller passes no size, so path must have room for MAX_PATH units; this check keeps the
  // text and its terminator within that.
  if (text.size() + 1 > MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(path, text.data(), text.size() * sizeof(WCHAR));
  path[text.size()] = 0;
  return S_OK;
}
