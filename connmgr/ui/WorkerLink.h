// The main window's two helper threads as the main window sees them: the
// worker (requests go to it as thread messages, WorkerMessages.h) and the
// connection watcher (the number of network interfaces that are up).
//
// The program uses MakeThreadsLink, which runs CWorkerThread and
// CConnectionWatcherThread; tests give a link that records the requests.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/WinTypes.h"

class CWorkerLink {
 public:
  virtual ~CWorkerLink() = default;
  // Starts both threads; they post their results to `mainWindow`. False when
  // one cannot start.
  virtual bool Start(HWND mainWindow) = 0;
  // Posts a request to the worker. When it returns false, the record the
  // message carries is still the caller's.
  virtual bool PostToWorker(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Ends both threads (WM_QUIT) and waits for them without a time-out.
  virtual void Stop() = 0;
  // The count of interfaces that are up, as the watcher last saw it.
  virtual int GetInterfaceCount() const = 0;
};

// The worker and watcher threads of the program; `ask` answers the worker's
// Yes/No questions.
std::unique_ptr<CWorkerLink> MakeThreadsLink();

// What CDlgMain uses to make its link (MakeThreadsLink unless replaced).
using WorkerLinkFactory = std::function<std::unique_ptr<CWorkerLink>()>;
void SetWorkerLinkFactory(WorkerLinkFactory factory);
std::unique_ptr<CWorkerLink> MakeWorkerLink();
