// The simulator program presents its card to this process: card detection
// here, through the platform's device layer under the program's roots,
// finds the card, loses it when the program is told to unplug it and finds
// it again when it is plugged back; the modem library, as its client runs
// it, sees the card arrive, brings the modem up over the program's pty and
// sees it leave. Real time and two processes: the waits are bounded and end
// as soon as the awaited state is reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "carddetect/tests/LibraryFixture.h"
#include "modem/CommunicatorWindow.h"
#include "modem/Cx.h"
#include "platform/net/Interfaces.h"
#include "platform/net/IpHelper.h"

namespace modemsim {
namespace {

namespace fs = std::filesystem;

class TwoProcessTest : public veskor::test::LibraryBench {
 protected:
  void TearDown() override {
    if (control_.is_open()) {
      control_ << "quit" << std::endl;
      control_.close();
    }
    LibraryBench::TearDown();
    ::unsetenv("WH_SYSFS_ROOT");
    ::unsetenv("WH_DEVNODE_ROOT");
  }

  // Starts the program on a named pipe as its standard input (bounded by
  // timeout(1) should this test die before it says "quit"), presenting the
  // card of that name (empty: its default card).
  void Launch(const std::string& card = {}) {
    root_ = base_ / "card";
    const fs::path pipe = base_ / "control";
    const std::string cardArgument = card.empty() ? std::string() : " --card '" + card + "'";
    const std::string command = "mkfifo '" + pipe.string() + "' && (timeout 120 '" MODEMSIM_PROGRAM "' --root '" +
                                root_.string() + "'" + cardArgument + " < '" + pipe.string() + "' > '" +
                                (base_ / "out").string() + "' 2>&1 &)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    control_.open(pipe);  // returns once the program has its end open
    ASSERT_TRUE(control_.is_open());
    ::setenv("WH_SYSFS_ROOT", (root_ / "sys").c_str(), 1);
    ::setenv("WH_DEVNODE_ROOT", (root_ / "dev").c_str(), 1);
  }

  void Tell(const char* line) { control_ << line << std::endl; }
  std::string Dump() {
    std::string out;
    for (const std::u16string& line : log_.Lines()) out += veskor::test::Narrow(line) + "\n";
    std::ifstream program(base_ / "out");
    std::stringstream text;
    text << program.rdbuf();
    return out + "program:\n" + text.str();
  }

  // Runs this process's loop until `reached` holds: each message (the device
  // layer's, the libraries', a 100 ms tick) lets it look again; 30 s bound
  // it.
  template <class Condition>
  bool WaitUntil(Condition reached) {
    const UINT_PTR tick = SetTimer(nullptr, 0, 100, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG msg;
    while (!reached() && std::chrono::steady_clock::now() < end && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageW(&msg);
    }
    KillTimer(nullptr, tick);
    return reached();
  }
  bool WaitForState(LONG state) {
    return WaitUntil([&] { return State() == state; });
  }

  fs::path root_;
  std::ofstream control_;
};

TEST_F(TwoProcessTest, CardDetectionFindsLosesAndFindsTheProgramsCard) {
  Launch();
  Start();
  ASSERT_TRUE(WaitForState(CardStateStarted));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\ttyUSB1");

  Tell("unplug");
  EXPECT_TRUE(WaitForState(CardStateStopped));
  Tell("plug");
  EXPECT_TRUE(WaitForState(CardStateStarted));
}

std::vector<DWORD> g_events;
void OnEvent(DWORD event, UINT_PTR parameter) {
  g_events.push_back(event);
  if (GSM::CommunicatorWindow::CarriesRecord(event)) CxFreeMemory(reinterpret_cast<LPVOID>(parameter));
}
void OnError(DWORD, HRESULT, HRESULT) {}

DeviceState CurrentDeviceState() {
  DeviceState state = DeviceStateSearching;
  return CxGetDeviceState(&state) == S_OK ? state : DeviceStateSearching;
}

ConnectionState CurrentConnectionState() {
  ConnectionState state = ConnectionStateDisconnecting;
  return CxGetConnectionState(&state) == S_OK ? state : ConnectionStateDisconnecting;
}

TEST_F(TwoProcessTest, ModemLibraryBringsTheProgramsModemUpAndSeesItLeave) {
  Launch();
  g_events.clear();
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  EXPECT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateFound; }))
      << "the card arrives with an application port";
  EXPECT_EQ(CxInitDevice(TRUE, 1000, FALSE), S_OK);
  EXPECT_EQ(CurrentDeviceState(), DeviceStateInitialized);
  SimState sim = SimStateUninitialized;
  EXPECT_EQ(CxGetSimState(&sim), S_OK);
  EXPECT_EQ(sim, SimStateInitialized) << "the program's SIM has no PIN lock";

  g_events.clear();
  Tell("unplug");
  EXPECT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateNotFound; }));
  BOOL present = TRUE;
  EXPECT_EQ(CxIsDevicePresent(&present), S_OK);
  EXPECT_FALSE(present);
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), EventDeviceStateChanged), g_events.end());
  EXPECT_EQ(CxShutdown(), S_OK);
}

// A card with a network adapter: the program presents the adapter and plays
// its driver; card detection here finds the adapter's NDIS port through the
// driver's instance id, and the modem library's adapter connection sets the
// call up with the modem and the driver, sees the adapter's address (which
// the program gives it) and takes the call down again.
TEST_F(TwoProcessTest, AdapterConnectionGoesUpAndDownThroughTheProgramsDriver) {
  Launch("Wanderhawk Stick 2300");
  // The program serves the driver's control device in its own folder.
  const std::u16string controlRoot = (root_ / "ctl").u16string();
  SetEnvironmentVariableW(u"WH_DEVICE_ROOT", controlRoot.c_str());
  g_events.clear();
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateFound; }));
  ASSERT_EQ(CxInitDevice(TRUE, 1000, FALSE), S_OK);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(info.DedicatedWwanPortName), u"\\\\.\\WHNDIS0");
  EXPECT_NE(info.cardDriverCapabilities & CardDriverCapabilitiesWwanNdisPort, 0u);
  // The adapter is known by the id card detection gave it, and has its
  // address (from the program) only while the call is up.
  const std::u16string id = info.WwanNicNetCfgInstanceId;
  auto adapterAddress = [adapter = std::string(id.begin(), id.end())] {
    for (const auto& i : platform::net::SystemInterfaces()) {
      if (i.adapterName == adapter) return i.address;
    }
    return std::string("<no adapter>");
  };
  EXPECT_EQ(adapterAddress(), "");

  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 0);

  ASSERT_EQ(CxConnect(u"internet", u"", u"", FALSE), S_OK);
  EXPECT_TRUE(WaitUntil([] { return CurrentConnectionState() == ConnectionStateConnected; }));
  EXPECT_EQ(adapterAddress(), "10.64.0.2");
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 1) << "the adapter is up while its call is";
  EXPECT_EQ(CxDisconnect(), S_OK);
  EXPECT_TRUE(WaitUntil([] { return CurrentConnectionState() == ConnectionStateDisconnected; }));
  EXPECT_EQ(adapterAddress(), "");
  EXPECT_EQ(platform::net::CountOperationalInterfaces(), 0);
  EXPECT_EQ(CxShutdown(), S_OK);
}

// The Broadcom PC card: card detection finds its control port as the
// application port, the modem library runs the modem over it and the
// network-adapter connection sends the driver's requests through it.
TEST_F(TwoProcessTest, BroadcomCardConnectsThroughItsControlPort) {
  Launch("Wanderhawk GC701 Broadcom");
  const std::u16string controlRoot = (root_ / "ctl").u16string();
  SetEnvironmentVariableW(u"WH_DEVICE_ROOT", controlRoot.c_str());
  // The card is in before the library starts: card detection's first look
  // examines every subdevice (this card's diagnostics port is polled for
  // only then; its other methods wait for events).
  ASSERT_TRUE(WaitUntil([&] { return Dump().find("plugged under") != std::string::npos; })) << Dump();
  g_events.clear();
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateFound; })) << Dump();
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.StackType, 3);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\BCMWW_CTRL0");
  ASSERT_EQ(CxInitDevice(TRUE, 1000, FALSE), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateInitialized; }));

  ASSERT_EQ(CxConnect(u"internet", u"", u"", FALSE), S_OK);
  EXPECT_TRUE(WaitUntil([] { return CurrentConnectionState() == ConnectionStateConnected; }));
  EXPECT_EQ(CxDisconnect(), S_OK);
  EXPECT_TRUE(WaitUntil([] { return CurrentConnectionState() == ConnectionStateDisconnected; }));
  EXPECT_EQ(CxShutdown(), S_OK);
}

// The Broadcom PC card takes phone-book names that need UCS2 (the library
// sends them in the SIM's tagged codings: 0x80 for these, 0x81 for a
// Cyrillic one) and keeps them: the library reads the book back in the GSM
// set this card starts in, which carries the first two whole.
TEST_F(TwoProcessTest, BroadcomCardTakesNamesThatNeedUcs2) {
  Launch("Wanderhawk GC701 Broadcom");
  const std::u16string controlRoot = (root_ / "ctl").u16string();
  SetEnvironmentVariableW(u"WH_DEVICE_ROOT", controlRoot.c_str());
  ASSERT_TRUE(WaitUntil([&] { return Dump().find("plugged under") != std::string::npos; })) << Dump();
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateFound; })) << Dump();
  ASSERT_EQ(CxInitDevice(TRUE, 1000, FALSE), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateInitialized; }));

  const std::u16string names[] = {u"user@provider", u"Ren\u00E9e", u"\u0418\u0432\u0430\u043D"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    CxSimPhonebookEntry entry{};
    entry.index = static_cast<INT>(4 + i);
    std::char_traits<char16_t>::copy(entry.number, u"+4930123", 9);
    std::char_traits<char16_t>::copy(entry.name, names[i].c_str(), names[i].size() + 1);
    EXPECT_EQ(CxWriteSimPhonebookEntry(&entry), S_OK) << veskor::test::Narrow(names[i]) << "\n" << Dump();
  }
  CxSimPhonebookEntry* entries = nullptr;
  INT count = 0;
  ASSERT_EQ(CxReadAllSimPhonebookEntries(&entries, &count), S_OK);
  std::vector<std::u16string> read;
  for (INT i = 0; i < count; ++i) read.push_back(entries[i].name);
  CxFreeMemory(entries);
  EXPECT_EQ(count, 4) << "the card's own entry and the three written";
  for (const std::u16string& name : {names[0], names[1]}) {
    EXPECT_NE(std::find(read.begin(), read.end(), name), read.end()) << veskor::test::Narrow(name);
  }
  EXPECT_EQ(CxShutdown(), S_OK);
}

// The program's modem answers as the card it presents: its name as the
// model, the product code and serial number that card carries, the serial
// number the same on the bus and on the line.
TEST_F(TwoProcessTest, TheModemAnswersAsTheCardPresented) {
  Launch("Wanderhawk Stick 1E00");
  ASSERT_EQ(CxInitialize(nullptr, &OnEvent, &OnError), S_OK);
  ASSERT_TRUE(WaitUntil([] { return CurrentDeviceState() == DeviceStateFound; })) << Dump();
  ASSERT_EQ(CxInitDevice(TRUE, 1000, FALSE), S_OK);
  auto text = [](HRESULT (*query)(WCHAR*, DWORD)) {
    WCHAR buffer[128] = {};
    EXPECT_EQ(query(buffer, 128), S_OK);
    return std::u16string(buffer);
  };
  EXPECT_EQ(text(&CxGetDeviceName), u"Wanderhawk Stick 1E00");
  EXPECT_EQ(text(&CxGetWhCode), u"WH-1E00");
  EXPECT_EQ(text(&CxGetDeviceSerialNumber), u"WH1E000001");
  std::string usbSerial;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "sys" / "devices")) {
    if (entry.path().filename() == "serial" && usbSerial.empty()) std::getline(std::ifstream(entry.path()), usbSerial);
  }
  EXPECT_EQ(usbSerial, "WH1E000001") << "the bus says the same";
  EXPECT_EQ(CxShutdown(), S_OK);
}

}  // namespace
}  // namespace modemsim
