// The updater's data: the firmware package and the post-flash command list
// (a file beside the program, or the program's own resource), the package
// families among the resources, "~"-separated string sets, and the log file
// "Kestrino.log".
//
// A file beside the program with the extension "pck" replaces the built-in
// package, one with "pfc" the post-flash list; the first match found is used.
// A resource is used in place (never copied); a file is read into a block the
// object owns.
#pragma once

#include <mutex>
#include <vector>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

inline constexpr UINT kPostFlashResourceId = 2109;
inline constexpr int kPackageKey = 0;
inline constexpr int kPostFlashKey = 1;

// Card family to "DATA_FILE" resource id, searched in this order.
struct PackageResourceId {
  DWORD family;
  UINT id;
};
extern const PackageResourceId kPackageResourceIds[14];
// The resource id of the family's package, 0 when it has none.
UINT PackageResourceIdOf(DWORD family);

class CResourceData {
 public:
  CResourceData() = default;
  virtual ~CResourceData();
  CResourceData(const CResourceData&) = delete;
  CResourceData& operator=(const CResourceData&) = delete;

  // Loads kind `key` (kPackageKey, kPostFlashKey): 0, or kErrNotFound when
  // neither a file nor the resource can be had. Releases earlier data first.
  DWORD Init(int key);
  void Release();
  const BYTE* GetData() const { return data_; }
  DWORD GetSize() const { return size_; }
  bool IsOwned() const { return owned_; }

 private:
  bool LoadFile(LPCWSTR extension);

  BYTE* data_ = nullptr;
  DWORD size_ = 0;
  bool owned_ = false;
  bool loaded_ = false;
};

class CResourceImageLocator {
 public:
  // Counts the families whose package resource of `type` the module holds. 0.
  DWORD Init(HMODULE module, LPCWSTR type);
  DWORD GetCount() const { return count_; }
  // The family at `index`; 0 outside the count.
  DWORD Get(DWORD index) const { return index < count_ ? families_[index] : 0; }

 private:
  bool initialised_ = false;
  DWORD count_ = 0;
  DWORD families_[14] = {};
};

// The process-wide locator that start-up fills.
CResourceImageLocator& PackageLocator();

class CStringSet : public std::vector<CString> {
 public:
  // 0, or kErrStringSet when string `id` of `module` cannot be loaded.
  DWORD Init(HMODULE module, UINT id);
  // "-" leaves the set as it is; otherwise the pieces between "~", trimmed,
  // the empty ones dropped, are appended.
  void Split(const CString& text);
  // The text, trimmed, equals an item ignoring case.
  BOOL Contains(const CString& text) const;
};

// The updater's string sets: supported card names (2048) and product codes
// (2049), loaded at start-up.
CStringSet& Names();
CStringSet& Codes();

// The answer, trimmed, equals (ignoring case) one of the non-empty trimmed
// pieces of `list` cut at "~"; "-" matches nothing.
BOOL MatchesAny(const CString& list, const CString& answer);

// The log file. Construction records the log's time origin. Open makes the
// file the process's log sink; Close (and the destructor) gives the lines back
// to the debugger output. The sink may be called from any thread at any time,
// also while another thread closes the file: one lock guards the handle and
// each write.
class CLogToFile {
 public:
  CLogToFile();
  virtual ~CLogToFile();
  CLogToFile(const CLogToFile&) = delete;
  CLogToFile& operator=(const CLogToFile&) = delete;

  // Creates the file anew (write access, shared with readers and writers),
  // readable by its owner only; never through a link or anything but a
  // regular file at the name (CreatePrivateFileW). FALSE
  // with the last error when it cannot be created.
  BOOL Open(LPCWSTR name);
  bool IsOpen() const;
  // Closes the file and removes the sink.
  void Close();
  // Closes the file and deletes it; later lines are dropped.
  void CloseAndDelete();

  // The line as written: "%3d.%3d: %s\r\n" (seconds, milliseconds since the
  // origin, text).
  static CString FormatLine(DWORD elapsedMs, LPCWSTR text);

 private:
  static void Sink(const WCHAR* line, void* context);

  DWORD origin_;
  CString name_;
  mutable std::mutex lock_;
  HANDLE file_;
};

}  // namespace updater
