// A test bench for the library: its own registry and device root, a fake
// device tree, virtual time, a listener window that records what it is told,
// and named objects of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "carddetect/Veskor.h"
#include "carddetect/internal/ObjectNames.h"
#include "carddetect/tests/LogCapture.h"
#include "platform/core/Version.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/FakeDeviceTree.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"
#include "platform/system/Environment.h"
#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"

namespace veskor::test {

inline constexpr UINT kListenerMessage = WM_APP + 50;

// A random text that keeps this run's files and named objects apart from
// those of tests running in parallel.
inline std::string UniqueTag() {
  std::random_device device;
  std::mt19937_64 random(device());
  return std::to_string(random());
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The card the simulated modem presents: model 0x2700, every subdevice named
// by its record; `withDiagnostics` false leaves out the diagnostics port.
inline platform::devices::DeviceSpec Card2700(bool withDiagnostics = true, const std::u16string& serial = u"SN2700") {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2700, serial);
  card.Modem(0, u"Wanderhawk Modem Interface", u"COM7")
      .Port(1, u"Wanderhawk Application Interface", u"COM8")
      .NetAdapter(4, u"Wanderhawk Network Interface", u"{6B3A3E11-2C1D-4F0B-9A55-27000000C0DE}");
  if (withDiagnostics) {
    card.Port(2, u"Wanderhawk Diagnostics Interface", u"COM9");
  }
  return card;
}

inline platform::devices::DeviceSpec DiagnosticsPort(const std::u16string& serial = u"SN2700") {
  auto holder = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2700, serial);
  holder.Port(2, u"Wanderhawk Diagnostics Interface", u"COM9");
  return holder.children.back();
}

class ListenerWindow {
 public:
  ListenerWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"VkTestListener";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, u"VkTestListener", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ListenerWindow() {
    DestroyWindow(hwnd_);
    UnregisterClassW(u"VkTestListener", nullptr);
  }
  HWND hwnd() const { return hwnd_; }
  std::vector<DWORD>& reasons() { return reasons_; }
  // The card state read when each notification arrived.
  std::vector<LONG>& states() { return states_; }
  // Whether the application port was refused to this user, read likewise.
  std::vector<BOOL>& portDenied() { return portDenied_; }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListenerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && msg == kListenerMessage) {
      self->reasons_.push_back(static_cast<DWORD>(wParam));
      VkCardInfo info{};
      info.cbSize = VkCardInfoSizeDriverVersionLS;
      self->states_.push_back(VkGetCardInfo(&info) == ERROR_SUCCESS ? info.State : -1);
      self->portDenied_.push_back(VkIsApplicationPortDenied());
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  HWND hwnd_ = nullptr;
  std::vector<DWORD> reasons_;
  std::vector<LONG> states_;
  std::vector<BOOL> portDenied_;
};

// Everything but the clock: real time, for tests across processes.
class LibraryBench : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = UniqueTag();
    base_ = std::filesystem::temp_directory_path() / ("wh-carddetect-" + tag);
    std::filesystem::create_directories(base_ / "registry");
    std::filesystem::create_directories(base_ / "dev");
    std::filesystem::permissions(base_ / "dev", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    SetEnvironmentVariableW(u"WH_REGISTRY_ROOT", Wide((base_ / "registry").string()).c_str());
    SetEnvironmentVariableW(u"WH_DEVICE_ROOT", Wide((base_ / "dev").string()).c_str());
    SetObjectNameSuffixForTesting(u"_" + Wide(tag));
    platform::SetSimulatedWindowsVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
    platform::serial::RegisterPortOpener();
  }
  void TearDown() override {
    VkShutdown();
    platform::windows::PumpUntilIdle();
    listener_.reset();
    tree_.reset();
    platform::ResetSimulatedWindowsVersion();
    SetEnvironmentVariableW(u"WH_REGISTRY_ROOT", nullptr);
    SetEnvironmentVariableW(u"WH_DEVICE_ROOT", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  platform::devices::FakeDeviceTree& Tree() {
    if (!tree_) tree_ = std::make_unique<platform::devices::FakeDeviceTree>();
    return *tree_;
  }

  // Initialises the library and registers the listener window.
  void Start() {
    ASSERT_EQ(VkInitialize(nullptr), ERROR_SUCCESS);
    listener_ = std::make_unique<ListenerWindow>();
    ASSERT_EQ(VkRegisterListener(listener_->hwnd(), kListenerMessage), ERROR_SUCCESS);
    platform::windows::PumpUntilIdle();
  }

  LONG State() {
    VkCardInfo info{};
    info.cbSize = VkCardInfoSizeDriverVersionLS;
    const VkResult rc = VkGetCardInfo(&info);
    return rc == ERROR_SUCCESS ? info.State : (rc == ERROR_DEV_NOT_EXIST ? CardStateStopped : -1);
  }

  std::vector<DWORD>& Reasons() { return listener_->reasons(); }

  LogCapture log_;
  std::filesystem::path base_;
  std::unique_ptr<platform::devices::FakeDeviceTree> tree_;
  std::unique_ptr<ListenerWindow> listener_;
};

// The usual bench: virtual time, so timers are driven by the test.
class LibraryTest : public LibraryBench {
 protected:
  platform::time::VirtualTimeScope time_;
};

// COM8, the application port of the test cards, is a pty, so the final port
// test opens a real port.
class PtyAppPortTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    port_ = std::make_unique<platform::serial::PtyPair>();
    platform::serial::MapComPort(u"COM8", port_->SlavePath());
  }
  void TearDown() override {
    LibraryTest::TearDown();
    port_.reset();
  }
  std::unique_ptr<platform::serial::PtyPair> port_;
};

}  // namespace veskor::test
