// Requests of the diagnostic protocol while the normal firmware runs.
#pragma once

#include <string>

#include "flashlib/CHDLC.h"

class CSDI : public CHDLC {
 public:
  // Vendor-information items.
  static constexpr BYTE kItemVersion = 0;
  static constexpr BYTE kItemRevision = 2;
  static constexpr BYTE kItemProductCode = 3;
  static constexpr DWORD kNvRecordSize = 133;

  // 0x40 0x00 item; the data of the answer (byte 4 its length, bytes 5.. the
  // data), bounded by what was received. False when nothing came.
  bool reqOskExtInfo(BYTE item, std::string& data);
  // record: 0x26, item (LE), 128 data bytes, status (LE); overwritten by the answer.
  bool NVRamItemRead(BYTE* record);
  // Returns the status low byte (0 success).
  int ReadNvItem(BYTE* record);
  bool SetOffline();
  // Backup state (0 idle), 255 when refused or short.
  int PollStateOfBackupRoutines();
  bool WaitForBackupIdle();
  bool gotoDload();
};
