// Device notifications: registrations, one delivery queue per window thread
// woken through an eventfd in that thread's loop, the uevent socket, and
// power broadcasts.
#include "platform/devices/DeviceNotify.h"

#include <linux/netlink.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/core/Faults.h"
#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/Sysfs.h"
#include "platform/devices/internal/Notify.h"
#include "platform/devices/internal/UeventSource.h"
#include "platform/windows/Windows.h"

namespace platform::devices::detail {

namespace {

struct Registration {
  HWND window = nullptr;
  DWORD thread = 0;
  bool isHandle = false;
  GUID interfaceClass{};
  HANDLE handle = nullptr;
};

// One message to deliver. The record is the delivery's own copy, kept in
// 8-byte words so that the broadcast structures are aligned.
struct Delivery {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  std::vector<std::uint64_t> record;  // empty: lParam 0
  HDEVNOTIFY registration = nullptr;  // set: dropped when it was withdrawn
  bool takeUevents = false;           // not a message: this thread opens the uevent source
};

struct ThreadQueue {
  int eventFd = -1;
  std::deque<Delivery> pending;
  int ueventFd = -1;  // the uevent socket when this thread's loop reads it
};

struct NotifyState {
  std::mutex lock;
  std::map<HDEVNOTIFY, Registration> registrations;
  std::map<DWORD, ThreadQueue> queues;
  std::uintptr_t nextId = 0x1000;
  bool ueventOpen = false;
  std::function<void(const std::string&)> log;
};

NotifyState& N() {
  static NotifyState* s = new NotifyState;
  return *s;
}

DWORD ThisThread() { return static_cast<DWORD>(gettid()); }

template <class Record>
std::vector<std::uint64_t> RecordWithName(Record header, std::size_t nameOffset, const std::u16string& name) {
  std::size_t size = nameOffset + (name.size() + 1) * sizeof(char16_t);
  std::vector<std::uint64_t> words((size + 7) / 8, 0);
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  std::memcpy(bytes, &header, nameOffset);
  std::memcpy(bytes + nameOffset, name.data(), name.size() * sizeof(char16_t));
  reinterpret_cast<DEV_BROADCAST_HDR*>(bytes)->dbch_size = static_cast<DWORD>(size);
  return words;
}

std::vector<std::uint64_t> InterfaceRecord(const GUID& interfaceClass, const std::u16string& link) {
  DEV_BROADCAST_DEVICEINTERFACE_W header{};
  header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  header.dbcc_classguid = interfaceClass;
  return RecordWithName(header, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name), link);
}

std::vector<std::uint64_t> PortRecord(const std::u16string& port) {
  DEV_BROADCAST_PORT_W header{};
  header.dbcp_devicetype = DBT_DEVTYP_PORT;
  return RecordWithName(header, offsetof(DEV_BROADCAST_PORT_W, dbcp_name), port);
}

void Wake(const ThreadQueue& queue) {
  std::uint64_t one = 1;
  while (write(queue.eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Caller holds the lock.
void QueueLocked(DWORD thread, Delivery delivery) {
  auto it = N().queues.find(thread);
  if (it == N().queues.end()) return;  // the record goes with `delivery`
  it->second.pending.push_back(std::move(delivery));
  Wake(it->second);
}

void TakeUeventsHere();

// Runs on the queue's thread, from its loop.
std::size_t Deliver() {
  DWORD thread = ThisThread();
  {
    std::lock_guard<std::mutex> guard(N().lock);
    auto it = N().queues.find(thread);
    if (it == N().queues.end()) return 0;
    std::uint64_t count = 0;
    while (read(it->second.eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  std::size_t delivered = 0;
  for (;;) {
    Delivery delivery;
    {
      std::lock_guard<std::mutex> guard(N().lock);
      auto it = N().queues.find(thread);
      if (it == N().queues.end() || it->second.pending.empty()) return delivered;
      delivery = std::move(it->second.pending.front());
      it->second.pending.pop_front();
      if (delivery.registration != nullptr && N().registrations.count(delivery.registration) == 0) continue;
    }
    if (delivery.takeUevents) {
      TakeUeventsHere();
      continue;
    }
    if (!IsWindow(delivery.window)) continue;
    LPARAM lParam = delivery.record.empty() ? 0 : reinterpret_cast<LPARAM>(delivery.record.data());
    SendMessageW(delivery.window, delivery.message, delivery.wParam, lParam);
    ++delivered;
    // The record is freed here, when `delivery` goes.
  }
}

// Makes sure the calling thread has a queue in its loop. Caller holds no lock
// (AddLoopFd may run the loop's own locking). FALSE with the last error.
bool EnsureQueue() {
  DWORD thread = ThisThread();
  int existing = -1;
  {
    std::lock_guard<std::mutex> guard(N().lock);
    auto it = N().queues.find(thread);
    if (it != N().queues.end()) existing = it->second.eventFd;
  }
  if (existing >= 0) {
    // A queue left by an ended thread whose id came back: its loop dropped
    // the descriptor (RemoveLoopFd finds none). Start the new thread afresh.
    if (platform::windows::RemoveLoopFd(existing) || GetLastError() != ERROR_NOT_FOUND) {
      platform::windows::AddLoopFd(existing, [] { Deliver(); });
      return true;
    }
    std::lock_guard<std::mutex> guard(N().lock);
    auto it = N().queues.find(thread);
    if (it != N().queues.end()) {
      if (it->second.ueventFd >= 0) {
        detail::CloseUeventSource(it->second.ueventFd);
        N().ueventOpen = false;
      }
      close(it->second.eventFd);
      N().queues.erase(it);
    }
  }
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (!platform::windows::AddLoopFd(fd, [] { Deliver(); })) {
    DWORD error = GetLastError();
    close(fd);
    SetLastError(error);
    return false;
  }
  std::lock_guard<std::mutex> guard(N().lock);
  N().queues[thread].eventFd = fd;
  return true;
}

// Forgets the registrations of windows that were destroyed without
// unregistering (their thread may have ended). Caller holds the lock.
void ForgetDeadWindowsLocked() {
  for (auto it = N().registrations.begin(); it != N().registrations.end();) {
    if (IsWindow(it->second.window))
      ++it;
    else
      it = N().registrations.erase(it);
  }
}

void Log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> guard(N().lock);
    sink = N().log;
  }
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "devices: %s\n", line.c_str());
  }
}

// Opens the uevent source in the calling thread's loop unless one is open.
// FALSE when it could not be opened (logged).
bool OpenUeventsHere() {
  {
    std::lock_guard<std::mutex> guard(N().lock);
    if (N().ueventOpen) return true;
    N().ueventOpen = true;
  }
  std::string why;
  int fd = detail::OpenUeventSource(&why);
  if (fd >= 0 && !platform::windows::AddLoopFd(fd, [fd] { ReadUevents(fd); })) {
    why = "the message loop takes no more descriptors";
    detail::CloseUeventSource(fd);
    fd = -1;
  }
  if (fd < 0) {
    // Without the source the tree is still read afresh by every device set,
    // but arrivals and removals are not announced.
    {
      std::lock_guard<std::mutex> guard(N().lock);
      N().ueventOpen = false;
    }
    Log("device events cannot be received (" + why + "); cards plugged in or out are not announced");
    return false;
  }
  std::lock_guard<std::mutex> guard(N().lock);
  N().queues[ThisThread()].ueventFd = fd;
  return true;
}

// Another thread gave the source up while this one still has registrations:
// open it here and read the tree, so what changed in between is announced.
void TakeUeventsHere() {
  if (FakeInstalled()) return;
  if (OpenUeventsHere()) Refresh();
}

// Drops the calling thread's queue when it has no registration left. When it
// read the uevent source and another thread still has registrations, that
// thread takes the source over.
void ReleaseQueueIfUnused() {
  DWORD thread = ThisThread();
  int eventFd = -1;
  int ueventFd = -1;
  {
    std::lock_guard<std::mutex> guard(N().lock);
    for (const auto& [id, reg] : N().registrations)
      if (reg.thread == thread) return;
    auto it = N().queues.find(thread);
    if (it == N().queues.end()) return;
    eventFd = it->second.eventFd;
    ueventFd = it->second.ueventFd;
    N().queues.erase(it);
    if (ueventFd >= 0) {
      N().ueventOpen = false;
      for (const auto& [id, reg] : N().registrations) {
        if (N().queues.count(reg.thread) == 0) continue;
        Delivery takeOver;
        takeOver.takeUevents = true;
        QueueLocked(reg.thread, std::move(takeOver));
        break;
      }
    }
  }
  platform::windows::RemoveLoopFd(eventFd);
  close(eventFd);
  if (ueventFd >= 0) {
    platform::windows::RemoveLoopFd(ueventFd);
    detail::CloseUeventSource(ueventFd);
  }
}

const GUID* InterfaceFor(const Node& node, const GUID& cls) {
  for (const auto& g : node.spec.interfaceClasses)
    if (g == cls) return &g;
  return nullptr;
}

// Caller holds the lock. Queues arrival or removal messages of one device.
void QueueDevice(const Node& node, WPARAM event, std::set<HWND>& portWindows) {
  for (const auto& [id, reg] : N().registrations) {
    if (reg.isHandle || InterfaceFor(node, reg.interfaceClass) == nullptr) continue;
    Delivery d;
    d.window = reg.window;
    d.message = WM_DEVICECHANGE;
    d.wParam = event;
    d.record = InterfaceRecord(reg.interfaceClass, InterfaceLink(node.spec.instanceId, reg.interfaceClass));
    d.registration = id;
    QueueLocked(reg.thread, std::move(d));
  }
  if (node.spec.portName.empty()) return;
  std::set<HWND> done;
  for (const auto& [id, reg] : N().registrations) {
    if (!done.insert(reg.window).second) continue;
    Delivery d;
    d.window = reg.window;
    d.message = WM_DEVICECHANGE;
    d.wParam = event;
    d.record = PortRecord(node.spec.portName);
    QueueLocked(reg.thread, std::move(d));
  }
  portWindows.insert(done.begin(), done.end());
}

}  // namespace

void QueueTreeChanges(const Snapshot* old, const Snapshot& next) {
  if (old == nullptr) return;
  std::lock_guard<std::mutex> guard(N().lock);
  ForgetDeadWindowsLocked();
  if (N().registrations.empty()) return;
  bool changed = false;
  std::set<HWND> unused;
  // Removals, children before their parents.
  for (auto it = old->order.rbegin(); it != old->order.rend(); ++it) {
    const Node& before = old->nodes.at(*it);
    const Node* after = next.FindById(before.spec.instanceId);
    if (after == nullptr || after->Status() != before.Status() || after->Problem() != before.Problem())
      changed = true;
    if (before.Active() && (after == nullptr || !after->Active()))
      QueueDevice(before, DBT_DEVICEREMOVECOMPLETE, unused);
  }
  // Arrivals, parents first.
  for (DEVINST number : next.order) {
    const Node& after = next.nodes.at(number);
    const Node* before = old->FindById(after.spec.instanceId);
    if (before == nullptr) changed = true;
    if (after.Active() && (before == nullptr || !before->Active())) QueueDevice(after, DBT_DEVICEARRIVAL, unused);
  }
  if (!changed) return;
  std::set<HWND> done;
  for (const auto& [id, reg] : N().registrations) {
    if (!done.insert(reg.window).second) continue;
    Delivery d;
    d.window = reg.window;
    d.message = WM_DEVICECHANGE;
    d.wParam = DBT_DEVNODES_CHANGED;
    QueueLocked(reg.thread, std::move(d));
  }
}

void ReadUevents(int fd) {
  const detail::Drained drained = detail::DrainUeventSource(fd);
  // Lost events may have been anything: the tree is read again in full and
  // what differs from the last reading is announced.
  if (drained.overrun) Log("device events were lost (receive buffer overrun); the device tree is read again");
  // A fake tree in force owns the notifications; the kernel's are drained.
  if ((drained.changed || drained.overrun) && !FakeInstalled()) Refresh();
}

std::size_t QueueHandleQueryRemove() {
  std::lock_guard<std::mutex> guard(N().lock);
  ForgetDeadWindowsLocked();
  std::size_t count = 0;
  for (const auto& [id, reg] : N().registrations) {
    if (!reg.isHandle) continue;
    DEV_BROADCAST_HANDLE record{};
    record.dbch_size = sizeof record;
    record.dbch_devicetype = DBT_DEVTYP_HANDLE;
    record.dbch_handle = reg.handle;
    record.dbch_hdevnotify = id;
    record.dbch_nameoffset = -1;
    Delivery d;
    d.window = reg.window;
    d.message = WM_DEVICECHANGE;
    d.wParam = DBT_DEVICEQUERYREMOVE;
    d.record.assign(sizeof record / 8, 0);
    std::memcpy(d.record.data(), &record, sizeof record);
    d.registration = id;
    QueueLocked(reg.thread, std::move(d));
    ++count;
  }
  return count;
}

}  // namespace platform::devices::detail

using namespace platform::devices::detail;

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  if (platform::faults::ShouldFail(platform::faults::Call::kRegisterDeviceNotification)) return nullptr;
  if (flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return nullptr;
  }
  auto* window = static_cast<HWND>(recipient);
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (GetWindowThreadProcessId(window, nullptr) != ThisThread()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return nullptr;
  }
  if (filter == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Registration reg;
  reg.window = window;
  reg.thread = ThisThread();
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
      header->dbch_size >= offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + sizeof(WCHAR)) {
    reg.interfaceClass = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter)->dbcc_classguid;
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE &&
             header->dbch_size >= offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid)) {
    reg.isHandle = true;
    reg.handle = static_cast<const DEV_BROADCAST_HANDLE*>(filter)->dbch_handle;
    if (!platform::LookupHandle(reg.handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!EnsureQueue()) return nullptr;
  if (!FakeInstalled()) {
    OpenUeventsHere();
    Refresh();  // the tree the first uevent is compared with
  }
  std::lock_guard<std::mutex> guard(N().lock);
  auto id = reinterpret_cast<HDEVNOTIFY>(N().nextId);
  N().nextId += 8;
  N().registrations.emplace(id, reg);
  return id;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  DWORD owner = 0;
  {
    std::lock_guard<std::mutex> guard(N().lock);
    auto it = N().registrations.find(handle);
    if (it == N().registrations.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    owner = it->second.thread;
    N().registrations.erase(it);
  }
  if (owner == ThisThread()) ReleaseQueueIfUnused();
  return TRUE;
}

namespace platform::devices {

std::size_t BroadcastPowerEvent(WPARAM event) {
  std::lock_guard<std::mutex> guard(N().lock);
  ForgetDeadWindowsLocked();
  std::set<HWND> done;
  for (const auto& [id, reg] : N().registrations) {
    if (!done.insert(reg.window).second) continue;
    Delivery d;
    d.window = reg.window;
    d.message = WM_POWERBROADCAST;
    d.wParam = event;
    QueueLocked(reg.thread, std::move(d));
  }
  return done.size();
}

std::size_t DeliverDeviceMessages() { return Deliver(); }

void SetDeviceEventLog(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> guard(N().lock);
  N().log = std::move(sink);
}

}  // namespace platform::devices
