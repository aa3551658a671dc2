// When a page's action runs, which buttons it holds, what its result does and
// when the page or the sheet may be left; with a host that records what the
// window side would do and runs the action's thread when the test says so.
#include <gtest/gtest.h>

#include <deque>

#include "updater/PageAction.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

class FakeHost : public PageHost {
 public:
  DWORD enabled = kButtonCancel | kButtonNext | kButtonFinish;  // the sheet's buttons now
  std::vector<std::pair<DWORD, bool>> enableCalls;
  std::deque<std::function<void()>> threads;
  std::deque<DWORD> posted;
  int nextPresses = 0;
  int confirmAnswer = 1;
  int confirms = 0;
  std::vector<int> ended;
  bool threadsFail = false;

  DWORD EnableButtons(DWORD mask, bool enable) override {
    enableCalls.emplace_back(mask, enable);
    DWORD wasDisabled = ~enabled & mask & 0x1F;
    enabled = enable ? (enabled | (mask & 0x1F)) : (enabled & ~mask);
    return wasDisabled;
  }
  bool StartThread(std::function<void()> work) override {
    if (threadsFail) return false;
    threads.push_back(std::move(work));
    return true;
  }
  bool PostComplete(DWORD result) override {
    posted.push_back(result);
    return true;
  }
  bool PressNext() override { return ++nextPresses, true; }
  int ConfirmInterrupt() override { return ++confirms, confirmAnswer; }
  void EndSheet(int result) override { ended.push_back(result); }
};

class TestPage : public CPageBase {
 public:
  TestPage(PageHost& host, DWORD flags) : CPageBase(host, flags) {}
  std::deque<DWORD> results;  // what the next runs of Do return
  int runs = 0;
  std::vector<DWORD> completed;

 protected:
  DWORD Do() override {
    ++runs;
    DWORD r = results.empty() ? 0 : results.front();
    if (!results.empty()) results.pop_front();
    return r;
  }
  bool OnDoComplete(DWORD code) override {
    completed.push_back(code);
    return CPageBase::OnDoComplete(code);
  }
};

class PageTest : public ::testing::Test {
 protected:
  // Runs the started thread and delivers its completion, as the message
  // loop would.
  void Finish(TestPage& page) {
    ASSERT_FALSE(host.threads.empty());
    auto work = std::move(host.threads.front());
    host.threads.pop_front();
    work();
    ASSERT_FALSE(host.posted.empty());
    DWORD result = host.posted.front();
    host.posted.pop_front();
    page.OnAppComplete(result);
  }

  ProgramFolder folder;
  FakeScope fakes;
  LogCapture log;
  FakeHost host;
};

TEST_F(PageTest, RunOnActivationAndMoveOnBySelf) {
  TestPage page(host, 0x303);
  page.OnSetActive();
  EXPECT_TRUE(page.Running());
  EXPECT_EQ(host.enabled, 0u);  // everything held while it runs
  EXPECT_FALSE(page.OnKillActive());
  Finish(page);
  EXPECT_TRUE(page.Done());
  EXPECT_EQ(host.nextPresses, 1);
  EXPECT_EQ(host.enabled, kButtonCancel | kButtonNext | kButtonFinish);
  EXPECT_EQ(page.OnWizardNext(), 0);  // done: the sheet moves on
  page.OnSetActive();
  EXPECT_EQ(page.runs, 1);  // a done page never runs again
}

TEST_F(PageTest, FailedActionRunsAgainOnNextAndThenMovesOn) {
  TestPage page(host, 0x303);
  page.results = {kErrShown, 0};
  page.OnSetActive();
  Finish(page);
  EXPECT_FALSE(page.Done());
  EXPECT_EQ(host.nextPresses, 0);
  EXPECT_EQ(page.OnWizardNext(), -1);
  Finish(page);
  EXPECT_EQ(page.runs, 2);
  EXPECT_TRUE(page.Done());
  EXPECT_EQ(host.nextPresses, 1);
}

TEST_F(PageTest, ActivationOnlyPageDoesNotRunAgainOnNext) {
  TestPage page(host, 0x1);
  page.results = {kErrShown};
  page.OnSetActive();
  Finish(page);
  EXPECT_EQ(page.OnWizardNext(), -1);
  EXPECT_TRUE(host.threads.empty());
  EXPECT_EQ(page.runs, 1);
}

TEST_F(PageTest, SynchronousPageRunsInline) {
  TestPage page(host, 0x2000001);
  page.OnSetActive();
  EXPECT_TRUE(host.threads.empty());
  EXPECT_TRUE(host.posted.empty());
  EXPECT_EQ(page.runs, 1);
  EXPECT_TRUE(page.Done());
  EXPECT_EQ(host.nextPresses, 0);  // no 0x2
}

TEST_F(PageTest, PageWithoutActionStartsDone) {
  TestPage page(host, 0x1000000);
  EXPECT_TRUE(page.Done());
  page.OnSetActive();
  EXPECT_EQ(page.OnWizardNext(), 0);
  EXPECT_EQ(page.runs, 0);
}

// Cancel of an interruptible page stays as it was: one disabled before the
// action must not come back enabled afterwards.
TEST_F(PageTest, InterruptibleActionLeavesCancelAlone) {
  host.enabled = kButtonNext;  // Cancel disabled before
  TestPage page(host, 0x1000001);
  page.OnSetActive();
  EXPECT_EQ(host.enableCalls.front(), std::make_pair(DWORD{0xFE}, false));
  Finish(page);
  EXPECT_EQ(host.enabled, kButtonNext);
  host.enabled = kButtonNext | kButtonCancel;
  TestPage second(host, 0x1000001);
  second.OnSetActive();
  EXPECT_EQ(host.enabled, kButtonCancel);  // Cancel usable while it runs
  Finish(second);
  EXPECT_EQ(host.enabled, kButtonNext | kButtonCancel);
}

TEST_F(PageTest, CancelQueriesWhileRunning) {
  TestPage hard(host, 0x303);
  hard.OnSetActive();
  EXPECT_FALSE(hard.OnQueryCancel());
  EXPECT_EQ(host.confirms, 0);
  EXPECT_TRUE(log.Has(u"CPageWizard::OnQueryCancel: Attempt to interrupt the uninterruptable Do."));
  EXPECT_EQ(AppState().exitCode, 1u);  // a cancel press marks the run as failed
  Finish(hard);
  EXPECT_TRUE(hard.OnQueryCancel());

  TestPage soft(host, 0x1000001);
  soft.OnSetActive();
  host.confirmAnswer = 2;
  EXPECT_FALSE(soft.OnQueryCancel());
  EXPECT_FALSE(soft.InterruptRequested());
  host.confirmAnswer = 1;
  EXPECT_FALSE(soft.OnQueryCancel());
  EXPECT_TRUE(soft.InterruptRequested());
  EXPECT_EQ(host.confirms, 2);
}

TEST_F(PageTest, SecondStartWhileRunningIsRefused) {
  TestPage page(host, 0x100);
  EXPECT_EQ(page.OnWizardNext(), -1);
  EXPECT_EQ(page.OnWizardNext(), -1);
  EXPECT_EQ(host.threads.size(), 1u);
  EXPECT_TRUE(log.Has(u"CPageWizard::Start: Attempt to start second instance of Do."));
}

TEST_F(PageTest, ThreadThatCannotStartCompletesWithTheError) {
  host.threadsFail = true;
  TestPage page(host, 0x303);
  page.OnSetActive();
  ASSERT_EQ(host.posted.size(), 1u);
  page.OnAppComplete(host.posted.front());
  EXPECT_FALSE(page.Running());
  EXPECT_EQ(host.ended, std::vector<int>{-1});  // the failure ends the wizard
}

struct CompletionRow {
  const char* label;
  DWORD code;
  DWORD enabledAfter;
  bool ended;
  DWORD exitCode;
};
void PrintTo(const CompletionRow& row, std::ostream* os) { *os << row.label; }

class CompletionRows : public PageTest, public ::testing::WithParamInterface<CompletionRow> {};

TEST_P(CompletionRows, Code) {
  host.enabled = kButtonCancel | kButtonNext | kButtonFinish | kButtonBack;
  TestPage page(host, 0x1);
  page.results = {GetParam().code};
  page.OnSetActive();
  Finish(page);
  EXPECT_EQ(host.enabled, GetParam().enabledAfter);
  EXPECT_EQ(!host.ended.empty(), GetParam().ended);
  EXPECT_EQ(AppState().exitCode, GetParam().exitCode);
  EXPECT_EQ(fakes.ui.boxes.size(), GetParam().ended ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CompletionRows,
    ::testing::Values(CompletionRow{"success", 0, 0x1B, false, 0},
                      CompletionRow{"failure already shown", kErrShown, 0x1B, false, 0},
                      CompletionRow{"settings only refused in recovery mode", kErrRecoverySettings,
                                    kButtonCancel | kButtonFinish, false, 0},
                      // Its box shows over the buttons still held, and the sheet
                      // ends without taking them back.
                      CompletionRow{"any other failure ends the wizard", 0x2000000A, 0, true, 0x2000000A}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(WizardButtons, Ids) {
  EXPECT_EQ(GetButtonId(kButtonCancel), 2u);
  EXPECT_EQ(GetButtonId(kButtonFinish), 0x3025u);
  EXPECT_EQ(GetButtonId(kButtonApply), 0x3021u);
  EXPECT_EQ(GetButtonId(kButtonNext), 0x3024u);
  EXPECT_EQ(GetButtonId(kButtonBack), 0x3023u);
  SetLastError(0);
  EXPECT_EQ(GetButtonId(0x3), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

}  // namespace
}  // namespace updater::test
