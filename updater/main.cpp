// Main: the firmware updater: the wizard (on screen where a display is,
// headless otherwise), or console mode with "/c".
#include "platform/ui/backend/gtk/GtkBackend.h"
#include "updater/AppMain.h"
#include "updater/SelectLanguage.h"
#include "updater/UpdaterState.h"
#include "updater/Wizard.h"

int main(int argc, char** argv) {
  platform::ui::gtk::UseGtkWhenDisplayed();
  // The command line as one text, as the framework hands it over.
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    for (const char* p = argv[i]; *p; ++p) commandLine += static_cast<char16_t>(static_cast<unsigned char>(*p));
  }
  // The framework's thread object: an exception escaping a window procedure
  // ends the program with the crash box.
  updater::InstallWindowExceptionHandler();
  updater::CAppMain app;
  updater::WizardUi ui;
  updater::StartupHooks hooks;
  hooks.runWizard = &updater::RunWizard;
  hooks.chooseLanguage = [&app](const std::vector<CString>& names, CString& code) {
    return updater::ChooseLanguage(names, app.LanguageGuard(), code);
  };
  hooks.ui = &ui;
  app.InitInstance(commandLine.c_str(), hooks);
  return app.ExitInstance();
}
