// The language dialog of start-up, headless: what it offers (the libraries
// beside the program), what each way of leaving it gives, that the choice is
// what the rest of the run reads, and that only one updater asks at a time
// (in one process and across two).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/files/Files.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/ListBox.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/windows/Menus.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/ChildProcess.h"
#include "updater/AppMain.h"
#include "updater/LanguageSelection.h"
#include "updater/SelectLanguage.h"
#include "updater/Wizard.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

using platform::ui::TestDriver;

std::u16string UniqueGuardName() {
  std::random_device random;
  return u"Kestrino-language-test-" + Wide(std::to_string(random()) + std::to_string(random()));
}

HWND LanguageDialog() { return ::FindWindowW(nullptr, kSelectLanguageTitle); }

CString WindowText(HWND window) {
  CString text;
  if (CWnd* wnd = CWnd::FromHandle(window)) wnd->GetWindowText(text);
  return text;
}

std::vector<CString> ListRows(HWND dialog) {
  HWND list = ::GetDlgItem(dialog, CSelectLanguage::kList);
  std::vector<CString> rows;
  for (LRESULT i = 0, n = ::SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
    std::u16string text(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    rows.emplace_back(text.c_str());
  }
  return rows;
}

int RowOf(HWND dialog, const char16_t* name) {
  return static_cast<int>(::SendMessageW(::GetDlgItem(dialog, CSelectLanguage::kList), LB_FINDSTRINGEXACT,
                                         static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name)));
}

// The file of the library that gives the texts now; empty for the program's
// own.
std::string LanguageFile() {
  HMODULE module = AppState().resourceModule;
  if (module == nullptr) return {};
  WCHAR path[1024] = {};
  DWORD n = ::GetModuleFileNameW(module, path, 1024);
  return std::filesystem::path(platform::files::NativePath(std::u16string(path, n).c_str())).filename().string();
}

// A program folder with German and Chinese libraries beside "Main" (the same
// test texts under both names) and a library of another program, and start-up's
// rules run with the real dialog, driven by the test's steps.
class LanguageDialogTest : public ::testing::Test {
 protected:
  LanguageDialogTest() : guardName(UniqueGuardName()), guard(guardName.c_str()) {
    for (const char* name : {"Main.DE.dll", "Main.ZH_CN.dll", "Other.FR.dll"})
      std::filesystem::copy_file(WH_TEST_LANGUAGE_FILE, folder.File(name));
    driver.backend().SetStrict(true);
    InstallWindowExceptionHandler();  // the program's thread object: dialogs see their keys
  }

  bool Run(const char16_t* commandLine = u"") {
    CStringSet presets;
    return SetUiLanguage(CommandLine(commandLine), presets, [this](const std::vector<CString>& names, CString& code) {
      return ChooseLanguage(names, guard, code);
    });
  }
  // Runs the rules with `action` done on the dialog once it shows.
  bool RunWith(const std::function<void(HWND)>& action) {
    driver.Then([&] {
      HWND dialog = LanguageDialog();
      ASSERT_NE(dialog, nullptr);
      shown = true;
      action(dialog);
    });
    return Run();
  }
  void DoubleClick(HWND dialog, int row) {
    ASSERT_TRUE(driver.SelectListBoxRow(dialog, CSelectLanguage::kList, row));
    HWND list = ::GetDlgItem(dialog, CSelectLanguage::kList);
    RECT item{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ::PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, 0, at);
    driver.PumpUntilIdle();
  }

  ProgramFolder folder;
  LogCapture log;
  TestDriver driver;
  std::u16string guardName;
  CSingleInstance guard;
  bool shown = false;
};

TEST_F(LanguageDialogTest, OffersTheLibrariesBesideTheProgramWithEnglishSelected) {
  bool result = RunWith([&](HWND dialog) {
    EXPECT_EQ(WindowText(dialog), kSelectLanguageTitle);
    // Sorted; "Other.FR.dll" belongs to another program.
    EXPECT_EQ(ListRows(dialog),
              (std::vector<CString>{CString(u"Chinese simplified"), CString(u"English"), CString(u"German")}));
    EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, CSelectLanguage::kList), LB_GETCURSEL, 0, 0), RowOf(dialog, u"English"));
    EXPECT_EQ(WindowText(::GetDlgItem(dialog, IDOK)), u"OK");
    EXPECT_EQ(WindowText(::GetDlgItem(dialog, CSelectLanguage::kCancel)), u"Cancel");
    std::filesystem::path picture = platform::ui::TestDriver::PictureFolder() / "dialogs" / "select-language.png";
    EXPECT_TRUE(driver.SaveWindowAsPng(dialog, picture)) << picture;
    driver.Click(dialog, IDOK);
  });
  EXPECT_TRUE(result);
  EXPECT_TRUE(shown);
  EXPECT_EQ(LanguageFile(), "");
}

// Each way out of the dialog, and what the run goes on with.
class LeaveRows;
struct LeaveRow {
  const char* label;
  std::function<void(LeaveRows&, HWND)> action;
  bool goesOn;           // false: the program ends (exit-code word 1)
  const char* language;  // the library giving the texts afterwards; "" English
};
void PrintTo(const LeaveRow& row, std::ostream* os) { *os << row.label; }

class LeaveRows : public LanguageDialogTest, public ::testing::WithParamInterface<LeaveRow> {
 public:
  TestDriver& Driver() { return driver; }
  void DoubleClickRow(HWND dialog, int row) { DoubleClick(dialog, row); }
};

TEST_P(LeaveRows, Outcome) {
  const LeaveRow& row = GetParam();
  bool result = RunWith([&](HWND dialog) { row.action(*this, dialog); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(result, row.goesOn);
  EXPECT_EQ(AppState().exitCode, row.goesOn ? 0u : 1u);
  EXPECT_EQ(log.Has(u"Application termination requested by language selection dialog."), !row.goesOn);
  EXPECT_EQ(LanguageFile(), row.language);
  EXPECT_EQ(LanguageDialog(), nullptr);  // closed in every case
  EXPECT_EQ(driver.backend().Stalls(), 0);  // by the action, not by the driver running out of steps
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeaveRows,
    ::testing::Values(
        LeaveRow{"German and OK",
                 [](LeaveRows& t, HWND d) {
                   t.Driver().SelectListBoxRow(d, CSelectLanguage::kList, RowOf(d, u"German"));
                   t.Driver().Click(d, IDOK);
                 },
                 true, "Main.DE.dll"},
        LeaveRow{"double click on Chinese",
                 [](LeaveRows& t, HWND d) { t.DoubleClickRow(d, RowOf(d, u"Chinese simplified")); }, true,
                 "Main.ZH_CN.dll"},
        LeaveRow{"German by the arrow key and Enter",
                 [](LeaveRows& t, HWND d) {
                   ::SetFocus(::GetDlgItem(d, CSelectLanguage::kList));
                   t.Driver().PressKey(VK_DOWN);
                   t.Driver().PressKey(VK_RETURN);
                 },
                 true, "Main.DE.dll"},
        LeaveRow{"OK with English kept", [](LeaveRows& t, HWND d) { t.Driver().Click(d, IDOK); }, true, ""},
        LeaveRow{"German then Escape",
                 [](LeaveRows& t, HWND d) {
                   t.Driver().SelectListBoxRow(d, CSelectLanguage::kList, RowOf(d, u"German"));
                   ::SetFocus(::GetDlgItem(d, CSelectLanguage::kList));
                   t.Driver().PressKey(VK_ESCAPE);
                 },
                 true, ""},
        LeaveRow{"selection emptied",
                 [](LeaveRows& t, HWND d) {
                   HWND list = ::GetDlgItem(d, CSelectLanguage::kList);
                   ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
                   ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(CSelectLanguage::kList, LBN_SELCHANGE),
                                  reinterpret_cast<LPARAM>(list));
                   t.Driver().PumpUntilIdle();
                 },
                 true, ""},
        LeaveRow{"German then Cancel",
                 [](LeaveRows& t, HWND d) {
                   t.Driver().SelectListBoxRow(d, CSelectLanguage::kList, RowOf(d, u"German"));
                   t.Driver().Click(d, CSelectLanguage::kCancel);
                 },
                 false, ""},
        LeaveRow{"title bar close button",
                 [](LeaveRows& t, HWND d) {
                   ::PostMessageW(d, WM_CLOSE, 0, 0);  // as the desktop sends it
                   t.Driver().PumpUntilIdle();
                 },
                 false, ""},
        LeaveRow{"Close in the system menu",
                 [](LeaveRows& t, HWND d) {
                   ::PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
                   t.Driver().PumpUntilIdle();
                 },
                 false, ""}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The captions come from the current resource module's string table: a
// library lacking the OK text leaves that button as the template has it.
TEST_F(LanguageDialogTest, CaptionsComeFromTheStringTable) {
  AppState().resourceModule = ::LoadLibraryW(platform::files::WindowsPath(WH_TEST_LANGUAGE_FILE).c_str());
  ASSERT_NE(AppState().resourceModule, nullptr);
  driver.Then([&] {
    HWND dialog = LanguageDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(::GetDlgItem(dialog, CSelectLanguage::kCancel)), u"Abbrechen");
    EXPECT_EQ(WindowText(::GetDlgItem(dialog, IDOK)), u"OK");
    driver.Click(dialog, IDOK);
  });
  CString code;
  EXPECT_TRUE(ChooseLanguage({CString(u"German")}, guard, code));
  EXPECT_TRUE(log.Has(u"CSelectLanguage::SetButtonCaptions(), LoadString, 0x"));
}

TEST_F(LanguageDialogTest, NoNamesNoDialog) {
  CString code = u"DE";
  EXPECT_TRUE(ChooseLanguage({}, guard, code));
  EXPECT_EQ(code, u"EN");
  EXPECT_EQ(driver.backend().Stalls(), 0);
}

// A second updater started while the first asks: the first one's dialog
// comes forward (in the topmost band) and stays; the second asks nothing and
// goes on in English.
TEST_F(LanguageDialogTest, SecondUpdaterBringsTheFirstDialogForwardAndAsksNothing) {
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  bool secondResult = false;
  CString secondCode = u"DE";
  bool result = RunWith([&](HWND dialog) {
    EXPECT_EQ(::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    CSingleInstance second(guardName.c_str());
    secondResult = ChooseLanguage({CString(u"German")}, second, secondCode);
    EXPECT_EQ(LanguageDialog(), dialog);  // the second made no dialog of its own
    driver.PumpUntilIdle();
    EXPECT_NE(::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(::IsWindow(dialog));
    driver.SelectListBoxRow(dialog, CSelectLanguage::kList, RowOf(dialog, u"German"));
    driver.Click(dialog, IDOK);
  });
  EXPECT_TRUE(secondResult);
  EXPECT_EQ(secondCode, u"EN");
  EXPECT_EQ(driver.backend().Stalls(), 0);  // no second dialog waited for a person
  EXPECT_TRUE(log.Has(u"CAppMain::InternalInitInstance: We already have one instance."));
  EXPECT_TRUE(result);
  EXPECT_EQ(LanguageFile(), "Main.DE.dll");
}

// The second updater in a process of its own (guard name in argument 0): it
// goes on in English without ever showing its dialog. Its exit status is
// this test's result.
TEST(RemoteChild, DISABLED_SecondUpdater) {
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  TestDriver driver;
  driver.backend().SetStrict(true);
  InstallWindowExceptionHandler();
  driver.Then([] { ADD_FAILURE() << "the second updater showed its language dialog"; });
  CSingleInstance guard(Wide(testwin::ChildProcess::Arg(0)).c_str());
  CString code = u"DE";
  EXPECT_TRUE(ChooseLanguage({CString(u"German")}, guard, code));
  EXPECT_EQ(code, u"EN");
  EXPECT_EQ(driver.backend().PendingSteps(), 1u);
}

TEST_F(LanguageDialogTest, SecondUpdaterInAnotherProcessBringsTheFirstDialogForward) {
  bool result = RunWith([&](HWND dialog) {
    testwin::ChildProcess second("SecondUpdater", {Narrow(guardName)});
    EXPECT_EQ(second.Wait(), 0);
    driver.PumpUntilIdle();  // the other process's posts
    EXPECT_NE(::GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(::IsWindow(dialog));
    driver.Click(dialog, CSelectLanguage::kCancel);
  });
  EXPECT_FALSE(result);  // the first one's user cancelled
}

// The German library carries a text for every string of the program and
// nothing else, so a German run never falls back to a missing text.
TEST(GermanLibrary, HasEveryStringOfTheProgram) {
  HMODULE german = ::LoadLibraryW(platform::files::WindowsPath(WH_GERMAN_LIBRARY).c_str());
  ASSERT_NE(german, nullptr);
  std::vector<UINT> missing, extra;
  int strings = 0;
  for (UINT id = 0; id <= 0xFFFF; ++id) {
    CString own, translated;
    bool inProgram = own.LoadString(nullptr, id) != FALSE;
    bool inLibrary = translated.LoadString(german, id) != FALSE;
    strings += inProgram ? 1 : 0;
    if (inProgram && !inLibrary) missing.push_back(id);
    if (inLibrary && !inProgram) extra.push_back(id);
  }
  EXPECT_GT(strings, 70);  // the program's table was read
  EXPECT_EQ(missing, std::vector<UINT>{});
  EXPECT_EQ(extra, std::vector<UINT>{});
  ::FreeLibrary(german);
}

}  // namespace
}  // namespace updater::test
