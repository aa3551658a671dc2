/*
 * Runs a wizard page's action and keeps the buttons and the sheet consistent while it is under
 * way. Start holds the buttons and launches ThreadDo, which passes the result of Do to
 * OnAppComplete, through a posted message for a worker thread or directly for a synchronous page.
 * OnAppComplete then releases the buttons, records success and may press Next. The running and
 * done flags decide whether the page may be left, cancelled or run again.
 */
#include "updater/PageAction.h"

#include <atomic>

#include "platform/core/LastError.h"
#include "platform/threads/Threads.h"
#include "support/XLog.h"
#include "updater/AppMain.h"
#include "updater/UpdaterState.h"

namespace updater {

// Takes a single bit: a combination such as Next and Back (0x18) matches no case.
UINT GetButtonId(DWORD bit) {
  switch (bit) {
    case kButtonCancel: return 2;
    case kButtonFinish: return 0x3025;
    case kButtonApply: return 0x3021;
    case kButtonNext: return 0x3024;
    case kButtonBack: return 0x3023;
    default:
      SetLastError(ERROR_NOT_FOUND);
      return 0;
  }
}

CPageWizard::CPageWizard(PageHost& host, DWORD flags) : host_(host), flags_(flags) {
  // A page whose flags ask for no action has nothing to do.
  done_ = (flags & ~(kPageInterruptible | kPageSynchronous)) == 0;
}

void CPageWizard::Log(LPCWSTR text, DWORD code) { XLogEx(XLOG_DETAIL, text, code); }

void CPageWizard::Start(bool autoAdvance) {
  if (running_) {
    Log(u"CPageWizard::Start: Attempt to start second instance of Do.", 0);
    return;
  }
  // 0xFE leaves out bit 0x01, Cancel, so the user can still ask to interrupt.
  const DWORD mask = (flags_ & kPageInterruptible) ? 0xFE : 0xFF;
  // Only buttons this call disabled come back at the end: Cancel of an
  // interruptible page was never touched and keeps whatever state it has.
  remembered_ = ~host_.EnableButtons(mask, false) & mask;
  running_ = true;
  // Cleared before Do can start, so that a confirmation from an earlier run does not interrupt
  // this one.
  interrupt_.store(false);
  done_ = false;
  autoAdvance_ = autoAdvance;
  if (flags_ & kPageSynchronous) {
    ThreadDo();
    return;
  }
  if (!host_.StartThread([this] { ThreadDo(); })) {
    // Read before logging, which could change the last error. The failed start is then completed
    // like a failed Do, so that running_ is cleared and the result handled.
    DWORD error = XGetLastError();
    Log(u"CPageWizard::Start, CreateThread: 0x%x.", error);
    if (!host_.PostComplete(error)) {
      Log(u"CPageWizard::PostMessage_APP_COMPLETE, PostMessage: 0x%x.", XGetLastError());
      OnAppComplete(error);
    }
  }
}

void CPageWizard::ThreadDo() {
  XLogEx(XLOG_DETAIL, u"CPageWizard::ThreadDo, starting Do, tid=0x%x.", GetCurrentThreadId());
  DWORD result;
  // An exception becomes an ordinary failure code. Without this OnAppComplete would not be
  // reached, and running_ would keep the page from being left.
  try {
    result = Do();
  } catch (...) {
    Log(u"CPageWizard::ThreadDo, Do has thrown an exception.", GetLastError());
    result = static_cast<DWORD>(E_FAIL);
  }
  XLogEx(XLOG_DETAIL, u"CPageWizard::ThreadDo, Do: 0x%x.", result);
  if (flags_ & kPageSynchronous) {
    OnAppComplete(result);
  } else if (!host_.PostComplete(result)) {
    Log(u"CPageWizard::PostMessage_APP_COMPLETE, PostMessage: 0x%x.", XGetLastError());
    OnAppComplete(result);
  }
}

void CPageWizard::OnAppComplete(DWORD result) {
  // Cleared before OnDoComplete and PressNext, because OnKillActive refuses to leave the page
  // while it is set.
  running_ = false;
  const DWORD held = remembered_;
  remembered_ = 0;
  // The result is shown before the buttons come back, so that a failure's
  // box never sits over a wizard that takes Next or Cancel.
  if (!OnDoComplete(result) && held != 0) host_.EnableButtons(held, true);
  // After any other result the page stays undone, so the next activation or Next can run the
  // action again, as its flags allow.
  if (result == 0) done_ = true;
  if (autoAdvance_ && done_ && !host_.PressNext())
    Log(u"CPageWizard::OnAppComplete, m_sheetWizard.PostMessage: 0x%x.", XGetLastError());
  autoAdvance_ = false;
}

BOOL CPageWizard::OnSetActive() {
  if (!done_ && (flags_ & kPageRunOnActivate))
    Start((flags_ & (kPageRunOnActivate | kPageNextAfterActivate)) == (kPageRunOnActivate | kPageNextAfterActivate));
  return TRUE;
}

// The press that starts the action keeps the page in place. Once done_ is set, a further press, by
// the user or by PressNext, moves on.
LRESULT CPageWizard::OnWizardNext() {
  if (done_) return 0;
  if (flags_ & kPageRunOnNext)
    Start((flags_ & (kPageRunOnNext | kPageNextAfterNext)) == (kPageRunOnNext | kPageNextAfterNext));
  return -1;
}

BOOL CPageWizard::OnKillActive() {
  if (running_) {
    Log(u"CPageWizard::OnKillActive, Do is still active.", 0);
    return FALSE;
  }
  return TRUE;
}

BOOL CPageWizard::OnQueryCancel() {
  if (!running_) return TRUE;
  if (!(flags_ & kPageInterruptible)) {
    Log(u"CPageWizard::OnQueryCancel: Attempt to interrupt the uninterruptable Do.", GetLastError());
    return FALSE;
  }
  Log(u"CPageWizard::OnQueryCancel: Do is still active.", GetLastError());
  // Confirming only raises the flag; Do must poll it and return by itself. The sheet stays open
  // either way while the action runs.
  if (host_.ConfirmInterrupt() == 1) interrupt_.store(true);
  return FALSE;
}

BOOL CPageBase::OnQueryCancel() {
  // Set before the base class answers, so it applies even when the cancel is refused.
  AppState().exitCode = 1;
  return CPageWizard::OnQueryCancel();
}

bool CPageBase::OnDoComplete(DWORD code) {
  if (code == 0 || code == kErrShown) return false;
  if (code == kErrRecoverySettings) {
    // Everything is disabled first, then two buttons are enabled. Returning true stops
    // OnAppComplete from bringing back the others it held.
    host_.EnableButtons(0xFF, false);
    host_.EnableButtons(kButtonCancel | kButtonFinish, true);
    return true;
  }
  CMessenger::ReportFailure(code);
  AppState().exitCode = code;
  host_.EndSheet(-1);
  return true;
}

void CPageBase::Log(LPCWSTR text, DWORD code) { XLog(text, code); }

}  // namespace updater
