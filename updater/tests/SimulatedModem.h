// The simulated modem as the updater's end-to-end tests meet it: the real
// flashing library over the diagnostics port's pty, a card that comes back
// after each re-enumeration, and a pump that moves the virtual clock while
// the updater waits outside the flashing library.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "flashlib/CDataProvider.h"
#include "platform/time/Clock.h"
#include "tools/modemsim/download/DownloadTarget.h"
#include "updater/DeviceAccess.h"
#include "updater/VersionCheck.h"
#include "updater/Seams.h"

namespace updater::test {

// The real flashing library; when a call made the modem re-enumerate, the
// card comes back as card detection would report it. While a call talks to
// the modem only the pty server moves the clock, paced by the traffic;
// between calls the updater only waits, and the test's pump moves the clock
// in large steps.
class ReappearingFlash : public FlashApi {
 public:
  explicit ReappearingFlash(modemsim::download::DownloadTarget& target) : target_(target) {}
  FfStatus GetInfoDevice(int model, int which, const WCHAR* diag, const WCHAR* app, FirmwareInfo* info,
                         DWORD* downloadMode) override {
    return Talk([&] { return FlashApi::GetInfoDevice(model, which, diag, app, info, downloadMode); });
  }
  FfStatus PreFlash(int model, const WCHAR* diag, const WCHAR* app, FfNotifyCallback callback, void* user) override {
    return Watch([&] { return FlashApi::PreFlash(model, diag, app, callback, user); });
  }
  FfStatus Flash(int model, const WCHAR* diag, const WCHAR* app, BOOL firmware, BOOL software, const BYTE* package,
                 DWORD size, FfNotifyCallback callback, void* user) override {
    return Watch([&] { return FlashApi::Flash(model, diag, app, firmware, software, package, size, callback, user); });
  }
  FfStatus GetFlashStatus(int model, const WCHAR* diag, const WCHAR* app, DWORD* status) override {
    return Talk([&] { return FlashApi::GetFlashStatus(model, diag, app, status); });
  }
  FfStatus Hdlc(int model, const WCHAR* diag, const WCHAR* app, const BYTE* request, DWORD length, BYTE* response,
                DWORD capacity, DWORD* responseLength) override {
    return Talk([&] { return FlashApi::Hdlc(model, diag, app, request, length, response, capacity, responseLength); });
  }
  FfStatus RecvHdlc(int model, const WCHAR* diag, const WCHAR* app, BYTE* buffer, DWORD capacity,
                    DWORD* length) override {
    return Talk([&] { return FlashApi::RecvHdlc(model, diag, app, buffer, capacity, length); });
  }
  FfStatus Cleanup() override {
    return Talk([&] { return FlashApi::Cleanup(); });
  }

  int reappearances = 0;
  std::atomic<bool> talking{false};

 private:
  template <typename Call>
  FfStatus Talk(Call call) {
    talking.store(true);
    FfStatus status = call();
    talking.store(false);
    return status;
  }
  template <typename Call>
  FfStatus Watch(Call call) {
    std::uint64_t before = target_.Generation();
    FfStatus status = Talk(call);
    if (target_.Generation() != before) {
      ++reappearances;
      OnCardStateChanged(false, nullptr);
    }
    return status;
  }
  modemsim::download::DownloadTarget& target_;
};

// Moves the clock in 50 ms steps while the updater waits outside the
// flashing library.
class WaitPump {
 public:
  explicit WaitPump(const ReappearingFlash& flash)
      : thread_([this, &flash] {
          while (!stop_.load()) {
            // About a millisecond of real time between two steps (no thousand
            // waiters ever come), so that a port's thread moves the bytes of a
            // write before the clock runs past the write's time-out.
            platform::time::WaitForTimedWaiters(1000, std::chrono::milliseconds(1));
            if (!flash.talking.load() && platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1)) &&
                !flash.talking.load())
              platform::time::Advance(50);
          }
        }) {}
  ~WaitPump() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline std::vector<std::uint8_t> Image(const BYTE* package, DWORD size, int type) {
  CDataProvider provider;
  provider.SetPackage(package, size);
  const CDataProvider::Image* image = provider.GetImage(type);
  std::vector<std::uint8_t> out;
  for (const CSegmentBlock* b = image ? image->first.get() : nullptr; b; b = b->next.get())
    out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

// The flash holds every partition the package carries for the run, each its
// image of the package byte for byte: the firmware parts always, the
// software part (image 12 in partition 240) when it was asked for, and
// nothing else.
inline void ExpectFlashHoldsThePackage(const modemsim::download::DownloadTarget& target, bool software) {
  std::map<int, int> partToImage = {{2, 5}, {3, 6}, {4, 8}, {5, 10}, {10, 14}, {6, 16}};
  if (software) partToImage[240] = 12;
  const auto stored = target.Partitions();
  EXPECT_EQ(stored.size(), partToImage.size());
  for (const auto& [part, type] : partToImage) {
    const auto it = stored.find(part);
    if (it == stored.end()) {
      ADD_FAILURE() << "partition " << part << " (image type " << type << ") was not written";
      continue;
    }
    EXPECT_TRUE(it->second == Image(PackageData().GetData(), PackageData().GetSize(), type))
        << "partition " << part << " (image type " << type << ") differs from the package";
  }
}

}  // namespace updater::test
