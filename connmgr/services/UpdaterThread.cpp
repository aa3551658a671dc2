/*
 * Runs the update library on a thread of its own and carries its notices to a dialog. Requests
 * arrive as thread messages and become library calls; results come back through a static callback,
 * which copies short-lived data and posts it to the dialog's window. A process-wide window handle
 * connects the callback to the dialog, and clearing it stops further notices. Start waits until
 * the thread can receive messages, and Stop ends the thread before freeing notices still in the
 * dialog's queue. If the library cannot be loaded, the thread still runs and requests have no
 * effect.
 */
#include "connmgr/services/UpdaterThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "platform/files/Files.h"
#include "platform/system/DynamicLibrary.h"
#include "platform/threads/Threads.h"
#include "support/XLog.h"

namespace {

// Global because the library's callback receives no object pointer, and atomic because it may run
// on another thread than the one that sets it. Null means that notices are dropped.
std::atomic<HWND> g_dialog{nullptr};

std::mutex g_loaderMutex;
CUpdaterThread::Loader g_loader;  // guarded by g_loaderMutex

// The library stays loaded to the end of the process, as a late callback of
// one of its threads may still run.
bool LoadLibraryTable(RuvoApi& api, CString& error) {
  // Static, so a later updater thread finds the library already open and just looks up the
  // functions again. After a failed attempt it is still closed, and the next thread tries once
  // more.
  static platform::system::DynamicLibrary library;
  if (!library.IsOpen()) {
    // Only from the program's folder: a bare name would go through the
    // library search path.
    CString folder = connmgr::GetProgramFolder();
    if (folder.IsEmpty()) {
      error = u"the program's folder is unknown";
      return false;
    }
    std::string path = platform::files::NativePath(folder + kRuvoLibraryName);
    if (path.empty() || !library.Open(path)) {
      error = CString(library.error().c_str());
      return false;
    }
  }
  // The lookups are not checked here, and the result is true regardless. Code that calls through
  // this table must test the pointer for null first, as the callers below do.
  api.Init = library.Function<std::remove_pointer_t<decltype(api.Init)>>("RuvoInit");
  api.Shutdown = library.Function<int()>("RuvoShutdown");
  api.CheckForUpdates = library.Function<int()>("RuvoCheckForUpdates");
  api.DownloadUpdate = library.Function<int(int)>("RuvoDownloadUpdate");
  api.CancelDownloads = library.Function<int()>("RuvoCancelDownloads");
  api.DeleteLocalUpdates = library.Function<int()>("RuvoDeleteLocalUpdates");
  api.GetUpdateInfo = library.Function<int(int)>("RuvoGetUpdateInfo");
  api.ExecuteUpdate = library.Function<int(int)>("RuvoExecuteUpdate");
  api.GetUpdatesCount = library.Function<int()>("RuvoGetUpdatesCount");
  return true;
}

}  // namespace

// Takes effect for threads started afterwards, since InitInstance copies the loader once. An empty
// loader selects the real library.
void CUpdaterThread::SetLoaderForTests(Loader loader) {
  std::lock_guard lock(g_loaderMutex);
  g_loader = std::move(loader);
}

CUpdaterThread::CUpdaterThread(HWND dialog) : dialog_(dialog) { g_dialog.store(dialog); }

// The thread works on this object through a raw pointer, so it must have ended before the members
// are destroyed.
CUpdaterThread::~CUpdaterThread() {
  Stop();
  g_dialog.store(nullptr);
}

bool CUpdaterThread::Start() {
  // The thread's queue must exist before Stop can post WM_QUIT to it.
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &CUpdaterThread::ThreadMain, this, 0, &threadId_);
  // Waits only if the thread exists, as nobody else would signal the event. The signal comes
  // before InitInstance, so a true result says that the thread runs, not that the library was
  // loaded.
  if (thread_ != nullptr) WaitForSingleObject(ready_, INFINITE);
  CloseHandle(ready_);
  ready_ = nullptr;
  return thread_ != nullptr;
}

// Must run on the thread that owns the dialog, because PeekMessageW sees only the calling thread's
// windows. The order matters: clear the target, let the thread finish its shutdown, then empty the
// queue. A second call finds no thread and merely repeats the clean-up.
void CUpdaterThread::Stop() {
  g_dialog.store(nullptr);
  if (thread_ != nullptr) {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // Notices posted before the target was cleared and not yet dispatched
  // would be dropped with the dialog, and the records they carry with them.
  MSG msg;
  // The message range leaves the dialog's other messages in place. The null test is needed because
  // a null window would match messages of every window on this thread.
  while (dialog_ != nullptr && PeekMessageW(&msg, dialog_, WM_RUVO_UPDATE_BEGIN, WM_RUVO_RESET, PM_REMOVE)) {
    FreeNoticeRecord(msg.message, msg.lParam);
  }
}

// Frees what Callback allocated, so the types here must match those posted there. Other notices
// carry no record owned by the receiver and are left alone.
void CUpdaterThread::FreeNoticeRecord(UINT message, LPARAM lParam) {
  switch (message) {
    case WM_RUVO_DOWNLOADING: delete reinterpret_cast<RuvoDownloadProgress*>(lParam); break;
    case WM_RUVO_UPDATE_INFO: delete reinterpret_cast<RuvoUpdateInfo*>(lParam); break;
    case WM_RUVO_ERROR: FreePostedText(reinterpret_cast<LPWSTR>(lParam), false); break;
    default: break;
  }
}

DWORD WINAPI CUpdaterThread::ThreadMain(LPVOID parameter) {
  auto* self = static_cast<CUpdaterThread*>(parameter);
  MSG msg;
  // Peeking makes the system create this thread's message queue. It must precede SetEvent, after
  // which Start returns and other threads may post.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(self->ready_);
  self->InitInstance();
  // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1 and would otherwise loop
  // forever.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd != nullptr || !self->HandleThreadMessage(msg)) DispatchMessageW(&msg);
  }
  return static_cast<DWORD>(self->ExitInstance());
}

BOOL CUpdaterThread::InitInstance() {
  XLogEx(XLOG_INFO, u"[%d] CUpdaterThread::InitInstance", GetCurrentThreadId());
  Loader loader;
  {
    std::lock_guard lock(g_loaderMutex);
    // Copied under the lock and called outside it, so a slow loader does not hold up
    // SetLoaderForTests.
    loader = g_loader;
  }
  CString error;
  api_ = RuvoApi();
  bool loaded = loader ? loader(api_, error) : LoadLibraryTable(api_, error);
  if (!loaded) {
    // A failed loader may have filled part of the table. Clearing it makes each later null test
    // skip its call.
    api_ = RuvoApi();
    XLogEx(XLOG_INFO, u"CUpdaterThread: Failed to load %s [%s]", kRuvoLibraryName, error.GetString());
  }
  Initialize();
  return TRUE;
}

void CUpdaterThread::Initialize() {
  if (api_.Init == nullptr) {
    XLogEx(XLOG_INFO, u"CUpdaterThread: Invalid RuvoInit!!");
    return;
  }
  CPackageInfo& package = CPackageInfo::GetInstance();
  const CSettings& settings = CSettings::GetInstance();
  CString code = package.GetWhCode(), version = package.GetAppVersion(), build = package.GetAppBuild();
  CString firmware = package.GetFirmwareVersion();
  CString url = settings.GetUpdatesUrl();
  // The log line leaves out the authentication string, which is passed to the library below but
  // must not appear in logs.
  XLogEx(XLOG_DETAIL, u"RuvoInit(%s, %s, %s, %s, %s)", code.GetString(), version.GetString(), build.GetString(),
         firmware.GetString(), url.GetString());
  int result = api_.Init(code, version, build, firmware, 1, settings.HasLogSwitch() ? 1 : 0, &CUpdaterThread::Callback,
                         url, settings.GetUpdatesAuthenticationString());
  XLogEx(XLOG_DETAIL, u"RuvoInit finished with 0x%x", result);
}

int CUpdaterThread::ExitInstance() {
  XLogEx(XLOG_INFO, u"CUpdaterThread::ExitInstance");
  if (api_.Shutdown != nullptr) api_.Shutdown();
  return 0;
}

bool CUpdaterThread::HandleThreadMessage(const MSG& msg) {
  // A missing function is skipped silently, yet the message still counts as handled and is not
  // dispatched.
  auto call = [](const char16_t* name, auto function, auto... arguments) {
    if (function == nullptr) return;
    int result = function(arguments...);
    XLogEx(XLOG_DETAIL, u"%s finished with 0x%x", name, result);
  };
  switch (msg.message) {
    case WM_UPDATER_CHECK_FOR_UPDATES: call(u"RuvoCheckForUpdates", api_.CheckForUpdates); return true;
    case WM_UPDATER_GET_UPDATES_COUNT: call(u"RuvoGetUpdatesCount", api_.GetUpdatesCount); return true;
    case WM_UPDATER_GET_UPDATE_INFO:
      // lParam is the number of updates: 3 asks for indexes 0, 1 and 2, while 0 or a negative
      // number asks for none.
      for (int i = 0; i < static_cast<int>(msg.lParam); ++i) call(u"RuvoGetUpdateInfo", api_.GetUpdateInfo, i);
      return true;
    case WM_UPDATER_DOWNLOAD_UPDATE: call(u"RuvoDownloadUpdate", api_.DownloadUpdate, static_cast<int>(msg.wParam)); return true;
    case WM_UPDATER_CANCEL_DOWNLOADS: call(u"RuvoCancelDownloads", api_.CancelDownloads); return true;
    case WM_UPDATER_DELETE_LOCAL_UPDATES: call(u"RuvoDeleteLocalUpdates", api_.DeleteLocalUpdates); return true;
    case WM_UPDATER_EXECUTE_UPDATE: call(u"RuvoExecuteUpdate", api_.ExecuteUpdate, static_cast<int>(msg.wParam)); return true;
    case WM_UPDATER_RESET:
      XLogEx(XLOG_INFO, u"OnResetUpdate...");
      // Closes the library's session and opens a new one with the functions already looked up; the
      // library itself stays loaded.
      if (api_.Shutdown != nullptr) api_.Shutdown();
      Initialize();
      return true;
    default: return false;
  }
}

// Notices are posted, not sent: Stop may be waiting for the updater thread on the dialog's thread,
// and a sent message would then leave both waiting for each other.
int CUpdaterThread::Callback(UINT message, UINT value, void* pointer) {
  if (message < WM_RUVO_UPDATE_BEGIN || message > WM_RUVO_RESET) return 0;
  // Read once, so that the null test and the posts below use the same handle even if Stop clears
  // it meanwhile.
  HWND dialog = g_dialog.load();
  if (dialog == nullptr) return 0;
  if (message == WM_RUVO_DOWNLOADING) {
    // The library reuses its record: the dialog gets a copy of its own.
    std::unique_ptr<RuvoDownloadProgress> copy;
    if (pointer != nullptr) copy = std::make_unique<RuvoDownloadProgress>(*static_cast<const RuvoDownloadProgress*>(pointer));
    // Ownership passes to the dialog only if the post succeeds; otherwise the smart pointer still
    // frees the copy. A null record is posted as lParam 0.
    if (PostMessageW(dialog, message, value, reinterpret_cast<LPARAM>(copy.get()))) copy.release();
    return 0;
  }
  if (message == WM_RUVO_ERROR && pointer != nullptr) {
    // The error text lives in the library's buffer: the dialog gets a copy
    // (at most kRuvoErrorChars characters), freed with FreePostedText.
    const WCHAR* text = static_cast<const WCHAR*>(pointer);
    std::u16string copy;
    while (copy.size() < kRuvoErrorChars && text[copy.size()] != 0) copy.push_back(text[copy.size()]);
    LPWSTR posted = AllocPostedText(copy.c_str());
    if (!PostMessageW(dialog, message, value, reinterpret_cast<LPARAM>(posted))) FreePostedText(posted, false);
    return 0;
  }
  if (message == WM_RUVO_UPDATE_INFO && pointer != nullptr) {
    // Only the two version texts are read; they are copied while the
    // library's record is still valid.
    const WCHAR* const* fields = static_cast<const WCHAR* const*>(pointer);
    // A null text becomes an empty one, and the length limit stops the copy if no terminator is
    // found in time.
    auto copyText = [](const WCHAR* text) {
      std::u16string copy;
      while (text != nullptr && copy.size() < kRuvoErrorChars && text[copy.size()] != 0) copy.push_back(text[copy.size()]);
      return copy;
    };
    auto info = std::make_unique<RuvoUpdateInfo>(RuvoUpdateInfo{copyText(fields[2]), copyText(fields[3])});
    if (PostMessageW(dialog, message, value, reinterpret_cast<LPARAM>(info.get()))) info.release();
    return 0;
  }
  // The remaining notices pass the library's pointer unchanged, with no copy and no transfer of
  // ownership. An error or update-info notice without data also ends here, with lParam 0.
  PostMessageW(dialog, message, value, reinterpret_cast<LPARAM>(pointer));
  return 0;
}
