/*
 * Simulates a device that can be switched into a download mode and have images written to it over
 * a framed serial link. Write passes raw bytes to the deframer and each good frame to Handle,
 * which picks a handler by mode_; answers are framed into out_, and Read drains them. A mode
 * switch only sets pendingVanish_, so the answer can leave before the device drops off and
 * generation_ moves on, which cuts off callers holding the old number. A stream write is
 * acknowledged first and kept in store_, and StoreLocked must copy it before its image is moved or
 * read. Entry points take mutex_; the Locked methods and the handlers run with it already held.
 */
#include "tools/modemsim/download/DownloadTarget.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/time/Clock.h"

namespace modemsim::download {
namespace {

// Largest address a stream write may reach: keeps a hostile host from making
// the simulator allocate without bound.
constexpr std::uint64_t kFlashLimit = 256u << 20;

// The preloader's error codes (answer 0x0D).
constexpr std::uint32_t kErrInvalidAddress = 0x02;
constexpr std::uint32_t kErrInvalidLength = 0x03;
constexpr std::uint32_t kErrInvalidCommand = 0x05;
constexpr std::uint32_t kErrOutOfSequence = 0x0F;
constexpr std::uint32_t kErrProtocolVersion = 0x11;
constexpr std::uint32_t kErrSecurityMode = 0x13;

// The diagnostic task's answer to a request it cannot serve in its mode.
constexpr std::uint8_t kDiagBadMode = 0x18;

// Hello versions: 2 for the single-image layout, 3 for the partitioned one.
constexpr std::uint8_t kHelloFirst = 2;
// Also the version from which InTurn wants an open image before a stream write.
constexpr std::uint8_t kHelloLast = 3;

// Takes the CRC from the caller, unlike Frame, so that Answer can send a spoiled one. The CRC is
// appended before escaping because its bytes may need escaping too: a CRC of 0x7E12 goes out as 12
// 7D 5E.
Bytes FrameWithCrc(const Bytes& payload, std::uint16_t crc) {
  Bytes body = payload;
  body.push_back(static_cast<std::uint8_t>(crc));
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  Bytes out{0x7E};
  for (std::uint8_t b : body) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x7E);
  return out;
}

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Low byte first. The caller must have checked that r holds at least at + 4 bytes, as nothing is
// checked here.
std::uint32_t LE32(const Bytes& r, std::size_t at) {
  return std::uint32_t{r[at]} | (std::uint32_t{r[at + 1]} << 8) | (std::uint32_t{r[at + 2]} << 16) |
         (std::uint32_t{r[at + 3]} << 24);
}

// Grows the image as needed and fills any gap with 0xFF: writing 4 bytes at offset 8 into a 4-byte
// image gives 12 bytes, of which 4 to 7 are 0xFF. Bytes already there are overwritten.
void WriteAt(Bytes& image, std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;  // nothing to store (and an empty image has no data to copy into)
  if (image.size() < offset + n) image.resize(static_cast<std::size_t>(offset + n), 0xFF);
  std::memcpy(image.data() + offset, data, n);
}

}  // namespace

DownloadTarget::DownloadTarget(Config config) : config_(std::move(config)) {}

// Absence has three independent causes: lost for good, unplugged, or still before backAt_ after a
// re-enumeration. Nothing has to run when the wait ends, since the clock is compared on each call.
bool DownloadTarget::PresentLocked() const {
  return !goneForever_ && !unplugged_ && platform::time::Now() >= backAt_;
}

bool DownloadTarget::Present() const {
  std::lock_guard<std::mutex> l(mutex_);
  return PresentLocked();
}

std::uint64_t DownloadTarget::Generation() const {
  std::lock_guard<std::mutex> l(mutex_);
  return generation_;
}

// Raising generation_ makes Read and Write refuse callers that still hold the old number, even
// once the device is back. Unread answers and a half-received frame are discarded, but mode_ is
// left alone: that is how a switch made by a handler survives the re-enumeration.
void DownloadTarget::VanishLocked(bool forever) {
  ++generation_;
  out_.clear();
  deframer_.Reset();
  pendingVanish_ = false;
  if (forever)
    goneForever_ = true;
  else
    backAt_ = platform::time::Now() + config_.reenumerateMs;
}

void DownloadTarget::Reenumerate() {
  std::lock_guard<std::mutex> l(mutex_);
  VanishLocked(false);
}

bool DownloadTarget::Unplug() {
  std::lock_guard<std::mutex> l(mutex_);
  if (unplugged_) return false;
  // What was acknowledged is in the flash; the image still open is lost with
  // the power, and so is every session and mode.
  StoreLocked();
  // This sets a return time, which the next line clears so that Plug brings the device back
  // without a further wait.
  VanishLocked(false);
  backAt_ = 0;
  unplugged_ = true;
  late_.clear();
  mode_ = Mode::Online;
  offline_ = false;
  helloVersion_ = 0;
  secure_ = false;
  openType_ = -1;
  openImage_ = FlashImage();
  return true;
}

// The device restarts from what its flash now holds, so newly written images may change the
// versions it reports. It does not undo goneForever_: a device lost that way stays absent after
// being plugged in.
bool DownloadTarget::Plug() {
  std::lock_guard<std::mutex> l(mutex_);
  if (!unplugged_) return false;
  unplugged_ = false;
  StartFromFlashLocked();
  return true;
}

bool DownloadTarget::Unplugged() const {
  std::lock_guard<std::mutex> l(mutex_);
  return unplugged_;
}

std::string DownloadTarget::Revision() const {
  std::lock_guard<std::mutex> l(mutex_);
  return config_.revision;
}

std::string DownloadTarget::SoftwareVersion() const {
  std::lock_guard<std::mutex> l(mutex_);
  return softwareVersion_;
}

// Works out the reported versions from the written images, as a boot would. The pending block is
// stored first, or the last write would be missing from the text searched. Where no version is
// found, the earlier value stays.
void DownloadTarget::StartFromFlashLocked() {
  StoreLocked();
  auto told = [](const FlashImage* image) { return image ? TellsVersion(*image) : std::string(); };
  auto partition = [&](int openType) {
    const auto it = partitions_.find(openType);
    return it == partitions_.end() ? nullptr : &it->second;
  };
  // The first non-empty text wins: partition 5, then 6, then the newest single image. The date
  // test comes after that choice, so a dateless text in partition 5 leaves the revision as it was
  // without trying partition 6.
  std::string revision = told(partition(5));
  if (revision.empty()) revision = told(partition(6));
  if (revision.empty() && !singles_.empty()) revision = told(&singles_.back());
  // A revision line carries its build date; text without one is no revision.
  if (revision.find(" (Date:") != std::string::npos) config_.revision = revision;
  std::string software = told(partition(11));
  if (software.empty()) software = told(partition(240));
  if (!software.empty()) softwareVersion_ = software;
}

// Returns false only when the device is absent or the generation is stale. Damaged or refused
// frames still return true, as the bytes did reach the device.
bool DownloadTarget::Write(std::uint64_t generation, const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> l(mutex_);
  // A switch whose answer was not read to the end takes effect here. It raises generation_, so a
  // caller with the number from before the switch is refused just below.
  if (pendingVanish_) VanishLocked(false);
  if (!PresentLocked() || generation != generation_) return false;
  std::vector<Bytes> frames;
  deframer_.Feed(data, length, frames);
  for (Bytes& f : frames) {
    // One call may carry several frames, and handling one can make the device vanish; the frames
    // after it must then go unanswered.
    if (goneForever_ || generation != generation_) break;
    // store_ has room for one request, and its pointer leads into openImage_ or singles_, which
    // the next request may move or extend. The block must therefore be in place before Handle
    // runs.
    StoreLocked();
    Handle(f);
  }
  return true;
}

// Does nothing when no block is pending, so it can be called freely. It is const because the const
// accessors also need the last acknowledged block in place before they copy images out.
void DownloadTarget::StoreLocked() const {
  if (store_.image == nullptr) return;
  // The first 5 bytes are the command and the address. The write handler refuses anything shorter,
  // so the subtraction cannot wrap.
  store_.image->Write(store_.address, store_.request.data() + 5, store_.request.size() - 5);
  store_.image = nullptr;
  store_.request.clear();
}

void DownloadTarget::Settle() {
  std::lock_guard<std::mutex> l(mutex_);
  StoreLocked();
}

// Hands over at most capacity bytes and keeps the rest for later calls. True with got at 0 means
// the device is there but has nothing to say yet; false means that this connection is over.
bool DownloadTarget::Read(std::uint64_t generation, std::uint8_t* data, std::size_t capacity, std::size_t& got) {
  std::lock_guard<std::mutex> l(mutex_);
  got = 0;
  if (!PresentLocked() || generation != generation_) return false;
  ReleaseLateLocked();
  got = std::min(capacity, out_.size());
  std::copy(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(got), data);
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(got));
  // A switch that re-enumerates happens once its answer has left.
  if (out_.empty() && pendingVanish_) VanishLocked(false);
  return true;
}

// Drops only what is ready to read. Late answers still arrive at their time, and a pending switch
// stays pending, so the next Read finds the output empty and carries it out.
void DownloadTarget::Purge() {
  std::lock_guard<std::mutex> l(mutex_);
  out_.clear();
}

Mode DownloadTarget::CurrentMode() const {
  std::lock_guard<std::mutex> l(mutex_);
  return mode_;
}

// Changes the mode alone: there is no re-enumeration, and the session state stays. In streaming
// mode a host must still say hello first if no session is open.
void DownloadTarget::SetMode(Mode mode) {
  std::lock_guard<std::mutex> l(mutex_);
  mode_ = mode;
}

// Queues one framed answer. The unmatched burst is sent ahead of every answer while it is set,
// whereas badCrc counts down and spoils one answer at a time.
void DownloadTarget::Answer(const Bytes& payload) {
  for (int i = 0; i < faults_.unmatchedBurst; ++i) {
    const Bytes noise = Frame({0x60, 0x01, static_cast<std::uint8_t>(i)});
    out_.insert(out_.end(), noise.begin(), noise.end());
  }
  std::uint16_t crc = FrameCrc(payload.data(), payload.size());
  if (faults_.badCrc > 0) {
    --faults_.badCrc;
    crc ^= 0x5A5A;
  }
  const Bytes f = FrameWithCrc(payload, crc);
  out_.insert(out_.end(), f.begin(), f.end());
}

// Late answers share one release time, so they all join the output together, behind whatever is
// already queued.
void DownloadTarget::ReleaseLateLocked() {
  if (late_.empty() || platform::time::Now() < lateAt_) return;
  out_.insert(out_.end(), late_.begin(), late_.end());
  late_.clear();
}

// Without an address only the dropAcks fault applies; the other two need an address. Dropping is
// tested first, so a dropped acknowledgement uses up neither of the other counters.
void DownloadTarget::Ack(std::uint8_t command, const std::uint8_t* address) {
  if (faults_.dropAcks > 0) {
    --faults_.dropAcks;
    return;
  }
  Bytes a{command};
  if (address) {
    a.insert(a.end(), address, address + 4);
    if (faults_.wrongAckAddress > 0) {
      --faults_.wrongAckAddress;
      // Flips the lowest bit of the first address byte. Stream writes send that byte lowest first,
      // so an acknowledgement for 0x1000 names 0x1001.
      a[1] ^= 0x01;
    }
  }
  if (faults_.lateAcks > 0 && address != nullptr) {
    --faults_.lateAcks;
    // Answered into a side buffer that joins the output once its time comes.
    Bytes queued;
    // Answer can only append to out_, so the real output is set aside while it runs and put back
    // afterwards. Without the swap, the late answer would mix with bytes that are already due.
    queued.swap(out_);
    Answer(a);
    late_.insert(late_.end(), out_.begin(), out_.end());
    out_.swap(queued);
    // Each late acknowledgement moves the shared time, so earlier ones still waiting are held back
    // as well.
    lateAt_ = platform::time::Now() + config_.lateAckMs;
    return;
  }
  Answer(a);
}

// The code goes out as four bytes, low byte first, with the text after it: code 0x0F starts the
// answer as 0D 0F 00 00 00.
void DownloadTarget::StreamError(std::uint32_t code, const char* text) {
  Bytes a{0x0D};
  for (int i = 0; i < 4; ++i) a.push_back(static_cast<std::uint8_t>(code >> (8 * i)));
  PutText(a, text);
  Answer(a);
}

// Checks a command against the session state and has already sent the error when it returns false,
// so callers just return. The lenient fault skips all of it, which is why handlers cannot rely on
// an image being open.
bool DownloadTarget::InTurn(const Bytes& r) {
  if (faults_.lenientProtocol) return true;
  const std::uint8_t command = r[0];
  if (helloVersion_ == 0) {
    StreamError(kErrOutOfSequence, "No hello");
    return false;
  }
  const bool needsSecurity = command == 0x19 || command == 0x1B;
  if (needsSecurity && !secure_) {
    StreamError(kErrOutOfSequence, "No security mode");
    return false;
  }
  // With version 2 a write needs no open image and goes to a single image; with version 3 it must
  // follow an open. A close needs an open image in either version.
  const bool needsOpen = command == 0x15 || (command == 0x07 && helloVersion_ >= kHelloLast);
  if (needsOpen && openType_ < 0) {
    StreamError(kErrOutOfSequence, "No image open");
    return false;
  }
  if (command == 0x1B && openType_ >= 0) {
    StreamError(kErrOutOfSequence, "Image open already");
    return false;
  }
  return true;
}

// The command is logged before any fault or mode check, so the log also shows requests that got no
// answer. The request is not const because a stream write moves its buffer into store_.
void DownloadTarget::Handle(Bytes& r) {
  if (r.empty()) return;
  requests_.push_back(r[0]);
  if (faults_.silent) return;
  switch (mode_) {
    case Mode::Online:
      if (config_.diagEnabled) HandleOnline(r);
      break;
    case Mode::Dmss: HandleDmss(r); break;
    case Mode::Streaming: HandleStreaming(r); break;
  }
}

void DownloadTarget::VendorInfo(const Bytes& r) {
  // Vendor information: 0x40 0x00 item. The boot loader and the preloader
  // answer it too, so the host can identify a device in download mode.
  if (r.size() < 3) return Answer({0x13, r[0]});
  std::string data;
  const std::uint8_t item = r[2];
  // Item 2 drops the build date: the text is cut at " (Date:", and a revision without that mark is
  // sent whole.
  if (item == 0)
    data = std::string(1, static_cast<char>(config_.vendorVersion));
  else if (item == 2)
    data = config_.revision.substr(0, config_.revision.find(" (Date:"));
  else if (item == 3)
    data = config_.productCode;
  else
    return Answer({0x13, r[0]});
  Bytes a{0x41, 0x00, item, 0x00, static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 255))};
  PutText(a, data);
  Answer(a);
}

void DownloadTarget::HandleOnline(const Bytes& r) {
  switch (r[0]) {
    case 0x40:
      return VendorInfo(r);
    case 0x26:    // NV item read: 133 bytes
    case 0x27: {  // NV item write: the same, answered with what is stored
      if (r.size() < 3) return Answer({0x13, r[0]});
      const int item = r[1] | (r[2] << 8);
      Bytes a{r[0], r[1], r[2]};
      Bytes data(128, 0);
      // A write is stored only while nvStatus is 0, padded with zeros or cut to 128 bytes. With
      // another status it falls through to the read path and answers with the old value, or with
      // the serial when nothing is stored. The answer is 3 + 128 + 2 = 133 bytes.
      if (r[0] == 0x27 && faults_.nvStatus == 0) {
        std::copy_n(r.begin() + 3, std::min<std::size_t>(r.size() - 3, 128), data.begin());
        nv_[item] = data;
      } else if (auto stored = nv_.find(item); stored != nv_.end()) {
        data = stored->second;
      } else {
        std::copy_n(config_.serial.begin(), std::min<std::size_t>(config_.serial.size(), 128), data.begin());
      }
      a.insert(a.end(), data.begin(), data.end());
      a.push_back(static_cast<std::uint8_t>(faults_.nvStatus));
      a.push_back(static_cast<std::uint8_t>(faults_.nvStatus >> 8));
      return Answer(a);
    }
    case 0x29:
      if (faults_.refuseOffline) return Answer({0x13, 0x29});
      offline_ = true;
      return Answer({0x29, 0x00});
    case 0x4B:
      if (r.size() >= 4 && r[1] == 0x00 && r[2] == 0x06) {
        std::uint8_t state = 0;  // idle
        if (faults_.backupBusyPolls > 0) {
          --faults_.backupBusyPolls;
          state = 1;
        }
        return Answer({0x4B, 0x00, 0x06, 0x00, state});
      }
      return Answer({0x13, r[0]});
    case 0x3A:
      // Only a device taken offline leaves for the boot loader.
      if (!offline_ && !faults_.lenientProtocol) return Answer({kDiagBadMode, 0x3A});
      Answer({0x3A});
      // The switch is answered even when the fault keeps the device online, so a host cannot tell
      // from the answer alone that the boot loader will appear.
      if (!faults_.neverDownload) {
        mode_ = Mode::Dmss;
        pendingVanish_ = true;
      }
      return;
    default:
      // Refused: echoes the command (0x0C, the boot loader's version request, included).
      return Answer({0x13, r[0]});
  }
}

// Address and length here are high byte first, unlike the stream writes, which send the address
// low byte first.
void DownloadTarget::HandleDmss(const Bytes& r) {
  switch (r[0]) {
    case 0x40:
      return VendorInfo(r);
    case 0x07:
      return Answer({0x08, 0x06, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00});
    case 0x0C: {
      Bytes a{0x0D, static_cast<std::uint8_t>(config_.bootVersion.size())};
      PutText(a, config_.bootVersion);
      return Answer(a);
    }
    case 0x0F: {
      if (r.size() < 7) return Answer({0x03, 0x00, 0x02});
      const std::uint32_t address =
          (std::uint32_t{r[1]} << 24) | (std::uint32_t{r[2]} << 16) | (std::uint32_t{r[3]} << 8) | r[4];
      const std::size_t n = (std::size_t{r[5]} << 8) | r[6];
      // The stated length must match the bytes that came: 00 04 needs a request of exactly 11
      // bytes. More than 1024 data bytes are refused.
      if (n != r.size() - 7 || n > 1024) return Answer({0x03, 0x00, 0x02});
      ram_[address] = Bytes(r.begin() + 7, r.end());
      return Ack(0x02, nullptr);
    }
    case 0x05: {
      if (r.size() < 5) return Answer({0x03, 0x00, 0x02});
      const std::uint32_t address =
          (std::uint32_t{r[1]} << 24) | (std::uint32_t{r[2]} << 16) | (std::uint32_t{r[3]} << 8) | r[4];
      // The start address must be that of the lowest block loaded, which is the first key because
      // ram_ is ordered. A start with nothing loaded is refused too.
      if (ram_.empty() || ram_.begin()->first != address) return Answer({0x03, 0x00, 0x04});
      Ack(0x02, nullptr);
      mode_ = Mode::Streaming;
      pendingVanish_ = true;
      return;
    }
    default:
      return Answer({0x03, 0x00, 0x01});
  }
}

void DownloadTarget::HandleStreaming(Bytes& r) {
  static const std::string kTarget = "QCOM fast download protocol targ";
  static const std::string kHost = "QCOM fast download protocol host";
  switch (r[0]) {
    case 0x40:
      return VendorInfo(r);
    case 0x01: {
      // The least size is one command byte, 32 bytes of text, the two versions and one byte more,
      // which is not looked at.
      if (r.size() < 36 || std::string(r.begin() + 1, r.begin() + 33) != kHost) return Answer({0x0D, 0x01, 0, 0, 0});
      const std::uint8_t version = r[33];
      const std::uint8_t compatible = r[34];
      if (!faults_.lenientProtocol && (version < kHelloFirst || version > kHelloLast || compatible > version)) {
        return StreamError(kErrProtocolVersion, "Unsupported protocol version");
      }
      // Makes the next write without an open image begin a new single image. Setting a flag rather
      // than adding the image here means that repeated hellos leave no empty images behind.
      helloSinceWrite_ = true;
      // A hello starts a new session.
      helloVersion_ = version;
      secure_ = false;
      openType_ = -1;
      openImage_ = FlashImage();
      if (faults_.badHello) return Answer({0x0E, 'b', 'a', 'd'});
      Bytes a{0x02};
      PutText(a, kTarget);
      a.push_back(version);
      a.push_back(compatible);
      const std::uint32_t block = faults_.zeroMaxBlock ? 0 : config_.maxBlock;
      for (int i = 0; i < 4; ++i) a.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
      for (int i = 0; i < 4; ++i) a.push_back(0);  // flash base address
      a.push_back(8);
      PutText(a, "SIMFLASH");
      a.push_back(0x10);  // window size
      a.push_back(0x00);
      return Answer(a);
    }
    case 0x17:
      if (!InTurn(r)) return;
      if (!faults_.lenientProtocol && (r.size() != 2 || r[1] > 1)) {
        return StreamError(kErrSecurityMode, "Invalid security mode");
      }
      secure_ = true;
      return Answer({0x18});
    case 0x19: {
      if (!InTurn(r)) return;
      if (faults_.noPartitionResponse) return;
      if (r.size() < 2) return Answer({0x1A, 2});
      const Bytes table(r.begin() + 2, r.end());
      int status = faults_.partitionStatus;
      if (status < 0) {
        // A table is taken when none is stored, when it equals the stored one, or when the second
        // byte is not 0, which forces a replacement. Otherwise the old table stays and the status
        // is 1. A status set by the fault is sent without storing anything.
        if (partitionTable_.empty() || partitionTable_ == table || r[1] != 0) {
          partitionTable_ = table;
          status = 0;
        } else {
          status = 1;
        }
      }
      return Answer({0x1A, static_cast<std::uint8_t>(status)});
    }
    case 0x1B: {
      if (!InTurn(r)) return;
      if (faults_.noOpenResponse) return;
      if (r.size() < 2) return Answer({0x1C, 3});
      if (faults_.openStatus != 0) return Answer({0x1C, static_cast<std::uint8_t>(faults_.openStatus)});
      // Data gathers in openImage_, and the partition keeps its old contents until the close. The
      // header is replaced at once.
      openType_ = r[1];
      openImage_ = FlashImage();
      headers_[openType_] = Bytes(r.begin() + 2, r.end());
      return Answer({0x1C, 0x00});
    }
    case 0x07: {
      if (r.size() < 5) return StreamError(kErrInvalidLength, "Short write");
      if (!InTurn(r)) return;
      ++streamWrites_;
      // The count already includes this write: a limit of 2 lets two through and loses the device
      // on the third, unanswered. A negative limit turns the fault off.
      if (faults_.lossAfterStreamWrites >= 0 && streamWrites_ > faults_.lossAfterStreamWrites) {
        VanishLocked(true);
        return;
      }
      const std::uint32_t address = LE32(r, 1);
      const std::size_t n = r.size() - 5;
      if (!faults_.lenientProtocol && n > config_.maxBlock) return StreamError(kErrInvalidLength, "Block too large");
      // The sum is taken in 64 bits so that an address near the top of the 32-bit range cannot
      // wrap to a small one. A block ending exactly at the limit is accepted.
      if (std::uint64_t{address} + n > kFlashLimit) return StreamError(kErrInvalidAddress, "Address out of range");
      writeSizes_.push_back(n);
      FlashImage* image = nullptr;
      if (openType_ >= 0) {
        image = &openImage_;
      } else {
        if (!haveSingle_ || helloSinceWrite_) singles_.emplace_back();
        haveSingle_ = true;
        helloSinceWrite_ = false;
        image = &singles_.back();
      }
      Ack(0x08, r.data() + 1);
      // This must come after the acknowledgement, which reads the address from r. The host can
      // thus read its answer before the block is copied.
      store_ = {image, address, std::move(r)};
      return;
    }
    case 0x15:
      if (!InTurn(r)) return;
      if (openType_ >= 0) {
        // The image moves into its partition whole: a large one is not copied.
        partitions_[openType_] = std::move(openImage_);
        openImage_ = FlashImage();
      }
      openType_ = -1;
      return Answer({0x16});
    case 0x20:
      if (!InTurn(r)) return;
      return Answer({0x21});
    case 0x22:
      if (!InTurn(r)) return;
      return Answer({0x23, static_cast<std::uint8_t>(config_.bootcodeUpToDate ? 1 : 0)});
    case 0x0B:
      if (!InTurn(r)) return;
      if (faults_.dropResetAck) return;
      Answer({0x0C});
      ++resets_;
      // Runs before the session is cleared and the device leaves, so the versions are up to date
      // when it returns. An image that was never closed is not in a partition and does not count.
      StartFromFlashLocked();
      mode_ = Mode::Online;
      offline_ = false;
      helloVersion_ = 0;
      secure_ = false;
      openType_ = -1;
      pendingVanish_ = true;
      return;
    default:
      return StreamError(kErrInvalidCommand, "Invalid");
  }
}

// Holds only closed images; data still being written to an open one does not show here.
std::map<int, Bytes> DownloadTarget::Partitions() const {
  std::lock_guard<std::mutex> l(mutex_);
  StoreLocked();
  std::map<int, Bytes> out;
  for (const auto& [type, image] : partitions_) out[type] = image.Contents();
  return out;
}

std::map<int, Bytes> DownloadTarget::Headers() const {
  std::lock_guard<std::mutex> l(mutex_);
  return headers_;
}

std::vector<Bytes> DownloadTarget::SingleImages() const {
  std::lock_guard<std::mutex> l(mutex_);
  StoreLocked();
  std::vector<Bytes> out;
  for (const FlashImage& image : singles_) out.push_back(image.Contents());
  return out;
}

Bytes DownloadTarget::PartitionTable() const {
  std::lock_guard<std::mutex> l(mutex_);
  return partitionTable_;
}

// Joins the loaded blocks into one image starting at the lowest address, with gaps as 0xFF: 4
// bytes each at 0x1000 and 0x1008 give 12 bytes.
Bytes DownloadTarget::Ram() const {
  std::lock_guard<std::mutex> l(mutex_);
  Bytes out;
  if (ram_.empty()) return out;
  const std::uint32_t start = ram_.begin()->first;
  for (const auto& [address, data] : ram_) WriteAt(out, address - start, data.data(), data.size());
  return out;
}

// Returns 0 when nothing is loaded, which looks the same as a block loaded at address 0; an empty
// Ram tells the two apart unless that block was empty.
std::uint32_t DownloadTarget::RamStart() const {
  std::lock_guard<std::mutex> l(mutex_);
  return ram_.empty() ? 0 : ram_.begin()->first;
}

std::map<int, Bytes> DownloadTarget::NvItems() const {
  std::lock_guard<std::mutex> l(mutex_);
  return nv_;
}

int DownloadTarget::Resets() const {
  std::lock_guard<std::mutex> l(mutex_);
  return resets_;
}

std::size_t DownloadTarget::BadFrames() const {
  std::lock_guard<std::mutex> l(mutex_);
  return deframer_.BadFrames();
}

std::vector<std::uint8_t> DownloadTarget::RequestLog() const {
  std::lock_guard<std::mutex> l(mutex_);
  return requests_;
}

std::vector<std::size_t> DownloadTarget::StreamWriteSizes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return writeSizes_;
}

}  // namespace modemsim::download
