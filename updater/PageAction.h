// The action of a wizard page: when it runs (on activation, on Next), on which
// thread, which buttons it holds disabled meanwhile, what its result does, and
// when the page may be left or the sheet cancelled. The page's window calls
// these operations from its handlers (on the user-interface thread) and lends
// its window side through PageHost.
//
//   OnSetActive / OnWizardNext -> Start -> Do (worker thread, or inline for a
//   synchronous page) -> APP_COMPLETE -> OnAppComplete -> OnDoComplete
//                                                      -> Next pressed by itself
#pragma once

#include <atomic>
#include <functional>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

// Page flags.
inline constexpr DWORD kPageRunOnActivate = 0x1;
inline constexpr DWORD kPageNextAfterActivate = 0x2;
inline constexpr DWORD kPageRunOnNext = 0x100;
inline constexpr DWORD kPageNextAfterNext = 0x200;
inline constexpr DWORD kPageInterruptible = 0x1000000;
inline constexpr DWORD kPageSynchronous = 0x2000000;

// Wizard buttons as bits, and their control ids.
inline constexpr DWORD kButtonCancel = 0x01;
inline constexpr DWORD kButtonFinish = 0x02;
inline constexpr DWORD kButtonApply = 0x04;
inline constexpr DWORD kButtonNext = 0x08;
inline constexpr DWORD kButtonBack = 0x10;
// The control id of a button bit; 0 with ERROR_NOT_FOUND for anything else.
UINT GetButtonId(DWORD bit);

// Messages to a page.
inline constexpr UINT kAppComplete = 0x8001;  // WM_APP + 1, lParam the result of Do
inline constexpr UINT kAppSend = 0x8002;      // WM_APP + 2

// The window side of a page.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Enables or disables the buttons of mask & 0xFF; returns the bits whose
  // button was disabled before.
  virtual DWORD EnableButtons(DWORD mask, bool enable) = 0;
  // Runs `work` on a new thread; false when it cannot be started.
  virtual bool StartThread(std::function<void()> work) = 0;
  // Posts APP_COMPLETE (0, result) to the page; false when the post failed.
  virtual bool PostComplete(DWORD result) = 0;
  // Posts the Next button's command to the sheet; false when the post failed.
  virtual bool PressNext() = 0;
  // Asks whether to interrupt; returns the button (IDOK 1 or IDCANCEL 2).
  virtual int ConfirmInterrupt() = 0;
  // Ends the sheet with `result` (-1: as if cancelled).
  virtual void EndSheet(int result) = 0;
};

class CPageWizard {
 public:
  CPageWizard(PageHost& host, DWORD flags);
  virtual ~CPageWizard() = default;

  // Runs the action unless it runs already.
  void Start(bool autoAdvance);
  // APP_COMPLETE's handler (user-interface thread).
  void OnAppComplete(DWORD result);
  BOOL OnSetActive();
  // 0: the sheet moves on; -1: the page stays.
  LRESULT OnWizardNext();
  BOOL OnKillActive();
  virtual BOOL OnQueryCancel();

  bool Running() const { return running_; }
  bool Done() const { return done_; }
  // Set when the user confirmed an interruption; the action may poll it.
  bool InterruptRequested() const { return interrupt_.load(); }
  DWORD Flags() const { return flags_; }

 protected:
  // The action; runs on its own thread unless the page is synchronous.
  virtual DWORD Do() = 0;
  // The action's result on the user-interface thread. True when the page
  // settled the buttons itself (or ended the sheet): the buttons the action
  // held stay as they are. False: they are enabled again.
  virtual bool OnDoComplete(DWORD code) = 0;
  virtual void Log(LPCWSTR text, DWORD code);

  PageHost& host_;

 private:
  void ThreadDo();

  bool running_ = false;
  std::atomic<bool> interrupt_{false};
  bool done_ = false;
  bool autoAdvance_ = false;
  DWORD remembered_ = 0;
  DWORD flags_;
};

// The updater's pages: failures end the wizard, cancel queries mark the run
// as failed.
class CPageBase : public CPageWizard {
 public:
  using CPageWizard::CPageWizard;
  BOOL OnQueryCancel() override;

 protected:
  // 0 and kErrShown keep the page as it is; kErrRecoverySettings leaves only
  // Cancel and Finish; anything else shows the failure's box with the code
  // (CMessenger::ReportFailure) while the buttons are still held, stores it
  // as the exit code and ends the sheet.
  bool OnDoComplete(DWORD code) override;
  void Log(LPCWSTR text, DWORD code) override;
};

}  // namespace updater
