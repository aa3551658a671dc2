/*
 * Loads an image into device memory in acknowledged chunks and can start it with a jump request.
 * WriteImage walks the block chain, wraps each chunk in a 0x0F packet, sends it through
 * DoWrite32bitPacket and waits for the 0x02 reply in DoGetAck; DoGo sends the start address. The
 * version exchange is split in two, so DoVersionRequest must come before GetVersionResponse.
 * Addresses and chunk lengths travel high byte first.
 */
#include "flashlib/Cdmss.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "flashlib/CErrorLog.h"

namespace {
constexpr const char* kComponent = "Cdmss";
}

bool Cdmss::DoParameterRequest() {
  // A reply is accepted below whatever its bytes are, so the port is purged first to keep old
  // input from being taken for one.
  PurgePort();
  for (int attempt = 0; attempt < 11; ++attempt) {
    const BYTE request = 0x07;
    if (!Send(&request, 1) && log_) log_->Log(kComponent, "possible flaw in DoParameterRequest(send)");
    BYTE response[10] = {};
    DWORD n = 0;
    Receive(response, sizeof response, n);
    if (n > 0) return attempt < 10;
    if (log_) log_->Log(kComponent, "possible flaw in DoParameterRequest(receive)");
  }
  return false;
}

bool Cdmss::DoWrite32bitPacket(const BYTE* packet, DWORD length) { return Send(packet, length); }

bool Cdmss::DoGetAck() {
  BYTE response[16] = {};
  DWORD n = 0;
  Receive(response, sizeof response, n);
  if (n == 0) return false;
  if (response[0] != 0x02) {
    if (log_) log_->Log(kComponent, "CDMSS Failed Get Ack");
    return false;
  }
  return true;
}

bool Cdmss::DoGo(DWORD address) {
  // For example, address 0x20012000 goes out as 05 20 01 20 00.
  const BYTE request[5] = {0x05, static_cast<BYTE>(address >> 24), static_cast<BYTE>(address >> 16),
                           static_cast<BYTE>(address >> 8), static_cast<BYTE>(address)};
  if (log_) log_->Log(kComponent, "Starting Preloader");
  return Send(request, 5);
}

bool Cdmss::DoVersionRequest() {
  if (log_) log_->Notify(0, "Requesting Version of Boot Block", kComponent);
  const BYTE request = 0x0C;
  return Send(&request, 1);
}

bool Cdmss::GetVersionResponse(std::string& text) {
  text.clear();
  BYTE response[50] = {};
  DWORD n = 0;
  Receive(response, sizeof response, n);
  if (n == 0) return false;
  if (response[0] != 0x0D) return false;
  // The length byte is the device's: bounded by the bytes received (less the
  // CRC) and by the caller's 50-byte buffer with its NUL.
  const DWORD payload = n >= 2 ? n - 2 : 0;
  const DWORD available = payload > 2 ? payload - 2 : 0;
  // With 10 bytes received the payload is 8 and at most 6 text bytes are taken, whatever the
  // length byte claims.
  const DWORD length = std::min<DWORD>({n > 1 ? DWORD{response[1]} : 0, available, 49});
  text.assign(reinterpret_cast<const char*>(response + 2), length);
  return true;
}

bool Cdmss::WriteImage() {
  if (image_ == nullptr) return false;
  // Only the first block's loadAddress is used, as the upper 16 bits: 0x2000 gives 0x20000000.
  // Later blocks are written straight after it, so the chain must describe contiguous memory.
  DWORD address = image_->loadAddress << 16;
  unsigned long long total = 0;
  for (const CSegmentBlock* b = image_; b; b = b->next.get()) total += b->validLength;
  if (log_) log_->ExpectedSteps(static_cast<int>(total / 1024), 17);
  std::unique_ptr<BYTE[]> packet(new (std::nothrow) BYTE[kChunk + 9]);
  if (!packet) {
    if (log_) log_->Error(flash::kNoMemory, "new failed", kComponent);
    return false;
  }
  // A closed port used to skip every chunk and report success: the preloader
  // would then be started from memory that was never written.
  if (!PortOpen()) {
    if (log_) log_->Log(kComponent, "DoWrite32bitPacket failed");
    return false;
  }
  bool ok = true;
  unsigned long long written = 0;
  for (const CSegmentBlock* b = image_; b; b = b->next.get()) {
    bool blockFailed = false;
    for (DWORD offset = 0; offset < b->validLength; offset += kChunk) {
      const DWORD n = std::min<DWORD>(kChunk, b->validLength - offset);
      // After a failure the rest of this block is skipped, but address and progress still advance
      // so that the next block keeps its proper place; ok stays false.
      if (!blockFailed) {
        packet[0] = 0x0F;
        packet[1] = static_cast<BYTE>(address >> 24);
        packet[2] = static_cast<BYTE>(address >> 16);
        packet[3] = static_cast<BYTE>(address >> 8);
        packet[4] = static_cast<BYTE>(address);
        packet[5] = static_cast<BYTE>(n >> 8);
        packet[6] = static_cast<BYTE>(n);
        std::memcpy(packet.get() + 7, b->data.data() + offset, n);
        if (!DoWrite32bitPacket(packet.get(), n + 7)) {
          if (log_) log_->Log(kComponent, "DoWrite32bitPacket failed");
          blockFailed = true;
        } else {
          bool acked = DoGetAck();
          // The packet is not sent again: up to five more reads, each after a delay, only give a
          // slow acknowledgement time to arrive.
          for (int retry = 0; !acked && retry < 5; ++retry) {
            flash::Delay(200);
            acked = DoGetAck();
          }
          if (!acked) {
            if (log_) log_->Log(kComponent, "DoGetAck failed");
            blockFailed = true;
          }
        }
        if (blockFailed) ok = false;
      }
      address += n;
      written += n;
      if (log_) log_->Step(static_cast<int>(written / 1024));
    }
  }
  return ok;
}
