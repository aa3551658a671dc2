// Readers of the firmware package and its images, over a memory buffer that the
// caller owns and keeps valid during each call.
//
// Firmware package (integers big-endian): magic 7F D9 F5 F6 (not checked),
// version (2, 3 or 4), record count (not 0), then records, each followed by its
// data: name[112], header length H (bytes from this byte up to the load
// address), image type, format (0 binary, 1 Intel HEX), for versions 3 and 4 a
// 16-byte version text and, for type 12, a 128-byte software text; padding up
// to 112 + H; load address; length L; L data bytes.
//
// Every offset and size taken from the package is checked against the buffer
// in 64-bit arithmetic, so a truncated or hostile package fails cleanly.
//
// Failures go through CErrorLog::Error with 0x20000020 (0x20000001 for a HEX
// file with bad checksums): inside a flashing run they end the run, outside it
// the function returns false.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "flashlib/CSegmentBlock.h"
#include "platform/core/WinTypes.h"

class CErrorLog;

class CFileType {
 public:
  CFileType();
  virtual ~CFileType() = default;
  CFileType(const CFileType&) = delete;
  CFileType& operator=(const CFileType&) = delete;

  virtual bool Load() = 0;

  void SetSource(const BYTE* data, DWORD size);
  // origin 0 from the start, 1 from the current position, 2 back from the end.
  // Returns the new position, or -1 (logged) when it would leave the buffer.
  long long Seek(long long offset, int origin);
  // Copies size * count bytes; the number copied, 0 (logged, nothing copied)
  // when that would pass the end.
  DWORD ReadBytes(void* buffer, DWORD size, DWORD count);
  // One byte; false at the end (logged).
  bool ReadByte(BYTE& out);
  DWORD Position() const { return position_; }
  DWORD SourceSize() const { return size_; }

  // The chain of the image last loaded. The caller may preset the first block.
  void SetFirstBlock(std::unique_ptr<CSegmentBlock> first);
  std::unique_ptr<CSegmentBlock> TakeChain();
  const CSegmentBlock* FirstBlock() const { return first_.get(); }
  DWORD ImageLength() const { return imageLength_; }
  int BlockCount() const { return flash::CountBlocks(first_.get()); }

 protected:
  bool ReadBE32(DWORD& out);
  // Reads length bytes of binary image data into blocks; block addresses are
  // base plus the offset of their first byte.
  bool ReadBinary(DWORD length, DWORD base);
  // Parses length bytes of Intel HEX text into blocks (the load pass).
  bool ParseHex(DWORD length);

  CErrorLog* log_;
  const BYTE* source_ = nullptr;
  DWORD size_ = 0;
  DWORD position_ = 0;
  DWORD imageLength_ = 0;
  std::unique_ptr<CSegmentBlock> first_;
};

// An Intel HEX image given as a whole buffer.
class CHexFile : public CFileType {
 public:
  // Checks every line's checksum (logging "Checksum Error in Line %d"), then
  // loads. A bad checksum fails with 0x20000001.
  bool Load() override;
};

class CPckFile : public CFileType {
 public:
  static constexpr int kMaxRecords = 14;
  static constexpr int kTypes = 19;
  static constexpr int kAbsent = 255;

  struct Record {
    int type = 0;
    int format = 0;
    DWORD headerLength = 0;
    char name[113] = {};
    char versionText[17] = {};
    char softwareText[129] = {};
    DWORD length = 0;
    DWORD loadAddress = 0;
  };

  // Loads image type 2.
  bool Load() override;
  void SetSource(const BYTE* data, DWORD size);

  // Reads the index once; later calls return the stored result.
  bool ReadIndex();
  // XOR of the bytes from offset 4 on, byte j into checksum byte j mod 4, up
  // to the checksum the package carries (to its end when it carries none).
  // False for a package shorter than 4 bytes.
  bool ComputeChecksum();
  const std::array<BYTE, 4>& Checksum() const { return checksum_; }
  // A package may carry its own checksum: exactly 4 bytes after its last
  // record (all record-count records, walked by their lengths), the checksum
  // ComputeChecksum gives for the bytes before them. True with it when the
  // package carries one; a package whose records do not fit it, or that ends
  // otherwise, carries none.
  bool CarriedChecksum(std::array<BYTE, 4>& checksum) const;
  // Record index of the first record of a type, or 255.
  int SlotOfType(int type) const;
  // Load address of the type's record; 255 when the index is not read.
  DWORD LoadAddressOfType(int type) const;
  // Cuts the image of a type from the package into the chain.
  bool LoadImage(int type);

  bool IndexRead() const { return indexRead_; }
  DWORD Version() const { return version_; }
  DWORD RecordCount() const { return recordCount_; }
  // Indexed record, or null.
  const Record* RecordAt(int index) const;
  const Record* RecordOfType(int type) const { return RecordAt(SlotOfType(type)); }

 private:
  bool Fail(const char* message);
  // Offset just past the last record, or 0 when the records do not fit the
  // package.
  unsigned long long EndOfRecords() const;

  bool indexTried_ = false;
  bool indexRead_ = false;
  DWORD version_ = 0;
  DWORD recordCount_ = 0;
  int indexed_ = 0;
  std::array<int, kTypes> slot_{};
  std::array<Record, kMaxRecords> records_{};
  std::array<BYTE, 4> checksum_{};
};
