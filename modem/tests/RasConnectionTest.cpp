// The dial-up connection over the simulated RAS backend and the simulated
// modem, in virtual time: the guards, the entry created and corrected per
// Windows version, immediate and late dial errors, a call the network drops
// hung up before it ends, statistics folded across a 32-bit wrap, the port of
// a single-port card held for the call (AT operations refused meanwhile) and
// given back, a report of Connected that comes after the disconnect began,
// and a hang-up after which no notifier call arrives; and the
// call through pppd's backend and chat to the simulated modem's pty, up to
// CONNECT and back, or ended by pppd itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "modem/RasConnection.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/core/Version.h"
#include "platform/net/Ras.h"
#include "platform/net/PppdBackend.h"
#include "platform/net/RasDial.h"
#include "tools/modemsim/at/MemoryLink.h"
#include "tools/modemsim/at/PtyServer.h"

namespace GSM {
namespace {

using namespace testing_support;
using platform::net::SimulatedRasBackend;

constexpr const char16_t* kEntry = u"Wanderhawk Connect";
constexpr const char16_t* kModem = u"Wanderhawk HSPA Modem";

class RasConnectionTest : public testing::Test {
 protected:
  RasConnectionTest() { sim_.AddScript(kStartUpScript); }
  void SetUp() override { StartCard(CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing); }
  void TearDown() override {
    device_.Exit(true);
    platform::SetSimulatedWindowsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
    platform::net::SetRasBackend(nullptr);
  }

  void StartCard(DWORD caps) {
    platform::net::SetRasBackend(backend_);
    backend_->SetScript({0, 0, 100, "10.64.64.64", 0, 0});
    VkCardInfo card = StartedCard(link_.Path(), 0x1000, caps);
    CxTextOut(card.ModemName, VK_NAME_CHARS, kModem);
    card_.SetCard(card);
    device_.SetRasEntryName(kEntry);
    auto ras = std::make_unique<RasConnection>(device_);
    ras_ = ras.get();
    device_.SetConnections(std::move(ras), nullptr, nullptr);
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    ASSERT_EQ(DriveDevice(sim_, device_, [&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  HRESULT Connect(LPCWSTR apn = u"internet") {
    return Drive([&] { return ras_->Connect(apn, u"user", u"secret", FALSE); });
  }
  // Lets virtual time pass (the monitor's polls, the backend's delays) until
  // the connection state is `state`.
  bool AdvanceUntil(ConnectionState state) {
    for (int i = 0; i < 400; ++i) {
      if (device_.GetConnectionState() == state) return true;
      platform::time::WaitForTimedWaiters(2, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
    return device_.GetConnectionState() == state;
  }
  static std::unique_ptr<RASENTRYW> ReadEntry() {
    auto entry = std::make_unique<RASENTRYW>();
    std::memset(entry.get(), 0, sizeof(RASENTRYW));
    entry->dwSize = sizeof(RASENTRYW);
    DWORD size = sizeof(RASENTRYW);
    if (RasGetEntryPropertiesW(nullptr, kEntry, entry.get(), &size, nullptr, nullptr) != 0) return nullptr;
    return entry;
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  std::shared_ptr<SimulatedRasBackend> backend_ = std::make_shared<SimulatedRasBackend>();
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("ras")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
  RasConnection* ras_ = nullptr;
};

TEST_F(RasConnectionTest, CallGoesUpAndDownWithTheContextSet) {
  // Connect drives virtual time until it returns: a delay that takes many of
  // its steps keeps the call Connecting for the test to see.
  backend_->SetScript({0, 0, 5000, "10.64.64.64", 0, 0});
  ASSERT_EQ(Connect(u"web.example"), S_OK);
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts.at(1).apn; }), "web.example");
  EXPECT_EQ(backend_->LastRequest().entryName, kEntry);
  EXPECT_EQ(backend_->LastRequest().deviceName, kModem);
  EXPECT_EQ(backend_->LastRequest().password, u"secret");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_EQ(ras_->Connect(u"x", nullptr, nullptr, FALSE), CxMakeLibraryError(CX_E_ALREADY_CONNECTING));

  DWORD index = 0;
  EXPECT_EQ(ras_->GetInterfaceIndex(nullptr), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(ras_->Disconnect(), S_OK);
  // Through Disconnecting (a monitor's poll already due may end it at once).
  EXPECT_TRUE(log_.Contains(u"Cx: Connection state changed to Disconnecting"));
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_TRUE(log_.Contains(u"Cx: RAS monitor detected a disconnection event"));
  EXPECT_EQ(ras_->Disconnect(), CxMakeLibraryError(CX_E_NOT_CONNECTED));
  EXPECT_EQ(ras_->GetInterfaceIndex(&index), CxMakeLibraryError(CX_E_NOT_CONNECTED));
  ULONGLONG sent = 0;
  EXPECT_EQ(ras_->GetStatistics(&sent, nullptr, nullptr), CxMakeLibraryError(CX_E_NOT_CONNECTED));
}

TEST_F(RasConnectionTest, CountersFoldAcrossA32BitWrapAndRestartAtEachCall) {
  backend_->SetScript({0, 0, 10, "10.64.64.64", 0xFFFFFF00u, 7});
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  ULONGLONG sent = 0, received = 0, duration = 0;
  EXPECT_EQ(ras_->GetStatistics(&sent, &received, &duration), S_OK);
  EXPECT_EQ(sent, 0xFFFFFF00ull);
  backend_->SetCounters(0x100, 9);
  EXPECT_EQ(ras_->GetStatistics(&sent, &received, nullptr), S_OK);
  EXPECT_EQ(sent, 0x100000100ull);
  EXPECT_EQ(received, 9u);
  ASSERT_EQ(ras_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));

  backend_->SetScript({0, 0, 10, "10.64.64.64", 5, 5});
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_EQ(ras_->GetStatistics(&sent, nullptr, nullptr), S_OK);
  EXPECT_EQ(sent, 5u);
}

TEST_F(RasConnectionTest, ImmediateDialErrorLeavesDisconnected) {
  backend_->SetScript({ERROR_PORT_NOT_AVAILABLE, 0, 10, "", 0, 0});
  EXPECT_EQ(Connect(), HRESULT_FROM_WIN32(ERROR_PORT_NOT_AVAILABLE));
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_TRUE(log_.Contains(u"Cx: RasConnection::Connect(): RasDial failed with 0x279"));
  for (const auto& post : communicator_.Posts()) EXPECT_NE(post.message, WM_LIBRARY_ERROR);
}

TEST_F(RasConnectionTest, LateDialErrorIsPostedAndTheCallEnds) {
  backend_->SetScript({0, ERROR_NO_CARRIER, 10, "", 0, 0});
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  int errors = 0;
  for (const auto& post : communicator_.Posts()) {
    if (post.message != WM_LIBRARY_ERROR) continue;
    ++errors;
    EXPECT_EQ(post.wParam, static_cast<WPARAM>(ErrorTypeRas));
    EXPECT_EQ(static_cast<HRESULT>(post.lParam), HRESULT_FROM_WIN32(ERROR_NO_CARRIER));
  }
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log_.Contains(u"Cx: RasConnection::RasEvent(): Connection failed with error 679"));
}

// The network ends a call that was up: the monitor sees it gone and the
// connection ends as after a hang-up, without an error (the call had been
// made), ready for the next call. The dropped call is hung up before the
// state says Disconnected, so the backend has released it.
TEST_F(RasConnectionTest, ConnectedCallDroppedByTheNetworkEnds) {
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  communicator_.Clear();
  backend_->DropCall(ERROR_NO_CARRIER);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_EQ(backend_->OpenCalls(), 0);
  EXPECT_TRUE(log_.Contains(u"Cx: RAS monitor detected a disconnection event"));
  for (const auto& post : communicator_.Posts()) EXPECT_NE(post.message, WM_LIBRARY_ERROR);
  ULONGLONG sent = 0;
  EXPECT_EQ(ras_->GetStatistics(&sent, nullptr, nullptr), CxMakeLibraryError(CX_E_NOT_CONNECTED));
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_TRUE(AdvanceUntil(ConnectionStateConnected));
}

// The call comes up just as the user disconnects: the notifier's report of
// Connected is under way (stopped where it logs the event) when Disconnect
// changes the state. The report must not turn Disconnecting into Connected;
// the hang-up waits for the report and the call ends Disconnected.
TEST_F(RasConnectionTest, ConnectedReportedAfterTheDisconnectBeganIsIgnored) {
  backend_->SetScript({0, 0, 5000, "10.64.64.64", 0, 0});
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(device_.GetConnectionState(), ConnectionStateConnecting);
  log_.HoldAt(u"Cx: Ras event 8192 arrived");  // RASCS_Connected
  for (int i = 0; i < 400 && !log_.WaitHeld(0ms); ++i) {
    platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(5));
    platform::time::Advance(50);
  }
  ASSERT_TRUE(log_.WaitHeld());
  std::future<HRESULT> disconnect = std::async(std::launch::async, [&] { return ras_->Disconnect(); });
  ASSERT_TRUE(log_.WaitFor(u"Cx: Connection state changed to Disconnecting"));
  log_.Release();
  EXPECT_EQ(disconnect.get(), S_OK);
  EXPECT_NE(device_.GetConnectionState(), ConnectionStateConnected);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_FALSE(log_.Contains(u"Cx: Connection state changed to Connected"));
  EXPECT_EQ(backend_->OpenCalls(), 0);
}

// The access point is checked before the call is prepared: the state never
// leaves Disconnected and no entry is made for a call that cannot be.
TEST_F(RasConnectionTest, BadAccessPointFailsBeforeDialling) {
  RasDeleteEntryW(nullptr, kEntry);  // another test's call may have left it
  communicator_.Clear();
  EXPECT_EQ(Connect(u"web\";+CFUN=0"), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_EQ(backend_->Dials(), 0);
  for (const auto& post : communicator_.Posts()) {
    EXPECT_FALSE(post.message == WM_LIBRARY_EVENT && post.wParam == EventConnectionStateChanged);
  }
  EXPECT_TRUE(ReadEntry() == nullptr) << "an entry was made";
}

TEST_F(RasConnectionTest, EntryCreatedOnceAndCorrectedFromVistaOn) {
  ASSERT_EQ(Connect(), S_OK);
  auto entry = ReadEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::u16string(entry->szLocalPhoneNumber), u"*99***1#");
  EXPECT_EQ(std::u16string(entry->szDeviceType), u"modem");
  EXPECT_EQ(std::u16string(entry->szDeviceName), kModem);
  EXPECT_EQ(entry->dwfOptions, 0x10118u);
  EXPECT_EQ(entry->dwIdleDisconnectSeconds, 0xFFFFFFFFu);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  ASSERT_EQ(ras_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  ASSERT_NE(ReadEntry(), nullptr);  // kept

  // The user changed the number: set back at the next call.
  std::char_traits<WCHAR>::copy(entry->szLocalPhoneNumber, u"*99#", 5);
  ASSERT_EQ(RasSetEntryPropertiesW(nullptr, kEntry, entry.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_TRUE(log_.Contains(u"Cx: RAS entry has been corrected"));
  EXPECT_EQ(std::u16string(ReadEntry()->szLocalPhoneNumber), u"*99***1#");
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  ASSERT_EQ(ras_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_TRUE(log_.Contains(u"Cx: RAS entry is o.k."));
}

TEST_F(RasConnectionTest, BeforeVistaTheEntryIsMadeForEachCallAndDeletedAfter) {
  platform::SetSimulatedWindowsVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_NE(ReadEntry(), nullptr);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  ASSERT_EQ(ras_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  EXPECT_EQ(ReadEntry(), nullptr);
}

TEST_F(RasConnectionTest, CallerEntryIsCheckedNotCreated) {
  // The phone book exists (with another entry), the caller's entry does not.
  ASSERT_EQ(Connect(), S_OK);
  ras_->Exit(true);
  ASSERT_EQ(ras_->Init(), S_OK);
  EXPECT_EQ(Drive([&] { return ras_->ConnectWithEntry(nullptr, u"Mine", nullptr, nullptr, nullptr); }),
            HRESULT_FROM_WIN32(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  EXPECT_TRUE(log_.Contains(u"Cx: RasConnection::Connect(): CheckRasEntry() failed with 0x8007026f"));
  EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
}

TEST_F(RasConnectionTest, HangUpOnExitLeavesNoLateNotifierCall) {
  backend_->SetScript({0, 0, 0, "10.64.64.64", 0, 0});
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(Connect(), S_OK);
    if (round % 2 == 1) platform::time::Advance(1);
    ras_->Exit(true);
    EXPECT_EQ(device_.GetConnectionState(), ConnectionStateDisconnected);
    const std::size_t events = log_.Matching(u"Cx: Ras event").size();
    platform::time::Advance(100);
    EXPECT_EQ(log_.Matching(u"Cx: Ras event").size(), events) << "round " << round;
    ASSERT_EQ(ras_->Init(), S_OK);
  }
  EXPECT_EQ(backend_->LiveCalls(), 0);
}

class SinglePortRas : public RasConnectionTest {
 protected:
  void SetUp() override { StartCard(CardDriverCapabilitiesPrimaryAppPort); }
};

TEST_F(SinglePortRas, PortIsHeldForTheCallAndGivenBack) {
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_TRUE(device_.IsGoingDown());  // the port is closed for the call
  WCHAR apn[16];
  EXPECT_EQ(device_.GetPlatform().GetApn(1, apn, 16), CxMakeLibraryError(CX_E_PORT_BUSY));
  EXPECT_EQ(ras_->Connect(u"x", nullptr, nullptr, FALSE), CxMakeLibraryError(CX_E_PORT_BUSY));
  ASSERT_TRUE(AdvanceUntil(ConnectionStateConnected));
  EXPECT_EQ(ras_->Disconnect(), S_OK);
  ASSERT_TRUE(AdvanceUntil(ConnectionStateDisconnected));
  // The monitor reopens the port (which takes its settling time).
  for (int i = 0; i < 100 && log_.Matching(u"Cx: Port opened successfully").size() < 2; ++i) {
    platform::time::WaitForTimedWaiters(2, std::chrono::milliseconds(5));
    platform::time::Advance(50);
  }
  EXPECT_FALSE(device_.IsGoingDown());
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().GetApn(1, apn, 16); }), S_OK);
  EXPECT_EQ(std::u16string(apn), u"internet");
  // The window is asked to run the set-up commands again on the port given
  // back (the modem may have lost them in the call).
  int setUps = 0;
  for (const auto& post : communicator_.Posts()) setUps += post.message == WM_ENABLE_EX_ERRORS ? 1 : 0;
  EXPECT_EQ(setUps, 2) << "once when the call came up, once when it ended";
}

// Dial-up end to end through pppd's place: the backend runs a stand-in pppd
// that holds the modem's tty as pppd does and runs the real chat with the
// backend's script against the simulated modem's modem port (a pty). The
// modem answers CONNECT and is in data mode; no PPP peer is behind it, so the
// stand-in reports the link up itself. The hang-up ends the stand-in, whose
// close of the tty drops DTR: the modem ends the call. A file "drop" beside
// it ends it by itself, as pppd ends when the modem hangs up.
constexpr const char* kChatStandIn = R"(#!/bin/sh
dir=$(dirname "$0")
tty="$3"
prev=""
for a in "$@"; do
  if [ "$prev" = "connect" ]; then connect="$a"; fi
  prev="$a"
done
trap 'exit 5' TERM
exec 3<>"$tty"
stty -F "$tty" raw -echo 2>/dev/null
sh -c "$connect" <&3 >&3 2>/dev/null || { echo "Connect script failed"; exit 8; }
echo "Serial connection established."
echo "Using interface ppp7"
echo "local  IP address 10.64.0.2"
while [ ! -e "$dir/drop" ]; do sleep 0.05 3<&- >/dev/null 2>&1 & wait $!; done
echo "Modem hangup"
exit 16
)";

class PppdRasConnection : public RasConnectionTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChat)) GTEST_SKIP() << kChat << " is not installed";
    RasConnectionTest::SetUp();
    const char* state = std::getenv("WH_TEST_STATE");
    ASSERT_NE(state, nullptr);
    dir_ = std::filesystem::path(state) / UniqueLinkName("pppd");
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::create_directories(dir_ / "peers");
    {
      std::ofstream out(dir_ / "pppd");
      out << kChatStandIn;
      std::ofstream(dir_ / "peers" / "wanderhawk") << "noauth\n";
      std::ofstream(dir_ / "ppp") << "";
    }
    std::filesystem::permissions(dir_ / "pppd", std::filesystem::perms::owner_all);
    platform::net::PppdBackend::Options options;
    options.program = (dir_ / "pppd").string();
    options.chat = kChat;
    options.peersDirectory = (dir_ / "peers").string();
    options.kernelDevice = (dir_ / "ppp").string();
    options.workRoot = (dir_ / "work").string();
    options.netRoot = (dir_ / "net").string();
    options.portFor = [this](const std::u16string&) { return modemPortServer_.SlavePath(); };
    platform::net::SetRasBackend(std::make_shared<platform::net::PppdBackend>(options));
  }
  // As AdvanceUntil, bounded in real time: the stand-in and chat are
  // processes of their own.
  bool AdvanceUntilReal(ConnectionState state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device_.GetConnectionState() != state && std::chrono::steady_clock::now() < end) {
      platform::time::WaitForTimedWaiters(2, std::chrono::milliseconds(5));
      platform::time::Advance(50);
    }
    return device_.GetConnectionState() == state;
  }

  static constexpr const char* kChat = "/usr/sbin/chat";
  std::filesystem::path dir_;
  modemsim::AtModem modemPort_{sim_};
  modemsim::PtyServer modemPortServer_{modemPort_};
};

TEST_F(PppdRasConnection, ChatDialsTheModemAndTheHangUpEndsItsCall) {
  ASSERT_EQ(Connect(u"web.example"), S_OK);
  ASSERT_TRUE(modemPort_.WaitForCall(true, std::chrono::seconds(60)));
  EXPECT_TRUE(modemPort_.InDataMode());
  const auto commands = modemPort_.CommandLines();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "ATD*99***1#");
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts.at(1).apn; }), "web.example");
  ASSERT_TRUE(AdvanceUntilReal(ConnectionStateConnected));

  EXPECT_EQ(ras_->Disconnect(), S_OK);
  EXPECT_TRUE(modemPort_.WaitForCall(false, std::chrono::seconds(60)));
  EXPECT_FALSE(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts.at(1).active; }));
  ASSERT_TRUE(AdvanceUntilReal(ConnectionStateDisconnected));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work"));  // the call's secrets are gone
}

// pppd ends by itself while the link is up: the monitor finds the call gone
// and hangs it up, which waits for the backend's end of the call (its files
// removed) before the state says Disconnected; no error is posted.
TEST_F(PppdRasConnection, CallThatPppdEndsByItselfIsHungUpBeforeItEnds) {
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_TRUE(AdvanceUntilReal(ConnectionStateConnected));
  communicator_.Clear();
  std::ofstream(dir_ / "drop") << "";
  ASSERT_TRUE(AdvanceUntilReal(ConnectionStateDisconnected));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work"));
  EXPECT_TRUE(log_.Contains(u"Cx: pppd ended with exit status 16, cause: Modem hangup"));
  for (const auto& post : communicator_.Posts()) EXPECT_NE(post.message, WM_LIBRARY_ERROR);
  EXPECT_TRUE(modemPort_.WaitForCall(false, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace GSM
