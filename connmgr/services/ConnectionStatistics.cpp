/*
 * Keeps the running totals and speeds of one connection, files the finished record in the month's
 * history, and formats volumes and speeds for display. Update starts the record on its first call
 * and refreshes it on later ones; Reset ends it, saving it through CConnectionHistory before the
 * fields are cleared. A start_ of 0 means that no connection is being recorded.
 */
#include "connmgr/services/ConnectionStatistics.h"

#include "connmgr/services/ConnectionHistory.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "support/XLog.h"

using connmgr::Time64;

void CConnectionStatistics::Update(std::uint64_t bytesSent, std::uint64_t bytesReceived) {
  Time64 now = connmgr::WallClockNow();
  if (start_ == 0) start_ = now;
  Time64 previous = duration_;
  duration_ = now - start_;
  Time64 elapsed = duration_ - previous;
  // Speeds change only when the clock has moved on, which also avoids a division by zero. Totals
  // of 1000 and then 6000 bytes, 2 seconds apart, give 5000 * 8 / 2 = 20000 bits per second.
  if (elapsed > 0) {
    // A total below the last one means the counter started again; counting 0 keeps the unsigned
    // difference from wrapping.
    std::uint64_t sent = bytesSent >= bytesSent_ ? bytesSent - bytesSent_ : 0;
    std::uint64_t received = bytesReceived >= bytesReceived_ ? bytesReceived - bytesReceived_ : 0;
    uploadSpeed_ = sent * 8 / static_cast<std::uint64_t>(elapsed);
    downloadSpeed_ = received * 8 / static_cast<std::uint64_t>(elapsed);
  }
  bytesSent_ = bytesSent;
  bytesReceived_ = bytesReceived;
}

void CConnectionStatistics::Reset() {
  // Without the test, a reset with nothing recorded would add an empty record to the month of time
  // 0.
  if (start_ != 0) SaveToHistory();
  *this = CConnectionStatistics();
}

BOOL CConnectionStatistics::SaveToHistory() const {
  connmgr::LocalTime local = connmgr::ToLocalTime(start_);
  // The local start time picks the month, so a connection that runs past the month's end stays in
  // the month it began. March 2024 gives 0x07E80003.
  DWORD yearMonth = (static_cast<DWORD>(local.year) << 16) | static_cast<DWORD>(local.month);
  CConnectionHistory history;
  CConnectionHistory::LoadResult loaded = history.LoadMonth(yearMonth);
  if (loaded == CConnectionHistory::LoadResult::Unreadable || loaded == CConnectionHistory::LoadResult::Damaged) {
    // Keep what cannot be read for the user; the month starts again from the
    // whole records a damaged file still held.
    if (!CConnectionHistory::MoveAside(GetSerializationFileName(yearMonth))) {
      XLogEx(XLOG_ERROR, u"Dv: CConnectionStatistics::SaveToHistory keeps the unusable month file; record dropped.");
      return FALSE;
    }
  }
  history.Records().push_back(*this);
  return history.StoreMonth(yearMonth);
}

CString CConnectionStatistics::GetSerializationFileName(DWORD yearMonth) {
  CString name;
  name.Format(u"ConnectionHistory_%04d_%02d.bin", static_cast<int>(yearMonth >> 16), static_cast<int>(yearMonth & 0xFFFF));
  CString folder = CConnectionHistory::GetSerializationDirectory();
  if (folder.IsEmpty()) return name;
  // An existing folder is the usual case. After any other failure the path is still returned, and
  // opening the file then reports the problem.
  if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    XLogEx(XLOG_ERROR, u"Dv: CConnectionStatistics::GetSerializationFileName, CreateDirectory failed %d", GetLastError());
  }
  return folder + u"\\" + name;
}

// ---- Display texts ------------------------------------------------------------

namespace {

CString FormatUnit(UINT unitId, double value, bool divided) {
  CString unit;
  // With a null text module the first load has already searched the default module, so the second
  // try is skipped.
  if (!unit.LoadString(connmgr::GetTextModule(), unitId) && connmgr::GetTextModule() != nullptr) {
    unit.LoadString(nullptr, unitId);
  }
  CString number;
  if (!divided) {
    number.Format(u"%I64u", static_cast<unsigned long long>(value));
  } else if (value < 100) {
    number.Format(u"%.1f", value);
  } else {
    number.Format(u"%.f", value);
  }
  unit.Replace(u"{0}", number);
  return unit;
}

}  // namespace

// Steps are powers of 1024: 1536 bytes show as 1.5 and 153600 bytes as 150, both with string 223.
CString CConnectionStatisticsHelper::FormatVolume(std::uint64_t bytes) {
  if (bytes < 1024) return FormatUnit(222, static_cast<double>(bytes), false);
  if (bytes <= 0xFFFFF) return FormatUnit(223, bytes / 1024.0, true);
  if (bytes <= 0x3FFFFFFF) return FormatUnit(224, bytes / (1024.0 * 1024.0), true);
  return FormatUnit(225, bytes / (1024.0 * 1024.0 * 1024.0), true);
}

// Steps are powers of 1000, unlike volumes: 1500000 bits per second show as 1.5 with string 228.
CString CConnectionStatisticsHelper::FormatSpeed(std::uint64_t bitsPerSecond) {
  if (bitsPerSecond < 1000) return FormatUnit(226, static_cast<double>(bitsPerSecond), false);
  if (bitsPerSecond <= 999999) return FormatUnit(227, bitsPerSecond / 1000.0, true);
  if (bitsPerSecond <= 999999999) return FormatUnit(228, bitsPerSecond / 1e6, true);
  return FormatUnit(229, bitsPerSecond / 1e9, true);
}
