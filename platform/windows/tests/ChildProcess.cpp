/*
 * Runs one disabled gtest of this same executable as a second process and talks to it over two
 * pipes. The constructor passes the child's pipe ends and arguments in environment variables,
 * which the static accessors read back in the child. The parent exchanges bytes through Read and
 * Write; Wait or the destructor reaps the child.
 */
#include "platform/windows/tests/ChildProcess.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern char** environ;

namespace testwin {

namespace {

// fork(), or a fork-like clone3 that gives the child the id `wanted`.
pid_t Spawn(pid_t wanted) {
  if (wanted <= 0) return fork();
  pid_t ids[1] = {wanted};
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(ids);
  // One id, for the innermost pid namespace; when it is taken, clone3 fails and the result is -1.
  args.set_tid_size = 1;
  return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args, int wantedPid) {
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0) return;
  if (pipe2(down, O_CLOEXEC) != 0) {
    close(up[0]);
    close(up[1]);
    return;
  }
  // Everything the child needs is built before the fork.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("WH_TEST_TO_PARENT=" + std::to_string(up[1]));
  env.push_back("WH_TEST_FROM_PARENT=" + std::to_string(down[0]));
  for (std::size_t i = 0; i < args.size(); ++i) env.push_back("WH_TEST_ARG" + std::to_string(i) + "=" + args[i]);
  std::vector<char*> envp;
  // These pointers lead into env's strings, so env must not grow from here on.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=RemoteChild.DISABLED_" + role;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

  pid_ = Spawn(wantedPid);
  if (pid_ == 0) {
    // Keep the child's pipe ends across exec.
    fcntl(up[1], F_SETFD, 0);
    fcntl(down[0], F_SETFD, 0);
    execve(exe.c_str(), argv, envp.data());
    // Skips the exit handlers and stdio buffers copied from the parent; Wait then gives 127.
    _exit(127);
  }
  // While the parent held this write end, Read would see no end of file after the child exits.
  close(up[1]);
  close(down[0]);
  fromChild_ = up[0];
  toChild_ = down[1];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (fromChild_ >= 0) close(fromChild_);
  if (toChild_ >= 0) close(toChild_);
}

bool ChildProcess::Read(void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    pollfd pfd{fromChild_, POLLIN, 0};
    // The ten seconds start anew for each chunk, and a false return may leave the buffer partly
    // filled.
    if (poll(&pfd, 1, 10000) != 1) return false;
    ssize_t got = read(fromChild_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool ChildProcess::Write(const void* buffer, std::size_t n) {
  return write(toChild_, buffer, n) == static_cast<ssize_t>(n);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Once reaped, the id may go to another process, so the destructor must not kill it.
  pid_ = -1;
  // Exit code 3 gives 3; death by a signal gives -1.
  return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::ToParent() { return std::atoi(std::getenv("WH_TEST_TO_PARENT")); }
int ChildProcess::FromParent() { return std::atoi(std::getenv("WH_TEST_FROM_PARENT")); }
std::string ChildProcess::Arg(int i) {
  const char* v = std::getenv(("WH_TEST_ARG" + std::to_string(i)).c_str());
  return v ? v : "";
}

}  // namespace testwin
