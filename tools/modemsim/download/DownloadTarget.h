// The simulated modem's diagnostics port and flash memory, as a flashing run
// meets them.
//
// Modes (what the device answers on its diagnostics port):
//   Online     the normal firmware with its diagnostic task: version request
//              0x0C is refused (0x13 0x0C); vendor information (0x40), NV item
//              read (0x26) and write (0x27), offline (0x29), backup poll (0x4B 0x00 0x06), go to
//              download (0x3A).
//   Dmss       the boot loader's DMSS download (vendor information 0x40 is
//              answered in every mode): parameters (0x07 -> 0x08),
//              version (0x0C -> 0x0D len text), 32-bit write (0x0F, big-endian
//              address and length -> 0x02 ack), go (0x05 -> ack; the preloader
//              starts and the ports re-enumerate).
//   Streaming  the preloader: hello (0x01 -> 0x02 with maximum block size at
//              bytes 35..38), security mode, partition table, open multi-image,
//              stream write (0x07, little-endian address -> 0x08 address),
//              close, write check, bootcode check, reset (-> 0x0C; the device
//              re-enumerates and comes back online).
//
// The protocol is enforced as a device enforces it; a request out of turn
// gets an error answer instead of being carried out:
//   Online     go to download (0x3A) before the offline request: 0x18 (bad
//              mode) with the request echoed.
//   Streaming  errors are 0x0D, a 32-bit little-endian code and a text (the
//              preloader's codes: 0x02 invalid address, 0x03 invalid length,
//              0x05 invalid command, 0x0F out of sequence, 0x11 incompatible
//              protocol version, 0x13 invalid security mode). Every request
//              but vendor information needs a hello first; hello versions 2
//              (single-image layout) and 3 (partitioned layout) are known; the
//              partition table and open multi-image need security mode; after
//              a version 3 hello a stream write needs an open image; close
//              needs one; a stream write may carry at most the maximum block
//              the hello announced. A new hello starts the session again.
// Faults.lenientProtocol turns these checks off for tests that speak to the
// device piecemeal.
// Flash memory is kept per open type (partitioned layout) and as a list of
// images written without an open (single-image layout, one per hello), each a
// FlashImage.
//
// Re-enumeration: the ports vanish (I/O on a connection opened before fails)
// and come back after a delay on the platform clock. The diagnostics port may
// be off until an AT port-routing command switches it on (EnableDiag).
// Unplugged, the device is gone at once and stays gone until it is plugged
// again; it loses power: an image being written and not closed is lost, and
// it starts afresh in its normal firmware.
//
// Versions: the device runs what is in its flash. A firmware image tells its
// version in its first bytes: printable text ended by a NUL (the main image
// its revision line, "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", the
// software image its version, "93.60.1"). When the device starts from its
// flash (after a reset or when plugged in) the main image's revision line
// (partition 5, else 6, else the last single image) becomes its revision and
// the software image's version (partition 11 or 240) its software version;
// an image that tells none leaves the version as it was.
//
// The device checks CRCs strictly: frames with a bad CRC are dropped unanswered.
// Thread-safe: one lock around everything, so a program can serve it from its
// own threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/modemsim/download/DlFraming.h"
#include "tools/modemsim/download/FlashImage.h"

namespace modemsim::download {

enum class Mode { Online, Dmss, Streaming };

struct Faults {
  bool silent = false;                 // answers nothing at all
  int dropAcks = 0;                    // the next n write acks (DMSS or stream) are not sent
  int wrongAckAddress = 0;             // the next n stream acks name another address
  int badCrc = 0;                      // the next n answers carry a spoiled CRC
  int unmatchedBurst = 0;              // before every answer, n frames that match no request
  bool badHello = false;               // hello answered with a wrong command byte
  bool zeroMaxBlock = false;           // hello answered with maximum block size 0
  int partitionStatus = -1;            // forced partition-table status (-1: compare)
  int openStatus = 0;                  // status answered to open multi-image
  bool neverDownload = false;          // acknowledges go-to-download but stays online
  long lossAfterStreamWrites = -1;     // the device vanishes for good after n stream writes
  int nvStatus = 0;                    // status of NV item reads
  bool refuseOffline = false;          // offline request answered with an error
  int backupBusyPolls = 0;             // the next n backup polls answer "busy"
  int lateAcks = 0;                    // the next n stream write acks leave only after Config::lateAckMs
  bool dropResetAck = false;           // reset is neither answered nor carried out
  bool noPartitionResponse = false;    // the partition table is not answered
  bool noOpenResponse = false;         // open multi-image is not answered
  bool lenientProtocol = false;        // requests out of turn are carried out (see above)
};

struct Config {
  std::uint32_t maxBlock = 1024;       // hello's maximum block size
  std::uint32_t reenumerateMs = 2000;  // time the ports are gone
  bool bootcodeUpToDate = true;        // bootcode check flag
  std::string bootVersion = "UZ_BOOT_V1";
  std::string revision = "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)";
  std::string productCode = "WH-K3565";
  int vendorVersion = 1;
  std::string serial = "35612345678901234567";
  bool diagEnabled = true;             // the diagnostics port answers before routing
  std::uint32_t lateAckMs = 1500;      // how late a late ack leaves (Faults::lateAcks)
};

class DownloadTarget {
 public:
  explicit DownloadTarget(Config config = {});

  // --- host side of the diagnostics port ---
  // A connection: the generation at open; I/O fails once it changed.
  bool Present() const;
  std::uint64_t Generation() const;
  // Host -> device bytes. False when the port is gone or the generation changed.
  bool Write(std::uint64_t generation, const std::uint8_t* data, std::size_t length);
  // Device -> host bytes (what is queued, at most capacity). False when gone.
  bool Read(std::uint64_t generation, std::uint8_t* data, std::size_t capacity, std::size_t& got);
  void Purge();
  // Does the work a request leaves once its answer is out: storing the last
  // stream write, which is acknowledged as soon as it is checked. Any later
  // call does it too; a server calls it once it has passed the answers on.
  void Settle();

  // --- control ---
  void EnableDiag() { std::lock_guard<std::mutex> l(mutex_); config_.diagEnabled = true; }
  Mode CurrentMode() const;
  void SetMode(Mode mode);
  Faults& MutableFaults() { return faults_; }
  Config& MutableConfig() { return config_; }
  // Makes the ports vanish now for the configured time.
  void Reenumerate();
  // The device leaves at once (false when it is unplugged already) and comes
  // back when plugged (false when it is plugged already).
  bool Unplug();
  bool Plug();
  bool Unplugged() const;
  // What the device runs: its revision line and its software version (empty
  // while no software image told one).
  std::string Revision() const;
  std::string SoftwareVersion() const;

  // --- what was written ---
  std::map<int, Bytes> Partitions() const;
  std::vector<Bytes> SingleImages() const;
  std::map<int, Bytes> Headers() const;
  Bytes PartitionTable() const;
  // The preloader as last loaded over DMSS (kept across resets for inspection).
  Bytes Ram() const;
  std::uint32_t RamStart() const;
  int Resets() const;
  // NV items written in online mode (the first 128 data bytes each).
  std::map<int, Bytes> NvItems() const;
  std::size_t BadFrames() const;
  std::vector<std::uint8_t> RequestLog() const;  // first byte of every request
  // Sizes of the stream writes' data, in order.
  std::vector<std::size_t> StreamWriteSizes() const;

 private:
  // request may be taken (a stream write's data is kept for storing).
  void Handle(Bytes& request);
  void VendorInfo(const Bytes& r);
  void HandleOnline(const Bytes& r);
  void HandleDmss(const Bytes& r);
  void HandleStreaming(Bytes& r);
  void Answer(const Bytes& payload);
  void Ack(std::uint8_t command, const std::uint8_t* address);
  void StreamError(std::uint32_t code, const char* text);
  // False (with the error answered) when the request is out of turn.
  bool InTurn(const Bytes& r);
  void ReleaseLateLocked();
  void VanishLocked(bool forever);
  bool PresentLocked() const;
  void StoreLocked() const;
  // The device starts from its flash: takes the versions its images tell.
  void StartFromFlashLocked();

  mutable std::mutex mutex_;
  Config config_;
  Faults faults_;
  Mode mode_ = Mode::Online;
  Deframer deframer_;
  Bytes out_;
  std::uint64_t generation_ = 1;
  std::uint64_t backAt_ = 0;
  bool goneForever_ = false;
  bool unplugged_ = false;
  std::string softwareVersion_;
  // DMSS RAM.
  std::map<std::uint32_t, Bytes> ram_;
  // Streaming.
  bool offline_ = false;
  int openType_ = -1;
  FlashImage openImage_;
  bool haveSingle_ = false;
  bool helloSinceWrite_ = false;
  int helloVersion_ = 0;  // of the session's hello; 0: none yet
  bool secure_ = false;   // security mode set in this session
  Bytes late_;            // a late ack, and when it leaves
  std::uint64_t lateAt_ = 0;
  std::vector<std::size_t> writeSizes_;
  // A stream write acknowledged and not yet stored (whoever reads the images
  // stores it first, hence mutable).
  struct Store {
    FlashImage* image = nullptr;
    std::uint32_t address = 0;
    Bytes request;  // the data from byte 5 on
  };
  mutable Store store_;
  std::map<int, FlashImage> partitions_;
  std::map<int, Bytes> headers_;
  bool pendingVanish_ = false;
  std::vector<FlashImage> singles_;
  Bytes partitionTable_;
  long streamWrites_ = 0;
  int resets_ = 0;
  std::map<int, Bytes> nv_;
  std::vector<std::uint8_t> requests_;
};

}  // namespace modemsim::download
