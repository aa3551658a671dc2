// The library's copy of the SIM's message store. It is kept only while the
// client asked for SMS concatenation: it then holds every message the SIM
// holds (filled by the read-all at SIM start, kept in step by each read of a
// new index, each write and each delete) and assembles the parts of
// concatenated messages, raising event 10 for each message that is whole.
//
// Parts may arrive in any order and a sender may reuse a reference for a
// later message: a part that has already gone into a whole message is never
// taken into another one, and a message is assembled from the part just
// added and the parts not yet delivered. Nothing is removed from the store by
// assembly; only a delete of the SIM index removes a record.
//
// Touched only from the client's thread (commands and the communicator
// window); not locked.
#pragma once

#include <string_view>
#include <vector>

#include "modem/CxSmsTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Communicator;

class SmsStorage {
 public:
  explicit SmsStorage(Communicator& communicator) : communicator_(communicator) {}

  // Not ready and empty (every device reset).
  void Clear();
  void SetReady(bool ready) { ready_ = ready; }
  bool IsReady() const { return ready_; }
  std::size_t Count() const { return records_.size(); }
  const CxPhysicalSmsMessage& At(std::size_t position) const { return records_[position].message; }
  bool Holds(INT index) const;

  // The copy becomes these records (the read-all at SIM start); the parts of
  // messages that are whole among them count as delivered. Works also while
  // not ready. E_OUTOFMEMORY leaves the copy empty.
  HRESULT Replace(const CxPhysicalSmsMessage* records, INT count);

  // CX_E_SMS_STORE_NOT_READY, CX_E_INVALID_ARGUMENT for null, CX_E_DUPLICATE_
  // INDEX for a stored record (nonzero location) whose index is held. A
  // received unread SMS-DELIVER then raises event 10 when it is a single
  // message or completes a concatenated one.
  HRESULT AddMessage(const CxPhysicalSmsMessage* record);
  // CX_E_SMS_STORE_NOT_READY, CX_E_UNKNOWN_INDEX; removes every record of index.
  HRESULT RemoveMessage(INT index);

  // The first part not yet delivered with these reference, type, total and
  // part whose number equals `number` ignoring case; null when none (or not
  // ready).
  const CxPhysicalSmsMessage* FindPart(INT reference, INT type, std::u16string_view number, INT total, INT part) const;

  // Writes the store to the log (detail).
  void Log() const;

  // The logical message of one record: a zero-filled CxFreeMemory block.
  // Null when it cannot be allocated.
  static CxLogicalSmsMessage* BuildSingle(const CxPhysicalSmsMessage& record);
  // The message that `added` belongs to, from the parts not yet delivered
  // (the added record standing for its own part); null when the block
  // cannot be allocated. complete tells whether every part was found; the
  // parts used are in `used`.
  CxLogicalSmsMessage* Assemble(const CxPhysicalSmsMessage& added, std::vector<std::size_t>& used) const;

 private:
  struct Entry {
    CxPhysicalSmsMessage message;
    bool delivered = false;  // has gone into a whole message
  };
  // Position of the first undelivered part, or npos; `skip` is never chosen.
  std::size_t FindPartPosition(INT reference, INT type, std::u16string_view number, INT total, INT part,
                               std::size_t skip) const;

  Communicator& communicator_;
  bool ready_ = false;
  std::vector<Entry> records_;
};

}  // namespace GSM
