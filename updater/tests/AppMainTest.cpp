// Start-up: switches to flags, the checks that end the program, the single
// instance, closing the own window, the feedback mail, and a whole console
// run with fakes behind the seams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/core/Version.h"
#include "platform/files/Files.h"
#include "platform/serial/MemoryPortPair.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/threads/internal/SharedObject.h"
#include "platform/windows/Windows.h"
#include "updater/AppMain.h"
#include "updater/DeviceAccess.h"
#include "updater/Mailto.h"
#include "updater/SelectLanguage.h"
#include "updater/Wizard.h"
#include "updater/UpdateSequence.h"
#include "updater/VersionCheck.h"
#include "support/XLog.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// Named objects are seen by other processes too, so with a fixed name two test runs going on
// together would take each other for the running instance. The two random numbers after the prefix
// keep them apart.
std::u16string Unique(const char16_t* prefix) {
  std::random_device random;
  return prefix + Wide(std::to_string(random()) + std::to_string(random()));
}

// One line of the switch table: what stands on the command line and in the presets, and the flags
// that must come of it.
struct SwitchRow {
  const char* label;
  const char16_t* commandLine;
  // Names joined by '~', the form CStringSet::Split takes; rows that need no preset pass "-",
  // which sets no flag.
  const char16_t* presets;
  DWORD flags;  // besides the ones always set
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SwitchRow. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const SwitchRow& row, std::ostream* os) { *os << row.label; }

class SwitchRows : public ::testing::TestWithParam<SwitchRow> {};

// The flags live in the program-wide state, so it is reset before the row and again after it;
// otherwise one row's flags would leak into the next test. EXPECT_EQ does not return on failure,
// so the second reset still runs.
TEST_P(SwitchRows, Flags) {
  ResetState();
  CStringSet presets;
  presets.Split(GetParam().presets);
  SetFlashingSwitches(CommandLine(GetParam().commandLine), presets);
  EXPECT_EQ(AppState().updateFlags, kFlagsAlwaysSet | GetParam().flags);
  ResetState();
}

// The two "ignore beats enforce" rows name their pair in opposite order, so the result cannot come
// from the switch that happens to be last. Between them the rows also cover both lead characters,
// '/' and '-', and a value after a colon, which does not keep the switch from counting.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchRows,
    ::testing::Values(SwitchRow{"none", u"", u"-", 0},
                      SwitchRow{"ignore beats enforce for the firmware", u"/enforceflashing /ignoreflashing", u"-",
                                kFlagIgnoreFirmware},
                      SwitchRow{"ignore beats enforce for the software", u"-ignoreswupdate -enforceswupdate", u"-",
                                kFlagIgnoreSoftware},
                      SwitchRow{"both enforced", u"/enforceflashing /enforceswupdate", u"-",
                                kFlagEnforceFirmware | kFlagEnforceSoftware},
                      SwitchRow{"preset names ignore case", u"", u"IgnoreFlashing~ENFORCESWUPDATE",
                                kFlagIgnoreFirmware | kFlagEnforceSoftware},
                      SwitchRow{"command line names are case-sensitive", u"/IGNOREFLASHING", u"-", 0},
                      SwitchRow{"skip installation only from the command line", u"/skipswinstallation",
                                u"skipswinstallation", kFlagSkipInstallation},
                      SwitchRow{"skip installation not taken from presets", u"", u"skipswinstallation", 0},
                      SwitchRow{"switch with a value", u"/ignoreflashing:yes", u"-", kFlagIgnoreFirmware}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "both enforced"
      // becomes "both_enforced". Two labels that differ just in punctuation would end up with the
      // same name, which is refused. The cast matters because std::isalnum is undefined for
      // negative char values.
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The last argument of HasSwitch says whether the presets count at all. "/LOG" on the command line
// does not match "log", while the preset "LOG" does, and the same preset is ignored once the
// argument is false.
TEST(Switches, LogInCapitalsCountsOnlyFromThePresets) {
  CStringSet presets;
  EXPECT_FALSE(HasSwitch(CommandLine(u"/LOG"), presets, u"log", true));
  presets.Split(u"LOG");
  EXPECT_TRUE(HasSwitch(CommandLine(u""), presets, u"log", true));
  EXPECT_FALSE(HasSwitch(CommandLine(u""), presets, u"log", false));
}

// Runs the start-up with its own folder, object names and fakes, so that the machine's real modem,
// services and log file are not involved.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest()
      : instanceName(Unique(u"Kestrino-test-")),
        languageName(Unique(u"Kestrino-language-")),
        app(instanceName.c_str(), languageName.c_str()) {
    // The event name and the log file name are program-wide settings. The test gets a private
    // event, and its log lands in the temporary program folder.
    SetDeviceAppearedName(Unique(u"DeviceAppeared-start-"));
    SetLogFileName(platform::files::WindowsPath(folder.File("Kestrino.log").string()));
  }
  // Puts the program-wide settings back for the next test. This body runs before the members are
  // destroyed, so the log file is closed while the folder holding it still exists.
  ~StartupTest() override {
    TheLog().Close();
    SetLogFileName(u"Kestrino.log");
    SetDeviceAppearedName(u"DeviceAppeared");
    SetConsoleKeyReader(nullptr);
    SetPumpWhileWaiting(false);
    platform::ResetSimulatedWindowsVersion();
  }
  // One program life in the order main() uses: InitInstance does the work, then ExitInstance
  // cleans up and gives the exit code.
  int Start(const char16_t* commandLine, StartupHooks hooks = {}) {
    // A test that brings its own wizard hook keeps it; the others get one that just counts, so a
    // run that must end early can be told by a count of 0.
    if (!hooks.runWizard) hooks.runWizard = [this] { ++wizardRuns; };
    app.InitInstance(commandLine, hooks);
    return app.ExitInstance();
  }
  // Looks for a part of the text in the boxes shown so far, so a test need not repeat the full
  // wording.
  bool Boxed(const char16_t* text) const {
    for (const auto& box : fakes.ui.boxes) {
      if (std::u16string(box.View()).find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  // The order of the members matters. The two names must be built before the program object that
  // takes them, and since destruction goes backwards, the fakes and the log capture are still
  // there when the program object goes.
  ProgramFolder folder;
  std::u16string instanceName;
  std::u16string languageName;
  FakeScope fakes;
  LogCapture log;
  CAppMain app;
  int wizardRuns = 0;
};

TEST_F(StartupTest, AllChecksPassAndTheWizardRuns) {
  EXPECT_EQ(Start(u""), 0);
  EXPECT_EQ(wizardRuns, 1);
  EXPECT_TRUE(fakes.ui.boxes.empty());
  EXPECT_EQ(AppState().packageFamily, 7168u);
  EXPECT_EQ(AppState().uiMode, static_cast<DWORD>(kUiDefault));
  // Comparing the whole list shows that start-up with a wizard that does nothing makes no flashing
  // call between setting up the library and shutting it down.
  EXPECT_EQ(fakes.flash.calls, (std::vector<std::string>{"Initialize", "Shutdown"}));
}

TEST_F(StartupTest, TpwModeChangesTheWelcomePage) {
  // Both switches are given, and the mode ends as kUiTpw: here "/tpw" prevails over "/c".
  EXPECT_EQ(Start(u"/tpw /c"), 0);
  EXPECT_EQ(AppState().uiMode, static_cast<DWORD>(kUiTpw));
  EXPECT_EQ(AppState().welcomeFlags, 0x303u);
}

// The boxes of start-up go through the user interface handed over, which is
// there before any window; a refusal ends with exit code 1. The log file is
// not written for a user who is refused.
TEST_F(StartupTest, NotAnAdministratorGetsBox1038) {
  fakes.system.admin = false;
  // Takes the fake away as the installed interface. A box can now reach it only through hooks.ui,
  // which is what the test is about.
  SetUiApi(nullptr);  // only the program's own user interface
  StartupHooks hooks;
  hooks.ui = &fakes.ui;
  EXPECT_EQ(Start(u"/log", hooks), 1);
  EXPECT_TRUE(Boxed(u"administrator"));
  EXPECT_TRUE(log.Has(u"CAppMain::InternalInitInstance, CheckIfAdmin IsAdmin: 0."));
  EXPECT_EQ(wizardRuns, 0);
  EXPECT_TRUE(fakes.flash.calls.empty());
  EXPECT_FALSE(TheLog().IsOpen());
  EXPECT_FALSE(std::filesystem::exists(folder.File("Kestrino.log")));
}

TEST_F(StartupTest, AdministratorGetsThePrivateLogFile) {
  EXPECT_EQ(Start(u"/log"), 0);
  EXPECT_TRUE(TheLog().IsOpen());
  ASSERT_TRUE(std::filesystem::exists(folder.File("Kestrino.log")));
  // The mode is compared as a whole, not masked: any further bit, as in 0644, fails the test as
  // well.
  EXPECT_EQ(std::filesystem::status(folder.File("Kestrino.log")).permissions(), std::filesystem::perms::owner_read |
                                                                                    std::filesystem::perms::owner_write);
}

TEST_F(StartupTest, LogFileIsNeverWrittenThroughALink) {
  // The link's target has known contents, so a log written through the link would show up as a
  // change in "victim".
  folder.Write("victim", "kept");
  std::filesystem::create_symlink(folder.File("victim"), folder.File("Kestrino.log"));
  // A log that cannot be opened does not stop the program: the exit code is still 0, and the
  // refusal is logged with error 5, access denied.
  EXPECT_EQ(Start(u"/log"), 0);
  EXPECT_FALSE(TheLog().IsOpen());
  EXPECT_TRUE(log.Has(u"Can not open Log file from the following reason: 5."));
  EXPECT_EQ(folder.Read("victim"), "kept");
}

// A file another user planted at the log's name stays theirs: root's log is
// not written into it, and console mode says that there is no log.
TEST_F(StartupTest, LogFileOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to a second uid";
  folder.Write("Kestrino.log", "planted");
  // The mode lets everybody write, so the permission bits by themselves would not keep the log
  // out. The mode is compared again after the run, because a start that tightened it to owner-only
  // would also have touched a file that is not its own.
  std::filesystem::permissions(folder.File("Kestrino.log"), std::filesystem::perms(0666));
  ASSERT_EQ(::chown(folder.File("Kestrino.log").c_str(), 65534, 65534), 0);
  // On battery the console run gives up while preparing the modem, with exit code 1. That is far
  // enough to print the message about the log, and needs no modem fakes.
  fakes.system.mains = false;
  // The reader reports -1, no key, so the prompt at the end does not wait for a real keyboard.
  SetConsoleKeyReader([] { return -1; });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Start(u"/c /log"), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(TheLog().IsOpen());
  EXPECT_EQ(folder.Read("Kestrino.log"), "planted");
  EXPECT_EQ(std::filesystem::status(folder.File("Kestrino.log")).permissions(), std::filesystem::perms(0666));
  EXPECT_NE(out.find("The log file Kestrino.log could not be opened (error 5); the run goes on without it."),
            std::string::npos)
      << out;
}

// In console mode the terminal shows the run's messages, not the log: also
// not what the clean-up at the end logs, after the key prompt.
TEST_F(StartupTest, ConsoleKeepsTheLogOffTheTerminal) {
  fakes.system.mains = false;
  // The library's shutdown is among the last things a run does, so a line logged from here shows
  // whether the log stays off the terminal to the very end.
  fakes.flash.onShutdown = [] { XLogEx(XLOG_DETAIL, u"FfShutdown: the flashing library ends."); };
  SetConsoleKeyReader([] { return -1; });
  // The fixture's LogCapture would swallow the lines and the test would pass for the wrong reason,
  // so its callback is taken out first.
  XSetLogCallback(nullptr, nullptr);  // the log as the program has it without "log"
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Start(u"/c"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err.find("CAppMain"), std::string::npos) << err;
  EXPECT_EQ(out.find("CAppMain"), std::string::npos) << out;
  EXPECT_EQ(err.find("FfShutdown"), std::string::npos) << err;
  EXPECT_EQ(out.find("FfShutdown"), std::string::npos) << out;
  // Proves that the capture did receive the run's messages; without this, the checks for missing
  // text would also pass on empty output.
  EXPECT_NE(out.find("Preparing the modem failed"), std::string::npos) << out;
}

TEST_F(StartupTest, OldWindowsGetsBox1026) {
  // Version 4.0, build 1381 is Windows NT 4.0. The fixture's destructor takes the simulated
  // version back.
  platform::SetSimulatedWindowsVersion(4, 0, 1381, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(Start(u""), 1);
  EXPECT_TRUE(Boxed(u"newer operating system"));
  EXPECT_EQ(wizardRuns, 0);
}

TEST_F(StartupTest, SecondInstanceEndsSilently) {
  CSingleInstance first(instanceName.c_str());
  CAppMain second(instanceName.c_str());
  second.InitInstance(u"", StartupHooks{[this] { ++wizardRuns; }, {}});
  // A second start is not an error: it gives code 0 and no box, unlike a guard that cannot be
  // made, which gives 1 and a box.
  EXPECT_EQ(second.ExitInstance(), 0);
  EXPECT_TRUE(log.Has(u"CAppMain::InternalInitInstance: We already have one instance."));
  EXPECT_TRUE(fakes.ui.boxes.empty());
  EXPECT_EQ(wizardRuns, 0);
}

// A guard that cannot be made leaves the program unguarded: it says so and
// ends before anything touches the modem.
TEST_F(StartupTest, GuardNameHeldBySomethingElseEndsTheProgram) {
  namespace fs = std::filesystem;
  // Names of its own: the fixture's program holds the usual ones.
  const std::u16string name = Unique(u"Kestrino-taken-");
  const std::u16string language = Unique(u"Kestrino-language-taken-");
  // The file that stands behind a named object of this platform layer. Knowing its path lets the
  // second case put a foreign file there before the program looks.
  const fs::path file = platform::threads::detail::SharedObject::FilePath(name);
  HANDLE event = nullptr;
  // One way of occupying the name. The lambdas refer to the locals above, so giveBack closes the
  // very handle that takeName stored.
  struct Case {
    const char* label;
    std::function<void()> takeName;  // what holds the name meanwhile
    std::function<void()> giveBack;
    const char16_t* logged;
  };
  const Case cases[] = {
      {"an event of that name", [&] { event = CreateEventW(nullptr, TRUE, FALSE, name.c_str()); },
       [&] { CloseHandle(event); }, u"single-instance guard: 0x6."},  // ERROR_INVALID_HANDLE
      {"a file someone else left under that name",
       [&] {
         CloseHandle(CreateMutexW(nullptr, FALSE, name.c_str()));  // the folder is there
         std::ofstream(file) << "not an object";  // mode 0644: open to others, so not ours
       },
       [&] { fs::remove(file); }, u"single-instance guard: 0x5."},  // ERROR_ACCESS_DENIED
  };
  for (const Case& c : cases) {
    c.takeName();
    // The boxes, calls and counter belong to the fixture and would otherwise carry over from the
    // previous case.
    fakes.ui.boxes.clear();
    fakes.flash.calls.clear();
    wizardRuns = 0;
    {
      // The inner block ends the program object before giveBack runs, so nothing of it is left
      // holding the name when the next case takes it.
      CAppMain guarded(name.c_str(), language.c_str());
      guarded.InitInstance(u"", StartupHooks{[this] { ++wizardRuns; }, {}});
      EXPECT_EQ(guarded.ExitInstance(), 1) << c.label;
    }
    EXPECT_TRUE(Boxed(u"cannot make sure that it is the only one running")) << c.label;
    // The log is not cleared between the cases. That does no harm, as the codes differ: the entry
    // with 0x6 from the first case cannot satisfy the second, which looks for 0x5.
    EXPECT_TRUE(log.Has(std::u16string(u"CAppMain::InternalInitInstance, ") + c.logged)) << c.label;
    EXPECT_EQ(wizardRuns, 0) << c.label;
    EXPECT_TRUE(fakes.flash.calls.empty()) << c.label;
    c.giveBack();
  }
}

// The first instance's wizard is found by its window class, whatever language
// its title is in, and asked four times to come forward; the second ends.
TEST_F(StartupTest, SecondInstanceBringsTheFirstOneForwardWhateverItsLanguage) {
  // Static because a member function of a local class cannot use the automatic variables around
  // it. It is set to 0 again on the next line so that a repeated run of the test does not count on
  // from the last one.
  static int asked = 0;
  asked = 0;
  struct Proc {
    static LRESULT CALLBACK Run(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
      if (msg == UwmBringForward()) ++asked;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
  };
  WNDCLASSW wc{};
  // An earlier test in the same process may have registered the wizard's class already, and
  // registering it a second time would fail.
  if (!GetClassInfoW(nullptr, kWizardWindowClass, &wc)) {
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = kWizardWindowClass;
    ASSERT_TRUE(RegisterClassW(&wc));
  }
  // A German first instance.
  HWND window = CreateWindowExW(0, kWizardWindowClass, u"Aktualisierungsassistent", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The procedure is replaced on this one window, not in the class, so the count works whoever
  // registered the class.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc::Run));
  // In virtual time, moved on by the pump, the pauses between the requests cost no real time.
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  CAppMain second(instanceName.c_str(), languageName.c_str());  // `app` is the first
  second.InitInstance(u"", StartupHooks{[this] { ++wizardRuns; }, {}});
  EXPECT_EQ(second.ExitInstance(), 0);
  // Posted requests stay in this thread's queue until they are dispatched, so the loop has to
  // empty it before the count means anything.
  MSG msg;
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(wizardRuns, 0);
  EXPECT_TRUE(log.Has(u"CAppMain::InternalInitInstance: We already have one instance."));
  DestroyWindow(window);
}

TEST_F(StartupTest, CancelledLanguageDialogEndsFirstWithExitCodeOne) {
  // With this library in the program folder there is more than one language to choose from, so the
  // hook is asked.
  std::filesystem::copy_file(WH_TEST_LANGUAGE_FILE, folder.File("Main.DE.dll"));
  fakes.system.admin = false;  // would give a box if the checks ran
  StartupHooks hooks;
  hooks.chooseLanguage = [](const std::vector<CString>&, CString&) { return false; };
  // A cancelled dialog gives code 1, and the missing box shows that the administrator check was
  // not reached.
  EXPECT_EQ(Start(u"", hooks), 1);
  EXPECT_TRUE(fakes.ui.boxes.empty());
  EXPECT_EQ(wizardRuns, 0);
}

// The language chosen in the dialog is the one the rest of the run reads: the
// string sets, the boxes and the wizard.
TEST_F(StartupTest, LanguageChosenInTheDialogGivesTheWizardItsTexts) {
  std::filesystem::copy_file(WH_GERMAN_LIBRARY, folder.File("Main.DE.dll"));
  platform::ui::TestDriver driver;
  driver.backend().SetStrict(true);
  InstallWindowExceptionHandler();
  // Start blocks while the dialog is open, so its input has to be queued beforehand. An ASSERT in
  // here leaves just the lambda, not the test.
  driver.Then([&] {
    HWND dialog = FindWindowW(nullptr, kSelectLanguageTitle);
    ASSERT_NE(dialog, nullptr);
    // Rows count from 0, so row 1 is German.
    driver.SelectListBoxRow(dialog, CSelectLanguage::kList, 1);  // English, German
    driver.Click(dialog, IDOK);
  });
  StartupHooks hooks;
  hooks.chooseLanguage = [this](const std::vector<CString>& names, CString& code) {
    return ChooseLanguage(names, app.LanguageGuard(), code);
  };
  CString title;
  // The title is loaded inside the hook, at the point where the real wizard would read its texts,
  // so it shows the language in force then.
  hooks.runWizard = [&] {
    LoadUiString(0xE000, title);
    ++wizardRuns;
  };
  EXPECT_EQ(Start(u"", hooks), 0);
  EXPECT_EQ(wizardRuns, 1);
  EXPECT_EQ(title, u"Aktualisierungsassistent");
  EXPECT_TRUE(fakes.ui.boxes.empty());
}

TEST_F(StartupTest, FlashingLibraryThatFailsEndsSilently) {
  // A result other than 0 makes the initialization fail. The user sees no box; the exit code and
  // the log line are what tells of it.
  fakes.flash.initResult = 0x20000001;
  EXPECT_EQ(Start(u""), 1);
  EXPECT_TRUE(log.Has(u"CAppMain::Failed to initialize FlashLibrary"));
  EXPECT_TRUE(fakes.ui.boxes.empty());
  EXPECT_EQ(wizardRuns, 0);
}

TEST_F(StartupTest, CrashBoxShowsTheCode) {
  CMessenger::ReportCrash(0xE0FF1007);
  ASSERT_EQ(fakes.ui.boxes.size(), 1u);
  // The code stands in the box as hexadecimal digits without "0x", after a blank line.
  EXPECT_EQ(fakes.ui.boxes[0], u"A serious error was detected. The application will be terminated.\n\n(E0FF1007)");
}

// The whole run in console mode: the modem is found, read, flashed, comes
// back, gets its post-flash list and the services run again.
TEST_F(StartupTest, ConsoleRunUpdatesTheModem) {
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  platform::serial::MemoryPortPair appPort("updater-console-app");
  // Whatever the command, the port answers "OK". A lone CR gets no answer.
  appPort.SetReceiver([&](std::string_view bytes) {
    if (bytes != "\r") appPort.Write("\r\nOK\r\n");
  });
  VkCardInfo& card = fakes.card.card;
  card.cbSize = VkCardInfoSizeGpsDataPortName;
  card.State = CardStateStarted;
  card.Model = 7170;
  card.cardDriverCapabilities = CardDriverCapabilitiesPrimaryAppPort;
  std::u16string app = appPort.Path();
  std::copy(app.begin(), app.end(), card.ApplicationPortName);
  // The card's fields have to be filled in before this call, as it makes the program look at the
  // card.
  OnCardStateChanged(false, nullptr);  // the card is there from the start
  fakes.flash.infoDevice = [](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
    *download = 0;
    WH_SET(info->raw, which == 0 ? "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)" : "93.50.1");
    WH_SET(info->revision, which == 0 ? "2.10.0.0Hd" : "93.50.1");
    WH_SET(info->productCode, "WH-K3565");
    return 0;
  };
  // An order of 1 makes the package win the comparison. Since this answers for both parts, the run
  // must print "yes" twice.
  fakes.flash.compare = [](DWORD, int* order, int*) -> FfStatus {
    *order = 1;
    return 0;
  };
  // The card reports itself again from within the flash call, as a modem does that has restarted.
  // The run needs this to go on to the post-flash steps.
  fakes.flash.flash = []() -> FfStatus {
    OnCardStateChanged(false, nullptr);
    return 0;
  };
  // The reply repeats the first byte of the request and claims a length of 135. The run accepts
  // this as a good answer, so all the requests of the list go through.
  fakes.flash.hdlc = [](const BYTE* request, DWORD, BYTE* response, DWORD, DWORD* length) -> FfStatus {
    response[0] = request[0];
    *length = 135;
    return 0;
  };
  // The prompt takes and drops 'x' and 'n' and ends at the capital 'Y'. The string must be empty
  // afterwards: fewer keys read would mean that the prompt ended too early. Once it is empty, the
  // reader reports no key.
  std::string keys = "xnY";
  SetConsoleKeyReader([&] {
    if (keys.empty()) return -1;
    int key = keys[0];
    keys.erase(0, 1);
    return key;
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Start(u"/c"), 0) << log.Dump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Firmware update: yes, software update: yes."), std::string::npos) << out;
  EXPECT_NE(out.find("The update has finished."), std::string::npos);
  EXPECT_NE(out.find("Type 'Y' when finished typing keys: Y\r\n"), std::string::npos);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(wizardRuns, 0);
  EXPECT_EQ(fakes.flash.Count("Flash 1 1"), 1);
  EXPECT_EQ(fakes.flash.Count("Hdlc"), 7);  // the D lines of the built-in list
  // The software written is installed: the flash switch service stops.
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu", "start radod",
                                                          "stop whflashswitch"}));
  // One registration serves the whole run, although the card reports its state twice, before the
  // start and during the flash.
  EXPECT_EQ(std::count(fakes.card.calls.begin(), fakes.card.calls.end(), "RegisterCallback"), 1);
}

TEST_F(StartupTest, ConsoleRunOnBatteryStopsWithExitCodeOne) {
  fakes.system.mains = false;
  SetConsoleKeyReader([] { return -1; });
  testing::internal::CaptureStdout();
  EXPECT_EQ(Start(u"/c"), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Preparing the modem failed"), std::string::npos) << out;
  // The run ends before the flash is even prepared, so the modem keeps its firmware.
  EXPECT_EQ(fakes.flash.Count("PreFlash"), 0);
}

TEST(CloseInstance, OwnWindowGetsTheCloseWithoutWaitingForItself) {
  struct Proc {
    static LRESULT CALLBACK Run(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
      // The window's user data decides the answer: nonzero refuses the end of the session with 0,
      // zero agrees with 1. One window can so play both cases.
      if (msg == WM_QUERYENDSESSION) return GetWindowLongPtrW(hwnd, GWLP_USERDATA) ? 0 : 1;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Proc::Run;
  wc.lpszClassName = u"UpdaterCloseTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"UpdaterCloseTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, 1);  // refuses to end
  // A window that refuses is left open, and the call returns 0.
  EXPECT_EQ(CloseRunningInstance(window), 0);
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // The window belongs to the calling thread, so nobody would dispatch its close while the call
  // waited for it to vanish. The call therefore has to come back with the message still in the
  // queue.
  EXPECT_EQ(CloseRunningInstance(window), 1);  // returns at once
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
  // The procedure passes WM_CLOSE on to DefWindowProcW, which destroys the window; that is why the
  // handle is no longer valid afterwards.
  DispatchMessageW(&msg);
  EXPECT_FALSE(IsWindow(window));
  // Frees the class name, so the test can register it again when it is repeated in one process.
  UnregisterClassW(u"UpdaterCloseTest", nullptr);
}

// One text and the form it must have inside a mailto link.
struct EncodeRow {
  const char* label;
  const char16_t* text;
  const char16_t* encoded;
};
void PrintTo(const EncodeRow& row, std::ostream* os) { *os << row.label; }

class EncodeRows : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeRows, Encode) { EXPECT_EQ(PercentEncode(GetParam().text), GetParam().encoded); }

// Letters, digits and dots stay as they are; the rest is turned into UTF-8 and each byte written
// as %XX. U+00E4 gives the bytes C3 A4, so "%C3%A4", and a surrogate pair is joined into one
// character of four bytes first. A lone surrogate has no UTF-8 form and becomes U+FFFD, bytes EF
// BF BD.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeRows,
    ::testing::Values(EncodeRow{"plain version", u"2.12.0.0Hd", u"2.12.0.0Hd"},
                      EncodeRow{"blank and line break", u"a b\nc", u"a%20b%0Ac"},
                      EncodeRow{"a version that adds a header", u"1.0&cc=x@evil.example", u"1.0%26cc%3Dx%40evil.example"},
                      EncodeRow{"question mark and hash", u"?#", u"%3F%23"},
                      EncodeRow{"percent itself", u"100%", u"100%25"},
                      EncodeRow{"umlaut as UTF-8", u"\u00e4", u"%C3%A4"},
                      EncodeRow{"surrogate pair", u"\U0001F600", u"%F0%9F%98%80"},
                      EncodeRow{"lone surrogate", u"\xD800", u"%EF%BF%BD"},
                      EncodeRow{"empty", u"", u""}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Mailto, DeviceTextCannotAddFields) {
  ProgramFolder folder;
  // A version is text that the device reports. Unencoded, its '&' would end the body and "bcc="
  // would begin a field of its own.
  AppState().deviceFirmwareVersion = u"2.10&bcc=someone@example.org";
  AppState().packageFirmwareVersion = u"2.12.0.0Hd";
  CString link = FeedbackMail(u"support@example.org");
  std::u16string text(link.View());
  // rfind with position 0 can match just at the start, so a result of 0 means that the link begins
  // with this text.
  EXPECT_EQ(text.rfind(u"mailto:support@example.org?subject=Firmware%20update%20feedback&body=Hello%2C%0A%0A", 0), 0u)
      << Narrow(text);
  // The one '&' left is the link's own, between subject and body; the one from the version has
  // become %26.
  EXPECT_EQ(std::count(text.begin(), text.end(), u'&'), 1);
  EXPECT_NE(text.find(u"2.10%26bcc%3Dsomeone%40example.org"), std::u16string::npos);
  EXPECT_NE(text.find(u"2.12.0.0Hd"), std::u16string::npos);
}

}  // namespace
}  // namespace updater::test
