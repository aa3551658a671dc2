// Cards of the database in trees written as the Linux kernel writes them:
// ports under USB-serial and CDC ACM drivers, network interfaces under
// qmi_wwan, PCI cards, mode switches, unknown devices, events out of order,
// and a port the user may not open. Each case plugs its devices step by step
// (announcing the kernel's events) and says what the library makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "carddetect/internal/VkState.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/KernelTree.h"
#include "platform/devices/Sysfs.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"

namespace veskor::test {
namespace {

namespace fs = std::filesystem;
using platform::devices::KernelPciDevice;
using platform::devices::KernelTree;
using platform::devices::KernelUsbDevice;
using platform::devices::KernelUsbInterface;
using platform::devices::Uevent;
using platform::windows::RunFor;

constexpr std::uint8_t kVendorClass = 0xFF;

KernelUsbInterface Serial(int number, const std::string& tty, std::uint8_t protocol = 0xFF) {
  KernelUsbInterface i;
  i.number = number;
  i.protocol = protocol;
  i.driver = "option";
  i.tty = tty;
  return i;
}

KernelUsbInterface Acm(int number, const std::string& tty) {
  KernelUsbInterface i;
  i.number = number;
  i.cls = 0x02;
  i.subclass = 0x02;
  i.protocol = 0x01;
  i.driver = "cdc_acm";
  i.tty = tty;
  return i;
}

KernelUsbInterface Wwan(int number, const std::string& net, const std::string& misc) {
  KernelUsbInterface i;
  i.number = number;
  i.cls = kVendorClass;
  i.driver = "qmi_wwan";
  i.net = net;
  i.misc = misc;
  return i;
}

KernelUsbInterface Reader(int number) {
  KernelUsbInterface i;
  i.number = number;
  i.cls = 0x0B;
  i.subclass = 0x00;
  i.protocol = 0x00;  // no kernel driver: the smart card daemon serves it
  return i;
}

// A vendor interface that no loaded module claims (as ADB or a maker's own
// function often is on Linux): no driver link.
KernelUsbInterface Unbound(int number) {
  KernelUsbInterface i;
  i.number = number;
  i.cls = kVendorClass;
  return i;
}

KernelUsbInterface Storage(int number) {
  KernelUsbInterface i;
  i.number = number;
  i.cls = 0x08;
  i.subclass = 0x06;
  i.protocol = 0x50;
  i.driver = "usb-storage";
  return i;
}

// Model 0x2300: ports on a USB-serial driver, the adapter on qmi_wwan, its
// smart card reader on no kernel driver.
KernelUsbDevice Stick2300() {
  KernelUsbDevice d;
  d.name = "1-2";
  d.vendor = 0x2A5D;
  d.product = 0x2300;
  d.serial = "SN2300";
  d.productText = "Wanderhawk Stick 2300";
  d.interfaces = {Serial(0, "ttyUSB0"), Serial(1, "ttyUSB1"), Serial(2, "ttyUSB2"), Wwan(3, "wwan0", "cdc-wdm0"),
                  Serial(4, "ttyUSB3"), Reader(5)};
  return d;
}

// Model 0x1E00, with one more vendor interface than its layout maps, left
// unbound.
KernelUsbDevice Stick1E00WithUnboundInterface() {
  KernelUsbDevice d;
  d.name = "1-2";
  d.vendor = 0x2A5D;
  d.product = 0x1E00;
  d.serial = "SN1E00";
  d.productText = "Wanderhawk Stick 1E00";
  d.interfaces = {Serial(0, "ttyUSB0"), Serial(1, "ttyUSB1"), Serial(2, "ttyUSB2"), Reader(3),
                  Wwan(4, "wwan0", "cdc-wdm0"), Serial(5, "ttyUSB3"), Unbound(6)};
  return d;
}

KernelUsbDevice Stick2300WithUnboundInterface() {
  KernelUsbDevice d = Stick2300();
  d.interfaces.push_back(Unbound(6));
  return d;
}

// The diagnostics interface, which the layout maps, with no driver bound (its
// module not loaded).
KernelUsbDevice Stick2300WithoutItsDiagnosticsDriver() {
  KernelUsbDevice d = Stick2300();
  d.interfaces[2] = Unbound(2);
  return d;
}

// Model 0x2301: its modem a CDC ACM function, no adapter.
KernelUsbDevice Stick2301() {
  KernelUsbDevice d;
  d.name = "1-3";
  d.vendor = 0x2A5D;
  d.product = 0x2301;
  d.serial = "SN2301";
  d.interfaces = {Acm(0, "ttyACM0"), Serial(1, "ttyUSB0"), Serial(2, "ttyUSB1"), Serial(4, "ttyUSB2"), Reader(5)};
  return d;
}

// The same stick before its mode switch: a storage device of another id.
KernelUsbDevice Stick2300Storage() {
  KernelUsbDevice d;
  d.name = "1-2";
  d.vendor = 0x2A5D;
  d.product = 0x0FFF;
  d.serial = "SN2300";
  d.interfaces = {Storage(0)};
  return d;
}

KernelUsbDevice UnknownModem() {
  KernelUsbDevice d;
  d.name = "1-4";
  d.vendor = 0x1234;
  d.product = 0x5678;
  d.interfaces = {Serial(0, "ttyUSB0"), Wwan(1, "wwan0", "cdc-wdm0")};
  return d;
}

// A card whose layout the database does not give: its ports told by their
// interfaces' classes and protocols.
KernelUsbDevice Stick2300ByClass() {
  KernelUsbDevice d = Stick2300();
  d.interfaces = {Serial(0, "ttyUSB0", 0x01), Serial(1, "ttyUSB1", 0x02), Serial(2, "ttyUSB2", 0x03),
                  Wwan(3, "wwan0", "cdc-wdm0"), Serial(4, "ttyUSB3", 0x02), Reader(5)};
  return d;
}

KernelPciDevice Module1C00() {
  KernelPciDevice d;
  d.vendor = 0x2A5D;
  d.device = 0x1C00;
  d.subsystemVendor = 0x2A5D;
  d.subsystemDevice = 0x0001;
  d.revision = 0x01;
  d.driver = "wh_pci_serial";
  d.ttys = {"ttyS4", "ttyS5", "ttyS6"};
  d.nets = {"wwan0"};
  return d;
}

enum class Do { kAddUsb, kRemoveUsb, kAddPci, kAnnounceLate };

struct Step {
  Do what;
  KernelUsbDevice usb = {};
  KernelPciDevice pci = {};
};

struct Expect {
  LONG state = CardStateStopped;
  LONG model = 0;
  std::u16string modem;        // ModemName
  std::u16string application;  // ApplicationPortName
  std::u16string diagnostics;
  std::u16string application2;
  std::u16string adapter;      // WwanNicName
  DWORD has = 0;
  DWORD hasNot = 0;
  std::vector<std::u16string> logged;
};

struct KernelCase {
  const char* label;
  std::vector<Step> steps;
  Expect expect;
  bool withoutPermission = false;  // the library runs as a user who may not open the ports
  std::map<std::string, std::string> drop = {};  // ports whose device node udev has not made yet
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.label; }

// A kernel-style tree and device node root of the test's own.
class KernelTreeBench : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sys_ = base_ / "sys";
    dev_ = base_ / "nodes";
    fs::create_directories(sys_);
    fs::create_directories(dev_);
    SetEnvironmentVariableW(u"WH_SYSFS_ROOT", Wide(sys_.string()).c_str());
    SetEnvironmentVariableW(u"WH_DEVNODE_ROOT", Wide(dev_.string()).c_str());
    tree_ = std::make_unique<KernelTree>(sys_.string(), dev_.string());
  }
  void TearDown() override {
    platform::serial::OpenPortsAsUserForTesting(std::nullopt);
    LibraryTest::TearDown();
    SetEnvironmentVariableW(u"WH_SYSFS_ROOT", nullptr);
    SetEnvironmentVariableW(u"WH_DEVNODE_ROOT", nullptr);
  }

  // Each tty gets a pty behind its device node.
  void GivePorts(KernelUsbDevice& d) {
    for (auto& i : d.interfaces)
      if (!i.tty.empty()) i.node = Pty(i.tty);
  }
  void GivePorts(KernelPciDevice& d) {
    d.nodes.clear();
    for (const auto& tty : d.ttys) d.nodes.push_back(Pty(tty));
  }
  std::string Pty(const std::string& tty) {
    if (drop_.count(tty) != 0) return {};
    ptys_.push_back(std::make_unique<platform::serial::PtyPair>());
    return ptys_.back()->SlavePath();
  }

  void Announce(const std::vector<Uevent>& events) {
    for (const Uevent& e : events) platform::devices::SendUevent(sys_.string(), platform::devices::FormatUevent(e, ++sequence_));
    platform::windows::PumpUntilIdle();
  }

  void Run(Step step, bool started) {
    std::vector<Uevent> events;
    switch (step.what) {
      case Do::kAddUsb:
        GivePorts(step.usb);
        events = tree_->AddUsb(step.usb);
        break;
      case Do::kRemoveUsb:
        events = tree_->RemoveUsb(step.usb);
        break;
      case Do::kAddPci:
        GivePorts(step.pci);
        events = tree_->AddPci(step.pci);
        break;
      case Do::kAnnounceLate:
        // The events come after the tree has changed and in no useful order:
        // the last one first.
        GivePorts(step.usb);
        events = tree_->AddUsb(step.usb);
        std::reverse(events.begin(), events.end());
        break;
    }
    if (started) Announce(events);
  }

  fs::path sys_;
  fs::path dev_;
  std::map<std::string, std::string> drop_;  // ports whose device node udev has not made yet
  std::unique_ptr<KernelTree> tree_;
  std::vector<std::unique_ptr<platform::serial::PtyPair>> ptys_;
  unsigned long long sequence_ = 0;
};

class KernelTreeTest : public KernelTreeBench, public ::testing::WithParamInterface<KernelCase> {
 protected:
  void SetUp() override {
    KernelTreeBench::SetUp();
    drop_ = GetParam().drop;
  }
};

TEST_P(KernelTreeTest, CardsAreFoundWithTheirPorts) {
  const KernelCase& c = GetParam();
  // The first step is there before the library starts; the others arrive.
  Run(c.steps.front(), false);
  if (c.withoutPermission) platform::serial::OpenPortsAsUserForTesting(65534);
  Start();
  for (std::size_t i = 1; i < c.steps.size(); ++i) Run(c.steps[i], true);
  RunFor(5000);  // polling finds what events did not announce
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  const VkResult rc = VkGetCardInfo(&info);
  const Expect& e = c.expect;
  if (e.state == CardStateStopped) {
    EXPECT_EQ(rc, static_cast<VkResult>(ERROR_DEV_NOT_EXIST));
  } else {
    ASSERT_EQ(rc, static_cast<VkResult>(ERROR_SUCCESS));
    EXPECT_EQ(info.State, e.state);
    EXPECT_EQ(info.Model, e.model);
    EXPECT_EQ(std::u16string(info.ModemName), e.modem);
    EXPECT_EQ(std::u16string(info.ApplicationPortName), e.application);
    EXPECT_EQ(std::u16string(info.DebugPortName), e.diagnostics);
    EXPECT_EQ(std::u16string(info.App2PortName), e.application2);
    EXPECT_EQ(std::u16string(info.WwanNicName), e.adapter);
    EXPECT_EQ(info.cardDriverCapabilities & e.has, e.has) << std::hex << info.cardDriverCapabilities;
    EXPECT_EQ(info.cardDriverCapabilities & e.hasNot, 0u) << std::hex << info.cardDriverCapabilities;
  }
  for (const auto& line : e.logged) EXPECT_TRUE(log_.Has(line)) << std::string(line.begin(), line.end());
  EXPECT_EQ(VkIsApplicationPortDenied(), c.withoutPermission ? TRUE : FALSE);
  if (HasFailure()) {
    for (const auto& line : log_.Lines()) std::cout << std::string(line.begin(), line.end()) << "\n";
  }
}

constexpr DWORD kModemCap = CardDriverCapabilitiesModem;
constexpr DWORD kNicCap = CardDriverCapabilitiesWwanNic;
constexpr DWORD kReaderCap = CardDriverCapabilitiesSmartCardReader;

Expect Started2300() {
  Expect e;
  e.state = CardStateStarted;
  e.model = 0x2300;
  e.modem = u"Modem Interface";
  e.application = u"\\\\.\\ttyUSB1";
  e.diagnostics = u"\\\\.\\ttyUSB2";
  e.application2 = u"\\\\.\\ttyUSB3";
  e.adapter = u"Network Interface";
  e.has = kModemCap | kNicCap | kReaderCap;
  return e;
}

Expect Stopped(std::vector<std::u16string> logged = {}) {
  Expect e;
  e.logged = std::move(logged);
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KernelTreeTest,
    ::testing::Values(
        KernelCase{"USB-serial ports and a network interface", {{Do::kAddUsb, Stick2300()}}, Started2300()},
        KernelCase{"an unbound interface the layout does not map does not hold the card",
                   {{Do::kAddUsb, Stick2300WithUnboundInterface()}},
                   Started2300()},
        KernelCase{"an interface the layout maps still needs its driver",
                   {{Do::kAddUsb, Stick2300WithoutItsDiagnosticsDriver()}},
                   [] {
                     Expect e;
                     e.state = CardStateStarting;
                     e.model = 0x2300;
                     e.logged = {u"problem# is 28"};
                     return e;
                   }()},
        KernelCase{"Stick 1E00 with an unbound vendor interface",
                   {{Do::kAddUsb, Stick1E00WithUnboundInterface()}},
                   [] {
                     Expect e = Started2300();
                     e.model = 0x1E00;
                     return e;
                   }()},
        KernelCase{"the card arrives after the library started",
                   {{Do::kAddUsb, UnknownModem()}, {Do::kAddUsb, Stick2300()}},
                   Started2300()},
        KernelCase{"CDC ACM modem beside USB-serial ports",
                   {{Do::kAddUsb, Stick2301()}},
                   [] {
                     Expect e;
                     e.state = CardStateStarted;
                     e.model = 0x2301;
                     e.modem = u"Modem Interface";
                     e.application = u"\\\\.\\ttyUSB0";
                     e.diagnostics = u"\\\\.\\ttyUSB1";
                     e.application2 = u"\\\\.\\ttyUSB2";
                     e.has = kModemCap | kReaderCap;
                     e.hasNot = kNicCap;
                     return e;
                   }()},
        KernelCase{"interfaces the layout leaves out are told by class and protocol",
                   {{Do::kAddUsb, Stick2300ByClass()}},
                   Started2300()},
        KernelCase{"before its mode switch the card is a storage device",
                   {{Do::kAddUsb, Stick2300Storage()}},
                   Stopped({u"Vk: No supported card detected"})},
        KernelCase{"after its mode switch the storage device is gone and the card is there",
                   {{Do::kAddUsb, Stick2300Storage()},
                    {Do::kRemoveUsb, Stick2300Storage()},
                    {Do::kAddUsb, Stick2300()}},
                   Started2300()},
        KernelCase{"an unknown device is no card", {{Do::kAddUsb, UnknownModem()}}, Stopped()},
        KernelCase{"arrival announced in reverse order",
                   {{Do::kAddUsb, UnknownModem()}, {Do::kAnnounceLate, Stick2300()}},
                   Started2300()},
        KernelCase{"removal takes the card away",
                   {{Do::kAddUsb, Stick2300()}, {Do::kRemoveUsb, Stick2300()}},
                   Stopped()},
        KernelCase{"PCI card: ports and network interface below the PCI device",
                   {{Do::kAddPci, {}, Module1C00()}},
                   [] {
                     Expect e;
                     e.state = CardStateStarted;
                     e.model = 0x1C00;
                     e.modem = u"Modem Interface";
                     e.application = u"\\\\.\\ttyS5";
                     e.diagnostics = u"\\\\.\\ttyS6";
                     e.adapter = u"Network Interface";
                     e.has = kModemCap | kNicCap;
                     return e;
                   }()},
        KernelCase{"the application port's node not made yet keeps the card starting",
                   {{Do::kAddUsb, Stick2300()}},
                   [] {
                     Expect e = Started2300();
                     e.state = CardStateStarting;
                     e.application = u"\\\\.\\ttyUSB1";
                     e.diagnostics = u"";
                     e.application2 = u"";
                     e.adapter = u"";
                     e.has = kModemCap;
                     return e;
                   }(),
                   false,
                   {{"ttyUSB1", ""}}},
        KernelCase{"a port the user may not open is not a port in use",
                   {{Do::kAddUsb, Stick2300()}},
                   [] {
                     Expect e = Started2300();
                     e.state = CardStateStarting;
                     e.diagnostics = u"";
                     e.application2 = u"";
                     e.adapter = u"";
                     e.has = kModemCap;
                     e.logged = {u"may not be opened by this user (no permission, not in use)"};
                     return e;
                   }(),
                   true}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });


// The driver version comes from the kernel: the version of the module that
// drives the card's network adapter where it has one, else the release of the
// running kernel; never an error.
using DriverVersionTest = KernelTreeBench;

std::uint64_t VersionOf(const VkCardInfo& info) {
  return (static_cast<std::uint64_t>(info.DriverVersionMS) << 32) | info.DriverVersionLS;
}

TEST_F(DriverVersionTest, TheAdaptersModuleVersion) {
  KernelUsbDevice stick = Stick2300();
  stick.interfaces[3].moduleVersion = "2.1.3";
  Run({Do::kAddUsb, stick}, false);
  Start();
  RunFor(5000);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_SUCCESS));
  EXPECT_EQ(info.State, CardStateStarted);
  EXPECT_EQ(VersionOf(info), 0x0002000100030000ull);
  EXPECT_TRUE(log_.Has(u"Vk: Driver version: 2.1.3.0"));
  EXPECT_FALSE(log_.Has(u"Failed to determine driver version"));
}

TEST_F(DriverVersionTest, TheKernelsReleaseForADriverWithoutAVersion) {
  Run({Do::kAddUsb, Stick2300()}, false);
  Start();
  RunFor(5000);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), static_cast<VkResult>(ERROR_SUCCESS));
  EXPECT_EQ(info.State, CardStateStarted);
  std::string release;
  std::getline(std::ifstream("/proc/sys/kernel/osrelease"), release);
  unsigned major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(release.c_str(), "%u.%u", &major, &minor), 2) << release;
  EXPECT_EQ(info.DriverVersionMS, (major << 16) | minor) << release;
  EXPECT_FALSE(log_.Has(u"Failed to determine driver version"));
}

// A card whose ports this user may not open: the client can ask, and is told
// when that begins and ends.
using PortPermissionTest = KernelTreeBench;

TEST_F(PortPermissionTest, TheRefusalHoldsWhileTheCardStaysPlugged) {
  Run({Do::kAddUsb, Stick2300()}, false);
  platform::serial::OpenPortsAsUserForTesting(65534);
  Start();
  RunFor(5000);
  EXPECT_EQ(State(), CardStateStarting);
  EXPECT_EQ(VkIsApplicationPortDenied(), TRUE);
  ASSERT_FALSE(listener_->portDenied().empty());
  EXPECT_EQ(listener_->portDenied().back(), TRUE) << "told at its registration";
  EXPECT_EQ(log_.Count(u"may not be opened by this user"), 1) << "logged once, although polled again";

  // Detection gives up; the card is still plugged and its port still refused.
  RunFor(kDetectionTimeoutMs);
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(VkIsApplicationPortDenied(), TRUE);

  const std::size_t told = listener_->portDenied().size();
  Run({Do::kRemoveUsb, Stick2300()}, true);
  RunFor(1000);
  EXPECT_EQ(VkIsApplicationPortDenied(), FALSE);
  EXPECT_GT(listener_->portDenied().size(), told) << "the end of the refusal is told";
  EXPECT_EQ(listener_->portDenied().back(), FALSE);
  if (HasFailure()) {
    for (const auto& line : log_.Lines()) std::cout << std::string(line.begin(), line.end()) << "\n";
  }
}

TEST_F(PortPermissionTest, TheListenerIsToldOfTheRefusalAndOfThePortOpeningLater) {
  platform::serial::OpenPortsAsUserForTesting(65534);
  Start();
  Run({Do::kAddUsb, Stick2300()}, true);
  RunFor(5000);
  ASSERT_EQ(VkIsApplicationPortDenied(), TRUE);
  const auto& denied = listener_->portDenied();
  const auto& states = listener_->states();
  ASSERT_FALSE(denied.empty());
  EXPECT_EQ(denied.back(), TRUE);
  EXPECT_EQ(states.back(), CardStateStarting);

  // The user gets the ports (the rule applied by hand) while the card starts.
  platform::serial::OpenPortsAsUserForTesting(std::nullopt);
  RunFor(5000);
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_EQ(VkIsApplicationPortDenied(), FALSE);
  EXPECT_EQ(denied.back(), FALSE);
  EXPECT_EQ(states.back(), CardStateStarted);
}

}  // namespace
}  // namespace veskor::test
