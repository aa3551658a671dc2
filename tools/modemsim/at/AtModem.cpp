/*
 * Simulates a modem port: bytes from the DTE go in through Receive, and framed answers, reports
 * and data come out later on a scheduler thread. In command mode the reader hands lines to
 * OnCommandLine, which looks up script rows first, then handlers, and passes the result to Emit
 * and Queue; in data mode ReceiveData takes the bytes instead. Ports made from one another share
 * one modem state under one recursive lock, and Activate swaps in each port's own DTE settings.
 * The queue, the output and the records each have a lock of their own.
 */
#include "tools/modemsim/at/AtModem.h"

#include "tools/modemsim/at/CommandFamilies.h"

#include <algorithm>
#include <cctype>

namespace modemsim {

namespace {

using platform::time::Ms;

// Numeric result codes, ITU-T V.250 5.7.1 table 1.
int NumericCode(std::string_view text) {
  if (text == "OK") return 0;
  if (text.substr(0, 7) == "CONNECT") return 1;
  if (text == "RING") return 2;
  if (text == "NO CARRIER") return 3;
  if (text == "ERROR") return 4;
  if (text == "NO DIALTONE") return 6;
  if (text == "BUSY") return 7;
  if (text == "NO ANSWER") return 8;
  return -1;
}

// Texts of +CME ERROR codes for AT+CMEE=2: 3GPP TS 27.007 9.2.1 (general),
// 9.2.2 (GPRS and packet domain) and 9.2.3 (VBS, VGCS and eMLPP).
const char* CmeText(int code) {
  static const std::map<int, const char*> kTexts = {
      {0, "phone failure"},
      {1, "no connection to phone"},
      {2, "phone-adaptor link reserved"},
      {3, "operation not allowed"},
      {4, "operation not supported"},
      {5, "PH-SIM PIN required"},
      {6, "PH-FSIM PIN required"},
      {7, "PH-FSIM PUK required"},
      {10, "SIM not inserted"},
      {11, "SIM PIN required"},
      {12, "SIM PUK required"},
      {13, "SIM failure"},
      {14, "SIM busy"},
      {15, "SIM wrong"},
      {16, "incorrect password"},
      {17, "SIM PIN2 required"},
      {18, "SIM PUK2 required"},
      {20, "memory full"},
      {21, "invalid index"},
      {22, "not found"},
      {23, "memory failure"},
      {24, "text string too long"},
      {25, "invalid characters in text string"},
      {26, "dial string too long"},
      {27, "invalid characters in dial string"},
      {30, "no network service"},
      {31, "network timeout"},
      {32, "network not allowed - emergency calls only"},
      {40, "network personalization PIN required"},
      {41, "network personalization PUK required"},
      {42, "network subset personalization PIN required"},
      {43, "network subset personalization PUK required"},
      {44, "service provider personalization PIN required"},
      {45, "service provider personalization PUK required"},
      {46, "corporate personalization PIN required"},
      {47, "corporate personalization PUK required"},
      {48, "hidden key required"},
      {49, "EAP method not supported"},
      {50, "Incorrect parameters"},
      {51, "command implemented but currently disabled"},
      {52, "command aborted by user"},
      {53, "not attached to network due to MT functionality restrictions"},
      {54, "modem not allowed - MT restricted to emergency calls only"},
      {55, "operation not allowed because of MT functionality restrictions"},
      {56, "fixed dial number only allowed - called number is not a fixed dial number"},
      {57, "temporarily out of service due to other MT usage"},
      {58, "language/alphabet not supported"},
      {59, "unexpected data value"},
      {60, "system failure"},
      {61, "data missing"},
      {62, "call barred"},
      {63, "message waiting indication subscription failure"},
      {100, "unknown"},
      {103, "Illegal MS"},
      {106, "Illegal ME"},
      {107, "GPRS services not allowed"},
      {108, "GPRS services and non-GPRS services not allowed"},
      {111, "PLMN not allowed"},
      {112, "Location area not allowed"},
      {113, "Roaming not allowed in this location area"},
      {114, "GPRS services not allowed in this PLMN"},
      {115, "No Suitable Cells In Location Area"},
      {122, "Congestion"},
      {125, "Not authorized for this CSG"},
      {126, "insufficient resources"},
      {127, "missing or unknown APN"},
      {128, "unknown PDP address or PDP type"},
      {129, "user authentication failed"},
      {130, "activation rejected by GGSN, Serving GW or PDN GW"},
      {131, "activation rejected, unspecified"},
      {132, "service option not supported"},
      {133, "requested service option not subscribed"},
      {134, "service option temporarily out of order"},
      {140, "feature not supported"},
      {141, "semantic error in the TFT operation"},
      {142, "syntactical error in the TFT operation"},
      {143, "unknown PDP context"},
      {144, "semantic errors in packet filter(s)"},
      {145, "syntactical errors in packet filter(s)"},
      {146, "PDP context without TFT already activated"},
      {148, "unspecified GPRS error"},
      {149, "PDP authentication failure"},
      {150, "invalid mobile class"},
      {151, "VBS/VGCS not supported by the network"},
      {152, "No service subscription on SIM"},
      {153, "No subscription for group ID"},
      {154, "Group Id not activated on SIM"},
      {155, "No matching notification"},
      {156, "VBS/VGCS call already present"},
      {157, "Congestion"},
      {158, "Network failure"},
      {159, "Uplink busy"},
      {160, "No access rights for SIM file"},
      {161, "No subscription for priority"},
      {162, "operation not applicable or not possible"},
      {163, "Group Id prefixes not supported"},
      {164, "Group Id prefixes not usable for VBS"},
      {165, "Group Id prefix value invalid"},
      {171, "Last PDN disconnection not allowed"},
      {172, "Semantically incorrect message"},
      {173, "Mandatory information element error"},
      {174, "Information element non-existent or not implemented"},
      {175, "Conditional IE error"},
      {176, "Protocol error, unspecified"},
      {177, "Operator Determined Barring"},
      {178, "maximum number of PDP contexts reached"},
      {179, "requested APN not supported in current RAT and PLMN combination"},
      {180, "request rejected, Bearer Control Mode violation"},
      {181, "unsupported QCI value"}};
  auto it = kTexts.find(code);
  return it == kTexts.end() ? nullptr : it->second;
}

// The name under which a command's handler is registered.
std::string CommandName(std::string_view command) {
  std::string name;
  if (command.empty()) return name;
  const char first = command[0];
  if (first == '+' || first == '_' || first == '*' || first == '$' || first == '%' || first == '^') {
    // Set, read and test forms share one handler: +CMEE=2 and +CMEE? both give +CMEE. Without
    // either sign, end is npos and substr takes the whole command.
    const std::size_t end = command.find_first_of("=?");
    name = std::string(command.substr(0, end));
  } else if (first == '&') {
    name = std::string(command.substr(0, 2));
  } else {
    name = std::string(1, first);
  }
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Keeps the most recent records only: a modem that serves for days must not
// grow with every line.
constexpr std::size_t kKeptRecords = 10000;
constexpr std::size_t kKeptData = 1 << 20;
// Unsolicited lines held during data mode beyond this are dropped, as a
// modem's buffer overflows.
constexpr std::size_t kHeldReports = 256;
// The time between two rings of an incoming call.
constexpr platform::time::Ms kRingMs = 6000;
void Keep(std::vector<std::string>& records, const std::string& record) {
  // Drops the oldest 5000 at once when 10000 are kept, so the costly shift of the vector does not
  // come with each new record.
  if (records.size() == kKeptRecords) records.erase(records.begin(), records.begin() + kKeptRecords / 2);
  records.push_back(record);
}

std::vector<AnswerItem> Lines(std::initializer_list<const char*> lines) {
  std::vector<AnswerItem> items;
  for (const char* line : lines) items.push_back(AnswerItem{AnswerItem::Kind::kLine, line, 0});
  return items;
}

}  // namespace

AtModem::AtModem() : AtModem(std::make_shared<Shared>()) {}

AtModem::AtModem(AtModem& sibling) : AtModem(sibling.shared_) {}

AtModem::AtModem(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)),
      stateLock_(shared_->lock),
      state_(shared_->state),
      reader_(AtCommandLine::Events{
          [this](std::string_view echo) {
            // Echo is gathered here and queued in one piece by FlushEcho, which Emit calls first
            // so that a line's echo leaves before its answer.
            if (state_.dte.echo) pendingEcho_.append(echo);
          },
          [this](const std::string& line) { OnCommandLine(line); },
          [this](const std::string& text) { OnText(text); },
          [this] { Emit(Lines({"OK"}), nullptr, true); },
          [this] { Emit(Lines({"ERROR"}), nullptr, true); }}) {
  detail::InstallModemCommands(*this);
  {
    PortLock guard(*this);
    shared_->ports.push_back(this);
    if (!std::exchange(shared_->poweredOn, true)) {
      state_.UpdateRegistration();  // the first port powers the modem on
      state_.TakeReports();
    }
  }
  scheduler_ = std::thread([this] { SchedulerLoop(); });
}

// The shared state has room for one port's DTE settings and stored profile. The port that was
// active gets its copy back first, then this port's copy is put in place, so code that reads
// state_.dte must run with its own port active.
void AtModem::Activate() {
  Shared& shared = *shared_;
  if (shared.active == this) return;
  if (shared.active != nullptr) {
    shared.active->portDte_ = shared.state.dte;
    shared.active->portStored_ = shared.state.storedProfile;
  }
  shared.state.dte = portDte_;
  shared.state.storedProfile = portStored_;
  shared.active = this;
}

AtModem::~AtModem() {
  // The scheduler first: an action it runs takes this port.
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    stop_ = true;
    ++generation_;
  }
  queueCv_.notify_all();
  // Joined without the state lock: an action running now may be waiting for that lock, and holding
  // it here would block both for ever.
  scheduler_.join();
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  // Otherwise the next Activate would write the settings back into a destroyed port.
  if (shared_->active == this) shared_->active = nullptr;
  auto& ports = shared_->ports;
  ports.erase(std::remove(ports.begin(), ports.end(), this), ports.end());
  if (callCid_ != 0 && state_.data.dialCid == callCid_) state_.data.dialCid = 0;
}

// The scheduler holds the same lock while it writes, so once this returns the former output is not
// called again. It must not be called from within the output, as the mutex is not recursive.
void AtModem::SetOutput(Output output) {
  std::lock_guard<std::mutex> guard(outputLock_);
  output_ = std::move(output);
}

void AtModem::Receive(std::string_view bytes) {
  PortLock guard(*this);
  if (silent_ || bytes.empty()) return;
  if (line_ == Line::kOnlineData) {
    ReceiveData(bytes);
    return;
  }
  // A byte that comes while an abortable answer is still queued cancels it with ERROR; the byte
  // itself is then read as usual. If the answer has left already, only the tag is cleared.
  if (pendingTag_ != 0 && AbortPending()) {
    Emit(Lines({"ERROR"}), nullptr, false);
  }
  pendingTag_ = 0;
  reader_.SetLineCharacters(static_cast<char>(state_.dte.s[3]), static_cast<char>(state_.dte.s[5]));
  reader_.Receive(bytes);
  FlushEcho();
}

// Takes each queued piece with the pending tag out, and sets lastDue_ anew so that later output
// does not wait for the dropped one. With an answer due at 5000 dropped at 1000 and nothing else
// queued, lastDue_ becomes 1000 and ERROR leaves at once, not at 5000. The caller makes sure the
// tag is not 0, which marks untagged output.
bool AtModem::AbortPending() {
  std::lock_guard<std::mutex> guard(queueLock_);
  bool dropped = false;
  Ms last = platform::time::Now();
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->second.tag == pendingTag_) {
      it = queue_.erase(it);
      dropped = true;
    } else {
      last = std::max(last, it->first.first);
      ++it;
    }
  }
  if (dropped) {
    lastDue_ = last;
    ++generation_;
  }
  return dropped;
}

// With afterAnswer the reports line up behind the answers already queued; without it they are due
// now and can pass an answer that is still delayed. In data mode they are held, since they would
// mix with the data.
void AtModem::FlushReports(bool afterAnswer) {
  for (std::string& line : state_.TakeReports()) {
    if (line_ == Line::kOnlineData) {
      if (held_.size() < kHeldReports) held_.push_back(std::move(line));
    } else {
      Queue(FrameReport(line), 0, afterAnswer);
    }
  }
}

void AtModem::AfterStateChange() {
  // A modem is never registered while its SIM is not ready (3GPP TS 27.007
  // 7.2): a change from outside that locked or took the SIM ends the
  // registration at once, as the network side of a real modem does.
  const NetworkState& n = state_.network;
  if (!state_.sim.Ready() && (n.current >= 0 || n.csStat != 0 || n.psStat != 0)) state_.UpdateRegistration();
  // Before the reports: a port whose call ends here is back in command mode, so its reports go out
  // and are not held.
  CheckCarriers();
  FlushReports(false);
  StartRinging();
}

void AtModem::StartRinging() {
  // A call that has not rung yet starts its own rings; a tick left from an
  // earlier call no longer counts.
  if (state_.data.voice != 2 || (ringSequence_ != 0 && state_.data.rings > 0)) return;
  // 0 stands for no ringing. A new number makes the ticks of an older call return at once in
  // OnRing, as they carry the old one.
  const std::uint64_t sequence = ringSequence_ = ++ringCount_;
  RunAt(platform::time::Now(), [this, sequence] { OnRing(sequence); });
}

void AtModem::OnRing(std::uint64_t sequence) {
  PortLock guard(*this);
  if (sequence != ringSequence_) return;
  PacketData& d = state_.data;
  if (d.voice != 2) {
    ringSequence_ = 0;  // answered, rejected or given up
    return;
  }
  std::vector<std::string> lines = {state_.maker.crc ? "+CRING: VOICE" : "RING"};
  if (state_.maker.clip) lines.push_back("+CLIP: \"" + d.caller + "\"," + std::to_string(d.caller[0] == '+' ? 145 : 129));
  for (const std::string& line : lines) {
    if (line_ == Line::kOnlineData) {
      if (held_.size() < kHeldReports) held_.push_back(line);
    } else {
      // RING is a result code, so it follows the quiet and numeric settings (2 with V0); the other
      // lines are information.
      Queue(line == "RING" ? FrameFinal(line) : FrameLine(line), 0, false);
    }
  }
  ++d.rings;
  // V.250 6.3.8: S0 rings, then the modem answers by itself.
  const int autoAnswer = state_.dte.s[0];
  // With S0=0 the modem does not answer by itself. With S0=2 the first ring comes at once, the
  // second 6000 ms later, and there voice becomes 3 and no further tick is set.
  if (autoAnswer > 0 && d.rings >= autoAnswer) {
    d.voice = 3;
    ringSequence_ = 0;
    return;
  }
  RunAt(platform::time::Now() + kRingMs, [this, sequence] { OnRing(sequence); });
}

// Ends data calls whose bearer is gone, on each port of the modem, since a command on one port can
// take away the registration or context of another. A port keeps its carrier only while the modem
// is packet registered, the dialled context is its own and that context is active.
void AtModem::CheckCarriers() {
  AtModem* const caller = shared_->active;
  const PacketData& data = state_.data;
  for (AtModem* port : shared_->ports) {
    if (port->line_ == Line::kCommand) continue;
    const auto context = data.contexts.find(port->callCid_);
    const bool carrier = state_.PacketRegistered() && data.dialCid == port->callCid_ &&
                         context != data.contexts.end() && context->second.active;
    if (carrier) continue;
    // EndDataCall frames its result with the settings in state_.dte, so the port must be active
    // first; the caller's port is put back at the end.
    port->Activate();
    port->EndDataCall("NO CARRIER");
  }
  if (caller != nullptr) caller->Activate();
}

void AtModem::StartDataCall(int cid) {
  PdpContext& context = state_.data.contexts[cid];
  context.active = true;
  context.address = "10.64.0." + std::to_string(cid + 1);
  state_.data.dialCid = cid;
  callCid_ = cid;
  // Only a request: OnCommandLine changes the line after the answer of the command is queued, so
  // CONNECT comes before data.
  enterData_ = true;
  RecordCall(true);
}

void AtModem::RecordCall(bool up) {
  {
    std::lock_guard<std::mutex> guard(recordLock_);
    callRecord_ = up;
  }
  recordCv_.notify_all();
}

bool AtModem::WaitForCall(bool up, std::chrono::milliseconds realLimit) {
  std::unique_lock<std::mutex> lock(recordLock_);
  return recordCv_.wait_for(lock, realLimit, [&] { return callRecord_ == up; });
}

void AtModem::ResumeData() { enterData_ = true; }

void AtModem::EndDataCall(std::string_view result) {
  if (line_ == Line::kCommand) return;
  PacketData& data = state_.data;
  if (data.dialCid == callCid_) {
    data.dialCid = 0;
    if (auto it = data.contexts.find(callCid_); it != data.contexts.end()) {
      it->second.active = false;
      it->second.address.clear();
    }
  }
  line_ = Line::kCommand;
  callCid_ = 0;
  escapeCount_ = 0;
  enterData_ = false;
  RecordCall(false);
  if (!result.empty()) Emit(Lines({std::string(result).c_str()}), nullptr, false);
  ReleaseHeld();
}

void AtModem::ReleaseHeld() {
  for (const std::string& line : held_) Queue(FrameReport(line), 0, true);
  held_.clear();
}

void AtModem::SetDtr(bool on) {
  PortLock guard(*this);
  const bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped || line_ == Line::kCommand) return;
  // V.250 6.2.9.
  switch (state_.dte.dtr) {
    // &D1 keeps the call and goes to online command state; &D2 hangs up; other values ignore DTR.
    case 1:
      if (line_ != Line::kOnlineData) return;
      line_ = Line::kOnlineCommand;
      escapeCount_ = 0;
      Emit(Lines({"OK"}), nullptr, false);
      ReleaseHeld();
      return;
    case 2: EndDataCall("NO CARRIER"); return;
    default: return;
  }
}

bool AtModem::CallUp() {
  PortLock guard(*this);
  return line_ != Line::kCommand;
}

bool AtModem::InDataMode() {
  PortLock guard(*this);
  return line_ == Line::kOnlineData;
}

void AtModem::SetDataLoopback(bool on) {
  PortLock guard(*this);
  loopback_ = on;
}

std::string AtModem::TakeData() {
  std::lock_guard<std::mutex> guard(recordLock_);
  std::string data;
  data.swap(data_);
  return data;
}

bool AtModem::WaitForData(std::size_t n, std::chrono::milliseconds realLimit) {
  std::unique_lock<std::mutex> lock(recordLock_);
  return recordCv_.wait_for(lock, realLimit, [&] { return data_.size() >= n; });
}

void AtModem::ReceiveData(std::string_view bytes) {
  {
    std::lock_guard<std::mutex> guard(recordLock_);
    // Keeps at most 1 MiB unless one piece is larger. With 1048576 bytes kept and 100 new ones,
    // 524388 of the oldest go, leaving 524288 after the append, so the trimming is rare.
    if (data_.size() + bytes.size() > kKeptData) data_.erase(0, std::min(data_.size(), kKeptData / 2 + bytes.size()));
    data_.append(bytes);
  }
  recordCv_.notify_all();
  if (loopback_) Queue(std::string(bytes), 0, true);

  // V.250 escape: S12 fiftieths of a second of silence, three S2 characters
  // each within the guard time of the one before, silence again. The
  // characters themselves are data like any other. S2 above 127 disables it.
  const Ms now = platform::time::Now();
  const int escape = state_.dte.s[2];
  const Ms guard = static_cast<Ms>(state_.dte.s[12]) * 20;
  for (char c : bytes) {
    const bool isEscape = escape <= 127 && static_cast<unsigned char>(c) == escape;
    // The first character needs silence before it. With S12=50 the guard is 1000 ms: +++ arriving
    // in one piece after a second of quiet counts 1, 2, 3, as all its bytes share one time.
    if (isEscape && escapeCount_ == 0 && now - lastDataAt_ >= guard) {
      escapeCount_ = 1;
    } else if (isEscape && escapeCount_ > 0 && escapeCount_ < 3 && now - lastDataAt_ < std::max<Ms>(guard, 1)) {
      ++escapeCount_;
    } else {
      // Any other data, a fourth escape character or one that comes too late sets the count back
      // to 0.
      escapeCount_ = 0;
    }
    lastDataAt_ = now;
  }
  if (escapeCount_ == 3) {
    const std::uint64_t sequence = ++escapeSequence_;
    RunAt(now + guard, [this, sequence] { OnEscapeGuard(sequence); });
  }
}

void AtModem::OnEscapeGuard(std::uint64_t sequence) {
  PortLock guard(*this);
  // Gives up if the port left data mode, if more data reset the count, or if a newer escape has
  // its own check.
  if (line_ != Line::kOnlineData || escapeCount_ != 3 || sequence != escapeSequence_) return;
  escapeCount_ = 0;
  line_ = Line::kOnlineCommand;
  Emit(Lines({"OK"}), nullptr, false);
  ReleaseHeld();
}

// The action runs on the scheduler thread with no lock held, so it must take the port itself, as
// OnRing does. Actions have tag 0 and stay when an answer is aborted.
void AtModem::RunAt(Ms due, std::function<void()> action) {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.emplace(std::make_pair(due, sequence_++), Queued{std::string(), 0, std::move(action)});
    ++generation_;
  }
  queueCv_.notify_all();
}

void AtModem::FlushEcho() {
  if (pendingEcho_.empty()) return;
  std::string echo;
  echo.swap(pendingEcho_);
  Queue(std::move(echo), 0, true);
}

void AtModem::AddScript(std::string_view text) {
  std::vector<ScriptRow> rows = ParseScript(text);  // refuses a bad script before any row is taken
  PortLock guard(*this);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
}

void AtModem::AddRow(std::string command, std::string answer) {
  CheckAnswer(ParseAnswer(answer));
  PortLock guard(*this);
  rows_.push_back(ScriptRow{std::move(command), std::move(answer)});
}

void AtModem::AddHandler(const std::string& name, Handler handler) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PortLock guard(*this);
  handlers_[key] = std::move(handler);
}

void AtModem::SendUnsolicited(std::string_view line, unsigned delayMs) {
  std::string framed;
  {
    PortLock guard(*this);
    if (line_ == Line::kOnlineData) {
      if (held_.size() < kHeldReports) held_.emplace_back(line);
      return;
    }
    framed = FrameLine(line);
  }
  Queue(std::move(framed), delayMs, false);
}

void AtModem::SendRaw(std::string_view bytes, unsigned delayMs) { Queue(std::string(bytes), delayMs, false); }

void AtModem::SetAnswerDelay(unsigned ms) {
  PortLock guard(*this);
  answerDelayMs_ = ms;
}

void AtModem::SetSilent(bool silent) {
  PortLock guard(*this);
  silent_ = silent;
}

bool AtModem::EchoOn() {
  PortLock guard(*this);
  return state_.dte.echo;
}

bool AtModem::Verbose() {
  PortLock guard(*this);
  return state_.dte.verbose;
}

int AtModem::ErrorMode() {
  PortLock guard(*this);
  return state_.dte.errorMode;
}

std::vector<std::string> AtModem::CommandLines() {
  std::lock_guard<std::mutex> guard(recordLock_);
  return commandLines_;
}

std::vector<std::string> AtModem::Texts() {
  std::lock_guard<std::mutex> guard(recordLock_);
  return texts_;
}

bool AtModem::WaitForCommandLines(std::size_t n, std::chrono::milliseconds realLimit) {
  std::unique_lock<std::mutex> lock(recordLock_);
  // Counts all lines since the start, not those kept, as Keep throws old ones away.
  return recordCv_.wait_for(lock, realLimit, [&] { return commandCount_ >= n; });
}

std::string AtModem::FrameLine(std::string_view text, bool continued) const {
  // V.250 5.7.1: S3 and S4 before an information text (verbose only) and
  // after each of its lines.
  const std::string end{static_cast<char>(state_.dte.s.at(3)), static_cast<char>(state_.dte.s.at(4))};
  if (state_.dte.verbose && !continued) return end + std::string(text) + end;
  return std::string(text) + end;
}

// Each line break in the report begins a continued line, which has no line end before it: a report
// of A, a break and B gives CR LF A CR LF B CR LF when verbose.
std::string AtModem::FrameReport(std::string_view report) const {
  std::string framed;
  for (bool continued = false;; continued = true) {
    const std::size_t end = report.find('\n');
    framed += FrameLine(report.substr(0, end), continued);
    if (end == std::string_view::npos) return framed;
    report.remove_prefix(end + 1);
  }
}

// Picks the form of a result code by the settings. +CME ERROR: 10 becomes ERROR with CMEE=0, stays
// as it is with 1 and reads SIM not inserted with 2; the code must be a number for that. An empty
// string, for quiet mode, is dropped by Queue.
std::string AtModem::FrameFinal(std::string_view text) const {
  // V.250 6.2.5: Q1 sends no result codes.
  if (state_.dte.quiet) return std::string();
  std::string code(text);
  if (code.substr(0, 12) == "+CME ERROR: ") {
    if (state_.dte.errorMode == 0) {
      code = "ERROR";
    } else if (state_.dte.errorMode == 2) {
      // A code without a text of its own (a maker's code) keeps its number.
      if (const char* words = CmeText(std::atoi(code.c_str() + 12))) code = std::string("+CME ERROR: ") + words;
    }
  }
  // Looked up after the CME step, so that with CMEE=0 and V0 an error is sent as 4 and S3, without
  // S4.
  const int numeric = NumericCode(code);
  if (numeric < 0 || state_.dte.verbose) return FrameLine(code);  // extended result codes have no number
  return std::to_string(numeric) + static_cast<char>(state_.dte.s.at(3));
}

// Needs only the queue lock, so it may be called with or without the port held. With keepOrder the
// delay counts from the last ordered piece: at 1000 a delay of 500 gives 1500, and a following
// piece with delay 0 is also due at 1500, behind it. Without keepOrder the delay counts from now
// and the piece may overtake.
void AtModem::Queue(std::string bytes, unsigned delayMs, bool keepOrder, std::uint64_t tag) {
  if (bytes.empty()) return;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    const Ms now = platform::time::Now();
    Ms due = now + delayMs;
    if (keepOrder) {
      // Echo and answers leave in the order they were made.
      due = std::max(now, lastDue_) + delayMs;
      lastDue_ = due;
    }
    queue_.emplace(std::make_pair(due, sequence_++), Queued{std::move(bytes), tag, nullptr});
    ++generation_;
  }
  queueCv_.notify_all();
}

void AtModem::SchedulerLoop() {
  std::unique_lock<std::mutex> lock(queueLock_);
  for (;;) {
    if (stop_) return;
    const Ms now = platform::time::Now();
    if (!queue_.empty() && queue_.begin()->first.first <= now) {
      // Bytes due now in one piece, up to the first action; an action alone.
      std::string bytes;
      std::function<void()> action;
      while (!queue_.empty() && queue_.begin()->first.first <= now) {
        Queued& next = queue_.begin()->second;
        if (next.action) {
          // Bytes gathered so far go first; the action stays at the head of the queue for the next
          // round.
          if (bytes.empty()) {
            action = std::move(next.action);
            queue_.erase(queue_.begin());
          }
          break;
        }
        bytes += next.bytes;
        queue_.erase(queue_.begin());
      }
      // Marked before the lock is released, or Busy would say no while pieces taken off the queue
      // are still being written.
      ++writing_;
      // Actions queue more work, and the queue's mutex is not recursive.
      lock.unlock();
      bool sent = false;
      if (action) {
        action();
      } else {
        std::lock_guard<std::mutex> out(outputLock_);
        if (output_) {
          output_(bytes);
          sent = true;
        }
      }
      lock.lock();
      --writing_;
      if (sent) bytesSent_ += bytes.size();
      continue;
    }
    const Ms deadline = queue_.empty() ? platform::time::kNoDeadline : queue_.begin()->first.first;
    // Read under the lock, so a change made from here on, such as an earlier piece, ends the wait
    // and the deadline is worked out anew.
    const std::uint64_t seen = generation_;
    platform::time::WaitUntil(lock, queueCv_, deadline, [&] { return stop_ || generation_ != seen; });
  }
}

platform::time::Ms AtModem::NextDue() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return queue_.empty() ? platform::time::kNoDeadline : queue_.begin()->first.first;
}

bool AtModem::Busy() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return writing_ > 0 || (!queue_.empty() && queue_.begin()->first.first <= platform::time::Now());
}

std::uint64_t AtModem::BytesSent() {
  std::lock_guard<std::mutex> guard(queueLock_);
  return bytesSent_;
}

// Queues the items in order. Delays add up and are spent on the next line; later lines need none,
// as Queue puts them behind it. With an answer delay of 100 and a delay item of 200, the first
// line is due after 300 ms and the next at the same time. Returns false if a prompt or silence
// ended the items.
bool AtModem::Emit(const std::vector<AnswerItem>& items, const TextAnswer& onText, bool answer) {
  FlushEcho();
  unsigned delay = answer ? answerDelayMs_ : 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const AnswerItem& item = items[i];
    switch (item.kind) {
      case AnswerItem::Kind::kDelay:
        delay += item.delayMs;
        break;
      case AnswerItem::Kind::kSilence:
        return false;
      case AnswerItem::Kind::kNoFinal:
        break;
      case AnswerItem::Kind::kPrompt: {
        // 3GPP TS 27.005 3.5.1: CR LF "> ", then the text up to Ctrl-Z.
        Queue("\r\n> ", delay, true, emitTag_);
        if (onText) {
          // A handler's text answer wins; otherwise the items written after the prompt are the
          // answer to the text.
          textAnswer_ = onText;
        } else {
          std::vector<AnswerItem> rest(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end());
          textAnswer_ = [rest](const std::string&) { return rest; };
        }
        reader_.StartText();
        return false;
      }
      case AnswerItem::Kind::kRaw:
        Queue(item.text, delay, true, emitTag_);
        delay = 0;
        break;
      case AnswerItem::Kind::kLine:
        Queue(IsFinalResult(item.text) ? FrameFinal(item.text) : FrameLine(item.text, item.continued), delay, true,
              emitTag_);
        delay = 0;
        break;
    }
  }
  return true;
}

std::vector<AnswerItem> AtModem::AnswerItems(std::string_view column) {
  std::vector<AnswerItem> items = ParseAnswer(column);
  JoinInformationTexts(items);
  return items;
}

std::vector<AnswerItem> AtModem::Lookup(const std::string& command, TextAnswer& onText) {
  onText = nullptr;
  // A script row beats the handler, so a script can replace a built-in answer. Rows are written
  // with the "AT".
  if (const ScriptRow* row = FindRow("AT" + command)) return AnswerItems(row->answer);
  auto handler = handlers_.find(CommandName(command));
  if (handler != handlers_.end()) {
    Reply reply = handler->second(*this, command);
    // Stays set for the whole line: one abortable command makes the joined answer abortable.
    if (reply.abortable) lineAbortable_ = true;
    if (reply.onText) {
      auto f = reply.onText;
      onText = [f](const std::string& text) { return AnswerItems(f(text)); };
    }
    return AnswerItems(reply.answer);
  }
  return Lines({"ERROR"});
}

// Runs one command and gathers its lines in info. True means OK and the line goes on. False with a
// result in final, such as ERROR or CONNECT, ends the line but leaves the sending to RunLine;
// false with final empty means that what there was to send is queued already.
bool AtModem::RunCommand(const std::string& command, std::vector<AnswerItem>& info, std::string& final) {
  TextAnswer onText;
  std::vector<AnswerItem> items = Lookup(command, onText);
  const bool special = std::any_of(items.begin(), items.end(), [](const AnswerItem& item) {
    return item.kind == AnswerItem::Kind::kPrompt || item.kind == AnswerItem::Kind::kSilence;
  });
  if (special) {
    // A prompt or silence ends the line: what came before it goes out now.
    const bool answered = !info.empty();
    Emit(info, nullptr, true);
    info.clear();
    // The answer delay counts once per line, so it is left out if earlier lines took it.
    Emit(items, onText, !answered);
    return false;
  }
  for (const AnswerItem& item : items) {
    if (item.kind == AnswerItem::Kind::kLine && IsFinalResult(item.text)) {
      final = item.text;
      break;
    }
    info.push_back(item);
  }
  if (final.empty()) {
    // An answer without a final result (a misbehaving modem): the lines go
    // out and the command line ends there.
    Emit(info, nullptr, true);
    info.clear();
    return false;
  }
  return final == "OK";
}

void AtModem::OnCommandLine(const std::string& line) {
  {
    std::lock_guard<std::mutex> guard(recordLock_);
    Keep(commandLines_, line);
    ++commandCount_;
  }
  recordCv_.notify_all();

  // A row for the whole line is tried before it is split, so a script can answer several commands
  // at once.
  if (const ScriptRow* row = FindRow(line)) {
    Emit(AnswerItems(row->answer), nullptr, true);
    FlushReports(true);
    return;
  }
  lineAbortable_ = false;
  RunLine(line);
  if (std::exchange(enterData_, false) && callCid_ != 0) {
    line_ = Line::kOnlineData;
    // Set so that an escape needs a full guard time of silence after data mode begins.
    lastDataAt_ = platform::time::Now();
    escapeCount_ = 0;
  }
  CheckCarriers();
  FlushReports(true);
  // S3 and S5 may have changed: the next line is read with the new ones.
  reader_.SetLineCharacters(static_cast<char>(state_.dte.s[3]), static_cast<char>(state_.dte.s[5]));
}

// Two passes, so a row AT+CSQ wins over AT+* even if the latter was added later. The pointer is
// good only until a row is added.
const ScriptRow* AtModem::FindRow(const std::string& line) const {
  // Rows written out in full first, then rows ending in "*"; the latest of each.
  for (bool wildcard : {false, true}) {
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
      const bool isWildcard = !it->command.empty() && it->command.back() == '*';
      if (isWildcard == wildcard && MatchesCommand(it->command, line)) return &*it;
    }
  }
  return nullptr;
}

void AtModem::RunLine(const std::string& line) {
  const auto commands = SplitCommands(NormalizeCommand(std::string_view(line).substr(2)));
  if (!commands) {
    Emit(Lines({"ERROR"}), nullptr, true);
    return;
  }
  std::vector<AnswerItem> info;
  std::string final = "OK";
  for (const std::string& command : *commands) {
    final.clear();
    if (!RunCommand(command, info, final)) {
      if (final.empty()) return;  // prompt, silence, or a command without a final result
      break;
    }
  }
  // One result for the whole line: the texts of all its commands, then the last result. A plain AT
  // has no commands and gets the OK set above.
  info.push_back(AnswerItem{AnswerItem::Kind::kLine, final, 0});
  // The tag marks this answer alone. pendingTag_ keeps it until more bytes come, while emitTag_
  // goes back to 0 so that later output is not aborted with it.
  if (lineAbortable_) emitTag_ = pendingTag_ = ++nextTag_;
  Emit(info, nullptr, true);
  emitTag_ = 0;
}

void AtModem::OnText(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(recordLock_);
    Keep(texts_, text);
  }
  TextAnswer answer = std::move(textAnswer_);
  // Taken and cleared before it is called: the answer may hold another prompt, and Emit then
  // stores a new one.
  textAnswer_ = nullptr;
  Emit(answer ? answer(text) : Lines({"ERROR"}), nullptr, true);
  FlushReports(true);
}

}  // namespace modemsim
