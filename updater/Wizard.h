// The updater's wizard: the sheet and its five pages (Welcome, Preparation,
// Confirmation, Firmware update, Congratulations) on the framework's property
// sheet. Each page's work is in PageActions.h and its action rules in
// PageAction.h; this is the window side: templates, controls, messages.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/ui/framework/CPropertySheet.h"
#include "updater/PageAction.h"
#include "updater/Seams.h"

namespace updater {

class WizardPage;

// The wizard's sheet: receives card detection's notices and power queries.
class CSheetMain : public CPropertySheet {
 public:
  CSheetMain();
  ~CSheetMain() override;
  BOOL OnInitDialog() override;
  void OnDestroy();

  WizardPage& Page(int index) { return *pages_[index]; }

 protected:
  afx_msg LRESULT OnCardStateChanged(WPARAM reason, LPARAM);
  afx_msg UINT OnPowerBroadcast(UINT event, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<WizardPage> pages_[5];
};

// A page: a CPropertyPage whose template is built here, with the action rules
// of CPageBase.
class WizardPage : public CPropertyPage, public PageHost {
 public:
  using DoFn = std::function<DWORD(WizardPage&)>;
  using SendFn = std::function<void(WizardPage&, WPARAM, LPARAM)>;
  WizardPage(UINT id, DWORD flags, DialogTemplate pageTemplate, DoFn work, SendFn onSend);
  ~WizardPage() override;

  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnQueryCancel() override;
  BOOL OnWizardFinish() override;

  // From the action's thread: SendMessage APP_SEND, waiting for the page.
  void Send(WPARAM wParam, LPARAM lParam);
  void SetText(int id, const CString& text);
  void Show(std::initializer_list<int> ids, bool show);
  bool IsDone() const { return action_.Done(); }

  // PageHost
  DWORD EnableButtons(DWORD mask, bool enable) override;
  bool StartThread(std::function<void()> work) override;
  bool PostComplete(DWORD result) override;
  bool PressNext() override;
  int ConfirmInterrupt() override;
  void EndSheet(int result) override;

  std::function<void(WizardPage&)> onActivate;
  std::function<void(WizardPage&)> onFinish;
  std::function<void(WizardPage&, UINT id)> onClick;

 protected:
  afx_msg LRESULT OnAppComplete(WPARAM, LPARAM result);
  afx_msg LRESULT OnAppSend(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFlashNotice(WPARAM wParam, LPARAM lParam);
  afx_msg void OnBoxClicked(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  class Action : public CPageBase {
   public:
    Action(WizardPage& page, DWORD flags) : CPageBase(page, flags), page_(page) {}

   protected:
    DWORD Do() override { return page_.work_(page_); }

   private:
    WizardPage& page_;
  };

  DialogTemplate template_;
  DoFn work_;
  SendFn onSend_;
  Action action_;
};

// The user interface seen by the updater's logic, over the framework.
class WizardUi : public UiApi {
 public:
  int MessageBox(const CString& text, const CString& caption, UINT flags) override;
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetProgress(HWND page, int position) override;
  void BringToFront(HWND window) override;
};

// Builds the sheet and its pages and runs it modally (start-up's wizard).
void RunWizard();

}  // namespace updater
