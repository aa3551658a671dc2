// Connect to connected on the simulated backends: a dial-up call through the
// platform's RAS handles on the simulated RAS backend (no dial delay), from
// RasDialW to the notifier's RASCS_Connected and the hang-up; and the
// simulated adapter driver over its control device, from the connect request
// to the first GET_STATE that answers connected, and the disconnect.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/IoControl.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/files/Files.h"
#include "platform/net/Ras.h"
#include "platform/net/RasDial.h"
#include "platform/time/Clock.h"
#include "tools/modemsim/at/AdapterDriver.h"
#include "tools/modemsim/at/AtModem.h"

namespace {

namespace fs = std::filesystem;

// Returns a new folder of its own for each call, or an empty string on failure. mkdtemp replaces
// the X characters in place, which is why it gets the string's writable buffer.
std::string PrivateRoot(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Guards g_connected between the notifier, which may run on another thread, and the benchmark's
// wait.
std::mutex g_lock;
std::condition_variable g_cv;
bool g_connected = false;

// Intermediate states are ignored. The flag is set under the lock before the wake-up, so a
// connection made before the benchmark starts waiting is not lost.
void Notifier(HRASCONN, UINT, RASCONNSTATE state, DWORD, DWORD) {
  if (state != RASCS_Connected) return;
  std::lock_guard<std::mutex> guard(g_lock);
  g_connected = true;
  g_cv.notify_all();
}

void BM_RasDialToConnected(benchmark::State& state) {
  const std::string root = PrivateRoot("wh-netbench");
  ::setenv("WH_REGISTRY_ROOT", root.c_str(), 1);
  auto entry = std::make_unique<RASENTRYW>();
  // Zeroed first, so that the fields not set below read as empty; dwSize then tells RAS which
  // structure layout the caller uses.
  std::memset(entry.get(), 0, sizeof(RASENTRYW));
  entry->dwSize = sizeof(RASENTRYW);
  // The counts include the terminating zero: the number has 8 characters, so 9 are copied, and
  // "Bench" below takes 6.
  std::char_traits<WCHAR>::copy(entry->szLocalPhoneNumber, u"*99***1#", 9);
  std::char_traits<WCHAR>::copy(entry->szDeviceType, RASDT_Modem, 6);
  std::char_traits<WCHAR>::copy(entry->szDeviceName, u"Modem", 6);
  // Stores the entry under the name that params.szEntryName repeats; RasDialW finds the number and
  // device through that name.
  RasSetEntryPropertiesW(nullptr, u"Bench", entry.get(), sizeof(RASENTRYW), nullptr, 0);
  auto backend = std::make_shared<platform::net::SimulatedRasBackend>();
  backend->SetScript({0, 0, 0, "10.0.0.1", 0, 0});
  platform::net::SetRasBackend(backend);
  RASDIALPARAMSW params{};
  params.dwSize = sizeof params;
  std::char_traits<WCHAR>::copy(params.szEntryName, u"Bench", 6);
  for (auto _ : state) {
    g_connected = false;
    HRASCONN handle = nullptr;
    // Notifier type 1 selects the five-parameter callback, so the signature of Notifier must match
    // it: the cast to LPVOID hides a mismatch from the compiler.
    if (RasDialW(nullptr, nullptr, &params, 1, reinterpret_cast<LPVOID>(&Notifier), &handle) != 0) {
      state.SkipWithError("dial failed");
      break;
    }
    {
      std::unique_lock<std::mutex> lock(g_lock);
      // The predicate is tested before sleeping and after each wake-up, which covers both an early
      // notification and a spurious one.
      g_cv.wait(lock, [] { return g_connected; });
    }
    RasHangUpW(handle);
    RasHangUpW(handle);
  }
  platform::net::SetRasBackend(nullptr);
  fs::remove_all(root);
}
BENCHMARK(BM_RasDialToConnected)->UseRealTime();

void BM_AdapterConnectToConnected(benchmark::State& state) {
  const std::string root = PrivateRoot("wh-netbench-dev");
  ::setenv("WH_DEVICE_ROOT", root.c_str(), 1);
  // Puts virtual time in force before the modem and driver are built; the loop moves the clock
  // itself with Advance.
  platform::time::VirtualTimeScope virtualTime;
  modemsim::AtModem modem;
  modemsim::AdapterDriver driver(modem, u"WHNDIS7");
  driver.SetConnectDelay(0);
  // The driver has to be serving before CreateFileW can open the device of the same name.
  if (!driver.Start()) {
    state.SkipWithError("driver not served");
    return;
  }
  HANDLE handle = CreateFileW(u"\\\\.\\WHNDIS7", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::vector<BYTE> request(whndis::kConnectRequestSize, 0);
  // Copies the 12 characters without a terminator; the rest of the request stays zero from the
  // vector's construction.
  std::memcpy(request.data(), "ATDT*99***1#", 12);
  for (auto _ : state) {
    DWORD returned = 0;
    DeviceIoControl(handle, whndis::IOCTL_WH_NDIS_GPRS_CONNECT, request.data(), static_cast<DWORD>(request.size()),
                    nullptr, 0, &returned, nullptr);
    whndis::DriverState answer{};
    // Polls without sleeping, so the time measured includes each GET_STATE round trip. The failed
    // state ends the loop too, since connected would not follow it.
    do {
      DeviceIoControl(handle, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &answer, sizeof answer, &returned, nullptr);
    } while (answer.state != whndis::kStateConnected && answer.state != whndis::kStateFailed);
    // Takes the connection down so that the next pass starts with a new connect request; this call
    // is part of the measured time.
    DeviceIoControl(handle, whndis::IOCTL_WH_NDIS_GPRS_DISCONNECT, nullptr, 0, nullptr, 0, &returned, nullptr);
    platform::time::Advance(100);
  }
  CloseHandle(handle);
  fs::remove_all(root);
}
BENCHMARK(BM_AdapterConnectToConnected)->UseRealTime();

}  // namespace
