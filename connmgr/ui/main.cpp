// Wanderhawk Connect: the connection manager program.
#include <thread>

#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/system/StopSignal.h"

CAppMain theApp;

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the program as the end of the session
  // does: the main window is told, and it closes without a question.
  platform::system::BlockStopSignals();
  std::thread([] {
    platform::system::WaitForStopSignal();
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    if (window != nullptr) ::PostMessageW(window, WM_QUERYENDSESSION, 0, 0);
  }).detach();
  return platform::ui::RunApplication(argc, argv);
}
