// Runs one of this test program's child roles in a new process: the program is
// started again (fork and exec) with only the DISABLED_ test of that role
// selected, so the child starts clean, with no threads or state inherited.
#pragma once

#include <string>
#include <vector>

namespace testwin {

class ChildProcess {
 public:
  // Role `role` is the test RemoteChild.DISABLED_<role>. `args` reach the child
  // as environment variables WH_TEST_ARG0, WH_TEST_ARG1, ...; the child writes
  // to ToParent() and reads from FromParent(). With `wantedPid` the child gets
  // that process id (clone3 with set_tid: root only, and the id must be free);
  // pid() is -1 when it could not.
  ChildProcess(const std::string& role, const std::vector<std::string>& args, int wantedPid = 0);
  ~ChildProcess();  // kills and reaps a child still running

  int pid() const { return pid_; }
  // Reads exactly n bytes, waiting at most 10 s of real time; false on
  // time-out or end of data.
  bool Read(void* buffer, std::size_t n);
  bool Write(const void* buffer, std::size_t n);
  // Waits for the child to end; its exit status, or -1.
  int Wait();

  // In the child: the pipe ends and the arguments.
  static int ToParent();
  static int FromParent();
  static std::string Arg(int i);

 private:
  int pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

}  // namespace testwin
