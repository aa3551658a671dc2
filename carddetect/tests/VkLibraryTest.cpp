// The library over a fake device tree and virtual time: life cycle, the card
// record, the state machine and its timers, device and power events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "carddetect/internal/VkState.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/core/Faults.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/threads/Threads.h"

namespace veskor::test {
namespace {

using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;

TEST_F(LibraryTest, CallsBeforeInitialisation) {
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  EXPECT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_EQ(VkRegisterListener(nullptr, kListenerMessage), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_EQ(VkRegisterListenerCallback(nullptr), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_EQ(VkUnregisterListener(), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_EQ(VkShutdown(), ERROR_SUCCESS);
}

TEST_F(LibraryTest, WithoutCardNobodyIsToldButTheNewListener) {
  Tree();
  Start();
  EXPECT_EQ(Reasons(), (std::vector<DWORD>{VkEventReasonListenerRegistered}));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeWwanNicName;
  EXPECT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_DEV_NOT_EXIST));
  EXPECT_TRUE(log_.Has(u"Vk: Veskor v1.0 (Unicode static library, loglevel=1)"));
  EXPECT_TRUE(log_.Has(u"Vk: No supported card detected"));
  // A second initialisation does nothing, not even the banner.
  log_.Clear();
  EXPECT_EQ(VkInitialize(nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(log_.Has(u"Vk: Veskor"));
}

TEST_F(LibraryTest, CardPresentAtStartIsStartedByTheStateCheck) {
  Tree().Plug(Card2700());
  Start();
  EXPECT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.Model, 0x2700);
  EXPECT_EQ(std::u16string(info.ModemName), u"Wanderhawk Modem Interface");
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\COM8");
  EXPECT_EQ(std::u16string(info.DebugPortName), u"\\\\.\\COM9");
  EXPECT_EQ(std::u16string(info.WwanNicName), u"Wanderhawk Network Interface");
  EXPECT_EQ(std::u16string(info.WwanNicNetCfgInstanceId), u"{6B3A3E11-2C1D-4F0B-9A55-27000000C0DE}");
  EXPECT_EQ(std::u16string(info.DeviceInstanceId), u"USB\\VID_2A5D&PID_2700\\SN2700");
  // No reader below the card, and no NDIS port device serving: both flags go.
  EXPECT_EQ(info.cardDriverCapabilities & (CardDriverCapabilitiesSmartCardReader | CardDriverCapabilitiesWwanNdisPort),
            0u);
  EXPECT_NE(info.cardDriverCapabilities & CardDriverCapabilitiesModem, 0u);
}

struct SizeRow {
  DWORD size;
  VkResult connMgr;
  VkResult updater;
};

// Every size in each build, with the caller's buffer pre-filled so that bytes
// past the copy show.
TEST_F(LibraryTest, GetCardInfoSizeTable) {
  Tree().Plug(Card2700());
  Start();
  const SizeRow rows[] = {
      {0, 122, 122},       {1596, 0, 0},        {2636, 0, 0},        {3156, 0, 0},
      {3676, 0, 0},        {4196, 0, 0},        {4716, 0, 0},        {5000, 122, 122},
      {5240, 0, 0},        {5248, 0, 0},        {6288, 122, 0},      {7000, 122, 122},
  };
  for (const SizeRow& row : rows) {
    unsigned char buffer[sizeof(VkCardInfo) + 16];
    std::memset(buffer, 0xAB, sizeof buffer);
    auto* info = reinterpret_cast<VkCardInfo*>(buffer);
    info->cbSize = row.size;
#ifdef VK_UPDATER_BUILD
    const VkResult expected = row.updater;
#else
    const VkResult expected = row.connMgr;
#endif
    ASSERT_EQ(VkGetCardInfo(info), expected) << row.size;
    if (expected != 0) {
      EXPECT_EQ(info->cbSize, row.size) << "refused record stays untouched";
      EXPECT_EQ(buffer[8], 0xAB);
      continue;
    }
    EXPECT_EQ(info->cbSize, row.size);
    EXPECT_EQ(info->Model, 0x2700);
    for (std::size_t i = row.size; i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " of a " << row.size << "-byte copy";
    }
  }
  EXPECT_EQ(VkGetCardInfo(nullptr), static_cast<VkResult>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(LibraryTest, CardStartsOnlyWhenEverySubdeviceIsThere) {
  Tree();
  Start();
  const DEVINST card = Tree().Plug(Card2700(false));
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarting);
  RunFor(3000);  // three polling passes without the diagnostics port
  EXPECT_EQ(State(), CardStateStarting);
  ASSERT_NE(Tree().Plug(DiagnosticsPort(), card), 0u);
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_EQ(Reasons(), (std::vector<DWORD>{1, 4, 4}));
  // What the listener read when each message came: no card yet (55), then
  // the record of the state it was told about.
  EXPECT_EQ(listener_->states(), (std::vector<LONG>{-1, CardStateStarting, CardStateStarted}));
  EXPECT_TRUE(log_.Has(u"Vk: Polling timer stopped"));
}

TEST_F(LibraryTest, DetectionTimesOutAfter300Seconds) {
  Tree();
  Start();
  Tree().Plug(Card2700(false));
  PumpUntilIdle();
  ASSERT_EQ(State(), CardStateStarting);
  RunFor(299000);
  EXPECT_EQ(State(), CardStateStarting);
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_TRUE(log_.Has(u"Vk: Detection timed out, cancelling..."));
  EXPECT_TRUE(log_.Has(u"Vk: Polling timer stopped"));
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
  // Nothing runs any more: no polling line after the stop.
  log_.Clear();
  RunFor(5000);
  EXPECT_FALSE(log_.Has(u"Vk: polling timer event"));
}

TEST_F(LibraryTest, RemovalStopsTheCardAndReplugStartsItAgain) {
  const DEVINST card = Tree().Plug(Card2700());
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  ASSERT_TRUE(Tree().Unplug(card));
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeWwanNicName;
  EXPECT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_DEV_NOT_EXIST));
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
  Tree().Plug(Card2700());
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStarted);
}

TEST_F(LibraryTest, SubdeviceThatStopsWorkingWhileStartingStopsTheCardViaItsNode) {
  const DEVINST card = Tree().Plug(Card2700(false));
  Start();
  ASSERT_EQ(State(), CardStateStarting);
  ASSERT_TRUE(Tree().SetStarted(card, false, CM_PROB_FAILED_START));
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
}

TEST_F(LibraryTest, StandbyStopsTheCardAndWakeUpFindsItAgain) {
  const DEVINST card = Tree().Plug(Card2700());
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonStandby));
  // The card is replugged while the PC sleeps: arrivals are only logged.
  Tree().Unplug(card);
  Tree().Plug(Card2700());
  PumpUntilIdle();
  EXPECT_TRUE(log_.Has(u"Vk: ... device arrival event is ignored before complete system wake up"));
  EXPECT_EQ(State(), CardStateStopped);
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonWakeUp));
  EXPECT_TRUE(log_.Has(u"Vk: Checking actual state of the system after wake-up..."));
}

TEST_F(LibraryTest, WakeUpTimesOutAfter10Seconds) {
  Tree().Plug(Card2700(false));
  Start();
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  PumpUntilIdle();
  ASSERT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: Wakeup timeout timer started with 10000 msec timeout"));
  RunFor(9000);
  EXPECT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: Wakeup polling timer event"));
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonWakeUp));
  EXPECT_TRUE(log_.Has(u"Vk: Wakeup check timed out, cancelling..."));
}

TEST_F(LibraryTest, CallbackHearsOnTheInitialisingThreadAndStaysAfterShutdown) {
  static std::vector<DWORD> heard;
  static DWORD thread = 0;
  heard.clear();
  Tree();
  Start();
  ASSERT_EQ(VkRegisterListenerCallback([](DWORD reason) {
              heard.push_back(reason);
              thread = GetCurrentThreadId();
            }),
            ERROR_SUCCESS);
  EXPECT_EQ(heard, (std::vector<DWORD>{1}));
  Tree().Plug(Card2700());
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(heard, (std::vector<DWORD>{1, 4, 4}));
  EXPECT_EQ(thread, GetCurrentThreadId());
  ASSERT_EQ(VkShutdown(), ERROR_SUCCESS);
  ASSERT_EQ(VkInitialize(nullptr), ERROR_SUCCESS);
  PumpUntilIdle();
  // The state check at start-up finds the card and tells the callback that
  // outlived the shutdown, while the window listener is gone.
  EXPECT_EQ(heard.back(), static_cast<DWORD>(VkEventReasonInitialization));
  const std::size_t windowHeard = Reasons().size();
  PumpUntilIdle();
  EXPECT_EQ(Reasons().size(), windowHeard);
}

TEST_F(LibraryTest, UnregisteredWindowHearsNothingMore) {
  Tree();
  Start();
  ASSERT_EQ(VkUnregisterListener(), ERROR_SUCCESS);
  Tree().Plug(Card2700());
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_EQ(Reasons(), (std::vector<DWORD>{VkEventReasonListenerRegistered}));
}

TEST_F(LibraryTest, LeavingOrAcknowledgingWithoutExclusiveUseChangesNothing) {
  Tree().Plug(Card2700());
  Start();
  EXPECT_EQ(VkLeaveExclusiveMode(), ERROR_SUCCESS);
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_EQ(Reasons(), (std::vector<DWORD>{VkEventReasonListenerRegistered}));
}

TEST_F(LibraryTest, DestroyedListenerWindowIsNotToldAndNothingBreaks) {
  Tree();
  Start();
  listener_.reset();  // destroyed without unregistering
  Tree().Plug(Card2700());
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStarted);
}

// A step of the initialisation that fails: its error comes back, and the
// library is left not initialised with what the earlier steps made released
// (database, listener thread, window and the registrations made so far), so
// that the next initialisation starts afresh and works.
struct InitFailureRow {
  const char* label;
  platform::faults::Call call;
  unsigned nth;
  const char16_t* logged;  // null: the step logs nothing of its own
  bool threadStarted;      // the listener thread ran and must have been stopped
};

TEST_F(LibraryTest, FailedInitialisationReleasesWhatItMade) {
  using platform::faults::Call;
  const InitFailureRow rows[] = {
      {"listener thread's start event", Call::kCreateEvent, 1, nullptr, false},
      {"listener thread's wake event", Call::kCreateEvent, 2, nullptr, false},
      {"listener thread", Call::kCreateThread, 1, nullptr, false},
      {"window class", Call::kRegisterClass, 1,
       u"Vk: InitializeNotificationWindow(): Registering/creating notification window failed with 0x8.", true},
      {"window", Call::kCreateWindow, 1,
       u"Vk: InitializeNotificationWindow(): Registering/creating notification window failed with 0x8.", true},
      {"first registration", Call::kRegisterDeviceNotification, 1,
       u"Vk: InitializeNotificationWindow(): RegisterDeviceNotification for COM ports failed with 0x8.", true},
      {"fourth registration", Call::kRegisterDeviceNotification, 4,
       u"Vk: InitializeNotificationWindow(): RegisterDeviceNotification for USB devices failed with 0x8.", true},
      {"last registration", Call::kRegisterDeviceNotification, 6,
       u"Vk: InitializeNotificationWindow(): RegisterDeviceNotification for smart card readers failed with 0x8.",
       true},
  };
  const DEVINST card = Tree().Plug(Card2700());
  for (const InitFailureRow& row : rows) {
    SCOPED_TRACE(row.label);
    log_.Clear();
    platform::faults::FailNth(row.call, row.nth, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(VkInitialize(nullptr), static_cast<VkResult>(ERROR_NOT_ENOUGH_MEMORY));
    platform::faults::Reset();
    if (row.logged != nullptr) {
      EXPECT_TRUE(log_.Has(row.logged));
    }
    EXPECT_TRUE(log_.Has(u"Vk: Card information database released"));
    EXPECT_EQ(log_.Has(u"Vk: Notification window released"), row.threadStarted);
    EXPECT_EQ(log_.Has(u"Vk: Closing handle for listener thread"), row.threadStarted);
    EXPECT_FALSE(log_.Has(u"Vk: Checking actual state"));
    // Not initialised: no window and no registration left behind.
    VkCardInfo info{};
    info.cbSize = VkCardInfoSizeDriverVersionLS;
    EXPECT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_NOT_READY));
    EXPECT_EQ(VkRegisterListenerCallback(nullptr), static_cast<VkResult>(ERROR_NOT_READY));
    EXPECT_TRUE(platform::windows::GetThreadTopLevelWindows().empty());
    EXPECT_EQ(platform::devices::BroadcastPowerEvent(PBT_APMPOWERSTATUSCHANGE), 0u);
    PumpUntilIdle();
    // The next initialisation starts afresh: it finds the card and follows it.
    ASSERT_EQ(VkInitialize(nullptr), ERROR_SUCCESS);
    EXPECT_EQ(State(), CardStateStarted);
    ASSERT_EQ(VkShutdown(), ERROR_SUCCESS);
  }
  // The last round's library still hears of the card leaving.
  ASSERT_EQ(VkInitialize(nullptr), ERROR_SUCCESS);
  ASSERT_TRUE(Tree().Unplug(card));
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
}

// The card's main device interface goes away while its node stays (a driver
// that withdraws its interface): Windows tells the window with the link.
void SendInterfaceRemoval(const std::u16string& link) {
  std::vector<std::uint64_t> record((sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + link.size() * 2 + 7) / 8 + 1, 0);
  auto* removal = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
  removal->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (link.size() + 1) * 2);
  removal->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  removal->dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  std::copy(link.begin(), link.end(), removal->dbcc_name);
  HWND window;
  {
    LibraryEntry entry;
    window = Lib().window;
  }
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(removal));
}

TEST_F(LibraryTest, RemovedMainSymbolicLinkStopsTheCard) {
  struct Row {
    const char* label;
    bool withDiagnostics;  // without it the card stays Starting
    bool ownLink;          // the card's link (in other case), else another device's
    LONG before;
    LONG after;
  } rows[] = {
      {"started card, its own link", true, true, CardStateStarted, CardStateStopped},
      {"starting card, its own link", false, true, CardStateStarting, CardStateStopped},
      {"started card, another device's link", true, false, CardStateStarted, CardStateStarted},
  };
  Tree();
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const DEVINST card = Tree().Plug(Card2700(row.withDiagnostics));
    PumpUntilIdle();
    RunFor(1000);
    ASSERT_EQ(State(), row.before);
    std::u16string link;
    {
      LibraryEntry entry;
      link = Lib().card.symbolicLink;
    }
    ASSERT_FALSE(link.empty());
    for (char16_t& c : link) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    if (!row.ownLink) link.replace(link.find(u"sn2700"), 6, u"sn2701");
    const std::size_t told = Reasons().size();
    log_.Clear();
    SendInterfaceRemoval(link);
    PumpUntilIdle();
    EXPECT_EQ(State(), row.after);
    EXPECT_EQ(log_.Has(u"Vk: Symbolic link of the main device has been removed, resetting device state"),
              row.after == CardStateStopped);
    if (row.after == CardStateStopped) {
      ASSERT_EQ(Reasons().size(), told + 1);
      EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
    } else {
      EXPECT_EQ(Reasons().size(), told);
    }
    ASSERT_TRUE(Tree().Unplug(card));
    PumpUntilIdle();
  }
  // Without a card the same removal changes nothing and tells nobody.
  const std::size_t told = Reasons().size();
  SendInterfaceRemoval(u"\\\\?\\usb#vid_2a5d&pid_2700#sn2700#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(Reasons().size(), told);
}

// What a notification gives back, by mode and by who is there to hear it.
TEST_F(LibraryTest, NotificationResultsByMode) {
  static int called = 0;
  Tree();
  Start();
  ASSERT_EQ(VkRegisterListenerCallback([](DWORD) { ++called; }), ERROR_SUCCESS);
  struct Row {
    const char* label;
    int mode;
    bool windowGone;
    bool otherThread;
    DWORD result;
  } rows[] = {
      {"window only", 0, false, false, ERROR_SUCCESS},
      {"callback only", 1, false, false, ERROR_SUCCESS},
      {"both", 2, false, false, ERROR_SUCCESS},
      {"window only, window destroyed", 0, true, false, ERROR_INVALID_HANDLE},
      {"callback only, window destroyed", 1, true, false, ERROR_SUCCESS},
      {"both, window destroyed", 2, true, false, ERROR_INVALID_HANDLE},
      {"callback from another thread", 1, false, true, ERROR_SUCCESS},
  };
  for (const Row& row : rows) {
    if (row.windowGone) listener_.reset();
    DWORD result = 0xFFFF;
    if (row.otherThread) {
      std::thread([&] { result = VkSendNotification(row.mode, VkEventReasonCardEvent); }).join();
    } else {
      result = VkSendNotification(row.mode, VkEventReasonCardEvent);
    }
    EXPECT_EQ(result, row.result) << row.label;
    PumpUntilIdle();
    if (row.windowGone) {
      listener_ = std::make_unique<ListenerWindow>();
      ASSERT_EQ(VkRegisterListener(listener_->hwnd(), kListenerMessage), ERROR_SUCCESS);
    }
  }
  // Another thread with no notification window to post to: 21.
  HWND window;
  {
    LibraryEntry entry;
    window = Lib().window;
    Lib().window = nullptr;
  }
  DWORD result = 0;
  std::thread([&] { result = VkSendNotification(1, VkEventReasonCardEvent); }).join();
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_READY));
  {
    LibraryEntry entry;
    Lib().window = window;
  }
  EXPECT_GT(called, 0);
}

// A reader on another thread must always copy a whole record while the
// initialising thread starts and stops the card (one lock around every state
// change and the copy).
TEST_F(LibraryTest, ReaderOnAnotherThreadNeverSeesATornRecord) {
  Tree();
  Start();
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      VkCardInfo info{};
      info.cbSize = VkCardInfoSizeDriverVersionLS;
      if (VkGetCardInfo(&info) != ERROR_SUCCESS) continue;
      ++reads;
      const bool modemKnown = info.ModemName[0] != 0;
      if (info.State == CardStateStarted &&
          (info.Model != 0x2700 || !modemKnown || info.DebugPortName[0] == 0)) {
        ++torn;
      }
      if (info.Model == 0 && (modemKnown || info.DevNode != 0)) ++torn;
    }
  });
  for (int round = 0; round < 30; ++round) {
    const DEVINST card = Tree().Plug(Card2700());
    PumpUntilIdle();
    RunFor(1000);
    // The reader copies the started card at least once in each round: on a
    // busy machine the rounds could otherwise all pass before it is scheduled.
    // A reader that never gets a record (every copy failing) fails the test
    // instead of holding it forever.
    const int seen = reads.load();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reads.load() == seen && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    Tree().Unplug(card);
    PumpUntilIdle();
    if (reads.load() == seen) {
      ADD_FAILURE() << "the reader copied no record in round " << round;
      break;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

// Another program's suspension request, as its listener thread sees it.
TEST_F(LibraryTest, SuspendedRecordAndDeviceEventsIgnored) {
  Tree().Plug(Card2700());
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  HANDLE foreignMutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());  // a requester waits on it
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, SuspensionEventName().c_str());
  ASSERT_NE(event, nullptr);
  SetEvent(event);
  // The listener thread enters Suspended and posts to the window: this
  // thread waits for that message to arrive.
  const std::size_t before = Reasons().size();
  platform::windows::PumpUntilIdle();
  while (Reasons().size() == before) {
    WaitMessage();
    platform::windows::PumpUntilIdle();
  }
  ASSERT_EQ(State(), CardStateSuspended);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.State, CardStateSuspended);
  EXPECT_EQ(info.Model, 0);
  EXPECT_EQ(info.ModemName[0], 0);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
  log_.Clear();
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  Tree().Plug(Card2700(true, u"OTHER"));
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateSuspended);
  EXPECT_FALSE(log_.Has(u"Vk: WM_DEVICECHANGE"));
  EXPECT_FALSE(log_.Has(u"Vk: WM_POWERBROADCAST"));
  // The event is still set: looking at it did not consume the request.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  CloseHandle(event);
  CloseHandle(foreignMutex);
}

// Model 0x100, an old PC card whose modem and application port are detected
// on device events ("0x2,0x2": modem interface arrivals), not by polling.
TEST_F(PtyAppPortTest, EventBasedCardStartsOnTheModemArrival) {
  using platform::devices::DeviceSpec;
  const DEVINST card = Tree().Plug(DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC100-A1B2\\1", GUID_DEVCLASS_MODEM));
  Start();
  ASSERT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: Modem detection method is set to ModemDetMethodDefaultEventBased, insertion event mask=0x2"));
  EXPECT_FALSE(log_.Has(u"Vk: Polling timer started"));
  DeviceSpec port = DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC100-A1B2\\PORT", GUID_DEVCLASS_PORTS);
  port.friendlyName = u"Wanderhawk GlobeCard Application Port (COM8)";
  port.portName = u"COM8";
  port.interfaceClasses = {GUID_DEVINTERFACE_COMPORT};
  ASSERT_NE(Tree().Plug(port, card), 0u);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarting) << "a COM port arrival is not in the card's event mask";
  DeviceSpec modem = DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC100-A1B2\\MODEM", GUID_DEVCLASS_MODEM);
  modem.friendlyName = u"Wanderhawk GlobeCard Modem";
  modem.portName = u"COM7";
  modem.interfaceClasses = {GUID_DEVINTERFACE_MODEM};
  ASSERT_NE(Tree().Plug(modem, card), 0u);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_TRUE(log_.Has(u"Vk: Final port could be opened successfully"));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\COM8");
  EXPECT_EQ(std::u16string(info.ModemName), u"Wanderhawk GlobeCard Modem");
}

#ifndef VK_UPDATER_BUILD
// The port-gone notice names a COM port by number; the record keeps the
// application port as a device path. The two must be compared as port names.
TEST_F(LibraryTest, ApplicationPortGoneStopsTheCard) {
  Tree().Plug(Card2700());
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  VkPostCeDeviceChanged(9, FALSE);  // another port
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
  VkPostCeDeviceChanged(8, FALSE);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_TRUE(log_.Has(u"Vk: Application port has been removed"));
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
  VkPostCeDeviceChanged(8, TRUE);
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
}
#endif

#ifdef VK_UPDATER_BUILD
TEST_F(LibraryTest, OnWindows7TheShippedDatabaseHasNoGenericMobileBroadbandCard) {
  platform::SetSimulatedWindowsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
  Tree();
  Start();
  EXPECT_TRUE(log_.Has(u"Vk: Mobile Broadband detection successfully initialized without third-party support"));
  EXPECT_EQ(State(), CardStateStopped);
}
#endif

}  // namespace
}  // namespace veskor::test
