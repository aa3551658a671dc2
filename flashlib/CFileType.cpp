/*
 * Reads firmware packages and Intel HEX text from a caller's buffer and cuts images into linked
 * chains of blocks. The base class keeps a cursor that its bounded reads advance, plus two
 * loaders, one for raw binary and one for HEX. The package reader walks the records once to build
 * an index by image type, then uses it to find a record and pick the loader by the record's
 * format. The HEX file reader verifies all checksums before it loads. A finished chain waits in
 * first_ until TakeChain moves it out, and SetSource must precede any loading.
 */
#include "flashlib/CFileType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "flashlib/CErrorLog.h"
#include "flashlib/FlashTypes.h"

namespace {

constexpr const char* kComponent = "PckFile";

int HexDigit(BYTE c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits at text[pos]; -1 when they are not there.
int HexByteAt(const BYTE* text, unsigned long long length, unsigned long long pos) {
  // The bound is tested before either digit is read, so callers may pass positions past the end of
  // the text.
  if (pos + 2 > length) return -1;
  const int hi = HexDigit(text[pos]);
  const int lo = HexDigit(text[pos + 1]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

std::unique_ptr<CSegmentBlock> NewBlock() { return std::unique_ptr<CSegmentBlock>(new (std::nothrow) CSegmentBlock()); }

}  // namespace

CFileType::CFileType() : log_(CErrorLog::Instance()) {}

void CFileType::SetSource(const BYTE* data, DWORD size) {
  source_ = data;
  // A null buffer counts as empty, so every later bounds check refuses to read from it.
  size_ = data ? size : 0;
  position_ = 0;
}

long long CFileType::Seek(long long offset, int origin) {
  long long target = 0;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<long long>(position_) + offset; break;
    // The offset counts backwards here: 4 with origin 2 lands four bytes before the end.
    case 2: target = static_cast<long long>(size_) - offset; break;
    default: return -1;
  }
  // Offsets come from the package: beyond either end is refused, never wrapped.
  if (offset > (1LL << 40) || offset < -(1LL << 40) || target < 0 || target > static_cast<long long>(size_)) {
    if (log_) {
      if (origin == 2)
        log_->Log(kComponent, "trying to seek too much");
      else
        log_->Log(kComponent, "trying to seek too much: %lld,pck_size: %u", offset, size_);
    }
    return -1;
  }
  position_ = static_cast<DWORD>(target);
  return target;
}

DWORD CFileType::ReadBytes(void* buffer, DWORD size, DWORD count) {
  // Multiplied in 64 bits, so a large size times count cannot wrap to a small number and pass the
  // check.
  const unsigned long long total = static_cast<unsigned long long>(size) * count;
  if (total > static_cast<unsigned long long>(size_ - position_)) {
    if (log_) log_->Log(kComponent, "trying to read too much");
    return 0;
  }
  if (total != 0) std::memcpy(buffer, source_ + position_, static_cast<std::size_t>(total));
  position_ += static_cast<DWORD>(total);
  return static_cast<DWORD>(total);
}

bool CFileType::ReadByte(BYTE& out) {
  if (position_ >= size_) {
    if (log_) {
      log_->Log(kComponent, "trying to read too much");
      log_->Log(kComponent, "%d", static_cast<int>(position_));
    }
    return false;
  }
  out = source_[position_++];
  return true;
}

bool CFileType::ReadBE32(DWORD& out) {
  BYTE b[4];
  // A short read moves nothing, so on failure both the position and out stay as they were.
  if (ReadBytes(b, 1, 4) != 4) return false;
  out = (DWORD{b[0]} << 24) | (DWORD{b[1]} << 16) | (DWORD{b[2]} << 8) | DWORD{b[3]};
  return true;
}

void CFileType::SetFirstBlock(std::unique_ptr<CSegmentBlock> first) { first_ = std::move(first); }

// Leaves first_ null, so the next load starts a new chain unless a block is preset.
std::unique_ptr<CSegmentBlock> CFileType::TakeChain() { return std::move(first_); }

bool CFileType::ReadBinary(DWORD length, DWORD base) {
  if (static_cast<unsigned long long>(length) > static_cast<unsigned long long>(size_ - position_)) {
    if (log_) log_->Log(kComponent, "trying to read too much");
    return false;
  }
  // A block preset through SetFirstBlock is reused as the head of the chain; its old contents and
  // successors are cleared below.
  if (!first_) first_ = NewBlock();
  CSegmentBlock* current = first_.get();
  if (current == nullptr) return false;
  current->fill = 0;
  current->validLength = 0;
  current->next.reset();
  DWORD offset = 0;
  while (true) {
    // Full blocks come first and the last one takes the rest. The loop body also runs once for
    // length 0, with a chunk of 0.
    const DWORD chunk = std::min<DWORD>(CSegmentBlock::kCapacity, length - offset);
    std::memcpy(current->data.data(), source_ + position_, chunk);
    position_ += chunk;
    current->fill = chunk;
    current->validLength = chunk;
    current->loadAddress = base + offset;  // the device's 32-bit address space wraps as the device's does
    offset += chunk;
    if (offset >= length) break;
    current->next = NewBlock();
    // The blocks filled so far stay in first_; the caller has to take or replace them.
    if (!current->next) return false;
    current = current->next.get();
  }
  // A block that received nothing is dropped (an empty image keeps no block).
  if (first_->validLength == 0) first_.reset();
  return true;
}

bool CFileType::ParseHex(DWORD length) {
  if (static_cast<unsigned long long>(length) > static_cast<unsigned long long>(size_ - position_)) {
    if (log_) log_->Log(kComponent, "trying to read too much");
    return false;
  }
  // Walks the text record by record: a colon, then count, offset and type, then the data. An
  // address record (04) starts a new block, data records (00) append to the current one, and the
  // end record (01) finishes the load. The checksum digits are not examined here; the search for
  // the next colon passes over them.
  const BYTE* text = source_ + position_;
  const unsigned long long n = length;
  unsigned long long pos = 0;
  CSegmentBlock* current = nullptr;
  bool usedPreset = false;
  // Moves the source position to where parsing stopped, at most to the end of the image text, and
  // gives the false that each failure returns.
  auto failAt = [&](unsigned long long at) {
    position_ += static_cast<DWORD>(std::min<unsigned long long>(at, n));
    return false;
  };
  while (true) {
    while (pos < n && text[pos] != ':') ++pos;
    if (pos >= n) return failAt(pos);  // no end-of-file record: the text ended first
    ++pos;
    const int count = HexByteAt(text, n, pos);
    // Counted from after the colon, the count is at 0, the offset at 2 and 4, and the type at 6,
    // which makes the 8 digits skipped below.
    const int type = HexByteAt(text, n, pos + 6);
    if (count < 0 || type < 0 || HexByteAt(text, n, pos + 2) < 0 || HexByteAt(text, n, pos + 4) < 0)
      return failAt(pos);
    pos += 8;
    // Checked once for the whole data field, so the cases below can step over 2 * count digits
    // without leaving the text.
    if (pos + 2ULL * count > n) return failAt(pos);
    switch (type) {
      case 0x00:
        for (int i = 0; i < count; ++i, pos += 2) {
          const int b = HexByteAt(text, n, pos);
          if (b < 0) return failAt(pos);
          // The digits were still checked above, so malformed data fails even where it is dropped.
          if (current == nullptr) continue;  // data before the first address record is dropped
          if (current->fill == CSegmentBlock::kCapacity) {
            current->validLength = CSegmentBlock::kCapacity;
            current->next = NewBlock();
            if (!current->next) return failAt(pos);
            // The continuation block repeats the upper address half; its place within that range
            // follows only from its order in the chain.
            current->next->loadAddress = current->loadAddress;
            current = current->next.get();
          }
          current->data[current->fill++] = static_cast<BYTE>(b);
        }
        break;
      case 0x01:
        // validLength is set only when a block is closed: when it is full, at the next address
        // record, or here.
        if (current) current->validLength = current->fill;
        position_ += static_cast<DWORD>(pos);
        return true;
      case 0x04: {
        // The record carries exactly the two bytes of the upper address half.
        if (count != 2) return failAt(pos);
        const int hi = HexByteAt(text, n, pos);
        const int lo = HexByteAt(text, n, pos + 2);
        if (hi < 0 || lo < 0) return failAt(pos);
        pos += 4;
        if (current) {
          current->validLength = current->fill;
          // A new address closes the current block even if it is not full, so bytes under
          // different upper halves never share a block.
          current->next = NewBlock();
          if (!current->next) return failAt(pos);
          current = current->next.get();
        } else {
          // The first address record uses the preset block if there is one and allocates a block
          // otherwise.
          if (!first_ || usedPreset) first_ = NewBlock();
          if (!first_) return failAt(pos);
          usedPreset = true;
          current = first_.get();
          current->next.reset();
        }
        current->fill = 0;
        current->validLength = 0;
        // Holds the upper 16 bits unshifted: the digits 0800 give 8 * 256 + 0 = 0x0800.
        current->loadAddress = static_cast<DWORD>(hi * 256 + lo);
        break;
      }
      case 0x03:
      case 0x05:
      case 0xEE:
      case 0xFF:
        // These records add nothing to the image; only their data is stepped over.
        pos += 2ULL * count;
        break;
      default:
        if (log_) {
          char message[64];
          std::snprintf(message, sizeof message, "Invalid Record Type %u", static_cast<unsigned>(type));
          // In callback mode this throws, so the return below is reached only outside it.
          log_->Error(flash::kPackageFormat, message, kComponent);
        }
        return failAt(pos);
    }
  }
}

bool CHexFile::Load() {
  // Checksum pass: every record up to the first end-of-file record.
  const BYTE* text = source_;
  const unsigned long long n = size_;
  unsigned long long pos = 0;
  int line = 0;
  bool bad = false;
  while (true) {
    while (pos < n && text[pos] != ':') ++pos;
    if (pos >= n) break;
    ++pos;
    // Counts records, not text lines: text without a colon does not raise the number.
    ++line;
    const int count = HexByteAt(text, n, pos);
    if (count < 0) {
      bad = true;
      break;
    }
    unsigned sum = 0;
    bool complete = true;
    // Count, two offset bytes, type and checksum make the 5 extra bytes. With the checksum
    // included, a good record sums to 0 modulo 256: :00000001FF gives 01 + FF = 0x100.
    for (int i = 0; i < count + 5; ++i) {
      const int b = HexByteAt(text, n, pos + 2ULL * i);
      if (b < 0) {
        complete = false;
        break;
      }
      sum += static_cast<unsigned>(b);
    }
    if (!complete || (sum & 0xFF) != 0) {
      if (log_) log_->Log("HexFile", "Checksum Error in Line %d", line);
      bad = true;
      // A wrong sum lets the pass go on, so every such record is logged; a record with missing
      // digits ends it, as its type and end are not reliable.
      if (!complete) break;
    }
    const int type = HexByteAt(text, n, pos + 6);
    pos += 2ULL * (count + 5);
    if (type == 0x01) break;
  }
  if (bad) {
    if (log_) log_->Error(flash::kFailed, "Invalid Hex File failed Checksum", "HexFile");
    return false;
  }
  // ParseHex measures its length from the current position, so the whole text fits only when
  // starting at 0.
  position_ = 0;
  // This is the length of the HEX text, not of the decoded bytes.
  imageLength_ = size_;
  const bool ok = ParseHex(size_);
  position_ = 0;
  return ok;
}

void CPckFile::SetSource(const BYTE* data, DWORD size) {
  // Another buffer invalidates the index taken from the previous one.
  if (data != source_ || size != size_) {
    indexTried_ = false;
    indexRead_ = false;
  }
  CFileType::SetSource(data, size);
}

bool CPckFile::Fail(const char* message) {
  // Throws in callback mode, so the lines below serve only callers outside a run.
  if (log_) log_->Error(flash::kPackageFormat, message, kComponent);
  position_ = 0;
  return false;
}

bool CPckFile::ReadIndex() {
  if (indexTried_) return indexRead_;
  // Set before any reading, so a failed index, even one ended by an exception, is not read again
  // until SetSource gets another buffer.
  indexTried_ = true;
  indexRead_ = false;
  slot_.fill(kAbsent);
  indexed_ = 0;
  // Starts at the version and steps over the four magic bytes.
  if (Seek(4, 0) < 0 || !ReadBE32(version_)) return Fail("File seek error");
  if (version_ < 2 || version_ > 4) return Fail("Package Image Version not supported");
  if (!ReadBE32(recordCount_)) return Fail("File seek error");
  if (recordCount_ == 0) return Fail("no Images in package file");
  // Records past the fourteenth are not indexed, so their types count as absent.
  const DWORD toIndex = std::min<DWORD>(recordCount_, kMaxRecords);
  for (DWORD i = 0; i < toIndex; ++i) {
    Record r;
    BYTE head[3];
    if (ReadBytes(r.name, 1, 112) != 112 || ReadBytes(head, 1, 3) != 3) return Fail("File seek error");
    r.headerLength = head[0];
    r.type = head[1];
    r.format = head[2];
    // Header bytes already consumed, counting the length byte itself: 3, then 19 from version 3
    // on, and 147 for type 12 there.
    DWORD afterName = 3;
    if (version_ >= 3) {
      if (ReadBytes(r.versionText, 1, 16) != 16) return Fail("File seek error");
      afterName += 16;
      if (r.type == 12) {
        if (ReadBytes(r.softwareText, 1, 128) != 128) return Fail("File seek error");
        afterName += 128;
      }
    }
    // A header length shorter than the fields it must hold is a format error.
    if (r.headerLength < afterName) return Fail("File seek error");
    // Skips the padding up to the load address, then the image data after the length. The check
    // above keeps the unsigned subtraction from wrapping.
    if (Seek(r.headerLength - afterName, 1) < 0 || !ReadBE32(r.loadAddress) || !ReadBE32(r.length) ||
        Seek(r.length, 1) < 0)
      return Fail("File seek error");
    if (r.type < kTypes) {
      // The first record of a type wins; later ones stay reachable only through RecordAt.
      if (slot_[r.type] == kAbsent) slot_[r.type] = static_cast<int>(i);
    } else if (log_) {
      log_->Log(kComponent, "Unknown image type, probably ignoring");
    }
    records_[i] = r;
    indexed_ = static_cast<int>(i) + 1;
  }
  position_ = 0;
  indexRead_ = true;
  return true;
}

unsigned long long CPckFile::EndOfRecords() const {
  // Each record: a 112-byte name, the header length H at byte 112, the data
  // length at 116 + H (big-endian), the data from 120 + H on.
  if (source_ == nullptr || size_ < 12) return 0;
  auto be32 = [&](unsigned long long at) {
    return (DWORD{source_[at]} << 24) | (DWORD{source_[at + 1]} << 16) | (DWORD{source_[at + 2]} << 8) |
           DWORD{source_[at + 3]};
  };
  const DWORD count = be32(8);
  unsigned long long at = 12;
  // Walks every record the package claims, not just the indexed ones. A huge count still ends
  // soon, as each round moves on by at least 120 bytes and stops at the end of the buffer.
  for (DWORD i = 0; i < count; ++i) {
    if (at + 113 > size_) return 0;
    const unsigned long long header = source_[at + 112];
    // Ensures that the four length bytes at 116 + header lie inside the buffer before be32 reads
    // them.
    if (at + 120 + header > size_) return 0;
    at += 120 + header + be32(at + 116 + header);
    if (at > size_) return 0;
  }
  return at;
}

bool CPckFile::CarriedChecksum(std::array<BYTE, 4>& checksum) const {
  const unsigned long long end = EndOfRecords();
  // Only the place is tested: exactly four bytes must follow the records. Their value is not
  // compared with a computed checksum.
  if (end == 0 || end + 4 != size_) return false;
  std::copy_n(source_ + end, 4, checksum.begin());
  return true;
}

bool CPckFile::ComputeChecksum() {
  checksum_.fill(0);
  if (size_ < 4) return false;
  std::array<BYTE, 4> carried{};
  // A carried checksum must not enter its own computation, so its four bytes are left out.
  const DWORD end = CarriedChecksum(carried) ? size_ - 4 : size_;
  // Offset 4 goes into checksum byte 0, offset 9 (j = 5) into byte 1.
  for (DWORD j = 0; j < end - 4; ++j) checksum_[j % 4] ^= source_[4 + j];
  return true;
}

int CPckFile::SlotOfType(int type) const {
  if (!indexRead_ || type < 0 || type >= kTypes) return kAbsent;
  return slot_[type];
}

DWORD CPckFile::LoadAddressOfType(int type) const {
  const Record* r = RecordOfType(type);
  // 255 means that the index is not read; a type without a record gives 0.
  if (!indexRead_) return 255;
  return r ? r->loadAddress : 0;
}

const CPckFile::Record* CPckFile::RecordAt(int index) const {
  // kAbsent (255) lies above any index, so RecordOfType gives null for an absent type.
  if (!indexRead_ || index < 0 || index >= indexed_) return nullptr;
  return &records_[index];
}

bool CPckFile::LoadImage(int type) {
  if (!ReadIndex()) return Fail("Read contents Error");
  const int slot = SlotOfType(type);
  if (slot == kAbsent) {
    // Only logged, unlike the format errors here, so asking for an absent image does not end a
    // run.
    if (log_) log_->Log(kComponent, "image type %d requested not in package", type);
    return false;
  }
  if (static_cast<DWORD>(slot) >= recordCount_) return Fail("Image selected does not excist in package file");
  const Record& rec = records_[slot];
  unsigned long long offset = 12;
  // Each earlier record takes 120 + H + L bytes: with H = 19 and L = 1000 the second record starts
  // at 12 + 1139 = 1151.
  for (int i = 0; i < slot; ++i) offset += 120ULL + records_[i].headerLength + records_[i].length;
  char name[112];
  if (offset > size_ || Seek(static_cast<long long>(offset), 0) < 0 || ReadBytes(name, 1, 112) != 112)
    return Fail("File seek error");
  // Comparing the name with the indexed one confirms that the computed offset hits the same
  // record.
  if (std::memcmp(name, rec.name, 112) != 0) return Fail("Oeps, something wrong with image lengths in packet?");
  // After the name come H header bytes, then four each of load address and length; the data starts
  // behind them.
  if (Seek(static_cast<long long>(rec.headerLength) + 8, 1) < 0) return Fail("File seek error");
  // For a HEX record this is the length of the text, not of the decoded image.
  imageLength_ = rec.length;
  bool ok = false;
  if (rec.format == 0) {
    ok = ReadBinary(rec.length, rec.loadAddress);
  } else if (rec.format == 1) {
    ok = ParseHex(rec.length);
  } else {
    return Fail("unsupported format of package file contents");
  }
  if (!ok && log_) log_->Log(kComponent, "failed reading in from package file!");
  position_ = 0;
  return ok;
}

bool CPckFile::Load() { return LoadImage(2); }
