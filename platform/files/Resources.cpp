// Resource modules, resource lookup, string and version resources, and the
// module calls of Files.h (GetModuleHandleW, GetModuleFileNameW).
#include "platform/files/Resources.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/CString.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/ResourceImage.h"
#include "platform/files/internal/Utf8.h"

namespace platform::files {
namespace {

// Keys are compared as ResourceKey values built from a WORD, so these are plain numbers and not
// the pointer-shaped RT_VERSION and RT_STRING macros.
constexpr WORD kRtVersion = 16;
constexpr WORD kRtString = 6;

// For a loaded file `image` points into `storage`, which frees the bytes with the module; for the
// program `storage` stays null and `image` points at the registered bytes, which are not copied.
// Entry offsets count from `image`.
struct Module {
  std::string path;                  // native path; empty for the program
  std::unique_ptr<BYTE[]> storage;   // a loaded file's bytes
  const BYTE* image = nullptr;
  std::size_t size = 0;
  std::vector<ResourceEntry> entries;
};

// The lock guards both the program's module and the map. A loaded module's key is the address of
// its own Module object, so two live modules can't share a handle, and the unique_ptr keeps that
// address fixed while the map changes.
struct ModuleTable {
  std::mutex lock;
  Module program;
  bool programRegistered = false;
  std::map<HMODULE, std::unique_ptr<Module>> loaded;
};

// Built on first use, so a registration that runs before main finds it, and never deleted, so
// resource pointers and handles still work while static destructors run.
ModuleTable& Modules() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// The program's module handle: an address of ours, never a loaded module's.
HMODULE ProgramHandle() { return reinterpret_cast<HMODULE>(&Modules().program); }

// Caller holds the table lock.
Module* Find(HMODULE handle) {
  ModuleTable& t = Modules();
  // Null and the program's handle both mean the program; it is never in `loaded`, so it has to be
  // answered before the search.
  if (!handle || handle == ProgramHandle()) return &t.program;
  auto it = t.loaded.find(handle);
  return it == t.loaded.end() ? nullptr : it->second.get();
}

std::string ProgramPath() {
  // A path may be longer than PATH_MAX: readlink cuts it to the buffer
  // without saying so, so the buffer grows until the answer leaves room.
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // A failed readlink gives an empty path, which GetModuleFileNameW reports as
    // ERROR_GEN_FAILURE.
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return buf.substr(0, static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// A value below 0x10000 is an id stored in the pointer itself and must not be dereferenced:
// MAKEINTRESOURCEW(6) is the address 6 and becomes the WORD 6. Anything else is taken as text.
ResourceKey KeyOf(LPCWSTR key) {
  if (IS_INTRESOURCE(key)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(key));
  return NormalizeKey(key);
}

// Scans in stored order, so the first match wins. `error` is written only on failure, and the
// result points into m.entries, which must therefore stay unchanged for as long as the module
// lives.
const ResourceEntry* Lookup(const Module& m, const ResourceKey& type, const ResourceKey& name, DWORD& error) {
  if (m.entries.empty()) {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return nullptr;
  }
  // Remembers whether the type turned up at all, which decides between the two not-found errors
  // after the loop.
  bool typeSeen = false;
  for (const auto& e : m.entries) {
    if (e.type != type) continue;
    typeSeen = true;
    if (e.name == name) return &e;
  }
  error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

// Reads a resource image file; the error to report when it cannot.
std::unique_ptr<Module> LoadModuleFile(const std::string& path, DWORD& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT || errno == ENOTDIR ? ERROR_MOD_NOT_FOUND : platform::WinErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st;
  // Opening a directory for reading succeeds on Linux, so the kind of file is checked on the open
  // descriptor before its size is used.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  auto m = std::make_unique<Module>();
  m->path = path;
  m->size = static_cast<std::size_t>(st.st_size);
  // With nothrow a huge file size ends in ERROR_NOT_ENOUGH_MEMORY instead of an exception that
  // would leave the descriptor open.
  m->storage.reset(new (std::nothrow) BYTE[m->size ? m->size : 1]);
  if (!m->storage) {
    ::close(fd);
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  std::size_t done = 0;
  // A read may return less than asked or be interrupted by a signal, so it repeats until the size
  // from fstat is reached. An error or an early end of file leaves `done` short, and the file is
  // then refused as a bad image without being parsed.
  while (done < m->size) {
    ssize_t n = ::read(fd, m->storage.get() + done, m->size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  m->image = m->storage.get();
  std::string why;
  auto entries = done == m->size ? ParseResourceImage(m->image, m->size, why) : std::nullopt;
  if (!entries) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  m->entries = std::move(*entries);
  return m;
}

// Looks for a bare name beside the program first: with the program at /opt/app/run, "de.dll" is
// tried as /opt/app/de.dll. If nothing exists there, or the name has a separator or drive colon,
// the converted path is used as given.
std::string ResolveLibraryPath(LPCWSTR path) {
  std::u16string wide(path);
  if (!wide.empty() && wide.find_first_of(u"\\/:") == std::u16string::npos) {
    std::string exe = ProgramPath();
    std::string beside = exe.substr(0, exe.rfind('/') + 1) + NativePath(path);
    if (::access(beside.c_str(), F_OK) == 0) return beside;
  }
  return NativePath(path);
}

// Both paths go through realpath, so symbolic links and relative spellings of the program's file
// still match. A file that doesn't exist makes realpath fail and counts as not the program.
bool IsProgramFile(const std::string& native) {
  char a[PATH_MAX], b[PATH_MAX];
  std::string exe = ProgramPath();
  return ::realpath(native.c_str(), a) && ::realpath(exe.c_str(), b) && std::strcmp(a, b) == 0;
}

// Copies the version record of a file into `out`; false with the last error.
bool VersionRecord(LPCWSTR path, std::vector<BYTE>& out) {
  std::string native = NativePath(path);
  if (native.empty()) return false;
  std::unique_ptr<Module> loaded;
  const Module* m = nullptr;
  // Held to the end because the program's entries and image are read below; LoadModuleFile doesn't
  // take this lock, so calling it here can't deadlock.
  std::lock_guard<std::mutex> guard(Modules().lock);
  if (IsProgramFile(native)) {
    m = &Modules().program;
  } else {
    DWORD error = ERROR_SUCCESS;
    loaded = LoadModuleFile(native, error);
    if (!loaded) {
      // The loader speaks of modules, but the version calls promise ERROR_FILE_NOT_FOUND for a
      // missing file.
      SetLastError(error == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
      return false;
    }
    m = loaded.get();
  }
  DWORD error = ERROR_SUCCESS;
  const ResourceEntry* e = Lookup(*m, ResourceKey(kRtVersion), ResourceKey(WORD{1}), error);
  if (!e) {
    // Whatever Lookup found missing (resources, type or id 1), the version calls report one error
    // for "no version".
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (!IsValidVersionRecord(m->image + e->offset, e->size)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return false;
  }
  // Copied out because a loaded module, and its bytes with it, is destroyed on return.
  out.assign(m->image + e->offset, m->image + e->offset + e->size);
  return true;
}

// Reads a little-endian word byte by byte, so `p` needs no alignment: 34 12 gives 0x1234.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// One VS_VERSIONINFO node within [node, end).
struct VersionNode {
  std::size_t length = 0;
  std::u16string key;
  const BYTE* value = nullptr;
  std::size_t valueLength = 0;  // as stored: characters for text, bytes else
  std::size_t valueBytes = 0;
  // Start of the first child, rounded up to 4 bytes; equal to `end` when the node has none.
  const BYTE* children = nullptr;
  const BYTE* end = nullptr;
};

// A node is three words (length, value length, type), a zero-terminated UTF-16 key, padding, the
// value, padding, then child nodes. Padding counts from `base`, the start of the record, not from
// the memory address. For a root with the key VS_VERSION_INFO, the header and key take 6 + 32 = 38
// bytes, the value starts at 40, and after 52 bytes of value the children start at 92.
bool ReadNode(const BYTE* node, const BYTE* limit, const BYTE* base, VersionNode& out) {
  if (limit - node < 6) return false;
  out.length = Word(node);
  out.valueLength = Word(node + 2);
  bool text = Word(node + 4) == 1;
  // A length of at least 6 also makes the sibling loops move forward; a zero length would keep
  // them on the same node for ever.
  if (out.length < 6 || static_cast<std::size_t>(limit - node) < out.length) return false;
  out.end = node + out.length;
  const BYTE* p = node + 6;
  out.key.clear();
  for (;;) {
    // The key's terminator must lie inside the node, otherwise the loop would run into the bytes
    // that follow.
    if (out.end - p < 2) return false;
    WORD c = Word(p);
    p += 2;
    if (!c) break;
    out.key += static_cast<char16_t>(c);
  }
  auto align = [&](const BYTE* q) { return base + ((q - base + 3) & ~static_cast<std::ptrdiff_t>(3)); };
  p = align(p);
  // Text values give their length in UTF-16 units, others in bytes.
  out.valueBytes = text ? out.valueLength * 2 : out.valueLength;
  // Rounding up can put `p` beyond the end, so that is tested before the subtraction, whose result
  // would turn into a huge unsigned number.
  if (p > out.end || static_cast<std::size_t>(out.end - p) < out.valueBytes) return false;
  out.value = p;
  out.children = align(p + out.valueBytes);
  // A node need not include the padding after its value: one that ends at offset 38 would get
  // children at 40, so they are pulled back to the end and the node has none.
  if (out.children > out.end) out.children = out.end;
  return true;
}

// Every node of a version record lies inside its parent and the record inside
// `size` bytes, so VerQueryValueW, which gets no size, stays inside it.
bool CheckNode(const BYTE* node, const BYTE* limit, const BYTE* base, int depth) {
  VersionNode n;
  // Bounds the recursion, since a record could nest nodes deeply; the root has depth 0, and depth
  // 17 is refused.
  if (depth > 16 || !ReadNode(node, limit, base, n)) return false;
  const BYTE* child = n.children;
  // A tail shorter than a node header is taken as padding, just as in VerQueryValueW's loop; the
  // two must agree on which nodes exist.
  while (child + 6 <= n.end) {
    if (!CheckNode(child, n.end, base, depth + 1)) return false;
    VersionNode c;
    // Can't fail, as CheckNode has just read the same node with the same limits; it is read again
    // for its end.
    ReadNode(child, n.end, base, c);
    child = base + ((c.end - base + 3) & ~static_cast<std::ptrdiff_t>(3));
  }
  return true;
}

// CString::LoadString's loader: an empty string counts as missing, as there.
bool LoadStringForCString(HINSTANCE module, UINT id, std::u16string& text);

// Installed when this file is linked, which every program with resources does.
[[maybe_unused]] const bool kStringLoaderInstalled = (platform::SetStringLoader(&LoadStringForCString), true);

}  // namespace

bool IsValidVersionRecord(const BYTE* record, std::size_t size) {
  // The size test comes first because Word reads two bytes. The limit is the record's own length,
  // the same one VerQueryValueW uses, so extra bytes after the record are accepted.
  return size >= 6 && Word(record) <= size && CheckNode(record, record + Word(record), record, 0);
}

// Until this has run the program has no entries, and lookups in it end in
// ERROR_RESOURCE_DATA_NOT_FOUND. It returns only on success.
bool RegisterProgramResources(const void* image, std::size_t size) {
  ModuleTable& t = Modules();
  std::lock_guard<std::mutex> guard(t.lock);
  std::string why;
  auto entries = ParseResourceImage(static_cast<const BYTE*>(image), size, why);
  if (t.programRegistered || !entries) {
    std::fprintf(stderr, "resources: %s\n", t.programRegistered ? "registered twice" : why.c_str());
    std::abort();
  }
  t.program.image = static_cast<const BYTE*>(image);
  t.program.size = size;
  t.program.entries = std::move(*entries);
  t.programRegistered = true;
  return true;
}

}  // namespace platform::files

using namespace platform::files;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(Modules().lock);
  Module* m = Find(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  const ResourceEntry* e = Lookup(*m, KeyOf(type), KeyOf(name), error);
  if (!e) {
    SetLastError(error);
    return nullptr;
  }
  // The handle is the address of the entry inside the module's vector, so it lasts until
  // FreeLibrary destroys the module.
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> guard(Modules().lock);
  Module* m = Find(module);
  if (!m || !resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* e = reinterpret_cast<const ResourceEntry*>(resource);
  // The entry's offset means something only with the image it was parsed from, so `module` must be
  // the one given to FindResourceW.
  return const_cast<BYTE*>(m->image + e->offset);
}

// LoadResource already returns the address of the bytes, so there is nothing to lock and nothing
// to release later.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> guard(Modules().lock);
  if (!Find(module) || !resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(reinterpret_cast<const ResourceEntry*>(resource)->size);
}

// Strings are stored in blocks of 16: the block's resource id is id / 16 + 1 and the slot is id %
// 16, so string 100 is slot 4 of block 7. The text is located under the lock first; errors and
// copying are handled after it.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferChars) {
  if (!buffer || bufferChars < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BYTE* text = nullptr;
  std::size_t count = 0;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(Modules().lock);
    Module* m = Find(module);
    if (!m) {
      error = ERROR_INVALID_HANDLE;
    } else if (id > 0xFFFF) {
      // Refused before the block number is narrowed to a WORD: id 0x100000 would give block
      // 0x10001, which the cast turns into 1, and a wrong string would be found.
      error = ERROR_RESOURCE_NAME_NOT_FOUND;
    } else {
      const ResourceEntry* e =
          Lookup(*m, ResourceKey(kRtString), ResourceKey(static_cast<WORD>(id / 16 + 1)), error);
      if (e) {
        const BYTE* p = m->image + e->offset;
        const BYTE* end = p + e->size;
        // Slots have no index: each is a count word followed by that many UTF-16 units without a
        // terminator, so the earlier ones must be stepped over. An unused slot is just a zero
        // count. Both bounds are checked before `p` moves.
        for (UINT entry = 0;; ++entry) {
          if (end - p < 2) {
            error = ERROR_INVALID_DATA;
            break;
          }
          count = Word(p);
          if (static_cast<std::size_t>(end - p - 2) < count * 2) {
            error = ERROR_INVALID_DATA;
            break;
          }
          if (entry == id % 16) {
            text = p + 2;
            // An empty slot and a missing string look the same in the block, so both are reported
            // as not found.
            if (count == 0) error = ERROR_RESOURCE_NAME_NOT_FOUND;
            break;
          }
          p += 2 + count * 2;
        }
      }
      // String callers get a module without resources reported as a missing type.
      if (error == ERROR_RESOURCE_DATA_NOT_FOUND) error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    }
  }
  if (error != ERROR_SUCCESS) {
    // With bufferChars 0 `buffer` is really the address of a pointer, and nothing is written to it
    // on failure.
    if (bufferChars > 0) buffer[0] = 0;
    SetLastError(error);
    return 0;
  }
  if (bufferChars == 0) {
    // The text in the image: UTF-16LE, which is WCHAR on the machines we build for.
    *reinterpret_cast<LPWSTR*>(buffer) = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(text));
    return static_cast<int>(count);
  }
  // bufferChars is at least 1 here, so the subtraction can't go below zero. Ten characters into a
  // buffer of 5 gives 4 plus the terminator, and 4 is returned.
  std::size_t n = std::min(count, static_cast<std::size_t>(bufferChars - 1));
  std::memcpy(buffer, text, n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace platform::files {
namespace {

bool LoadStringForCString(HINSTANCE module, UINT id, std::u16string& text) {
  LPWSTR found = nullptr;
  // Asks for the pointer form, which avoids guessing a buffer size. The text isn't terminated, so
  // the returned count must go into the assign below.
  int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&found), 0);
  if (n <= 0 || !found) return false;
  text.assign(found, static_cast<std::size_t>(n));
  return true;
}

}  // namespace
}  // namespace platform::files

HMODULE LoadLibraryW(LPCWSTR path) { return LoadLibraryExW(path, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
  constexpr DWORD kDataFlags =
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
  if (!path || file || (flags & ~kDataFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native = ResolveLibraryPath(path);
  if (native.empty()) return nullptr;
  DWORD error = ERROR_SUCCESS;
  auto m = LoadModuleFile(native, error);
  if (!m) {
    SetLastError(error);
    return nullptr;
  }
  // Taken before the move below, which leaves `m` null.
  auto handle = reinterpret_cast<HMODULE>(m.get());
  // The file was read and parsed without the lock, so a slow disk doesn't hold up other resource
  // calls.
  std::lock_guard<std::mutex> guard(Modules().lock);
  Modules().loaded.emplace(handle, std::move(m));
  return handle;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> guard(Modules().lock);
  if (module == ProgramHandle()) return TRUE;
  // Erasing destroys the module, so its HRSRC handles and the pointers into its bytes end here.
  // Null is refused, although lookups take it as the program.
  if (!module || Modules().loaded.erase(module) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<BYTE> record;
  // Reads and checks the whole record just to learn its size; GetFileVersionInfoW reads it afresh.
  if (!VersionRecord(path, record)) return 0;
  return static_cast<DWORD>(record.size());
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> record;
  if (!VersionRecord(path, record)) return FALSE;
  // The file may have changed since its size was asked for, so the record read now is what counts.
  if (size < record.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, record.data(), record.size());
  return TRUE;
}

// Starts at the root, whose own key isn't compared, and goes down one level for each part of the
// path. "\" has no parts and gives the root's value; "\VarFileInfo\Translation" goes down two
// levels. The result points into `block` and lasts as long as that does.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* base = static_cast<const BYTE*>(block);
  VersionNode node;
  // The record says its own length; nothing beyond it is read.
  if (!ReadNode(base, base + Word(base), base, node)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::u16string_view path(subBlock);
  std::size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == u'\\') ++pos;
    if (pos == path.size()) break;
    std::size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string want = platform::detail::FoldCase(path.substr(pos, end - pos));
    pos = end;
    const BYTE* child = node.children;
    bool found = false;
    // Siblings lie one after another, each starting at the next 4-byte offset from the record's
    // start.
    while (child + 6 <= node.end) {
      VersionNode c;
      if (!ReadNode(child, node.end, base, c)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      if (platform::detail::FoldCase(c.key) == want) {
        // `node` now has new bounds, so the loop over the old siblings must stop at once.
        node = c;
        found = true;
        break;
      }
      child = base + ((c.end - base + 3) & ~static_cast<std::ptrdiff_t>(3));
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
  }
  *buffer = const_cast<BYTE*>(node.value);
  *length = static_cast<UINT>(node.valueLength);
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string native;
  {
    std::lock_guard<std::mutex> guard(Modules().lock);
    Module* m = Find(module);
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // Only the program has an empty path. The string is copied under the lock, so the module may
    // be freed afterwards.
    native = m->path.empty() ? ProgramPath() : m->path;
  }
  if (native.empty()) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  std::u16string path = WindowsPath(native);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality is already too long, as the terminator needs a place. A path of 10 characters with
  // size 10 is cut to 9 and returns 10, with size 11 it fits and returns 10: a result below `size`
  // means the whole path.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.data(), path.size() * sizeof(WCHAR));
  buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

// Loaded modules can't be found by name: the same file may be loaded several times, each with its
// own handle.
HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ProgramHandle();
}
