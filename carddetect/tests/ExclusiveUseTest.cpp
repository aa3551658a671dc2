// Exclusive use between real processes: this test program starts itself
// again in a child role (a disabled test selected by filter), and the two
// meet through the library's named objects; test events of their own, named
// after the run, tell each side how far the other has got. Real time
// throughout, every wait bounded.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "carddetect/internal/ObjectNames.h"
#include "carddetect/internal/VkState.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/files/Files.h"
#include "platform/system/Shell.h"
#include "platform/threads/Threads.h"

namespace veskor::test {
namespace {

constexpr DWORD kStepLimitMs = 20000;  // real time; only ever reached on failure

std::u16string EnvText(const char16_t* name) {
  WCHAR buffer[256] = {};
  return GetEnvironmentVariableW(name, buffer, 256) > 0 ? std::u16string(buffer) : std::u16string();
}

// A test event shared by parent and child: manual reset, named after the run.
HANDLE Step(const std::u16string& tag, const char16_t* name) {
  return CreateEventW(nullptr, TRUE, FALSE, (u"VkTest_" + tag + u"_" + name).c_str());
}

bool Reached(HANDLE step) { return WaitForSingleObject(step, kStepLimitMs) == WAIT_OBJECT_0; }

class ExclusiveUseTest : public LibraryBench {
 protected:
  void SetUp() override {
    LibraryBench::SetUp();
    tag_ = Wide(UniqueTag());
    SetObjectNameSuffixForTesting(u"_" + tag_);
  }
  void TearDown() override {
    VkLeaveExclusiveMode();
    SetEvent(Step(tag_, u"quit"));
    LibraryBench::TearDown();
  }
  // Starts this program again in role `role`.
  void Launch(const char16_t* role, const char16_t* mode) {
    WCHAR self[1024] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, 1024), 0u);
    // The layer hands paths out with '\' while ShellExecuteW takes the file
    // as Linux names it.
    for (WCHAR* p = self; *p != 0; ++p) {
      if (*p == u'\\') *p = u'/';
    }
    SetEnvironmentVariableW(u"VK_TEST_TAG", tag_.c_str());
    SetEnvironmentVariableW(u"VK_TEST_MODE", mode);
    const std::u16string parameters =
        u"--gtest_also_run_disabled_tests --gtest_filter=ProcessChild.DISABLED_" + std::u16string(role);
    const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", self, parameters.c_str(), nullptr, SW_HIDE));
    ASSERT_GT(rc, 32);
  }
  std::u16string tag_;
};

// The connection manager takes the card; the updater asks for it, gets it once
// the other side has let go and acknowledged, and hands it back.
TEST_F(ExclusiveUseTest, SuspensionAcknowledgedHandsTheCardOverAndBack) {
  HANDLE ready = Step(tag_, u"ready");
  HANDLE suspended = Step(tag_, u"suspended");
  HANDLE resumed = Step(tag_, u"resumed");
  Launch(u"Holder", u"ack");
  ASSERT_TRUE(Reached(ready));
  ASSERT_EQ(VkEnterExclusiveMode(kStepLimitMs), ERROR_SUCCESS);
  EXPECT_TRUE(Reached(suspended));
  EXPECT_TRUE(VkIsExclusiveMode());
  // A third program asking now is refused.
  HANDLE third = Step(tag_, u"rc5023");
  Launch(u"Requester", u"");
  EXPECT_TRUE(Reached(third));
  EXPECT_EQ(VkLeaveExclusiveMode(), ERROR_SUCCESS);
  EXPECT_TRUE(Reached(resumed)) << "the holder checks its state after suspension and starts the card again";
}

// The other side does not acknowledge in time: 258, the request withdrawn;
// once it acknowledges it finds the mutex free and takes the card back.
TEST_F(ExclusiveUseTest, UnacknowledgedRequestTimesOut) {
  HANDLE ready = Step(tag_, u"ready");
  HANDLE suspended = Step(tag_, u"suspended");
  HANDLE ackNow = Step(tag_, u"acknow");
  HANDLE resumed = Step(tag_, u"resumed");
  Launch(u"Holder", u"noack");
  ASSERT_TRUE(Reached(ready));
  EXPECT_EQ(VkEnterExclusiveMode(1000), static_cast<VkResult>(WAIT_TIMEOUT));
  EXPECT_FALSE(VkIsExclusiveMode());
  EXPECT_TRUE(Reached(suspended)) << "the holder is suspended nevertheless";
  EXPECT_FALSE(VkIsForeignSuspensionPending()) << "the event was reset";
  SetEvent(ackNow);
  EXPECT_TRUE(Reached(resumed));
}

// While one program holds exclusive use a second gets 5023; when the holder
// dies without leaving, its mutex is abandoned and its event left set: the
// next program resets the stale event and takes the card.
TEST_F(ExclusiveUseTest, DeadHolderFreesTheMutex) {
  HANDLE holding = Step(tag_, u"holding");
  HANDLE die = Step(tag_, u"die");
  Launch(u"ExclusiveThenDie", u"");
  ASSERT_TRUE(Reached(holding));
  EXPECT_EQ(VkEnterExclusiveMode(200), static_cast<VkResult>(ERROR_INVALID_STATE));
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, SuspensionEventName().c_str());
  ASSERT_NE(event, nullptr);  // kept open so the event outlives the child
  HANDLE mutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());
  ASSERT_NE(mutex, nullptr);
  SetEvent(die);
  EXPECT_EQ(WaitForSingleObject(mutex, kStepLimitMs), WAIT_ABANDONED_0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the dead holder left its request standing";
  log_.Clear();
  // The mutex goes with the last handle, once the system has the dead child
  // reaped; until then its request still counts (bounded wait).
  const DWORD start = GetTickCount();
  while (VkIsForeignSuspensionPending() && GetTickCount() - start < kStepLimitMs) {
    std::this_thread::yield();
  }
  EXPECT_EQ(VkEnterExclusiveMode(1000), ERROR_SUCCESS);
  EXPECT_TRUE(log_.Has(u"Vk: Possibly the event stayed signalled due to a crash, resetting it..."));
  CloseHandle(event);
}

// The request is a manual-reset event whoever makes it: every look sees it
// and none consumes it, so no instance can miss a request another consumed.
TEST_F(ExclusiveUseTest, RequestStaysVisibleToEveryLook) {
  ASSERT_EQ(VkEnterExclusiveMode(1000), ERROR_SUCCESS);
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, SuspensionEventName().c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(VkIsForeignSuspensionPending());
  EXPECT_TRUE(VkIsForeignSuspensionPending());
  EXPECT_EQ(VkLeaveExclusiveMode(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

// In exclusive mode the program's own standing request reaches its listener
// when it is set to wait for one: the request is ignored, the card stays as
// it is and exclusive use goes on.
TEST_F(ExclusiveUseTest, ARequestSeenInExclusiveModeIsIgnored) {
  Tree();
  Start();
  ASSERT_EQ(VkEnterExclusiveMode(kStepLimitMs), ERROR_SUCCESS);
  const LONG before = State();
  VkSetListenerDutyWaitForSuspendAndMutex();
  SetTimer(nullptr, 0, 50, nullptr);
  const DWORD start = GetTickCount();
  while (!log_.Has(u"Vk: Suspension request has arrived but ignored in exclusive mode") &&
         GetTickCount() - start < kStepLimitMs) {
    WaitMessage();
    platform::windows::PumpUntilIdle();
  }
  EXPECT_TRUE(log_.Has(u"Vk: Suspension request has arrived but ignored in exclusive mode"));
  EXPECT_EQ(log_.Count(u"Vk: Suspension request has arrived"), 1) << "only the ignored one";
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(State(), before);
  EXPECT_NE(State(), CardStateSuspended);
  EXPECT_TRUE(VkIsExclusiveMode());
  EXPECT_EQ(VkLeaveExclusiveMode(), ERROR_SUCCESS);
}

// After a suspension the listener learns that the mutex is free, but the
// initialising thread takes it; the listener never keeps it, so once the
// library shuts down the mutex is free, not abandoned by a dead listener.
TEST_F(ExclusiveUseTest, ListenerNeverKeepsTheMutex) {
  Tree();
  Start();
  ASSERT_EQ(log_.Count(u"Vk: Exclusive mutex has been grabbed"), 1);
  ASSERT_EQ(VkAcknowledgeSuspension(), ERROR_SUCCESS);
  SetTimer(nullptr, 0, 50, nullptr);
  const DWORD start = GetTickCount();
  while (log_.Count(u"Vk: Exclusive mutex has been grabbed") < 2 && GetTickCount() - start < kStepLimitMs) {
    WaitMessage();
    platform::windows::PumpUntilIdle();
  }
  EXPECT_TRUE(log_.Has(u"Vk: Got access to the exclusive mutex, waking up from suspended mode"));
  EXPECT_TRUE(log_.Has(u"Vk: Checking actual state of the system after suspension..."));
  EXPECT_EQ(log_.Count(u"Vk: Exclusive mutex has been grabbed"), 2);
  ASSERT_EQ(VkShutdown(), ERROR_SUCCESS);
  DWORD taken = WAIT_FAILED;
  std::thread other([&] {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());
    taken = WaitForSingleObject(mutex, 0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  other.join();
  EXPECT_EQ(taken, WAIT_OBJECT_0);
}

// ---- Child roles -----------------------------------------------------------

class ProcessChild : public LibraryBench {
 protected:
  void SetUp() override {
    LibraryBench::SetUp();
    tag_ = EnvText(u"VK_TEST_TAG");
    mode_ = EnvText(u"VK_TEST_MODE");
    ASSERT_FALSE(tag_.empty()) << "a child role runs only when its parent starts it";
    SetObjectNameSuffixForTesting(u"_" + tag_);
  }
  std::u16string tag_;
  std::u16string mode_;
};

// The connection manager's side: uses the card, lets go when asked.
TEST_F(ProcessChild, DISABLED_Holder) {
  HANDLE ready = Step(tag_, u"ready");
  HANDLE suspended = Step(tag_, u"suspended");
  HANDLE ackNow = Step(tag_, u"acknow");
  HANDLE resumed = Step(tag_, u"resumed");
  HANDLE quit = Step(tag_, u"quit");
  Tree().Plug(Card2700());
  Start();
  SetTimer(nullptr, 0, 50, nullptr);  // wakes the loop to look at the steps
  bool wasSuspended = false;
  bool acknowledged = false;
  const DWORD start = GetTickCount();
  MSG msg;
  while (WaitForSingleObject(quit, 0) != WAIT_OBJECT_0 && GetTickCount() - start < 3 * kStepLimitMs &&
         GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
    const LONG state = State();
    if (state == CardStateStarted) {
      SetEvent(wasSuspended ? resumed : ready);
    }
    if (state == CardStateSuspended && !wasSuspended) {
      wasSuspended = true;
      SetEvent(suspended);
    }
    if (wasSuspended && !acknowledged && (mode_ == u"ack" || WaitForSingleObject(ackNow, 0) == WAIT_OBJECT_0)) {
      acknowledged = true;
      VkAcknowledgeSuspension();
    }
  }
}

// A second requester while the first holds exclusive use.
TEST_F(ProcessChild, DISABLED_Requester) {
  if (VkEnterExclusiveMode(200) == ERROR_INVALID_STATE) {
    SetEvent(Step(tag_, u"rc5023"));
  }
}

// Takes exclusive use and ends without leaving it.
TEST_F(ProcessChild, DISABLED_ExclusiveThenDie) {
  ASSERT_EQ(VkEnterExclusiveMode(1000), ERROR_SUCCESS);
  SetEvent(Step(tag_, u"holding"));
  WaitForSingleObject(Step(tag_, u"die"), 3 * kStepLimitMs);
}

}  // namespace
}  // namespace veskor::test
