// The updater's wizard: the sheet and its five pages (Welcome, Preparation,
// Confirmation, Firmware update, Congratulations) on the framework's property
// sheet, and the test dialog of "/test". Each page's work is in PageActions.h
// and its action rules in PageAction.h; this is the window side: templates,
// themed labels, the side picture, messages.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CPropertySheet.h"
#include "updater/PageAction.h"
#include "updater/Seams.h"
#include "updater/Theme.h"

namespace updater {

class WizardPage;

// The sheet's fade-in message (WM_APP + 2, to the sheet).
inline constexpr UINT kAppShowSlowly = 0x8002;
// A message box asked for from another thread, shown by the sheet's thread
// over the sheet (lParam a BoxRequest; the result is the button pressed).
inline constexpr UINT kAppShowBox = 0x8014;
struct BoxRequest {
  CString text;
  CString caption;
  UINT flags;
};

// The wizard's sheet: receives card detection's notices and power queries and
// fades itself in.
class CSheetMain : public CPropertySheet {
 public:
  CSheetMain();
  ~CSheetMain() override;
  BOOL OnInitDialog() override;
  void OnDestroy();

  WizardPage& Page(int index) { return *pages_[index]; }
  // The sheet's opacity (0 to 255) while it is layered; 255 once it is not.
  BYTE Alpha() const;

 protected:
  afx_msg LRESULT OnCardStateChanged(WPARAM reason, LPARAM);
  afx_msg UINT OnPowerBroadcast(UINT event, LPARAM);
  afx_msg LRESULT OnAppShowSlowly(WPARAM, LPARAM);
  afx_msg LRESULT OnSetDefId(WPARAM id, LPARAM);
  afx_msg LRESULT OnBringForward(WPARAM, LPARAM);
  afx_msg LRESULT OnShowBox(WPARAM, LPARAM box);
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<WizardPage> pages_[5];
  HICON icon_ = nullptr;  // the program's icon 128: the title bar's, big and small
};

// A label of a page drawn in a text style.
struct ThemedLabel {
  int id;
  int style;
  DWORD flags = 0;
};

// A page: a CPropertyPage whose template is built here, with the action rules
// of CPageBase.
class WizardPage : public CPropertyPage, public PageHost {
 public:
  using DoFn = std::function<DWORD(WizardPage&)>;
  using SendFn = std::function<void(WizardPage&, WPARAM, LPARAM)>;
  WizardPage(UINT id, DWORD flags, DialogTemplate pageTemplate, std::vector<ThemedLabel> labels, DoFn work,
             SendFn onSend);
  ~WizardPage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnQueryCancel() override;
  BOOL OnWizardFinish() override;

  // From the action's thread: SendMessage APP_SEND, waiting for the page.
  void Send(WPARAM wParam, LPARAM lParam);
  // Through the control's themed label when it has one (placeholders
  // resolved either way).
  void SetText(int id, const CString& text);
  void Show(std::initializer_list<int> ids, bool show);
  bool IsDone() const { return action_.Done(); }
  bool IsRunning() const { return action_.Running(); }
  // The themed label bound to a control, null for another control.
  CStaticThemed* Label(int id);

  // PageHost
  DWORD EnableButtons(DWORD mask, bool enable) override;
  bool StartThread(std::function<void()> work) override;
  bool PostComplete(DWORD result) override;
  bool PressNext() override;
  int ConfirmInterrupt() override;
  void EndSheet(int result) override;

  std::function<void(WizardPage&)> onInit;
  std::function<void(WizardPage&)> onActivate;
  std::function<void(WizardPage&)> onFinish;
  std::function<void(WizardPage&, UINT id)> onClick;
  std::function<void(WizardPage&, WPARAM state)> onInstaller;

 protected:
  afx_msg LRESULT OnAppComplete(WPARAM, LPARAM result);
  afx_msg LRESULT OnAppSend(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFlashNotice(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnInstallerMessages(WPARAM state, LPARAM);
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
  // With a language library in use, its side picture (bitmap 131, loaded
  // once for all pages) replaces the program's own.
  void ControlPicture();

  DialogTemplate template_;
  std::vector<ThemedLabel> labelSpecs_;
  std::vector<std::unique_ptr<CStaticThemed>> labels_;
  DoFn work_;
  SendFn onSend_;
  Action action_;
};

// The modeless dialog of "/test": two edits whose change enables Apply;
// Apply disables itself, OK closes the dialog. The values are not used.
class CTestDialog : public CDialog {
 public:
  CTestDialog();
  BOOL Create(CWnd* parent);

 protected:
  afx_msg void OnEditChanged();
  afx_msg void OnOkButton();
  afx_msg void OnApply();
  DECLARE_MESSAGE_MAP()

 private:
  DialogTemplate template_;
};

// The user interface seen by the updater's logic, over the framework.
class WizardUi : public UiApi {
 public:
  int MessageBox(const CString& text, const CString& caption, UINT flags) override;
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetProgress(HWND page, int position) override;
  void BringToFront(HWND window) override;
};

// Builds the sheet and its pages (and the test dialog in test mode) and runs
// the sheet modally (start-up's wizard). The message boxes go through the
// user interface installed at start-up, or a WizardUi of its own.
void RunWizard();

// Makes the calling thread a framework thread whose exceptions escaping a
// window procedure go to OnWindowProcedureException with the wizard's sheet
// (while it exists); -1 for WM_CREATE, 0 otherwise, without a second box.
void InstallWindowExceptionHandler();

}  // namespace updater
