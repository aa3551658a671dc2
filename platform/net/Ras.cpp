/*
 * Keeps dial-up entries in a text phone book, with a bracketed section per entry and key=value
 * lines, and converts between those lines and the caller's RASENTRYW. The three Ras calls check
 * their arguments, take the file lock, parse the whole book into a map and work on one section;
 * the set and delete calls then write the whole book back. The lock lasts until the call returns,
 * so an update by one process can't be lost under another's. A single field table drives both
 * directions of the conversion, and the record's dwSize decides which fields take part.
 */
#include "platform/net/Ras.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/files/internal/Utf8.h"
#include "platform/core/LastError.h"
#include "platform/core/Version.h"
#include "platform/registry/Registry.h"
#include "platform/system/internal/Text.h"

namespace {

// Selects the text form of a field in the file: hexadecimal number, escaped UTF-8, dotted address,
// or 32 hex digits. A new kind needs a case in both FillFromSection and SectionFromEntry, or its
// fields are silently skipped.
enum class Kind { Dword, Text, Address, Guid };

// Describes a record member by byte offset, so both converters can copy it with memcpy and test
// whether it lies inside a shorter, older record. The name is the key in the file; changing it
// orphans values already saved.
struct Field {
  const char* name;
  std::size_t offset;
  Kind kind;
  std::size_t chars;  // Text: capacity in characters, terminator included
};

// Skips the type prefix by moving the pointer into the same literal, so the name must have at
// least prefix characters.
constexpr const char* Strip(const char* name, int prefix) { return name + prefix; }

#define WH_DWORD(f) {Strip(#f, 2), offsetof(RASENTRYW, f), Kind::Dword, 0}
#define WH_TEXT(f) {Strip(#f, 2), offsetof(RASENTRYW, f), Kind::Text, sizeof(RASENTRYW::f) / sizeof(WCHAR)}
// Address members keep their full name, as they have no two-letter type prefix to drop.
#define WH_ADDR(f) {#f, offsetof(RASENTRYW, f), Kind::Address, 0}

// Every field but dwSize, in record order; the name in the file drops the
// type prefix ("dwfOptions" -> "fOptions", "szDeviceName" -> "DeviceName").
const Field kFields[] = {
    WH_DWORD(dwfOptions), WH_DWORD(dwCountryID), WH_DWORD(dwCountryCode), WH_TEXT(szAreaCode),
    WH_TEXT(szLocalPhoneNumber), WH_DWORD(dwAlternateOffset), WH_ADDR(ipaddr), WH_ADDR(ipaddrDns),
    WH_ADDR(ipaddrDnsAlt), WH_ADDR(ipaddrWins), WH_ADDR(ipaddrWinsAlt), WH_DWORD(dwFrameSize),
    WH_DWORD(dwfNetProtocols), WH_DWORD(dwFramingProtocol), WH_TEXT(szScript), WH_TEXT(szAutodialDll),
    WH_TEXT(szAutodialFunc), WH_TEXT(szDeviceType), WH_TEXT(szDeviceName), WH_TEXT(szX25PadType),
    WH_TEXT(szX25Address), WH_TEXT(szX25Facilities), WH_TEXT(szX25UserData), WH_DWORD(dwChannels),
    WH_DWORD(dwReserved1), WH_DWORD(dwReserved2), WH_DWORD(dwSubEntries), WH_DWORD(dwDialMode),
    WH_DWORD(dwDialExtraPercent), WH_DWORD(dwDialExtraSampleSeconds), WH_DWORD(dwHangUpExtraPercent),
    WH_DWORD(dwHangUpExtraSampleSeconds), WH_DWORD(dwIdleDisconnectSeconds), WH_DWORD(dwType),
    WH_DWORD(dwEncryptionType), WH_DWORD(dwCustomAuthKey), {"guidId", offsetof(RASENTRYW, guidId), Kind::Guid, 0},
    WH_TEXT(szCustomDialDll), WH_DWORD(dwVpnStrategy), WH_DWORD(dwfOptions2), WH_DWORD(dwfOptions3),
    WH_TEXT(szDnsSuffix), WH_DWORD(dwTcpWindowSize), WH_TEXT(szPrerequisitePbk), WH_TEXT(szPrerequisiteEntry),
    WH_DWORD(dwRedialCount), WH_DWORD(dwRedialPause),
};

#undef WH_DWORD
#undef WH_TEXT
#undef WH_ADDR

// Record sizes in bytes, in ascending order of Windows version. They are compared with dwSize, so
// they must match the layouts callers were built with.
constexpr DWORD kSizeNt4 = 3468, kSize9x = 3496, kSize2000 = 4048, kSizeXp = 5616;

// A caller may pass the record of an older version but not of a newer one. When the running
// version is Windows 2000, 3468, 3496 and 4048 pass and 5616 is refused.
bool IsAcceptedSize(DWORD size) {
  DWORD running = platform::net::RasEntrySizeForRunningVersion();
  for (DWORD s : {kSizeNt4, kSize9x, kSize2000, kSizeXp})
    if (size == s && s <= running) return true;
  return false;
}

// If the version query fails the answer is false, which gives callers the NT-style error codes.
bool IsWin9x() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

using Section = std::vector<std::pair<std::string, std::string>>;
using PhoneBook = std::map<std::string, Section>;

// Keeps a value on one line, since the reader splits the file at line ends. The backslash itself
// must be doubled: C:\new is stored as C:\\new, otherwise Unescape would read \n as a line end.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Reverses Escape. An unknown escape yields the character after the backslash, and a lone
// backslash at the end of the text is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Utf8(std::u16string_view text) { return platform::system::internal::Utf8(text); }

// A phone book file, locked for the whole read-modify-write.
class LockedPhoneBook {
 public:
  explicit LockedPhoneBook(std::string path) : path_(std::move(path)) {
    // With fd_ left at -1, Locked() is false and the Ras calls return ERROR_CANNOT_OPEN_PHONEBOOK.
    if (path_.empty()) return;  // not locked
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    // The lock is on a companion file, not the phone book, so it does not depend on the phone book
    // existing or staying the same file when it is rewritten. The companion is left in place
    // afterwards.
    fd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits for as long as another holder keeps the lock; readers take it exclusively too.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~LockedPhoneBook() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool Locked() const { return fd_ >= 0; }

  // Reads the file; false when it does not exist.
  bool Read(PhoneBook& book) const {
    std::ifstream in(path_);
    if (!in) return false;
    std::string line, current;
    bool inSection = false;
    while (std::getline(in, line)) {
      // Accepts files with Windows line ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        current = Unescape(line.substr(1, line.size() - 2));
        // Creates the section even if no keys follow, so an empty entry is still found and
        // survives a rewrite. A repeated header adds its lines to the same section.
        book[current];
        inSection = true;
      } else if (inSection) {
        std::size_t eq = line.find('=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // and lines before the first header, are dropped and vanish at the next write.
        if (eq != std::string::npos) book[current].emplace_back(line.substr(0, eq), Unescape(line.substr(eq + 1)));
      }
    }
    return true;
  }

  // Writes the sections sorted by name, with keys in their stored order. Keys go out unescaped,
  // which suits the plain field names of the table.
  DWORD Write(const PhoneBook& book) const {
    std::ostringstream out;
    for (const auto& [name, section] : book) {
      out << '[' << Escape(name) << "]\n";
      for (const auto& [key, value] : section) out << key << '=' << Escape(value) << '\n';
      out << '\n';
    }
    return platform::system::internal::WriteFileAtomically(path_, out.str(), 0600);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Null and empty both select the default book, whose path can itself be empty; the lock then fails
// and the call with it.
std::string PhoneBookPath(LPCWSTR phoneBook) {
  if (phoneBook == nullptr || *phoneBook == 0) return platform::net::DefaultPhoneBookPath();
  return Utf8(phoneBook);
}

// Entry names follow the Windows rules: not empty, at most RAS_MaxEntryName
// characters, no control characters, not starting with a dot.
bool IsValidEntryName(LPCWSTR name) {
  if (name == nullptr || *name == 0 || *name == u'.') return false;
  std::size_t n = 0;
  for (const WCHAR* p = name; *p; ++p, ++n)
    if (*p < 0x20 || n >= RAS_MaxEntryName) return false;
  return true;
}

// Copies the stored values into the record. Keys not in the table are ignored, a field that would
// end past size is skipped, and for a repeated key the last valid value wins. The caller must have
// zeroed the record, because fields without a stored value are not touched.
void FillFromSection(const Section& section, RASENTRYW* entry, DWORD size) {
  auto* base = reinterpret_cast<BYTE*>(entry);
  for (const auto& [key, value] : section) {
    for (const Field& f : kFields) {
      if (key != f.name) continue;
      switch (f.kind) {
        case Kind::Dword:
          if (f.offset + sizeof(DWORD) <= size) {
            // Base 0 reads the 0x form that SectionFromEntry writes, and also decimal typed by
            // hand; a leading 0 means octal.
            DWORD v = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
            std::memcpy(base + f.offset, &v, sizeof v);
          }
          break;
        case Kind::Text:
          if (f.offset + f.chars * sizeof(WCHAR) <= size) {
            // Cuts the text to one character less than the capacity, so the zero fill below always
            // leaves a terminator.
            std::u16string text = platform::detail::FromUtf8Lenient(value).substr(0, f.chars - 1);
            auto* dest = reinterpret_cast<WCHAR*>(base + f.offset);
            std::memset(dest, 0, f.chars * sizeof(WCHAR));
            std::memcpy(dest, text.data(), text.size() * sizeof(WCHAR));
          }
          break;
        case Kind::Address:
          if (f.offset + sizeof(RASIPADDR) <= size) {
            unsigned a = 0, b = 0, c = 0, d = 0;
            if (std::sscanf(value.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
              RASIPADDR ip{static_cast<BYTE>(a), static_cast<BYTE>(b), static_cast<BYTE>(c), static_cast<BYTE>(d)};
              std::memcpy(base + f.offset, &ip, sizeof ip);
            }
          }
          break;
        case Kind::Guid:
          if (f.offset + sizeof(GUID) <= size) {
            GUID g{};
            // Takes two digits per byte; a short value leaves the remaining bytes zero.
            for (std::size_t i = 0; i < sizeof g && 2 * i + 1 < value.size(); ++i)
              reinterpret_cast<BYTE*>(&g)[i] = static_cast<BYTE>(std::stoul(value.substr(2 * i, 2), nullptr, 16));
            std::memcpy(base + f.offset, &g, sizeof g);
          }
          break;
      }
    }
  }
}

// Builds the section in table order from the fields that fit in size. Zero and empty values are
// written too. As an example, a DWORD of 115200 becomes 0x1c200.
Section SectionFromEntry(const RASENTRYW* entry, DWORD size) {
  Section section;
  const auto* base = reinterpret_cast<const BYTE*>(entry);
  char text[64];
  for (const Field& f : kFields) {
    switch (f.kind) {
      case Kind::Dword:
        if (f.offset + sizeof(DWORD) <= size) {
          DWORD v;
          std::memcpy(&v, base + f.offset, sizeof v);
          std::snprintf(text, sizeof text, "0x%x", v);
          section.emplace_back(f.name, text);
        }
        break;
      case Kind::Text:
        if (f.offset + f.chars * sizeof(WCHAR) <= size) {
          std::u16string value;
          // Bounded by the capacity, so an array without a terminator is not read past its end.
          for (std::size_t i = 0; i < f.chars; ++i) {
            WCHAR c;
            std::memcpy(&c, base + f.offset + i * sizeof(WCHAR), sizeof c);
            if (c == 0) break;
            value += c;
          }
          section.emplace_back(f.name, Utf8(value));
        }
        break;
      case Kind::Address:
        if (f.offset + sizeof(RASIPADDR) <= size) {
          RASIPADDR ip;
          std::memcpy(&ip, base + f.offset, sizeof ip);
          std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip.a, ip.b, ip.c, ip.d);
          section.emplace_back(f.name, text);
        }
        break;
      case Kind::Guid:
        if (f.offset + sizeof(GUID) <= size) {
          std::string hex;
          // Bytes go out in memory order, so on a little-endian machine a Data1 of 0x12345678
          // starts the text as 78563412, unlike the usual GUID notation.
          for (std::size_t i = 0; i < sizeof(GUID); ++i) {
            std::snprintf(text, sizeof text, "%02x", base[f.offset + i]);
            hex += text;
          }
          section.emplace_back(f.name, hex);
        }
        break;
    }
  }
  return section;
}

}  // namespace

DWORD RasGetEntryPropertiesW(LPCWSTR phoneBook, LPCWSTR entryName, RASENTRYW* entry, LPDWORD entrySize,
                             LPBYTE, LPDWORD devInfoSize) {
  if (entrySize == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD needed = platform::net::RasEntrySizeForRunningVersion();
  // The buffer must hold the running version's full record even when dwSize names an older one. A
  // null entry is the way to ask for the size.
  if (entry == nullptr || *entrySize < needed) {
    if (IsWin9x()) {
      OSVERSIONINFOW v{};
      v.dwOSVersionInfoSize = sizeof(v);
      GetVersionExW(&v);
      // Version 4.10 reports 3497 instead of 3496. A buffer of 3497 bytes is then accepted, but
      // dwSize must still be 3496.
      bool win98 = v.dwMajorVersion == 4 && v.dwMinorVersion == 10;
      *entrySize = win98 ? needed + 1 : needed;  // Windows 98 reports one byte too many
      return ERROR_INVALID_USER_BUFFER;
    }
    *entrySize = needed;
    return ERROR_BUFFER_TOO_SMALL;
  }
  // The record's own size may never reach past the buffer the caller has.
  if (!IsAcceptedSize(entry->dwSize) || entry->dwSize > *entrySize) return ERROR_INVALID_SIZE;
  if (!IsValidEntryName(entryName)) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;

  LockedPhoneBook file(PhoneBookPath(phoneBook));
  PhoneBook book;
  if (!file.Locked() || !file.Read(book)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  auto it = book.find(Utf8(entryName));
  if (it == book.end()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;

  DWORD size = entry->dwSize;
  // Clears everything after dwSize, which must be the first member, so fields missing from the
  // file come back as zero or empty.
  std::memset(reinterpret_cast<BYTE*>(entry) + sizeof(DWORD), 0, size - sizeof(DWORD));
  FillFromSection(it->second, entry, size);
  if (devInfoSize != nullptr) *devInfoSize = 0;
  return ERROR_SUCCESS;
}

DWORD RasSetEntryPropertiesW(LPCWSTR phoneBook, LPCWSTR entryName, const RASENTRYW* entry, DWORD entrySize,
                             LPBYTE, DWORD) {
  if (entry == nullptr) return ERROR_INVALID_PARAMETER;
  if (!IsAcceptedSize(entry->dwSize) || entrySize < entry->dwSize) return ERROR_INVALID_SIZE;
  if (!IsValidEntryName(entryName)) return ERROR_INVALID_NAME;
  LockedPhoneBook file(PhoneBookPath(phoneBook));
  if (!file.Locked()) return ERROR_CANNOT_OPEN_PHONEBOOK;
  PhoneBook book;
  // The result is ignored because a missing file just leaves the book empty, and the write below
  // then creates it.
  file.Read(book);
  // Replaces the whole section rather than merging, so saving a shorter record drops fields that a
  // longer one had stored.
  book[Utf8(entryName)] = SectionFromEntry(entry, entry->dwSize);
  DWORD error = file.Write(book);
  return error == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_CANNOT_OPEN_PHONEBOOK;
}

DWORD RasDeleteEntryW(LPCWSTR phoneBook, LPCWSTR entryName) {
  if (!IsValidEntryName(entryName)) return ERROR_INVALID_NAME;
  LockedPhoneBook file(PhoneBookPath(phoneBook));
  PhoneBook book;
  if (!file.Locked() || !file.Read(book)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  // An unknown name returns before the write, leaving the file as it was.
  if (book.erase(Utf8(entryName)) == 0) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  return file.Write(book) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_CANNOT_OPEN_PHONEBOOK;
}

namespace platform::net {

// The 9x platform is tested before the version numbers because both families use major version 4:
// 4.10 would otherwise get the NT 4 size. Version 5.0 gives 4048, 5.1 and later 5616, and a failed
// query gives the largest size.
DWORD RasEntrySizeForRunningVersion() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  if (!GetVersionExW(&v)) return kSizeXp;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return kSize9x;
  if (v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1)) return kSizeXp;
  if (v.dwMajorVersion == 5) return kSize2000;
  return kSizeNt4;
}

std::string DefaultPhoneBookPath() {
  std::string root = platform::registry::RootDirectory();
  return root.empty() ? std::string() : root + "/rasphone.pbk";  // no home: no phone book
}

}  // namespace platform::net
