// The diagnostics port as the modemsim program serves it: a request written
// to the port reaches the download target and its answer comes back; the
// target's re-enumeration is reported as the port vanishing and, once its
// time is up, coming back (the program unplugs and plugs the card on them).
#include "tools/modemsim/at/DiagServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/files/Files.h"
#include "platform/serial/Serial.h"
#include "platform/time/Clock.h"
#include "tools/modemsim/download/DlFraming.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

TEST(DiagServer, GoToDownloadVanishesAndComesBack) {
  platform::time::VirtualTimeScope time;
  download::DownloadTarget target;
  platform::serial::PtyPair pty;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<bool> presence;
  DiagServer server(target, pty, [&](bool present) {
    std::lock_guard<std::mutex> hold(lock);
    presence.push_back(present);
    changed.notify_all();
  });
  auto waitFor = [&](std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 10s, [&] { return presence.size() >= count; });
  };

  HANDLE port = CreateFileW(pty.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  // Offline first, as the device asks, then go to download.
  download::Bytes request = download::Frame({0x29, 0x01, 0x00});
  const download::Bytes toDownload = download::Frame({0x3A});
  request.insert(request.end(), toDownload.begin(), toDownload.end());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(presence, std::vector<bool>{false});
  EXPECT_EQ(target.CurrentMode(), download::Mode::Dmss);

  platform::time::Advance(target.MutableConfig().reenumerateMs);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(presence, (std::vector<bool>{false, true}));
  CloseHandle(port);
}

}  // namespace
}  // namespace modemsim
