// Wizard sheets: the button rules of PSM_SETWIZBUTTONS, moving between pages
// with Next and Back (answers of the pages, pages that refuse to show or to
// be left), Finish, Cancel with its query, and a sheet ended from a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CPropertySheet.h"

namespace {

// Runs a three-page wizard sheet on a headless backend and checks its buttons, result and page
// callbacks. DoModal blocks, so a test first queues its actions as steps, which the backend runs
// in order inside the modal loop, and then calls DoModal and checks the outcome. The pages append
// to one shared log as the sheet calls them, and flags on each page, set before or between steps,
// decide their answers. The log outlives a test, so the fixture clears it in SetUp.
std::vector<std::string> g_sheetLog;

DialogTemplate PageTemplate() {
  DialogTemplate t;
  t.style = WS_CHILD | DS_CONTROL;
  t.cx = 200;
  t.cy = 100;
  return t;
}

class Page : public CPropertyPage {
 public:
  // The base constructor runs before template_ is initialised, so it may keep this address but
  // must not read through it.
  Page(const char* name, UINT id) : CPropertyPage(&template_, id), name_(name) {}
  BOOL OnInitDialog() override {
    g_sheetLog.push_back(name_ + " created");
    // Posted, not sent: the sheet handles it from its queue after this page's creation has
    // returned.
    if (finishOnInit) Sheet()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    // Ending the sheet does not leave this method, so the page still logs its line and answers as
    // usual.
    if (endOnShow) Sheet()->EndDialog(endOnShow);
    g_sheetLog.push_back(name_ + (refuseShow ? " refuses to show" : " shown"));
    return refuseShow ? FALSE : CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    g_sheetLog.push_back(name_ + (refuseLeave ? " refuses to be left" : " left"));
    return refuseLeave ? FALSE : CPropertyPage::OnKillActive();
  }
  // 0 moves to the following page, -1 stays, and another value names the template id of the page
  // to go to.
  LRESULT OnWizardNext() override { return nextAnswer; }
  BOOL OnQueryCancel() override {
    g_sheetLog.push_back(name_ + " asked to cancel");
    return allowCancel;
  }
  void OnReset() override { g_sheetLog.push_back(name_ + " reset"); }

  bool refuseShow = false;
  bool refuseLeave = false;
  bool allowCancel = true;
  bool finishOnInit = false;
  int endOnShow = 0;  // nonzero: the page ends the sheet with it when shown
  LRESULT nextAnswer = 0;

 private:
  DialogTemplate template_ = PageTemplate();
  std::string name_;
};

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sheetLog.clear();
    platform::ui::RegisterControlClasses();
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    headless->SetStrict(true);
    // Ownership moves to SetBackend below; this plain pointer lets the tests queue steps until
    // TearDown puts the previous backend back.
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
    sheet.SetWizardMode();
    // The order fixes the indices the tests use: one is 0, two is 1, three is 2.
    for (Page* page : {&one, &two, &three}) sheet.AddPage(page);
  }
  void TearDown() override { platform::ui::SetBackend(std::move(previous)); }

  // Steps may capture a test's locals by reference, because they run inside DoModal while the test
  // body is still active.
  void Then(std::function<void()> step) { backend->QueueIdleStep(std::move(step)); }
  void Press(int button) {
    // The button is captured by value, since Press returns long before the step runs.
    Then([this, button] { sheet.PressButton(button); });
  }
  // Meaningful only inside a step, while the sheet has a window; IsWindowVisible also needs the
  // sheet itself to be visible.
  bool Shown(int id) { return ::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, id)) != FALSE; }
  bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, id)) != FALSE; }

  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
  CPropertySheet sheet{u"Updater"};
  Page one{"one", 107};
  Page two{"two", 109};
  Page three{"three", 110};
};

TEST_F(Wizard, ButtonRulesOfSetWizButtons) {
  // Being shown and being enabled are checked apart: with PSWIZB_NEXT | PSWIZB_FINISH, Next is
  // hidden and yet enabled.
  struct Row {
    const char* label;
    DWORD flags;
    bool back, nextShown, nextEnabled, finishShown, finishEnabled;
    int defaultId;
  } rows[] = {
      {"back and next", PSWIZB_BACK | PSWIZB_NEXT, true, true, true, false, false, ID_WIZNEXT},
      {"next alone", PSWIZB_NEXT, false, true, true, false, false, ID_WIZNEXT},
      {"nothing: next shown disabled", 0, false, true, false, false, false, ID_WIZNEXT},
      {"finish takes next's place", PSWIZB_FINISH, false, false, false, true, true, ID_WIZFINISH},
      {"disabled finish", PSWIZB_BACK | PSWIZB_DISABLEDFINISH, true, false, false, true, false, ID_WIZFINISH},
      {"finish wins over next", PSWIZB_NEXT | PSWIZB_FINISH, false, false, true, true, true, ID_WIZFINISH},
  };
  Then([&] {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.label);
      sheet.SetWizardButtons(row.flags);
      EXPECT_EQ(Enabled(ID_WIZBACK), row.back);
      EXPECT_EQ(Shown(ID_WIZNEXT), row.nextShown);
      EXPECT_EQ(Enabled(ID_WIZNEXT), row.nextEnabled);
      EXPECT_EQ(Shown(ID_WIZFINISH), row.finishShown);
      EXPECT_EQ(Enabled(ID_WIZFINISH), row.finishEnabled);
      // DM_GETDEFID puts the id in the low word and a flag in the high word.
      EXPECT_EQ(LOWORD(::SendMessageW(sheet.m_hWnd, DM_GETDEFID, 0, 0)), row.defaultId);
    }
    // Without this the modal loop would go on and DoModal would not return.
    sheet.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(Wizard, NextAndBackFollowThePagesAnswers) {
  two.refuseShow = true;
  Press(PSBTN_NEXT);  // one -> (two refuses) -> three
  Then([&] {
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    // Takes effect for the Back press queued next.
    three.refuseLeave = true;
  });
  Press(PSBTN_BACK);  // three will not be left
  Then([&] {
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    three.refuseLeave = false;
    two.refuseShow = false;
  });
  Press(PSBTN_BACK);  // three -> two
  Then([&] {
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    two.nextAnswer = -1;
  });
  Press(PSBTN_NEXT);  // two stays
  Then([&] {
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    two.nextAnswer = 110;  // straight to the page with template 110
    // Being posted, it is handled once this step returns and before the Finish step, so Finish is
    // pressed on page three.
    sheet.PostMessage(WM_COMMAND, ID_WIZNEXT, 0);  // a page pressing Next by itself
  });
  Press(PSBTN_FINISH);
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  // Each page is created once, on its first activation, and kept. The answer -1 adds no "two
  // left", so OnWizardNext is asked before OnKillActive. Finish adds no "three left" either.
  EXPECT_EQ(g_sheetLog, (std::vector<std::string>{"one created", "one shown", "one left", "two created",
                                             "two refuses to show", "three created", "three shown",
                                             "three refuses to be left", "three left", "two shown", "two left",
                                             "three shown"}));
}

TEST_F(Wizard, CancelAsksTheActivePageAndResetsTheCreatedOnes) {
  one.allowCancel = false;
  Then([&] { ::PostMessageW(sheet.m_hWnd, WM_CLOSE, 0, 0); });  // the close box: refused
  Then([&] {
    EXPECT_TRUE(sheet.IsWindowVisible());
    one.allowCancel = true;
  });
  Press(PSBTN_CANCEL);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Two queries, one refused and one allowed, but a single reset: pages two and three were never
  // activated, so they were never created and get none.
  EXPECT_EQ(g_sheetLog, (std::vector<std::string>{"one created", "one shown", "one asked to cancel",
                                             "one asked to cancel", "one reset"}));
}

TEST_F(Wizard, LastPageSetsFinishFromItsInitialisation) {
  three.finishOnInit = true;
  // Activating page three creates it, and its OnInitDialog posts the button change; the checks
  // wait for the next step so that the message is handled first.
  Then([&] { sheet.SetActivePage(2); });
  Then([&] {
    EXPECT_TRUE(Shown(ID_WIZFINISH));
    EXPECT_FALSE(Shown(ID_WIZNEXT));
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
}

TEST_F(Wizard, PageEndsTheSheetWithItsOwnResult) {
  Then([&] { sheet.EndDialog(-1); });  // as after a failed action
  EXPECT_EQ(sheet.DoModal(), -1);
  EXPECT_EQ(backend->Stalls(), 0);
  // The window is gone when DoModal returns, though the C++ object lives on in the fixture.
  EXPECT_EQ(sheet.m_hWnd, nullptr);
  EXPECT_EQ(one.m_hWnd, nullptr);  // the pages went with the sheet
}

// A page that ends the sheet while the sheet is being built (its first
// activation) ends it at once: the sheet never shows and its loop never runs.
TEST_F(Wizard, EndDuringTheSheetsCreationEndsItBeforeItsLoop) {
  one.endOnShow = 42;
  bool looped = false;
  // Should the loop run after all, this step records it and ends the sheet, so the test fails
  // instead of hanging.
  Then([&] {
    looped = true;
    sheet.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), 42);
  EXPECT_FALSE(looped);
  EXPECT_EQ(backend->Stalls(), 0);
  EXPECT_EQ(sheet.m_hWnd, nullptr);
  EXPECT_EQ(g_sheetLog, (std::vector<std::string>{"one created", "one shown"}));
}

// A sheet made with a window class of its program's is found by that class,
// whatever its title.
TEST_F(Wizard, SheetWithItsOwnWindowClassIsFoundByIt) {
  WNDCLASSW dialogClass{};
  ASSERT_TRUE(::GetClassInfoW(nullptr, u"#32770", &dialogClass));
  // The copy keeps the dialog class's window procedure and extra bytes; only the name differs.
  dialogClass.lpszClassName = u"PropertySheetTestClass";
  ASSERT_TRUE(::RegisterClassW(&dialogClass));
  sheet.SetWindowClass(u"PropertySheetTestClass");
  HWND found = nullptr;
  Then([&] {
    // A null title matches any title. The search must happen in a step, while the window exists.
    found = ::FindWindowW(u"PropertySheetTestClass", nullptr);
    sheet.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_NE(found, nullptr);
  ::UnregisterClassW(u"PropertySheetTestClass", nullptr);
}

}  // namespace
