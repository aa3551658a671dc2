// The boot loader's DMSS download protocol (addresses and lengths big-endian):
// loads the preloader into the device's memory and starts it.
#pragma once

#include <string>

#include "flashlib/CHDLC.h"

class Cdmss : public CHDLC {
 public:
  static constexpr DWORD kChunk = 1024;

  bool DoParameterRequest();
  // packet: 0x0F, address (BE32), length n (BE16), n data bytes.
  bool DoWrite32bitPacket(const BYTE* packet, DWORD length);
  bool DoGetAck();
  bool DoGo(DWORD address);
  bool DoVersionRequest();
  // The version text (at most 48 bytes, bounded by what arrived).
  bool GetVersionResponse(std::string& text);
  // Writes the image set with SetImage as one contiguous range from the first
  // block's address << 16. Fails when the port is closed.
  bool WriteImage();
};
