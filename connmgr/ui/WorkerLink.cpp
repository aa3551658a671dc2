/*
 * Runs the worker and watcher threads behind the CWorkerLink interface and holds the factory that
 * decides which link the main window gets. Start creates both thread objects; before it,
 * PostToWorker returns false and Stop does nothing.
 */
#include "connmgr/ui/WorkerLink.h"

#include "connmgr/services/ConnectionWatcherThread.h"
#include "connmgr/services/WorkerThread.h"
#include "platform/net/Interfaces.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {

class CThreadsLink : public CWorkerLink {
 public:
  bool Start(HWND mainWindow) override {
    worker_ = std::make_unique<CWorkerThread>(mainWindow, AfxGetInstanceHandle(), [](const CString& question) {
      return ::MessageBoxW(nullptr, question, AfxGetAppName(), MB_YESNO | MB_ICONQUESTION) == IDYES;
    });
    watcher_ = std::make_unique<CConnectionWatcherThread>(
        mainWindow, [] { return platform::net::CountOperationalInterfaces(); });
    // A worker that fails to start keeps the watcher from being started, but both objects exist by
    // then.
    return worker_->Start() && watcher_->Start();
  }
  bool PostToWorker(UINT message, WPARAM wParam, LPARAM lParam) override {
    return worker_ != nullptr && ::PostThreadMessageW(worker_->GetThreadId(), message, wParam, lParam);
  }
  void Stop() override {
    if (worker_ != nullptr) worker_->Stop();
    if (watcher_ != nullptr) watcher_->Stop();
  }
  int GetInterfaceCount() const override { return CConnectionWatcherThread::GetInterfaceCount(); }

 private:
  std::unique_ptr<CWorkerThread> worker_;
  std::unique_ptr<CConnectionWatcherThread> watcher_;
};

// The local static is built on first use, so setting a factory does not depend on initialisation
// order.
WorkerLinkFactory& Factory() {
  static WorkerLinkFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<CWorkerLink> MakeThreadsLink() { return std::make_unique<CThreadsLink>(); }

void SetWorkerLinkFactory(WorkerLinkFactory factory) { Factory() = std::move(factory); }

// An empty factory, as after SetWorkerLinkFactory(nullptr), falls back to the real threads.
std::unique_ptr<CWorkerLink> MakeWorkerLink() { return Factory() ? Factory()() : MakeThreadsLink(); }
