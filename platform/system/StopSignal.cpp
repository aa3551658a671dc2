/*
 * Blocks a fixed set of stop signals and later collects one with sigwait; both steps build the set
 * through StopSet, because sigwait needs its signals blocked beforehand.
 */
#include "platform/system/StopSignal.h"

#include <signal.h>
#include <unistd.h>

namespace platform::system {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSet();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

void RequestStop() { kill(getpid(), SIGTERM); }

}  // namespace platform::system
