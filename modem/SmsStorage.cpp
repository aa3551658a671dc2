/*
 * Keeps the SMS records of the store in arrival order and turns unread received ones into logical
 * messages. A bulk load through Replace only marks the parts that already form whole messages,
 * while AddMessage appends one record, builds a message from it and posts that message once it is
 * whole. Both paths share the delivered flag of each entry, which the part search reads to pass
 * over parts already used. Adding, removing and finding parts need SetReady(true) first; Clear
 * takes that back.
 */
#include "modem/SmsStorage.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>

#include "modem/Communicator.h"
#include "modem/CxResult.h"
#include "modem/CxTypes.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

// The largest size_t, which no vector position can reach, so it can stand for "no position".
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Folds only A to Z; other letters must match exactly. Replace builds its group keys with the same
// folding that FindPartPosition compares with, so both agree on which parts share a sender.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// One block: the record, the index array, the terminated text.
CxLogicalSmsMessage* AllocateLogical(std::size_t indexCount, std::size_t textLength) {
  // The index array comes before the text because INT needs the stricter alignment. Three parts
  // with 400 characters in total take 12 bytes of indices and 802 bytes of text, the last 2 for
  // the terminator.
  const std::size_t indexBytes = indexCount * sizeof(INT);
  const std::size_t bytes = sizeof(CxLogicalSmsMessage) + indexBytes + (textLength + 1) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(XAlloc(bytes));
  if (block == nullptr) return nullptr;
  // The zero fill also terminates the text: callers copy characters only and never write the final
  // zero themselves.
  std::memset(block, 0, bytes);
  auto* message = reinterpret_cast<CxLogicalSmsMessage*>(block);
  message->indexCount = static_cast<INT>(indexCount);
  message->indices = reinterpret_cast<INT*>(block + sizeof(CxLogicalSmsMessage));
  message->text = reinterpret_cast<WCHAR*>(block + sizeof(CxLogicalSmsMessage) + indexBytes);
  return message;
}

// The fields a logical message takes from one physical record.
void CopyHeader(const CxPhysicalSmsMessage& from, CxLogicalSmsMessage& to) {
  to.location = from.location;
  to.type = from.type;
  to.status = from.status;
  to.messageClass = from.messageClass;
  to.coding = from.coding;
  to.centreTime = from.centreTime;
  to.validity = from.validity;
  CxTextOut(to.number, 22, CxFieldText(from.number));
  CxTextOut(to.centre, 22, CxFieldText(from.centre));
  to.reportWanted = from.reportWanted;
}

}  // namespace

void SmsStorage::Clear() {
  ready_ = false;
  records_.clear();
}

bool SmsStorage::Holds(INT index) const {
  for (const Entry& entry : records_) {
    if (entry.message.index == index) return true;
  }
  return false;
}

HRESULT SmsStorage::Replace(const CxPhysicalSmsMessage* records, INT count) {
  try {
    // The new records are prepared in a local vector and moved into records_ at the end, so the
    // delivered flags are complete before the store changes.
    std::vector<Entry> copy;
    copy.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (INT i = 0; i < count && records != nullptr; ++i) copy.push_back(Entry{records[i], false});
    // Messages that are whole already were there before us: their parts
    // must not complete a later message that reuses the reference.
    using Key = std::tuple<INT, INT, std::u16string, INT>;
    // The total is part of the key, so a reused reference with a different number of parts forms
    // its own group.
    std::map<Key, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const CxPhysicalSmsMessage& m = copy[i].message;
      if (!m.concatenated) continue;
      std::u16string number(CxFieldText(m.number));
      for (char16_t& c : number) c = Lower(c);
      groups[Key{m.reference, m.type, number, m.total}].push_back(i);
    }
    for (const auto& [key, positions] : groups) {
      // The first record of each part makes the whole message; a second
      // record of a part belongs to a later one.
      const INT total = std::get<3>(key);
      // Slots are numbered like the parts, from 1, and slot 0 stays kNone. With total 3 and parts
      // 1, 2, 2, 3 in the group, the first three distinct parts are chosen and the second record
      // of part 2 stays undelivered.
      std::vector<std::size_t> chosen(static_cast<std::size_t>(total > 0 ? total : 0) + 1, kNone);
      INT found = 0;
      for (std::size_t position : positions) {
        const INT part = copy[position].message.part;
        if (part >= 1 && part <= total && chosen[static_cast<std::size_t>(part)] == kNone) {
          chosen[static_cast<std::size_t>(part)] = position;
          ++found;
        }
      }
      if (found == total) {
        for (std::size_t position : chosen) {
          if (position != kNone) copy[position].delivered = true;
        }
      }
    }
    records_ = std::move(copy);
    return S_OK;
  } catch (const std::bad_alloc&) {
    records_.clear();
    return E_OUTOFMEMORY;
  }
}

std::size_t SmsStorage::FindPartPosition(INT reference, INT type, std::u16string_view number, INT total, INT part,
                                         std::size_t skip) const {
  if (!ready_) return kNone;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CxPhysicalSmsMessage& m = records_[i].message;
    // Skipping by position lets Assemble leave out the record just added, even when another record
    // carries the same part number.
    if (i == skip || records_[i].delivered || !m.concatenated) continue;
    if (m.reference == reference && m.type == type && m.total == total && m.part == part &&
        EqualIgnoringCase(CxFieldText(m.number), number)) {
      return i;
    }
  }
  return kNone;
}

const CxPhysicalSmsMessage* SmsStorage::FindPart(INT reference, INT type, std::u16string_view number, INT total,
                                                 INT part) const {
  const std::size_t position = FindPartPosition(reference, type, number, total, part, kNone);
  // The pointer refers into records_ and is good only until the next call that adds, removes or
  // replaces records.
  return position == kNone ? nullptr : &records_[position].message;
}

CxLogicalSmsMessage* SmsStorage::BuildSingle(const CxPhysicalSmsMessage& record) {
  const std::u16string_view text = CxFieldText(record.text);
  CxLogicalSmsMessage* message = AllocateLogical(1, text.size());
  if (message == nullptr) return nullptr;
  CopyHeader(record, *message);
  message->concatenated = 0;
  message->complete = 1;
  message->indices[0] = record.index;
  std::memcpy(message->text, text.data(), text.size() * sizeof(WCHAR));
  return message;
}

CxLogicalSmsMessage* SmsStorage::Assemble(const CxPhysicalSmsMessage& added, std::vector<std::size_t>& used) const {
  used.clear();
  // The added record is the last one in the store; it stands for its own part.
  const std::size_t self = records_.empty() ? kNone : records_.size() - 1;
  const std::u16string_view number = CxFieldText(added.number);
  std::vector<const CxPhysicalSmsMessage*> parts;
  std::size_t textLength = 0;
  // Going by part number puts the text in reading order whatever the order of arrival. If parts 3
  // and 1 are stored and part 2 is added, the result is still 1, 2, 3. A part that is not found is
  // skipped, which leaves the message incomplete.
  for (INT part = 1; part <= added.total; ++part) {
    std::size_t position = kNone;
    if (part == added.part && self != kNone) {
      position = self;
    } else {
      position = FindPartPosition(added.reference, added.type, number, added.total, part, self);
    }
    if (position == kNone) continue;
    used.push_back(position);
    parts.push_back(&records_[position].message);
    textLength += CxFieldText(records_[position].message.text).size();
  }
  CxLogicalSmsMessage* message = AllocateLogical(parts.size(), textLength);
  if (message == nullptr) return nullptr;
  CopyHeader(added, *message);
  message->concatenated = 1;
  message->reference = added.reference;
  message->complete = static_cast<INT>(parts.size()) == added.total ? 1 : 0;
  WCHAR* out = message->text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CxPhysicalSmsMessage& part = *parts[i];
    // The last unread or unsent part decides the status.
    if (part.status == 0) message->status = 0;
    if (part.status == 2) message->status = 2;
    // The indices follow part order too, so entry i names the record that supplied the i-th piece
    // of text.
    message->indices[i] = part.index;
    const std::u16string_view text = CxFieldText(part.text);
    std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
    out += text.size();
  }
  return message;
}

HRESULT SmsStorage::AddMessage(const CxPhysicalSmsMessage* record) {
  if (!ready_) return CxMakeLibraryError(CX_E_SMS_STORE_NOT_READY);
  if (record == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  if (record->location != 0 && Holds(record->index)) return CxMakeLibraryError(CX_E_DUPLICATE_INDEX);
  try {
    // The append has to come before assembly, because Assemble takes the last record as the added
    // one.
    records_.push_back(Entry{*record, false});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  if (record->type == CxSmsTypeDeliver && record->status == 0) {
    CxLogicalSmsMessage* message = nullptr;
    std::vector<std::size_t> used;
    try {
      if (!record->concatenated) {
        message = BuildSingle(*record);
      } else {
        message = Assemble(*record, used);
      }
    } catch (const std::bad_alloc&) {
      message = nullptr;
    }
    // A message that cannot be built is only logged. The record is already stored and undelivered,
    // so the call still returns S_OK.
    if (message == nullptr) {
      XLogEx(XLOG_ERROR, u"Cx: SmsStorage::AddMessage(): Could not convert physical message at index #%d to logical",
             record->index);
    } else if (message->complete) {
      // The parts are marked only once the message is whole; those of an incomplete one must stay
      // available for the next attempt. A single message leaves `used` empty, so its record is
      // marked separately.
      for (std::size_t position : used) records_[position].delivered = true;
      if (!record->concatenated) records_.back().delivered = true;
      // The communicator frees the block when it cannot be posted.
      communicator_.PostEvent(EventLogicalSmsMessageArrived, reinterpret_cast<UINT_PTR>(message));
    } else {
      // Only the block is dropped. The records stay in the store, and the arrival of another part
      // assembles the message afresh.
      XFree(message);  // waits for the missing parts
    }
  }
  Log();
  return S_OK;
}

HRESULT SmsStorage::RemoveMessage(INT index) {
  if (!ready_) return CxMakeLibraryError(CX_E_SMS_STORE_NOT_READY);
  if (!Holds(index)) return CxMakeLibraryError(CX_E_UNKNOWN_INDEX);
  std::erase_if(records_, [index](const Entry& entry) { return entry.message.index == index; });
  Log();
  return S_OK;
}

void SmsStorage::Log() const {
  // Leaves early so that no strings are built when detail logging is off.
  if (!XLogIsEnabled(XLOG_DETAIL)) return;
  XLogEx(XLOG_DETAIL, u"*** SmsStorage::Log ***");
  if (records_.empty()) {
    XLogEx(XLOG_DETAIL, u"storage is empty");
    return;
  }
  XLogEx(XLOG_DETAIL, u"storage has %d members: ", static_cast<INT>(records_.size()));
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CxPhysicalSmsMessage& m = records_[i].message;
    // The field views carry a length, while %s needs a terminator, hence the string copies.
    const std::u16string number(CxFieldText(m.number));
    const std::u16string centre(CxFieldText(m.centre));
    const std::u16string text(CxFieldText(m.text));
    XLogEx(XLOG_DETAIL, u"#%d: index=%d type=%d conc=%d condId=%d phone#=[%s] sca=[%s] text=[%s] ", static_cast<INT>(i),
           m.index, m.type, m.concatenated, m.reference, number.c_str(), centre.c_str(), text.c_str());
  }
}

}  // namespace GSM
