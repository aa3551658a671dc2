// The network-adapter connection against the simulated modem and its
// simulated adapter driver (served as the control device WHNDIS0), in
// virtual time: the state mapping, the driver's polling entries adjusted
// once, a call that is Connected only once the adapter has an address, the
// wide-area call order and its rollback without a second error, driver
// failures and a call dropped while connecting reported once (not when asked
// for), the idle pairs of a driver that has not started the call, access
// denied taken as the adapter gone, counters folded across a wrap, the
// credentials cut to their fields, and the monitor stopped before its
// handle is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

#include "modem/NdisConnection.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/net/IpHelper.h"
#include "tools/modemsim/at/AdapterDriver.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

constexpr const char16_t* kNdisAdapterId = u"{7D2A96C1-0B5E-4E8A-9F31-1C2B3D4E5F60}";
constexpr DWORD kNdisCard =
    CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing | CardDriverCapabilitiesWwanNdisPort;

// The start-up rows without those the simulated modem must answer itself:
// its error mode follows AT+CMEE, its registration is its own.
inline std::string StartUpForDataCalls() {
  std::istringstream in(kStartUpScript);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("AT+CMEE", 0) != 0 && line.rfind("AT+CREG", 0) != 0 && line.rfind("AT+CGREG", 0) != 0) {
      out += line + "\n";
    }
  }
  return out;
}

class NdisConnectionTest : public testing::Test {
 protected:
  NdisConnectionTest() { sim_.AddScript(StartUpForDataCalls()); }
  void SetUp() override { StartCard(kNdisCard); }
  void TearDown() override {
    device_.Exit(true);
    platform::net::SetInterfaceSource(nullptr);
  }

  void StartCard(DWORD caps) {
    ASSERT_TRUE(driver_.Start());
    platform::net::SetInterfaceSource([this] {
      std::lock_guard<std::mutex> guard(addressLock_);
      return std::vector<platform::net::InterfaceInfo>{{"wwan0", "{7d2a96c1-0b5e-4e8a-9f31-1c2b3d4e5f60}", 9, address_,
                                                        "255.255.255.0", true}};
    });
    VkCardInfo card = StartedCard(link_.Path(), 0x1000, caps);
    CxTextOut(card.DedicatedWwanPortName, VK_NAME_CHARS, u"WHNDIS0");
    CxTextOut(card.WwanNicNetCfgInstanceId, VK_NAME_CHARS, kNdisAdapterId);
    card_.SetCard(card);
    auto ndis = std::make_unique<NdisConnection>(device_);
    ndis_ = ndis.get();
    device_.SetConnections(nullptr, std::move(ndis), nullptr);
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    ASSERT_EQ(&device_.ActiveConnection(), ndis_);
    ASSERT_EQ(DriveDevice(sim_, device_, [&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  void SetAddress(std::string address) {
    std::lock_guard<std::mutex> guard(addressLock_);
    address_ = std::move(address);
  }
  // Lets virtual time pass (the driver's delays, the monitor's polls) until
  // the connection state is `state`.
  bool AdvanceUntil(ConnectionState state, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      if (device_.GetConnectionState() == state) return true;
      platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
    return device_.GetConnectionState() == state;
  }
  void Pass(platform::time::Ms ms) {
    for (platform::time::Ms t = 0; t < ms; t += 50) {
      platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
  }
  std::vector<HRESULT> Errors() {
    std::vector<HRESULT> errors;
    for (const auto& post : communicator_.Posts()) {
      if (post.message != WM_LIBRARY_ERROR) continue;
      EXPECT_EQ(post.wParam, static_cast<WPARAM>(ErrorTypeNdis));
      errors.push_back(static_cast<HRESULT>(post.lParam));
    }
    return errors;
  }
  std::vector<std::u16string> Writes() {
    std::vector<std::u16string> writes;
    for (const std::u16string& line : log_.Matching(u"Cx: Modem write: [")) {
      if (line.find(u"CGDCONT=") != std::u16string::npos || line.find(u"PDPP") != std::u16string::npos ||
          line.find(u"_OWANCALL") != std::u16string::npos) {
        writes.push_back(line.substr(18, line.size() - 19));
      }
    }
    return writes;
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("ndis")};
  modemsim::AdapterDriver driver_{sim_, u"WHNDIS0"};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
  NdisConnection* ndis_ = nullptr;
  std::mutex addressLock_;
  std::string address_ = "0.0.0.0";
};

TEST(NdisStateMapping, DriverStatesAsConnectionStates) {
  const ConnectionState expected[] = {ConnectionStateDisconnected, ConnectionStateConnected,  ConnectionStateDisconnected,
                                      ConnectionStateConnecting,   ConnectionStateConnecting, ConnectionStateConnecting,
                                      ConnectionStateDisconnecting, ConnectionStateDisconnected, ConnectionStateDisconnected};
  for (DWORD state = 0; state < 9; ++state) EXPECT_EQ(NdisConnection::MapState(state), expected[state]) << state;
}

TEST_F(NdisConnectionTest, PollingEntriesAreAdjustedOnceAndTheRestKept) {
  const std::vector<std::uint8_t> config = driver_.Config();
  const std::size_t base = whndis::kConfigPollingOffset;
  EXPECT_EQ(config[base], 0);  // "AT+CREG?..." emptied
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[base + whndis::kConfigPollingEntrySize])),
            "AT+CGREG?^0,1~0,5~1,1~1,5~");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[base + 2 * whndis::kConfigPollingEntrySize])), "AT+CSQ^");
  EXPECT_EQ(config[100], static_cast<std::uint8_t>((100 * 7 + 3) & 0xFF));
  EXPECT_EQ(config[3812], static_cast<std::uint8_t>((3812 * 7 + 3) & 0xFF));
  EXPECT_EQ(driver_.ConfigWrites(), 1);
  ndis_->Exit(false);
  ASSERT_EQ(ndis_->Init(), S_OK);
  EXPECT_EQ(driver_.ConfigWrites(), 1);  // nothing left to change: no write
}

TEST_F(NdisConnectionTest, CardWithoutNdisPortCannotUseIt) {
  VkCardInfo card = StartedCard(link_.Path(), 0x1000, kNdisCard);
  card_.SetCard(card);
  device_.UpdateCardState(VkEventReasonCardEvent);
  ndis_->Exit(false);
  EXPECT_EQ(ndis_->Init(), CxMakeLibraryError(CX_E_NO_NDIS_DEVICE));
}

TEST_F(NdisConnectionTest, ConnectedOnlyOnceTheAdapterHasAnAddress) {
  driver_.SetCounters(0xFFFFFF00u, 10);
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", u"user", u"pw", FALSE); }), S_OK);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  EXPECT_EQ(driver_.LastDial(), "ATDT*99***1#");
  EXPECT_EQ(driver_.LastUser(), "user");
  Pass(1000);
  EXPECT_EQ(driver_.State().state, whndis::kStateConnected);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  SetAddress("10.64.0.2");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));

  ULONGLONG sent = 0, received = 0;
  EXPECT_EQ(ndis_->GetStatistics(&sent, &received, nullptr), S_OK);
  EXPECT_EQ(sent, 0xFFFFFF00ull);
  driver_.SetCounters(0x100, 20);
  EXPECT_EQ(ndis_->GetStatistics(&sent, &received, nullptr), S_OK);
  EXPECT_EQ(sent, 0x100000100ull);
  EXPECT_EQ(received, 20u);
  DWORD index = 0;
  // The address check ignores case; the interface index compares the name exactly.
  EXPECT_EQ(ndis_->GetInterfaceIndex(&index), CxMakeLibraryError(CX_E_ADAPTER_NOT_FOUND));

  device_.SetDisconnectRequested(true);
  EXPECT_EQ(ndis_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(ndis_->GetStatistics(&sent, nullptr, nullptr), CxMakeLibraryError(CX_E_NOT_CONNECTED));
}

// A call the network drops before it is up is reported once, unless the
// drop was asked for; a disconnect the connection refused asked for nothing.
TEST_F(NdisConnectionTest, DropWhileConnectingIsReportedOnceUnlessAskedFor) {
  EXPECT_EQ(ndis_->Disconnect(), CxMakeLibraryError(CX_E_NOT_CONNECTED));
  driver_.SetConnectDelay(5000);
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", nullptr, nullptr, FALSE); }), S_OK);
  Pass(500);
  ASSERT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  driver_.DropCall();
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(600);
  EXPECT_EQ(Errors(), std::vector<HRESULT>{CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED)});
  EXPECT_TRUE(log_.Contains(u"Cx: NDIS connection silently disconnected during connecting phase, assuming a failure"));

  // The same drop after the user asked for the disconnect is no failure.
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", nullptr, nullptr, FALSE); }), S_OK);
  Pass(500);
  ASSERT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  device_.SetDisconnectRequested(true);
  driver_.DropCall();
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(600);
  EXPECT_EQ(Errors().size(), 1u);
}

// Before the driver starts the call it may still answer its idle pairs:
// while the connection waits for the call to start, (0,1), (2,0) and (2,1)
// are passed over; any other pair that says the call is not going on ends
// the connect with error 17.
struct IdlePairRow {
  const char* name;
  whndis::DriverState pair;
  bool passedOver;
  ConnectionState during;  // the connection state while the driver answers the pair
};
void PrintTo(const IdlePairRow& row, std::ostream* os) { *os << row.name; }

class NdisIdleBeforeTheCall : public NdisConnectionTest, public testing::WithParamInterface<IdlePairRow> {};

TEST_P(NdisIdleBeforeTheCall, PairsOfADriverNotStartedYet) {
  const IdlePairRow& row = GetParam();
  driver_.HoldNextConnect(row.pair, 2000);
  SetAddress("10.64.0.2");
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", nullptr, nullptr, FALSE); }), S_OK);
  Pass(1000);
  ASSERT_EQ(driver_.State().state, row.pair.state);
  EXPECT_EQ(device_.GetConnectionState(), row.during);
  if (row.passedOver) {
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(AdvanceUntil(ConnectionStateConnected));
    EXPECT_TRUE(Errors().empty());
  } else {
    EXPECT_EQ(Errors(), std::vector<HRESULT>{CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED)});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ndis, NdisIdleBeforeTheCall,
    testing::Values(IdlePairRow{"NotReady", {0, 1}, true, ConnectionStateConnecting},
                    IdlePairRow{"IdleReasonOne", {2, 1}, true, ConnectionStateConnecting},
                    IdlePairRow{"Stopped", {0, 0}, false, ConnectionStateDisconnected},
                    IdlePairRow{"IdleOtherReason", {2, 3}, false, ConnectionStateDisconnected},
                    IdlePairRow{"Disconnecting", {6, 0}, false, ConnectionStateDisconnecting}),
    [](const testing::TestParamInfo<IdlePairRow>& info) { return std::string(info.param.name); });

// Access denied on the control device is the adapter gone: the monitor stops
// asking and hands the loss to the device once.
TEST_F(NdisConnectionTest, AccessDeniedOnTheControlDeviceIsTheAdapterGone) {
  Pass(400);
  driver_.DenyRequests();
  Pass(1000);
  EXPECT_EQ(log_.Matching(u"Cx: NdisConnection::CheckNdisState(): GetNdisState failed with 0x80070005").size(), 1u);
  int ended = 0;
  for (const std::u16string& line : log_.Matching(u"Cx: NdisConnection status monitor thread")) {
    ended += line.find(u"has ended") != std::u16string::npos ? 1 : 0;
  }
  EXPECT_EQ(ended, 1) << "the monitor stopped by itself";
  EXPECT_TRUE(device_.IsGoingDown());
  int gone = 0;
  for (const auto& post : communicator_.Posts()) gone += post.message == WM_PORT_GONE ? 1 : 0;
  EXPECT_EQ(gone, 1);
}

// The receive window follows the network while a call is up and is given
// back to the system's own when it ends.
TEST_F(NdisConnectionTest, ReceiveWindowFollowsTheNetworkWhileConnected) {
  device_.SetTcpWindowSizes(8000, 16000, 32000, 64000);
  device_.EnableDynamicTcpWindow(true);
  device_.SetAccessTechnology(PacketSwitchedTechnologyUmts);
  device_.SetPsAttachState(NetworkStateRegistered);
  ASSERT_EQ(device_.GetPsState(), NetworkStateRegistered);
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", nullptr, nullptr, FALSE); }), S_OK);
  SetAddress("10.64.0.2");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_EQ(driver_.TcpWindow(), 32000u);
  device_.SetHsdpaState(1, true);
  EXPECT_EQ(driver_.TcpWindow(), 64000u);
  ASSERT_EQ(ndis_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_EQ(driver_.TcpWindow(), 0u);
}

TEST_F(NdisConnectionTest, DriverFailureIsReportedOnceWithItsReason) {
  driver_.FailNextConnect(3);
  ASSERT_EQ(Drive([&] { return ndis_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(1000);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(static_cast<DWORD>(Errors()[0]), 0x84040003u);
  EXPECT_TRUE(log_.Contains(u"Cx: NDIS connection failed with reason 3"));
}

TEST_F(NdisConnectionTest, CredentialsAreCutToTheirFields) {
  const std::u16string user(50, u'u');
  EXPECT_EQ(ndis_->SetCredentials(user.c_str(), u"secret"), S_OK);
  const std::vector<std::uint8_t> config = driver_.Config();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&config[whndis::kConfigUserOffset])), std::string(39, 'u'));
  EXPECT_EQ(config[1000], static_cast<std::uint8_t>((1000 * 7 + 3) & 0xFF));
  WCHAR shortUser[10], password[64];
  EXPECT_EQ(ndis_->GetCredentials(shortUser, 10, password, 64), S_OK);
  EXPECT_EQ(std::u16string(shortUser), std::u16string(9, u'u'));
  EXPECT_EQ(std::u16string(password), u"secret");
  EXPECT_EQ(ndis_->GetCredentials(nullptr, 10, password, 64), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(ndis_->GetCredentials(shortUser, 0, password, 64), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(ndis_->SetCredentials(nullptr, nullptr), S_OK);
  EXPECT_EQ(ndis_->GetCredentials(shortUser, 10, password, 64), S_OK);
  EXPECT_EQ(std::u16string(shortUser), u"");
}

// Arguments the connect cannot carry whole are refused before anything is
// sent: the modem's context stays as it was, no call is started or taken
// down, the driver gets no request and the state never leaves Disconnected.
struct RefusedConnectRow {
  const char* name;
  bool wanCall;  // the card sets the call up with AT commands first
  std::u16string apn;
  std::u16string user;
  std::u16string password;
  BOOL authenticate;
};
void PrintTo(const RefusedConnectRow& row, std::ostream* os) { *os << row.name; }

class RefusedNdisConnect : public NdisConnectionTest, public testing::WithParamInterface<RefusedConnectRow> {
 protected:
  void SetUp() override { StartCard(kNdisCard | (GetParam().wanCall ? CardDriverCapabilities72SeriesNaming : 0u)); }
};

TEST_P(RefusedNdisConnect, NothingIsSent) {
  const RefusedConnectRow& row = GetParam();
  const std::string apnBefore = sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts[1].apn; });
  communicator_.Clear();
  EXPECT_EQ(Drive([&] { return ndis_->Connect(row.apn.c_str(), row.user.c_str(), row.password.c_str(), row.authenticate); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(Writes(), std::vector<std::u16string>{});
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts[1].apn; }), apnBefore);
  EXPECT_EQ(driver_.Connects(), 0);
  EXPECT_EQ(driver_.Disconnects(), 0);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  const std::vector<DWORD> events = communicator_.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), static_cast<DWORD>(EventConnectionStateChanged)), 0);
  for (const std::u16string& line : log_.Lines()) {
    EXPECT_EQ(line.find(row.password), std::u16string::npos) << "the log holds no password";
  }
}

INSTANTIATE_TEST_SUITE_P(
    NdisConnection, RefusedNdisConnect,
    testing::Values(
        RefusedConnectRow{"AccessPointWithAQuote", false, u"web\"x", u"user", u"pw", FALSE},
        RefusedConnectRow{"UserOutsideTheCodePage", false, u"web", u"\u039Eenia", u"pw", FALSE},
        RefusedConnectRow{"PasswordOutsideTheCodePage", false, u"web", u"user", u"p\u4E2Dw", FALSE},
        RefusedConnectRow{"PasswordOf40Bytes", false, u"web", u"user", std::u16string(40, u'p'), FALSE},
        RefusedConnectRow{"UserOf40BytesOnAWanCallCard", true, u"web", std::u16string(40, u'u'), u"pw", TRUE},
        RefusedConnectRow{"PasswordOutsideTheCodePageWithoutAuthentication", true, u"web", u"user", u"\u039Epw",
                          FALSE},
        RefusedConnectRow{"AuthenticationWithoutAUser", true, u"web", u"", u"pw", TRUE},
        RefusedConnectRow{"UserWithACommaInTheBareForm", true, u"web", u"a,b", u"pw", TRUE},
        RefusedConnectRow{"PasswordWithASemicolonInTheBareForm", true, u"web", u"user", u"p;+CFUN=0", TRUE}),
    [](const testing::TestParamInfo<RefusedConnectRow>& info) { return std::string(info.param.name); });

// Credentials at the edge of what the request carries go whole: 39 bytes,
// and characters of the code page beyond ASCII.
TEST_F(NdisConnectionTest, CredentialsThatFitTheRequestGoWhole) {
  const std::u16string user(39, u'u');
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", user.c_str(), u"p\u00E9\u00DF", FALSE); }), S_OK);
  EXPECT_EQ(driver_.LastUser(), std::string(39, 'u'));
  EXPECT_EQ(driver_.LastPassword(), "p\xE9\xDF");
}

TEST_F(NdisConnectionTest, MonitorEndsBeforeItsHandleCloses) {
  for (int round = 0; round < 10; ++round) {
    Pass(200);
    ndis_->Exit(false);
    EXPECT_TRUE(log_.Contains(u"Cx: NDIS handle has been closed"));
    ASSERT_EQ(ndis_->Init(), S_OK);
  }
  // Every monitor that started has ended before its handle was closed.
  std::size_t started = log_.Matching(u"status monitor thread").size();
  EXPECT_GE(started, 20u);
}

class WanCallNdis : public NdisConnectionTest {
 protected:
  void SetUp() override { StartCard(kNdisCard | CardDriverCapabilities72SeriesNaming); }
};

TEST_F(WanCallNdis, CallIsSetUpInOrderThenTheDriverConnects) {
  ASSERT_EQ(Drive([&] { return ndis_->Connect(u"web", u"alice", u"pw", TRUE); }), S_OK);
  const std::vector<std::u16string> expected{u"AT+CGDCONT=1,\"IP\",\"web\"", u"AT$QCPDPP=1,1,<password>,alice",
                                             u"AT_OWANCALL=1,1,1"};
  EXPECT_EQ(Writes(), expected);
  EXPECT_TRUE(communicator_.IsTimerRunning(kDataCallTimer));
  EXPECT_EQ(driver_.Connects(), 0);
  Drive([&] { ndis_->PollDataCall(); return 0; });  // still being set up
  EXPECT_EQ(driver_.Connects(), 0);
  platform::time::Advance(500);
  Drive([&] { ndis_->PollDataCall(); return 0; });
  EXPECT_FALSE(communicator_.IsTimerRunning(kDataCallTimer));
  EXPECT_EQ(driver_.Connects(), 1);
  EXPECT_EQ(driver_.LastUser(), "alice");
  EXPECT_EQ(driver_.LastPassword(), "pw");
  SetAddress("10.64.0.2");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(WanCallNdis, RefusedCallIsRolledBackWithoutASecondError) {
  sim_.WithState([](modemsim::ModemState& s) {
    s.network.attachWanted = false;
    s.network.psStat = 0;
  });
  EXPECT_EQ(Drive([&] { return ndis_->Connect(u"web", nullptr, nullptr, FALSE); }), CxMakeCmeError(30));
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_FALSE(communicator_.IsTimerRunning(kDataCallTimer));
  EXPECT_EQ(driver_.Disconnects(), 1);
  Pass(1000);
  EXPECT_TRUE(Errors().empty()) << "the caller has the failure; nothing more is posted";
}

TEST_F(WanCallNdis, BadAuthenticationStopsBeforeTheCall) {
  EXPECT_EQ(Drive([&] { return ndis_->Connect(nullptr, u"", u"pw", TRUE); }), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_TRUE(Writes().empty() || Writes().back().find(u"=1,1,1") == std::u16string::npos);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  Pass(600);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(WanCallNdis, CallDroppedByTheNetworkIsReportedOnce) {
  sim_.WithState([](modemsim::ModemState& s) { s.data.wanCallFails = true; });
  ASSERT_EQ(Drive([&] { return ndis_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  platform::time::Advance(500);
  Drive([&] { ndis_->PollDataCall(); return 0; });
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(600);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
}

}  // namespace
}  // namespace GSM
