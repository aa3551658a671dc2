// The Broadcom stack's network-adapter connection against the simulated
// modem and its simulated adapter driver, both behind one control port
// "\\.\BCMWW_CTRL0" (the AT bytes on a memory line, the driver's requests on
// the control socket), in virtual time: the Broadcom column of the state
// mapping, the connect and its rollback without a second error, a failure
// reason reported once, zeros while the driver is still connecting,
// counters folded across a wrap, Connected only after a successful address
// check, and the monitor ended before the device lets go of its port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <mutex>
#include <sstream>
#include <string>

#include "modem/BroadcomNdisConnection.h"
#include "modem/NdisConnection.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/net/IpHelper.h"
#include "tools/modemsim/at/AdapterDriver.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

// The card names its adapter by this id and the interface source lists an adapter under the same
// one, so the two must stay equal for the address to belong to this card.
constexpr const char16_t* kAdapterId = u"{5B1E2A77-3C4D-4E5F-8A9B-0C1D2E3F4A5B}";
// The Broadcom PC card's capabilities: separate application port, WWAN
// adapter, and (set by card detection for this model) the primary
// application port.
constexpr DWORD kBroadcomCard = 0xA3 | CardDriverCapabilitiesPrimaryAppPort;
constexpr LONG kBroadcomModel = 0x701;

// Copies the shared start-up script without the rows that begin with these three commands. rfind
// with position 0 is a prefix test, so a row passes or goes by its beginning alone, whatever
// parameters follow. AT+CGREG needs its own test because AT+CREG is not a prefix of it.
std::string StartUpRows() {
  std::istringstream in(kStartUpScript);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("AT+CMEE", 0) != 0 && line.rfind("AT+CREG", 0) != 0 && line.rfind("AT+CGREG", 0) != 0) {
      out += line + "\n";
    }
  }
  return out;
}

// Cuts each UTF-16 unit down to one char, which keeps the text intact only for ASCII such as port
// paths and adapter ids.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// SetUp() leaves a started card and an initialised device with the Broadcom connection active. A
// test then changes the driver or the address and moves virtual time with AdvanceUntil() or
// Pass(), so that the status monitor sees the change at its next poll.
class BroadcomNdisConnectionTest : public testing::Test {
 protected:
  BroadcomNdisConnectionTest() { sim_.AddScript(StartUpRows()); }

  void SetUp() override {
    driver_.ServeBroadcomPort(Narrow(link_.Path()));
    ASSERT_TRUE(driver_.Start());
    // The source is replaced for the whole process and captures this fixture, so TearDown() has to
    // remove it. The lock is there because the monitor thread may ask for the addresses while the
    // test changes them. A failure is an empty list together with a last error.
    platform::net::SetInterfaceSource([this]() -> std::vector<platform::net::InterfaceInfo> {
      std::lock_guard<std::mutex> guard(addressLock_);
      if (interfacesFail_) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
      }
      return {{"wwan0", Narrow(kAdapterId), 9, address_, "255.255.255.0", true}};
    });
    VkCardInfo card = StartedCard(u"\\\\.\\BCMWW_CTRL0", kBroadcomModel, kBroadcomCard);
    card.StackType = 3;
    CxTextOut(card.WwanNicNetCfgInstanceId, VK_NAME_CHARS, kAdapterId);
    card_.SetCard(card);
    auto ndis = std::make_unique<NdisConnection>(device_);
    auto bcm = std::make_unique<BroadcomNdisConnection>(device_);
    // The plain pointer is taken before ownership moves to the device in SetConnections(); it
    // stays valid as long as the device keeps the connection.
    bcm_ = bcm.get();
    device_.SetConnections(nullptr, std::move(ndis), std::move(bcm));
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound) << Dump();
    ASSERT_EQ(&device_.ActiveConnection(), bcm_) << "a started card of stack type 3 uses the Broadcom connection";
    ASSERT_EQ(DriveDevice(sim_, device_, [&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  }
  void TearDown() override {
    // The device goes first: its monitor may still ask for addresses until it has ended, and the
    // source must not change under it.
    device_.Exit(true);
    platform::net::SetInterfaceSource(nullptr);
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  void SetAddress(std::string address) {
    std::lock_guard<std::mutex> guard(addressLock_);
    address_ = std::move(address);
  }
  void SetInterfacesFail(bool fail) {
    std::lock_guard<std::mutex> guard(addressLock_);
    interfacesFail_ = fail;
  }
  // Moves time in steps of 50 ms, by default at most 200 of them, or 10 virtual seconds. Before
  // each step it waits briefly in real time for a thread to enter a timed wait; otherwise time
  // could run ahead of the monitor. The state is checked once more after the last step.
  bool AdvanceUntil(ConnectionState state, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      if (device_.GetConnectionState() == state) return true;
      platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
    return device_.GetConnectionState() == state;
  }
  // Lets time go by without looking at the state, for checks that nothing further happens. Time
  // moves in whole steps of 50 ms, so Pass(120) advances 150.
  void Pass(platform::time::Ms ms) {
    for (platform::time::Ms t = 0; t < ms; t += 50) {
      platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
  }
  std::string Dump() {
    std::string out;
    for (const std::u16string& line : log_.Lines()) out += Narrow(line) + "\n";
    return out;
  }
  // Collects the posted library errors in order. The expectation inside makes a test fail on an
  // error of another type even if the number of errors is right.
  std::vector<HRESULT> Errors() {
    std::vector<HRESULT> errors;
    for (const auto& post : communicator_.Posts()) {
      if (post.message != WM_LIBRARY_ERROR) continue;
      EXPECT_EQ(post.wParam, static_cast<WPARAM>(ErrorTypeNdis));
      errors.push_back(static_cast<HRESULT>(post.lParam));
    }
    return errors;
  }

  // Members are destroyed in reverse order, so the device goes before the communicator and card
  // layer it refers to, and the link and driver go before the simulated modem. Keep that order
  // when adding members.
  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("bcm")};
  modemsim::AdapterDriver driver_{sim_, u"BCMWW_CTRL0"};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
  BroadcomNdisConnection* bcm_ = nullptr;
  // Guards address_ and interfacesFail_, which the interface source reads.
  std::mutex addressLock_;
  // The all-zero address stands for an adapter without one: the driver can be connected while the
  // connection still waits in Connecting.
  std::string address_ = "0.0.0.0";
  bool interfacesFail_ = false;
};

// Driver state 2 is the one row where the columns differ: Disconnected for the plain NDIS
// connection, Connecting for the Broadcom one.
TEST(AdapterStateMapping, DriverStatesOfBothDrivers) {
  struct Row {
    DWORD driverState;
    ConnectionState ndis;
    ConnectionState broadcom;
  } rows[] = {
      {0, ConnectionStateDisconnected, ConnectionStateDisconnected},
      {1, ConnectionStateConnected, ConnectionStateConnected},
      {2, ConnectionStateDisconnected, ConnectionStateConnecting},
      {3, ConnectionStateConnecting, ConnectionStateConnecting},
      {4, ConnectionStateConnecting, ConnectionStateConnecting},
      {5, ConnectionStateConnecting, ConnectionStateConnecting},
      {6, ConnectionStateDisconnecting, ConnectionStateDisconnecting},
      {7, ConnectionStateDisconnected, ConnectionStateDisconnected},
      {8, ConnectionStateDisconnected, ConnectionStateDisconnected},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NdisConnection::MapState(row.driverState), row.ndis) << "driver state " << row.driverState;
    EXPECT_EQ(BroadcomNdisConnection::MapState(row.driverState), row.broadcom) << "driver state " << row.driverState;
  }
}

// The driver's connect request carries the credentials in code page bytes,
// at most 39 of them each: what it cannot carry whole is refused before the
// context is set or the request sent, and the state stays Disconnected.
struct RefusedBroadcomRow {
  const char* name;
  std::u16string apn;
  std::u16string user;
  std::u16string password;
};
void PrintTo(const RefusedBroadcomRow& row, std::ostream* os) { *os << row.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RefusedBroadcomConnect : public BroadcomNdisConnectionTest,
                               public testing::WithParamInterface<RefusedBroadcomRow> {};

TEST_P(RefusedBroadcomConnect, NothingIsSent) {
  const RefusedBroadcomRow& row = GetParam();
  // Start-up has already written to the modem, so the test compares counts before and after
  // instead of expecting none.
  const std::size_t writesBefore = log_.Matching(u"Cx: Modem write: [").size();
  communicator_.Clear();
  EXPECT_EQ(Drive([&] { return bcm_->Connect(row.apn.c_str(), row.user.c_str(), row.password.c_str(), TRUE); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(log_.Matching(u"Cx: Modem write: [").size(), writesBefore) << Dump();
  EXPECT_EQ(driver_.Connects(), 0);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  const std::vector<DWORD> events = communicator_.Events();
  // A state that went to Connecting and back would pass the check above; the missing event shows
  // that it never moved.
  EXPECT_EQ(std::count(events.begin(), events.end(), static_cast<DWORD>(EventConnectionStateChanged)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BroadcomNdisConnection, RefusedBroadcomConnect,
    testing::Values(RefusedBroadcomRow{"UserWithGreekXi", u"web", u"\u039Eenia", u"pw"},
                    RefusedBroadcomRow{"PasswordWithChinese", u"web", u"user", u"\u4E2D\u6587"},
                    RefusedBroadcomRow{"UserOf40Bytes", u"web", std::u16string(40, u'u'), u"pw"},
                    RefusedBroadcomRow{"PasswordOf40Bytes", u"web", u"user", std::u16string(40, u'p')},
                    RefusedBroadcomRow{"AccessPointWithALineEnd", u"web\r\nAT+CFUN=0", u"user", u"pw"}),
    [](const testing::TestParamInfo<RefusedBroadcomRow>& info) { return std::string(info.param.name); });

// The other side of the limit: 39 bytes pass where 40 are refused. The u with diaeresis arrives as
// the single byte 0xFC, so the limit counts converted bytes.
TEST_F(BroadcomNdisConnectionTest, CredentialsThatFitTheRequestGoWhole) {
  const std::u16string password(39, u'p');
  ASSERT_EQ(Drive([&] { return bcm_->Connect(u"web", u"J\u00FCrgen", password.c_str(), TRUE); }), S_OK);
  EXPECT_EQ(driver_.LastUser(), "J\xFCrgen");
  EXPECT_EQ(driver_.LastPassword(), std::string(39, 'p'));
}

TEST_F(BroadcomNdisConnectionTest, CallThroughTheApplicationPort) {
  // The sent counter starts 256 below the 32-bit wrap, which sets up the fold checked further
  // down.
  driver_.SetCounters(0xFFFFFF00u, 10);
  ASSERT_EQ(Drive([&] { return bcm_->Connect(u"web", u"user", u"pw", TRUE); }), S_OK);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  EXPECT_EQ(driver_.LastDial(), "*99***1#");
  EXPECT_EQ(driver_.LastUser(), "user");
  EXPECT_EQ(driver_.LastPassword(), "pw");
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts[1].apn; }), "web")
      << "the context was set over the same port";

  // While the driver is still connecting its counters are not this call's.
  ULONGLONG sent = 1, received = 1, duration = 1;
  // The outputs start at 1, so a zero afterwards proves that the call wrote it.
  EXPECT_EQ(bcm_->GetStatistics(&sent, &received, &duration), S_OK);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(duration, 0u);

  Pass(1000);
  EXPECT_EQ(driver_.State().state, whndis::kStateConnected);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting) << "no address yet";
  SetAddress("10.64.0.2");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));

  EXPECT_EQ(bcm_->GetStatistics(&sent, &received, nullptr), S_OK);
  EXPECT_EQ(sent, 0xFFFFFF00ull);
  driver_.SetCounters(0x100, 20);
  EXPECT_EQ(bcm_->GetStatistics(&sent, &received, nullptr), S_OK);
  // The driver's counter fell from 0xFFFFFF00 to 0x100, which counts as one wrap: 0x100 bytes up
  // to it and 0x100 after it, added to the earlier total. The reading before SetCounters()
  // matters, because a wrap shows only as a fall from a value already seen.
  EXPECT_EQ(sent, 0x100000100ull);
  EXPECT_EQ(received, 20u);

  // Marks the end of the call as wanted before it happens; no error may be posted for it.
  device_.SetDisconnectRequested(true);
  EXPECT_EQ(bcm_->Disconnect(), S_OK);
  EXPECT_EQ(driver_.Disconnects(), 1);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(600);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected) << "the idle driver keeps it down";
  EXPECT_TRUE(Errors().empty());
  // Once the call is over, statistics are an error, unlike the zeros given while connecting.
  EXPECT_EQ(bcm_->GetStatistics(&sent, nullptr, nullptr), CxMakeLibraryError(CX_E_NOT_CONNECTED));
}

TEST_F(BroadcomNdisConnectionTest, FailureReasonWhileConnectingIsReportedOnce) {
  driver_.FailNextConnect(3);
  driver_.SetConnectDelay(1200);  // each connecting step outlasts two polls
  ASSERT_EQ(Drive([&] { return bcm_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_TRUE(log_.Contains(u"Cx: Broadcom NDIS state=4 reason=3")) << "the failure shows before the failed state";
  // Gives the monitor more polls on the failed state, where a second report of the same reason
  // would show.
  Pass(1000);
  EXPECT_EQ(driver_.State().state, whndis::kStateFailed);
  ASSERT_EQ(Errors().size(), 1u);
  // The low word of the HRESULT carries the driver's reason, 3. The cast avoids comparing a
  // negative HRESULT with an unsigned constant.
  EXPECT_EQ(static_cast<DWORD>(Errors()[0]), 0x84040003u);
  EXPECT_TRUE(log_.Contains(u"Cx: Broadcom NDIS connection failed with reason 3"));
}

TEST_F(BroadcomNdisConnectionTest, RefusedConnectIsRolledBackWithoutASecondError) {
  driver_.RefuseNextConnect(ERROR_GEN_FAILURE);
  EXPECT_EQ(Drive([&] { return bcm_->Connect(u"web", nullptr, nullptr, FALSE); }), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);

  // An access point that cannot be sent stops before the driver is asked.
  const int connects = driver_.Connects();
  EXPECT_EQ(Drive([&] { return bcm_->Connect(u"bad\"apn", nullptr, nullptr, FALSE); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(driver_.Connects(), connects);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  // Leaves the monitor time to notice the idle driver, which must not turn into a late error for
  // either failed attempt.
  Pass(1000);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_TRUE(Errors().empty()) << "the caller has the failure; nothing more is posted";

  // The connection is usable again.
  ASSERT_EQ(Drive([&] { return bcm_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  SetAddress("10.64.0.2");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
}

TEST_F(BroadcomNdisConnectionTest, FailedAddressCheckBlocksConnectedUntilItSucceeds) {
  // The address is good from the start, so the failing query alone holds the connection in
  // Connecting. Such a failure is logged and tried again, not posted as an error.
  SetAddress("10.64.0.2");
  SetInterfacesFail(true);
  ASSERT_EQ(Drive([&] { return bcm_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  Pass(1000);
  EXPECT_EQ(driver_.State().state, whndis::kStateConnected);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  EXPECT_TRUE(log_.Contains(u"BroadcomNdisConnection::CheckNdisState(): Could not query the validity"));
  SetInterfacesFail(false);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(BroadcomNdisConnectionTest, DroppedWhileConnectingIsReportedOnce) {
  ASSERT_EQ(Drive([&] { return bcm_->Connect(nullptr, nullptr, nullptr, FALSE); }), S_OK);
  // Short enough that the call is not up yet, but time for the connect to get under way before it
  // is dropped.
  Pass(100);
  // The network ends the call before it is up: the driver falls back to idle.
  driver_.DropCall();
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  Pass(600);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
}

TEST_F(BroadcomNdisConnectionTest, MonitorEndsBeforeThePortIsLetGo) {
  for (int round = 0; round < 10; ++round) {
    Pass(200);
    bcm_->Exit(false);
    ASSERT_EQ(bcm_->Init(), S_OK);
  }
  device_.Exit(true);
  // SetUp() started one monitor and the loop ten more; each logs one line at its start and one at
  // its end, so 11 times 2 is 22. A missing line would mean a monitor that did not start or was
  // still running after Exit(). TearDown() calls Exit() again, so it has to bear a repeated call.
  EXPECT_EQ(log_.Matching(u"BroadcomNdisConnection status monitor thread").size(), 22u)
      << "eleven monitors, each started and ended";
  EXPECT_FALSE(log_.Contains(u"GetNdisState failed")) << "no request after the port was let go";
  // Without the device's port the connection has nothing to use.
  EXPECT_EQ(bcm_->Init(), CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED));
}

}  // namespace
}  // namespace GSM
