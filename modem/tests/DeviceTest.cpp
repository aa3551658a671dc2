// The device object over the in-memory line against the simulated modem, in
// virtual time, with a recording card layer and communicator: card events,
// the reset's event batch, standby and wake-up, suspension, port loss, the
// choice of connection, the guards, and the unsolicited results.
#include "modem/Device.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>

#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

// Expected result for a device that can't serve a command: the port lost in mid-command, a state
// below Found, or a device going down when kPortUp is among the checks.
constexpr HRESULT kNotReady = CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
// Tests compare the posted events with this list for equality, so a missing, extra, repeated or
// reordered event fails. The same list is expected from bringing the card up, waking up, a batched
// reset and a failed initialization, so a change to the reset's event order has to be made here
// too.
const std::vector<DWORD> kResetBatch = {3, 4, 5, 6, 7, 1, 8, 9, 18, 16, 0};

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character of a label becomes an underscore: "2G cell type 3 on GPRS" gives
// 2G_cell_type_3_on_GPRS. Labels within one suite must still differ after this, because duplicate
// names are rejected.
std::string RowName(const char* label) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char other than EOF.
  for (const char* p = label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Fixture in which nothing reaches the device until a test raises a card event. A test therefore
// first arranges the card, the connections and the script, then calls CardEvent, and often clears
// the communicator so that later checks see just the posts of the step under test.
class DeviceTest : public testing::Test {
 protected:
  // The body runs after all members are built, so the link's path is already known. Tests that
  // need another card replace this one before their first event.
  DeviceTest() { card_.SetCard(StartedCard(link_.Path())); }
  ~DeviceTest() override {
    // The log is printed just for failed tests. The members are still alive in the destructor's
    // body, so the captured lines can be read here.
    if (HasFailure()) {
      for (const std::u16string& line : log_.Lines()) std::printf("log: %s\n", ToUtf8(line).c_str());
    }
  }
  static std::string ToUtf8(const std::u16string& text) {
    std::string out;
    // Works on UTF-16 code units, so a character outside ASCII prints as one question mark, or as
    // two if it is a surrogate pair. That is enough for a diagnostic dump.
    for (char16_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
    return out;
  }

  // A card event, handled as the communicator window would.
  void CardEvent(DWORD reason) {
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(reason); });
  }
  // Replaces the device's three connections with recorders that write to one shared call list.
  // Call it before the card event, since bringing the card up is what picks and initializes a
  // connection.
  void UseRecordingConnections() {
    auto ras = std::make_unique<RecordingConnection>(Connection::Kind::kRas, calls_);
    auto ndis = std::make_unique<RecordingConnection>(Connection::Kind::kNdis, calls_);
    auto bcm = std::make_unique<RecordingConnection>(Connection::Kind::kBroadcomNdis, calls_);
    // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
    // empty.
    ndis_ = ndis.get();
    device_.SetConnections(std::move(ras), std::move(ndis), std::move(bcm));
  }

  // Members are built in this order and destroyed in reverse. The log comes first so that it
  // captures the construction and destruction of everything after it.
  LogCapture log_;
  // Declared ahead of the simulator, link and device so that virtual time is in force for their
  // whole lifetime.
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  // Built on sim_, so it must follow it.
  modemsim::MemoryLink link_{sim_, UniqueLinkName("device")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  // Shared by the recording connections, which the device owns once they are installed. It is
  // declared before device_ so that it outlives them.
  std::vector<std::string> calls_;
  // Not owned, and null until UseRecordingConnections has run. It stays valid as long as the
  // device keeps that connection.
  RecordingConnection* ndis_ = nullptr;
  // Last, so that it is destroyed first, while the communicator, card layer and link it works with
  // still exist.
  TestDevice device_{communicator_, card_};
};

TEST_F(DeviceTest, EventBeforeInitializationChangesNothing) {
  // The next test sends the same event with this flag left alone and gets the full batch, so the
  // flag alone accounts for the silence here.
  communicator_.initialized = false;
  CardEvent(VkEventReasonListenerRegistered);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
  EXPECT_TRUE(communicator_.Posts().empty());
}

TEST_F(DeviceTest, ListenerRegisteredBringsCardUpWithOneBatch) {
  CardEvent(VkEventReasonListenerRegistered);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  EXPECT_TRUE(device_.IsPresent());
  // Equality, not containment: coming up must post the batch once, with no extra device state
  // event before or after it.
  EXPECT_EQ(communicator_.Events(), kResetBatch);
  EXPECT_TRUE(log_.Contains(u"Cx: ********** CARD DETECTED: Wanderhawk 1000 **********"));
}

TEST_F(DeviceTest, ARefusedPortIsToldWithTheDeviceStateEvenWhenTheStateStays) {
  // A starting card leaves the device Searching, which gives a baseline state that the refusal
  // below doesn't alter.
  card_.SetCardState(CardStateStarting);
  CardEvent(VkEventReasonCardEvent);
  ASSERT_EQ(device_.GetDeviceState(), DeviceStateSearching);
  EXPECT_FALSE(device_.IsPortDenied());
  // Card detection finds the port refused to this user: still Searching.
  communicator_.Clear();
  // The card state stays Starting, so the single event expected below can come only from the
  // change of the refusal flag.
  card_.portDenied = true;
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateSearching);
  EXPECT_TRUE(device_.IsPortDenied());
  EXPECT_EQ(communicator_.Events(), std::vector<DWORD>{EventDeviceStateChanged});
  // Nothing new: nothing posted.
  communicator_.Clear();
  CardEvent(VkEventReasonCardEvent);
  EXPECT_TRUE(communicator_.Events().empty());
  // The port opens and the card starts.
  card_.portDenied = false;
  card_.SetCardState(CardStateStarted);
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  EXPECT_FALSE(device_.IsPortDenied());
}

TEST_F(DeviceTest, ResetInBatchPostsEventsInOrderEndingWithDeviceState) {
  CardEvent(VkEventReasonCardEvent);
  ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
  communicator_.Clear();
  // The second argument selects the batch: with true the whole list is posted, with false, as in
  // the next test, just what the reset changed.
  device_.Reset(false, true);
  EXPECT_EQ(communicator_.Events(), kResetBatch);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
}

TEST_F(DeviceTest, ResetOutsideBatchPostsOnlyChanges) {
  CardEvent(VkEventReasonCardEvent);
  // Gives the reset something to undo. Without a registered state there would be no
  // circuit-switched change to lead the events.
  device_.SetCsState(NetworkStateRegistered);
  communicator_.Clear();
  device_.Reset(false, false);
  // The circuit-switched state and the signal it had made unknown went back;
  // the device state last.
  const std::vector<DWORD> events = communicator_.Events();
  // Must be an ASSERT, because front and back on an empty vector are undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), static_cast<DWORD>(EventCsNetworkStateChanged));
  EXPECT_EQ(events.back(), static_cast<DWORD>(EventDeviceStateChanged));
}

TEST_F(DeviceTest, StandbyReleasesPortAndWakeUpRestoresItInOneBatch) {
  CardEvent(VkEventReasonListenerRegistered);
  ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
  // The card layer changes before the event is raised, because the event carries only a reason and
  // the device gets the card's state from the card layer.
  card_.SetCardState(CardStateStopped);
  CardEvent(VkEventReasonStandby);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
  EXPECT_FALSE(device_.IsRunning());
  EXPECT_TRUE(device_.IsPresent()) << "a card that was there before standby still counts as present";
  // Shows that standby takes the device down through Exit with forced disconnection.
  EXPECT_TRUE(log_.Contains(u"Cx: Device::Exit request arrived, force disconnection: 1"));

  // Drops the posts of the first start and of standby, so that the comparison below covers the
  // wake-up alone.
  communicator_.Clear();
  card_.SetCardState(CardStateStarted);
  CardEvent(VkEventReasonWakeUp);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  EXPECT_TRUE(device_.IsRunning());
  EXPECT_EQ(communicator_.Events(), kResetBatch);
}

TEST_F(DeviceTest, SuspensionTakesDeviceDownThenAcknowledges) {
  CardEvent(VkEventReasonCardEvent);
  // Samples the device state at the moment of the acknowledgement, which is how the order becomes
  // visible. Had the device acknowledged first, the recorded value would be DeviceStateFound.
  card_.observeAtAck = [&] { return static_cast<INT>(device_.GetDeviceState()); };
  card_.SetCardState(CardStateSuspended);
  CardEvent(VkEventReasonSuspension);
  // A list of one element also proves that the suspension was acknowledged exactly once.
  EXPECT_EQ(card_.acknowledgements, std::vector<INT>{DeviceStateNotFound});
  EXPECT_FALSE(device_.IsRunning());
}

TEST_F(DeviceTest, CardWithoutApplicationPortIsIgnored) {
  // The card is started and lacks just the primary application port bit, so its state can't be the
  // reason it is ignored.
  card_.SetCard(StartedCard(link_.Path(), 0x1000, CardDriverCapabilitiesMultiplexing));
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
  EXPECT_TRUE(log_.Contains(u"Cx: There is a device detected but it does not have an application port, ignoring it..."));
}

TEST_F(DeviceTest, StartingCardIsSearchedAndGoneCardIsNotFound) {
  VkCardInfo starting = StartedCard(link_.Path());
  starting.State = CardStateStarting;
  card_.SetCard(starting);
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateSearching);
  // Unlike standby, where a card seen before still counts as present, a card that is really gone
  // clears IsPresent as well.
  card_.SetNoCard();
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
  EXPECT_FALSE(device_.IsPresent());
  EXPECT_FALSE(log_.Contains(u"VkGetCardInfo failed")) << "no card is not an error";
}

TEST_F(DeviceTest, SecondInitAndExitOfAbsentDeviceAreIgnored) {
  CardEvent(VkEventReasonCardEvent);
  // A repeated Init returns success and leaves a log line, so the caller can't tell from the
  // result that nothing was done.
  EXPECT_EQ(device_.Init(false), S_OK);
  EXPECT_TRUE(log_.Contains(u"Cx: Device::Init(): Card has already been initialized, ignoring init request.."));
  device_.Exit(true);
  // The first Exit took the device down, so this one finds nothing initialized and just logs.
  device_.Exit(true);
  EXPECT_TRUE(log_.Contains(u"Cx: Device::Exit(): Card is not initialized, ignoring exit request.."));
}

TEST_F(DeviceTest, PortLossDuringCommandFailsItAndTakesDeviceDown) {
  // The modem stays silent on this command, so it is still waiting for its answer when the link
  // drops.
  sim_.AddScript("AT+CSQ  @silence\n");
  CardEvent(VkEventReasonCardEvent);
  communicator_.Clear();
  // No pause before the command, so virtual time may stand still: the
  // command's wait for its answer is then the only timed wait.
  device_.SetCommandPause(0);
  // The command blocks until its final result, so it runs on a second thread while this one cuts
  // the link. CodeOf turns the failure into an HRESULT that the future hands back.
  auto command = std::async(std::launch::async, [&] {
    return CodeOf([&] {
      device_.Append(u"AT+CSQ").Send();
      device_.WaitForFinalResult();
    });
  });
  // Two steps make the moment of the cut certain: the modem has received the line, then one timed
  // waiter exists, which is the command's wait for its answer. Cutting earlier could fail the
  // sending instead of the waiting.
  ASSERT_TRUE(sim_.WaitForCommandLines(1, 5s));
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 5s));
  link_.Disconnect();
  // Blocks until the command thread has its result, so the checks below don't race with it.
  const HRESULT result = command.get();
  EXPECT_EQ(result, kNotReady);
  ASSERT_TRUE(communicator_.WaitForPosts(1));
  EXPECT_EQ(communicator_.Posts().back().message, WM_PORT_GONE);
  // The card stops counting as present on the port loss itself, before Exit runs.
  EXPECT_FALSE(device_.IsPresent());
  // The communicator window runs Exit on the client's thread.
  device_.Exit(true);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
}

// --- Choice of the data connection ---

struct ConnectionRow {
  // Used both for the printed value and, through RowName, for the test's name.
  const char* label;
  LONG model;
  LONG stackType;
  // Added to the primary application port bit by the test, so rows list just the adapter bits.
  DWORD caps;
  Connection::Kind expected;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the row as
// raw bytes.
void PrintTo(const ConnectionRow& row, std::ostream* os) { *os << row.label; }

class ConnectionChoiceTest : public DeviceTest, public testing::WithParamInterface<ConnectionRow> {};

TEST_P(ConnectionChoiceTest, PicksConnectionAndInitialisesIt) {
  const ConnectionRow& row = GetParam();
  UseRecordingConnections();
  VkCardInfo info = StartedCard(link_.Path(), row.model, CardDriverCapabilitiesPrimaryAppPort | row.caps);
  info.StackType = row.stackType;
  card_.SetCard(info);
  CardEvent(VkEventReasonCardEvent);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  EXPECT_EQ(device_.ActiveConnection().GetKind(), row.expected);
  // The three recorders share one list, so a size of 1 also shows that the connections not chosen
  // were left untouched.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_NE(calls_[0].find(".Init"), std::string::npos);
}

// The adapter bit counts differently by model: with stack type 0, an NDIS port gives kNdis on
// 0x1000 but kRas on 0x8000, and a WWAN adapter gives the reverse. The first two rows differ only
// in stack type, where 3 turns kNdis into kBroadcomNdis.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectionChoiceTest,
    testing::Values(ConnectionRow{"Broadcom stack", 0x1000, 3, CardDriverCapabilitiesWwanNdisPort,
                                  Connection::Kind::kBroadcomNdis},
                    ConnectionRow{"own card with NDIS port", 0x1000, 0, CardDriverCapabilitiesWwanNdisPort,
                                  Connection::Kind::kNdis},
                    ConnectionRow{"own card with only a WWAN adapter dials", 0x1000, 0, CardDriverCapabilitiesWwanNic,
                                  Connection::Kind::kRas},
                    ConnectionRow{"module with WWAN adapter", 0x8000, 0, CardDriverCapabilitiesWwanNic,
                                  Connection::Kind::kNdis},
                    ConnectionRow{"module with only an NDIS port dials", 0x8000, 0, CardDriverCapabilitiesWwanNdisPort,
                                  Connection::Kind::kRas},
                    ConnectionRow{"card without adapter dials", 0x1000, 0, 0, Connection::Kind::kRas}),
    [](const testing::TestParamInfo<ConnectionRow>& info) { return RowName(info.param.label); });

TEST_F(DeviceTest, FailedConnectionClosesPortAndResetsInBatch) {
  UseRecordingConnections();
  // ndis_ is set by the call above, so the order matters. The card's NDIS port bit below makes the
  // device choose this connection, and E_FAIL is the 0x80004005 in the expected log line.
  ndis_->initResult = E_FAIL;
  card_.SetCard(StartedCard(link_.Path(), 0x1000,
                            CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesWwanNdisPort));
  CardEvent(VkEventReasonListenerRegistered);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateNotFound);
  EXPECT_FALSE(device_.IsRunning());
  EXPECT_TRUE(log_.Contains(u"Cx: Device::Init(): Could not initialize data device (0x80004005)"));
  // The failed attempt posts the same single batch as a successful start, so listeners tell the
  // two apart by the device state and not by the events.
  EXPECT_EQ(communicator_.Events(), kResetBatch);
}

TEST_F(DeviceTest, ConnectionStateFromMonitorThreadStopsPollingThroughCommunicator) {
  UseRecordingConnections();
  CardEvent(VkEventReasonCardEvent);
  // Connected first, so that the later Disconnected is a real change of state.
  device_.SetConnectionState(ConnectionStateConnected);
  // Started by hand, so that there is a running timer for the disconnection to stop.
  communicator_.StartTimer(kDataCallTimer, false);
  std::thread monitor([&] { device_.SetConnectionState(ConnectionStateDisconnected); });
  // After the join the state change has returned, so the timer can be checked without waiting.
  monitor.join();
  EXPECT_FALSE(communicator_.IsTimerRunning(kDataCallTimer));
  EXPECT_TRUE(log_.Contains(u"Cx: Data call state polling has stopped"));
}

// --- Guards ---

constexpr unsigned kOperationChecks = Device::kNotExiting | Device::kInitialized | Device::kPortFree;

struct GuardRow {
  const char* label;
  DeviceState state;
  // Passed on unchanged, unlike the connection rows, so a row has to name the primary application
  // port itself.
  DWORD caps;
  ConnectionState connection;
  HRESULT expected;
  // The defaults on the last two fields let a row end after expected and still get DeviceGuard's
  // checks on a device that isn't going down.
  unsigned checks = kOperationChecks;  // DeviceGuard's
  bool goingDown = false;
};
void PrintTo(const GuardRow& row, std::ostream* os) { *os << row.label; }

class GuardTest : public DeviceTest, public testing::WithParamInterface<GuardRow> {};

TEST_P(GuardTest, RefusesInOrder) {
  const GuardRow& row = GetParam();
  VkCardInfo info = StartedCard(link_.Path(), 0x1000, row.caps);
  info.State = CardStateStarting;  // card information without opening the port
  card_.SetCard(info);
  CardEvent(VkEventReasonCardEvent);
  // State, connection and going-down flag are forced after the card event, because the event sets
  // the device state itself and would overwrite the row's value.
  device_.SetDeviceState(row.state);
  device_.SetConnectionState(row.connection);
  device_.SetGoingDown(row.goingDown);
  EXPECT_EQ(device_.Guard(row.checks), row.expected);
  // DeviceGuard takes no mask, so it can be compared only in rows that use its own set of checks.
  if (row.checks == kOperationChecks) {
    EXPECT_EQ(device_.DeviceGuard(), row.expected);
  }
  // Puts the flag back so that the device isn't torn down while marked as going down.
  device_.SetGoingDown(false);
}

constexpr DWORD kSinglePort = CardDriverCapabilitiesPrimaryAppPort;
// The multiplexing bit decides whether a data connection occupies the port: in state Initialized
// and connected, one port gives CX_E_PORT_BUSY and two ports give S_OK.
constexpr DWORD kTwoPorts = CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing;
// Rows that break two rules at once fix the order of refusal: a state below Found comes first and
// needs no check bit, then not initialized, then port busy, then going down. For example, a
// connected single-port card in state Found reports not initialized, not port busy.
INSTANTIATE_TEST_SUITE_P(
    Rows, GuardTest,
    testing::Values(
        GuardRow{"not found", DeviceStateNotFound, kTwoPorts, ConnectionStateDisconnected, kNotReady},
        GuardRow{"searching", DeviceStateSearching, kTwoPorts, ConnectionStateDisconnected, kNotReady},
        GuardRow{"found", DeviceStateFound, kTwoPorts, ConnectionStateDisconnected,
                 CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED)},
        GuardRow{"found beats port busy", DeviceStateFound, kSinglePort, ConnectionStateConnected,
                 CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED)},
        GuardRow{"single port while connected", DeviceStateInitialized, kSinglePort, ConnectionStateConnected,
                 CxMakeLibraryError(CX_E_PORT_BUSY)},
        GuardRow{"single port while connecting", DeviceStateInitialized, kSinglePort, ConnectionStateConnecting,
                 CxMakeLibraryError(CX_E_PORT_BUSY)},
        GuardRow{"single port disconnected", DeviceStateInitialized, kSinglePort, ConnectionStateDisconnected, S_OK},
        GuardRow{"two ports while connected", DeviceStateInitialized, kTwoPorts, ConnectionStateConnected, S_OK},
        // The one guard with the checks other operations ask for.
        GuardRow{"going down unchecked", DeviceStateInitialized, kTwoPorts, ConnectionStateDisconnected, S_OK,
                 kOperationChecks, true},
        GuardRow{"going down checked", DeviceStateInitialized, kTwoPorts, ConnectionStateDisconnected, kNotReady,
                 kOperationChecks | Device::kPortUp, true},
        GuardRow{"port busy beats going down", DeviceStateInitialized, kSinglePort, ConnectionStateConnected,
                 CxMakeLibraryError(CX_E_PORT_BUSY), kOperationChecks | Device::kPortUp, true},
        GuardRow{"found without the initialised check", DeviceStateFound, kTwoPorts, ConnectionStateDisconnected,
                 S_OK, Device::kNotExiting},
        GuardRow{"below found whatever the checks", DeviceStateSearching, kTwoPorts, ConnectionStateDisconnected,
                 kNotReady, 0u},
        GuardRow{"single port busy unchecked", DeviceStateInitialized, kSinglePort, ConnectionStateConnected, S_OK,
                 Device::kNotExiting | Device::kInitialized}),
    [](const testing::TestParamInfo<GuardRow>& info) { return RowName(info.param.label); });

// --- Unsolicited results ---

struct UnsolicitedRow {
  const char* label;
  const char* line;
  // Posts the line leaves behind: message and wParam.
  std::vector<std::pair<UINT, WPARAM>> posts;
  // May be null. It looks at device state that the posts don't show, such as the cell type, which
  // changes without an event.
  std::function<void(Device&)> check;
};
void PrintTo(const UnsolicitedRow& row, std::ostream* os) { *os << row.label; }

class UnsolicitedTest : public DeviceTest, public testing::WithParamInterface<UnsolicitedRow> {};

TEST_P(UnsolicitedTest, HandlesLineAndReceptionGoesOn) {
  const UnsolicitedRow& row = GetParam();
  card_.SetCard(StartedCard(link_.Path(), 0x1000));
  CardEvent(VkEventReasonCardEvent);
  // The UMTS row needs a registered device for its network event. The clear that follows removes
  // whatever this call posted.
  device_.SetCsState(NetworkStateRegistered);
  communicator_.Clear();

  sim_.SendUnsolicited(row.line);
  // Lines are handled in order, so the sentinel's event proves that the row's line has been dealt
  // with. For a row that expects no posts, such as RING, it is the one thing to wait for.
  sim_.SendUnsolicited("_OWSTAT:");  // the sentinel: reception goes on
  DriveDevice(sim_, device_, [] {});
  // One more than the row expects, for the sentinel: RING waits for 1 post, a CREG row for 2.
  ASSERT_TRUE(communicator_.WaitForPosts(row.posts.size() + 1));
  auto posts = communicator_.Posts();
  // A surplus post from the row's line is caught either way: it stands last here if the sentinel
  // hasn't arrived, or it makes the list compared below too long.
  ASSERT_EQ(posts.back().message, WM_LIBRARY_EVENT);
  ASSERT_EQ(posts.back().wParam, static_cast<WPARAM>(EventCellRadioSwitched));
  posts.pop_back();
  std::vector<std::pair<UINT, WPARAM>> seen;
  for (const auto& post : posts) seen.emplace_back(post.message, post.wParam);
  EXPECT_EQ(seen, row.posts);
  if (row.check) row.check(device_);
}

// For a library event the wParam is the event code, whereas the registration and PDP context
// messages carry the new state there.
std::pair<UINT, WPARAM> Event(DWORD event) { return {WM_LIBRARY_EVENT, event}; }

// With one number the registration state is that number, with two it is the second: "+CREG: 5" and
// "+CREG: 1,5" both post 5, and "+CGREG: 2,1" posts 1. The malformed rows expect no post at all,
// yet the sentinel must still get through after them.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnsolicitedTest,
    testing::Values(
        UnsolicitedRow{"CREG state alone", "+CREG: 5", {{WM_CS_REGISTRATION_CHANGED, 5}}, nullptr},
        UnsolicitedRow{"CREG answer with mode", "+CREG: 1,5", {{WM_CS_REGISTRATION_CHANGED, 5}}, nullptr},
        UnsolicitedRow{"CGREG answer with mode", "+CGREG: 2,1", {{WM_PS_REGISTRATION_CHANGED, 1}}, nullptr},
        UnsolicitedRow{"new message index", "+CMTI: \"SM\",3", {Event(EventPhysicalSmsMessageArrived)},
                       nullptr},
        UnsolicitedRow{"signal quality", "_OSIGQ: 20,99", {Event(EventSignalStrengthChanged)},
                       [](Device& d) {
                         // Both start at 0, so 20 and 99 can only have come from the line.
                         INT rssi = 0, ber = 0;
                         d.GetSignal(rssi, ber);
                         EXPECT_EQ(rssi, 20);
                         EXPECT_EQ(ber, 99);
                       }},
        UnsolicitedRow{"technology 1 is none and posts no network event", "_OSSYSI: 1", {},
                       [](Device& d) { EXPECT_EQ(d.GetAccessTechnology(), PacketSwitchedTechnologyNone); }},
        UnsolicitedRow{"technology UMTS while registered", "_OSSYSI: 2", {Event(EventCsNetworkStateChanged)},
                       [](Device& d) { EXPECT_EQ(d.GetAccessTechnology(), PacketSwitchedTechnologyUmts); }},
        UnsolicitedRow{"USSD state alone", "+CUSD: 2", {Event(EventUssdResultArrived)}, nullptr},
        UnsolicitedRow{"PDP context activated", "_OGACT: 1,1", {{WM_PDP_CONTEXT_CHANGED, 1}}, nullptr},
        UnsolicitedRow{"idle text", "_OIDLETEXT: 0,\"Op One\"", {Event(EventIdleTextChanged)},
                       [](Device& d) { EXPECT_EQ(d.GetIdleText(), u"Op One"); }},
        UnsolicitedRow{"caller number while not ringing", "+CLIP: \"+4930123\",145", {},
                       [](Device& d) { EXPECT_EQ(d.GetCallerNumber(), u""); }},
        UnsolicitedRow{"ring is ignored", "RING", {}, nullptr},
        UnsolicitedRow{"Broadcom toolkit line is ignored", "*MTSMS: 1", {}, nullptr},
        UnsolicitedRow{"2G cell type 3 on GPRS", "_OCTI: 3", {}, [](Device& d) { EXPECT_EQ(d.Get2gCellType(), 3); }},
        UnsolicitedRow{"malformed CREG without number", "+CREG: x", {}, nullptr},
        UnsolicitedRow{"malformed CMTI without storage", "+CMTI: 3", {}, nullptr},
        UnsolicitedRow{"malformed signal without comma", "_OSIGQ: 20", {}, nullptr},
        UnsolicitedRow{"malformed PDP context without state", "_OGACT: 1", {}, nullptr}),
    [](const testing::TestParamInfo<UnsolicitedRow>& info) { return RowName(info.param.label); });

TEST_F(DeviceTest, UssdResultCarriesStateAndText) {
  CardEvent(VkEventReasonCardEvent);
  communicator_.Clear();
  sim_.SendUnsolicited("+CUSD: 0,\"Balance 5 EUR\",15");
  DriveDevice(sim_, device_, [] {});
  ASSERT_TRUE(communicator_.WaitForPosts(1));
  const auto post = communicator_.Posts().front();
  ASSERT_EQ(post.wParam, static_cast<WPARAM>(EventUssdResultArrived));
  // The table test compares message and wParam alone, so the structure behind lParam is checked
  // here.
  const auto* result = reinterpret_cast<const CxUssdResult*>(post.lParam);
  EXPECT_EQ(result->state, 0);
  EXPECT_EQ(CxFieldText(result->text), u"Balance 5 EUR");
}

TEST_F(DeviceTest, MalformedLineIsLoggedAndDropped) {
  CardEvent(VkEventReasonCardEvent);
  communicator_.Clear();
  // Both lines are of the same kind. As the first post carries 2, the broken line posted nothing
  // and didn't stop the valid one after it.
  sim_.SendUnsolicited("+CREG: x");
  sim_.SendUnsolicited("+CREG: 2");
  ASSERT_TRUE(communicator_.WaitForPosts(1));
  EXPECT_EQ(communicator_.Posts().front().wParam, 2u);
  // Matched as a literal part of the log line, spelling included, so rewording the message means
  // changing this text too.
  EXPECT_TRUE(log_.Contains(u"occured during processing the previous unsolicited response (type 5)"));
}

}  // namespace
}  // namespace GSM
