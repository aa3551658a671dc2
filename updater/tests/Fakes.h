// Fakes behind the updater's seams, recording what the code under test asks.
#pragma once

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/Seams.h"

namespace updater::test {

// Clearing the whole field first and copying at most size - 1 bytes keeps the text terminated. A
// field of 4 given "ABCDE" holds "ABC" and a zero. The size must be at least 1, or the subtraction
// wraps around.
inline void SetText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size - 1, text.size()));
}
// The field must be a real array, because sizeof of a pointer would give the pointer's size. The
// full qualification lets the macro work from any namespace.
#define WH_SET(field, text) ::updater::test::SetText(field, sizeof(field), text)

// A call is recorded before its hook runs, so a hook can already find its own entry in the list.
// Without a hook the call succeeds with 0.
class FakeFlash : public FlashApi {
 public:
  // Hooks fill in the answer through the pointers they receive. When none is set, the output
  // arguments stay exactly as the caller passed them, so a test that needs a version must supply
  // one.
  std::function<FfStatus(int which, FirmwareInfo*, DWORD*)> infoDevice;
  std::function<FfStatus(int which, FirmwareInfo*)> infoPck;
  std::function<FfStatus(DWORD flags, int* order, int* allowed)> compare;
  std::function<FfStatus()> preFlash, flash;
  std::function<FfStatus(const BYTE*, DWORD, BYTE*, DWORD, DWORD*)> hdlc;
  std::vector<std::string> calls;

  FfStatus initResult = 0;
  FfStatus Initialize(FfLogHook) override {
    calls.push_back("Initialize");
    return initResult;
  }
  std::function<void()> onShutdown;  // the library's own last words, say
  FfStatus Shutdown() override {
    calls.push_back("Shutdown");
    // The hook runs after the call is recorded and before the result goes back, so what it logs
    // falls inside the shutdown.
    if (onShutdown) onShutdown();
    return 0;
  }
  FfStatus GetInfoPck(int, int which, const BYTE*, DWORD, FirmwareInfo* info) override {
    calls.push_back("GetInfoPck " + std::to_string(which));
    return infoPck ? infoPck(which, info) : 0;
  }
  FfStatus GetInfoDevice(int model, int which, const WCHAR*, const WCHAR*, FirmwareInfo* info, DWORD* download) override {
    // Model and selector become part of the text, for example "GetInfoDevice 7168 1", so Count can
    // match with or without them.
    calls.push_back("GetInfoDevice " + std::to_string(model) + " " + std::to_string(which));
    return infoDevice ? infoDevice(which, info, download) : 0;
  }
  FfStatus CompareInfo(DWORD flags, const FirmwareInfo*, const FirmwareInfo*, int* order, int* allowed) override {
    calls.push_back("CompareInfo " + std::to_string(flags));
    return compare ? compare(flags, order, allowed) : 0;
  }
  FfStatus PreFlash(int, const WCHAR*, const WCHAR*, FfNotifyCallback, void*) override {
    calls.push_back("PreFlash");
    return preFlash ? preFlash() : 0;
  }
  FfStatus Flash(int, const WCHAR*, const WCHAR*, BOOL firmware, BOOL software, const BYTE*, DWORD, FfNotifyCallback,
                 void*) override {
    // The two choices are recorded as numbers: firmware without software gives "Flash 1 0".
    calls.push_back("Flash " + std::to_string(firmware) + " " + std::to_string(software));
    return flash ? flash() : 0;
  }
  FfStatus GetFlashStatus(int, const WCHAR*, const WCHAR*, DWORD* status) override {
    calls.push_back("GetFlashStatus");
    *status = 0;
    return 0;
  }
  FfStatus Hdlc(int, const WCHAR*, const WCHAR*, const BYTE* request, DWORD length, BYTE* response, DWORD capacity,
                DWORD* responseLength) override {
    calls.push_back("Hdlc");
    // Without a hook the request succeeds but neither the response nor its length is written.
    return hdlc ? hdlc(request, length, response, capacity, responseLength) : 0;
  }
  FfStatus RecvHdlc(int, const WCHAR*, const WCHAR*, BYTE*, DWORD, DWORD* length) override {
    calls.push_back("RecvHdlc");
    *length = 0;
    return 0;
  }
  FfStatus Cleanup() override {
    calls.push_back("Cleanup");
    return 0;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 tests only the beginning of the text, so "Flash" counts "Flash 1 1"
    // but not "PreFlash".
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

// Two results can be made to fail: result affects only GetCardInfo, and exclusive only
// EnterExclusiveMode. The other calls succeed.
class FakeCard : public CardApi {
 public:
  VkCardInfo card{};
  VkResult result = 0;
  VkResult exclusive = 0;
  std::vector<std::string> calls;
  std::mutex lock;

  void Record(const std::string& call) {
    // The lock is needed because card-state handlers may run on a thread other than the test's.
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  // The comma operator records the call first and then yields the result, so a refused call is
  // listed too.
  VkResult EnterExclusiveMode(DWORD) override { return Record("Enter"), exclusive; }
  VkResult LeaveExclusiveMode() override { return Record("Leave"), 0; }
  VkResult Initialize() override { return Record("Initialize"), 0; }
  VkResult Shutdown() override { return Record("Shutdown"), 0; }
  VkResult RegisterListener(HWND, UINT) override { return Record("RegisterListener"), 0; }
  VkResult RegisterListenerCallback(::VkEventCallback) override { return Record("RegisterCallback"), 0; }
  VkResult UnregisterListener() override { return Record("Unregister"), 0; }
  VkResult GetCardInfo(VkCardInfo* info) override {
    Record("GetCardInfo");
    // A failing query leaves the caller's record untouched.
    if (result != 0) return result;
    DWORD size = info->cbSize;
    // Only as many bytes are copied as the caller announces in cbSize, which must therefore be set
    // and must not exceed the size of the record. The copy overwrites cbSize with the fake's own
    // value, so the caller's is put back.
    std::memcpy(info, &card, size);
    info->cbSize = size;
    return 0;
  }
  VkResult AcknowledgeSuspension() override { return Record("Acknowledge"), 0; }
};

class FakeSystem : public SystemApi {
 public:
  std::function<DWORD(const std::u16string&, bool)> service;
  std::vector<std::string> calls;
  bool mains = true;
  bool admin = true;
  BOOL powerOff = TRUE;
  DWORD suspendFlags = 0;  // selective suspend query answer

  DWORD ControlService(const std::u16string& name, bool start) override {
    // The name is narrowed one character at a time, which suits plain ASCII service names:
    // u"radod" is recorded as "start radod".
    calls.push_back(std::string(start ? "start " : "stop ") + std::string(name.begin(), name.end()));
    return service ? service(name, start) : 0;
  }
  bool OnMainsPower() override { return mains; }
  // The sleep lock: "hold" and "allow" in order; `logind` false refuses it.
  std::vector<std::string> sleep;
  bool logind = true;
  bool HoldOffSleep(std::string& error) override {
    // Sleep requests go into a list of their own, so tests that compare the whole call list are
    // not affected by them. The error text is written only on refusal.
    sleep.push_back("hold");
    if (!logind) error = "The name org.freedesktop.login1 was not provided by any .service files";
    return logind;
  }
  void AllowSleep() override { sleep.push_back("allow"); }
  bool IsAdministrator() override { return admin; }
  BOOL PowerOff(DWORD) override { return calls.push_back("poweroff"), powerOff; }
  // The value is neither null nor INVALID_HANDLE_VALUE, so it passes for an open device. The other
  // bus methods here ignore it.
  HANDLE OpenBusDevice(const std::u16string&) override { return calls.push_back("open bus"), reinterpret_cast<HANDLE>(1); }
  BOOL BusIoControl(HANDLE, DWORD code, void* out, DWORD outSize, DWORD* returned) override {
    calls.push_back("ioctl " + std::to_string(code));
    // The answer is two DWORDs, 8 bytes in all. A request without room for them still succeeds but
    // writes nothing, and no request changes suspendFlags, so a test sets the state itself.
    if (out != nullptr && outSize >= 8) {
      static_cast<DWORD*>(out)[0] = suspendFlags;
      static_cast<DWORD*>(out)[1] = 2000;
      *returned = 8;
    }
    return TRUE;
  }
  BOOL CloseBusDevice(HANDLE) override { return TRUE; }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

class FakeUi : public UiApi {
 public:
  struct Sent {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::mutex lock;
  std::vector<CString> boxes;
  std::vector<Sent> sent;
  std::vector<int> progress;

  int MessageBox(const CString& text, const CString&, UINT) override {
    std::lock_guard<std::mutex> hold(lock);
    boxes.push_back(text);
    // 1 is IDOK, so the code under test goes on as if the user had pressed OK.
    return 1;
  }
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> hold(lock);
    sent.push_back({window, message, wParam, lParam});
    return 0;
  }
  // Posted messages are kept apart from sent ones, so a test can tell which way a message went.
  std::vector<Sent> posted;
  bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> hold(lock);
    posted.push_back({window, message, wParam, lParam});
    return true;
  }
  std::vector<HWND> raised;
  void BringToFront(HWND window) override {
    std::lock_guard<std::mutex> hold(lock);
    raised.push_back(window);
  }
  // Called (outside the lock) after each progress position is recorded.
  std::function<void(int)> onProgress;
  void SetProgress(HWND, int position) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      progress.push_back(position);
    }
    // The lock is released before the hook runs because std::mutex is not recursive: a hook that
    // used this object again would otherwise deadlock.
    if (onProgress) onProgress(position);
  }
};

// Installs the fakes for one test and removes them after.
struct FakeScope {
  FakeFlash flash;
  FakeCard card;
  FakeSystem system;
  FakeUi ui;
  // The seams are given plain addresses of these members, so the scope has to outlive all code
  // that uses them.
  FakeScope() {
    SetFlashApi(&flash);
    SetCardApi(&card);
    SetSystemApi(&system);
    SetUiApi(&ui);
  }
  // The body runs before the members are destroyed, so the seams are cleared while the fakes still
  // exist. Scopes must not overlap, since the first to end clears the seams for both.
  ~FakeScope() {
    SetFlashApi(nullptr);
    SetCardApi(nullptr);
    SetSystemApi(nullptr);
    SetUiApi(nullptr);
  }
};

}  // namespace updater::test
