// The SMS commands over the AT engine, in PDU mode (3GPP TS 27.005 3 and 4),
// and USSD requests (3GPP TS 27.007 7.15). The network's USSD answers, and
// the requests it starts itself, arrive as "+CUSD:" lines that the
// unsolicited dispatcher turns into event 17.
#include "modem/MessageOperations.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "modem/AtArgument.h"
#include "modem/CharacterSet.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "modem/GsmAlphabet.h"
#include "modem/Modem.h"
#include "modem/SmsPdu.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
// Each operation sets its own limit before it sends, so the value an earlier operation left on the
// device does not carry over.
constexpr DWORD kServiceCentreTimeoutMs = 10000;
constexpr DWORD kStorageTimeoutMs = 30000;
constexpr DWORD kReadTimeoutMs = 10000;
constexpr DWORD kReadAllTimeoutMs = 45000;
constexpr DWORD kPromptTimeoutMs = 30000;
constexpr DWORD kSubmitTimeoutMs = 60000;
constexpr DWORD kDeleteTimeoutMs = 5000;
constexpr DWORD kSendStoredTimeoutMs = 60000;
// The Broadcom chipset takes a PDU in pieces, with a pause after each.
constexpr std::size_t kBroadcomPiece = 120;
constexpr DWORD kBroadcomPieceGapMs = 500;
constexpr DWORD kUssdTimeoutMs = 10000;
// 3GPP TS 24.080 3.7.2: 160 octets of packed septets carry 182 characters.
constexpr std::size_t kUssdMaxCharacters = 182;

HRESULT Check(Device& device) { return CommonGuards(device); }

// The card has to be started as well: until then StackType is not relied on, and a PDU is sent in
// one piece.
bool BroadcomStack(Device& device) {
  const VkCardInfo info = device.CardInfo();
  return info.State == CardStateStarted && info.StackType == 3;
}

// Built anew for each PDU from the card information of that moment, so nothing has to be refreshed
// when the card changes.
SMS::PduDecodeOptions DecodeOptions(Device& device) {
  SMS::PduDecodeOptions options;
  options.broadcomStack = BroadcomStack(device);
  return options;
}

// After "<stat>,": an optional quoted alpha, an optional comma, the length.
INT ReadAlphaAndLength(Device& device) {
  // The alpha is read to get past it and then discarded. The header ends "Bob",23 and ,23 and a
  // bare 23 all give the length 23.
  std::u16string alpha;
  QuotedString quoted(alpha, true);
  device.ReadQuotedString(quoted);
  device.CharIfPresent(u',');
  return device.ReadNumber();
}

// The PDU line that follows a header.
std::u16string ReadPduLine(Device& device) {
  // The first PopLine leaves the header, the second the PDU itself. The caller then has the next
  // header or the final result in front, which the AT+CMGL loop needs for its AtFinalResult test.
  device.PopLine();
  std::u16string pdu = device.RestOfLine();
  device.PopLine();
  return pdu;
}

// Adds a record to the store while it keeps a copy; failures only logged.
void KeepInStore(Device& device, const CxPhysicalSmsMessage& record, const char16_t* failure) {
  // With concatenation off there is no copy to keep, and the call does nothing. A failure is not
  // returned, because the message is already on the SIM and the modem's part has succeeded.
  if (!device.IsSmsConcatenationOn()) return;
  if (const HRESULT hr = device.GetSmsStorage().AddMessage(&record); FAILED(hr)) {
    // A null failure selects the text that names the index. A text passed in is used as a format
    // with hr as its one argument, so it may hold no other placeholder.
    if (failure == nullptr) {
      XLogEx(XLOG_ERROR, u"Cx: Adding the new SMS at index %d to the SIM SMS shadow copy failed with 0x%x",
             record.index, hr);
    } else {
      XLogEx(XLOG_ERROR, failure, hr);
    }
  }
}

// AT+CMGS and AT+CMGW share one dialogue: announce the length, wait for the prompt, send the PDU
// and Ctrl-Z, then read a number. For a write that number is the storage place in the modem's
// counting; for a send it is the message reference, which SendSmsMessage drops.
HRESULT WriteOrSend(Device& device, const CxPhysicalSmsMessage* message, bool send, INT* storedAt) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (message == nullptr) return kInvalid;
  return OperationBoundary([&]() -> HRESULT {
    std::u16string pdu;
    int tpduLength = 0;
    SMS::PduFromPhysicalSmsMessage(*message, pdu, tpduLength);
    if (pdu.empty()) {
      XLogEx(XLOG_ERROR, u"CxWriteOrSendPhysicalSmsMessage(): PDU is empty!");
      return CxMakeLibraryError(CX_E_PDU_EMPTY);
    }
    device.SetTimeout(kPromptTimeoutMs);
    // The announced length counts the octets of the TPDU without the service centre address in
    // front of it. It cannot be taken from pdu.size(), which counts hexadecimal characters of the
    // whole string.
    device.Append(send ? u"AT+CMGS=" : u"AT+CMGW=").Append(static_cast<INT>(tpduLength)).Send();
    // The modem takes the PDU after it has shown the prompt. The prompt arrives as a line of its
    // own and is popped, so that the next line examined is the answer to the PDU.
    device.ExpectLiteral(u">");
    device.PopLine();
    if (BroadcomStack(device)) {
      // A PDU of 300 characters goes out as pieces of 120, 120 and 60, with three pauses that add
      // 1.5 s. substr shortens the last piece by itself.
      for (std::size_t at = 0; at < pdu.size(); at += kBroadcomPiece) {
        device.Append(std::u16string_view(pdu).substr(at, kBroadcomPiece)).Send(Modem::SendMode::kRaw);
        Sleep(kBroadcomPieceGapMs);
      }
      // The longer limit is set just before Ctrl-Z, which ends the PDU and starts the actual
      // submission; up to here the prompt's limit applies.
      device.SetTimeout(kSubmitTimeoutMs);
      device.Append(u"\x1A").Send(Modem::SendMode::kRaw);
    } else {
      device.SetTimeout(kSubmitTimeoutMs);
      device.Append(pdu).Append(u"\x1A").Send(Modem::SendMode::kRaw);
    }
    device.ExpectLiteral(send ? u"+CMGS:" : u"+CMGW:");
    const INT number = device.ReadNumber();
    device.WaitForFinalResult();
    // Written after the final result, so a number followed by an error is not passed on.
    if (storedAt != nullptr) *storedAt = number;
    return S_OK;
  });
}

}  // namespace

HRESULT ReadServiceCentre(Device& device, WCHAR* out, DWORD length) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (out == nullptr || length < 2) return kInvalid;
  // Cleared before anything is sent, so a failure leaves an empty text and not the buffer's old
  // content.
  CxTextOut(out, length, u"");
  const VkCardInfo info = device.CardInfo();
  // Started cards of stack types 3 and 4 have the address read as plain text; for other cards it
  // is read in the coding that GetUcsCoding reports.
  const bool plain = info.State == CardStateStarted && (info.StackType == 3 || info.StackType == 4);
  return OperationBoundary([&] {
    std::u16string address;
    QuotedString quoted(address, false, plain ? QuotedString::kPlain : device.GetUcsCoding());
    device.SetTimeout(kServiceCentreTimeoutMs);
    device.Append(u"AT+CSCA?").Send();
    device.ExpectLiteral(u"+CSCA:");
    device.ReadQuotedString(quoted);
    device.WaitForFinalResult();
    CxTextOut(out, length, address);
    return S_OK;
  });
}

HRESULT ReadSmsStorageSize(Device& device, INT* total, INT* used) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (total == nullptr || used == nullptr) return kInvalid;
  return OperationBoundary([&] {
    device.SetTimeout(kStorageTimeoutMs);
    device.Append(u"AT+CPMS?").Send();
    device.ExpectLiteral(u"+CPMS:");
    // Each round overwrites both numbers, so those of the third storage remain. The answer
    // "SM",3,20,"SM",3,20,"MT",5,50 gives used 5 and total 50. The used count comes first in the
    // answer, the reverse of the parameter order.
    INT groupUsed = 0;
    INT groupTotal = 0;
    for (int group = 0; group < 3; ++group) {
      if (group > 0) device.ExpectChar(u',');
      std::u16string storage;
      QuotedString quoted(storage);
      device.ReadQuotedString(quoted);
      device.ExpectChar(u',');
      groupUsed = device.ReadNumber();
      device.ExpectChar(u',');
      groupTotal = device.ReadNumber();
    }
    device.WaitForFinalResult();
    *total = groupTotal;
    *used = groupUsed;
    return S_OK;
  });
}

HRESULT ReadSmsMessage(Device& device, INT index, CxPhysicalSmsMessage* message) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (message == nullptr || index < 0) return kInvalid;
  const HRESULT hr = OperationBoundary([&] {
    device.SetTimeout(kReadTimeoutMs);
    // Callers count places in the interface's way; ModemSmsIndex converts to the modem's, and
    // InterfaceSmsIndex converts back. The record and the store keep the interface index, so it is
    // index and not the converted value that is passed on below.
    device.Append(u"AT+CMGR=").Append(device.ModemSmsIndex(index)).Send();
    device.ExpectLiteral(u"+CMGR:");
    const INT status = device.ReadNumber();
    device.ExpectChar(u',');
    const INT length = ReadAlphaAndLength(device);
    const std::u16string pdu = ReadPduLine(device);
    device.WaitForFinalResult();
    // Decoding waits for the final result, and the caller's record is overwritten only after it,
    // so a failed read leaves the record as it was.
    const SMS::SmsPdu decoded(pdu, length, DecodeOptions(device));
    *message = CxPhysicalSmsMessage{};
    SMS::FillPhysicalSmsMessage(1, index, decoded, status, *message);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  // Holds keeps a message that is read repeatedly from being added twice. This runs after the
  // exchange has ended, and its failure does not change the result of the read.
  if (device.IsSmsConcatenationOn() && !device.GetSmsStorage().Holds(index)) KeepInStore(device, *message, nullptr);
  return S_OK;
}

HRESULT ReadAllSmsMessages(Device& device, CxPhysicalSmsMessage** messages, INT* count) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (messages == nullptr || count == nullptr) return kInvalid;
  *messages = nullptr;
  *count = 0;
  // The number of messages is unknown until the final result arrives, so they are gathered here
  // and copied to a block of the exact size afterwards.
  std::vector<CxPhysicalSmsMessage> list;
  const HRESULT hr = OperationBoundary([&] {
    device.SetTimeout(kReadAllTimeoutMs);
    // In PDU mode status 4 asks for messages of every status, read and unread, sent and unsent.
    device.Append(u"AT+CMGL=4").Send();
    while (!device.AtFinalResult()) {
      device.ExpectLiteral(u"+CMGL:");
      const INT modemIndex = device.ReadNumber();
      device.ExpectChar(u',');
      const INT status = device.ReadNumber();
      device.ExpectChar(u',');
      const INT length = ReadAlphaAndLength(device);
      const std::u16string pdu = ReadPduLine(device);
      const INT index = device.InterfaceSmsIndex(modemIndex);
      // Tested after the PDU line has been consumed, so that continue finds the next header or the
      // final result in front. Skipping earlier would leave the PDU where "+CMGL:" is expected.
      if (index < 0) {
        // Below the chipset's first place: not a message the interface can address.
        XLogEx(XLOG_WARNING, u"Cx: Skipping the SMS at modem index %d", modemIndex);
        continue;
      }
      const SMS::SmsPdu decoded(pdu, length, DecodeOptions(device));
      CxPhysicalSmsMessage record{};
      SMS::FillPhysicalSmsMessage(1, index, decoded, status, record);
      list.push_back(record);
    }
    device.WaitForFinalResult();
    return S_OK;
  });
  // An error in the middle of the list discards what was gathered; the caller keeps the null and 0
  // set at the start.
  if (FAILED(hr)) return hr;

  CxPhysicalSmsMessage* block = nullptr;
  // An empty list allocates nothing, and the caller gets null and 0 with success.
  if (!list.empty()) {
    block = static_cast<CxPhysicalSmsMessage*>(XAlloc(list.size() * sizeof(CxPhysicalSmsMessage)));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, list.data(), list.size() * sizeof(CxPhysicalSmsMessage));
  }
  if (device.IsSmsConcatenationOn()) {
    SmsStorage& storage = device.GetSmsStorage();
    // Called for an empty list too, with null and 0, so the copy can follow a SIM that holds no
    // messages. The block goes to the caller afterwards, so the store must not take it over.
    if (const HRESULT synced = storage.Replace(block, static_cast<INT>(list.size())); FAILED(synced)) {
      XLogEx(XLOG_ERROR, u"Cx: Syncing the SIM SMS shadow copy failed with 0x%x", synced);
    }
    storage.Log();
  }
  *messages = block;
  *count = static_cast<INT>(list.size());
  return S_OK;
}

HRESULT WriteSmsMessage(Device& device, CxPhysicalSmsMessage* message) {
  INT storedAt = 0;
  // A null message is refused inside WriteOrSend, so the dereference below is reached only with a
  // record.
  if (const HRESULT hr = WriteOrSend(device, message, false, &storedAt); FAILED(hr)) return hr;
  // The modem answers with its own place number; the caller's record gets the interface index,
  // which can be passed to ReadSmsMessage or DeleteSmsMessage as it is.
  message->index = device.InterfaceSmsIndex(storedAt);
  // The location is set in a copy, so that the index is the one field that changes in the caller's
  // record.
  CxPhysicalSmsMessage kept = *message;
  kept.location = 1;
  KeepInStore(device, kept, u"Cx: Adding message with to the SIM SMS shadow copy failed with 0x%x");
  return S_OK;
}

HRESULT SendSmsMessage(Device& device, const CxPhysicalSmsMessage* message) {
  return WriteOrSend(device, message, true, nullptr);
}

HRESULT DeleteSmsMessage(Device& device, INT index) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (index < 0) return kInvalid;
  const HRESULT hr = OperationBoundary([&] {
    device.SetTimeout(kDeleteTimeoutMs);
    device.Append(u"AT+CMGD=").Append(device.ModemSmsIndex(index)).Send();
    device.WaitForFinalResult();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  // The copy follows once the modem has confirmed the deletion. If removing it there fails, the
  // message is gone from the SIM all the same, so the call still succeeds.
  if (device.IsSmsConcatenationOn()) {
    if (const HRESULT removed = device.GetSmsStorage().RemoveMessage(index); FAILED(removed)) {
      XLogEx(XLOG_ERROR, u"Cx: Deleting message with index %d from the SIM SMS shadow copy failed with 0x%x", index,
             removed);
    }
  }
  return S_OK;
}

// The message reference in the answer is not read; the final result alone decides success.
HRESULT SendStoredSmsMessage(Device& device, INT index) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (index < 0) return kInvalid;
  return OperationBoundary([&] {
    device.SetTimeout(kSendStoredTimeoutMs);
    device.Append(u"AT+CMSS=").Append(device.ModemSmsIndex(index)).Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

void OnNewSmsIndex(Device& device, INT index) {
  if (!device.IsSmsConcatenationOn()) return;
  SmsStorage& storage = device.GetSmsStorage();
  // A store that is not ready takes no single messages here, and a place it already holds is not
  // read again when the same index is announced twice.
  if (!storage.IsReady() || storage.Holds(index)) return;
  // Needed as the output of ReadSms and then dropped.
  CxPhysicalSmsMessage message{};
  // The read adds it to the store, which raises event 10 when a message is whole.
  if (const HRESULT hr = device.GetPlatform().ReadSms(index, &message); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: Reading the new SMS at index %d failed with 0x%x", index, hr);
  }
}

HRESULT SendUssdRequest(Device& device, LPCWSTR text) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  if (text == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  std::u16string request(text);
  const INT coding = device.GetUcsCoding();
  // The character set in force is derived from the coding, so the choice below can favour it and
  // avoid a change.
  const TextSet inForce = coding == QuotedString::kPlain ? TextSet::kGsm : TextSet::kUcs2;
  std::optional<TextSet> set;
  // 160 octets are 1280 bits, which hold 182 whole septets. The size counts UTF-16 units, so a
  // surrogate pair counts as two. Empty or longer text leaves set without a value and is refused
  // before anything is sent.
  if (!request.empty() && request.size() <= kUssdMaxCharacters) set = ChooseTextSet(request, inForce, false);
  if (!set) {
    XLogEx(XLOG_WARNING, u"Cx: CxSendUssd(): the USSD text is refused (%d characters)", static_cast<INT>(request.size()));
    return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  }
  return WithCharacterSet(device, inForce, *set, [&] {
    device.SetTimeout(kUssdTimeoutMs);
    // The argument's coding has to match the set chosen: kIra for IRA, otherwise the coding
    // already in force. In IRA the text *100# is sent as AT+CUSD=1,"*100#",15.
    device.Append(u"AT+CUSD=1,")
        .Append(QuotedString(request, false, *set == TextSet::kIra ? QuotedString::kIra : coding))
        .Append(u",15")
        .Send();
    // Success means that the modem accepted the request, not that the network has answered it.
    device.WaitForFinalResult();
  });
}

HRESULT CancelUssdSession(Device& device) {
  if (const HRESULT hr = Check(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    device.SetTimeout(kUssdTimeoutMs);
    device.Append(u"AT+CUSD=2").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

}  // namespace GSM
