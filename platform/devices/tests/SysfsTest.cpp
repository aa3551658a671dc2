// The sysfs tree (a fixture directory and this machine's /sys) and the
// kernel's uevent messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <map>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/devices/CfgMgr.h"
#include "platform/devices/SetupApi.h"
#include "platform/devices/internal/Notify.h"
#include "platform/devices/internal/UeventSource.h"
#include "platform/devices/KernelTree.h"
#include "platform/devices/Sysfs.h"
#include "platform/devices/tests/DeviceTestSupport.h"
#include "platform/windows/TestLoop.h"

namespace platform::devices {
namespace {

namespace fs = std::filesystem;

// Writes a small sysfs tree the way the kernel lays it out.
class SysfsFixture {
 public:
  // The directory is made at once, so a fixture without files is an empty bus rather than a
  // missing one.
  explicit SysfsFixture(fs::path root) : devices_(root / "bus" / "usb" / "devices") {
    fs::create_directories(devices_);
  }
  fs::path Dir(const std::string& name) { return devices_ / name; }
  // Creates the device's directory on demand and ends the value with a newline, as sysfs
  // attributes do. Writing the same attribute again replaces it.
  void File(const std::string& device, const std::string& name, const std::string& value) {
    fs::create_directories(Dir(device));
    std::ofstream(Dir(device) / name) << value << "\n";
  }
  // Only the presence of the "driver" link matters here, so it points at "/". Calling this twice
  // for one device throws, because the link already exists.
  void Bound(const std::string& device) {
    fs::create_directories(Dir(device));
    fs::create_directory_symlink("/", Dir(device) / "driver");
  }
  void Sub(const std::string& device, const std::string& path) { fs::create_directories(Dir(device) / path); }
  void Remove(const std::string& device) { fs::remove_all(Dir(device)); }

  // A composite device at port 1-2 with interfaces 0 to 4. It covers both places a tty can appear:
  // directly under the interface for USB-serial drivers, and below "tty/" for CDC ACM. Tests that
  // expect two serial ports, one modem, one adapter and one driverless interface depend on this
  // layout.
  void Card() {
    File("1-2", "idVendor", "12d1");
    File("1-2", "idProduct", "1001");
    File("1-2", "bcdDevice", "0102");
    File("1-2", "serial", "ABC123");
    // The three escaped bytes are the UTF-8 form of an en dash, so that the conversion to UTF-16
    // is tested on more than ASCII.
    File("1-2", "product", "Wanderhawk W5 \xe2\x80\x93 USB");
    Bound("1-2");
    Interface("1-2:1.0", "00", "ff", "ff", "Wanderhawk Diagnostics Interface");
    Sub("1-2:1.0", "ttyUSB0");
    Interface("1-2:1.1", "01", "ff", "ff", "Wanderhawk Application Interface");
    Sub("1-2:1.1", "ttyUSB1");
    Interface("1-2:1.2", "02", "02", "02", "Wanderhawk Modem");
    Sub("1-2:1.2", "tty/ttyACM0");
    Interface("1-2:1.3", "03", "ff", "ff", "Wanderhawk Network Adapter");
    Sub("1-2:1.3", "net/wwan0");
    File("1-2:1.4", "bInterfaceNumber", "04");  // no driver bound
  }
  // Describes an interface that has a driver. One without must be written with File alone, since
  // Bound is called at the end.
  void Interface(const std::string& name, const std::string& number, const std::string& cls, const std::string& sub,
                 const std::string& text) {
    File(name, "bInterfaceNumber", number);
    File(name, "bInterfaceClass", cls);
    File(name, "bInterfaceSubClass", sub);
    File(name, "interface", text);
    Bound(name);
  }

 private:
  fs::path devices_;
};

// Builds a datagram as the kernel does: a header and KEY=value fields, each followed by a NUL, the
// last one too.
std::string Message(std::initializer_list<const char*> fields) {
  std::string out;
  for (const char* f : fields) {
    out += f;
    out.push_back('\0');
  }
  return out;
}

class SysfsTest : public testing::DeviceTest {
 protected:
  // The base class runs first because root_ lies under its base_ directory. The environment
  // variable then points the code under test at that root instead of the machine's /sys.
  void SetUp() override {
    DeviceTest::SetUp();
    root_ = base_ / "sys";
    ::setenv("WH_SYSFS_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("WH_SYSFS_ROOT");
    DeviceTest::TearDown();
  }
  fs::path root_;
};

// Matches a piece of the instance id such as "&MI_03" and returns the first hit, or null. The
// pointer leads into the given card, so it must not outlive it.
const DeviceSpec* Child(const DeviceSpec& card, const std::u16string& mi) {
  for (const auto& c : card.children)
    if (c.instanceId.find(mi) != std::u16string::npos) return &c;
  return nullptr;
}

TEST_F(SysfsTest, FixtureGivesWindowsHardwareIdsAndSubdevices) {
  SysfsFixture sys(root_);
  sys.Card();
  sys.File("usb1", "idVendor", "1d6b");
  sys.File("usb1", "idProduct", "0002");
  sys.File("usb1", "serial", "root hub");  // a space: the sysfs name is used instead
  sys.File("3-1", "product", "no ids");
  std::vector<DeviceSpec> found = ScanSysfs(root_.string());
  // Three devices are on the bus but two are found: 3-1 has no vendor and product ids and is left
  // out.
  ASSERT_EQ(found.size(), 2u);
  const DeviceSpec& card = found[0];
  // A usable serial number becomes the last part of the instance id. For usb1, whose serial has a
  // space, the directory name takes that place.
  EXPECT_EQ(card.instanceId, u"USB\\VID_12D1&PID_1001\\ABC123");
  EXPECT_EQ(card.hardwareIds,
            (std::vector<std::u16string>{u"USB\\VID_12D1&PID_1001&REV_0102", u"USB\\VID_12D1&PID_1001"}));
  EXPECT_EQ(card.description, u"Wanderhawk W5 \u2013 USB");
  EXPECT_EQ(card.symbolicName, u"\\??\\USB#VID_12D1&PID_1001#ABC123#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_TRUE(card.hasDriver);
  EXPECT_EQ(found[1].instanceId, u"USB\\VID_1D6B&PID_0002\\usb1");
  ASSERT_EQ(card.children.size(), 5u);

  // The class follows from what lies under the interface: a ttyUSB gives a port, a ttyACM a modem,
  // a net directory an adapter. Without a driver the plain USB class remains, with no friendly
  // name or port.
  struct Row {
    const char* label;
    const char16_t* mi;
    const GUID* cls;
    const char16_t* friendly;
    const char16_t* port;
    bool driver;
  } rows[] = {
      {"serial driver port", u"&MI_00", &GUID_DEVCLASS_PORTS, u"Wanderhawk Diagnostics Interface", u"ttyUSB0", true},
      {"second serial port", u"&MI_01", &GUID_DEVCLASS_PORTS, u"Wanderhawk Application Interface", u"ttyUSB1", true},
      {"CDC ACM tty is a modem", u"&MI_02", &GUID_DEVCLASS_MODEM, u"Wanderhawk Modem", u"ttyACM0", true},
      {"network interface", u"&MI_03", &GUID_DEVCLASS_NET, u"Wanderhawk Network Adapter", u"", true},
      {"interface without driver", u"&MI_04", &GUID_DEVCLASS_USB, u"", u"", false},
  };
  for (const auto& row : rows) {
    const DeviceSpec* f = Child(card, row.mi);
    ASSERT_NE(f, nullptr) << row.label;
    // Hardware ids run from the most specific to the most general: the one with the revision is
    // first, the one without it last.
    EXPECT_EQ(f->hardwareIds.back(), u"USB\\VID_12D1&PID_1001" + std::u16string(row.mi)) << row.label;
    EXPECT_EQ(f->hardwareIds.front(), u"USB\\VID_12D1&PID_1001&REV_0102" + std::u16string(row.mi)) << row.label;
    EXPECT_TRUE(f->classGuid == *row.cls) << row.label;
    EXPECT_EQ(f->friendlyName, row.friendly) << row.label;
    EXPECT_EQ(f->portName, row.port) << row.label;
    EXPECT_EQ(f->hasDriver, row.driver) << row.label;
  }
  const DeviceSpec* net = Child(card, u"&MI_03");
  // A GUID in text has 36 characters, and the braces make 38.
  ASSERT_EQ(net->netCfgInstanceId.size(), 38u);
  EXPECT_EQ(net->netCfgInstanceId.front(), u'{');
  // The same adapter gets the same id at every scan (and every plug).
  EXPECT_EQ(Child(ScanSysfs(root_.string())[0], u"&MI_03")->netCfgInstanceId, net->netCfgInstanceId);
}

// The network interfaces are known by the id of the function that owns
// them, and a simulated card's interface carries the address its simulator
// gives it.
TEST_F(SysfsTest, NetworkInterfacesAreKnownByTheirFunctionsId) {
  SysfsFixture fx(root_);
  fx.Card();
  const auto owners = ScanNetInterfaces(root_.string());
  // Only interface 3 has a net directory, so the four other functions yield no owner.
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0].name, "wwan0");
  // The scan's result is a temporary that lives to the end of this comparison, which is long
  // enough for the pointer Child returns into it.
  EXPECT_EQ(owners[0].netCfgInstanceId, Child(ScanSysfs(root_.string())[0], u"&MI_03")->netCfgInstanceId);
  // The address is empty until the interface has an ipv4_address file, as the next lines show.
  EXPECT_EQ(owners[0].address, "");
  fx.File("1-2:1.3", "net/wwan0/ipv4_address", "10.64.0.2");
  EXPECT_EQ(ScanNetInterfaces(root_.string())[0].address, "10.64.0.2");
  // Removing the function's directory takes its network interface with it, so no owner is left.
  fx.Remove("1-2:1.3");
  EXPECT_TRUE(ScanNetInterfaces(root_.string()).empty());
}

// The interface's ids are the USB ones whatever driver took it: a driver
// named like the maker's Windows bus driver exists on no real machine.
TEST_F(SysfsTest, DriverNamesLeaveTheIdsAlone) {
  // Every row expects the same id; only the driver name differs.
  struct Row {
    const char* label;
    const char* driver;
    const char16_t* instanceId;
  } rows[] = {
      {"application function", "wh72ubus_app", u"USB\\VID_12D1&PID_1001&MI_00\\ABC123&0000"},
      {"modem function of another bus", "whpxrbus_mdm", u"USB\\VID_12D1&PID_1001&MI_00\\ABC123&0000"},
      {"a Linux driver", "option", u"USB\\VID_12D1&PID_1001&MI_00\\ABC123&0000"},
      {"maker's prefix without a function", "whserial", u"USB\\VID_12D1&PID_1001&MI_00\\ABC123&0000"},
      {"separator in the name", "wh72ubus_a\\pp", u"USB\\VID_12D1&PID_1001&MI_00\\ABC123&0000"},
  };
  for (const auto& row : rows) {
    SysfsFixture sys(root_);
    sys.File("1-2", "idVendor", "12d1");
    sys.File("1-2", "idProduct", "1001");
    sys.File("1-2", "serial", "ABC123");
    sys.File("1-2:1.0", "bInterfaceNumber", "00");
    sys.Sub("1-2:1.0", "ttyUSB0");
    // The name of the directory that the link points to is the driver's name, so a real target is
    // made here instead of using Bound.
    const fs::path driver = root_ / "bus" / "usb" / "drivers" / row.driver;
    fs::create_directories(driver);
    fs::create_directory_symlink(driver, sys.Dir("1-2:1.0") / "driver");
    const std::vector<DeviceSpec> found = ScanSysfs(root_.string());
    ASSERT_EQ(found.size(), 1u) << row.label;
    ASSERT_EQ(found[0].children.size(), 1u) << row.label;
    const DeviceSpec& port = found[0].children[0];
    EXPECT_EQ(port.instanceId, row.instanceId) << row.label;
    // Cutting the instance id at its last backslash must leave the most general hardware id, so
    // the two stay consistent.
    EXPECT_EQ(port.hardwareIds.back(), port.instanceId.substr(0, port.instanceId.rfind(u'\\'))) << row.label;
    EXPECT_TRUE(port.hasDriver) << row.label;
    EXPECT_TRUE(port.classGuid == GUID_DEVCLASS_PORTS) << row.label;
    // The next row writes the same device again, and making the driver link would throw if the old
    // one were still there.
    fs::remove_all(root_);
  }
}

TEST_F(SysfsTest, SetupApiAndConfigurationManagerReadTheFixture) {
  SysfsFixture sys(root_);
  sys.Card();
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // Index 1 is the second serial port. The CDC ACM tty is in the modem class and so is not counted
  // in this set.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &data));
  HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  ASSERT_NE(key, static_cast<HKEY>(INVALID_HANDLE_VALUE));
  WCHAR port[32] = {};
  DWORD size = sizeof port - 2;
  EXPECT_EQ(RegQueryValueExW(key, u"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(port), u"ttyUSB1");
  RegCloseKey(key);
  ULONG status = 0;
  ULONG problem = 0;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_SUCCESS);
  // Only these two bits are compared, so other status bits may be set without failing the test.
  EXPECT_EQ(status & (DN_STARTED | DN_HAS_PROBLEM), static_cast<ULONG>(DN_STARTED));
  DEVINST card = 0;
  // The parent of a function is the card itself, which is checked by its instance id.
  ASSERT_EQ(CM_Get_Parent(&card, data.DevInst, 0), CR_SUCCESS);
  WCHAR id[200];
  ASSERT_EQ(CM_Get_Device_IDW(card, id, 200, 0), CR_SUCCESS);
  EXPECT_EQ(std::u16string(id), u"USB\\VID_12D1&PID_1001\\ABC123");
  DEVINST bare = 0;
  // An array rather than a literal, because the call takes a pointer to writable text. Interface 4
  // has no driver, which shows as a failed install.
  WCHAR bareId[] = u"USB\\VID_12D1&PID_1001&MI_04\\ABC123&0004";
  ASSERT_EQ(CM_Locate_DevNodeW(&bare, bareId, 0), CR_SUCCESS);
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, bare, 0), CR_SUCCESS);
  EXPECT_EQ(status, static_cast<ULONG>(DN_HAS_PROBLEM));
  EXPECT_EQ(problem, static_cast<ULONG>(CM_PROB_FAILED_INSTALL));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SysfsTest, ChangesFoundByARescanAreAnnounced) {
  SysfsFixture sys(root_);
  testing::RecordingWindow window;
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  // This first read records the empty tree. The read after the card is written is compared with
  // it, and the difference becomes the announcements.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  SetupDiDestroyDeviceInfoList(set);
  sys.Card();
  set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  SetupDiDestroyDeviceInfoList(set);
  DeliverDeviceMessages();
  // The announcements reach the window through its thread's message loop, so the loop has to run
  // before seen() is looked at.
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> ports;
  for (const auto& s : window.seen())
    if (s.recordType == DBT_DEVTYP_PORT && s.wParam == DBT_DEVICEARRIVAL) ports.push_back(s.name);
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"ttyUSB0", u"ttyUSB1", u"ttyACM0"}));
  ASSERT_FALSE(window.seen().empty());
  // The general notice that the tree changed comes after the arrivals of the single devices.
  EXPECT_EQ(window.seen().back().wParam, static_cast<WPARAM>(DBT_DEVNODES_CHANGED));
}

TEST_F(SysfsTest, KernelUeventMakesTheTreeReadAgain) {
  SysfsFixture sys(root_);
  testing::RecordingWindow window;
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_COMPORT), nullptr);  // reads the (empty) tree
  sys.Card();
  int pair[2];
  // A datagram socket pair stands in for the kernel's socket and keeps each message separate, as
  // uevents are.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  auto send = [&](const std::string& message) { ::send(pair[1], message.data(), message.size(), 0); };
  // An attribute change, a udev daemon copy and garbage leave the tree unread.
  send(Message({"change@/devices/usb1/1-2", "ACTION=change", "DEVPATH=/devices/usb1/1-2", "SUBSYSTEM=usb"}));
  // The length is given because the text holds a NUL: "libudev" is 7 bytes, the NUL 1 and the last
  // four bytes bring it to 12.
  send(std::string("libudev\0\xfe\xed\xca\xfe", 12) + Message({"ACTION=add"}));
  send("garbage");
  // One call must take all the waiting datagrams and return when none is left, though the socket
  // was not opened as non-blocking. Otherwise the next call would read an old message and not the
  // arrival.
  detail::ReadUevents(pair[0]);
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  EXPECT_TRUE(window.seen().empty());
  // The event names only ttyUSB1, yet all three ports are announced: an event merely starts a new
  // scan, and the scan finds whatever the directory holds.
  send(Message({"add@/devices/usb1/1-2/1-2:1.1/ttyUSB1/tty/ttyUSB1", "ACTION=add",
                "DEVPATH=/devices/usb1/1-2/1-2:1.1/ttyUSB1/tty/ttyUSB1", "SUBSYSTEM=tty"}));
  detail::ReadUevents(pair[0]);
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> ports;
  for (const auto& s : window.seen())
    if (s.recordType == DBT_DEVTYP_PORT) ports.push_back(s.name);
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"ttyUSB0", u"ttyUSB1", u"ttyACM0"}));
  window.seen().clear();
  // The directory goes before the message is sent, because the scan goes by the files and not by
  // the event's path.
  sys.Remove("1-2:1.1");
  send(Message({"remove@/devices/usb1/1-2/1-2:1.1", "ACTION=remove", "DEVPATH=/devices/usb1/1-2/1-2:1.1",
                "SUBSYSTEM=usb", "DEVTYPE=usb_interface"}));
  detail::ReadUevents(pair[0]);
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  // Of the three messages for one removed function, the middle one carries the port's name.
  ASSERT_EQ(window.seen().size(), 3u);
  EXPECT_EQ(window.seen()[1].name, u"ttyUSB1");
  EXPECT_EQ(window.seen()[1].wParam, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  close(pair[0]);
  close(pair[1]);
}

// A tree under a moved root: the simulated device's uevents reach each
// listener's socket, read back as the kernel's would, and a listener that
// closed is no longer sent to.
TEST_F(SysfsTest, SimulatedDeviceUeventsReachTheListeners) {
  const Uevent add{"add", "/devices/sim/usb1/1-1", "usb", "usb_device"};
  // The second argument is the sequence number that the message carries.
  const std::string message = FormatUevent(add, 7);
  const auto parsed = ParseUevent(message);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->action, "add");
  EXPECT_EQ(parsed->devpath, "/devices/sim/usb1/1-1");
  EXPECT_EQ(parsed->subsystem, "usb");
  EXPECT_EQ(parsed->devtype, "usb_device");

  // The result counts the listeners reached, so with none open it is zero and not an error.
  EXPECT_EQ(SendUevent(root_.string(), message), 0u);  // no listener yet
  const int first = detail::OpenUeventSource();
  const int second = detail::OpenUeventSource();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(SendUevent(root_.string(), message), 2u);
  char buffer[512];
  // Each listener has its own copy of the message. MSG_DONTWAIT makes a missing one fail the check
  // instead of hanging the test.
  for (int fd : {first, second}) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_EQ(got, static_cast<ssize_t>(message.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), message);
  }
  detail::CloseUeventSource(first);
  EXPECT_EQ(SendUevent(root_.string(), message), 1u);
  detail::CloseUeventSource(second);
  EXPECT_EQ(SendUevent(root_.string(), message), 0u);
  // Listeners are found through entries in this directory. Closing a source has to remove its
  // entry, or later sends would still look for it.
  EXPECT_TRUE(fs::is_empty(root_ / ".uevents"));
}

// A registered window's thread listens on the moved root: a simulated
// device's arrival reaches it as the kernel's would.
TEST_F(SysfsTest, RegistrationListensOnTheMovedRoot) {
  SysfsFixture sys(root_);
  testing::RecordingWindow window;
  // Registering reads the empty tree and opens the listener, so it must come before the card is
  // written and the event is sent.
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  sys.Card();
  const std::string message = FormatUevent(Uevent{"add", "/devices/usb1/1-2", "usb", "usb_device"}, 1);
  ASSERT_EQ(SendUevent(root_.string(), message), 1u);
  // The datagram waits in the socket: the loop reads it when it next runs.
  platform::windows::PumpUntilIdle();
  // The first run of the loop reads the socket and rescans, this call hands the news over, and the
  // second run lets the window receive it.
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> ports;
  for (const auto& seen : window.seen())
    if (seen.recordType == DBT_DEVTYP_PORT && seen.wParam == DBT_DEVICEARRIVAL) ports.push_back(seen.name);
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"ttyUSB0", u"ttyUSB1", u"ttyACM0"}));
}

// More events than the listener's queue holds: the sender drops the rest,
// the next message that gets through shows the gap in its sequence number,
// and the tree is read again, so the arrival whose event was lost is still
// announced.
TEST_F(SysfsTest, LostEventsMakeTheTreeReadAgain) {
  SysfsFixture sys(root_);
  testing::RecordingWindow window;
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  sys.Card();
  // A "change" event does not alter the tree, so it can fill the queue without causing a scan by
  // itself.
  const Uevent noise{"change", "/devices/usb1/1-2", "usb", "usb_device"};
  const Uevent add{"add", "/devices/usb1/1-2", "usb", "usb_device"};
  unsigned long long sequence = 0;
  std::size_t dropped = 0;
  // Sends until ten messages were refused, with 5000 as a limit so that a queue that does not fill
  // ends in a failed check and not an endless loop. The sequence number grows for refused messages
  // too, which is what makes the gap.
  for (int i = 0; i < 5000 && dropped < 10; ++i) {
    dropped += SendUevent(root_.string(), FormatUevent(noise, ++sequence)) == 0 ? 1 : 0;
  }
  ASSERT_GT(dropped, 0u) << "the listener's queue never filled";
  EXPECT_EQ(SendUevent(root_.string(), FormatUevent(add, ++sequence)), 0u);  // lost as well
  // Empties the queue, so that there is room for the message after the gap.
  platform::windows::PumpUntilIdle();
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  EXPECT_TRUE(window.seen().empty());  // only changes came through
  // This is only another "change", so the gap alone must cause the scan. If 200 messages got
  // through and 201 to 210 were refused, the lost arrival is 211 and this one is 212, where the
  // listener expects 201.
  ASSERT_EQ(SendUevent(root_.string(), FormatUevent(noise, ++sequence)), 1u);
  platform::windows::PumpUntilIdle();
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> ports;
  for (const auto& seen : window.seen())
    if (seen.recordType == DBT_DEVTYP_PORT && seen.wParam == DBT_DEVICEARRIVAL) ports.push_back(seen.name);
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"ttyUSB0", u"ttyUSB1", u"ttyACM0"}));
}

// The thread that opened the event source withdraws its last registration
// while another thread still has one: the other thread takes the source over,
// so the arrival that follows still reaches it.
TEST_F(SysfsTest, EventSourceOutlivesTheThreadThatOpenedIt) {
  SysfsFixture sys(root_);
  testing::RecordingWindow second;
  // The two promises fix the order: the owner registers first, this thread registers while the
  // owner still does, and only then may the owner finish.
  std::promise<void> registered;
  std::promise<void> release;
  std::thread owner([&] {
    // The window belongs to the thread's function, so its registration ends with the thread,
    // before join() returns.
    testing::RecordingWindow first;
    EXPECT_NE(first.Register(GUID_DEVINTERFACE_COMPORT), nullptr);  // opens the source in this thread
    registered.set_value();
    release.get_future().wait();
  });
  registered.get_future().wait();
  ASSERT_NE(second.Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  release.set_value();
  owner.join();
  DeliverDeviceMessages();  // the hand-over
  platform::windows::PumpUntilIdle();
  sys.Card();
  // A count of one shows that a source is open again and that it is the only one.
  EXPECT_EQ(SendUevent(root_.string(), FormatUevent(Uevent{"add", "/devices/usb1/1-2", "usb", "usb_device"}, 1)), 1u);
  platform::windows::PumpUntilIdle();
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> ports;
  for (const auto& seen : second.seen())
    if (seen.recordType == DBT_DEVTYP_PORT && seen.wParam == DBT_DEVICEARRIVAL) ports.push_back(seen.name);
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"ttyUSB0", u"ttyUSB1", u"ttyACM0"}));
}

TEST(UeventSourceTest, OnlyTheKernelSpeaksOnItsGroup) {
  struct Row {
    const char* label;
    unsigned portId;
    // Empty when the message came without credentials, which is not the same as user 0.
    std::optional<unsigned> uid;
    bool accepted;
  } rows[] = {
      {"the kernel", 0, 0u, true},
      {"a process of root's", 4242, 0u, false},
      {"a user's process claiming port id 0", 0, 1000u, false},
      {"no credentials", 0, std::nullopt, false},
  };
  // Both conditions must hold: port id 0 and user 0. Each rejected row breaks one of them or lacks
  // the credentials.
  for (const Row& row : rows) EXPECT_EQ(detail::FromKernel(row.portId, row.uid), row.accepted) << row.label;
  EXPECT_EQ(detail::SequenceOf(FormatUevent(Uevent{"add", "/devices/x", "usb", ""}, 1234)), 1234u);
  // A message without a SEQNUM field has no number, which differs from number 0. The explicit
  // length keeps the text beyond the embedded NUL.
  EXPECT_EQ(detail::SequenceOf(std::string("add@/x\0ACTION=add\0", 17)), std::nullopt);
}

// Unlike SysfsTest it sets no root of its own, so the scan goes to the machine's tree.
class SysfsRealTest : public testing::DeviceTest {};

TEST_F(SysfsRealTest, ThisMachineGivesNoCardAndNoError) {
  ::unsetenv("WH_SYSFS_ROOT");
  // Whatever this machine has, scanning it works and finds no modem of ours:
  // no device in the modem or network class claims a Wanderhawk name.
  std::vector<DeviceSpec> devices = ScanSysfs(SysfsRoot());
  for (const auto& d : devices) {
    // rfind with position 0 tests only the start of the string, so this checks that each id begins
    // with the USB prefix.
    EXPECT_EQ(d.instanceId.rfind(u"USB\\VID_", 0), 0u);
    for (const auto& f : d.children) EXPECT_EQ(f.friendlyName.find(u"Wanderhawk"), std::u16string::npos);
  }
  SetLastError(0);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MODEM, nullptr, nullptr, DIGCF_PRESENT);
  // A known class without members still gives a valid, empty set. Only an unknown enumerator makes
  // the call fail.
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SetupDiDestroyDeviceInfoList(set);
  // A bus the machine lacks answers as Windows answers an unknown enumerator.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, u"PCMCIA", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(UeventTest, ParserTable) {
  // A message parses only if its header has the form action@path, agrees with ACTION and DEVPATH,
  // SUBSYSTEM is present and every field has an equals sign. DEVTYPE may be missing and then reads
  // as empty.
  struct Row {
    const char* label;
    std::string message;
    bool parses;
    const char* action;
    const char* subsystem;
    const char* devtype;
  } rows[] = {
      {"interface added",
       Message({"add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "ACTION=add",
                "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "SUBSYSTEM=usb", "DEVTYPE=usb_interface",
                "PRODUCT=12d1/1001/102", "SEQNUM=4711"}),
       true, "add", "usb", "usb_interface"},
      {"tty removed without DEVTYPE",
       Message({"remove@/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "ACTION=remove",
                "DEVPATH=/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "SUBSYSTEM=tty", "MAJOR=188", "MINOR=0"}),
       true, "remove", "tty", ""},
      {"driver bound",
       Message({"bind@/devices/usb1/1-2", "ACTION=bind", "DEVPATH=/devices/usb1/1-2", "SUBSYSTEM=usb",
                "DEVTYPE=usb_device", "DRIVER=usb"}),
       true, "bind", "usb", "usb_device"},
      {"value holding '='",
       Message({"change@/devices/x", "ACTION=change", "DEVPATH=/devices/x", "SUBSYSTEM=net", "NAME=a=b"}), true,
       "change", "net", ""},
      {"udev daemon message", std::string("libudev\0\xfe\xed\xca\xfe", 12) + Message({"ACTION=add"}), false, "", "",
       ""},
      {"header without at sign", Message({"add/devices/x", "ACTION=add", "DEVPATH=/devices/x", "SUBSYSTEM=usb"}), false,
       "", "", ""},
      {"header disagrees with ACTION",
       Message({"remove@/devices/x", "ACTION=add", "DEVPATH=/devices/x", "SUBSYSTEM=usb"}), false, "", "", ""},
      {"header disagrees with DEVPATH",
       Message({"add@/devices/x", "ACTION=add", "DEVPATH=/devices/y", "SUBSYSTEM=usb"}), false, "", "", ""},
      {"no SUBSYSTEM", Message({"add@/devices/x", "ACTION=add", "DEVPATH=/devices/x"}), false, "", "", ""},
      {"field without equals", Message({"add@/devices/x", "ACTION=add", "DEVPATH=/devices/x", "SUBSYSTEM=usb", "JUNK"}),
       false, "", "", ""},
      {"empty datagram", std::string(), false, "", "", ""},
      {"header only", Message({"add@/devices/x"}), false, "", "", ""},
  };
  for (const auto& row : rows) {
    std::optional<Uevent> event = ParseUevent(row.message);
    // Ends the test on a mismatch, because the checks below read the parsed event.
    ASSERT_EQ(event.has_value(), row.parses) << row.label;
    if (!event) continue;
    EXPECT_EQ(event->action, row.action) << row.label;
    EXPECT_EQ(event->subsystem, row.subsystem) << row.label;
    EXPECT_EQ(event->devtype, row.devtype) << row.label;
  }
}

TEST(UeventTest, WhichEventsChangeTheTree) {
  // The answer depends on action and subsystem together: "add" counts for usb and tty but not for
  // a block device, and "change" does not count even for usb.
  struct Row {
    const char* label;
    Uevent event;
    bool changes;
  } rows[] = {
      {"USB interface added", {"add", "/devices/x", "usb", "usb_interface"}, true},
      {"driver unbound", {"unbind", "/devices/x", "usb", "usb_interface"}, true},
      {"tty appears", {"add", "/devices/x/tty/ttyUSB0", "tty", ""}, true},
      {"network device renamed", {"move", "/devices/x/net/wwan0", "net", ""}, true},
      {"attribute change", {"change", "/devices/x", "usb", "usb_device"}, false},
      {"block device", {"add", "/devices/x/block/sdb", "block", "disk"}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(UeventChangesTree(row.event), row.changes) << row.label;
}

}  // namespace
}  // namespace platform::devices

namespace platform::devices {
namespace {

// A card in a tree the kernel wrote: ports under a USB-serial driver and
// CDC ACM, the adapter under qmi_wwan; what each interface becomes with the
// card's layout, with only part of it (the rest by class), and without one.
TEST_F(SysfsTest, KernelTreeInterfacesTakeTheirFunctionsFromTheLayout) {
  KernelTree tree(root_.string(), (root_ / "dev").string());
  KernelUsbDevice card;
  card.vendor = 0x2A5D;
  card.product = 0x2300;
  card.serial = "SN1";
  // Makes a USB-serial interface; class and subclass keep their defaults. The text must show up
  // only in the rows without a layout, where nothing else names the port.
  auto serial = [](int n, const std::string& tty, std::uint8_t protocol) {
    KernelUsbInterface i;
    i.number = n;
    i.protocol = protocol;
    i.driver = "option";
    i.tty = tty;
    i.text = "ignored when the layout names it";
    return i;
  };
  KernelUsbInterface acm;
  acm.number = 1;
  acm.cls = 0x02;
  acm.subclass = 0x02;
  acm.protocol = 0x01;
  acm.driver = "cdc_acm";
  acm.tty = "ttyACM0";
  KernelUsbInterface wwan;
  wwan.number = 3;
  wwan.driver = "qmi_wwan";
  wwan.net = "wwan0";
  wwan.misc = "cdc-wdm0";
  // Interface 1 is the CDC ACM port, so the second USB-serial port is number 2. Their protocols,
  // 0x02 and 0x03, decide the function when the map does not name it.
  card.interfaces = {serial(0, "ttyUSB0", 0x02), acm, serial(2, "ttyUSB1", 0x03), wwan};
  tree.AddUsb(card);

  CardLayout layout;
  layout.hardwareId = u"usb\\vid_2a5d&pid_2300";  // compared ignoring case
  layout.names = {{CardFunction::kModem, u"Modem Interface"},
                  {CardFunction::kApplication, u"Application Interface"},
                  {CardFunction::kDiagnostics, u"Diagnostics Interface"},
                  {CardFunction::kNetwork, u"Network Interface"}};
  // The map names functions outright and wins over the class: with 1 mapped to the application,
  // the CDC ACM port is no longer a modem. Interfaces missing from the map fall back on protocol
  // and class, but still take their names from the layout.
  struct Row {
    const char* label;
    std::map<int, CardFunction> map;
    bool withLayout;
    const char16_t* mi;
    const GUID* cls;
    const char16_t* name;
    const char16_t* port;
  } rows[] = {
      {"mapped USB-serial port", {{0, CardFunction::kModem}, {1, CardFunction::kApplication}}, true, u"&MI_00",
       &GUID_DEVCLASS_MODEM, u"Modem Interface", u"ttyUSB0"},
      {"mapped CDC ACM port", {{0, CardFunction::kModem}, {1, CardFunction::kApplication}}, true, u"&MI_01",
       &GUID_DEVCLASS_PORTS, u"Application Interface", u"ttyACM0"},
      {"unmapped port by protocol", {{0, CardFunction::kModem}}, true, u"&MI_02", &GUID_DEVCLASS_PORTS,
       u"Diagnostics Interface", u"ttyUSB1"},
      {"unmapped network interface", {{0, CardFunction::kModem}}, true, u"&MI_03", &GUID_DEVCLASS_NET,
       u"Network Interface", u""},
      {"empty map: protocol 02 is the application port", {}, true, u"&MI_00", &GUID_DEVCLASS_PORTS,
       u"Application Interface", u"ttyUSB0"},
      {"empty map: CDC ACM is the modem", {}, true, u"&MI_01", &GUID_DEVCLASS_MODEM, u"Modem Interface",
       u"ttyACM0"},
      {"no layout: the interface's own string", {}, false, u"&MI_00", &GUID_DEVCLASS_PORTS,
       u"ignored when the layout names it", u"ttyUSB0"},
      {"no layout: CDC ACM is the modem", {}, false, u"&MI_01", &GUID_DEVCLASS_MODEM, u"", u"ttyACM0"},
  };
  for (const Row& row : rows) {
    layout.interfaces = row.map;
    // Replaces the whole process-wide list, so each row starts without the layout of the one
    // before.
    SetCardLayouts(row.withLayout ? std::vector<CardLayout>{layout} : std::vector<CardLayout>{});
    const std::vector<DeviceSpec> found = ScanSysfs(root_.string());
    ASSERT_EQ(found.size(), 1u) << row.label;
    EXPECT_EQ(found[0].instanceId, u"USB\\VID_2A5D&PID_2300\\SN1") << row.label;
    // All four interfaces are listed with or without a layout; it affects only their class and
    // name.
    ASSERT_EQ(found[0].children.size(), 4u) << row.label;
    const DeviceSpec* f = Child(found[0], row.mi);
    ASSERT_NE(f, nullptr) << row.label;
    EXPECT_TRUE(f->classGuid == *row.cls) << row.label;
    EXPECT_EQ(f->friendlyName, row.name) << row.label;
    EXPECT_EQ(f->portName, row.port) << row.label;
    EXPECT_TRUE(f->hasDriver) << row.label;
  }
  // The layouts are shared by the whole process, so they are cleared for the tests that follow.
  SetCardLayouts({});
  // The adapter's network interface is known by its function's id.
  const auto owners = ScanNetInterfaces(root_.string());
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0].name, "wwan0");
  // Both scans run without a layout here, so the match does not depend on one.
  EXPECT_EQ(owners[0].netCfgInstanceId, Child(ScanSysfs(root_.string())[0], u"&MI_03")->netCfgInstanceId);
  // Taken away, nothing is left.
  tree.RemoveUsb(card);
  EXPECT_TRUE(ScanSysfs(root_.string()).empty());
}

// The PCI card the layouts below name (PCI\VEN_2A5D&DEV_1C00), without its
// ttys and network interfaces.
KernelPciDevice LayoutPciCard() {
  KernelPciDevice pci;
  pci.vendor = 0x2A5D;
  pci.device = 0x1C00;
  pci.subsystemVendor = 0x2A5D;
  pci.subsystemDevice = 0x0001;
  pci.revision = 0x01;
  pci.driver = "serial";
  return pci;
}

// A PCI device is read when a card's layout names it: its ttys and its
// network interface as children in turn.
TEST_F(SysfsTest, KernelTreePciCardOfALayout) {
  KernelTree tree(root_.string(), (root_ / "dev").string());
  KernelPciDevice pci = LayoutPciCard();
  pci.ttys = {"ttyS4", "ttyS5"};
  pci.nets = {"wwan0"};
  tree.AddPci(pci);
  // Unlike USB devices, a PCI device is left out until a layout names it, since a machine has many
  // that are no cards.
  EXPECT_TRUE(ScanSysfs(root_.string()).empty());  // a PCI device of no card
  CardLayout layout;
  layout.hardwareId = u"PCI\\VEN_2A5D&DEV_1C00";
  layout.names = {{CardFunction::kModem, u"Modem Interface"}, {CardFunction::kApplication, u"Application Interface"}};
  SetCardLayouts({layout});
  const std::vector<DeviceSpec> found = ScanSysfs(root_.string());
  // Cleared right after the scan, so that a failed assertion below cannot leave the layout to
  // later tests.
  SetCardLayouts({});
  ASSERT_EQ(found.size(), 1u);
  // The last part is the device's PCI address with underscores in place of the colons.
  EXPECT_EQ(found[0].instanceId, u"PCI\\VEN_2A5D&DEV_1C00&SUBSYS_00012A5D&REV_01\\0000_03_00.0");
  EXPECT_EQ(found[0].hardwareIds.back(), u"PCI\\VEN_2A5D&DEV_1C00");
  ASSERT_EQ(found[0].children.size(), 3u);
  // The layout has no interface map, so the functions go by order: the first tty is the modem, the
  // second the application port. The network interface comes after the ttys.
  EXPECT_TRUE(found[0].children[0].classGuid == GUID_DEVCLASS_MODEM);
  EXPECT_EQ(found[0].children[0].portName, u"ttyS4");
  EXPECT_EQ(found[0].children[1].friendlyName, u"Application Interface");
  EXPECT_EQ(found[0].children[1].portName, u"ttyS5");
  EXPECT_TRUE(found[0].children[2].classGuid == GUID_DEVCLASS_NET);
}

// The card layouts arrive after the program may already have read the tree
// (a card database is loaded at start-up): the tree read without them is not
// kept, so a card only a layout makes known is found at once, without waiting
// for the next kernel event.
TEST_F(SysfsTest, ATreeReadBeforeTheCardLayoutsIsReadAgainWithThem) {
  KernelTree tree(root_.string(), (root_ / "dev").string());
  KernelPciDevice pci = LayoutPciCard();
  pci.ttys = {"ttyS4"};
  tree.AddPci(pci);
  WCHAR id[] = u"PCI\\VEN_2A5D&DEV_1C00&SUBSYS_00012A5D&REV_01\\0000_03_00.0";
  DEVINST node = 0;
  // This lookup makes the program read the tree and remember a result without the card, which is
  // the state the test needs.
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id, 0), CR_NO_SUCH_DEVNODE);  // of no card yet
  CardLayout layout;
  layout.hardwareId = u"PCI\\VEN_2A5D&DEV_1C00";
  layout.names = {{CardFunction::kModem, u"Modem Interface"}};
  SetCardLayouts({layout});
  // No event was sent and nothing on disk changed, so only setting the layouts can have caused the
  // new read.
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id, 0), CR_SUCCESS);
  SetCardLayouts({});
  // It works in the other direction too: taking the layouts away makes the card unknown again.
  EXPECT_EQ(CM_Locate_DevNodeW(&node, id, 0), CR_NO_SUCH_DEVNODE);
}

TEST(InterfaceLayoutTest, ParserTable) {
  // An entry is a function name, a colon and a hexadecimal number of one or two digits. One bad
  // entry rejects the whole text, while an empty text is a valid map with nothing in it.
  struct Row {
    const char16_t* text;
    bool ok;
    std::size_t count;
  } rows[] = {
      {u"Modem:00,App:01,Dbg:02,Net:03", true, 4},
      {u"Reader:0a,App2:0B,GpsControl:6,GpsData:7", true, 4},
      {u"", true, 0},
      {u"Modem:00,", false, 0},
      {u"Modem:00,App:00", false, 0},       // one number twice
      {u"Modem:00,Modem:01", false, 0},     // one function twice
      {u"Fax:00", false, 0},
      {u"modem:00", false, 0},              // names as written
      {u"Modem:100", false, 0},
      {u"Modem:0x", false, 0},
      {u"Modem", false, 0},
  };
  for (const Row& row : rows) {
    const auto map = ParseInterfaceLayout(row.text);
    // The label is narrowed one character at a time, which is enough for the ASCII texts in this
    // table.
    EXPECT_EQ(map.has_value(), row.ok) << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    if (map) {
      EXPECT_EQ(map->size(), row.count);
    }
  }
  // The number is hexadecimal, so 0A is interface 10.
  EXPECT_EQ(ParseInterfaceLayout(u"Net:0A")->at(10), CardFunction::kNetwork);
}

TEST(DriverVersionTest, ParserTable) {
  // The first four numbers in the text fill four 16-bit parts from the top, and missing ones are
  // zero. "6.1.0-18-amd64" gives 6, 1, 0 and 18, which is 0x12 in the lowest part; the 64 would be
  // a fifth and is dropped. A number too big for its part, such as 70000, becomes 0xFFFF.
  struct Row {
    const char* label;
    const char* text;
    std::uint64_t version;
  } rows[] = {
      {"distribution kernel release", "6.1.0-18-amd64", 0x0006000100000012ull},
      {"upstream kernel release", "6.8.12", 0x00060008000C0000ull},
      {"module version with a letter", "2.0k", 0x0002000000000000ull},
      {"more than four numbers", "1.2.3.4.5", 0x0001000200030004ull},
      {"number too big for a part", "5.70000", 0x0005FFFF00000000ull},
      {"leading text", "v3.1", 0x0003000100000000ull},
      {"empty", "", 0},
      {"no number", "unknown", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseDriverVersion(row.text), row.version) << row.label;
}

}  // namespace
}  // namespace platform::devices
