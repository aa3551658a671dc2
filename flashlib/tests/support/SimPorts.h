// Connects the library's ports to the simulated modem in-process: the
// diagnostics port to a DownloadTarget, the application port to a script of AT
// commands and answers. Empty reads move the virtual clock by the port's read
// time-out, so a silent device costs no real time; a TimePump thread advances
// the clock for the library's sleeps.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flashlib/CPortDevice.h"
#include "tools/modemsim/download/DownloadTarget.h"

namespace flashtest {

inline constexpr const char16_t* kDiagName = u"\\\\.\\COM7";
inline constexpr const char16_t* kAppName = u"\\\\.\\COM8";

// AT commands (exactly as sent, line end included) and their answers.
struct AtScript {
  std::map<std::string, std::string> answers;
  std::vector<std::string> sent;      // every command as it arrived
  std::string line;                   // bytes of the command being received
  std::string written;                // every byte written
  int maxWriteChunk = 0;              // > 0: writes take at most this many bytes
  bool present = true;
  std::deque<char> out;
};

// The answers of an online modem that the library asks for.
AtScript OnlineModemScript(const std::string& revisionLine = "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)");

class SimPorts {
 public:
  SimPorts(modemsim::download::DownloadTarget& target, AtScript& at);
  ~SimPorts();
  SimPorts(const SimPorts&) = delete;
  SimPorts& operator=(const SimPorts&) = delete;

  int Opens() const { return opens_; }
  DWORD LastBaud() const { return lastBaud_; }
  // Fail the next SetLine (GetCommState or SetCommState).
  const char* failSetLine = nullptr;
  // Writes to the diagnostics port take the virtual time the bytes need on
  // the line at the port's baud rate (ten bits a byte), so that the device's
  // own timers run while a long download goes on.
  bool lineTime = false;

 private:
  friend class SimPortDevice;
  modemsim::download::DownloadTarget& target_;
  AtScript& at_;
  int opens_ = 0;
  DWORD lastBaud_ = 0;
  unsigned long long lineMicros_ = 0;  // line time not yet passed on the clock
};

// Advances the virtual clock for threads that sleep on it.
class TimePump {
 public:
  TimePump();
  ~TimePump();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace flashtest
