// The end of the session as a Linux desktop program meets it: SIGTERM (the
// session manager or the service manager stopping the user's programs),
// SIGHUP (the terminal or the session gone) and SIGINT (Ctrl-C in a
// terminal) arrive as Windows' WM_QUERYENDSESSION and WM_ENDSESSION.
//
// EndSessionOnStopSignals, called on the user-interface thread before the
// program starts any other thread, blocks the three signals for the process
// (threads made later inherit the mask) and has the calling thread's loop
// read them from a signal descriptor (AddLoopFd). When one arrives, each
// top-level window of that thread is sent WM_QUERYENDSESSION (wParam 0,
// lParam ENDSESSION_CLOSEAPP); unless one of them answers 0, each is then
// sent WM_ENDSESSION (TRUE, ENDSESSION_CLOSEAPP). A window that answers the
// query by closing itself (posting its own exit) ends the program; one that
// refuses keeps running, as Windows lets a program refuse a log-off.
//
// Where it differs from Windows: nothing waits for the answers, and a second
// signal is delivered the same way. FALSE when the descriptor cannot be made
// (the last error says why).
#pragma once

#include "platform/core/WinTypes.h"

#define WM_ENDSESSION 0x0016
#define ENDSESSION_CLOSEAPP 0x00000001u

namespace platform::windows {

BOOL EndSessionOnStopSignals();

// Stops reading the signals on the calling thread and closes the descriptor;
// the signals stay blocked. Tests.
void StopEndSessionOnStopSignals();

}  // namespace platform::windows
