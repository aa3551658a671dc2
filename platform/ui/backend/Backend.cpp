/*
 * Holds the process's one backend and passes the window layer's reports on to it. CurrentBackend
 * makes it on first use through ChooseBackend, SetBackend swaps in another, and both install the
 * two hooks that feed it. The button helpers work out a message box's choices and fallback answers
 * from its type bits alone.
 */
#include "platform/ui/backend/Backend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/Windows.h"

namespace platform::ui {

namespace {

// Guards g_backend, not the calls made on the backend. The factory is atomic instead, because
// ChooseBackend reads it while CurrentBackend already holds this mutex, which cannot be locked
// twice by one thread.
std::mutex g_mu;
std::unique_ptr<Backend> g_backend;
std::atomic<BackendFactory> g_onScreen{nullptr};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Button ids as MessageBoxW returns them.
constexpr int kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7, kTryAgain = 10,
              kContinue = 11;

// The window layer's reports, passed to the backend in place (never one
// made for the purpose: a report comes before any backend is wanted).
void ForwardTopLevel(HWND hwnd, platform::windows::TopLevelChange change) {
  Backend* backend;
  {
    // Held only to read the pointer: a backend that calls CurrentBackend while handling the report
    // would otherwise deadlock.
    std::lock_guard<std::mutex> guard(g_mu);
    backend = g_backend.get();
  }
  if (backend == nullptr) return;
  using platform::windows::TopLevelChange;
  switch (change) {
    case TopLevelChange::kShown: backend->TopLevelChanged(hwnd, WindowChange::kShown); break;
    case TopLevelChange::kHidden: backend->TopLevelChanged(hwnd, WindowChange::kHidden); break;
    case TopLevelChange::kMoved: backend->TopLevelChanged(hwnd, WindowChange::kMoved); break;
    case TopLevelChange::kPainted: backend->TopLevelChanged(hwnd, WindowChange::kInvalidated); break;
    case TopLevelChange::kDestroyed: backend->TopLevelChanged(hwnd, WindowChange::kDestroyed); break;
    case TopLevelChange::kRaised: backend->TopLevelChanged(hwnd, WindowChange::kRaised); break;
    case TopLevelChange::kOpacity: backend->TopLevelChanged(hwnd, WindowChange::kOpacity); break;
    case TopLevelChange::kIcon: backend->TopLevelChanged(hwnd, WindowChange::kIcon); break;
    case TopLevelChange::kMinimized: backend->TopLevelChanged(hwnd, WindowChange::kMinimized); break;
  }
}

void ForwardCursor(HCURSOR cursor) {
  Backend* backend;
  {
    std::lock_guard<std::mutex> guard(g_mu);
    backend = g_backend.get();
  }
  if (backend != nullptr) backend->CursorChanged(cursor);
}

void InstallHooks() {
  platform::windows::SetTopLevelHook(&ForwardTopLevel);
  platform::windows::SetCursorHook(&ForwardCursor);
}

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & 0xF) {
    case 0: return {kOk};
    case 1: return {kOk, kCancel};
    case 2: return {kAbort, kRetry, kIgnore};
    case 3: return {kYes, kNo, kCancel};
    case 4: return {kYes, kNo};
    case 5: return {kRetry, kCancel};
    case 6: return {kCancel, kTryAgain, kContinue};
    default: return {};
  }
}

int MessageBoxDefaultButton(UINT type) {
  std::vector<int> buttons = MessageBoxButtons(type);
  if (buttons.empty()) return 0;
  // A zero-based index: type 0x104 (Yes, No) has index 1 and gives No (7); 0x304 has index 3, past
  // the two buttons, and gives Yes (6).
  std::size_t index = (type >> 8) & 0xF;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

int MessageBoxEndAnswer(UINT type) {
  std::vector<int> buttons = MessageBoxButtons(type);
  // Type 2 has neither Cancel nor No, so it falls through to the default: Abort for 0x002, Ignore
  // for 0x202.
  for (int meaning : {kCancel, kNo}) {
    if (std::find(buttons.begin(), buttons.end(), meaning) != buttons.end()) return meaning;
  }
  return MessageBoxDefaultButton(type);
}

Backend& CurrentBackend() {
  std::lock_guard<std::mutex> guard(g_mu);
  if (!g_backend) {
    // Runs with g_mu held, so neither an on-screen factory nor a backend's constructor may call
    // CurrentBackend or SetBackend.
    g_backend = ChooseBackend();
    InstallHooks();
  }
  return *g_backend;
}

std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend) {
  std::lock_guard<std::mutex> guard(g_mu);
  // After the swap the parameter holds the previous backend, which goes to the caller. With null
  // installed the hooks stay set, and the forwarders drop reports until a backend exists.
  std::swap(g_backend, backend);
  InstallHooks();
  return backend;
}

void SetOnScreenBackendFactory(BackendFactory factory) { g_onScreen = factory; }

std::unique_ptr<Backend> ChooseBackend() {
  const char* name = std::getenv("WH_UI_BACKEND");
  bool headless = name != nullptr && std::strcmp(name, "headless") == 0;
  // Read once, so the null test and the call below use the same factory.
  BackendFactory onScreen = g_onScreen;
  if (!headless && onScreen != nullptr && (Set("DISPLAY") || Set("WAYLAND_DISPLAY"))) {
    if (auto backend = onScreen()) return backend;
    std::fprintf(stderr, "ui: the display cannot be opened; running headless\n");
  } else if (!headless && name != nullptr && *name != '\0') {
    std::fprintf(stderr, "ui: backend \"%s\" is not built here; running headless\n", name);
  }
  return std::make_unique<HeadlessBackend>();
}

}  // namespace platform::ui
