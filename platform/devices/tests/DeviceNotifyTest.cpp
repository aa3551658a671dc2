// Device notifications and power broadcasts delivered through the window loop.
#include "platform/devices/DeviceNotify.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Handle.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/FakeDeviceTree.h"
#include "platform/devices/tests/DeviceTestSupport.h"
#include "platform/threads/Threads.h"
#include "platform/windows/TestLoop.h"

namespace platform::devices {
namespace {

using testing::RecordingWindow;
using testing::Seen;

// Checks which messages registered windows receive when fake devices come, go, start or stop, and
// on power events. A change to the tree or a broadcast just queues messages; DeliverDeviceMessages
// followed by PumpUntilIdle brings them to the RecordingWindow, whose list the tests then compare.
// Both calls must come before looking at the list, and what happens between queueing and delivery,
// such as unregistering, is itself tested.
constexpr char16_t kNetId[] = u"{4E0C2F43-8A52-4F7E-9F2B-1D6A3C5B7E90}";

// Interface numbers 0, 1 and 3 end up in the instance ids as MI_00, MI_01 and MI_03. The modem and
// the port have COM names; the adapter has none, so it causes no port message.
DeviceSpec Card() {
  return DeviceSpec::UsbCard(0x12D1, 0x1001, u"0123456789")
      .Modem(0, u"Wanderhawk HSPA Modem", u"COM7")
      .Port(1, u"Wanderhawk Application Interface", u"COM8")
      .NetAdapter(3, u"Wanderhawk Mobile Broadband Adapter", kNetId);
}

// Turns a message into one comparable line, such as "arrival port COM7". The node-change message
// has no record, so nothing is added to its text.
std::u16string Describe(const Seen& s) {
  std::u16string text;
  switch (s.wParam) {
    case DBT_DEVICEARRIVAL: text = u"arrival "; break;
    case DBT_DEVICEREMOVECOMPLETE: text = u"removal "; break;
    case DBT_DEVNODES_CHANGED: text = u"nodes changed"; break;
    case DBT_DEVICEQUERYREMOVE: text = u"query remove "; break;
    default: text = u"other ";
  }
  if (s.recordType == DBT_DEVTYP_PORT) text += u"port " + s.name;
  if (s.recordType == DBT_DEVTYP_DEVICEINTERFACE) text += u"interface " + s.name;
  return text;
}

// Delivers what is queued, then empties the window's list, so the next call returns just the
// messages that came after this one.
std::vector<std::u16string> Drain(RecordingWindow& window) {
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  std::vector<std::u16string> out;
  for (const auto& s : window.seen()) out.push_back(Describe(s));
  window.seen().clear();
  return out;
}

// GoogleTest makes a new fixture for each test, so devices plugged in one test are not in the tree
// of the next.
class DeviceNotifyTest : public testing::DeviceTest {
 protected:
  FakeDeviceTree tree_;
};

TEST_F(DeviceNotifyTest, CardArrivesAndLeavesWithTheWindowsMessages) {
  RecordingWindow window;
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_USB_DEVICE), nullptr);
  ASSERT_NE(window.Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  ASSERT_NE(window.Register(GUID_NDIS_LAN_CLASS), nullptr);

  DEVINST card = tree_.Plug(Card());
  // Nothing is called before the loop runs.
  EXPECT_TRUE(window.seen().empty());
  // Links expected for the serial number 0123456789. The modem's link carries the same class GUID
  // as the application port's, so a COM port registration covers both.
  const std::u16string usb = u"\\\\?\\USB#VID_12D1&PID_1001#0123456789#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  const std::u16string modem =
      u"\\\\?\\USB#VID_12D1&PID_1001&MI_00#0123456789&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
  const std::u16string app =
      u"\\\\?\\USB#VID_12D1&PID_1001&MI_01#0123456789&0001#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
  const std::u16string net =
      u"\\\\?\\USB#VID_12D1&PID_1001&MI_03#0123456789&0003#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
  // Arrival follows the tree from the card down, and a function's interface comes before its port.
  EXPECT_EQ(Drain(window), (std::vector<std::u16string>{
                               u"arrival interface " + usb, u"arrival interface " + modem, u"arrival port COM7",
                               u"arrival interface " + app, u"arrival port COM8", u"arrival interface " + net,
                               u"nodes changed"}));

  tree_.Unplug(card);
  // Removal takes the devices in the opposite order, children before the card, but within a
  // function the interface still precedes the port. The node-change message ends both sequences.
  EXPECT_EQ(Drain(window), (std::vector<std::u16string>{
                               u"removal interface " + net, u"removal interface " + app, u"removal port COM8",
                               u"removal interface " + modem, u"removal port COM7", u"removal interface " + usb,
                               u"nodes changed"}));
}

TEST_F(DeviceNotifyTest, RecordSizesAndHeaders) {
  RecordingWindow window;
  window.Register(GUID_DEVINTERFACE_COMPORT);
  tree_.Plug(DeviceSpec::UsbCard(0x1, 0x2, u"3").Port(0, u"P", u"COM12"));
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  // One interface, one port and the node change. The card's own USB interface is missing because
  // the window registered for COM ports alone.
  ASSERT_EQ(window.seen().size(), 3u);
  const Seen& iface = window.seen()[0];
  EXPECT_EQ(iface.recordType, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_TRUE(iface.interfaceClass == GUID_DEVINTERFACE_COMPORT);
  // 28 bytes precede the name, which is counted in two-byte characters with its terminator.
  EXPECT_EQ(iface.recordSize, 28 + (iface.name.size() + 1) * 2);
  const Seen& port = window.seen()[1];
  EXPECT_EQ(port.recordType, DBT_DEVTYP_PORT);
  // A 12-byte header and "COM12" with its terminator, 6 characters of 2 bytes: 24 bytes in all.
  EXPECT_EQ(port.recordSize, 12u + 6 * 2);
  EXPECT_EQ(window.seen()[2].recordType, 0xFFFFFFFFu);  // DBT_DEVNODES_CHANGED has no record
}

TEST_F(DeviceNotifyTest, StartingAndStoppingAFunctionRaisesItsInterface) {
  RecordingWindow window;
  window.Register(GUID_NDIS_LAN_CLASS);
  DeviceSpec card = DeviceSpec::UsbCard(0x12D1, 0x1001, u"5").NetAdapter(3, u"Adapter", kNetId);
  // Not started, the function is not Active and has no interface yet, so plugging it raises the
  // node change and nothing else.
  card.children[0].NotStarted();
  tree_.Plug(card);
  EXPECT_EQ(Drain(window), (std::vector<std::u16string>{u"nodes changed"}));
  tree_.SetStarted(tree_.Find(u"MI_03"), true);
  auto seen = Drain(window);
  ASSERT_EQ(seen.size(), 2u);
  // "arrival interface " is 18 characters long, as is "removal interface " below. The second
  // message in both cases is the node change.
  EXPECT_EQ(seen[0].substr(0, 18), u"arrival interface ");
  tree_.SetStarted(tree_.Find(u"MI_03"), false, CM_PROB_FAILED_START);
  seen = Drain(window);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].substr(0, 18), u"removal interface ");
}

TEST_F(DeviceNotifyTest, WithdrawnRegistrationAndDeadWindowGetNothing) {
  // Records queued for them are freed without delivery (ASan sees leaks).
  auto window = std::make_unique<RecordingWindow>();
  HDEVNOTIFY usb = window->Register(GUID_DEVINTERFACE_USB_DEVICE);
  window->Register(GUID_DEVINTERFACE_COMPORT);
  tree_.Plug(Card());
  // Withdrawn after the arrival was queued but before delivery, so the USB record must be dropped
  // on the way. The second call shows that a withdrawn registration is no longer a valid handle.
  ASSERT_TRUE(UnregisterDeviceNotification(usb));
  EXPECT_FALSE(UnregisterDeviceNotification(usb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  auto seen = Drain(*window);
  for (const auto& s : seen) EXPECT_EQ(s.find(u"a5dcbf10"), std::u16string::npos) << std::string(s.begin(), s.end());
  EXPECT_EQ(seen.size(), 5u);  // two COM port interfaces, two ports, nodes changed

  tree_.Unplug(tree_.Find(u"0123456789"));
  // The window is destroyed while the removal messages are still waiting; delivery must then skip
  // it.
  DestroyWindow(window->hwnd());
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  EXPECT_TRUE(window->seen().empty());
}

TEST_F(DeviceNotifyTest, WindowsOfAnEndedThreadAreForgotten) {
  std::unique_ptr<RecordingWindow> leftBehind;  // its thread ends without unregistering
  // The window belongs to the thread that creates it, so it has to be created and registered
  // inside this thread for its end to matter.
  std::thread([&] {
    leftBehind = std::make_unique<RecordingWindow>();
    ASSERT_NE(leftBehind->Register(GUID_DEVINTERFACE_COMPORT), nullptr);
  }).join();
  RecordingWindow window;
  window.Register(GUID_DEVINTERFACE_COMPORT);
  // The count is 1, for the window of this thread; the one left behind is no longer counted though
  // its object still exists.
  EXPECT_EQ(BroadcastPowerEvent(PBT_APMSUSPEND), 1u);
  tree_.Plug(Card());
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(window.seen().size(), 6u);  // the power broadcast, two interfaces, two ports, nodes changed
}

TEST_F(DeviceNotifyTest, RegistrationErrors) {
  RecordingWindow window;
  // The valid filter for the rows that test the recipient or the flags, so the error can come from
  // nothing but the argument under test.
  DEV_BROADCAST_DEVICEINTERFACE_W good{};
  good.dbcc_size = sizeof good;
  good.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  good.dbcc_classguid = GUID_DEVINTERFACE_COMPORT;
  DEV_BROADCAST_DEVICEINTERFACE_W shortRecord = good;
  // Covers the common header but not the class GUID that an interface filter needs.
  shortRecord.dbcc_size = 12;
  DEV_BROADCAST_PORT_W port{};
  port.dbcp_size = sizeof port;
  port.dbcp_devicetype = DBT_DEVTYP_PORT;
  DEV_BROADCAST_HANDLE staleHandle{};
  staleHandle.dbch_size = sizeof staleHandle;
  staleHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
  staleHandle.dbch_handle = reinterpret_cast<HANDLE>(0x7FFFFFF0);
  struct Row {
    const char* label;
    HANDLE recipient;
    void* filter;
    DWORD flags;
    DWORD error;
  } rows[] = {
      {"no filter", window.hwnd(), nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
      {"filter too short", window.hwnd(), &shortRecord, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
      {"port filter", window.hwnd(), &port, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
      {"handle not open", window.hwnd(), &staleHandle, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_HANDLE},
      {"service recipient", window.hwnd(), &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_FLAGS},
      {"all interface classes", window.hwnd(), &good, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES, ERROR_INVALID_FLAGS},
      {"not a window", reinterpret_cast<HANDLE>(0x1234), &good, DEVICE_NOTIFY_WINDOW_HANDLE,
       ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const auto& row : rows) {
    // Cleared so that an error left by the previous row cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(row.recipient, row.filter, row.flags), nullptr) << row.label;
    EXPECT_EQ(GetLastError(), row.error) << row.label;
  }
  DWORD error = 0;
  // Window, filter and flags are valid here; the calling thread is what makes it fail. The last
  // error belongs to a thread, so it is copied out before the thread ends and compared after
  // join().
  std::thread other([&] {
    EXPECT_EQ(RegisterDeviceNotificationW(window.hwnd(), &good, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    error = GetLastError();
  });
  other.join();
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD));
}

TEST_F(DeviceNotifyTest, PowerBroadcastReachesEachRegisteredWindowOnce) {
  RecordingWindow window;
  window.Register(GUID_DEVINTERFACE_USB_DEVICE);
  window.Register(GUID_DEVINTERFACE_COMPORT);
  RecordingWindow bystander;  // no registration
  // The window has two registrations but counts once, and it receives one message per broadcast.
  EXPECT_EQ(BroadcastPowerEvent(PBT_APMSUSPEND), 1u);
  EXPECT_EQ(BroadcastPowerEvent(PBT_APMRESUMESUSPEND), 1u);
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  ASSERT_EQ(window.seen().size(), 2u);
  EXPECT_EQ(window.seen()[0].message, static_cast<UINT>(WM_POWERBROADCAST));
  EXPECT_EQ(window.seen()[0].wParam, static_cast<WPARAM>(PBT_APMSUSPEND));
  EXPECT_EQ(window.seen()[1].wParam, static_cast<WPARAM>(PBT_APMRESUMESUSPEND));
  EXPECT_TRUE(bystander.seen().empty());
}

TEST_F(DeviceNotifyTest, HandleRegistrationGetsTheRemovalQuery) {
  RecordingWindow window;
  // The event merely supplies an open handle to register; it is not signalled or waited on.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof filter;
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = event;
  HDEVNOTIFY registration = RegisterDeviceNotificationW(window.hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(registration, nullptr);
  tree_.Plug(Card());
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  // Two ports and the node change. A handle registration names no interface class, so no interface
  // messages arrive.
  EXPECT_EQ(window.seen().size(), 3u);  // ports and node changes reach every registered window
  window.seen().clear();
  // The return value is the number of handle registrations the query was queued for.
  EXPECT_EQ(tree_.RequestHandleRemoval(), 1u);
  DeliverDeviceMessages();
  platform::windows::PumpUntilIdle();
  ASSERT_EQ(window.seen().size(), 1u);
  EXPECT_EQ(window.seen()[0].wParam, static_cast<WPARAM>(DBT_DEVICEQUERYREMOVE));
  EXPECT_EQ(window.seen()[0].recordType, DBT_DEVTYP_HANDLE);
  // The record names both the watched handle and the registration, which lets a window with
  // several registrations tell them apart.
  EXPECT_EQ(window.seen()[0].handle, event);
  EXPECT_EQ(window.seen()[0].notification, registration);
  EXPECT_TRUE(UnregisterDeviceNotification(registration));
  CloseHandle(event);
}

}  // namespace
}  // namespace platform::devices
