// A stand-in for the outside live-update library: the connection manager
// finds it as libruvo.so in its folder. It knows of no update server: it
// reports that it is ready, connects at once and answers every check with
// "no update available". Nothing is downloaded or installed.
#include <cstdint>

namespace {

using Callback = int (*)(unsigned message, unsigned value, void* pointer);

// The notices of the live-update protocol (WM_USER + 101 .. + 112).
constexpr unsigned kUser = 0x400;
constexpr unsigned kConnected = kUser + 107;
constexpr unsigned kInitialized = kUser + 108;
constexpr unsigned kUpdatesCount = kUser + 109;

Callback g_callback = nullptr;

int Notify(unsigned message, unsigned value) {
  if (g_callback != nullptr) g_callback(message, value, nullptr);
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int RuvoInit(const char16_t*, const char16_t*, const char16_t*,
                                                    const char16_t*, std::uint8_t, std::uint8_t, Callback callback,
                                                    const char16_t*, const char16_t*) {
  g_callback = callback;
  return Notify(kInitialized, 0);
}

__attribute__((visibility("default"))) int RuvoShutdown() {
  g_callback = nullptr;
  return 0;
}

__attribute__((visibility("default"))) int RuvoCheckForUpdates() { return Notify(kConnected, 0); }

__attribute__((visibility("default"))) int RuvoGetUpdatesCount() {
  if (g_callback != nullptr) g_callback(kUpdatesCount, 0, nullptr);
  return 0;
}

__attribute__((visibility("default"))) int RuvoGetUpdateInfo(int) { return 0; }
__attribute__((visibility("default"))) int RuvoDownloadUpdate(int) { return 0; }
__attribute__((visibility("default"))) int RuvoCancelDownloads() { return 0; }
__attribute__((visibility("default"))) int RuvoDeleteLocalUpdates() { return 0; }
__attribute__((visibility("default"))) int RuvoExecuteUpdate(int) { return 0; }

}  // extern "C"
