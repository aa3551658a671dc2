// Another program run beside this one, for benchmarks and tools that watch a
// whole program (its CPU time) rather than call it: started with an argument
// vector (never through a shell), its standard input a pipe this object holds
// open (a program that reads control lines does not see their end), its
// output to a file; stopped with SIGTERM and waited for, so its process id is
// never signalled after it was reaped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::system {

class ChildProgram {
 public:
  ChildProgram() = default;
  ~ChildProgram() { Stop(); }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts argv[0] (a path) with `environment` set on top of this process's.
  // Its output and errors go to `logFile` (empty: /dev/null); with
  // `firstLine`, its standard output is a pipe instead, and Start returns once
  // the program has written its first line (FirstLine), as Xvfb -displayfd 1
  // does when it takes clients. False when it could not start.
  bool Start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& environment, const std::string& logFile,
             bool firstLine = false);
  const std::string& FirstLine() const { return firstLine_; }
  // Writes a line to the program's standard input.
  bool WriteLine(const std::string& line);
  // CPU time the program has used so far, user and system, in seconds; -1
  // when it is not running.
  double CpuSeconds() const;
  // Ends the program (SIGTERM) and waits for it; nothing when not running.
  void Stop();

 private:
  int pid_ = -1;
  int input_ = -1;
  std::string firstLine_;
};

}  // namespace platform::system
