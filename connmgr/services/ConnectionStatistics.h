// The running connection record: samples of the library's byte counters
// while a data connection is up, ended (and appended to the month's history
// file) when the connection goes down or the device goes away.
//
// Totals are 64-bit in memory; the history file's fields are 32-bit and take
// the totals saturated (see ConnectionHistory.h). Written by the worker
// thread only; readers hold a copy taken from the modem state cache.
#pragma once

#include <cstdint>

#include "connmgr/services/ServiceEnvironment.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

class CConnectionStatistics {
 public:
  CConnectionStatistics() = default;
  CConnectionStatistics(connmgr::Time64 start, connmgr::Time64 duration, std::uint64_t sent, std::uint64_t received)
      : start_(start), duration_(duration), bytesSent_(sent), bytesReceived_(received) {}

  // Takes a sample at the calendar clock's now: the first sets the start;
  // speeds (bit/s) come from the difference to the previous sample when at
  // least a second passed, and stay as they were otherwise.
  void Update(std::uint64_t bytesSent, std::uint64_t bytesReceived);

  connmgr::Time64 GetStartTime() const { return start_; }
  connmgr::Time64 GetDuration() const { return duration_; }
  std::uint64_t GetBytesSent() const { return bytesSent_; }
  std::uint64_t GetBytesReceived() const { return bytesReceived_; }
  std::uint64_t GetUploadSpeed() const { return uploadSpeed_; }
  std::uint64_t GetDownloadSpeed() const { return downloadSpeed_; }

  // Ends the record: with a start time set it is saved to its month's
  // history file; then every field is 0.
  void Reset();
  // Appends the record to the history file of its start's local month.
  // FALSE (logged) when the file could not be written.
  BOOL SaveToHistory() const;

  // The month file for (year << 16) | month: the history folder (created when
  // missing) and "ConnectionHistory_%04d_%02d.bin". Logs and gives the bare
  // file name when the folder cannot be found.
  static CString GetSerializationFileName(DWORD yearMonth);

  bool operator==(const CConnectionStatistics& other) const {
    return start_ == other.start_ && duration_ == other.duration_ && bytesSent_ == other.bytesSent_ &&
           bytesReceived_ == other.bytesReceived_;
  }

 private:
  connmgr::Time64 start_ = 0;
  connmgr::Time64 duration_ = 0;
  std::uint64_t bytesSent_ = 0;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t uploadSpeed_ = 0;
  std::uint64_t downloadSpeed_ = 0;
};

// Display texts of volumes and speeds from the string table (222-229).
class CConnectionStatisticsHelper {
 public:
  static CString FormatVolume(std::uint64_t bytes);
  static CString FormatSpeed(std::uint64_t bitsPerSecond);
};
