// The SIM phone book (3GPP TS 27.007 8.11-8.14): sizes, reading one or all
// entries, writing and deleting. Locations on the modem are the interface's
// indices plus the first location AT+CPBR=? reported.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "modem/AtArgument.h"
#include "modem/CharacterSet.h"
#include "modem/SimAlpha.h"
#include "modem/Operation.h"
#include "modem/SimOperations.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

// Locations asked for in one AT+CPBR= range by ReadAllPhonebookEntries. That loop looks at
// IsGoingDown only between ranges, so a larger batch also means a longer stretch before a closing
// port is noticed.
constexpr INT kBatch = 10;
// 3GPP TS 27.007 9.2.1: "not found", a range that holds no entry.
constexpr HRESULT kNotFound = CxMakeCmeError(22);

// location is the modem's own number, not the interface's index. The defaults matter:
// ReadPhonebookEntry passes an untouched StoredEntry to Fill when the location is empty, which
// gives empty texts.
struct StoredEntry {
  INT location = 0;
  std::u16string number;
  std::u16string name;
};

// One "+CPBR: index,"number",type,"name"" line, the cursor at its start.
StoredEntry ReadEntryLine(Device& device, INT nameCoding) {
  StoredEntry entry;
  device.ExpectLiteral(u"+CPBR:");
  entry.location = device.ReadNumber();
  device.ExpectChar(u',');
  QuotedString number(entry.number);
  device.ReadQuotedString(number);
  device.ExpectChar(u',');
  // The number's type is read only to move the cursor past it. It is not kept, and
  // WritePhonebookEntry leaves that field empty.
  device.ReadNumber();
  device.ExpectChar(u',');
  QuotedString name(entry.name, false, nameCoding);
  device.ReadQuotedString(name);
  // The finished line is dropped here so that the AtFinalResult test in ReadAllPhonebookEntries
  // looks at the next one.
  device.PopLine();
  return entry;
}

// Takes the index from the caller because entry.location still includes the origin, and is 0 for
// an empty location.
void Fill(CxSimPhonebookEntry& record, INT index, const StoredEntry& entry) {
  record.index = index;
  CxTextOut(record.number, std::size(record.number), entry.number);
  CxTextOut(record.name, std::size(record.name), entry.name);
}

// "+CPBS: "storage",used,total".
void ReadStorage(Device& device, INT& used, INT& total) {
  // There is no boundary here: a thrown failure leaves through the caller, so calls must sit
  // inside an OperationBoundary.
  device.SetTimeout(Modem::kDefaultTimeoutMs);
  device.Append(u"AT+CPBS?").Send();
  device.ExpectLiteral(u"+CPBS: ");
  std::u16string storage;
  QuotedString quoted(storage);
  device.ReadQuotedString(quoted);
  device.ExpectChar(u',');
  used = device.ReadNumber();
  device.ExpectChar(u',');
  total = device.ReadNumber();
  device.WaitForFinalResult();
}

// Sends the command the caller has already appended. This inner boundary turns a failure into a
// code, which the caller's own boundary passes on; the outer one is still needed for the Append
// calls.
HRESULT Send(Device& device) {
  return OperationBoundary([&] {
    device.Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

}  // namespace

HRESULT QueryPhonebookInformation(Device& device, CxSimPhonebookInformation* info) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (info == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CPBR=?").Send();
    device.ExpectLiteral(u"+CPBR: (");
    // The first and last location are read past, as the size comes from AT+CPBS? instead. For
    // "(1-250),40,14" the two lengths become 40 and 14.
    device.ReadNumber();
    device.ExpectChar(u'-');
    device.ReadNumber();
    device.ExpectLiteral(u"),");
    const INT numberLength = device.ReadNumber();
    device.ExpectChar(u',');
    const INT nameLength = device.ReadNumber();
    // The first command must be finished before ReadStorage sends the next one on the same device.
    device.WaitForFinalResult();
    INT used = 0;
    INT total = 0;
    ReadStorage(device, used, total);
    // Filled only after both commands succeeded, so a failure leaves the caller's record as it
    // was.
    info->totalEntries = total;
    info->usedEntries = used;
    info->maxNumberLength = numberLength;
    info->maxNameLength = nameLength;
    return S_OK;
  });
}

HRESULT ReadPhonebookEntry(Device& device, INT index, CxSimPhonebookEntry* entry) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (entry == nullptr || index < 0) return kInvalidArgument;
  const INT origin = device.FirstPhonebookIndex();
  const INT coding = device.GetUcsCoding();
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // With an origin of 1, index 0 asks for location 1. Only negative indices are refused above;
    // one past the end is left for the modem to answer.
    device.Append(u"AT+CPBR=").Append(origin + index).Send();
    StoredEntry stored;
    try {
      // An empty location may also answer with the final result alone. Then no line is read,
      // stored keeps its defaults and the call still succeeds.
      if (!device.AtFinalResult()) stored = ReadEntryLine(device, coding);
      device.WaitForFinalResult();
    } catch (const CxException& e) {
      // Some modems call an empty location "not found".
      if (e.Code() != kNotFound) throw;
    }
    Fill(*entry, index, stored);
    return S_OK;
  });
}

// Gathers the entries in a vector and allocates the caller's list only after the last range, so a
// failure on the way leaves a null list and a count of 0.
HRESULT ReadAllPhonebookEntries(Device& device, CxSimPhonebookEntry** entries, INT* count) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (entries == nullptr || count == nullptr) return kInvalidArgument;
  *entries = nullptr;
  *count = 0;
  const INT origin = device.FirstPhonebookIndex();
  const INT coding = device.GetUcsCoding();
  INT used = 0;
  INT total = 0;
  if (const HRESULT hr = OperationBoundary([&] {
        ReadStorage(device, used, total);
        return S_OK;
      });
      FAILED(hr)) {
    return hr;
  }
  // An empty book succeeds with a null list, without sending AT+CPBR=.
  if (used <= 0) return S_OK;

  std::vector<StoredEntry> found;
  // Walks total locations rather than used ones, since entries need not be contiguous. With origin
  // 1 and total 25 the ranges are 1-10, 11-20 and 21-25.
  for (INT first = origin; first < origin + total; first += kBatch) {
    if (device.IsGoingDown()) return CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
    const INT last = std::min(first + kBatch - 1, origin + total - 1);
    const HRESULT hr = OperationBoundary([&] {
      device.SetTimeout(Modem::kDefaultTimeoutMs);
      device.Append(u"AT+CPBR=").Append(first).Append(u",").Append(last).Send();
      while (!device.AtFinalResult()) {
        StoredEntry entry = ReadEntryLine(device, coding);
        // More entries than the storage said it holds: the count read first
        // is what the list was made for.
        if (found.size() < static_cast<std::size_t>(used)) found.push_back(std::move(entry));
      }
      device.WaitForFinalResult();
      return S_OK;
    });
    // A range without entries is no failure: what earlier ranges gave is kept and the walk goes
    // on.
    if (hr == kNotFound) continue;
    if (FAILED(hr)) return hr;
  }
  if (found.empty()) return S_OK;

  // Only the entries actually read go out: a zeroed record would carry index
  // 0, a real location, and editing or deleting it would hit the first entry.
  auto* list = static_cast<CxSimPhonebookEntry*>(XAlloc(found.size() * sizeof(CxSimPhonebookEntry)));
  if (list == nullptr) return E_OUTOFMEMORY;
  // Cleared first so that whatever Fill does not write holds zeros rather than leftover heap
  // contents.
  std::memset(list, 0, found.size() * sizeof(CxSimPhonebookEntry));
  // Turns modem locations back into interface indices: with origin 1, location 7 becomes index 6.
  for (std::size_t i = 0; i < found.size(); ++i) Fill(list[i], found[i].location - origin, found[i]);
  *entries = list;
  *count = static_cast<INT>(found.size());
  return S_OK;
}

HRESULT WritePhonebookEntry(Device& device, const CxSimPhonebookEntry* entry) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (entry == nullptr || entry->index < 0) return kInvalidArgument;
  std::u16string number(CxFieldText(entry->number));
  std::u16string name(CxFieldText(entry->name));
  if (!IsDiallingNumber(number.c_str())) return kInvalidArgument;

  // The Broadcom stack's cards switch between GSM and UCS2 as the name
  // needs; on other cards a name the set in force cannot carry whole goes in
  // UCS2 for its command.
  const VkCardInfo card = device.CardInfo();
  const bool switchable = card.State == CardStateStarted && card.StackType == 3 && card.Model <= 0x7FFF;
  const TextSet inForce = CharacterSetInForce(device);
  std::optional<TextSet> set = ChooseTextSet(name, inForce, true);
  if (!set) {
    XLogEx(XLOG_ERROR, u"Cx: The phone-book name holds a character that no character set of the modem can carry");
    return kInvalidArgument;
  }
  // Overrides the choice whatever set is in force. A name that ChooseTextSet could not place has
  // already been refused above.
  if (switchable) set = CarriesSafely(TextSet::kGsm, name) ? TextSet::kGsm : TextSet::kUcs2;
  const INT origin = device.FirstPhonebookIndex();
  return WithCharacterSet(device, inForce, *set, [&] {
    const INT coding = *set == TextSet::kIra ? QuotedString::kIra : device.GetUcsCoding();
    QuotedString quotedNumber(number);
    QuotedString quotedName(name, false, coding);
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // The empty field between the commas is the number's type. With origin 1, index 4 writes
    // location 5.
    device.Append(u"AT+CPBW=").Append(origin + entry->index).Append(u",").Append(quotedNumber).Append(u",,");
    device.Append(quotedName).Send();
    device.WaitForFinalResult();
  });
}

HRESULT DeletePhonebookEntry(Device& device, INT index) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (index < 0) return kInvalidArgument;
  const INT origin = device.FirstPhonebookIndex();
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // AT+CPBW with a location and nothing after it erases that location, so no number or name may
    // be appended here.
    device.Append(u"AT+CPBW=").Append(origin + index);
    return Send(device);
  });
}

}  // namespace GSM
