// The wizard, headless, from Welcome to Finish: the pages' actions run on
// their threads against fakes behind the seams, the sheet moves on by itself
// where the pages say so, and the modem is flashed once.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/controls/Controls.h"
#include "updater/DeviceAccess.h"
#include "updater/Resources.h"
#include "updater/UpdateSequence.h"
#include "updater/VersionCheck.h"
#include "updater/Wizard.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// The fakes and the state of one headless run of the wizard; the modem has
// firmware "2.10.0.0Hd" and software "93.50.1" (or none), older than the
// package's unless `order` says otherwise.
class WizardRun {
 public:
  // Called at every idle step with the active page's index once its action is
  // done; returns false to stop driving (the test pressed a button itself).
  using AtPage = std::function<bool(CSheetMain&, int index)>;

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
  INT_PTR Run(const AtPage& atPage = {}) {
    OnCardStateChanged(false, nullptr);
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    platform::ui::HeadlessBackend* backend = headless.get();
    auto previous = platform::ui::SetBackend(std::move(headless));
    platform::ui::RegisterControlClasses();
    WizardUi ui;
    SetUiApi(&ui);
    INT_PTR result = 0;
    {
      CSheetMain sheet;
      std::function<void()> drive = [&] {
        int index = sheet.GetActiveIndex();
        if (visited.empty() || visited.back() != index) visited.push_back(index);
        WizardPage& page = sheet.Page(index);
        if (page.IsDone() && atPage && !atPage(sheet, index)) return;
        if (page.IsDone() && (index == 0 || index == 2)) {
          sheet.PressButton(PSBTN_NEXT);
        } else if (page.IsDone() && index == 4) {
          sheet.PressButton(PSBTN_FINISH);
          return;
        }
        backend->QueueIdleStep(drive);
      };
      backend->QueueIdleStep(drive);
      result = sheet.DoModal();
    }
    SetUiApi(nullptr);
    platform::ui::SetBackend(std::move(previous));
    return result;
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
  INT_PTR result = run.Run();

  EXPECT_EQ(result, ID_WIZFINISH) << run.log.Dump();
  EXPECT_EQ(run.visited, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(run.flash.Count("Flash 1 1"), 1);
  EXPECT_EQ(run.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu", "start radod"}));
  EXPECT_EQ(AppState().exitCode, 0u);
  EXPECT_EQ(std::count(run.card.calls.begin(), run.card.calls.end(), "RegisterListener"), 1)
      << ::testing::PrintToString(run.card.calls);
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

}  // namespace
}  // namespace updater::test
