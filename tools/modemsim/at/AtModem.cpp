#include "tools/modemsim/at/AtModem.h"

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

// Texts of +CME ERROR codes, 3GPP TS 27.007 9.2.1, for AT+CMEE=2.
std::string CmeText(int code) {
  static const std::map<int, const char*> kTexts = {
      {0, "phone failure"},       {3, "operation not allowed"}, {4, "operation not supported"},
      {10, "SIM not inserted"},   {11, "SIM PIN required"},     {12, "SIM PUK required"},
      {13, "SIM failure"},        {14, "SIM busy"},             {15, "SIM wrong"},
      {16, "incorrect password"}, {17, "SIM PIN2 required"},    {18, "SIM PUK2 required"},
      {20, "memory full"},        {21, "invalid index"},        {22, "not found"},
      {30, "no network service"}, {31, "network timeout"},      {100, "unknown"}};
  auto it = kTexts.find(code);
  return it == kTexts.end() ? "unknown" : it->second;
}

// The name under which a command's handler is registered.
std::string CommandName(std::string_view command) {
  std::string name;
  if (command.empty()) return name;
  const char first = command[0];
  if (first == '+' || first == '_' || first == '*' || first == '$' || first == '%' || first == '^') {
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

std::vector<AnswerItem> Lines(std::initializer_list<const char*> lines) {
  std::vector<AnswerItem> items;
  for (const char* line : lines) items.push_back(AnswerItem{AnswerItem::Kind::kLine, line, 0});
  return items;
}

// The number after a basic command's letter(s); 0 when there is none.
int BasicValue(const std::string& command, std::size_t letters) {
  int value = 0;
  for (std::size_t i = letters; i < command.size() && value < 1000; ++i) {
    if (command[i] < '0' || command[i] > '9') return -1;
    value = value * 10 + (command[i] - '0');
  }
  return value;
}

}  // namespace

AtModem::AtModem()
    : reader_(AtCommandLine::Events{
          [this](std::string_view echo) {
            if (echo_) pendingEcho_.append(echo);
          },
          [this](const std::string& line) { OnCommandLine(line); },
          [this](const std::string& text) { OnText(text); },
          [this] { Emit(Lines({"OK"}), nullptr, true); },
          [this] { Emit(Lines({"ERROR"}), nullptr, true); }}) {
  InstallBuiltins();
  scheduler_ = std::thread([this] { SchedulerLoop(); });
}

AtModem::~AtModem() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    stop_ = true;
    ++generation_;
  }
  queueCv_.notify_all();
  scheduler_.join();
}

void AtModem::SetOutput(Output output) {
  std::lock_guard<std::mutex> guard(outputLock_);
  output_ = std::move(output);
}

void AtModem::Receive(std::string_view bytes) {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  if (silent_) return;
  reader_.Receive(bytes);
  FlushEcho();
}

void AtModem::FlushEcho() {
  if (pendingEcho_.empty()) return;
  std::string echo;
  echo.swap(pendingEcho_);
  Queue(std::move(echo), 0, true);
}

void AtModem::AddScript(std::string_view text) {
  std::vector<ScriptRow> rows = ParseScript(text);
  for (const ScriptRow& row : rows) ParseAnswer(row.answer);  // refuse a bad script before any row is taken
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
}

void AtModem::AddRow(std::string command, std::string answer) {
  ParseAnswer(answer);
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  rows_.push_back(ScriptRow{std::move(command), std::move(answer)});
}

void AtModem::AddHandler(const std::string& name, Handler handler) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  handlers_[key] = std::move(handler);
}

void AtModem::SendUnsolicited(std::string_view line, unsigned delayMs) {
  std::string framed;
  {
    std::lock_guard<std::recursive_mutex> guard(stateLock_);
    framed = FrameLine(line);
  }
  Queue(std::move(framed), delayMs, false);
}

void AtModem::SendRaw(std::string_view bytes, unsigned delayMs) { Queue(std::string(bytes), delayMs, false); }

void AtModem::SetAnswerDelay(unsigned ms) {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  answerDelayMs_ = ms;
}

void AtModem::SetSilent(bool silent) {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  silent_ = silent;
}

bool AtModem::EchoOn() {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  return echo_;
}

bool AtModem::Verbose() {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  return verbose_;
}

int AtModem::ErrorMode() {
  std::lock_guard<std::recursive_mutex> guard(stateLock_);
  return errorMode_;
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
  return recordCv_.wait_for(lock, realLimit, [&] { return commandLines_.size() >= n; });
}

std::string AtModem::FrameLine(std::string_view text) const {
  if (verbose_) return "\r\n" + std::string(text) + "\r\n";
  return std::string(text) + "\r\n";
}

std::string AtModem::FrameFinal(std::string_view text) const {
  std::string code(text);
  if (code.substr(0, 12) == "+CME ERROR: ") {
    if (errorMode_ == 0) {
      code = "ERROR";
    } else if (errorMode_ == 2) {
      code = "+CME ERROR: " + CmeText(std::atoi(code.c_str() + 12));
    }
  }
  const int numeric = NumericCode(code);
  if (numeric < 0) return FrameLine(code);  // extended result codes have no number
  if (verbose_) return "\r\n" + code + "\r\n";
  return std::to_string(numeric) + "\r";
}

void AtModem::Queue(std::string bytes, unsigned delayMs, bool keepOrder) {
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
    queue_.emplace(std::make_pair(due, sequence_++), std::move(bytes));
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
      std::string bytes;
      while (!queue_.empty() && queue_.begin()->first.first <= now) {
        bytes += queue_.begin()->second;
        queue_.erase(queue_.begin());
      }
      ++writing_;
      lock.unlock();
      bool sent = false;
      {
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
      case AnswerItem::Kind::kPrompt: {
        // 3GPP TS 27.005 3.5.1: CR LF "> ", then the text up to Ctrl-Z.
        Queue("\r\n> ", delay, true);
        if (onText) {
          textAnswer_ = onText;
        } else {
          std::vector<AnswerItem> rest(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end());
          textAnswer_ = [rest](const std::string&) { return rest; };
        }
        reader_.StartText();
        return false;
      }
      case AnswerItem::Kind::kRaw:
        Queue(item.text, delay, true);
        delay = 0;
        break;
      case AnswerItem::Kind::kLine:
        Queue(IsFinalResult(item.text) ? FrameFinal(item.text) : FrameLine(item.text), delay, true);
        delay = 0;
        break;
    }
  }
  return true;
}

std::vector<AnswerItem> AtModem::Lookup(const std::string& command, TextAnswer& onText) {
  onText = nullptr;
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    if (MatchesCommand(it->command, "AT" + command)) return ParseAnswer(it->answer);
  }
  auto handler = handlers_.find(CommandName(command));
  if (handler != handlers_.end()) {
    Reply reply = handler->second(*this, command);
    if (reply.onText) {
      auto f = reply.onText;
      onText = [f](const std::string& text) { return ParseAnswer(f(text)); };
    }
    return ParseAnswer(reply.answer);
  }
  return Lines({"ERROR"});
}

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
    commandLines_.push_back(line);
  }
  recordCv_.notify_all();

  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    if (MatchesCommand(it->command, line)) {
      Emit(ParseAnswer(it->answer), nullptr, true);
      return;
    }
  }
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
  info.push_back(AnswerItem{AnswerItem::Kind::kLine, final, 0});
  Emit(info, nullptr, true);
}

void AtModem::OnText(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(recordLock_);
    texts_.push_back(text);
  }
  TextAnswer answer = std::move(textAnswer_);
  textAnswer_ = nullptr;
  Emit(answer ? answer(text) : Lines({"ERROR"}), nullptr, true);
}

void AtModem::InstallBuiltins() {
  // V.250 6.2.4: E0 / E1.
  AddHandler("E", [](AtModem& m, const std::string& c) -> Reply {
    const int v = BasicValue(c, 1);
    if (v != 0 && v != 1) return {"ERROR", nullptr};
    m.echo_ = v == 1;
    return {"OK", nullptr};
  });
  // V.250 6.2.6: V0 numeric, V1 verbose.
  AddHandler("V", [](AtModem& m, const std::string& c) -> Reply {
    const int v = BasicValue(c, 1);
    if (v != 0 && v != 1) return {"ERROR", nullptr};
    m.verbose_ = v == 1;
    return {"OK", nullptr};
  });
  // V.250 6.2.5: result codes are always sent (Q1 is not offered).
  AddHandler("Q", [](AtModem&, const std::string& c) -> Reply { return {BasicValue(c, 1) == 0 ? "OK" : "ERROR", nullptr}; });
  auto reset = [](AtModem& m, const std::string&) -> Reply {
    m.echo_ = true;
    m.verbose_ = true;
    m.errorMode_ = 0;
    return {"OK", nullptr};
  };
  AddHandler("Z", reset);
  AddHandler("&F", reset);
  AddHandler("I", [](AtModem&, const std::string&) -> Reply { return {"Velmar|Wanderhawk simulated modem|OK", nullptr}; });
  // 27.007 9.1: +CMEE=0|1|2, +CMEE?, +CMEE=?.
  AddHandler("+CMEE", [](AtModem& m, const std::string& c) -> Reply {
    const std::string n = NormalizeCommand(c);
    if (n == "+CMEE?") return {"+CMEE: " + std::to_string(m.errorMode_) + "|OK", nullptr};
    if (n == "+CMEE=?") return {"+CMEE: (0-2)|OK", nullptr};
    if (n == "+CMEE=0" || n == "+CMEE=1" || n == "+CMEE=2" || n == "+CMEE=" || n == "+CMEE") {
      m.errorMode_ = n.size() == 7 ? n[6] - '0' : 0;
      return {"OK", nullptr};
    }
    return {"ERROR", nullptr};
  });
}

}  // namespace modemsim
