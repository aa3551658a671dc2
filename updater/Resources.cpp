/*
 * Supplies the package and post-flash bytes, cuts string lists into sets and writes the log file.
 * CResourceData tries a file beside the program first and then a resource; for the package, the
 * first family in PackageLocator picks the resource id, so the locator must be filled before that
 * fallback is used. While the log file is open, Sink receives the process's log lines, and one
 * lock keeps its writes apart from opening and closing.
 */
#include "updater/Resources.h"

#include <memory>
#include <new>

#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/system/Debug.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/UpdaterState.h"

namespace updater {

// The row order decides which family the locator puts at index 0 when the module holds several
// packages. CResourceImageLocator has room for 14 families, so a longer table needs a larger array
// there.
const PackageResourceId kPackageResourceIds[14] = {
    {0, 2099},    {2048, 2049}, {2560, 2050}, {2304, 2051}, {2816, 2054}, {2819, 2056}, {3072, 2055},
    {4608, 2057}, {3840, 2058}, {4352, 2059}, {4864, 2060}, {6144, 2061}, {7168, 2062}, {6400, 2063},
};

// Family 0 is a real row: an empty locator returns 0 from Get(0), which leads to id 2099 here.
UINT PackageResourceIdOf(DWORD family) {
  for (const auto& row : kPackageResourceIds) {
    if (row.family == family) return row.id;
  }
  return 0;
}

CResourceImageLocator& PackageLocator() {
  static CResourceImageLocator locator;
  return locator;
}

// CResourceData

CResourceData::~CResourceData() { Release(); }

// Only a block read from a file is deleted; resource bytes belong to the module. Resetting the
// fields makes a second call harmless.
void CResourceData::Release() {
  if (owned_) delete[] data_;
  data_ = nullptr;
  size_ = 0;
  owned_ = false;
  loaded_ = false;
}

bool CResourceData::LoadFile(LPCWSTR extension) {
  CString path(ProgramPath());
  // For a path such as "C:\Tools\a.exe" the slash is at 8 and Left(9) keeps "C:\Tools\". Without a
  // backslash the result is -1 and the folder is empty.
  int slash = path.ReverseFind(u'\\');
  CString folder = path.Left(slash + 1);
  CString pattern = folder + u"*." + extension;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  CString file = folder + found.cFileName;
  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = false;
  if (handle != INVALID_HANDLE_VALUE) {
    DWORD size = GetFileSize(handle, nullptr);
    // An empty file still gets a one-byte block, so it loads with size 0 and a non-null pointer.
    BYTE* block = size == INVALID_FILE_SIZE ? nullptr : new (std::nothrow) BYTE[size ? size : 1];
    DWORD read = 0;
    // The fields are set only after a complete read; a short or failed read frees the block and
    // leaves the object empty.
    if (block != nullptr && ReadFile(handle, block, size, &read, nullptr) && read == size) {
      data_ = block;
      size_ = size;
      owned_ = true;
      loaded_ = true;
      ok = true;
    } else {
      delete[] block;
    }
    CloseHandle(handle);
  }
  if (!ok) XLogEx(XLOG_ERROR, u"CResourceData::Init: unable to initialize package from file, 0x%x.", XGetLastError());
  return ok;
}

DWORD CResourceData::Init(int key) {
  if (loaded_) Release();
  LPCWSTR extension = key == kPackageKey ? u"pck" : u"pfc";
  // A file that exists but cannot be read also falls through to the resource.
  if (LoadFile(extension)) return 0;

  UINT id = key == kPackageKey ? PackageResourceIdOf(PackageLocator().Get(0)) : kPostFlashResourceId;
  LPCWSTR type = key == kPackageKey ? u"DATA_FILE" : u"PFC_FILE";
  HRSRC resource = id == 0 ? nullptr : FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  HGLOBAL global = resource ? LoadResource(nullptr, resource) : nullptr;
  void* bytes = global ? LockResource(global) : nullptr;
  if (bytes == nullptr) {
    XLogEx(XLOG_ERROR, u"CResourceData::Init: unable to initialize package from resources, 0x%x.", XGetLastError());
    return kErrNotFound;
  }
  data_ = static_cast<BYTE*>(bytes);
  size_ = SizeofResource(nullptr, resource);
  owned_ = false;
  loaded_ = true;
  return 0;
}

// CResourceImageLocator

DWORD CResourceImageLocator::Init(HMODULE module, LPCWSTR type) {
  count_ = 0;
  for (const auto& row : kPackageResourceIds) {
    // The count never passes the 14 table rows, and starting from zero lets Init run again.
    if (FindResourceW(module, MAKEINTRESOURCEW(row.id), type) != nullptr) families_[count_++] = row.family;
  }
  initialised_ = true;
  return 0;
}

// CStringSet

DWORD CStringSet::Init(HMODULE module, UINT id) {
  CString text;
  if (!text.LoadString(module, id)) return kErrStringSet;
  Split(text);
  return 0;
}

void CStringSet::Split(const CString& text) {
  if (text == u"-") return;
  int start = 0;
  // "A~ ~B" appends "A" and "B". The "<=" admits a start at the very end, as after the tilde of
  // "A~", where the piece is empty and dropped.
  while (start <= text.GetLength()) {
    int tilde = text.Find(u'~', start);
    int end = tilde < 0 ? text.GetLength() : tilde;
    CString piece = text.Mid(start, end - start);
    piece.Trim();
    if (!piece.IsEmpty()) push_back(piece);
    if (tilde < 0) break;
    start = tilde + 1;
  }
}

BOOL CStringSet::Contains(const CString& text) const {
  CString trimmed = text;
  trimmed.Trim();
  for (const auto& item : *this) {
    if (item.CompareNoCase(trimmed) == 0) return TRUE;
  }
  return FALSE;
}

CStringSet& Names() {
  static CStringSet names;
  return names;
}

CStringSet& Codes() {
  static CStringSet codes;
  return codes;
}

// An empty answer matches nothing, since Split keeps no empty pieces.
BOOL MatchesAny(const CString& list, const CString& answer) {
  CStringSet pieces;
  pieces.Split(list);
  return pieces.Contains(answer);
}

// CLogToFile

CLogToFile::CLogToFile() : origin_(GetTickCount()), file_(INVALID_HANDLE_VALUE) {}

CLogToFile::~CLogToFile() { Close(); }

BOOL CLogToFile::Open(LPCWSTR name) {
  Close();
  // The program runs as root, often in a folder a user owns: the file is
  // never opened through a link planted at its name, and only its owner
  // reads it.
  HANDLE file = CreatePrivateFileW(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  {
    std::lock_guard<std::mutex> hold(lock_);
    file_ = file;
    name_ = name;
  }
  // The sink is installed only once the handle is stored, so the first line already finds an open
  // file.
  XSetLogCallback(&CLogToFile::Sink, this);
  return TRUE;
}

bool CLogToFile::IsOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return file_ != INVALID_HANDLE_VALUE;
}

void CLogToFile::Close() {
  HANDLE file;
  {
    // Taking the handle out under the lock waits for a running write; a later Sink call sees the
    // invalid handle and returns, so none writes to a closed one.
    std::lock_guard<std::mutex> hold(lock_);
    file = file_;
    file_ = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) return;
  XSetLogCallback(nullptr, nullptr);
  CloseHandle(file);
}

void CLogToFile::CloseAndDelete() {
  CString name;
  {
    std::lock_guard<std::mutex> hold(lock_);
    name = name_;
  }
  // Asked before Close clears the handle, so a file that this object does not hold open is not
  // deleted.
  bool wasOpen = IsOpen();
  Close();
  if (wasOpen) DeleteFileW(name);
}

CString CLogToFile::FormatLine(DWORD elapsedMs, LPCWSTR text) {
  CString line;
  // The fields are padded with blanks, not zeros: 12045 ms gives " 12. 45: ".
  line.Format(u"%3d.%3d: %s\r\n", static_cast<int>(elapsedMs / 1000), static_cast<int>(elapsedMs % 1000), text);
  return line;
}

void CLogToFile::Sink(const WCHAR* text, void* context) {
  auto* self = static_cast<CLogToFile*>(context);
  std::lock_guard<std::mutex> hold(self->lock_);
  if (self->file_ == INVALID_HANDLE_VALUE) return;
  // The unsigned difference stays right when the tick count wraps past zero.
  CString line = FormatLine(GetTickCount() - self->origin_, text);
  DWORD written = 0;
  if (!WriteFile(self->file_, line.GetString(), static_cast<DWORD>(line.GetLength() * sizeof(WCHAR)), &written,
                 nullptr)) {
    // Reported to the debugger and not through the log, which would lead back into Sink while its
    // lock is held.
    CString failure;
    failure.Format(u"CCAppMain::LogToFile:WriteFile function fails to write to a file: %d\r\n", XGetLastError());
    OutputDebugStringW(failure);
  }
}

}  // namespace updater
