// The preloader's streaming download protocol (addresses little-endian): hello,
// security mode, partition table, open multi-image, stream writes with
// acknowledgements, close, write check, bootcode check and reset.
#pragma once

#include <array>

#include "flashlib/CHDLC.h"

class CArmprg6Interface : public CHDLC {
 public:
  bool DoHelloV2();
  bool DoHelloV3();
  bool HelloOk() const { return helloOk_; }
  // The maximum block size of the last hello response.
  DWORD HelloMaxBlock() const;
  bool DoStreamWrite(const BYTE* packet, DWORD length);
  // Waits for the acknowledgement of the stream write to address (4 bytes,
  // little-endian), reading past acknowledgements of other addresses and
  // frames that answer nothing; false after 3 empty receives or when too many
  // frames matched nothing.
  bool DoGetAck(const BYTE* address);
  bool DoReset();
  bool GetResetAck();
  bool DoWriteCheck();
  bool GetWriteCheckAck();
  bool DoCheckBootcode(bool& upToDate);
  bool DoClose();
  bool GetCloseAck();
  bool DoSecurityMode();
  bool GetSecurityModeAck();
  bool DoPartitionTable(BYTE override, const BYTE* table, DWORD length);
  // Status byte, or -1.
  int GetPartitionResponse();
  bool DoOpenMultiImage(BYTE type, const BYTE* header, DWORD length);
  int GetOpenMultiImageResponse();
  // Streams the image set with SetImage/SetBlockCount. Fails when the port is
  // closed, when a chunk is not acknowledged, and when a chunk cannot be framed
  // (with 0x2000003B): an image is never reported written when part of it
  // was not sent.
  bool StreamImage();
  void SetSection(int section) { section_ = section; }

 private:
  bool Hello(BYTE version, BYTE compatible, BYTE feature);
  bool SendCommand(BYTE command);
  bool WaitAck(BYTE expected, int maxEmpty, const char* failure);

  std::array<BYTE, 1070> hello_{};
  DWORD helloLength_ = 0;
  bool helloOk_ = false;
  int section_ = 15;
};
