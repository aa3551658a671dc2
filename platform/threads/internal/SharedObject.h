// Named mutexes and events shared between processes.
//
// One file per name, mapped shared (mode 0600, Global names 0660, in the
// folders of internal/ObjectFolders.h), holds the object:
// - a table of the processes that hold handles (pid, start time, count),
//   changed under flock(2) on the segment, so that opening, closing and
//   removal of the segment never race, and processes that died are forgotten;
// - for an event, its state under a robust process-shared mutex and a change
//   counter that watchers wait on with futex(2);
// - for a mutex, a robust process-shared mutex held by the owning thread for as
//   long as it owns the Windows mutex: when that thread or its process dies the
//   kernel marks it, and the next taker gets EOWNERDEAD, reported as
//   WAIT_ABANDONED_0.
// A process keeps one SharedObject per named object, shared by all its
// handles, so a thread that owns a mutex through one handle takes it again
// recursively through another.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/threads/internal/LocalObjects.h"
#include "platform/threads/internal/ObjectFolders.h"

namespace platform::threads::detail {

struct Segment;
struct Mapping;
struct MutexWatch;

class SharedObject {
 public:
  enum class Kind : std::uint32_t { kMutex = 1, kEvent = 2 };

  struct OpenResult {
    std::shared_ptr<SharedObject> object;  // null on failure
    bool existed = false;
    DWORD error = 0;
  };
  // Opens the object of that name, creating it when create is set; counts a
  // handle. Errors: ERROR_FILE_NOT_FOUND (none, and not creating),
  // ERROR_INVALID_HANDLE (the name is used by the other kind),
  // ERROR_FILENAME_EXCED_RANGE, ERROR_ACCESS_DENIED, others from errno.
  static OpenResult Open(std::u16string_view name, Kind kind, bool create, bool manualReset, bool initialState);

  // The folder, the file name and the whole path of the file that stands for
  // a Windows object name.
  static const ObjectFolder& FolderOf(std::u16string_view name);
  static std::string FileName(std::u16string_view name);
  static std::string FilePath(std::u16string_view name);

  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;
  ~SharedObject();

  // One handle closed; the last handle of the last process removes the segment.
  void CloseHandleRef();
  // The living processes other than this one that hold handles, lowest first.
  std::vector<DWORD> OtherHolders();

  Kind kind() const { return kind_; }

  // Events.
  bool EventSignalled();  // a look that takes nothing
  Take TakeEvent();
  void GiveBackEvent();
  void SetEvent();
  void ResetEvent();

  // Mutexes (the calling thread is self).
  Take TakeMutex(ThreadRecord& self, const std::shared_ptr<SharedObject>& me);
  void GiveBackMutex(ThreadRecord& self, Take taken);
  bool ReleaseMutex(ThreadRecord& self);
  // The owning thread ends: marks the mutex abandoned and lets it go.
  void AbandonHeld();

  // Starts or pokes the watcher so that a change wakes the hub (hub lock held).
  void WatchForChange();

 private:
  SharedObject(std::string path, Kind kind, std::shared_ptr<Mapping> mapping);

  std::string path_;
  Kind kind_;
  int pid_;
  std::shared_ptr<Mapping> mapping_;
  int handles_ = 0;        // registry lock
  bool unlinked_ = false;  // registry lock

  // Event watcher (hub lock).
  std::uint32_t observedSeq_ = 0;
  std::thread eventWatcher_;
  std::shared_ptr<std::atomic<bool>> stopEventWatcher_;
  // Mutex watcher (hub lock to start).
  std::shared_ptr<MutexWatch> mutexWatch_;
};

class NamedEvent : public EventObject {
 public:
  explicit NamedEvent(std::shared_ptr<SharedObject> object) : object_(std::move(object)) {}
  bool IsNamed() const override { return true; }
  bool Ready(ThreadRecord&) override { return object_->EventSignalled(); }
  Take TryTake(ThreadRecord&) override { return object_->TakeEvent(); }
  void Untake(ThreadRecord&, Take taken) override {
    if (taken != Take::kNo) object_->GiveBackEvent();
  }
  void WatchForChange() override { object_->WatchForChange(); }
  void Set() override { object_->SetEvent(); }
  void Reset() override { object_->ResetEvent(); }
  void OnClose() override { object_->CloseHandleRef(); }
  std::vector<DWORD> OtherHolders() { return object_->OtherHolders(); }

 private:
  std::shared_ptr<SharedObject> object_;
};

class NamedMutex : public MutexObject {
 public:
  explicit NamedMutex(std::shared_ptr<SharedObject> object) : object_(std::move(object)) {}
  bool IsNamed() const override { return true; }
  bool Ready(ThreadRecord&) override { return true; }
  Take TryTake(ThreadRecord& self) override { return object_->TakeMutex(self, object_); }
  void Untake(ThreadRecord& self, Take taken) override { object_->GiveBackMutex(self, taken); }
  void WatchForChange() override { object_->WatchForChange(); }
  bool Release(ThreadRecord& self) override { return object_->ReleaseMutex(self); }
  void OnClose() override { object_->CloseHandleRef(); }
  std::vector<DWORD> OtherHolders() { return object_->OtherHolders(); }

 private:
  std::shared_ptr<SharedObject> object_;
};

}  // namespace platform::threads::detail
