/*
 * Starts a child with posix_spawn, keeps the write end of its standard input, and reads its CPU
 * time from /proc. The process id and the input descriptor are the state the methods share: Start
 * sets both, Stop resets both to -1, and the other methods return a failure value while theirs is
 * unset.
 */
#include "platform/system/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace platform::system {

bool ChildProgram::Start(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::string& logFile, bool firstLine) {
  if (pid_ > 0 || argv.empty()) return false;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" belongs to the comparison: overriding PATH must not drop an entry such as PATHEXT=x.
    for (const auto& [name, value] : environment) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  // These arrays point into the strings of env and argCopy, so neither may change or go away
  // before posix_spawn returns.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  // Close-on-exec keeps the child from inheriting the parent's pipe ends. The copies that dup2
  // makes on 0 and 1 lack the flag and stay open.
  int in[2], out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (firstLine && pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  const char* log = logFile.empty() ? "/dev/null" : logFile.c_str();
  if (firstLine)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // If the parent kept this write end, the read loop below would never see end of file from a
  // child that exits without a line.
  if (out[1] >= 0) close(out[1]);
  if (rc != 0) {
    close(in[1]);
    if (out[0] >= 0) close(out[0]);
    return false;
  }
  pid_ = pid;
  input_ = in[1];
  if (firstLine) {
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    close(out[0]);
    // Reached when the output ended at once or began with a newline. The child is already
    // recorded, so Stop can end and reap it.
    if (firstLine_.empty()) {
      Stop();
      return false;
    }
  }
  return true;
}

bool ChildProgram::WriteLine(const std::string& line) {
  if (input_ < 0) return false;
  std::string text = line + "\n";
  return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

double ChildProgram::CpuSeconds() const {
  if (pid_ <= 0) return -1;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces and parentheses.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the space after it: in "12 (a b) S 1" the rest starts at S, field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields 3 to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  if (!(fields >> user >> system)) return -1;
  // The counts are in clock ticks: 250 ticks at 100 per second give 2.5.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ChildProgram::Stop() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Blocks until the child has ended, however long it takes to act on SIGTERM.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace platform::system
