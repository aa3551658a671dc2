/*
 * Puts in-process devices behind the library's ports for as long as a SimPorts object exists. The
 * name given to Open decides which side Write, Read and Purge use afterwards: the download target,
 * or the AT script, where a finished command is looked up and its answer queued for later reads.
 * The devices report opens and the last baud rate through the SimPorts they refer to. Virtual time
 * moves on an empty read, on a diagnostics write when lineTime is set, and in the TimePump thread.
 */
#include "flashlib/tests/support/SimPorts.h"

#include <algorithm>
#include <chrono>

#include "platform/time/Clock.h"

namespace flashtest {

class SimPortDevice : public flash::CPortDevice {
 public:
  explicit SimPortDevice(SimPorts& sim) : sim_(sim) {}

  bool Open(const std::u16string& name) override {
    if (name == kDiagName) {
      if (!sim_.target_.Present()) return false;
      diag_ = true;
      // Later reads and writes pass the generation seen at open rather than the current one, so
      // the target can tell an old handle from a fresh one.
      generation_ = sim_.target_.Generation();
    } else if (name == kAppName) {
      if (!sim_.at_.present) return false;
      diag_ = false;
    } else {
      return false;
    }
    ++sim_.opens_;
    open_ = true;
    return true;
  }
  bool SetLine(DWORD baud, const char** failedCall) override {
    // One-shot: the request is cleared as it is used, so a retry succeeds. The last baud rate
    // keeps its old value.
    if (sim_.failSetLine) {
      *failedCall = sim_.failSetLine;
      sim_.failSetLine = nullptr;
      return false;
    }
    sim_.lastBaud_ = baud;
    return true;
  }
  bool GetTimeouts(flash::PortTimeouts& t) override {
    t = timeouts_;
    return true;
  }
  bool SetTimeouts(const flash::PortTimeouts& t) override {
    timeouts_ = t;
    return true;
  }
  bool Write(const BYTE* data, DWORD length, DWORD& written) override {
    written = 0;
    if (!open_) return false;
    if (diag_) {
      if (!sim_.target_.Write(generation_, data, length)) return false;
      written = length;
      if (sim_.lineTime && sim_.lastBaud_ && platform::time::IsVirtual()) {
        // The remainder below a millisecond is carried over, or many small writes would cost no
        // time. At 115200 baud 100 bytes take 8680 microseconds: the clock moves 8 ms and 680 stay
        // for the next write.
        sim_.lineMicros_ += 10ULL * length * 1000000ULL / sim_.lastBaud_;
        platform::time::Advance(static_cast<DWORD>(sim_.lineMicros_ / 1000));
        sim_.lineMicros_ %= 1000;
      }
      return true;
    }
    AtScript& at = sim_.at_;
    // A limited write still succeeds but reports fewer bytes than asked, so the caller has to send
    // the rest.
    const DWORD n = at.maxWriteChunk > 0 ? std::min<DWORD>(length, static_cast<DWORD>(at.maxWriteChunk)) : length;
    for (DWORD i = 0; i < n; ++i) {
      const char c = static_cast<char>(data[i]);
      at.written.push_back(c);
      at.line.push_back(c);
      // Only a carriage return ends a command. A line feed before it belongs to the command, as in
      // the "at _opos" keys.
      if (c == '\r') {
        at.sent.push_back(at.line);
        auto it = at.answers.find(at.line);
        const std::string answer = it != at.answers.end() ? it->second : std::string("\r\nERROR\r\n");
        // Any command with this prefix enables the diagnostics side, whatever answer the script
        // holds for it.
        if (at.line.rfind("at _opos", 0) == 0) sim_.target_.EnableDiag();
        at.out.insert(at.out.end(), answer.begin(), answer.end());
        at.line.clear();
      }
    }
    written = n;
    return true;
  }
  bool Read(BYTE* data, DWORD capacity, DWORD& read) override {
    read = 0;
    if (!open_) return false;
    if (diag_) {
      std::size_t got = 0;
      if (!sim_.target_.Read(generation_, data, capacity, got)) return false;
      read = static_cast<DWORD>(got);
    } else {
      AtScript& at = sim_.at_;
      while (read < capacity && !at.out.empty()) {
        data[read++] = static_cast<BYTE>(at.out.front());
        at.out.pop_front();
      }
    }
    // An empty read succeeds with zero bytes, like a serial read that timed out.
    if (read == 0 && platform::time::IsVirtual()) platform::time::Advance(timeouts_.readConstant);
    return true;
  }
  bool Purge() override {
    if (!open_) return false;
    if (diag_)
      sim_.target_.Purge();
    else
      sim_.at_.out.clear();
    return true;
  }
  bool Flush() override { return open_; }
  bool Close() override {
    const bool was = open_;
    open_ = false;
    return was;
  }

 private:
  SimPorts& sim_;
  bool open_ = false;
  bool diag_ = false;
  std::uint64_t generation_ = 0;
  flash::PortTimeouts timeouts_;
};

// Lookup is by exact bytes, case included: "AT+CGSN\r" finds its answer, "at+cgsn\r" gets ERROR.
AtScript OnlineModemScript(const std::string& revisionLine) {
  AtScript s;
  s.answers = {
      {"ate0\r", "\r\nOK\r\n"},
      {"AT+CGSN\r", "\r\n356123456789012\r\n\r\nOK\r\n"},
      {"at+cgmr\r", "\r\n" + revisionLine + "\r\n\r\nOK\r\n"},
      {"at_opmn\r", "\r\n_OPMN: Wanderhawk K3565\r\n\r\nOK\r\n"},
      {"at_owhc?\r", "\r\n_OWHC: WH-K3565\r\n\r\nOK\r\n"},
      {"at_oisov?\r", "\r\n_OISOV: 93.50.2\r\n"},
      {"at_ostartstat\r", "\r\n_OSTARTSTAT: 7\r\n\r\nOK\r\n"},
      {"at _opos=0,6\n\r", "\r\nOK\r\n"},
      {"at _opos=0,13\n\r", "\r\nOK\r\n"},
      {"at_oloop=0,0\n\r", "\r\nOK\r\n"},
  };
  return s;
}

// The factory captures this object and each device keeps a reference to it, so it must outlive the
// devices it makes.
SimPorts::SimPorts(modemsim::download::DownloadTarget& target, AtScript& at) : target_(target), at_(at) {
  flash::SetPortDeviceFactory([this] { return std::make_unique<SimPortDevice>(*this); });
}

SimPorts::~SimPorts() { flash::SetPortDeviceFactory(nullptr); }

TimePump::TimePump() {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      // The clock moves only when a thread is waiting on it; the 5 ms limit lets the loop look at
      // stop_ again.
      if (platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5))) platform::time::Advance(100);
    }
  });
}

TimePump::~TimePump() {
  stop_.store(true);
  thread_.join();
}

}  // namespace flashtest
