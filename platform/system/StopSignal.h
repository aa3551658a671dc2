// Waiting for a program's stop request (the console's Ctrl-C, a service
// manager's stop) without polling: the Linux form of a console control
// handler for programs whose main thread has nothing else to wait for.
//
// On Linux: BlockStopSignals, called before the program starts any thread
// (every thread inherits the mask), keeps SIGINT, SIGTERM and SIGHUP from
// ending the process; WaitForStopSignal then takes one of them (sigwait) and
// returns its number, so the program can clean up before it exits.
// RequestStop sends SIGTERM to the own process, from any thread.
#pragma once

namespace platform::system {

void BlockStopSignals();
int WaitForStopSignal();
void RequestStop();

}  // namespace platform::system
