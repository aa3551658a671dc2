// Short messages, 3GPP TS 27.005: +CSMS (3.2.1), +CPMS (3.2.2), +CMGF
// (3.2.3), +CSCA (3.3.1), +CSMP (3.3.2), +CSDH (3.3.3), +CNMI (3.4.1), +CNMA
// (3.4.4), +CMGL (3.4.2/4.1), +CMGR (3.4.3/4.2), +CMGS (3.5.1/4.3), +CMSS
// (3.5.2/4.7), +CMGW (3.5.3/4.4), +CMGD (3.5.4), in PDU and text mode; and
// USSD, 3GPP TS 27.007 +CUSD (7.15), with a small network service behind it.
//
// Failures of the message commands come as "+CMS ERROR: n" (27.005 3.2.5);
// every command but the settings needs a ready SIM.
#include <cctype>
#include <sstream>

#include "tools/modemsim/at/CommandFamilies.h"
#include "tools/modemsim/at/SmsCodec.h"

namespace modemsim {

namespace {

using Form = AtCommand::Form;
using detail::Answer;
using detail::Reply;
using detail::Ok;
using detail::Error;

// 3GPP TS 27.005 3.2.5.
constexpr int kCmsOperationNotAllowed = 302;
constexpr int kCmsOperationNotSupported = 303;
constexpr int kCmsInvalidPduParameter = 304;
constexpr int kCmsInvalidTextParameter = 305;
constexpr int kCmsMemoryFailure = 320;
constexpr int kCmsInvalidIndex = 321;
constexpr int kCmsMemoryFull = 322;
constexpr int kCmsNoNetwork = 331;

// The null second member means that no text is awaited after this answer, unlike the replies that
// end in "@prompt" and set onText.
Reply Cms(int n) { return Reply{"+CMS ERROR: " + std::to_string(n), nullptr}; }

// The position is the numeric <stat> of PDU mode and the value kept in StoredMessage::stat, so the
// order must not change. 0 and 1 are received messages, 2 and 3 are the terminal's own; 4 is only
// a filter for +CMGL and +CMGD-like choices, not a state of a stored message.
constexpr const char* kStatNames[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

// An exact, case-sensitive match: "STO SENT" gives 3, an unknown name -1. "ALL" gives 4, so a
// caller that needs a real state must check the upper bound as well, as Write does.
int StatFromName(const std::string& name) {
  for (int i = 0; i < 5; ++i) {
    if (name == kStatNames[i]) return i;
  }
  return -1;
}

// The registration states of 27.007 +CREG: 1 is the home network, 5 roaming.
bool Registered(const ModemState& s) { return s.network.csStat == 1 || s.network.csStat == 5; }

// The +CNMI values: mode, mt, bm, ds, bfr.
std::vector<int> Indications(const ModemState& s) {
  // The +CNMI handler keeps its setting as text, which is split here: "2,1,0,1,0" gives {2, 1, 0,
  // 1, 0}. An empty item counts as 0, but std::stoi throws on other text that is not a number, so
  // only digits may be put into cnmi.
  std::vector<int> v;
  std::istringstream in(s.maker.cnmi);
  for (std::string item; std::getline(in, item, ',');) v.push_back(item.empty() ? 0 : std::stoi(item));
  // Callers index up to cnmi[3] without a check, so a shorter text is filled up with zeros.
  v.resize(5, 0);
  return v;
}

// Adds the quotes only; a quote inside the text is not escaped.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The type-of-address octet: 145 (0x91) is an international number in the ISDN plan, 129 (0x81) a
// number of unknown type. An empty address gives 129.
int AddressType(const std::string& address) { return !address.empty() && address[0] == '+' ? 145 : 129; }

// Accepts 1 to 20 characters out of digits, * and #, with a + allowed in first place only. The +
// counts towards the 20.
bool DialString(const std::string& number) {
  if (number.empty() || number.size() > 20) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    // The cast matters: std::isdigit is undefined for a negative char, which a byte above 127 can
    // be.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') continue;
    if (c == '+' && i == 0) continue;
    return false;
  }
  return true;
}

// A PDU the DTE typed: blanks and line ends around it do not count.
std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // For text that was all blanks the loop above has emptied it, start is 0 and the result is an
  // empty string.
  return text.substr(start);
}

// The SIM's state as a message command sees it (27.005 3.2.5: 310 SIM not
// inserted, 311 PIN, 316 PUK, 313 SIM failure); 0 when ready.
int SimError(const ModemState& s) {
  switch (s.sim.BlockingError()) {
    case 0: return 0;
    case 10: return 310;
    case 11: return 311;
    case 12: return 316;
    default: return 313;
  }
}

// As detail::Parsed, for a command that needs the SIM, with +CMS errors.
AtModem::Handler MessageCommand(detail::CommandHandler handler) {
  // The handler is moved into the closure because the installed command outlives this call. The
  // SIM is checked once, when the command line arrives; the text typed after a prompt goes
  // straight to onText.
  return detail::Parsed([handler = std::move(handler)](AtModem& modem, ModemState& s, const AtCommand& c) {
    // The test form only tells what the command supports, so it is answered without a ready SIM
    // too.
    if (c.form != Form::kTest) {
      if (const int error = SimError(s)) return Cms(error);
    }
    return handler(modem, s, c);
  });
}

// at() throws for an unknown name. Storage lets only existing names into mem1, mem2 and mem3, and
// the callers rely on that. mem1 serves reading, listing and deleting, mem2 writing and sending
// from storage, mem3 incoming messages.
MessageMemory& Memory(ModemState& s, const std::string& name) { return s.messaging.memories.at(name); }

// A status report in text mode after "+CDS: ", "+CMGR: <stat>," or
// "+CMGL: <index>,<stat>,": fo,mr,"ra",tora,"scts","dt",st (27.005 3.4.1).
std::string ReportFields(const ModemState& s, const SmsMessage& m) {
  // The leading 6 is the first octet shown for each report, whatever the PDU held. The caller
  // supplies everything before it, which lets +CDS, +CMGR and +CMGL share these fields.
  return "6," + std::to_string(m.reference) + "," + Quoted(s.Text(m.address)) + "," +
         std::to_string(AddressType(m.address)) + "," + Quoted(m.timeStamp) + "," + Quoted(m.dischargeTime) + "," +
         std::to_string(m.status);
}

// The header and body lines of a stored message as +CMGR or +CMGL shows them
// (listIndex < 0: +CMGR).
void ShowMessage(const ModemState& s, Answer& answer, const StoredMessage& stored, int listIndex) {
  // Index 3 in a listing gives "+CMGL: 3,", while +CMGR, whose caller already knows the index,
  // starts with the status at once.
  const std::string prefix = listIndex < 0 ? "+CMGR: " : "+CMGL: " + std::to_string(listIndex) + ",";
  // PDU mode shows the stored text untouched, without decoding. A read message of 25 octets comes
  // as "+CMGR: 1,,25" and then the PDU line; the field between the commas is left empty.
  if (s.maker.messageFormat == 0) {
    answer.Line(prefix + std::to_string(stored.stat) + ",," + std::to_string(stored.tpduLength));
    answer.Line(stored.pdu);
    return;
  }
  // Stored messages are kept as PDUs only, so text mode decodes them each time. The -1 stands for
  // no stated length to compare with.
  const auto message = DecodePdu(stored.pdu, -1, stored.stat >= 2);
  // A PDU that cannot be decoded is shown with the fields of a default SmsMessage, so that one bad
  // entry does not stop a listing.
  const SmsMessage m = message.value_or(SmsMessage{});
  // A report carries its result in the header fields and has no body line, hence the early return.
  if (m.type == SmsMessage::Type::kStatusReport) {
    answer.Line(prefix + Quoted(kStatNames[stored.stat]) + "," + ReportFields(s, m));
    return;
  }
  // The header ends in a comma here and the next field begins with its own, which leaves the name
  // field between them empty: "+CMGR: "REC READ","+49123",," and then the time stamp.
  std::string header = prefix + Quoted(kStatNames[stored.stat]) + "," + Quoted(s.Text(m.address)) + ",";
  if (m.type == SmsMessage::Type::kDeliver) {
    header += "," + Quoted(m.timeStamp);
    if (s.messaging.showHeader) {
      header += "," + std::to_string(AddressType(m.address)) + "," + std::to_string(m.pid) + "," + std::to_string(m.dcs) +
                "," + Quoted(s.Text(m.centre)) + "," + std::to_string(AddressType(m.centre)) + "," +
                std::to_string(m.text.size());
    }
  } else if (s.messaging.showHeader) {
    // An own message has no time stamp, so the extra fields follow the empty name field directly.
    header += "," + std::to_string(AddressType(m.address)) + "," + std::to_string(m.text.size());
  }
  answer.Line(header);
  answer.Line(s.Text(m.text));
}

// Marks a received message read once it has been shown.
void MarkRead(StoredMessage& stored) {
  // Only 0 (unread) moves to 1. Own messages, 2 and 3, keep their state when they are shown.
  // Callers must run this after ShowMessage, or the first reading would already say "REC READ".
  if (stored.stat == 0) stored.stat = 1;
}

Reply Storage(ModemState& s, const AtCommand& c) {
  Messaging& m = s.messaging;
  // Gives "used,total" for one memory, for example "3,20".
  auto usage = [&](const std::string& name) {
    const MessageMemory& memory = m.memories.at(name);
    return std::to_string(memory.messages.size()) + "," + std::to_string(memory.size);
  };
  switch (c.form) {
    case Form::kTest:
      return Answer().Line("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")").Ok();
    case Form::kRead:
      return Answer()
          .Line("+CPMS: " + Quoted(m.mem1) + "," + usage(m.mem1) + "," + Quoted(m.mem2) + "," + usage(m.mem2) + "," +
                Quoted(m.mem3) + "," + usage(m.mem3))
          .Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  if (c.args.empty() || c.args.size() > 3) return Cms(kCmsOperationNotAllowed);
  // The new choice is built in a copy and taken over once every name has proved valid, so a bad
  // third name leaves all three memories as they were. A parameter left out keeps its present
  // memory: ="ME" changes mem1 alone.
  std::string chosen[3] = {m.mem1, m.mem2, m.mem3};
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (!c.Has(i)) continue;
    const auto name = c.String(i);
    if (!name || m.memories.count(*name) == 0) return Cms(kCmsOperationNotSupported);
    chosen[i] = *name;
  }
  m.mem1 = chosen[0];
  m.mem2 = chosen[1];
  m.mem3 = chosen[2];
  // The set form answers with the counts only; the names appear in the read form.
  return Answer().Line("+CPMS: " + usage(m.mem1) + "," + usage(m.mem2) + "," + usage(m.mem3)).Ok();
}

Reply ServiceCentre(ModemState& s, const AtCommand& c) {
  Messaging& m = s.messaging;
  switch (c.form) {
    case Form::kTest: return Ok();
    case Form::kRead:
      return Answer().Line("+CSCA: " + Quoted(s.Text(m.centre)) + "," + std::to_string(m.centreType)).Ok();
    case Form::kAction: return Error();
    case Form::kSet: break;
  }
  const auto raw = c.String(0);
  if (!raw || c.args.size() > 2) return Cms(kCmsOperationNotAllowed);
  // The number arrives in the terminal's notation and is turned into plain text before it is
  // checked and stored; the read form takes the opposite way through s.Text.
  const auto address = detail::ParameterText(s, *raw);
  if (!address || !DialString(*address)) return Cms(kCmsOperationNotAllowed);
  // Without a type it is derived from the number: "+49123" gets 145, "0123" gets 129. A type that
  // is given wins, if it has the top bit of the octet set (128 to 255).
  const auto type = c.Number(1, AddressType(*address));
  if (!type || *type < 128 || *type > 255) return Cms(kCmsOperationNotAllowed);
  m.centre = *address;
  m.centreType = static_cast<int>(*type);
  return Ok();
}

// Lists mem1 in index order, filtered by state. Message format decides how the filter is written,
// a quoted name in text mode and a number in PDU mode; both end up as the same 0 to 4.
Reply List(ModemState& s, const AtCommand& c) {
  const bool text = s.maker.messageFormat == 1;
  if (c.form == Form::kTest) {
    return Answer()
        .Line(text ? "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")" : "+CMGL: (0-4)")
        .Ok();
  }
  if (c.form == Form::kRead || c.args.size() > 1) return Error();
  // Without a parameter only unread messages are listed, in both formats.
  int stat = 0;
  if (c.Has(0)) {
    if (text) {
      const auto name = c.String(0);
      stat = name ? StatFromName(*name) : -1;
      if (stat < 0) return Cms(kCmsInvalidTextParameter);
    } else {
      const auto n = c.Number(0);
      if (!n || *n < 0 || *n > 4) return Cms(kCmsInvalidPduParameter);
      stat = static_cast<int>(*n);
    }
  }
  Answer answer;
  // The entries are taken by reference because listing changes them: an unread message shown here
  // is read afterwards, and a second plain +CMGL no longer finds it. With no match the answer is
  // just OK.
  for (auto& [index, stored] : Memory(s, s.messaging.mem1).messages) {
    if (stat != 4 && stored.stat != stat) continue;
    ShowMessage(s, answer, stored, index);
    MarkRead(stored);
  }
  return answer.Ok();
}

Reply Read(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Ok();
  if (c.form != Form::kSet || c.args.size() > 2) return Error();
  const auto index = c.Number(0);
  MessageMemory& memory = Memory(s, s.messaging.mem1);
  // Valid checks the range of the memory and find whether the slot is in use; both failures give
  // the same error, so an empty slot looks like an index that does not exist.
  if (!index || !memory.Valid(static_cast<int>(*index))) return Cms(kCmsInvalidIndex);
  auto found = memory.messages.find(static_cast<int>(*index));
  if (found == memory.messages.end()) return Cms(kCmsInvalidIndex);
  Answer answer;
  ShowMessage(s, answer, found->second, -1);
  MarkRead(found->second);
  return answer.Ok();
}

// Stores a PDU in mem2; the index, or a +CMS error.
Reply Store(ModemState& s, const std::string& pdu, int tpduLength, int stat) {
  // The memory is looked up when the text has been typed, not when the prompt was given, because
  // the callers run this from onText.
  MessageMemory& memory = Memory(s, s.messaging.mem2);
  const int index = memory.FreeIndex();
  if (index < 0) return Cms(kCmsMemoryFull);
  // tpduLength is stored beside the PDU as it is the length that PDU mode shows later; it must
  // belong to this very PDU.
  memory.messages[index] = StoredMessage{stat, pdu, tpduLength};
  return Answer().Line("+CMGW: " + std::to_string(index)).Ok();
}

// The SMS-SUBMIT of a text-mode message to `address`, with the +CSMP values.
std::string TextModeSubmit(const ModemState& s, const std::string& address, const std::string& text, int& length) {
  const Messaging& m = s.messaging;
  SmsMessage message;
  message.type = SmsMessage::Type::kSubmit;
  message.address = address;
  message.text = text;
  message.pid = m.pid;
  message.dcs = m.dcs;
  // The bits of the first octet (3GPP TS 23.040): 0x20 asks for a status report, bits 3 and 4 give
  // the validity format, where 2 is the relative one that vp is used for. With fo = 49 (0x31) both
  // apply: 49 >> 3 is 6, 6 & 3 is 2, and 0x20 is set. With fo = 17 (0x11) vp is used but no report
  // is asked for.
  message.reportRequested = (m.fo & 0x20) != 0;
  message.validity = ((m.fo >> 3) & 3) == 2 ? m.vp : -1;
  // The PDU goes out with 0; the real reference is given by SubmitToNetwork and told to the
  // terminal in the answer.
  message.reference = 0;
  // EncodePdu also sets length, which the caller has to store or report together with the PDU.
  return EncodePdu(message, length);
}

// A text-mode destination: "da"[,toda]. Empty with error set when invalid.
std::optional<std::string> Destination(const ModemState& s, const AtCommand& c) {
  const auto raw = c.String(0);
  if (!raw) return std::nullopt;
  const auto address = detail::ParameterText(s, *raw);
  if (!address || !DialString(*address)) return std::nullopt;
  // A type that is given is checked for its range, but only the address goes back to the caller.
  if (c.Has(1)) {
    const auto type = c.Number(1);
    if (!type || *type < 128 || *type > 255) return std::nullopt;
  }
  return address;
}

// Works in two steps: the parameters are checked now and answered with a prompt, and onText later
// turns the typed text into a PDU and its final answer. The format in force at the command decides
// how the text is read, even if it should change before the text comes.
Reply Write(AtModem&, ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Ok();
  if (c.form == Form::kRead) return Error();
  if (s.maker.messageFormat == 0) {
    const auto length = c.Number(0);
    // Without a state the message is stored as unsent (2).
    const auto stat = c.Number(1, 2);
    if (c.form != Form::kSet || !length || *length < 7 || *length > 164 || !stat || *stat < 0 || *stat > 3 ||
        c.args.size() > 2) {
      return Cms(kCmsInvalidPduParameter);
    }
    const int tpduLength = static_cast<int>(*length);
    const int status = static_cast<int>(*stat);
    Reply reply = Answer().Final("@prompt");
    // The numbers are captured by value since they are gone when the text arrives; the modem state
    // is captured by reference and has to outlive the pending prompt.
    reply.onText = [&s, tpduLength, status](const std::string& typed) {
      const std::string pdu = Trim(typed);
      const auto message = DecodePdu(pdu, tpduLength, true);
      const bool received = status < 2;
      // State and kind of PDU must agree: 0 and 1 need a received message (DELIVER), 2 and 3
      // anything else that decodes. A SUBMIT with state 1 gives false != true and is refused.
      if (!message || (message->type == SmsMessage::Type::kDeliver) != received) {
        return "+CMS ERROR: " + std::to_string(kCmsInvalidPduParameter);
      }
      // onText returns the answer's text, not a Reply, so only that member is passed on.
      return Store(s, pdu, tpduLength, status).answer;
    };
    return reply;
  }
  // The plain form without parameters is allowed in text mode: the draft then has no destination
  // and is unsent.
  std::string address;
  int status = 2;
  if (c.form == Form::kSet) {
    const auto destination = Destination(s, c);
    const auto stat = c.String(2);
    if (!destination || c.args.size() > 3) return Cms(kCmsInvalidTextParameter);
    if (c.Has(2)) {
      status = stat ? StatFromName(*stat) : -1;
      // Text mode builds a SUBMIT, so only the two states of own messages fit; "REC READ" and
      // "ALL" are refused although StatFromName knows them.
      if (status < 2 || status > 3) return Cms(kCmsInvalidTextParameter);
    }
    address = *destination;
  }
  Reply reply = Answer().Final("@prompt");
  reply.onText = [&s, address, status](const std::string& typed) {
    const auto text = detail::ParameterText(s, typed);
    if (!text) return "+CMS ERROR: " + std::to_string(kCmsInvalidTextParameter);
    int length = 0;
    // A draft without a destination is encoded with the number "0". The +CSMP values are read
    // here, at the time the text is typed.
    const std::string pdu = TextModeSubmit(s, address.empty() ? "0" : address, *text, length);
    return Store(s, pdu, length, status).answer;
  };
  return reply;
}

Reply Send(AtModem&, ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Ok();
  if (c.form != Form::kSet) return Error();
  // Refused before the prompt, so that the terminal does not type a message that cannot leave.
  // Storing with +CMGW has no such condition.
  if (!Registered(s)) return Cms(kCmsNoNetwork);
  // Builds the final text from the reference; captured by value in both onText functions below.
  auto sent = [](int reference) { return Answer().Line("+CMGS: " + std::to_string(reference)).Ok().answer; };
  if (s.maker.messageFormat == 0) {
    const auto length = c.Number(0);
    if (!length || *length < 7 || *length > 164 || c.args.size() != 1) return Cms(kCmsInvalidPduParameter);
    const int tpduLength = static_cast<int>(*length);
    Reply reply = Answer().Final("@prompt");
    reply.onText = [&s, tpduLength, sent](const std::string& typed) {
      const std::string pdu = Trim(typed);
      const auto message = DecodePdu(pdu, tpduLength, true);
      // Only a SUBMIT may be sent; other kinds of PDU are refused, even if they decode and fit the
      // stated length.
      if (!message || message->type != SmsMessage::Type::kSubmit) {
        return "+CMS ERROR: " + std::to_string(kCmsInvalidPduParameter);
      }
      return sent(SubmitToNetwork(s, pdu));
    };
    return reply;
  }
  const auto destination = Destination(s, c);
  if (!destination || c.args.size() > 2) return Cms(kCmsInvalidTextParameter);
  Reply reply = Answer().Final("@prompt");
  // The address is copied into the closure, as the local optional ends with this call.
  reply.onText = [&s, address = *destination, sent](const std::string& typed) {
    const auto text = detail::ParameterText(s, typed);
    if (!text) return "+CMS ERROR: " + std::to_string(kCmsInvalidTextParameter);
    int length = 0;
    return sent(SubmitToNetwork(s, TextModeSubmit(s, address, *text, length)));
  };
  return reply;
}

// Sends a message from mem2 without a prompt, since its text is already there. Index, state and
// registration are checked in this order, so an unregistered modem still reports a wrong index
// first.
Reply SendStored(ModemState& s, const AtCommand& c) {
  if (c.form == Form::kTest) return Ok();
  if (c.form != Form::kSet || c.args.size() > 3) return Error();
  const auto index = c.Number(0);
  MessageMemory& memory = Memory(s, s.messaging.mem2);
  if (!index || !memory.Valid(static_cast<int>(*index))) return Cms(kCmsInvalidIndex);
  auto found = memory.messages.find(static_cast<int>(*index));
  if (found == memory.messages.end()) return Cms(kCmsInvalidIndex);
  if (found->second.stat < 2) return Cms(kCmsOperationNotAllowed);  // a received message is not sent again
  if (!Registered(s)) return Cms(kCmsNoNetwork);
  std::string pdu = found->second.pdu;
  if (c.Has(1)) {
    const auto destination = Destination(s, c);
    auto message = DecodePdu(pdu, -1, true);
    if (!destination || !message) return Cms(kCmsOperationNotAllowed);
    message->address = *destination;
    int length = 0;
    pdu = EncodePdu(*message, length);
  }
  const int reference = SubmitToNetwork(s, pdu);
  // Marked as sent only after the hand-over; the early returns above leave the state alone. The
  // message stays in memory and can be sent again.
  found->second.stat = 3;
  return Answer().Line("+CMSS: " + std::to_string(reference)).Ok();
}

Reply Delete(ModemState& s, const AtCommand& c) {
  MessageMemory& memory = Memory(s, s.messaging.mem1);
  if (c.form == Form::kTest) {
    std::string used;
    // Lists the indexes in use, joined by commas: messages at 1 and 3 give "(1,3)", an empty
    // memory "()".
    for (const auto& [index, stored] : memory.messages) used += (used.empty() ? "" : ",") + std::to_string(index);
    return Answer().Line("+CMGD: (" + used + "),(0-4)").Ok();
  }
  if (c.form != Form::kSet || c.args.size() > 2) return Error();
  const auto index = c.Number(0, memory.first);
  const auto flag = c.Number(1, 0);
  if (!flag || *flag < 0 || *flag > 4) return Cms(kCmsOperationNotAllowed);
  // The index counts only with flag 0; with the others it is neither checked nor used. Erasing a
  // valid slot that is empty is answered with OK.
  if (*flag == 0) {
    if (!index || !memory.Valid(static_cast<int>(*index))) return Cms(kCmsInvalidIndex);
    memory.messages.erase(static_cast<int>(*index));
    return Ok();
  }
  // 1 read, 2 read and sent, 3 read, sent and unsent, 4 all.
  std::erase_if(memory.messages, [f = *flag](const auto& entry) {
    // With flag 2 the states 1 and 3 go while 0 and 2 stay; an unread message (0) is removed by
    // flag 4 alone.
    const int stat = entry.second.stat;
    return f == 4 || stat == 1 || (f >= 2 && stat == 3) || (f >= 3 && stat == 2);
  });
  return Ok();
}

// The network's USSD service: *100# the balance; *101# a menu that waits for
// a choice; anything else it does not know.
void UssdNetworkAnswer(ModemState& s, const std::string& request) {
  UssdSession& u = s.ussd;
  // Each request is recorded before it is answered, unknown ones included.
  u.requests.push_back(request);
  // m is the first field of +CUSD: 1 means that the network waits for a reply, 0 that it is done.
  // The session state follows m even when presentation is off and nothing is reported.
  auto answer = [&](int m, const std::string& text) {
    if (u.presentation) s.Report("+CUSD: " + std::to_string(m) + "," + Quoted(s.Text(text)) + ",15");
    u.open = m == 1;
  };
  const std::string menu = "1 Balance, 2 Data left, 0 Exit";
  // An open session takes the text as a menu choice. After "*101#" the text "1" gives the balance
  // and closes the session; the same "1" sent again finds no session and gets "+CUSD: 4". An
  // unknown choice repeats the menu and keeps the session open.
  if (u.open) {
    if (request == "1" || request == "*100#") {
      answer(0, "Balance: 12.34 EUR");
    } else if (request == "2") {
      answer(0, "Data left: 1.5 GB");
    } else if (request == "0") {
      u.open = false;
      if (u.presentation) s.Report("+CUSD: 2");
    } else {
      answer(1, "Unknown choice. " + menu);
    }
    return;
  }
  if (request == "*100#") {
    answer(0, "Balance: 12.34 EUR");
  } else if (request == "*101#") {
    answer(1, menu);
  } else {
    if (u.presentation) s.Report("+CUSD: 4");  // 27.007 7.15: operation not supported
  }
}

// Errors are +CME here, as the command belongs to 27.007. The switch and the cancelling need
// neither SIM nor network; those are checked only when there is a text to send.
Reply Ussd(ModemState& s, const AtCommand& c) {
  UssdSession& u = s.ussd;
  switch (c.form) {
    case Form::kTest: return Answer().Line("+CUSD: (0-2)").Ok();
    case Form::kRead: return Answer().Line("+CUSD: " + std::to_string(u.presentation ? 1 : 0)).Ok();
    case Form::kAction: u.presentation = false; return Ok();
    case Form::kSet: break;
  }
  const auto n = c.Number(0, 0);
  if (!n || *n < 0 || *n > 2 || c.args.size() > 3) return detail::Cme(detail::kCmeIncorrectParameters);
  // Cancels the session and leaves the presentation setting alone; no report is raised.
  if (*n == 2) {
    u.open = false;
    return Ok();
  }
  // Set before the request is looked at, so that its answer is already shown or hidden
  // accordingly. The new setting also stays if the request is refused further down.
  u.presentation = *n == 1;
  if (!c.Has(1)) return Ok();
  const auto raw = c.String(1);
  // The coding scheme is only checked for its range, with 15 as the default; the text is converted
  // the same way whatever it says.
  const auto dcs = c.Number(2, 15);
  if (!raw || !dcs || *dcs < 0 || *dcs > 255) return detail::Cme(detail::kCmeIncorrectParameters);
  const auto text = detail::ParameterText(s, *raw);
  if (!text || text->empty() || text->size() > 182) return detail::Cme(detail::kCmeIncorrectParameters);
  if (const int error = s.sim.BlockingError()) return detail::Cme(error);
  if (!Registered(s)) return detail::Cme(detail::kCmeNoNetworkService);
  UssdNetworkAnswer(s, *text);
  return Ok();
}

}  // namespace

// Stack types not named here start at index 0.
int ChipsetFirstIndex(long stackType) {
  if (stackType == 1) return 1;
  if (stackType == 4 || stackType == 5) return 21;
  return 0;
}

// Finds the lowest free slot, so gaps left by deletions are filled first: with first = 21 and 21
// and 23 in use the result is 22. A full memory, or one of size 0, gives -1.
int MessageMemory::FreeIndex() const {
  for (int index = first; index < first + size; ++index) {
    if (messages.count(index) == 0) return index;
  }
  return -1;
}

// Acts as the network side: splits the text and delivers each piece as a message of its own. order
// gives the pieces by number from 1, so {2, 1} delivers the second first, and a number left out is
// not delivered. The result is false for a bad order or if a piece could not be stored.
bool DeliverSms(ModemState& s, const std::string& from, const std::string& text, const std::vector<int>& order) {
  bool ucs2 = false;
  const std::vector<std::string> pieces = SplitSmsText(text, ucs2);
  const int total = static_cast<int>(pieces.size());
  std::vector<int> parts = order;
  if (parts.empty()) {
    for (int i = 1; i <= total; ++i) parts.push_back(i);
  }
  // One element more than there are pieces, because the part numbers start at 1.
  std::vector<bool> seen(static_cast<std::size_t>(total) + 1, false);
  for (int part : parts) {
    // The whole order is checked before anything is reported, stored or counted, so a wrong or
    // repeated number has no effect on the state.
    if (part < 1 || part > total || seen[static_cast<std::size_t>(part)]) return false;
    seen[static_cast<std::size_t>(part)] = true;
  }
  Messaging& m = s.messaging;
  // The pieces of one text share a reference, kept to one byte by the mask: a counter of 256 gives
  // 0. A single message gets -1 and does not use up a number.
  const int reference = total > 1 ? m.nextConcatReference++ & 0xFF : -1;
  const std::vector<int> cnmi = Indications(s);
  const bool indicate = cnmi[0] != 0;
  // Taken once, so that all pieces carry the same time. A set clock makes the stamp predictable;
  // otherwise the present time is used.
  const std::string stamp = m.clock.empty() ? SmsTimeNow() : m.clock;
  bool all = true;
  for (int part : parts) {
    SmsMessage message;
    message.type = SmsMessage::Type::kDeliver;
    message.centre = m.centre;
    message.address = from;
    message.text = pieces[static_cast<std::size_t>(part - 1)];
    message.dcs = ucs2 ? 8 : 0;
    message.timeStamp = stamp;
    message.concatReference = reference;
    message.total = total;
    message.part = part;
    int length = 0;
    const std::string pdu = EncodePdu(message, length);
    // Needs both mt = 2 and a mode other than 0. With "0,2,0,0,0" the message falls through and is
    // stored without any indication. A routed message needs no room in memory and no ready SIM.
    if (cnmi[1] == 2 && indicate) {
      // Routed to the terminal, not stored.
      if (s.maker.messageFormat == 0) {
        // Header and PDU go in one report with a line break inside, so that the two lines stay
        // together.
        s.Report("+CMT: ," + std::to_string(length) + "\n" + pdu);
      } else {
        s.Report("+CMT: " + Quoted(s.Text(from)) + ",," + Quoted(stamp) + "\n" + s.Text(message.text));
      }
      continue;
    }
    MessageMemory& memory = m.memories.at(m.mem3);
    const int index = memory.FreeIndex();
    // A piece that finds no room or no ready SIM is dropped, and the loop goes on with the rest. A
    // long text can thus be stored in part, with false as the result.
    if (!s.sim.Ready() || index < 0) {
      all = false;
      continue;
    }
    memory.messages[index] = StoredMessage{0, pdu, length};
    // mt = 3 is indicated like 1, by index. With mt = 0 the message is stored in silence.
    if (indicate && (cnmi[1] == 1 || cnmi[1] == 3)) s.Report("+CMTI: " + Quoted(m.mem3) + "," + std::to_string(index));
  }
  return all;
}

// Takes over a finished PDU and returns its message reference. A requested status report is
// produced within this call, so it is raised or stored before the caller has built its answer with
// the reference.
int SubmitToNetwork(ModemState& s, const std::string& pdu) {
  Messaging& m = s.messaging;
  const int reference = m.nextReference;
  // References run from 0 to 255 and start over: after 255 comes 0.
  m.nextReference = (m.nextReference + 1) & 0xFF;
  m.sent.push_back(pdu);
  const auto message = DecodePdu(pdu, -1, true);
  // A PDU that does not decode still counts as sent and has used up a reference; it merely gets no
  // report.
  if (!message || !message->reportRequested) return reference;
  SmsMessage report;
  report.type = SmsMessage::Type::kStatusReport;
  report.centre = m.centre;
  // Reference and address tie the report to the message it is about, which lets the terminal match
  // it with the number from +CMGS or +CMSS.
  report.reference = reference;
  report.address = message->address;
  report.timeStamp = m.clock.empty() ? SmsTimeNow() : m.clock;
  report.dischargeTime = report.timeStamp;
  report.status = 0;  // delivered
  int length = 0;
  const std::string reportPdu = EncodePdu(report, length);
  // +CNMI ds=1 routes the report to the terminal; otherwise it is kept in
  // the memory of received messages as a modem keeps it, indicated with
  // +CDSI when ds=2 (27.005 3.4.1). Without indications (mode 0) nothing is
  // routed.
  const std::vector<int> cnmi = Indications(s);
  const bool indicate = cnmi[0] != 0;
  if (indicate && cnmi[3] == 1) {
    if (s.maker.messageFormat == 0) {
      s.Report("+CDS: " + std::to_string(length) + "\n" + reportPdu);
    } else {
      s.Report("+CDS: " + ReportFields(s, report));
    }
    return reference;
  }
  MessageMemory& memory = m.memories.at(m.mem3);
  const int index = memory.FreeIndex();
  if (index < 0) return reference;  // no room: the report is lost, the message went
  // Kept as an unread message (0), so +CMGL and +CMGR show it when mem1 names the same memory, in
  // the form of ReportFields in text mode.
  memory.messages[index] = StoredMessage{0, reportPdu, length};
  if (indicate && cnmi[3] == 2) s.Report("+CDSI: " + Quoted(m.mem3) + "," + std::to_string(index));
  return reference;
}

// A USSD text that the network starts. With ask set the session stays open, so the next text sent
// with +CUSD is taken as a menu choice; without it a running session ends. Both hold even if
// presentation is off.
void NetworkUssd(ModemState& s, const std::string& text, bool ask) {
  UssdSession& u = s.ussd;
  u.open = ask;
  if (u.presentation) s.Report("+CUSD: " + std::to_string(ask ? 1 : 0) + "," + Quoted(s.Text(text)) + ",15");
}

}  // namespace modemsim

namespace modemsim::detail {

// The settings are installed with Parsed and work without a SIM; those wrapped in MessageCommand
// refuse with a +CMS error until it is ready. +CPMS and +CSCA are in the second group, although
// they set something too.
void InstallMessageCommands(AtModem& modem) {
  modem.AddHandler("+CMGF", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CMGF: (0,1)").Ok();
                       case Form::kRead: return Answer().Line("+CMGF: " + std::to_string(s.maker.messageFormat)).Ok();
                       // The command without a value goes back to PDU mode, the default 0.
                       case Form::kAction: s.maker.messageFormat = 0; return Ok();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Error();
                     s.maker.messageFormat = static_cast<int>(*v);
                     return Ok();
                   }));
  modem.AddHandler("+CNMI", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)").Ok();
                       case Form::kRead: return Answer().Line("+CNMI: " + s.maker.cnmi).Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     // mode, mt, bm, ds, bfr; each within the ranges offered above.
                     static constexpr long kMax[] = {2, 3, 2, 2, 1};
                     if (c.args.empty() || c.args.size() > 5) return Error();
                     std::string kept;
                     for (std::size_t i = 0; i < 5; ++i) {
                       // Values left out become 0 and do not keep their old setting: "=2,1" is
                       // stored as "2,1,0,0,0".
                       const auto v = c.Number(i, 0);
                       // bm has a gap in its range: 0 and 2 are offered, 1 is not, which a maximum
                       // alone cannot express.
                       if (!v || *v > kMax[i] || (i == 2 && *v == 1)) return Error();
                       kept += (i ? "," : "") + std::to_string(*v);
                     }
                     // Stored only after all five passed, so a refused command keeps the old
                     // setting. The text serves the read form as it is and is split again by
                     // Indications.
                     s.maker.cnmi = kept;
                     return Ok();
                   }));
  modem.AddHandler("+CSMS", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CSMS: (0,1)").Ok();
                       case Form::kRead:
                         return Answer().Line("+CSMS: " + std::to_string(s.messaging.service) + ",1,1,1").Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     const auto v = c.Number(0);
                     if (!v || *v > 1 || c.args.size() != 1) return Cms(kCmsOperationNotSupported);
                     s.messaging.service = static_cast<int>(*v);
                     // The set form answers with the three supported message types only; the read
                     // form puts the chosen service in front.
                     return Answer().Line("+CSMS: 1,1,1").Ok();
                   }));
  modem.AddHandler("+CSMP", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     Messaging& m = s.messaging;
                     switch (c.form) {
                       case Form::kTest: return Ok();
                       case Form::kRead:
                         return Answer()
                             .Line("+CSMP: " + std::to_string(m.fo) + "," + std::to_string(m.vp) + "," +
                                   std::to_string(m.pid) + "," + std::to_string(m.dcs))
                             .Ok();
                       case Form::kAction: return Error();
                       case Form::kSet: break;
                     }
                     // Same order as values below; the two arrays are matched by position.
                     int* fields[] = {&m.fo, &m.vp, &m.pid, &m.dcs};
                     if (c.args.size() > 4) return Cms(kCmsInvalidTextParameter);
                     // Starts from the present values, so "=49" changes fo alone and an empty
                     // parameter in between keeps its field. The settings are written after all
                     // values have passed, so an error changes none of them.
                     int values[4] = {m.fo, m.vp, m.pid, m.dcs};
                     for (std::size_t i = 0; i < c.args.size(); ++i) {
                       const auto v = c.Number(i, values[i]);
                       if (!v || *v < 0 || *v > 255) return Cms(kCmsInvalidTextParameter);
                       values[i] = static_cast<int>(*v);
                     }
                     for (int i = 0; i < 4; ++i) *fields[i] = values[i];
                     return Ok();
                   }));
  modem.AddHandler("+CSDH", Parsed([](AtModem&, ModemState& s, const AtCommand& c) {
                     switch (c.form) {
                       case Form::kTest: return Answer().Line("+CSDH: (0,1)").Ok();
                       case Form::kRead: return Answer().Line(s.messaging.showHeader ? "+CSDH: 1" : "+CSDH: 0").Ok();
                       case Form::kAction: s.messaging.showHeader = false; return Ok();
                       case Form::kSet: break;
                     }
                     // A missing value counts as 0 and hides the extra header fields, like the
                     // plain form above.
                     const auto v = c.Number(0, 0);
                     if (!v || *v > 1 || c.args.size() > 1) return Error();
                     s.messaging.showHeader = *v == 1;
                     return Ok();
                   }));
  // Each form is acknowledged with OK; no record is kept of messages that await an
  // acknowledgement.
  modem.AddHandler("+CNMA", Parsed([](AtModem&, ModemState&, const AtCommand&) { return Ok(); }));
  modem.AddHandler("+CPMS", MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return Storage(s, c); }));
  modem.AddHandler("+CSCA",
                   MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return ServiceCentre(s, c); }));
  modem.AddHandler("+CMGL", MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return List(s, c); }));
  modem.AddHandler("+CMGR", MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return Read(s, c); }));
  // Write and Send already have the signature of a CommandHandler and are passed directly; the
  // handlers without a modem parameter need the small lambdas.
  modem.AddHandler("+CMGW", MessageCommand(Write));
  modem.AddHandler("+CMGS", MessageCommand(Send));
  modem.AddHandler("+CMSS",
                   MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return SendStored(s, c); }));
  modem.AddHandler("+CMGD", MessageCommand([](AtModem&, ModemState& s, const AtCommand& c) { return Delete(s, c); }));
  // Installed without the SIM check of MessageCommand because Ussd makes its own, later and with
  // +CME errors.
  modem.AddHandler("+CUSD", Parsed([](AtModem&, ModemState& s, const AtCommand& c) { return Ussd(s, c); }));
}

}  // namespace modemsim::detail
