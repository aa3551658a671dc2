#include "flashlib/CArmprg6Interface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "flashlib/CErrorLog.h"

namespace {
constexpr const char* kComponent = "CArmprg6Interface";
constexpr char kHostMagic[] = "QCOM fast download protocol host";
}  // namespace

bool CArmprg6Interface::Hello(BYTE version, BYTE compatible, BYTE feature) {
  PurgePort();
  BYTE request[36];
  request[0] = 0x01;
  std::memcpy(request + 1, kHostMagic, 32);
  request[33] = version;
  request[34] = compatible;
  request[35] = feature;
  Send(request, sizeof request);
  helloLength_ = 0;
  hello_.fill(0);
  Receive(hello_.data(), static_cast<DWORD>(hello_.size()), helloLength_);
  if (helloLength_ > 0 && hello_[0] == 0x02) {
    helloOk_ = true;
  } else {
    helloOk_ = false;
    if (log_) log_->Log(kComponent, "Failed get good response on Hello Message, reply command:%#x", hello_[0]);
  }
  return helloOk_;
}

bool CArmprg6Interface::DoHelloV2() { return Hello(0x02, 0x02, 0x01); }
bool CArmprg6Interface::DoHelloV3() { return Hello(0x03, 0x03, 0x09); }

DWORD CArmprg6Interface::HelloMaxBlock() const {
  // A response too short to hold the field has no block size.
  if (helloLength_ < 39) return 0;
  return DWORD{hello_[35]} | (DWORD{hello_[36]} << 8) | (DWORD{hello_[37]} << 16) | (DWORD{hello_[38]} << 24);
}

bool CArmprg6Interface::DoStreamWrite(const BYTE* packet, DWORD length) { return Send(packet, length); }

bool CArmprg6Interface::DoGetAck(const BYTE* address) {
  // Reads past every frame that is not this chunk's acknowledgement: above all
  // the second acknowledgement of an earlier chunk that was sent again after
  // its first acknowledgement came late. Taken as a failure, it would cost the
  // next chunk a retry, whose own second acknowledgement would then wait in
  // front of the chunk after it, to the end of the image.
  BYTE response[20] = {};
  int empty = 0;
  int unmatched = 0;
  while (empty < 3 && unmatched < kMaxUnmatched) {
    DWORD n = 0;
    if (!Receive(response, sizeof response, n)) {
      if (log_) log_->Log(kComponent, "possible flaw in receive of DoGetAck()");
      flash::Delay(100);
    }
    if (n < 5) {
      if (n == 0) {
        if (log_) log_->Log(kComponent, "nothing received, retrying Get Ack");
        ++empty;
      } else {
        ++unmatched;
      }
      if (log_) log_->Log(kComponent, "DoGetAck, we did receive something, but it is not enough, flaw in doGetAck!!!");
      continue;
    }
    if (response[0] == 0x08 && std::memcmp(response + 1, address, 4) == 0) return true;
    ++unmatched;
    if (log_)
      log_->Log(kComponent, "Data Address %2.2x %2.2x %2.2x %2.2x command %2.2x AckData %2.2x %2.2x %2.2x %2.2x", address[0],
                address[1], address[2], address[3], response[0], response[1], response[2], response[3], response[4]);
  }
  if (log_) log_->Log(kComponent, unmatched < kMaxUnmatched ? "No Ack" : "too many unexpected frames, giving up");
  return false;
}

bool CArmprg6Interface::SendCommand(BYTE command) { return Send(&command, 1); }

bool CArmprg6Interface::WaitAck(BYTE expected, int maxEmpty, const char* failure) {
  BYTE response[20] = {};
  DWORD n = 0;
  if (WaitFor(expected, response, sizeof response, n, maxEmpty, 0, kComponent)) return true;
  if (log_ && failure) log_->Log(kComponent, "%s", failure);
  return false;
}

bool CArmprg6Interface::DoReset() {
  if (log_) log_->Notify(11, "Doing Reset....", kComponent);
  return SendCommand(0x0B);
}
bool CArmprg6Interface::GetResetAck() { return WaitAck(0x0C, 100, "Failed get Reset Ack"); }

bool CArmprg6Interface::DoWriteCheck() {
  if (log_) log_->Notify(10, "Write Check Value....", kComponent);
  return SendCommand(0x20);
}
bool CArmprg6Interface::GetWriteCheckAck() { return WaitAck(0x21, 100, "Failed get Write Check Ack"); }

bool CArmprg6Interface::DoCheckBootcode(bool& upToDate) {
  upToDate = false;
  if (log_) log_->Notify(5, "Checking bootcode....", kComponent);
  if (!SendCommand(0x22)) return false;
  BYTE response[20] = {};
  DWORD n = 0;
  if (!WaitFor(0x23, response, sizeof response, n, 100, 0, kComponent)) {
    if (log_) log_->Log(kComponent, "Failed get reply");
    return false;
  }
  upToDate = n > 1 && response[1] != 0;
  return true;
}

bool CArmprg6Interface::DoClose() {
  if (log_) log_->Log(kComponent, "Do Close");
  return SendCommand(0x15);
}
bool CArmprg6Interface::GetCloseAck() { return WaitAck(0x16, 100, "Failed get close ack"); }

bool CArmprg6Interface::DoSecurityMode() {
  if (log_) log_->Notify(0, "DoSecurityMode", kComponent);
  const BYTE request[2] = {0x17, 0x00};
  return Send(request, 2);
}
bool CArmprg6Interface::GetSecurityModeAck() { return WaitAck(0x18, 100, "Failed get security mode ack"); }

bool CArmprg6Interface::DoPartitionTable(BYTE override, const BYTE* table, DWORD length) {
  std::vector<BYTE> request;
  request.reserve(2 + static_cast<std::size_t>(length));
  request.push_back(0x19);
  request.push_back(override);
  if (table && length) request.insert(request.end(), table, table + length);
  return Send(request.data(), static_cast<DWORD>(request.size()));
}

int CArmprg6Interface::GetPartitionResponse() {
  BYTE response[20] = {};
  DWORD n = 0;
  if (!WaitFor(0x1A, response, sizeof response, n, 10, 1000, kComponent) || n < 2) {
    if (log_) log_->Log(kComponent, "Failed get partition response");
    return -1;
  }
  return response[1];
}

bool CArmprg6Interface::DoOpenMultiImage(BYTE type, const BYTE* header, DWORD length) {
  if (type == 0) {
    if (log_) log_->Log(kComponent, "type 0 not supported");
    return false;
  }
  std::vector<BYTE> request;
  request.push_back(0x1B);
  request.push_back(type);
  if (header && length) request.insert(request.end(), header, header + length);
  return Send(request.data(), static_cast<DWORD>(request.size()));
}

int CArmprg6Interface::GetOpenMultiImageResponse() {
  BYTE response[20] = {};
  int empty = 0;
  int unmatched = 0;
  while (empty < 10 && unmatched < kMaxUnmatched) {
    DWORD n = 0;
    Receive(response, sizeof response, n);
    if (n == 0) {
      ++empty;
      continue;
    }
    if (response[0] == 0x1C && n >= 2) return response[1];
    if ((response[0] == 0x0D || response[0] == 0x0E) && log_) {
      log_->Log(kComponent, "error occured, ackdata[0] is 0xD or 0xE");
      log_->Log(kComponent, "ulRead: %d ", static_cast<int>(n));
    }
    ++unmatched;
  }
  if (log_) log_->Log(kComponent, "Failed GetOpenMultiImageResponse");
  return -1;
}

bool CArmprg6Interface::StreamImage() {
  if (log_) {
    log_->ExpectedSteps(static_cast<int>(blockCount_), section_);
    log_->Notify(0, "Starting Firmware Download", kComponent);
  }
  DWORD maxBlock = 1024;
  if (helloOk_) {
    maxBlock = HelloMaxBlock();
    if (maxBlock == 0) {
      if (log_) log_->Error(flash::kNoResponse, "Invalid Hello Response", kComponent);
      return false;
    }
  }
  if (log_) log_->Log(kComponent, "Hello Response Max Block Size = %lu (%#x )", static_cast<unsigned long>(maxBlock), maxBlock);
  // The device's block size is outside input: a chunk never exceeds one image
  // block, so the frames are sized for the smaller of the two, taken in 64-bit
  // arithmetic that cannot wrap.
  const DWORD chunkMax = static_cast<DWORD>(std::min<unsigned long long>(maxBlock, CSegmentBlock::kCapacity));
  flash::HdlcFrameBuffer frames[2];
  if (!frames[0].Reserve(chunkMax + 5) || !frames[1].Reserve(chunkMax + 5)) {
    if (log_) log_->Error(flash::kNoMemory, "new failed", kComponent);
    return false;
  }
  // A closed port used to skip every chunk and report success.
  if (!PortOpen()) {
    if (log_) log_->Log(kComponent, "port not open, nothing written");
    return false;
  }
  // The image in chunks, each sent and acknowledged before the next is sent;
  // while a chunk's acknowledgement is awaited the next is framed already.
  struct Chunk {
    int blockIndex = 0;  // blocks before this chunk's block
    BYTE header[5] = {};
    bool lastOfBlock = false;
  };
  int walked = 0;  // blocks the walk has entered
  const CSegmentBlock* walkBlock = image_;
  DWORD walkOffset = 0;
  // The next chunk from the walk, framed into frame. The end of the image and
  // a chunk that could not be framed are told apart: taken for the end, a
  // framing failure would report an image cut short as written.
  enum class Walk { Chunk, End, Failed };
  auto frameNext = [&](Chunk& chunk, flash::HdlcFrameBuffer& frame) {
    while (walkBlock && walkOffset >= walkBlock->validLength) {
      walkBlock = walkBlock->next.get();
      walkOffset = 0;
      ++walked;
    }
    if (!walkBlock) return Walk::End;
    const DWORD n = std::min(chunkMax, walkBlock->validLength - walkOffset);
    const DWORD address = walkBlock->loadAddress + walkOffset;
    const BYTE* data = walkBlock->data.data() + walkOffset;
    chunk.blockIndex = walked;
    chunk.header[0] = 0x07;
    for (int i = 0; i < 4; ++i) chunk.header[1 + i] = static_cast<BYTE>(address >> (8 * i));
    walkOffset += n;
    chunk.lastOfBlock = walkOffset >= walkBlock->validLength;
    return frame.Encode(chunk.header, sizeof chunk.header, data, n) ? Walk::Chunk : Walk::Failed;
  };
  int blocks = 0;
  const int granularity = log_ ? log_->ProgressGranularity() : 1;
  auto blocksDone = [&](int count) {
    for (; blocks < count; ++blocks)
      if (log_ && (blocks + 1) % granularity == 0) log_->Step(blocks + 1);
  };
  Chunk chunks[2];
  int current = 0;
  Walk next = frameNext(chunks[current], frames[current]);
  bool ok = true;
  while (next == Walk::Chunk) {
    Chunk& chunk = chunks[current];
    blocksDone(chunk.blockIndex);
    bool acked = false;
    bool framedAhead = false;
    Walk ahead = Walk::End;
    for (int attempt = 0; attempt < 3 && !acked; ++attempt) {
      const bool sent = SendFrame(frames[current]);
      if (sent && !framedAhead) {
        ahead = frameNext(chunks[1 - current], frames[1 - current]);
        framedAhead = true;
      }
      acked = sent && DoGetAck(chunk.header + 1);
      if (!acked && log_)
        log_->Log(kComponent, "Failed get ACK on Block %i With Address %#x %#x %#x %#x", blocks, chunk.header[4],
                  chunk.header[3], chunk.header[2], chunk.header[1]);
    }
    if (!acked) {
      ok = false;
      break;
    }
    if (chunk.lastOfBlock) blocksDone(chunk.blockIndex + 1);
    next = ahead;
    current = 1 - current;
  }
  if (next == Walk::Failed) {
    PurgePort();
    if (log_) log_->Error(flash::kNoMemory, "new failed", kComponent);
    return false;
  }
  // Blocks with nothing to send at the image's end count as done too.
  if (ok) blocksDone(walked);
  PurgePort();
  return ok;
}
