// The C interface and the communicator window on the test thread, with the
// fake card layer, the simulated modem on the in-memory line and virtual
// time: life cycle, guards, event delivery and the records that go with it,
// a card's arrival, start-up and departure, timers asked for on other
// threads, and the port's removal query.
#include "modem/Cx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "modem/CxLibrary.h"
#include "modem/SmsPdu.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/devices/FakeDeviceTree.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

constexpr HRESULT kNotInitialized = CxMakeLibraryError(CX_E_NOT_INITIALIZED);

struct Delivered {
  DWORD event;
  UINT_PTR parameter;
};
std::vector<Delivered> g_events;
std::vector<HRESULT> g_errors;

void OnEvent(DWORD event, UINT_PTR parameter) {
  g_events.push_back(Delivered{event, parameter});
  if (CommunicatorWindow::CarriesRecord(event)) CxFreeMemory(reinterpret_cast<LPVOID>(parameter));
}
void OnError(DWORD, HRESULT primary, HRESULT) { g_errors.push_back(primary); }

class CxInterfaceTest : public testing::Test {
 protected:
  CxInterfaceTest() {
    g_events.clear();
    g_errors.clear();
    CxUseCardLayerForTesting(&card_);
    sim_.AddScript(kStartUpScript);
  }
  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, Library().device, std::forward<Fn>(fn), baseline_);
  }
  ~CxInterfaceTest() override {
    Drive([] { return CxShutdown(); });
    CxUseCardLayerForTesting(nullptr);
  }
  void Pump() {
    Drive([] { return platform::windows::PumpUntilIdle(); });
  }
  std::vector<DWORD> Events() {
    std::vector<DWORD> events;
    for (const Delivered& d : g_events) events.push_back(d.event);
    return events;
  }
  // Initialises the library with a card present and brings it up.
  void CardUp(DWORD caps = CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing) {
    card_.SetCard(StartedCard(link_.Path(), 0x1000, caps));
    ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
    Pump();
    DeviceState state = DeviceStateNotFound;
    ASSERT_EQ(CxGetDeviceState(&state), S_OK);
    ASSERT_EQ(state, DeviceStateFound);
    ASSERT_EQ(Drive([] { return CxInitDevice(TRUE, 1000, FALSE); }), S_OK);
    Pump();
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("cx")};
  FakeCardLayer card_;
  // The library's device lives on from test to test.
  const std::uint64_t baseline_ = Library().device.BytesReceived();
};

TEST_F(CxInterfaceTest, CallsBeforeInitialize) {
  DeviceState state;
  BOOL flag = TRUE;
  WCHAR text[8];
  EXPECT_EQ(CxGetDeviceState(&state), kNotInitialized);
  EXPECT_EQ(CxGetSimState(reinterpret_cast<SimState*>(&state)), kNotInitialized);
  EXPECT_EQ(CxIsRemovable(reinterpret_cast<RemovabilityType*>(&state)), kNotInitialized);
  EXPECT_EQ(CxInitDevice(TRUE, 0, FALSE), kNotInitialized);
  EXPECT_EQ(CxGetDeviceName(text, 8), kNotInitialized) << "operations still to come are guarded too";
  EXPECT_EQ(CxIsSoftwareLedSupported(&flag), S_OK);
  EXPECT_EQ(flag, FALSE);
  EXPECT_EQ(CxIsValidChar(u'A', SmsCodingGsm7bit, 0), 1);
  EXPECT_EQ(CxGetCardInfo(nullptr), 55u) << "card detection's own codes pass through";
}

TEST_F(CxInterfaceTest, DynamicTcpWindowQueryRefusesNullPointer) {
  EXPECT_EQ(CxIsDynamicTcpWindowSizeAvailable(nullptr), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  BOOL available = TRUE;
  EXPECT_EQ(CxIsDynamicTcpWindowSizeAvailable(&available), S_OK);
  EXPECT_EQ(available, FALSE);
  EXPECT_EQ(CxEnableDynamicTcpWindowSizeHandling(TRUE), CxMakeLibraryError(CX_E_NOT_SUPPORTED));
}

// The drop a connection's monitor sees after a refused disconnect was not
// asked for (it posts its error); a connection that starts forgets any
// request left from before.
TEST_F(CxInterfaceTest, RefusedDisconnectAsksForNothing) {
  CardUp();
  Device& device = Library().device;
  ASSERT_EQ(device.GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_EQ(Drive([] { return CxDisconnect(); }), CxMakeLibraryError(CX_E_NOT_CONNECTED));
  EXPECT_FALSE(device.IsDisconnectRequested());

  device.SetDisconnectRequested(true);
  device.SetConnectionState(ConnectionStateConnecting, true);
  EXPECT_FALSE(device.IsDisconnectRequested());
  device.SetConnectionState(ConnectionStateDisconnected, true);
}

// A client that ends without CxShutdown, from a thread other than the
// window's: the device is stopped all the same.
TEST_F(CxInterfaceTest, ExitHookStopsTheDeviceFromAnyThread) {
  CardUp();
  Device& device = Library().device;
  ASSERT_EQ(device.GetDeviceState(), DeviceStateInitialized);
  std::thread ending([] { CxTeardownAtExit(); });
  ending.join();
  EXPECT_LT(device.GetDeviceState(), DeviceStateFound);
  EXPECT_EQ(device.Handle(), INVALID_HANDLE_VALUE) << "the port is closed";
  DeviceState state;
  EXPECT_EQ(CxGetDeviceState(&state), kNotInitialized);
  Library().window.Destroy();  // on its own thread, as the hook could not
}

// Runs after the library's exit hook (registered before the library is
// first used) and says whether the hook left the port closed.
void ReportPortAtExit() {
  std::fputs(Library().device.Handle() == INVALID_HANDLE_VALUE ? "port closed\n" : "port left open\n", stderr);
}

// A client with a card up whose main thread ends the process without
// CxShutdown: the thread's own objects (its message queue among them) are
// gone before the exit hooks run.
[[noreturn]] void EndWithoutShutdown() {
  std::atexit(&ReportPortAtExit);
  platform::time::VirtualTimeScope virtualTime;
  modemsim::AtModem sim;
  sim.AddScript(kStartUpScript);
  modemsim::MemoryLink link{sim, UniqueLinkName("cx-exit")};
  FakeCardLayer card;
  CxUseCardLayerForTesting(&card);
  card.SetCard(StartedCard(link.Path()));
  Device& device = Library().device;
  if (CxInitialize(nullptr, &OnEvent, &OnError) != S_OK) std::_Exit(2);
  DriveDevice(sim, device, [] { return platform::windows::PumpUntilIdle(); });
  if (DriveDevice(sim, device, [] { return CxInitDevice(TRUE, 1000, FALSE); }) != S_OK) std::_Exit(3);
  DriveDevice(sim, device, [] { return platform::windows::PumpUntilIdle(); });
  // A record posted to the window and never read: the hook's to free.
  Library().window.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
  if (device.Handle() == INVALID_HANDLE_VALUE) std::_Exit(4);
  std::exit(0);
}

TEST(CxExitHookTest, ClientEndingWithoutShutdownEndsCleanlyWithThePortClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the library unused
  EXPECT_EXIT(EndWithoutShutdown(), testing::ExitedWithCode(0), "port closed");
}

TEST_F(CxInterfaceTest, InitializeTwiceThenAgainAfterShutdown) {
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  const HWND window = FindWindowW(u"CorvexLibWindowClass", u"Corvex Library Communicator Window");
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  EXPECT_EQ(card_.initializeCalls, 1);
  WCHAR text[8];
  EXPECT_EQ(CxGetDeviceName(text, 8), CxMakeLibraryError(CX_E_DEVICE_NOT_READY)) << "no card yet";
  EXPECT_EQ(CxShutdown(), S_OK);
  EXPECT_EQ(card_.shutdownCalls, 1);
  EXPECT_EQ(Library().window.Window(), nullptr);
  EXPECT_TRUE(log_.Contains(u"Cx: Library has been shut down"));
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  EXPECT_EQ(card_.initializeCalls, 2) << "card detection is initialised and registered again";
  EXPECT_NE(card_.listener, nullptr);
}

TEST_F(CxInterfaceTest, FailedCardDetectionLeavesLibraryUninitialised) {
  card_.initializeResult = ERROR_ACCESS_DENIED;
  EXPECT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(log_.Contains(u"Cx: CommunicatorWindow::InitCardDetection(): Could not initialize Veskor (0x5)"));
  DeviceState state;
  EXPECT_EQ(CxGetDeviceState(&state), kNotInitialized);
  EXPECT_EQ(Library().window.Window(), nullptr);
  card_.initializeResult = 0;
  EXPECT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK) << "calling again retries";
}

TEST_F(CxInterfaceTest, EventRecordsReachCallbackOrAreFreed) {
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  Pump();
  g_events.clear();
  auto ussd = [] {
    auto* record = static_cast<CxUssdResult*>(XAlloc(sizeof(CxUssdResult)));
    *record = CxUssdResult{};
    return reinterpret_cast<UINT_PTR>(record);
  };
  // With a callback the record is the client's (OnEvent frees it).
  ASSERT_EQ(Library().window.PostEvent(EventUssdResultArrived, ussd()), S_OK);
  Pump();
  EXPECT_EQ(Events(), std::vector<DWORD>{EventUssdResultArrived});
  // Without one nobody takes it: the window frees it (a leak checker sees
  // the difference).
  CxSetCallbacks(nullptr, nullptr);
  ASSERT_EQ(Library().window.PostEvent(EventUssdResultArrived, ussd()), S_OK);
  ASSERT_EQ(Library().window.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED)), S_OK);
  Pump();
  EXPECT_EQ(g_events.size(), 1u);
  // Still queued at shutdown: drained and freed.
  CxSetCallbacks(&OnEvent, &OnError);
  ASSERT_EQ(Library().window.PostEvent(EventSmsStatusReportArrived,
                                       reinterpret_cast<UINT_PTR>(XAlloc(sizeof(CxSmsStatusReport)))),
            S_OK);
  ASSERT_EQ(Library().window.PostError(ErrorTypeRas, E_FAIL), S_OK);
  CxShutdown();
  EXPECT_EQ(g_events.size(), 1u);
  EXPECT_TRUE(g_errors.empty());
  // No window: the post fails and frees the record.
  EXPECT_EQ(Library().window.PostEvent(EventUssdResultArrived, ussd()), kNotInitialized);
}

TEST_F(CxInterfaceTest, CodecLinesReachTheProcessLog) {
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  const SMS::SmsPdu invalid(u"0", 0);
  EXPECT_EQ(invalid.type, CxSmsTypeInvalid);
  EXPECT_TRUE(log_.Contains(u"PDU is too short or has an odd length"));
  EXPECT_TRUE(log_.Contains(u"Invalid PDU detected!"));
}

TEST_F(CxInterfaceTest, ErrorReachesErrorCallback) {
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  ASSERT_EQ(Library().window.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED)), S_OK);
  Pump();
  EXPECT_EQ(g_errors, std::vector<HRESULT>{CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED)});
}

TEST_F(CxInterfaceTest, CardArrivesComesUpAndLeaves) {
  CardUp();
  DeviceState state;
  ASSERT_EQ(CxGetDeviceState(&state), S_OK);
  EXPECT_EQ(state, DeviceStateInitialized);
  NetworkState cs = NetworkStateUnknown;
  ASSERT_EQ(CxGetCsNetworkState(&cs), S_OK);
  EXPECT_EQ(cs, NetworkStateRegistered) << "the registration answer went through the window";
  SimState sim;
  ASSERT_EQ(CxGetSimState(&sim), S_OK);
  EXPECT_EQ(sim, SimStateInitialized);
  RemovabilityType removable = 0;
  EXPECT_EQ(CxIsRemovable(&removable), S_OK);
  EXPECT_EQ(removable, 1);

  g_events.clear();
  card_.SetNoCard();
  card_.Notify(VkEventReasonCardEvent);
  Pump();
  ASSERT_EQ(CxGetDeviceState(&state), S_OK);
  EXPECT_EQ(state, DeviceStateNotFound);
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events.back().event, static_cast<DWORD>(EventDeviceStateChanged));
  BOOL present = TRUE;
  ASSERT_EQ(CxIsDevicePresent(&present), S_OK);
  EXPECT_EQ(present, FALSE);
}

TEST_F(CxInterfaceTest, SinglePortCardIsBusyDuringDataConnection) {
  CardUp(CardDriverCapabilitiesPrimaryAppPort);
  Library().device.SetConnectionState(ConnectionStateConnected);
  RemovabilityType removable = 0;
  EXPECT_EQ(CxIsRemovable(&removable), CxMakeLibraryError(CX_E_PORT_BUSY));
  EXPECT_EQ(Drive([] { return CxInitDevice(TRUE, 0, FALSE); }), S_OK) << "an initialised device needs nothing";
  DeviceState state;
  EXPECT_EQ(CxGetDeviceState(&state), S_OK) << "cached states still answer";
  ConnectionState connection;
  EXPECT_EQ(CxGetConnectionState(&connection), S_OK);
  EXPECT_EQ(connection, ConnectionStateConnected);
  Library().device.SetConnectionState(ConnectionStateDisconnected);
}

// --- The window's own messages, through the real communicator window ---

TEST_F(CxInterfaceTest, ExtendedErrorsMessageRunsTheSetUpCommandsAgain) {
  CardUp();
  const std::size_t from = sim_.CommandLines().size();
  ASSERT_TRUE(PostMessageW(Library().window.Window(), WM_ENABLE_EX_ERRORS, 0, 0));
  Pump();
  const std::vector<std::string> all = sim_.CommandLines();
  const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"ATE0", "AT+CMEE=1", "AT+CGREG=1", "AT+CGREG?", "AT+CREG=1", "AT+CREG?",
                                            "AT_OCTI=1", "AT_OCTI?"}));
}

TEST_F(CxInterfaceTest, PortGoneMessageStopsTheDevice) {
  CardUp();
  ASSERT_TRUE(PostMessageW(Library().window.Window(), WM_PORT_GONE, 0, 0));
  Pump();
  DeviceState state = DeviceStateInitialized;
  ASSERT_EQ(CxGetDeviceState(&state), S_OK);
  EXPECT_LT(state, DeviceStateFound);
  EXPECT_EQ(Library().device.Handle(), INVALID_HANDLE_VALUE);
}

// Before a card is taken away on request, the holders of its open handles
// are asked: the library lets the port go, except for the fake removal some
// cards announce on their first insertion.
TEST_F(CxInterfaceTest, RemovalQueryOfThePortStopsTheDevice) {
  platform::devices::FakeDeviceTree tree;
  card_.fakeRemoval = TRUE;
  CardUp();
  ASSERT_EQ(tree.RequestHandleRemoval(), 1u);
  Pump();
  EXPECT_TRUE(log_.Contains(u"Cx: Fake card removal request has arrived, ignoring it..."));
  DeviceState state = DeviceStateNotFound;
  ASSERT_EQ(CxGetDeviceState(&state), S_OK);
  EXPECT_EQ(state, DeviceStateInitialized);

  card_.fakeRemoval = FALSE;
  ASSERT_EQ(tree.RequestHandleRemoval(), 1u);
  Pump();
  EXPECT_TRUE(log_.Contains(u"Cx: Card removal request has arrived, stopping..."));
  ASSERT_EQ(CxGetDeviceState(&state), S_OK);
  EXPECT_LT(state, DeviceStateFound);
  EXPECT_EQ(tree.RequestHandleRemoval(), 0u) << "the port's registration went with it";
}

// The caller's own command: its answer lines come back joined, its failure
// as it is.
TEST_F(CxInterfaceTest, RawCommandHandsBackTheAnswer) {
  CardUp();
  sim_.AddRow("AT+XLINES", "first|second|OK");
  WCHAR out[64];
  ASSERT_EQ(Drive([&] { return Library().device.GetPlatform().RawCommand(u"AT+XLINES", 3000, out, 64); }), S_OK);
  EXPECT_EQ(std::u16string(out), u"first\r\nsecond\r\n");
  sim_.AddRow("AT+XFAIL", "ERROR");
  EXPECT_EQ(Drive([&] { return Library().device.GetPlatform().RawCommand(u"AT+XFAIL", 3000, out, 64); }),
            CxMakeLibraryError(CX_E_MODEM_ERROR));
}

TEST_F(CxInterfaceTest, SignalStrengthIsAskedForOnceAndKeptWithoutAnEvent) {
  CardUp();
  sim_.WithState([](modemsim::ModemState& s) { s.network.rssi = 19; s.network.ber = 1; });
  Library().device.SetSignal(-1, -1, true);
  g_events.clear();
  INT value = 0;
  ASSERT_EQ(Drive([&] { return CxGetSignalStrength(&value, nullptr); }), S_OK);
  EXPECT_EQ(value, 19);
  EXPECT_EQ(sim_.CommandLines().back(), "AT+CSQ");
  const std::size_t sent = sim_.CommandLines().size();
  INT extended = 0;
  ASSERT_EQ(Drive([&] { return CxGetSignalStrength(&value, &extended); }), S_OK);
  EXPECT_EQ(value, 19);
  EXPECT_EQ(extended, 1);
  EXPECT_EQ(sim_.CommandLines().size(), sent) << "the kept pair answers";
  Pump();
  for (DWORD event : Events()) EXPECT_NE(event, EventSignalStrengthChanged);
  EXPECT_EQ(CxGetSignalStrength(nullptr, &extended), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
}

TEST_F(CxInterfaceTest, TechnologyReportOnReceiverThreadStartsCellTypePollingOnWindowThread) {
  sim_.AddScript("AT_OWCTI?  _OWCTI: 2|OK\n");
  CardUp();
  // The receiver thread re-derives; the timer and its first poll must come
  // on the window's thread.
  const std::size_t started = log_.Matching(u"Cx: 3G cell type polling has started").size();
  sim_.SendUnsolicited("_OSSYSI: 2");
  Drive([&] { return log_.WaitForCount(u"Cx: 3G cell type polling has started", started + 1); });
  ASSERT_TRUE(Library().window.IsTimerRunning(kCellTypeTimer));
  Pump();
  EXPECT_EQ(Library().device.Get3gCellType(), 2);
  bool polled = false;
  for (const std::string& line : sim_.CommandLines()) polled |= line == "AT_OWCTI?";
  EXPECT_TRUE(polled);
  // Back on GSM: polling stops, again asked for by the receiver.
  const std::size_t stopped = log_.Matching(u"Cx: 3G cell type polling has stopped").size();
  sim_.SendUnsolicited("_OSSYSI: 0");
  Drive([&] { return log_.WaitForCount(u"Cx: 3G cell type polling has stopped", stopped + 1); });
  EXPECT_FALSE(Library().window.IsTimerRunning(kCellTypeTimer));
  Pump();
}

TEST_F(CxInterfaceTest, ConnectionEndOnMonitorThreadStopsDataCallPollingOnWindowThread) {
  CardUp();
  Library().device.SetConnectionState(ConnectionStateConnected);
  Library().window.StartTimer(kDataCallTimer, false);
  std::thread monitor([] { Library().device.SetConnectionState(ConnectionStateDisconnected); });
  monitor.join();
  EXPECT_FALSE(Library().window.IsTimerRunning(kDataCallTimer));
  Pump();
  EXPECT_TRUE(log_.Contains(u"Cx: Data call state polling has stopped"));
}

}  // namespace
}  // namespace GSM
