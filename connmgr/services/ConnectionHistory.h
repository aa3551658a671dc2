// The connection records of one calendar month and their history file.
//
// File (little-endian, no header): the record count (2 bytes below 0xFFFF;
// else 0xFFFF and 4 bytes below 0xFFFFFFFF; else 0xFFFF, 0xFFFFFFFF and 8
// bytes), then per record 24 bytes: the time marker 0x8000000A, the start as
// signed 64-bit seconds since 1970 UTC, the duration in seconds and the bytes
// sent and received, 32 bits each. Values beyond 32 bits are written as
// 0xFFFFFFFF. A start whose first 32-bit word is not the marker is itself a
// signed 32-bit start (older files), with no 64-bit value after it.
//
// Loading tells a missing file (an empty month) from one that cannot be read
// or parsed; saving writes a temporary file beside the month file and renames
// it over, so a failed save never destroys the month. A file is read by the
// history dialog on the user-interface thread while the worker may save; the
// rename keeps each reader on a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "connmgr/services/ConnectionStatistics.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

class CConnectionHistory {
 public:
  enum class LoadResult { Loaded, NotFound, Unreadable, Damaged };

  // The file's bytes of a list of records.
  static std::vector<BYTE> Encode(const std::vector<CConnectionStatistics>& records);
  // The records of a file's bytes; false when the bytes are shorter than the
  // count says or hold anything after the last record, with the whole records
  // read before the damage left in `records`. No more is allocated than the
  // bytes can hold, whatever the count says.
  static bool Decode(std::span<const BYTE> bytes, std::vector<CConnectionStatistics>& records);

  // Loads the month file (yearMonth = (year << 16) | month) into the list,
  // replacing it. Damaged leaves the whole records before the damage in the
  // list; NotFound and Unreadable leave it empty. Unreadable and Damaged are
  // logged.
  LoadResult LoadMonth(DWORD yearMonth);
  // Stores the list as the month file through a temporary file and a rename.
  // FALSE (logged) when the file could not be written; the old file then stays.
  // The file is the user's alone (mode 0600).
  BOOL StoreMonth(DWORD yearMonth) const;
  // LoadMonth or StoreMonth by the flag; TRUE when the file was read or written.
  BOOL SerializeMonth(DWORD yearMonth, BOOL store);
  // Renames a month file that cannot be used to "<name>.damaged-<seconds>",
  // so the user can still inspect it and the next save starts a new file
  // (with the whole records that a damaged file still held).
  static BOOL MoveAside(LPCWSTR fileName);

  // The local application data folder, "\" and the application title; empty
  // when the folder cannot be found.
  static CString GetSerializationDirectory();
  // Deletes every "ConnectionHistory*.bin" of that folder, the damaged
  // month files moved aside there and the temporary copies of saves that
  // never finished; TRUE when there was none or all were deleted.
  static BOOL DeleteEntireHistory();
  // Deletes the temporary copies of the month files that a save ended before
  // its rename (a kill, a power cut) left in the folder: each is a whole
  // month of the user's records. For start-up, before anything saves. TRUE
  // when there was none or all were deleted.
  static BOOL RemoveUnfinishedSaves();

  std::vector<CConnectionStatistics>& Records() { return records_; }
  const std::vector<CConnectionStatistics>& Records() const { return records_; }

 private:
  std::vector<CConnectionStatistics> records_;
};
