// What ReadFile, WriteFile and FlushFileBuffers reach behind a handle.
//
// Every object that CreateFileW can return (disk files here, serial ports and
// other devices in their own families) derives from FileLike, so the three
// calls dispatch on the handle without knowing the family. A family that opens
// its objects through CreateFileW registers a device opener for the paths it
// claims (RegisterDeviceOpener in Files.h).
#pragma once

#include "platform/core/Handle.h"
#include "platform/core/WinTypes.h"

struct OVERLAPPED;  // defined by the families that do overlapped I/O

namespace platform::files {

class FileLike : public HandleObject {
 public:
  // The calls' own contracts (Files.h): return value, last error, *done.
  virtual BOOL Read(void* buffer, DWORD toRead, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Write(const void* data, DWORD toWrite, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Flush() = 0;
};

}  // namespace platform::files
