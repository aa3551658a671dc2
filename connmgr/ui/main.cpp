// Wanderhawk Connect: the connection manager program.
#include "connmgr/services/CxApiLibrary.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/AppMain.h"
#include "platform/devices/SleepWatcher.h"
#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/windows/SessionEnd.h"
#include "platform/windows/Windows.h"

CAppMain theApp;

int main(int argc, char** argv) {
  // SIGTERM, SIGHUP and SIGINT end the program as the end of the session
  // does: the main window is asked, and it closes without a question. Set
  // before any thread starts, so every thread leaves the signals to it.
  platform::windows::EndSessionOnStopSignals();
  // On the desktop when there is one, else headless (the window and tray
  // icon live in memory).
  platform::ui::gtk::UseGtkWhenDisplayed();
  SetCxApi(&CxLibraryApi());
  // Records posted between the program's threads and dropped with a window
  // or a thread are freed, not lost.
  platform::windows::SetDroppedMessageHook([](const MSG& msg) { FreePostedRecord(msg); });
  // Standby and resume from logind, where there is a system bus.
  platform::devices::WatchSystemSleep();
  int result = platform::ui::RunApplication(argc, argv);
  platform::devices::StopWatchingSystemSleep();
  return result;
}
