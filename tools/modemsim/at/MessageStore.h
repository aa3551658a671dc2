// The simulated modem's short messages (3GPP TS 27.005) and USSD sessions
// (3GPP TS 27.007 7.15): the message memories with their stored PDUs, the
// settings of the message commands, and what the network does (deliver a
// message, answer a USSD request, start a USSD session).
//
// Part of ModemState (which keeps +CMGF and +CNMI with the maker's
// switches); not thread-safe by itself (AtModem's state lock).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

class ModemState;

struct StoredMessage {
  int stat = 0;     // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
  std::string pdu;  // hexadecimal, service centre first
  int tpduLength = 0;
};

struct MessageMemory {
  int size = 0;
  std::map<int, StoredMessage> messages;  // by index
  // The lowest index: 1 on most modems; some chipsets count from 0, others
  // keep the first places for themselves.
  int first = 1;
  bool Valid(int index) const { return index >= first && index < first + size; }
  // The first free index; -1 when full.
  int FreeIndex() const;
};

struct Messaging {
  // "SM" the SIM, "ME" the modem's own memory.
  std::map<std::string, MessageMemory> memories = {{"SM", MessageMemory{30, {}, 1}}, {"ME", MessageMemory{50, {}, 1}}};
  std::string mem1 = "SM";  // read, list, delete
  std::string mem2 = "SM";  // write, send from storage
  std::string mem3 = "SM";  // received messages
  std::string centre = "+491770610000";  // +CSCA
  int centreType = 145;
  int service = 0;          // +CSMS
  // +CSMP: first octet, validity, protocol, coding (text mode).
  int fo = 17;
  int vp = 167;
  int pid = 0;
  int dcs = 0;
  bool showHeader = false;  // +CSDH
  std::string clock;        // the network's time stamps ("yy/MM/dd,hh:mm:ss+zz"); empty: now
  int nextReference = 1;    // TP-MR of the next submitted message
  int nextConcatReference = 1;
  std::vector<std::string> sent;  // PDUs the network took (+CMGS, +CMSS), newest last
};

struct UssdSession {
  bool presentation = true;  // +CUSD=<n>: result codes shown (this modem's default)
  bool open = false;         // the network waits for the user's answer
  std::vector<std::string> requests;  // texts the network received, newest last
};

// The first message index of a card's chipset: stack type 1 counts from 1,
// stack types 4 and 5 keep the first 21 places for themselves, the others
// count from 0.
int ChipsetFirstIndex(long stackType);

// A message from `from` reaches the modem now: stored in mem3 and indicated
// with "+CMTI:", or routed with "+CMT:", as +CNMI says. A text longer than
// one message arrives in parts, in `order` (part numbers from 1; empty: in
// order). False when the memory is full or the order names a part twice.
bool DeliverSms(ModemState& state, const std::string& from, const std::string& text,
                const std::vector<int>& order = {});
// A message the network takes from the modem: the reference it gets, and a
// status report when one was requested: routed with "+CDS:" when +CNMI ds
// is 1, else stored with the received messages (indicated with "+CDSI:"
// when ds is 2).
int SubmitToNetwork(ModemState& state, const std::string& pdu);
// The network sends a USSD text: ask (the user is to answer) or a notice.
void NetworkUssd(ModemState& state, const std::string& text, bool ask);

}  // namespace modemsim
