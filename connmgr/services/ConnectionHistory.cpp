/*
 * Turns a month of connection records into bytes and back, and keeps them in one file per month in
 * the user's application data folder. Encode and Decode work on memory only; LoadMonth and
 * StoreMonth add the file access and share the list in records_. A store replaces the whole month,
 * so adding a record means LoadMonth, an append to Records(), then StoreMonth. The deleting
 * functions find files by name pattern, so the patterns must keep matching the names that saving
 * and MoveAside produce.
 */
#include "connmgr/services/ConnectionHistory.h"

#include <algorithm>

#include "connmgr/services/ServiceEnvironment.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "support/XLog.h"
#include "support/XSystem.h"

namespace {

// Read as an older signed 32-bit start this would be -2147483638, a moment in December 1901, so no
// real connection start is mistaken for the marker.
constexpr std::uint32_t kTimeMarker = 0x8000000Au;
constexpr std::size_t kSmallestRecord = 16;  // a 32-bit start and three 32-bit fields

// Writes the lowest byte first whatever the machine's byte order: the marker becomes 0A 00 00 80.
void Put(std::vector<BYTE>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Clamps instead of wrapping: 5 GiB (5368709120) becomes 4294967295, where a plain cast would
// leave 1073741824.
std::uint32_t Saturated32(std::uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value); }

// A cursor whose position_ never passes the end, so the subtraction in Take cannot wrap. A failed
// Take moves nothing and leaves `value` as it was.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}
  bool Take(int count, std::uint64_t& value) {
    if (bytes_.size() - position_ < static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes_[position_ + i]) << (8 * i);
    position_ += count;
    return true;
  }
  std::size_t Remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const BYTE> bytes_;
  std::size_t position_ = 0;
};

CString TemporaryName(LPCWSTR fileName) { return CString(fileName) + u".tmp"; }
// The temporary files of StoreMonth (TemporaryName).
constexpr const WCHAR* kUnfinishedSaves = u"ConnectionHistory*.bin.tmp";

}  // namespace

std::vector<BYTE> CConnectionHistory::Encode(const std::vector<CConnectionStatistics>& records) {
  std::vector<BYTE> out;
  std::uint64_t count = records.size();
  // 0xFFFF itself announces the longer form, so a count of exactly 65535 is written as FF FF, then
  // FF FF 00 00.
  if (count < 0xFFFF) {
    Put(out, count, 2);
  } else {
    Put(out, 0xFFFF, 2);
    if (count < 0xFFFFFFFFu) {
      Put(out, count, 4);
    } else {
      Put(out, 0xFFFFFFFFu, 4);
      Put(out, count, 8);
    }
  }
  out.reserve(out.size() + records.size() * 24);
  for (const CConnectionStatistics& record : records) {
    Put(out, kTimeMarker, 4);
    Put(out, static_cast<std::uint64_t>(record.GetStartTime()), 8);
    // The duration is negative when the clock was set back behind the start. Without the test, the
    // unsigned cast would turn it into a huge number and store 0xFFFFFFFF.
    Put(out, Saturated32(record.GetDuration() < 0 ? 0 : static_cast<std::uint64_t>(record.GetDuration())), 4);
    Put(out, Saturated32(record.GetBytesSent()), 4);
    Put(out, Saturated32(record.GetBytesReceived()), 4);
  }
  return out;
}

bool CConnectionHistory::Decode(std::span<const BYTE> bytes, std::vector<CConnectionStatistics>& records) {
  records.clear();
  Reader in(bytes);
  std::uint64_t count = 0;
  if (!in.Take(2, count)) return false;
  if (count == 0xFFFF) {
    if (!in.Take(4, count)) return false;
    if (count == 0xFFFFFFFFu && !in.Take(8, count)) return false;
  }
  // Every record takes at least 16 bytes: room is made only for what the
  // bytes can hold, whatever the count says.
  records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.Remaining() / kSmallestRecord)));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t first = 0, start = 0, duration = 0, sent = 0, received = 0;
    if (!in.Take(4, first)) return false;
    if (first == kTimeMarker) {
      if (!in.Take(8, start)) return false;
    } else {
      // The step through a signed 32-bit value extends the sign: FF FF FF FF gives -1, one second
      // before 1970, not 4294967295.
      start = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(first)));
    }
    // A record is appended only after its last field was read, so bytes that end early leave whole
    // records only. This also stops the loop when the count is far too high.
    if (!in.Take(4, duration) || !in.Take(4, sent) || !in.Take(4, received)) return false;
    records.emplace_back(static_cast<connmgr::Time64>(start), static_cast<connmgr::Time64>(duration), sent, received);
  }
  return in.Remaining() == 0;
}

CConnectionHistory::LoadResult CConnectionHistory::LoadMonth(DWORD yearMonth) {
  records_.clear();
  CString name = CConnectionStatistics::GetSerializationFileName(yearMonth);
  // Sharing for delete lets StoreMonth rename a new file over this one while it is being read; the
  // open handle stays on the old contents.
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return LoadResult::NotFound;
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory::Serialize couldn't open [%s] for %s.", name.GetString(), u"loading");
    return LoadResult::Unreadable;
  }
  std::vector<BYTE> bytes;
  BYTE chunk[4096];
  DWORD read = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  CloseHandle(file);
  if (!ok) {
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory::Serialize couldn't read [%s].", name.GetString());
    return LoadResult::Unreadable;
  }
  if (!Decode(bytes, records_)) {
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory::Serialize found [%s] damaged.", name.GetString());
    return LoadResult::Damaged;
  }
  return LoadResult::Loaded;
}

BOOL CConnectionHistory::StoreMonth(DWORD yearMonth) const {
  CString name = CConnectionStatistics::GetSerializationFileName(yearMonth);
  CString temporary = TemporaryName(name);
  std::vector<BYTE> bytes = Encode(records_);
  // The records name operators and times of the user's connections: only
  // the user may read them. A temporary file a killed save left behind is
  // taken over and emptied.
  HANDLE file = CreatePrivateFileW(temporary, 0);
  if (file == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory::Serialize couldn't open [%s] for %s.", name.GetString(), u"saving");
    return FALSE;
  }
  DWORD written = 0;
  // A short write counts as a failure. The flush comes before the rename so that the new file
  // takes the month's name only once its data has been handed to the disk.
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) ok = MoveFileExW(temporary, name, MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory::Serialize couldn't write [%s]: %d.", name.GetString(), GetLastError());
    DeleteFileW(temporary);
  }
  return ok;
}

// When loading, a month without a file gives FALSE just as an unreadable or damaged one does;
// callers that must tell them apart use LoadMonth.
BOOL CConnectionHistory::SerializeMonth(DWORD yearMonth, BOOL store) {
  if (store) return StoreMonth(yearMonth);
  return LoadMonth(yearMonth) == LoadResult::Loaded;
}

BOOL CConnectionHistory::MoveAside(LPCWSTR fileName) {
  CString target;
  // The suffix goes after ".bin", giving for example
  // "ConnectionHistory_2024_03.bin.damaged-1710000000", the form DeleteEntireHistory searches for.
  // A second move of the same file within one second replaces the first.
  target.Format(u"%s.damaged-%I64d", fileName, static_cast<long long>(connmgr::WallClockNow()));
  if (MoveFileExW(fileName, target, MOVEFILE_REPLACE_EXISTING)) {
    XLogEx(XLOG_WARNING, u"Dv: CConnectionHistory: moved [%s] aside to [%s].", fileName, target.GetString());
    return TRUE;
  }
  XLogEx(XLOG_ERROR, u"Dv: CConnectionHistory: couldn't move [%s] aside: %d.", fileName, GetLastError());
  return FALSE;
}

CString CConnectionHistory::GetSerializationDirectory() {
  WCHAR folder[MAX_PATH] = {};
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
  CString title = connmgr::GetApplicationName();
  // An empty title must fail too: the result would otherwise be the data folder itself, shared
  // with other programs. The title's subfolder is not created here but in
  // GetSerializationFileName.
  if (FAILED(hr) || folder[0] == 0 || title.IsEmpty()) {
    XLogEx(XLOG_ERROR, u"Dv: CConnectionStatistics::GetSerializationFileName, SHGetFolderPath failed %d", hr);
    return CString();
  }
  return CString(folder) + u"\\" + title;
}

namespace {

// Deletes every file of `folder` matching `pattern`; FALSE (logged) when one
// could not be deleted or the search failed.
BOOL DeleteMatching(const CString& folder, LPCWSTR pattern) {
  CString search;
  search.Format(u"%s\\%s", folder.GetString(), pattern);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(search, &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return TRUE;
    XLogEx(XLOG_ERROR, u"CConnectionHistory::DeleteEntireHistory, FindFirstFile: %d.", error);
    return FALSE;
  }
  BOOL result = TRUE;
  do {
    CString path;
    path.Format(u"%s\\%s", folder.GetString(), data.cFileName);
    if (!DeleteFileW(path)) {
      XLogEx(XLOG_ERROR, u"CConnectionHistory::DeleteEntireHistory, DeleteFile: %d.", GetLastError());
      // One failed delete only marks the result; the loop goes on so that as many files as
      // possible are removed.
      result = FALSE;
    }
  } while (FindNextFileW(find, &data));
  // This must directly follow the loop, before FindClose can change the last error: it tells the
  // normal end of the list from a search that broke off.
  if (GetLastError() != ERROR_NO_MORE_FILES) result = FALSE;
  if (!FindClose(find)) XLogEx(XLOG_WARNING, u"CConnectionHistory::DeleteEntireHistory, FindClose: %d.", GetLastError());
  return result;
}

}  // namespace

BOOL CConnectionHistory::DeleteEntireHistory() {
  CString folder = GetSerializationDirectory();
  if (folder.IsEmpty()) {
    XLogEx(XLOG_ERROR, u"CConnectionHistory::DeleteEntireHistory, GetSerializationDirectory: %d.", GetLastError());
    return FALSE;
  }
  // The month files, the damaged ones moved aside beside them (MoveAside)
  // and the copies a save that never finished left.
  BOOL months = DeleteMatching(folder, u"ConnectionHistory*.bin");
  BOOL aside = DeleteMatching(folder, u"ConnectionHistory*.bin.damaged-*");
  BOOL unfinished = DeleteMatching(folder, kUnfinishedSaves);
  // The three searches have already run at this point, so a failure in one does not keep the
  // others from deleting.
  return months && aside && unfinished;
}

BOOL CConnectionHistory::RemoveUnfinishedSaves() {
  CString folder = GetSerializationDirectory();
  if (folder.IsEmpty()) return FALSE;
  // During a running StoreMonth this could delete the temporary file before its rename and so make
  // that save fail.
  return DeleteMatching(folder, kUnfinishedSaves);
}
