// Dial-up calls through the layer's handles: on the simulated backend (the
// notifier's states, an immediate refusal, a late failure, a hang-up after
// which the notifier is never called, status and statistics), on the pppd
// backend with a stand-in pppd program (its command line without secrets or
// privileged options, the chat script, the 0600 options file, the connected
// address, counters from a net root, exit statuses as dial errors, an end
// after the link was up found by the status query, SIGTERM hang-up, what a
// plain user lacks checked before dialling), the real pppd run
// as a plain user where the machine allows it, and the IP helper over a
// source the test fills.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/net/IpHelper.h"
#include "platform/net/PppdBackend.h"
#include "platform/net/Ras.h"
#include "platform/net/RasDial.h"
#include "platform/time/Clock.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::net::PppdBackend;
using platform::net::SimulatedRasBackend;

// What the notifier saw, for the test's thread to wait on.
struct Notes {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::pair<RASCONNSTATE, DWORD>> events;
  std::atomic<bool> afterHangUp{false};
  std::atomic<int> late{0};
  std::atomic<bool> slow{false};

  bool WaitFor(RASCONNSTATE state, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> guard(lock);
    return cv.wait_for(guard, limit, [&] {
      for (const auto& e : events) {
        if (e.first == state) return true;
      }
      return false;
    });
  }
  DWORD LastError() {
    std::lock_guard<std::mutex> guard(lock);
    return events.empty() ? 0 : events.back().second;
  }
};
Notes* g_notes = nullptr;

void Notifier(HRASCONN, UINT message, RASCONNSTATE state, DWORD error, DWORD) {
  EXPECT_EQ(message, WM_RASDIALEVENT);
  if (g_notes->afterHangUp.load()) g_notes->late.fetch_add(1);
  if (g_notes->slow.load()) std::this_thread::sleep_for(20ms);  // a notifier busy while the hang-up comes
  {
    std::lock_guard<std::mutex> guard(g_notes->lock);
    g_notes->events.emplace_back(state, error);
  }
  g_notes->cv.notify_all();
}

class RasDialTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wh-rasdial-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
    g_notes = &notes_;
    auto entry = std::make_unique<RASENTRYW>();
    std::memset(entry.get(), 0, sizeof(RASENTRYW));
    entry->dwSize = sizeof(RASENTRYW);
    entry->dwfNetProtocols = RASNP_Ip;
    entry->dwFramingProtocol = RASFP_Ppp;
    std::char_traits<WCHAR>::copy(entry->szLocalPhoneNumber, u"*99***1#", 9);
    std::char_traits<WCHAR>::copy(entry->szDeviceType, RASDT_Modem, 6);
    std::char_traits<WCHAR>::copy(entry->szDeviceName, u"/dev/ttyUSB9", 13);
    ASSERT_EQ(RasSetEntryPropertiesW(nullptr, u"Wanderhawk", entry.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  }
  void TearDown() override {
    platform::net::SetRasBackend(nullptr);
    platform::net::SetInterfaceSource(nullptr);
    g_notes = nullptr;
    ::unsetenv("WH_REGISTRY_ROOT");
    fs::remove_all(root_);
  }

  static RASDIALPARAMSW Params(const char16_t* user = u"alice", const char16_t* password = u"s3cret") {
    RASDIALPARAMSW p{};
    p.dwSize = sizeof p;
    std::char_traits<WCHAR>::copy(p.szEntryName, u"Wanderhawk", 11);
    std::char_traits<WCHAR>::copy(p.szUserName, user, std::char_traits<char16_t>::length(user) + 1);
    std::char_traits<WCHAR>::copy(p.szPassword, password, std::char_traits<char16_t>::length(password) + 1);
    return p;
  }
  static DWORD Dial(HRASCONN* handle, RASDIALPARAMSW params = Params()) {
    return RasDialW(nullptr, nullptr, &params, 1, reinterpret_cast<LPVOID>(&Notifier), handle);
  }
  static RASCONNSTATUSW Status(HRASCONN handle, DWORD* rc) {
    RASCONNSTATUSW status{};
    status.dwSize = sizeof status;
    *rc = RasGetConnectStatusW(handle, &status);
    return status;
  }

  fs::path root_;
  Notes notes_;
};

// --- Simulated backend -------------------------------------------------------

TEST_F(RasDialTest, SimulatedCallConnectsThenHangsUp) {
  auto backend = std::make_shared<SimulatedRasBackend>();
  backend->SetScript({0, 0, 5, "10.1.2.3", 1000, 2000});
  platform::net::SetRasBackend(backend);
  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle), 0u);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(notes_.WaitFor(RASCS_Connected));
  EXPECT_EQ(backend->LastRequest().deviceName, u"/dev/ttyUSB9");
  EXPECT_EQ(backend->LastRequest().phoneNumber, u"*99***1#");
  EXPECT_EQ(backend->LastRequest().password, u"s3cret");

  DWORD rc = 1;
  EXPECT_EQ(Status(handle, &rc).rasconnstate, RASCS_Connected);
  EXPECT_EQ(rc, 0u);
  RAS_STATS stats{};
  stats.dwSize = sizeof stats;
  ASSERT_EQ(RasGetConnectionStatistics(handle, &stats), 0u);
  EXPECT_EQ(stats.dwBytesXmited, 1000u);
  EXPECT_EQ(stats.dwBytesRcved, 2000u);
  RASPPPIPW ip{};
  ip.dwSize = sizeof ip;
  DWORD size = sizeof ip;
  ASSERT_EQ(RasGetProjectionInfoW(handle, RASP_PppIp, &ip, &size), 0u);
  EXPECT_EQ(std::u16string(ip.szIpAddress), u"10.1.2.3");

  EXPECT_EQ(RasHangUpW(handle), 0u);
  EXPECT_EQ(Status(handle, &rc).rasconnstate, RASCS_Disconnected);
  Status(handle, &rc);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RasDialTest, RefusalsAndLateFailures) {
  auto backend = std::make_shared<SimulatedRasBackend>();
  platform::net::SetRasBackend(backend);
  HRASCONN handle = nullptr;
  RASDIALPARAMSW params = Params();
  EXPECT_EQ(RasDialW(nullptr, nullptr, &params, 0, nullptr, &handle), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::char_traits<WCHAR>::copy(params.szEntryName, u"Missing", 8);
  EXPECT_EQ(Dial(&handle, params), static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));

  backend->SetScript({ERROR_PORT_NOT_AVAILABLE, 0, 5, "", 0, 0});
  EXPECT_EQ(Dial(&handle), static_cast<DWORD>(ERROR_PORT_NOT_AVAILABLE));
  ASSERT_NE(handle, nullptr);  // handed out all the same: the caller hangs it up
  EXPECT_EQ(RasHangUpW(handle), 0u);

  backend->SetScript({0, ERROR_NO_CARRIER, 5, "", 0, 0});
  ASSERT_EQ(Dial(&handle), 0u);
  ASSERT_TRUE(notes_.WaitFor(RASCS_DeviceConnected));
  EXPECT_EQ(notes_.LastError(), static_cast<DWORD>(ERROR_NO_CARRIER));
  DWORD rc = 0;
  EXPECT_EQ(Status(handle, &rc).dwError, static_cast<DWORD>(ERROR_NO_CARRIER));
  EXPECT_EQ(RasHangUpW(handle), 0u);
}

TEST_F(RasDialTest, NoNotifierCallAfterHangUp) {
  auto backend = std::make_shared<SimulatedRasBackend>();
  backend->SetScript({0, 0, 0, "10.1.2.3", 0, 0});
  platform::net::SetRasBackend(backend);
  notes_.slow.store(true);
  for (int round = 0; round < 20; ++round) {
    HRASCONN handle = nullptr;
    ASSERT_EQ(Dial(&handle), 0u);
    if (round % 2 == 1) notes_.WaitFor(RASCS_OpenPort, 1s);
    EXPECT_EQ(RasHangUpW(handle), 0u);
    notes_.afterHangUp.store(true);
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(notes_.late.load(), 0) << "round " << round;
    notes_.afterHangUp.store(false);
    RasHangUpW(handle);
  }
  EXPECT_EQ(backend->LiveCalls(), 0);
}

TEST_F(RasDialTest, EntryNamesAreValidated) {
  EXPECT_EQ(RasValidateEntryNameW(nullptr, u"Wanderhawk"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(RasValidateEntryNameW(nullptr, u"Other"), 0u);
  EXPECT_EQ(RasValidateEntryNameW(nullptr, u""), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(RasValidateEntryNameW(nullptr, u"a]b"), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// --- pppd backend with a stand-in ------------------------------------------------

// A stand-in pppd: records its arguments and the mode and text of the file
// it is given, then plays the script of the test (PPPD_PLAY).
constexpr const char* kStandIn = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args"
prev=""
for a in "$@"; do
  if [ "$prev" = "file" ]; then stat -c %a "$a" > "$dir/mode"; cat "$a" > "$dir/options"; fi
  if [ "$prev" = "connect" ]; then
    chat=${a##* }; chat=${chat#\'}; chat=${chat%\'}
    cat "$chat" > "$dir/chat"; stat -c %a "$chat" > "$dir/chatmode"
  fi
  prev="$a"
done
play=$(cat "$dir/play")
case "$play" in
  connect)
    trap 'echo terminated > "$dir/signal"; exit 5' TERM
    echo "Serial connection established."
    echo "Using interface ppp7"
    echo "local  IP address 10.64.1.2"
    echo "remote IP address 10.64.0.1"
    while true; do sleep 0.05; done ;;
  stubborn)
    trap 'echo term >> "$dir/signal"' TERM
    echo "Using interface ppp7"
    echo "local  IP address 10.64.1.2"
    while true; do sleep 0.05; done ;;
  drop)
    echo "Serial connection established."
    echo "Using interface ppp7"
    echo "local  IP address 10.64.1.2"
    while [ ! -e "$dir/hangup" ]; do sleep 0.05; done
    echo "Modem hangup"
    echo "Connection terminated."
    exit 16 ;;
  exit*) echo "Connect script failed"; exit "${play#exit}" ;;
  leak) pw=$(sed -n 's/^password "//p' "$dir/options"); echo "PAP AuthReq ${pw%?} rejected"; echo "  "; exit 19 ;;
  leakword) echo "Remote password check failed"; exit 19 ;;
esac
)";

class PppdTest : public RasDialTest {
 protected:
  void SetUp() override {
    RasDialTest::SetUp();
    platform::net::SetLinkLog([this](const std::u16string& line) {
      std::lock_guard<std::mutex> guard(linkLogLock_);
      linkLog_.push_back(std::string(line.begin(), line.end()));
    });
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    fs::create_directories(root_ / "work");
    {
      std::ofstream out(bin_ / "pppd");
      out << kStandIn;
    }
    fs::permissions(bin_ / "pppd", fs::perms::owner_all);
    fs::create_directories(root_ / "peers");
    Write("peers/wanderhawk", "noauth\n");
    Write("ttyUSB9", "");
    Write("ppp", "");
    fs::create_directories(root_ / "net" / "ppp7" / "statistics");
    Write("net/ppp7/statistics/tx_bytes", "4294967400\n");  // the low 32 bits: 104
    Write("net/ppp7/statistics/rx_bytes", "5000\n");
    options_.program = (bin_ / "pppd").string();
    options_.chat = "/usr/sbin/chat";
    options_.peersDirectory = (root_ / "peers").string();
    options_.kernelDevice = (root_ / "ppp").string();
    options_.workRoot = (root_ / "work").string();
    options_.netRoot = (root_ / "net").string();
    options_.portFor = [this](const std::u16string& device) {
      requestedDevice_ = device;
      return (root_ / "ttyUSB9").string();
    };
    platform::net::SetRasBackend(std::make_shared<PppdBackend>(options_));
  }
  void TearDown() override {
    platform::net::SetLinkLog(nullptr);
    RasDialTest::TearDown();
  }
  // The lines the backend logged about the end of its calls.
  std::vector<std::string> LinkLog() {
    std::lock_guard<std::mutex> guard(linkLogLock_);
    return linkLog_;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(root_ / name);
    out << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(bin_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool WaitForFile(const std::string& name) {
    for (int i = 0; i < 500 && !fs::exists(bin_ / name); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(bin_ / name);
  }
  void Play(const std::string& what) {
    std::ofstream out(bin_ / "play");
    out << what;
  }

  fs::path bin_;
  PppdBackend::Options options_;
  std::u16string requestedDevice_;
  std::mutex linkLogLock_;
  std::vector<std::string> linkLog_;
};

TEST_F(PppdTest, CallRunsPppdWithSecretsInAPrivateFileAndHangsUpWithSigterm) {
  Play("connect");
  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle, Params(u"alice", u"pa\"ss word")), 0u);
  ASSERT_TRUE(notes_.WaitFor(RASCS_Connected));
  EXPECT_EQ(requestedDevice_, u"/dev/ttyUSB9");

  // The peers file first, then the port: nothing privileged of its own.
  const std::string args = Read("args");
  EXPECT_EQ(args.rfind("call\nwanderhawk\n" + (root_ / "ttyUSB9").string() + "\n115200\nnodetach\n", 0), 0u) << args;
  EXPECT_EQ(args.find("pa\"ss"), std::string::npos);
  EXPECT_EQ(args.find("alice"), std::string::npos);
  EXPECT_EQ(Read("mode"), "600\n");
  EXPECT_EQ(Read("options"), "user \"alice\"\npassword \"pa\\\"ss word\"\n");
  EXPECT_EQ(Read("chatmode"), "600\n");
  EXPECT_NE(Read("chat").find("OK ATD*99***1#\nCONNECT ''\n"), std::string::npos);

  RASPPPIPW ip{};
  ip.dwSize = sizeof ip;
  DWORD size = sizeof ip;
  ASSERT_EQ(RasGetProjectionInfoW(handle, RASP_PppIp, &ip, &size), 0u);
  EXPECT_EQ(std::u16string(ip.szIpAddress), u"10.64.1.2");
  RAS_STATS stats{};
  stats.dwSize = sizeof stats;
  ASSERT_EQ(RasGetConnectionStatistics(handle, &stats), 0u);
  EXPECT_EQ(stats.dwBytesXmited, 104u);
  EXPECT_EQ(stats.dwBytesRcved, 5000u);

  EXPECT_EQ(RasHangUpW(handle), 0u);
  EXPECT_EQ(Read("signal"), "terminated\n");
  // The hang-up waited for pppd's end, which is logged with its last words.
  // (its last line: one of the address lines, as far as it got before the hang-up)
  const std::vector<std::string> logged = LinkLog();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("pppd ended with exit status 5, cause: ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("IP address 10.64."), std::string::npos) << logged[0];
  EXPECT_TRUE(fs::is_empty(root_ / "work"));  // the secrets are gone with the call
}

// A pppd that does not end on SIGTERM is killed once the hang-up has waited
// its time on the platform clock.
TEST_F(PppdTest, PppdIgnoringSigtermIsKilledAfterTheWait) {
  platform::time::VirtualTimeScope virtualTime;
  Play("stubborn");
  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle), 0u);
  ASSERT_TRUE(notes_.WaitFor(RASCS_Connected));
  auto hangUp = std::async(std::launch::async, [handle] { return RasHangUpW(handle); });
  // The hang-up sends SIGTERM, which the stand-in notes and ignores, and
  // waits until the clock passes its limit.
  ASSERT_TRUE(WaitForFile("signal"));
  for (int i = 0; i < 100 && hangUp.wait_for(0s) != std::future_status::ready; ++i) {
    platform::time::WaitForTimedWaiters(1, 100ms);
    platform::time::Advance(PppdBackend::kTerminateWaitMs);
  }
  ASSERT_EQ(hangUp.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(hangUp.get(), 0u);
  EXPECT_EQ(Read("signal"), "term\n");  // it got SIGTERM first, and no second one
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

// pppd ends by itself after the link was up (the modem hung up): no
// notifier call follows Connected; the status query finds the call gone with
// the error of pppd's exit, the log says why, and the hang-up that follows
// waits for the call's end, its files removed.
TEST_F(PppdTest, PppdEndingAfterTheLinkWasUpIsFoundGoneByTheStatusQuery) {
  Play("drop");
  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle), 0u);
  ASSERT_TRUE(notes_.WaitFor(RASCS_Connected));
  Write("bin/hangup", "");
  DWORD rc = 0;
  RASCONNSTATUSW status = Status(handle, &rc);
  for (int i = 0; i < 1000 && rc == 0 && status.rasconnstate != RASCS_Disconnected; ++i) {
    std::this_thread::sleep_for(10ms);
    status = Status(handle, &rc);
  }
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(status.rasconnstate, RASCS_Disconnected);
  EXPECT_EQ(status.dwError, static_cast<DWORD>(ERROR_PORT_DISCONNECTED));
  RAS_STATS stats{};
  stats.dwSize = sizeof stats;
  EXPECT_EQ(RasGetConnectionStatistics(handle, &stats), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  {
    std::lock_guard<std::mutex> guard(notes_.lock);
    ASSERT_FALSE(notes_.events.empty());
    EXPECT_EQ(notes_.events.back().first, RASCS_Connected) << "no notifier call after the link was up";
  }
  EXPECT_EQ(LinkLog(), std::vector<std::string>{"pppd ended with exit status 16, cause: Connection terminated."});

  EXPECT_EQ(RasHangUpW(handle), 0u);
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
  EXPECT_EQ(Status(handle, &rc).rasconnstate, RASCS_Disconnected);
  Status(handle, &rc);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

struct ExitRow {
  const char* name;
  int status;
  DWORD error;
};
void PrintTo(const ExitRow& row, std::ostream* os) { *os << row.name; }

class PppdExit : public PppdTest, public testing::WithParamInterface<ExitRow> {};

TEST_P(PppdExit, ExitBeforeConnectedIsTheDialError) {
  Play("exit" + std::to_string(GetParam().status));
  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle), 0u);
  ASSERT_TRUE(notes_.WaitFor(RASCS_Disconnected));
  EXPECT_EQ(notes_.LastError(), GetParam().error);
  // Reported after the log line: the program's log says why the call ended.
  EXPECT_EQ(LinkLog(), std::vector<std::string>{"pppd ended with exit status " + std::to_string(GetParam().status) +
                                                ", cause: Connect script failed"});
  DWORD rc = 0;
  EXPECT_EQ(Status(handle, &rc).rasconnstate, RASCS_Disconnected);
  EXPECT_EQ(RasHangUpW(handle), 0u);
}

INSTANTIATE_TEST_SUITE_P(RasDial, PppdExit,
                         testing::Values(ExitRow{"ConnectScriptFailed", 8, ERROR_NO_ANSWER},
                                         ExitRow{"AuthenticationFailed", 19, ERROR_AUTHENTICATION_FAILURE},
                                         ExitRow{"NoKernelSupport", 4, ERROR_PPP_NO_PROTOCOLS_CONFIGURED},
                                         ExitRow{"PortOpenFailed", 7, ERROR_PORT_NOT_AVAILABLE},
                                         ExitRow{"ModemHangUp", 16, ERROR_PORT_DISCONNECTED},
                                         ExitRow{"CleanExitWithoutLink", 0, ERROR_PORT_DISCONNECTED}),
                         [](const testing::TestParamInfo<ExitRow>& info) { return std::string(info.param.name); });

// pppd's last line reaches the log only when it cannot hold the password.
TEST_F(PppdTest, LastOutputThatMayHoldASecretIsWithheld) {
  for (const char* play : {"leak", "leakword"}) {
    Play(play);
    HRASCONN handle = nullptr;
    ASSERT_EQ(Dial(&handle, Params(u"alice", u"hunter22")), 0u);
    ASSERT_TRUE(notes_.WaitFor(RASCS_Disconnected)) << play;
    EXPECT_EQ(RasHangUpW(handle), 0u);
    std::lock_guard<std::mutex> guard(notes_.lock);
    notes_.events.clear();  // the next call's end is awaited afresh
  }
  const std::vector<std::string> expected(
      2, "pppd ended with exit status 19, cause: <withheld: it may hold a credential>");
  EXPECT_EQ(LinkLog(), expected);
}

TEST(PppdFiles, OutsideTextsCannotEscapeTheirLines) {
  EXPECT_EQ(PppdBackend::ChatScript(u"*99#\nATZ"), "");
  EXPECT_EQ(PppdBackend::ChatScript(u"*99' ''"), "");
  EXPECT_EQ(PppdBackend::ChatScript(u""), "");
  EXPECT_EQ(PppdBackend::SecretsFile(u"alice\nnoauth", u"x"), "");
  EXPECT_EQ(PppdBackend::SecretsFile(u"alice", u"x\rplugin evil.so"), "");
  EXPECT_EQ(PppdBackend::SecretsFile(u"a\\b", u""), "user \"a\\\\b\"\npassword \"\"\n");
}

// pppd is found where the system keeps it, never through PATH, and the
// command line holds no option that a plain user may not give pppd.
TEST(PppdFiles, CommandLineHasNothingPrivilegedAndNamesPppdByItsPath) {
  ::setenv("WH_TEST_SAVED_PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "", 1);
  ::setenv("PATH", "/nonexistent", 1);
  PppdBackend backend;
  const std::vector<std::string> args = backend.CommandLine("/dev/ttyUSB0", "/run/x/chat", "/run/x/options");
  ::setenv("PATH", std::getenv("WH_TEST_SAVED_PATH"), 1);
  ::unsetenv("WH_TEST_SAVED_PATH");
  ASSERT_GE(args.size(), 3u);
  if (fs::exists("/usr/sbin/pppd")) {
    EXPECT_EQ(args[0], "/usr/sbin/pppd");
  } else if (fs::exists("/sbin/pppd")) {
    EXPECT_EQ(args[0], "/sbin/pppd");
  }
  EXPECT_EQ(args[1], "call");
  EXPECT_EQ(args[2], "wanderhawk");
  for (const char* privileged : {"noauth", "defaultroute", "replacedefaultroute", "usepeerdns", "plugin", "privgroup",
                                 "name", "nolock", "linkname", "passwordfd"}) {
    EXPECT_EQ(std::find(args.begin(), args.end(), privileged), args.end()) << privileged;
  }
  // The connect command is run by a shell: its paths are single words.
  const auto connect = std::find(args.begin(), args.end(), "connect");
  ASSERT_NE(connect, args.end());
  EXPECT_NE(connect[1].find(" -v -f '/run/x/chat'"), std::string::npos) << connect[1];
  EXPECT_EQ(connect[1][0], '\'');
}

// Of pppd's output, the line that says why it ended reaches the log.
TEST(PppdFiles, CauseLineIsTheFailureNotTheHintOrTheClosing) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::string cause;
  };
  const Row rows[] = {
      {"no kernel PPP, then pppd's hint",
       {"Couldn't open the /dev/ppp device: No such file or directory",
        "/usr/sbin/pppd: You need to create the /dev/ppp device node by", "executing the following command as root:",
        "\tmknod /dev/ppp c 108 0"},
       "Couldn't open the /dev/ppp device: No such file or directory"},
      {"authentication, then the link's end",
       {"Serial connection established.", "Using interface ppp0", "PAP authentication failed", "Modem hangup",
        "Connection terminated."},
       "PAP authentication failed"},
      {"privileged option refused", {"/usr/sbin/pppd: using the noauth option requires root privilege"},
       "/usr/sbin/pppd: using the noauth option requires root privilege"},
      {"hung up by us", {"local  IP address 10.0.0.2", "Terminating on signal 15", "Connection terminated."},
       "Connection terminated."},
      {"nothing telling", {"Using interface ppp0", "local  IP address 10.0.0.2"}, "local  IP address 10.0.0.2"},
      {"no output", {}, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(PppdBackend::CauseLine(row.lines), row.cause) << row.name;
}

// What a plain user lacks is found before anything runs, each with its own
// error and log line; the text the user is shown says what to do.
class PppdReadiness : public PppdTest {};

TEST_F(PppdReadiness, EachMissingPieceHasItsErrorAndItsLine) {
  using R = PppdBackend::Readiness;
  Write("not-runnable", "#!/bin/sh\n");
  fs::permissions(root_ / "not-runnable", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(root_ / "peers-folder" / "wanderhawk");
  const std::string pppd = (bin_ / "pppd").string();
  const std::string peers = (root_ / "peers" / "wanderhawk").string();
  const std::string tty = (root_ / "ttyUSB9").string();
  const std::string ppp = (root_ / "ppp").string();
  struct Row {
    const char* name;
    std::string pppd, peers, tty, ppp;
    R expected;
    DWORD error;
    const char* says;
  };
  const Row rows[] = {
      {"ready", pppd, peers, tty, ppp, R::kReady, 0, ""},
      {"pppd not installed", "", peers, tty, ppp, R::kNoPppd, ERROR_RASMAN_CANNOT_INITIALIZE, "not installed"},
      {"pppd not runnable", (root_ / "not-runnable").string(), peers, tty, ppp, R::kPppdNotRunnable,
       ERROR_NO_DIALIN_PERMISSION, "group dip"},
      {"set-up not run", pppd, (root_ / "peers" / "none").string(), tty, ppp, R::kNoPeersFile,
       ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "scripts/install-system"},
      {"peers file is a folder", pppd, (root_ / "peers-folder" / "wanderhawk").string(), tty, ppp, R::kNoPeersFile,
       ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "has not been run"},
      {"no modem port", pppd, peers, (root_ / "ttyUSB8").string(), ppp, R::kNoPortAccess, ERROR_PORT_NOT_AVAILABLE,
       "modem port"},
      {"no kernel PPP", pppd, peers, tty, (root_ / "no-ppp").string(), R::kNoKernelPpp,
       ERROR_PPP_NO_PROTOCOLS_CONFIGURED, "no PPP support"},
  };
  for (const Row& row : rows) {
    const R got = PppdBackend::CheckReadiness(row.pppd.c_str(), row.peers.c_str(), row.tty.c_str(), row.ppp.c_str());
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(row.expected)) << row.name;
    EXPECT_EQ(PppdBackend::ErrorOfReadiness(got), row.error) << row.name;
    EXPECT_NE(PppdBackend::ExplainReadiness(got, row.pppd, row.peers, row.tty, row.ppp).find(row.says),
              std::string::npos)
        << row.name;
    if (row.error != 0) {
      WCHAR text[512];
      ASSERT_EQ(RasGetErrorStringW(row.error, text, 512), 0u) << row.name;
      EXPECT_GT(std::char_traits<char16_t>::length(text), 20u) << row.name;
    }
  }
}

// The same checks for a user without root: pppd (setuid root, group dip,
// mode 4754) not runnable outside dip; the peers file (root:dip 0640) not
// readable; a port of root:dialout 0660. Each probe runs in a child that has
// become that user; the check allocates nothing, so it may run after fork.
TEST_F(PppdReadiness, PlainUserOutsideTheGroupsIsToldWhatIsMissing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a plain user";
  const group* dip = ::getgrnam("dip");
  if (dip == nullptr) GTEST_SKIP() << "this machine has no group dip";
  const gid_t dipGid = dip->gr_gid;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Write("setuid-pppd", "#!/bin/sh\n");
  const std::string pppd = (root_ / "setuid-pppd").string();
  ASSERT_EQ(::chown(pppd.c_str(), 0, dipGid), 0);
  ASSERT_EQ(::chmod(pppd.c_str(), 04754), 0);
  const std::string peers = (root_ / "peers" / "wanderhawk").string();
  ASSERT_EQ(::chown(peers.c_str(), 0, dipGid), 0);
  ASSERT_EQ(::chmod(peers.c_str(), 0640), 0);
  fs::permissions(root_ / "peers", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string tty = (root_ / "ttyUSB9").string();
  ASSERT_EQ(::chmod(tty.c_str(), 0660), 0);
  const std::string ppp = (root_ / "ppp").string();

  // As uid 65534 with the given supplementary groups: the readiness found.
  auto probe = [&](std::vector<gid_t> groups) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(99);
      _exit(static_cast<int>(PppdBackend::CheckReadiness(pppd.c_str(), peers.c_str(), tty.c_str(), ppp.c_str())));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  using R = PppdBackend::Readiness;
  EXPECT_EQ(probe({}), static_cast<int>(R::kPppdNotRunnable));
  // In dip: pppd runs and the peers file reads; the port is still not theirs.
  EXPECT_EQ(probe({dipGid}), static_cast<int>(R::kNoPortAccess));
  ASSERT_EQ(::chown(tty.c_str(), 0, dipGid), 0);
  EXPECT_EQ(probe({dipGid}), static_cast<int>(R::kReady));
  // A peers file the group cannot read (made by hand, mode 0600).
  ASSERT_EQ(::chmod(peers.c_str(), 0600), 0);
  EXPECT_EQ(probe({dipGid}), static_cast<int>(R::kNoPeersFile));
}

// Through RasDialW: the call is refused at once with the check's error, and
// the program's log says what is missing.
TEST_F(PppdReadiness, RefusedDialSaysWhyInTheLog) {
  fs::remove(root_ / "peers" / "wanderhawk");
  HRASCONN handle = nullptr;
  EXPECT_EQ(Dial(&handle), static_cast<DWORD>(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
  if (handle != nullptr) RasHangUpW(handle);
  const std::vector<std::string> logged = LinkLog();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("wanderhawk is missing or unreadable"), std::string::npos) << logged[0];
  EXPECT_FALSE(fs::exists(bin_ / "args"));  // pppd never ran
}

TEST(PppdFiles, ErrorStringsFitTheirBuffers) {
  WCHAR text[8];
  EXPECT_EQ(RasGetErrorStringW(ERROR_PORT_NOT_AVAILABLE, text, 8), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(RasGetErrorStringW(ERROR_PORT_NOT_AVAILABLE, nullptr, 8), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RasGetErrorStringW(5, text, 8), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The real pppd, run by a plain user (uid 65534 in the group dip) with the
// command line the backend builds and the repository's peers file in place of
// /etc/ppp/peers (bind-mounted in a private mount namespace): pppd must take
// every option. Without kernel PPP (as on CI machines) it then stops with
// exit status 4; with it, it dials the test's pty, which answers ERROR, and
// stops with 8. Exit status 2 would mean an option was refused.
class RealPppd : public RasDialTest {};

TEST_F(RealPppd, PlainUserInDipRunsItWithTheBackendsCommandLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a plain user and to bind-mount the peers file";
  const std::string pppd = PppdBackend::FindSystemProgram("pppd");
  if (pppd.empty()) GTEST_SKIP() << "pppd is not installed";
  for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
  }
  const group* dip = ::getgrnam("dip");
  if (dip == nullptr) GTEST_SKIP() << "this machine has no group dip";
  if (!fs::is_directory("/etc/ppp/peers")) GTEST_SKIP() << "/etc/ppp/peers does not exist";
  if (std::system("/usr/bin/unshare --mount --propagation private /bin/true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare --mount refused)";
  }
  const gid_t dipGid = dip->gr_gid;

  // A world-traversable place: the user reads the call's files through it.
  std::string pattern = (fs::temp_directory_path() / "wh-realpppd-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path place = pattern;
  ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
  fs::create_directories(place / "peers");
  fs::create_directories(place / "work");
  fs::copy_file(WH_PEERS_FILE, place / "peers" / "wanderhawk");
  ASSERT_EQ(::chown((place / "peers" / "wanderhawk").c_str(), 0, dipGid), 0);
  ASSERT_EQ(::chmod((place / "peers" / "wanderhawk").c_str(), 0640), 0);

  // The modem: a pty whose far side answers every line with ERROR.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string tty = ::ptsname(master);
  ASSERT_EQ(::chown(tty.c_str(), 65534, 65534), 0);
  std::atomic<bool> stop{false};
  std::thread modem([&] {
    char buffer[256];
    while (!stop.load()) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0 || (ready.revents & POLLIN) == 0) continue;
      if (::read(master, buffer, sizeof buffer) > 0) (void)!::write(master, "\r\nERROR\r\n", 9);
    }
  });

  std::mutex logLock;
  std::vector<std::string> logged;
  platform::net::SetLinkLog([&](const std::u16string& line) {
    std::lock_guard<std::mutex> guard(logLock);
    logged.push_back(std::string(line.begin(), line.end()));
  });
  PppdBackend::Options options;
  options.peersDirectory = (place / "peers").string();
  options.kernelDevice = "/dev/null";  // pppd itself finds whether the kernel has PPP
  options.workRoot = (place / "work").string();
  options.portFor = [&](const std::u16string&) { return tty; };
  // unshare, bind the peers folder, hand the call's files to the user, then
  // pppd as that user with the backend's command line as it stands.
  options.wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                     "mount --bind \"$0\" /etc/ppp/peers && chown -R 65534:65534 \"$1\" && shift && "
                     "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --groups=" +
                         std::to_string(dipGid) + " \"$@\"",
                     (place / "peers").string(), (place / "work").string()};
  platform::net::SetRasBackend(std::make_shared<PppdBackend>(options));

  HRASCONN handle = nullptr;
  ASSERT_EQ(Dial(&handle), 0u);
  const bool ended = notes_.WaitFor(RASCS_Disconnected, 90s);
  const DWORD error = notes_.LastError();
  RasHangUpW(handle);
  stop = true;
  modem.join();
  ::close(master);
  platform::net::SetLinkLog(nullptr);
  fs::remove_all(place);

  ASSERT_TRUE(ended);
  std::lock_guard<std::mutex> guard(logLock);
  ASSERT_EQ(logged.size(), 1u);
  const std::string& line = logged[0];
  EXPECT_EQ(line.find("exit status 2,"), std::string::npos) << "pppd refused an option: " << line;
  if (line.find("exit status 4,") != std::string::npos) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PPP_NO_PROTOCOLS_CONFIGURED));
    EXPECT_NE(line.find("cause: Couldn't open the /dev/ppp device"), std::string::npos) << line;
  } else {
    EXPECT_NE(line.find("exit status 8,"), std::string::npos) << line;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_ANSWER));
  }
}

// --- IP helper ---------------------------------------------------------------------

TEST(IpHelper, TablesFromTheSourceWithSizesAskedFirst) {
  platform::net::SetInterfaceSource([] {
    return std::vector<platform::net::InterfaceInfo>{{"lo", "", 1, "127.0.0.1", "255.0.0.0", false},
                                                     {"wwan0", "{ABCD}", 5, "", "", true},
                                                     {"ppp0", "", 7, "10.64.1.2", "255.255.255.255", false}};
  });
  ULONG size = 0;
  ASSERT_EQ(GetIpAddrTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(size);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  ASSERT_EQ(GetIpAddrTable(table, &size, TRUE), 0u);
  ASSERT_EQ(table->dwNumEntries, 2u);  // the adapter without an address has no row
  EXPECT_EQ(table->table[0].dwIndex, 7u);  // 10.x sorts before 127.x
  EXPECT_EQ(table->table[0].dwAddr, 0x0201400Au);  // 10.64.1.2 in network order

  size = 100;
  std::vector<IP_ADAPTER_INFO> small(1);
  ASSERT_EQ(GetAdaptersInfo(small.data(), &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  std::vector<IP_ADAPTER_INFO> adapters(size / sizeof(IP_ADAPTER_INFO));
  ASSERT_EQ(GetAdaptersInfo(adapters.data(), &size), 0u);
  EXPECT_STREQ(adapters[1].AdapterName, "{ABCD}");
  EXPECT_EQ(adapters[1].DhcpEnabled, 1u);
  EXPECT_STREQ(adapters[1].IpAddressList.IpAddress, "");
  EXPECT_EQ(adapters[1].Next, &adapters[2]);
  EXPECT_EQ(adapters[2].Next, nullptr);
  platform::net::SetInterfaceSource(nullptr);
}

// A simulated card (moved sysfs root) lists its adapter under the id card
// detection gives it, with the address its simulator writes while the call
// is up; the system's own interfaces stay.
TEST(IpHelper, SimulatedCardsAdapterIsListedByItsId) {
  std::string pattern = (fs::temp_directory_path() / "wh-iphelper-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path devices = fs::path(pattern) / "bus" / "usb" / "devices";
  auto write = [&](const std::string& name, const std::string& value) {
    fs::create_directories((devices / name).parent_path());
    std::ofstream(devices / name) << value << "\n";
  };
  write("1-1/idVendor", "2a5d");
  write("1-1/idProduct", "2300");
  write("1-1/serial", "WH27000001");
  write("1-1:1.3/bInterfaceNumber", "03");
  fs::create_directories(devices / "1-1:1.3" / "net" / "wwan0");
  ::setenv("WH_SYSFS_ROOT", pattern.c_str(), 1);

  auto find = [](const std::string& name) -> std::optional<platform::net::InterfaceInfo> {
    for (const auto& i : platform::net::SystemInterfaces()) {
      if (i.name == name) return i;
    }
    return std::nullopt;
  };
  auto adapter = find("wwan0");
  ASSERT_TRUE(adapter.has_value());
  EXPECT_EQ(adapter->adapterName.size(), 38u);
  EXPECT_EQ(adapter->address, "");
  write("1-1:1.3/net/wwan0/ipv4_address", "10.64.0.2");
  adapter = find("wwan0");
  ASSERT_TRUE(adapter.has_value());
  EXPECT_EQ(adapter->address, "10.64.0.2");
  EXPECT_TRUE(find("lo").has_value());

  ::unsetenv("WH_SYSFS_ROOT");
  fs::remove_all(pattern);
}

TEST(IpHelper, SystemInterfacesIncludeLoopback) {
  bool loopback = false;
  for (const auto& i : platform::net::SystemInterfaces()) {
    if (i.address == "127.0.0.1") loopback = i.index != 0;
  }
  EXPECT_TRUE(loopback);
}

}  // namespace
