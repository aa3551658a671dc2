// Shared pieces of the device tests: a temporary registry and device root,
// and a window that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/DeviceNotify.h"
#include "platform/windows/Windows.h"

namespace platform::devices::testing {

// Gives each test its own registry and device root.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed when the machine has it: every registry write is fsynced.
    char shm[] = "/dev/shm/wh-devices-XXXXXX";
    char tmp[] = "/tmp/wh-devices-XXXXXX";
    const char* made = mkdtemp(shm);
    if (made == nullptr) made = mkdtemp(tmp);
    ASSERT_NE(made, nullptr);
    base_ = made;
    std::filesystem::create_directory(base_ / "registry");
    std::filesystem::create_directory(base_ / "dev");
    std::filesystem::permissions(base_ / "dev", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("WH_REGISTRY_ROOT", (base_ / "registry").c_str(), 1);
    ::setenv("WH_DEVICE_ROOT", (base_ / "dev").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("WH_REGISTRY_ROOT");
    ::unsetenv("WH_DEVICE_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::filesystem::path base_;
};

// One WM_DEVICECHANGE or WM_POWERBROADCAST as the window saw it.
struct Seen {
  UINT message = 0;
  WPARAM wParam = 0;
  DWORD recordType = 0xFFFFFFFF;  // none
  DWORD recordSize = 0;
  GUID interfaceClass{};
  std::u16string name;
  HANDLE handle = nullptr;
  HDEVNOTIFY notification = nullptr;
};

// A message-only window of the calling thread that keeps a copy of every
// device and power message.
class RecordingWindow {
 public:
  RecordingWindow();
  ~RecordingWindow();
  HWND hwnd() const { return hwnd_; }
  std::vector<Seen>& seen() { return seen_; }
  // Registers for a device-interface class; the handle is unregistered with
  // the window.
  HDEVNOTIFY Register(const GUID& interfaceClass);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  std::vector<Seen> seen_;
  std::vector<HDEVNOTIFY> registrations_;
};

}  // namespace platform::devices::testing
