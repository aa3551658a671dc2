// The live-update thread: the one user of the outside live-update library,
// alive while the check-for-updates dialog is open.
//
// The dialog sends requests as thread messages (WM_UPDATER_*); the library
// reports through a callback, on a thread of its choice, which forwards each
// notice (WM_USER+101..+112) to the dialog as a window message. The library
// is loaded from the program's folder by absolute path, never searched for;
// without it the thread runs and ignores every request. The update server's
// credential goes to the library and nowhere else (never to a log).
//
// The dialog target is one process-wide value set before the thread starts
// and cleared (atomically) before the thread ends, so a late callback of the
// library posts nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

inline constexpr UINT WM_UPDATER_CHECK_FOR_UPDATES = WM_USER + 120;
inline constexpr UINT WM_UPDATER_GET_UPDATES_COUNT = WM_USER + 121;
inline constexpr UINT WM_UPDATER_GET_UPDATE_INFO = WM_USER + 122;  // lParam: number of updates
inline constexpr UINT WM_UPDATER_DOWNLOAD_UPDATE = WM_USER + 123;  // wParam: update index
inline constexpr UINT WM_UPDATER_CANCEL_DOWNLOADS = WM_USER + 124;
inline constexpr UINT WM_UPDATER_DELETE_LOCAL_UPDATES = WM_USER + 125;
inline constexpr UINT WM_UPDATER_EXECUTE_UPDATE = WM_USER + 126;  // wParam: update index
inline constexpr UINT WM_UPDATER_RESET = WM_USER + 127;

inline constexpr UINT WM_RUVO_UPDATE_BEGIN = WM_USER + 101;
inline constexpr UINT WM_RUVO_UPDATE_END = WM_USER + 102;
inline constexpr UINT WM_RUVO_DOWNLOAD_BEGIN = WM_USER + 103;
inline constexpr UINT WM_RUVO_DOWNLOAD_END = WM_USER + 104;
inline constexpr UINT WM_RUVO_DOWNLOADING = WM_USER + 105;  // lParam: new RuvoDownloadProgress, the dialog frees it
inline constexpr UINT WM_RUVO_UPDATE_ALREADY_DL = WM_USER + 106;
inline constexpr UINT WM_RUVO_CONNECTED = WM_USER + 107;
inline constexpr UINT WM_RUVO_INITIALIZED = WM_USER + 108;
inline constexpr UINT WM_RUVO_UPDATES_COUNT = WM_USER + 109;
inline constexpr UINT WM_RUVO_UPDATE_INFO = WM_USER + 110;  // lParam: new RuvoUpdateInfo, the dialog frees it
inline constexpr UINT WM_RUVO_ERROR = WM_USER + 111;     // wParam code; lParam a copy of the error text
                                                        // (AllocPostedText), the dialog frees it
inline constexpr UINT WM_RUVO_RESET = WM_USER + 112;

struct RuvoDownloadProgress {
  std::uint32_t downloaded;  // in this run
  std::uint32_t percent;
  std::uint32_t total;
  std::uint32_t present;  // before this run
};
static_assert(sizeof(RuvoDownloadProgress) == 16);

// What the dialog reads of the library's description record of one update:
// the texts its third and fourth pointer-sized fields point to, copied in the
// callback (the library may reuse or free its record at once).
struct RuvoUpdateInfo {
  std::u16string software;
  std::u16string firmware;
};

using RuvoCallback = int (*)(UINT message, UINT value, void* pointer);

// The live-update library's functions; a missing one is null.
struct RuvoApi {
  int (*Init)(LPCWSTR deviceCode, LPCWSTR appVersion, LPCWSTR appBuild, LPCWSTR firmwareVersion, BYTE flag,
              BYTE logging, RuvoCallback callback, LPCWSTR updatesUrl, LPCWSTR credential) = nullptr;
  int (*Shutdown)() = nullptr;
  int (*CheckForUpdates)() = nullptr;
  int (*DownloadUpdate)(int index) = nullptr;
  int (*CancelDownloads)() = nullptr;
  int (*DeleteLocalUpdates)() = nullptr;
  int (*GetUpdateInfo)(int index) = nullptr;
  int (*ExecuteUpdate)(int index) = nullptr;
  int (*GetUpdatesCount)() = nullptr;
};

// The longest error text passed on to the dialog.
inline constexpr std::size_t kRuvoErrorChars = 1024;

// The library's file in the program's folder.
inline constexpr const WCHAR* kRuvoLibraryName = u"libruvo.so";

class CUpdaterThread {
 public:
  // Fills the table; false (with a text for the log) when there is no
  // library. The default loads kRuvoLibraryName from the program's folder.
  using Loader = std::function<bool(RuvoApi& api, CString& error)>;
  static void SetLoaderForTests(Loader loader);

  explicit CUpdaterThread(HWND dialog);
  ~CUpdaterThread();
  CUpdaterThread(const CUpdaterThread&) = delete;
  CUpdaterThread& operator=(const CUpdaterThread&) = delete;

  bool Start();
  DWORD GetThreadId() const { return threadId_; }
  // Clears the dialog target, posts WM_QUIT and waits for the thread's end,
  // then frees the records of notices still queued for the dialog. Runs on
  // the dialog's thread (the notices are in its queue).
  void Stop();
  // Frees the record a notice carries (download progress, update
  // information, error text); other notices carry none.
  static void FreeNoticeRecord(UINT message, LPARAM lParam);

  // The thread's steps (tests run them on their own thread).
  BOOL InitInstance();
  int ExitInstance();
  bool HandleThreadMessage(const MSG& msg);

  // The library's callback: copies the progress record, posts notices
  // WM_USER+101..+112 to the dialog while one is set; returns 0.
  static int Callback(UINT message, UINT value, void* pointer);

 private:
  static DWORD WINAPI ThreadMain(LPVOID self);
  void Initialize();

  RuvoApi api_;
  HWND dialog_ = nullptr;
  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  DWORD threadId_ = 0;
};
