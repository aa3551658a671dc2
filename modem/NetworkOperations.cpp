// Network operations: the serving operator, technology and network
// selection, the operator scan, signal quality and packet attach.
//
// +COPS answers (3GPP TS 27.007 7.3) are read in the forms the cards give:
// "+COPS: mode[,format,"oper"[,AcT]]" for the queries, a list of
// "(stat,"long","short","numeric"[,AcT])" groups for the scan, which the
// Broadcom stack instead answers one network a line.
#include <cstring>
#include <string>
#include <vector>

#include "modem/DeviceOperations.h"
#include "modem/IdentityOperations.h"
#include "modem/Operation.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

// Asks the modem about networks and changes their selection, one AT exchange per operation. Each
// function runs its guards and pointer checks first, then sends the command and reads the answer
// inside OperationBoundary, whose HRESULT goes back to the caller. The answer is consumed strictly
// in order, and the final result has to be read before the next command is sent. The scan and the
// operator query both collect into ScannedNetwork, and Fill copies that into the public record.
// Timeouts are set per command, because a scan takes far longer than a plain query.
constexpr DWORD kOperatorTimeoutMs = 40000;
constexpr DWORD kSelectionTimeoutMs = 60000;
constexpr DWORD kScanTimeoutMs = 180000;
constexpr DWORD kBroadcomScanTimeoutMs = 90000;

bool IsRegistered(NetworkState state) {
  return state == NetworkStateRegistered || state == NetworkStateRegisteredRoaming;
}

// One domain is enough: a card registered for packet data only still has an operator to ask about.
bool EitherDomainRegistered(Device& device) {
  return IsRegistered(device.GetCsState()) || IsRegistered(device.GetPsState());
}

bool Started(const VkCardInfo& card) { return card.State == CardStateStarted; }
// For these capability values the scan expects no technology field in a group, and the operator
// query starts from technology 1.
bool WithoutUtran(const VkCardInfo& card) { return card.WwanCap == 3 || card.WwanCap == 7; }
bool BroadcomStack(const VkCardInfo& card) { return Started(card) && card.StackType == 3; }

// The decimal digits of a network code; anything else is not a code.
INT NetworkCode(const std::u16string& text) {
  INT value = 0;
  for (char16_t ch : text) {
    // The limit is tested before the multiplication: the largest value let through is 99999999,
    // which becomes at most 999999999 and still fits an INT. An empty text gives 0, which
    // QueryNetworkInformation takes as no operator.
    if (ch < u'0' || ch > u'9' || value > 99999999) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
    value = value * 10 + (ch - u'0');
  }
  return value;
}

// The coding says how the modem wrote the string: kPlain for ordinary text, otherwise the coding
// set on the device.
std::u16string ReadQuoted(Device& device, INT coding) {
  std::u16string text;
  QuotedString quoted(text, false, coding);
  device.ReadQuotedString(quoted);
  return text;
}

// Quote tracking on for the life of one query (operator names may hold any
// character, line ends included), off again however the query ends.
class QuoteTracking {
 public:
  explicit QuoteTracking(Device& device) : device_(device) { device_.SetQuoteTracking(true); }
  ~QuoteTracking() { device_.SetQuoteTracking(false); }
  QuoteTracking(const QuoteTracking&) = delete;
  QuoteTracking& operator=(const QuoteTracking&) = delete;

 private:
  Device& device_;
};

// One network as read from an answer. Technology starts at 1 and keeps that value where the answer
// has no such field, as in the Broadcom form.
struct ScannedNetwork {
  INT status = 0;
  std::u16string longName;
  std::u16string shortName;
  INT numeric = 0;
  INT technology = 1;
};

void Fill(CxNetworkInformation& record, const ScannedNetwork& network) {
  record.status = network.status;
  CxTextOut(record.longName, std::size(record.longName), network.longName);
  CxTextOut(record.shortName, std::size(record.shortName), network.shortName);
  record.numeric = network.numeric;
  record.accessTechnology = network.technology;
}

// The standard form: one line of groups, the supported modes and formats
// after them.
std::vector<ScannedNetwork> ScanStandard(Device& device, const VkCardInfo& card) {
  // Stack type 5 is read as plain text here, whatever coding the device is set to; the number
  // below follows the same choice.
  const INT coding = Started(card) && card.StackType == 5 ? QuotedString::kPlain : device.GetUcsCoding();
  device.SetTimeout(kScanTimeoutMs);
  device.Append(u"AT+COPS=?").Send();
  device.ExpectLiteral(u"+COPS: ");
  std::vector<ScannedNetwork> networks;
  // After the last group comes an empty field, as in "(2,"A","A","26201",2),,(0,1),(0,2)". The
  // first comma is consumed at the end of the loop, the second is no opening bracket, and so the
  // mode and format lists are not mistaken for networks.
  while (device.CharIfPresent(u'(')) {
    ScannedNetwork network;
    network.status = device.ReadNumber();
    device.ExpectChar(u',');
    network.longName = ReadQuoted(device, coding);
    device.ExpectChar(u',');
    network.shortName = ReadQuoted(device, coding);
    device.ExpectChar(u',');
    // This model's code is read as a whole coded string and then converted; on the others the
    // digits are read directly between the quotes.
    if (card.Model == 0x1800 && coding != QuotedString::kPlain) {
      network.numeric = NetworkCode(ReadQuoted(device, coding));
    } else {
      device.ExpectChar(u'"');
      network.numeric = device.ReadNumber(coding != QuotedString::kPlain, 0);
      device.ExpectChar(u'"');
    }
    if (Started(card) && !WithoutUtran(card)) {
      device.ExpectChar(u',');
      // Only 2 is kept; any other value becomes 1, so an answer of 0 gives 1.
      network.technology = device.ReadNumber() == 2 ? 2 : 1;
    }
    device.ExpectChar(u')');
    networks.push_back(std::move(network));
    if (!device.CharIfPresent(u',')) break;
  }
  // Drops the rest of the line, with the mode and format lists, before the final result is
  // awaited.
  device.PopLine();
  device.WaitForFinalResult();
  return networks;
}

// The Broadcom stack's form: "+COPS: (stat,"long","short","numeric")" a line.
std::vector<ScannedNetwork> ScanBroadcom(Device& device) {
  const INT coding = device.GetUcsCoding();
  device.SetTimeout(kBroadcomScanTimeoutMs);
  device.Append(u"AT+COPS=?").Send();
  std::vector<ScannedNetwork> networks;
  // The number of lines is not known beforehand, so lines are read until the final result is next.
  // With no network at all the list stays empty.
  while (!device.AtFinalResult()) {
    ScannedNetwork network;
    device.ExpectLiteral(u"+COPS: (");
    network.status = device.ReadNumber();
    device.ExpectChar(u',');
    network.longName = ReadQuoted(device, coding);
    device.ExpectChar(u',');
    network.shortName = ReadQuoted(device, coding);
    device.ExpectChar(u',');
    device.ExpectChar(u'"');
    network.numeric = device.ReadNumber();
    device.ExpectChar(u'"');
    device.ExpectChar(u')');
    // Moves on to the next line, which the loop condition then tests for the final result.
    device.PopLine();
    networks.push_back(std::move(network));
  }
  device.WaitForFinalResult();
  return networks;
}

}  // namespace

HRESULT QueryNetworkInformation(Device& device, CxNetworkInformation* info) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (info == nullptr) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  // Without registration no command is sent: the caller gets success and a record of zeros.
  if (!EitherDomainRegistered(device)) return S_OK;
  const VkCardInfo card = device.CardInfo();
  const INT coding = device.GetUcsCoding();
  return OperationBoundary([&] {
    ScannedNetwork network;
    network.technology = !Started(card) || WithoutUtran(card) ? 1 : 0;
    {
      QuoteTracking tracking(device);
      device.SetTimeout(kOperatorTimeoutMs);
      // Two commands in one line: the first selects the long name as the answer format, the second
      // asks for the operator in that format.
      device.Append(u"AT+COPS=3,0;+COPS?").Send();
      device.ExpectLiteral(u"+COPS:");
      device.ReadNumber();
      // Without an operator the answer ends after the mode, as in "+COPS: 0", and the name stays
      // empty.
      if (device.CharIfPresent(u',')) {
        device.ReadNumber();
        device.ExpectChar(u',');
        network.longName = ReadQuoted(device, coding);
        // A missing or zero technology field gives 1 and any other value 2: the ending "Name",2
        // gives 2, and a bare "Name" gives 1.
        network.technology = device.CharIfPresent(u',') && device.ReadNumber() != 0 ? 2 : 1;
      }
      device.WaitForFinalResult();
    }
    device.SetTimeout(kOperatorTimeoutMs);
    // Short name and numeric code come from one command line, which yields two +COPS answers in
    // this order. Quote tracking is already off again at this point.
    device.Append(u"AT+COPS=3,1;+COPS?;+COPS=3,2;+COPS?").Send();
    device.ExpectLiteral(u"+COPS:");
    device.ReadNumber();
    if (device.CharIfPresent(u',')) {
      device.ReadNumber();
      device.ExpectChar(u',');
      network.shortName = ReadQuoted(device, coding);
    }
    // Skips what is left of the first answer, such as its technology field, so that the second one
    // is read from the start of its line.
    device.PopLine();
    device.ExpectLiteral(u"+COPS:");
    device.ReadNumber();
    if (device.CharIfPresent(u',')) {
      device.ReadNumber();
      device.ExpectChar(u',');
      network.numeric = NetworkCode(ReadQuoted(device, QuotedString::kPlain));
    }
    device.WaitForFinalResult();
    // The query reports no status of its own, so it is derived: 2, which a scan uses for the
    // current operator, if a code was read, otherwise 0. The record is filled only now, so after a
    // failure it still holds zeros.
    network.status = network.numeric != 0 ? 2 : 0;
    Fill(*info, network);
    return S_OK;
  });
}

HRESULT QueryTechnologySelection(Device& device, TechnologySelectionMode* mode) {
  if (const HRESULT hr = device.LibraryGuard(); FAILED(hr)) return hr;
  if (mode == nullptr) return kInvalidArgument;
  const VkCardInfo card = device.CardInfo();
  // A card without the feature, or one not found yet, is answered with 0 and success. That is why
  // the device guard comes only after this test.
  if ((card.cardDriverCapabilities & CardDriverCapabilitiesTechnologySelection) == 0 ||
      device.GetDeviceState() < DeviceStateFound) {
    *mode = 0;
    return S_OK;
  }
  if (const HRESULT hr = device.DeviceGuard(); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OPSYS?").Send();
    device.ExpectLiteral(u"_OPSYS:");
    const INT value = device.ReadNumber();
    device.WaitForFinalResult();
    *mode = value;
    return S_OK;
  });
}

HRESULT SelectTechnology(Device& device, TechnologySelectionMode mode) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (!device.IsTechnologySelectionSupported()) return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OPSYS=").Append(mode).Append(u",2").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT QuerySignalQuality(Device& device, INT* rssi, INT* ber) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (rssi == nullptr || ber == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CSQ").Send();
    device.ExpectLiteral(u"+CSQ:");
    // Both values are passed on as the modem gives them, without conversion to dBm. They stay in
    // locals until the final result is in, so a failed query leaves the caller's variables
    // unchanged.
    const INT r = device.ReadNumber();
    device.ExpectChar(u',');
    const INT b = device.ReadNumber();
    device.WaitForFinalResult();
    *rssi = r;
    *ber = b;
    return S_OK;
  });
}

HRESULT QueryWcdmaSignal(Device& device, INT* value) {
  if (const HRESULT hr = device.LibraryGuard(); FAILED(hr)) return hr;
  if (value == nullptr) return kInvalidArgument;
  const VkCardInfo card = device.CardInfo();
  // A value of 0 with success means there is no such signal to measure; no command is sent for it.
  if (!EitherDomainRegistered(device) || card.State < CardStateStarted || WithoutUtran(card)) {
    *value = 0;
    return S_OK;
  }
  // The cached value -1 means that no report has come in yet. Any other value is returned without
  // asking the modem.
  if (const INT cached = device.GetWcdmaSignal(); cached != -1) {
    *value = cached;
    return S_OK;
  }
  if (const HRESULT hr = device.DeviceGuard(); FAILED(hr)) return hr;
  // The card may be registered on the other technology, so the current one is looked up before the
  // signal is asked for.
  CxNetworkInformation network{};
  if (const HRESULT hr = QueryNetworkInformation(device, &network); FAILED(hr)) return hr;
  if (network.accessTechnology != PacketSwitchedTechnologyUmts) {
    *value = 0;
    return S_OK;
  }
  // The answer's "_OEANT:" report sets the cached value on its way in; it is
  // the answer to this query, not news for the client.
  device.SuppressWcdmaEvent(true);
  const HRESULT hr = OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // Nothing is parsed here: the value arrives through the report, and this only waits for the
    // command to end.
    device.Append(u"AT_OEANT").Send();
    device.WaitForFinalResult();
    return S_OK;
  });
  // Switched back before the result is looked at, so that a failed command does not leave later
  // events suppressed.
  device.SuppressWcdmaEvent(false);
  if (FAILED(hr)) return hr;
  const INT cached = device.GetWcdmaSignal();
  // The command succeeded but brought no report, so there is still no value to return.
  if (cached == -1) return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
  *value = cached;
  return S_OK;
}

HRESULT QueryNetworkSelection(Device& device, NetworkSelectionMode* mode) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (mode == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(kOperatorTimeoutMs);
    device.Append(u"AT+COPS?").Send();
    device.ExpectLiteral(u"+COPS:");
    // Only the first number, the mode, is wanted: "+COPS: 1,2,"26201"" gives 1.
    const INT value = device.ReadNumber();
    device.WaitForFinalResult();
    *mode = value;
    return S_OK;
  });
}

HRESULT SelectNetwork(Device& device, NetworkSelectionMode mode, INT operatorCode, INT technology) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  // Mode 3 only sets the answer format of later queries.
  if (mode == 3) return CxMakeLibraryError(CX_E_NOT_AVAILABLE);
  return OperationBoundary([&] {
    device.SetTimeout(kSelectionTimeoutMs);
    device.Append(u"AT+COPS=").Append(mode);
    // Mode 0 lets the modem choose and takes no operator. For the others the code goes out in
    // numeric format: mode 1 with 26201 and technology 2 sends AT+COPS=1,2,"26201",2. Technology 1
    // is written as 0, and technology 0 leaves the field out.
    if (mode != 0) {
      device.Append(u",2,\"").Append(operatorCode).Append(u"\"");
      if (technology != 0) device.Append(technology == 1 ? u",0" : u",2");
    }
    device.Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT ScanNetworks(Device& device, CxNetworkInformation** networks, INT* count) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (networks == nullptr || count == nullptr) return kInvalidArgument;
  *networks = nullptr;
  *count = 0;
  const VkCardInfo card = device.CardInfo();
  // Collected in a vector first, so the array for the caller is allocated only after the whole
  // scan has succeeded and its size is known.
  std::vector<ScannedNetwork> found;
  if (const HRESULT hr = OperationBoundary([&] {
        found = BroadcomStack(card) ? ScanBroadcom(device) : ScanStandard(device, card);
        return S_OK;
      });
      FAILED(hr)) {
    return hr;
  }
  // Finding no network is a success: the caller gets a null array and a count of 0.
  if (found.empty()) return S_OK;
  // The array comes from XAlloc and passes to the caller on success. If the allocation fails, the
  // outputs keep the null and 0 set above.
  auto* list = static_cast<CxNetworkInformation*>(XAlloc(found.size() * sizeof(CxNetworkInformation)));
  if (list == nullptr) {
    XLogEx(XLOG_ERROR, u"Cx: HandleScannedNetwork(): Out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(list, 0, found.size() * sizeof(CxNetworkInformation));
  for (std::size_t i = 0; i < found.size(); ++i) Fill(list[i], found[i]);
  *networks = list;
  *count = static_cast<INT>(found.size());
  return S_OK;
}

HRESULT QueryPsAttached(Device& device, BOOL* attached) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (attached == nullptr) return kInvalidArgument;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CGATT?").Send();
    device.ExpectLiteral(u"+CGATT:");
    // Only 1 counts as attached; any other number gives FALSE.
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    *attached = n == 1 ? TRUE : FALSE;
    return S_OK;
  });
}

}  // namespace GSM
