// SIGTERM, SIGHUP and SIGINT reach the user-interface thread's top-level
// windows as the end of the session.
#include <signal.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/windows/SessionEnd.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using platform::windows::EndSessionOnStopSignals;
using platform::windows::PumpUntilIdle;
using platform::windows::StopEndSessionOnStopSignals;

// Counts the recorded messages with this number, so a test can tell "exactly once" from "at least
// once".
int Count(const std::vector<testwin::Seen>& seen, UINT msg) {
  int n = 0;
  for (const auto& s : seen) n += s.msg == msg ? 1 : 0;
  return n;
}

// The parameter is the signal number. A fatal failure in SetUp skips the test body, while TearDown
// still runs and undoes the installation.
class SessionEnd : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(EndSessionOnStopSignals()); }
  void TearDown() override { StopEndSessionOnStopSignals(); }
};

TEST_P(SessionEnd, EachTopLevelWindowIsAskedAndThenTold) {
  testwin::TestWindow first(nullptr, u"first");
  testwin::TestWindow second(nullptr, u"second");
  // TestWindow passes style 0, so this window hangs on first through the parent argument, without
  // WS_CHILD.
  testwin::TestWindow child(first.hwnd(), u"child");
  // raise() signals the calling thread, which blocks the signal: it waits
  // for the loop's descriptor.
  ASSERT_EQ(raise(GetParam()), 0);
  PumpUntilIdle();
  for (auto* window : {&first, &second}) {
    // Both session messages lie below WM_USER, so Messages would drop them without true.
    auto seen = window->Messages(true);
    EXPECT_EQ(Count(seen, WM_QUERYENDSESSION), 1);
    // The loop below checks just what it finds; without this count a missing message would pass.
    ASSERT_EQ(Count(seen, WM_ENDSESSION), 1);
    for (const auto& s : seen) {
      if (s.msg == WM_ENDSESSION) {
        EXPECT_EQ(s.wParam, static_cast<WPARAM>(TRUE));
      }
      if (s.msg == WM_QUERYENDSESSION) {
        EXPECT_EQ(s.lParam, static_cast<LPARAM>(ENDSESSION_CLOSEAPP));
      }
    }
  }
  EXPECT_EQ(Count(child.Messages(true), WM_QUERYENDSESSION), 0) << "child windows are not asked";
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           // SIGINT is the fallback name, so a fourth signal needs its own branch
                           // or two tests would share a name.
                           return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGHUP ? "SIGHUP" : "SIGINT");
                         });

// Runs once, outside the parameter list, so GetParam must not be called here.
TEST_F(SessionEnd, AWindowThatRefusesKeepsTheSessionGoing) {
  testwin::TestWindow refusing(nullptr, u"refusing");
  refusing.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // An engaged 0 is the refusal; nullopt would leave the answer to DefWindowProcW.
    if (msg == WM_QUERYENDSESSION) return 0;
    return std::nullopt;
  });
  ASSERT_EQ(raise(SIGTERM), 0);
  PumpUntilIdle();
  EXPECT_EQ(Count(refusing.Messages(true), WM_QUERYENDSESSION), 1);
  EXPECT_EQ(Count(refusing.Messages(true), WM_ENDSESSION), 0);
}

}  // namespace
