// The wizard, headless, from Welcome to Finish: the pages' actions run on
// their threads against fakes behind the seams, the sheet moves on by itself
// where the pages say so, and the modem is flashed once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CException.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "updater/DeviceAccess.h"
#include "updater/Installer.h"
#include "updater/Resources.h"
#include "updater/Theme.h"
#include "updater/UpdateSequence.h"
#include "updater/VersionCheck.h"
#include "updater/Wizard.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"
#include "updater/tests/WizardDriver.h"

namespace updater::test {
namespace {

// The fakes and the state of one headless run of the wizard; the modem has
// firmware "2.10.0.0Hd" and software "93.50.1" (or none), older than the
// package's unless `order` says otherwise.
class WizardRun {
 public:
  WizardRun() {
    std::random_device random;
    SetDeviceAppearedName(u"DeviceAppeared-wizard-" + Wide(std::to_string(random()) + std::to_string(random())));
    SetFlashApi(&flash);
    SetCardApi(&card);
    SetSystemApi(&system);
    AppState().updateFlags = kFlagsAlwaysSet;
    PackageLocator().Init(nullptr, u"DATA_FILE");
    AppState().packageFamily = 7168;
    PostFlashCommands().clear();
    folder.Write("Main.pfc", std::string("\xff\xfe-\0", 4));
    card.card.cbSize = VkCardInfoSizeGpsDataPortName;
    card.card.State = CardStateStarted;
    card.card.Model = 7170;
    flash.infoDevice = [this](int which, FirmwareInfo* info, DWORD* download) -> FfStatus {
      *download = 0;
      if (which == 0) {
        WH_SET(info->raw, "2.10.0.0Hd (Date: Jan 05 2009, Time: 10:00:00)");
        WH_SET(info->revision, "2.10.0.0Hd");
      } else {
        WH_SET(info->raw, deviceSoftware.c_str());
        WH_SET(info->revision, deviceSoftware.c_str());
      }
      return 0;
    };
    flash.compare = [this](DWORD, int* result, int*) -> FfStatus {
      *result = order;
      return 0;
    };
    flash.flash = []() -> FfStatus {
      OnCardStateChanged(false, nullptr);
      return 0;
    };
  }

  ~WizardRun() {
    SetFlashApi(nullptr);
    SetCardApi(nullptr);
    SetSystemApi(nullptr);
    SetDeviceAppearedName(u"DeviceAppeared");
    ResetState();
  }

  // Runs the sheet modally; by default presses Next on the pages that wait
  // for it (Welcome, Confirmation) once their action is done, and Finish on
  // the last.
  INT_PTR Run(const AtPage& atPage = {},
              const std::function<void(platform::ui::HeadlessBackend&)>& setUp = {}) {
    OnCardStateChanged(false, nullptr);
    return DriveWizard(atPage, visited, setUp);
  }

  ProgramFolder folder;
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  FakeFlash flash;
  FakeCard card;
  FakeSystem system;
  LogCapture log;
  std::vector<int> visited;
  std::string deviceSoftware = "93.50.1";
  int order = 1;
};

TEST(Wizard, WelcomeToFinishFlashesTheModem) {
  WizardRun run;
  std::vector<bool> done;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index == 4)
      for (int i = 0; i < 5; ++i) done.push_back(sheet.Page(i).IsDone());
    return true;
  });

  EXPECT_EQ(result, ID_WIZFINISH) << run.log.Dump();
  // Forward only, every page's action done; the pages that move on by
  // themselves may pass between two idle steps.
  EXPECT_TRUE(std::is_sorted(run.visited.begin(), run.visited.end()));
  EXPECT_EQ(run.visited.back(), 4);
  EXPECT_EQ(done, std::vector<bool>(5, true));
  EXPECT_EQ(run.flash.Count("Flash 1 1"), 1);
  // The software image was written: the flash switch service stops for its
  // installation.
  EXPECT_EQ(run.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu", "start radod",
                                                        "stop whflashswitch"}));
  EXPECT_EQ(AppState().exitCode, 0u);
  EXPECT_EQ(std::count(run.card.calls.begin(), run.card.calls.end(), "RegisterListener"), 1)
      << ::testing::PrintToString(run.card.calls);
}

// A Welcome action that fails ends the program before the wizard waits for
// anyone: its box shows over the wizard with the buttons still held and names
// the problem as console mode does; after OK the sheet is gone (its modal
// loop never ran).
TEST(WizardWelcome, DamagedPackageEndsTheProgramAfterItsBox) {
  WizardRun run;
  run.folder.Write("Main.pck", "a package");
  run.flash.infoPck = [](int, FirmwareInfo*) -> FfStatus { return flash::kPackageDamaged; };
  platform::ui::MessageBoxRequest shown;
  bool ownerEnabled = true, nextEnabled = true, cancelEnabled = true;
  bool loopRan = false;
  INT_PTR result = run.Run(
      [&](CSheetMain&, int) {
        loopRan = true;  // the wizard waits for the user: it should not
        return false;
      },
      [&](platform::ui::HeadlessBackend& backend) {
        backend.SetStrict(true);  // a loop left waiting ends instead of hanging
        backend.QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& request) {
          shown = request;
          ownerEnabled = ::IsWindowEnabled(request.owner) != FALSE;
          nextEnabled = ::IsWindowEnabled(::GetDlgItem(request.owner, ID_WIZNEXT)) != FALSE;
          cancelEnabled = ::IsWindowEnabled(::GetDlgItem(request.owner, IDCANCEL)) != FALSE;
          return IDOK;
        });
      });

  EXPECT_EQ(result, -1);
  EXPECT_FALSE(loopRan);
  EXPECT_EQ(AppState().exitCode, flash::kPackageDamaged);
  EXPECT_EQ(Narrow(shown.text),
            "The firmware package is damaged (its checksum does not match); nothing is flashed.\n\n(2000002A)");
  EXPECT_NE(shown.owner, nullptr);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_FALSE(nextEnabled);
  EXPECT_FALSE(cancelEnabled);
  EXPECT_EQ(run.flash.Count("Flash"), 0);
}

// A box without a caption of its own is captioned with the program's title,
// in the language of the run.
struct CaptionRow {
  const char* name;
  const char* library;  // null: the program's own texts
  const char16_t* caption;
};

void PrintTo(const CaptionRow& row, std::ostream* out) { *out << row.name; }

class WizardBoxCaption : public ::testing::TestWithParam<CaptionRow> {};

TEST_P(WizardBoxCaption, IsTheProgramsTitle) {
  HMODULE language = nullptr;
  if (GetParam().library != nullptr) {
    language = LoadLibraryW(platform::files::WindowsPath(GetParam().library).c_str());
    ASSERT_NE(language, nullptr);
  }
  AppState().resourceModule = language;
  auto headless = std::make_unique<platform::ui::HeadlessBackend>();
  std::u16string caption;
  headless->QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& request) {
    caption = request.caption;
    return IDOK;
  });
  auto previous = platform::ui::SetBackend(std::move(headless));
  WizardUi ui;
  ui.MessageBox(u"A serious error was detected.", CString(), kMbOk | kMbIconExclamation);
  platform::ui::SetBackend(std::move(previous));
  AppState().resourceModule = nullptr;
  if (language != nullptr) FreeLibrary(language);
  EXPECT_EQ(caption, GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WizardBoxCaption,
    ::testing::Values(CaptionRow{"English", nullptr, u"Updater Utility"},
                      CaptionRow{"German", WH_GERMAN_LIBRARY, u"Aktualisierungsassistent"}),
    [](const ::testing::TestParamInfo<CaptionRow>& info) { return std::string(info.param.name); });

// Enter presses the default button: Next, on the Welcome page as on the
// Confirmation page.
TEST(WizardKeys, EnterPressesNextOnTheWelcomePage) {
  WizardRun run;
  InstallWindowExceptionHandler();  // the program's thread object, as Main has it
  UINT defaultButton = 0;
  int after = -1;
  std::function<void()> leave;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index != 0 || !sheet.Page(0).IsDone()) return true;
    defaultButton = LOWORD(::SendMessageW(sheet.m_hWnd, DM_GETDEFID, 0, 0));
    HWND focus = ::GetFocus();
    EXPECT_NE(focus, nullptr);
    ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(focus, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
    // The key, not the driver, moves the wizard on; once the page it moved
    // to is done, Cancel ends the run.
    leave = [&] {
      after = sheet.GetActiveIndex();
      if (sheet.Page(after).IsRunning()) return platform::ui::CurrentHeadlessBackend()->QueueIdleStep(leave);
      sheet.PressButton(PSBTN_CANCEL);
    };
    platform::ui::CurrentHeadlessBackend()->QueueIdleStep(leave);
    return false;
  }, [](platform::ui::HeadlessBackend& backend) { backend.SetStrict(true); });

  EXPECT_EQ(defaultButton, static_cast<UINT>(ID_WIZNEXT));
  EXPECT_GE(after, 1);
  EXPECT_EQ(result, IDCANCEL);
}

// A box that a page's action asks for from its own thread is shown by the
// wizard's thread, owned by the wizard like every other box of the run.
TEST(WizardBoxes, ABoxFromAnActionsThreadIsOwnedByTheWizard) {
  WizardRun run;
  run.system.service = [](const std::u16string& name, bool start) -> DWORD {
    return !start && name == u"rododedozu" ? ERROR_ACCESS_DENIED : 0;
  };
  std::vector<platform::ui::MessageBoxRequest> shown;
  std::vector<DWORD> threads;
  HWND sheetWindow = nullptr;
  INT_PTR result = run.Run(
      [&](CSheetMain& sheet, int) {
        sheetWindow = sheet.m_hWnd;
        return true;
      },
      [&](platform::ui::HeadlessBackend& backend) {
        for (int i = 0; i < 2; ++i)
          backend.QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& request) {
            shown.push_back(request);
            threads.push_back(GetCurrentThreadId());
            return IDOK;
          });
      });

  EXPECT_EQ(result, -1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, u"The service RoDodedoZu could not be stopped.");
  EXPECT_EQ(shown[1].text.rfind(u"A serious error was detected.", 0), 0u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].owner, sheetWindow) << i;
    EXPECT_EQ(shown[i].caption, u"Updater Utility") << i;
    EXPECT_EQ(threads[i], GetCurrentThreadId()) << i;  // the wizard's thread
  }
}

// What the Confirmation page shows: the text of each visible control, "hidden"
// for a hidden one.
using Shown = std::map<int, std::string>;

Shown ConfirmationControls(CSheetMain& sheet) {
  Shown shown;
  WizardPage& page = sheet.Page(2);
  for (int id : {2050, 2114, 2115, 2120, 2123, 2124, 2051, 2118, 2112, 2113, 2119, 2121, 2122}) {
    HWND control = ::GetDlgItem(page.m_hWnd, id);
    CString text;
    page.GetDlgItemText(id, text);
    shown[id] = control == nullptr ? "missing" : !::IsWindowVisible(control) ? "hidden" : Narrow(std::u16string(text.View()));
  }
  return shown;
}

struct ConfirmationCase {
  const char* name;
  DWORD flags;                 // switches added to the run's update flags
  std::string deviceSoftware;  // empty: the modem reports no software
  int order;                   // the package against the modem: 1 newer, 0 same
  Shown expected;              // the controls that matter for the case
};

void PrintTo(const ConfirmationCase& c, std::ostream* out) { *out << c.name; }

class WizardConfirmation : public ::testing::TestWithParam<ConfirmationCase> {};

TEST_P(WizardConfirmation, ShowsTheVersionsThatWillBeWritten) {
  const ConfirmationCase& c = GetParam();
  WizardRun run;
  run.deviceSoftware = c.deviceSoftware;
  run.order = c.order;
  AppState().updateFlags |= c.flags;
  Shown shown;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index != 2) return true;
    shown = ConfirmationControls(sheet);
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });

  EXPECT_EQ(result, IDCANCEL) << run.log.Dump();
  EXPECT_EQ(AppState().exitCode, 1u);  // a cancelled run has failed
  for (const auto& [id, text] : c.expected) EXPECT_EQ(shown[id], text) << "control " << id;
  EXPECT_EQ(run.flash.Count("Flash 1 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WizardConfirmation,
    ::testing::Values(
        ConfirmationCase{"FirmwareAndSoftwareNewer",
                         0,
                         "93.50.1",
                         1,
                         {{2114, "2.10.0.0Hd"}, {2123, "93.50.1"}, {2051, "This update:"}, {2118, "Firmware:"}}},
        ConfirmationCase{"ModemWithoutSoftware", 0, "", 1, {{2120, "hidden"}, {2123, "hidden"}, {2124, "hidden"}}},
        ConfirmationCase{"SameVersions",
                         0,
                         "93.50.1",
                         0,
                         {{2112, "No update"}, {2113, "The version on the modem is kept."}}},
        ConfirmationCase{"FirmwareIgnored",
                         kFlagIgnoreFirmware,
                         "93.50.1",
                         1,
                         {{2118, "hidden"}, {2112, "hidden"}, {2113, "hidden"}, {2051, "This update:"}}},
        ConfirmationCase{"SoftwareIgnored", kFlagIgnoreSoftware, "93.50.1", 1,
                         {{2119, "hidden"}, {2121, "hidden"}, {2122, "hidden"}, {2118, "Firmware:"}}},
        ConfirmationCase{"BothIgnoredShowsOnlyTheModem",
                         kFlagIgnoreFirmware | kFlagIgnoreSoftware,
                         "93.50.1",
                         1,
                         {{2114, "2.10.0.0Hd"},
                          {2118, "hidden"},
                          {2112, "hidden"},
                          {2119, "hidden"},
                          {2121, "hidden"},
                          {2051, "Only the modem's settings will be updated."}}}),
    [](const ::testing::TestParamInfo<ConfirmationCase>& info) { return std::string(info.param.name); });

// The pages' look: labels in their text styles, placeholders resolved, the
// instruction's top edge fitted to its text above a fixed bottom edge, the
// side picture, and the sheet fading in.
TEST(WizardLook, PagesDrawTheirLabelsInTheirStyles) {
  WizardRun run;
  HWND title = nullptr, text = nullptr, instruction = nullptr, picture = nullptr;
  HBRUSH brush = nullptr;
  COLORREF color = 0;
  HFONT titleFont = nullptr, styleFont = nullptr;
  RECT fitted{};
  CString welcome;
  BYTE alpha = 0;
  DWORD exStyle = 0;
  BITMAP image{};
  std::vector<BYTE> fade;
  HICON bigIcon = nullptr, smallIcon = nullptr, shownIcon = nullptr;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index != 0) return true;
    fade = platform::ui::CurrentHeadlessBackend()->Opacities(sheet.m_hWnd);
    bigIcon = sheet.GetIcon(TRUE);
    smallIcon = sheet.GetIcon(FALSE);
    shownIcon = platform::windows::GetWindowIcon(sheet.m_hWnd);
    WizardPage& page = sheet.Page(0);
    title = ::GetDlgItem(page.m_hWnd, 2049);
    text = ::GetDlgItem(page.m_hWnd, 2050);
    instruction = ::GetDlgItem(page.m_hWnd, 2051);
    picture = ::GetDlgItem(page.m_hWnd, 1000);
    titleFont = reinterpret_cast<HFONT>(::SendMessageW(title, WM_GETFONT, 0, 0));
    styleFont = CTheme::GetFont(kStyleTitle);
    HDC dc = CreateCompatibleDC(nullptr);
    brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(page.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(title)));
    color = GetTextColor(dc);
    DeleteDC(dc);
    ::GetWindowRect(instruction, &fitted);
    ::MapWindowPoints(nullptr, page.m_hWnd, reinterpret_cast<POINT*>(&fitted), 2);
    page.GetDlgItemText(2050, welcome);
    HBITMAP shown = reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    GetObjectW(shown, sizeof image, &image);
    alpha = sheet.Alpha();
    exStyle = sheet.GetExStyle();
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });

  EXPECT_EQ(result, IDCANCEL);
  EXPECT_NE(titleFont, nullptr);
  EXPECT_EQ(titleFont, styleFont);
  EXPECT_EQ(brush, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(color, RGB(96, 96, 96));  // string 2053 of the program
  EXPECT_EQ(Narrow(std::u16string(welcome.View())).find('{'), std::string::npos) << Narrow(std::u16string(welcome.View()));
  // Template: top 128, height 24 dialog units (13/8 pixels each); one line of
  // text is far less than 24 units.
  EXPECT_EQ(fitted.bottom, (128 + 24) * 13 / 8);
  EXPECT_GT(fitted.bottom - fitted.top, 0);
  EXPECT_LT(fitted.bottom - fitted.top, 24 * 13 / 8);
  EXPECT_EQ(image.bmWidth, 96);  // the program's side picture
  EXPECT_EQ(image.bmHeight, 292);
  // The fade has run to the end: opaque, no longer layered. A desktop with a
  // compositor showed it from 64 in steps of 16 to 255.
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(exStyle & WS_EX_LAYERED, 0u);
  std::vector<BYTE> steps;
  for (int step = 64; step < 255; step += 16) steps.push_back(static_cast<BYTE>(step));
  steps.push_back(255);
  EXPECT_EQ(fade, steps);
  // The program's icon in the title bar, big and small.
  EXPECT_NE(bigIcon, nullptr);
  EXPECT_EQ(bigIcon, LoadIconW(nullptr, MAKEINTRESOURCEW(128)));
  EXPECT_EQ(smallIcon, bigIcon);
  EXPECT_EQ(shownIcon, bigIcon);
}

TEST(WizardLook, LanguageLibraryBringsItsSidePicture) {
  WizardRun run;
  std::filesystem::copy_file(WH_TEST_LANGUAGE_FILE, run.folder.File("Main.DE.dll"));
  HMODULE language = LoadLibraryW(platform::files::WindowsPath(run.folder.File("Main.DE.dll").string()).c_str());
  ASSERT_NE(language, nullptr);
  AppState().resourceModule = language;
  BITMAP first{}, last{};
  CString cancel;
  run.Run([&](CSheetMain& sheet, int index) {
    if (index == 0) {
      HWND picture = ::GetDlgItem(sheet.Page(0).m_hWnd, 1000);
      GetObjectW(reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)), sizeof first,
                 &first);
      sheet.GetDlgItemText(IDCANCEL, cancel);
      return true;
    }
    if (index != 2) return true;
    HWND picture = ::GetDlgItem(sheet.Page(2).m_hWnd, 1000);
    GetObjectW(reinterpret_cast<HBITMAP>(::SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)), sizeof last, &last);
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });
  AppState().resourceModule = nullptr;
  FreeLibrary(language);

  EXPECT_EQ(cancel, u"Abbrechen");
  EXPECT_EQ(first.bmWidth, 6);  // the library's picture, on every page
  EXPECT_EQ(first.bmHeight, 8);
  EXPECT_EQ(last.bmWidth, 6);
}

// Every text a run shows, by page and control (the sheet's own controls as
// page -1), as the pages stand when the driver finds the wizard idle; and the
// question Cancel asks while an action runs.
struct ShownTexts {
  std::map<std::pair<int, int>, std::string> controls;
  std::string question, questionCaption;
};

ShownTexts RunAndReadTexts(HMODULE language) {
  WizardRun run;
  AppState().resourceModule = language;
  ShownTexts texts;
  auto read = [&texts](HWND parent, int page) {
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;  // a page not active is hidden itself
      WCHAR text[512] = {};
      ::GetWindowTextW(child, text, 512);
      if (text[0] != 0) texts.controls[{page, ::GetDlgCtrlID(child)}] = Narrow(std::u16string(text));
    }
  };
  INT_PTR result = run.Run(
      [&](CSheetMain& sheet, int index) {
        read(sheet.m_hWnd, -1);
        // The pages that move on by themselves are read at the end.
        for (int page = 0; page <= index; ++page) read(sheet.Page(page).m_hWnd, page);
        if (index == 2 && texts.question.empty()) sheet.Page(2).ConfirmInterrupt();
        return true;
      },
      [&](platform::ui::HeadlessBackend& backend) {
        backend.QueueMessageBoxAnswer([&](const platform::ui::MessageBoxRequest& request) {
          texts.question = Narrow(request.text);
          texts.questionCaption = Narrow(request.caption);
          return IDCANCEL;
        });
      });
  EXPECT_EQ(result, ID_WIZFINISH) << run.log.Dump();
  AppState().resourceModule = nullptr;
  return texts;
}

// A German run shows no English text: the pages' titles and labels, the
// buttons, and the question before an interruption all come from the
// language library. Words the two languages share and version numbers are
// the same in both.
TEST(WizardLanguage, GermanRunShowsNoEnglishText) {
  ShownTexts english = RunAndReadTexts(nullptr);
  HMODULE german = LoadLibraryW(platform::files::WindowsPath(WH_GERMAN_LIBRARY).c_str());
  ASSERT_NE(german, nullptr);
  ShownTexts shown = RunAndReadTexts(german);
  FreeLibrary(german);

  EXPECT_EQ(english.question, "The process will be interrupted.");
  EXPECT_EQ(shown.question, "Der Vorgang wird unterbrochen.");
  EXPECT_EQ(shown.questionCaption, "Warnung");
  EXPECT_GT(english.controls.size(), 20u);
  const std::set<std::string> shared{"Firmware:", "Software:"};
  for (const auto& [where, text] : english.controls) {
    if (shared.count(text) || text.find_first_of("0123456789") != std::string::npos) continue;
    auto german = shown.controls.find(where);
    ASSERT_NE(german, shown.controls.end()) << "page " << where.first << ", control " << where.second << ": " << text;
    EXPECT_NE(german->second, text) << "page " << where.first << ", control " << where.second;
  }
}

// The last page: its text, Finish alone where Cancel was, and the installer's
// states holding and releasing Finish.
TEST(WizardCongratulations, FinishTakesCancelsPlaceAndFollowsTheInstaller) {
  WizardRun run;
  RECT cancelBefore{}, finishAfter{};
  bool cancelVisible = true, feedbackVisible = true;
  CString text, started, failed;
  BOOL finishWhileRunning = TRUE, finishAfterFailure = FALSE;
  run.Run([&](CSheetMain& sheet, int index) {
    HWND cancel = ::GetDlgItem(sheet.m_hWnd, IDCANCEL);
    if (index == 0) ::GetWindowRect(cancel, &cancelBefore);
    if (index != 4) return true;
    WizardPage& page = sheet.Page(4);
    HWND finish = ::GetDlgItem(sheet.m_hWnd, ID_WIZFINISH);
    ::GetWindowRect(finish, &finishAfter);
    cancelVisible = ::IsWindowVisible(cancel) != FALSE;
    feedbackVisible = ::IsWindowVisible(::GetDlgItem(page.m_hWnd, 3001)) != FALSE;
    page.GetDlgItemText(2050, text);
    ::SendMessageW(page.m_hWnd, kAppInstallerMessages, kInstallerStarted, 0);
    page.GetDlgItemText(2050, started);
    finishWhileRunning = ::IsWindowEnabled(finish);
    ::SendMessageW(page.m_hWnd, kAppInstallerMessages, kInstallerFailed, 0);
    page.GetDlgItemText(2050, failed);
    finishAfterFailure = ::IsWindowEnabled(finish);
    return true;
  });

  EXPECT_FALSE(cancelVisible);
  EXPECT_EQ(finishAfter.right, cancelBefore.right);
  EXPECT_EQ(finishAfter.top, cancelBefore.top);
  EXPECT_FALSE(feedbackVisible);  // string 2051 is "-": no feedback
  // The software was written and the installer is not listened to.
  EXPECT_EQ(text, u"The update has finished. Please install the software.");
  EXPECT_EQ(started, u"The software is being installed...");
  EXPECT_FALSE(finishWhileRunning);
  EXPECT_EQ(failed, u"The software installation failed.");
  EXPECT_TRUE(finishAfterFailure);
  EXPECT_TRUE(run.log.Has(u"CFlashServices::RebootDevice, executing AT_OMSIDSW..."));
}

TEST(WizardCongratulations, PowerOffFamilyTicksTheBoxAndSkipInstallationKeepsTheSoftware) {
  WizardRun run;
  run.card.card.Model = 7936;  // a family switched off after the update
  AppState().skipInstallation = 1;
  CString text, box;
  UINT ticked = 0;
  run.Run([&](CSheetMain& sheet, int index) {
    if (index != 4) return true;
    WizardPage& page = sheet.Page(4);
    page.GetDlgItemText(2050, text);
    page.GetDlgItemText(3001, box);
    ticked = ::IsDlgButtonChecked(page.m_hWnd, 3001);
    return true;
  });

  EXPECT_EQ(text, u"The update has finished. The computer must be switched off now.");
  EXPECT_EQ(box, u"Switch the computer off");
  EXPECT_EQ(ticked, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(std::count(run.system.calls.begin(), run.system.calls.end(), "poweroff"), 1);
  EXPECT_EQ(std::count(run.system.calls.begin(), run.system.calls.end(), "stop whflashswitch"), 0);
}

// The test dialog of "/test": a change enables Apply, Apply disables itself,
// OK closes the dialog.
TEST(WizardTestDialog, ApplyFollowsTheEditsAndOkCloses) {
  auto headless = std::make_unique<platform::ui::HeadlessBackend>();
  auto previous = platform::ui::SetBackend(std::move(headless));
  platform::ui::RegisterControlClasses();
  CTestDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(SW_SHOWNORMAL);
  HWND apply = ::GetDlgItem(dialog.m_hWnd, 1004);
  auto pump = [] {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  };
  EXPECT_FALSE(::IsWindowEnabled(apply));
  ::SetDlgItemTextW(dialog.m_hWnd, 1003, u"93.50.2");
  pump();
  EXPECT_TRUE(::IsWindowEnabled(apply));
  ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), reinterpret_cast<LPARAM>(apply));
  EXPECT_FALSE(::IsWindowEnabled(apply));
  ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, 1001)));
  EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));  // closed by the posted WM_CLOSE
  pump();
  EXPECT_FALSE(::IsWindowVisible(dialog.m_hWnd));
  dialog.DestroyWindow();
  platform::ui::SetBackend(std::move(previous));
}

// A text style's description: "red green blue face size weight".
TEST(WizardTheme, ATextStyleIsMadeFromItsDescriptionAndAMalformedOneIsRefused) {
  LogCapture log;
  CTextStyle missing(9999, u"1 2 3 Sans&Serif 80 400");
  EXPECT_EQ(missing.Create(), 0u);
  EXPECT_EQ(missing.Color(), RGB(1, 2, 3));
  EXPECT_NE(missing.Font(), nullptr);
  EXPECT_TRUE(log.Has(u"CTextStyle::Create, LoadString, 9999."));

  CTextStyle style(9999, u"1 2 3 Sans 80 400");
  EXPECT_EQ(style.CreateFrom(u"10 20 30 Sans 80"), kErrTextStyle);  // five numbers only
  EXPECT_EQ(style.CreateFrom(u"10 20 30 Sans 0 400"), kErrTextStyleFont);
  EXPECT_EQ(style.CreateFrom(u"10 20 30 Sans 80 400"), 0u);
  EXPECT_EQ(style.Color(), RGB(10, 20, 30));

  CTheme::Load(nullptr);
  EXPECT_EQ(CTheme::GetTextColor(5), 0xFFFF0000u);
  EXPECT_TRUE(log.Has(u"CTheme::GetTextColor: '5'."));
  EXPECT_EQ(CTheme::GetFont(-1), nullptr);
  EXPECT_EQ(CTheme::GetTextColor(kStyleCaution), RGB(191, 0, 0));
  CTheme::Unload();
}

// On battery the Preparation page shows the error in red and stays; with the
// charger in, Next repeats the whole preparation and the wizard moves on by
// itself.
TEST(WizardPreparation, BatteryErrorStaysUntilNextSucceeds) {
  WizardRun run;
  run.system.mains = false;
  CString error;
  bool errorShown = false, nextEnabled = false;
  int nextPresses = 0;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index == 1 && !sheet.Page(1).IsDone() && nextPresses == 0) {
      WizardPage& page = sheet.Page(1);
      page.GetDlgItemText(2048, error);
      errorShown = ::IsWindowVisible(::GetDlgItem(page.m_hWnd, 2048)) != FALSE;
      nextEnabled = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_WIZNEXT)) != FALSE;
      run.system.mains = true;
      ++nextPresses;
      sheet.PressButton(PSBTN_NEXT);
      return true;
    }
    if (index != 2) return true;
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });

  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(error, u"Please connect the computer to mains power before updating the modem.");
  EXPECT_TRUE(errorShown);
  EXPECT_TRUE(nextEnabled);
  EXPECT_EQ(nextPresses, 1);
  EXPECT_EQ(run.log.Count(u"CPagePreparation::Do, no AC detected."), 1);
  EXPECT_EQ(std::count(run.card.calls.begin(), run.card.calls.end(), "RegisterListener"), 1);
}

// A second updater finds the wizard by its window class (CSingleInstance).
TEST(WizardSheet, IsFoundByItsWindowClass) {
  WizardRun run;
  HWND found = nullptr, sheetWindow = nullptr;
  run.Run([&](CSheetMain& sheet, int) {
    sheetWindow = sheet.m_hWnd;
    found = ::FindWindowW(kWizardWindowClass, nullptr);
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });
  EXPECT_NE(sheetWindow, nullptr);
  EXPECT_EQ(found, sheetWindow);
}

TEST(WizardSheet, RefusesTheSystemsSuspendWhileItRuns) {
  WizardRun run;
  LRESULT query = 0, other = 0;
  run.Run([&](CSheetMain& sheet, int) {
    query = ::SendMessageW(sheet.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
    other = ::SendMessageW(sheet.m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });
  EXPECT_EQ(query, BROADCAST_QUERY_DENY);
  EXPECT_EQ(other, TRUE);
}

// "/tpw": the Welcome action runs on its own thread and reaches its page only
// through the page's messages; the wizard moves on from Welcome by itself and
// the Confirmation page fades the sheet in again.
TEST(Wizard, TpwWelcomeRunsOnItsThreadAndMovesOn) {
  WizardRun run;
  AppState().uiMode = kUiTpw;
  AppState().welcomeFlags = 0x303;
  CString welcome;
  BYTE alpha = 0;
  INT_PTR result = run.Run([&](CSheetMain& sheet, int index) {
    if (index != 2) return true;
    sheet.Page(0).GetDlgItemText(2050, welcome);
    alpha = sheet.Alpha();
    sheet.PressButton(PSBTN_CANCEL);
    return false;
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(Narrow(std::u16string(welcome.View())).rfind("This wizard updates the firmware", 0), 0u)
      << Narrow(std::u16string(welcome.View()));
  EXPECT_EQ(alpha, 255);
  // The first action (Welcome's) ran on a thread of its own, not on the
  // user-interface thread (this one).
  std::u16string first;
  for (const auto& line : run.log.Lines())
    if (line.find(u"CPageWizard::ThreadDo, starting Do, tid=") != std::u16string::npos) {
      first = line;
      break;
    }
  char self[32];
  std::snprintf(self, sizeof self, "tid=0x%x.", static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(Narrow(first).find(self), std::string::npos) << Narrow(first);
}

// An exception that escapes a window procedure ends the program: the crash
// box with E_FAIL and exit code 1.
class ThrowingWindow : public CWnd {
 public:
  afx_msg LRESULT OnThrow(WPARAM, LPARAM) { AfxThrowResourceException(); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingWindow, CWnd)
  ON_MESSAGE(WM_APP + 40, &ThrowingWindow::OnThrow)
END_MESSAGE_MAP()

TEST(WizardApplication, ExceptionInAWindowProcedureEndsWithTheCrashBox) {
  ProgramFolder folder;
  FakeScope fakes;
  LogCapture log;
  InstallWindowExceptionHandler();
  ThrowingWindow window;
  ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"t", 0, 0, 0, 1, 1, nullptr, nullptr));
  ::SendMessageW(window.m_hWnd, WM_APP + 40, 0, 0);
  ASSERT_EQ(fakes.ui.boxes.size(), 1u);
  EXPECT_EQ(fakes.ui.boxes[0], u"A serious error was detected. The application will be terminated.\n\n(80004005)");
  EXPECT_EQ(AppState().exitCode, 1u);
  window.DestroyWindow();
}

}  // namespace
}  // namespace updater::test
