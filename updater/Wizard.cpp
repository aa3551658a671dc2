#include "updater/Wizard.h"

#include "platform/devices/DeviceNotify.h"
#include "platform/threads/Threads.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "updater/DeviceAccess.h"
#include "updater/PageActions.h"
#include "updater/PageTexts.h"
#include "updater/Resolver.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

// Control ids of the pages.
constexpr int kTitle = 2049;
constexpr int kText = 2050;
constexpr int kInstruction = 2051;
constexpr int kLogBox = 3006;
constexpr int kError = 2048;
constexpr int kPrepStatusId = 2110;
constexpr int kPrepBar = 2111;
constexpr int kCaution = 2116;
constexpr int kDeviceFirmware = 2114;
constexpr int kDeviceDate = 2115;
constexpr int kPackageFirmware = 2112;
constexpr int kPackageDate = 2113;
constexpr int kDeviceSoftwareLabel = 2120;
constexpr int kDeviceSoftware = 2123;
constexpr int kDeviceSoftwareDate = 2124;
constexpr int kPackageFirmwareLabel = 2118;
constexpr int kPackageSoftwareLabel = 2119;
constexpr int kPackageSoftware = 2121;
constexpr int kPackageSoftwareDate = 2122;
constexpr int kUnnamed = -1;  // labels nothing refers to
constexpr int kUpdateStatus = 1010;
constexpr int kUpdateBar = 1009;
constexpr int kFeedbackBox = 3001;

CString Text(UINT id) {
  CString text;
  if (!LoadUiString(id, text)) text = u"-";
  return text;
}

DialogItemTemplate Item(const char16_t* cls, int id, short y, short cy, DWORD style, const CString& text = {},
                        short x = 10, short cx = 280) {
  DialogItemTemplate item;
  item.className = cls;
  item.id = static_cast<DWORD>(id);
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.style = static_cast<DWORD>(WS_CHILD | WS_VISIBLE) | style;
  item.text = std::u16string(text.View());
  return item;
}

DialogTemplate PageTemplate(const CString& title, std::vector<DialogItemTemplate> items) {
  DialogTemplate t;
  t.style = static_cast<DWORD>(WS_CHILD | DS_CONTROL);
  t.cx = 300;
  t.cy = 180;
  t.items.push_back(Item(u"Static", kTitle, 4, 14, SS_LEFT, title));
  for (auto& item : items) t.items.push_back(std::move(item));
  return t;
}

UINT g_uwmCardStateChanged = UwmCardStateChanged();
UINT g_uwmAppSend = UwmAppSend();
UINT g_uwmCardDetectionState = UwmCardDetectionStateMsg();

}  // namespace

// WizardPage

BEGIN_MESSAGE_MAP(WizardPage, CPropertyPage)
  ON_MESSAGE(kAppComplete, &WizardPage::OnAppComplete)
  ON_MESSAGE(kAppSend, &WizardPage::OnAppSend)
  ON_REGISTERED_MESSAGE(g_uwmAppSend, &WizardPage::OnAppSend)
  ON_REGISTERED_MESSAGE(g_uwmCardDetectionState, &WizardPage::OnAppSend)
  ON_MESSAGE(kAppFlashEngineNotification, &WizardPage::OnFlashNotice)
  ON_CONTROL_RANGE(BN_CLICKED, kFeedbackBox, kLogBox, &WizardPage::OnBoxClicked)
END_MESSAGE_MAP()

WizardPage::WizardPage(UINT id, DWORD flags, DialogTemplate pageTemplate, DoFn work, SendFn onSend)
    : CPropertyPage(&template_, id),
      template_(std::move(pageTemplate)),
      work_(std::move(work)),
      onSend_(std::move(onSend)),
      action_(*this, flags) {}

WizardPage::~WizardPage() = default;

BOOL WizardPage::OnSetActive() {
  CPropertyPage::OnSetActive();
  if (onActivate) onActivate(*this);
  return action_.OnSetActive();
}

BOOL WizardPage::OnKillActive() { return action_.OnKillActive() && CPropertyPage::OnKillActive(); }

LRESULT WizardPage::OnWizardNext() { return action_.OnWizardNext(); }

BOOL WizardPage::OnQueryCancel() { return action_.OnQueryCancel(); }

BOOL WizardPage::OnWizardFinish() {
  if (onFinish) onFinish(*this);
  return TRUE;
}

void WizardPage::Send(WPARAM wParam, LPARAM lParam) { ::SendMessageW(m_hWnd, kAppSend, wParam, lParam); }

void WizardPage::SetText(int id, const CString& text) {
  CString shown = text;
  Placeholders().Resolve(shown);
  SetDlgItemText(id, shown);
}

void WizardPage::Show(std::initializer_list<int> ids, bool show) {
  for (int id : ids) ::ShowWindow(::GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE);
}

void WizardPage::OnBoxClicked(UINT id) {
  if (onClick) onClick(*this, id);
}

LRESULT WizardPage::OnAppComplete(WPARAM, LPARAM result) {
  action_.OnAppComplete(static_cast<DWORD>(result));
  return 0;
}

LRESULT WizardPage::OnAppSend(WPARAM wParam, LPARAM lParam) {
  if (onSend_) onSend_(*this, wParam, lParam);
  return 0;
}

LRESULT WizardPage::OnFlashNotice(WPARAM wParam, LPARAM lParam) {
  if (wParam == 0) {
    ::SendMessageW(::GetDlgItem(m_hWnd, kUpdateBar), PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
    XLogEx(XLOG_ERROR, u"ProgressBar received following walue: %d", static_cast<int>(lParam));
  } else if (wParam == 1) {
    int stage = static_cast<int>(lParam);
    SetText(kUpdateStatus, Text(StageStringId(stage)));
    XLogEx(stage >= 1 && stage <= 11 ? XLOG_DETAIL : XLOG_WARNING,
           u"CPageFirmwareUpdate::OnAppFlashEngineNotification: status = %d.", stage);
  } else {
    XLogEx(XLOG_WARNING, u"CPageFirmwareUpdate::OnAppFlashEngineNotification: ntf = %d.", static_cast<int>(wParam));
  }
  return 0;
}

DWORD WizardPage::EnableButtons(DWORD mask, bool enable) {
  DWORD wasDisabled = 0;
  for (DWORD bit = 1; bit <= kButtonBack; bit <<= 1) {
    if (!(mask & bit)) continue;
    HWND button = ::GetDlgItem(Sheet()->m_hWnd, static_cast<int>(GetButtonId(bit)));
    if (button == nullptr) continue;
    if (::EnableWindow(button, enable ? TRUE : FALSE)) wasDisabled |= bit;
  }
  return wasDisabled;
}

bool WizardPage::StartThread(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(parameter));
        (*owned)();
        return 0;
      },
      job, 0, nullptr);
  if (thread == nullptr) {
    delete job;  // the thread never started: the record is still ours
    return false;
  }
  if (!CloseHandle(thread)) XLogEx(XLOG_WARNING, u"CPageWizard::CloseHandle: 0x%x.", XGetLastError());
  return true;
}

bool WizardPage::PostComplete(DWORD result) {
  return ::PostMessageW(m_hWnd, kAppComplete, 0, static_cast<LPARAM>(result)) != FALSE;
}

bool WizardPage::PressNext() { return Sheet()->PostMessage(WM_COMMAND, ID_WIZNEXT, 0) != FALSE; }

int WizardPage::ConfirmInterrupt() {
  return ::MessageBoxW(Sheet()->m_hWnd, u"The process will be interrupted.", u"Warning", MB_OKCANCEL);
}

void WizardPage::EndSheet(int result) { Sheet()->EndDialog(result); }

// CSheetMain

BEGIN_MESSAGE_MAP(CSheetMain, CPropertySheet)
  ON_REGISTERED_MESSAGE(g_uwmCardStateChanged, &CSheetMain::OnCardStateChanged)
  ON_WM_POWERBROADCAST()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSheetMain::CSheetMain() : CPropertySheet(static_cast<UINT>(0xE000)) {
  SetWizardMode();
  const State& state = AppState();

  // Welcome
  pages_[0] = std::make_unique<WizardPage>(
      107, state.welcomeFlags,
      PageTemplate(u"Welcome",
                   {Item(u"Static", kText, 24, 100, SS_LEFT), Item(u"Static", kInstruction, 128, 24, SS_LEFT),
                    Item(u"Button", kLogBox, 156, 12, BS_AUTOCHECKBOX, u"Generate log file")}),
      [](WizardPage& page) -> DWORD {
        if (DWORD r = WelcomeDo(); r != 0) return r;
        page.Send(1, 0);
        return 0;
      },
      [](WizardPage& page, WPARAM wParam, LPARAM) {
        if (wParam != 1) {
          XLogEx(XLOG_WARNING, u"CPageWelcome::OnSend: unexpected value: %d.", static_cast<int>(wParam));
          return;
        }
        WelcomeTexts texts = ComposeWelcome();
        page.SetText(kText, texts.welcome);
        page.SetText(kInstruction, Text(texts.instruction));
        ::CheckDlgButton(page.m_hWnd, kLogBox, AppState().logWanted ? BST_CHECKED : 0);
        if (Text(2059) == u"0") ::ShowWindow(::GetDlgItem(page.m_hWnd, kLogBox), SW_HIDE);
      });

  pages_[0]->onClick = [](WizardPage& page, UINT id) {
    if (id == kLogBox) LogBoxChanged(::IsDlgButtonChecked(page.m_hWnd, kLogBox) == BST_CHECKED);
  };

  // Preparation
  pages_[1] = std::make_unique<WizardPage>(
      109, 0x303,
      PageTemplate(u"Preparation", {Item(u"Static", kText, 24, 40, SS_LEFT), Item(u"Static", kError, 70, 30, SS_LEFT),
                                    Item(u"Static", kPrepStatusId, 110, 12, SS_LEFT),
                                    Item(u"msctls_progress32", kPrepBar, 128, 12, 0)}),
      [](WizardPage& page) -> DWORD { return PreparationDo(page.m_hWnd); },
      [this](WizardPage& page, WPARAM wParam, LPARAM lParam) {
        HWND error = ::GetDlgItem(page.m_hWnd, kError);
        if (wParam == kPrepError) {
          page.SetText(kError, Text(static_cast<UINT>(lParam)));
          ::ShowWindow(error, SW_SHOW);
        } else if (wParam == kPrepStatus) {
          if (lParam == 1209) VkHelper().OwnVkInitialize(m_hWnd);
          ::ShowWindow(error, SW_HIDE);
          page.SetText(kPrepStatusId, Text(static_cast<UINT>(lParam)));
        } else if (wParam == kPrepProgress) {
          ::SendMessageW(::GetDlgItem(page.m_hWnd, kPrepBar), PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        } else {
          XLogEx(XLOG_WARNING, u"CPagePreparation::OnSend: unexpected value: %d.", static_cast<int>(wParam));
        }
      });
  pages_[1]->onActivate = [](WizardPage& page) {
    ::SendMessageW(::GetDlgItem(page.m_hWnd, kPrepBar), PBM_SETRANGE, 0, MAKELPARAM(0, 31));
    ::ShowWindow(::GetDlgItem(page.m_hWnd, kError), SW_HIDE);
  };

  // Confirmation
  pages_[2] = std::make_unique<WizardPage>(
      110, 0x1000001,
      PageTemplate(u"Confirmation",
                   {Item(u"Static", kText, 22, 10, SS_LEFT, u"Your modem has:"),
                    Item(u"Static", kUnnamed, 34, 10, SS_LEFT, u"Firmware:"),
                    Item(u"Static", kDeviceFirmware, 34, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kDeviceDate, 44, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kDeviceSoftwareLabel, 56, 10, SS_LEFT, u"Software:"),
                    Item(u"Static", kDeviceSoftware, 56, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kDeviceSoftwareDate, 66, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kInstruction, 80, 10, SS_LEFT),
                    Item(u"Static", kPackageFirmwareLabel, 92, 10, SS_LEFT, u"Firmware:"),
                    Item(u"Static", kPackageFirmware, 92, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kPackageDate, 102, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kPackageSoftwareLabel, 114, 10, SS_LEFT, u"Software:"),
                    Item(u"Static", kPackageSoftware, 114, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kPackageSoftwareDate, 124, 10, SS_LEFT, {}, 80, 200),
                    Item(u"Static", kCaution, 138, 40, SS_LEFT)}),
      [](WizardPage& page) -> DWORD {
        page.Send(1, 0);
        return 0;
      },
      [](WizardPage& page, WPARAM wParam, LPARAM) {
        if (wParam != 1) {
          XLogEx(XLOG_WARNING, u"CPagePreparation::OnSend: unexpected value: %d.", static_cast<int>(wParam));
          return;
        }
        const State& state = AppState();
        page.SetText(kDeviceFirmware, state.deviceFirmwareVersion);
        page.SetText(kDeviceDate, state.deviceFirmwareDate);
        if (!state.deviceSoftwareVersion.IsEmpty()) page.SetText(kDeviceSoftware, state.deviceSoftwareVersion);
        bool something = ConfirmationDecide();
        CString caution = CautionText(something);
        if (state.softwareUpdate) {
          page.SetText(kPackageSoftware, state.packageSoftwareVersion);
        } else if (state.softwareImagePresent) {
          page.SetText(kPackageSoftware, Text(1177));
          page.SetText(kPackageSoftwareDate, Text(1178));
        }
        if (state.firmwareUpdate) {
          page.SetText(kPackageFirmware, state.packageFirmwareVersion);
          page.SetText(kPackageDate, state.packageFirmwareDate);
        } else {
          page.SetText(kPackageFirmware, Text(1177));
          if (state.firmwareImagePresent)
            page.SetText(kPackageDate, Text(1178));
          else
            page.Show({kPackageDate}, false);
        }
        page.SetText(kCaution, caution);
      });
  pages_[2]->onActivate = [this](WizardPage& page) {
    const State& state = AppState();
    if (Placeholders().Has(u"{InsertedCardName}")) page.SetText(kText, Text(1151));
    if (state.deviceSoftwareVersion.IsEmpty())
      page.Show({kDeviceSoftwareLabel, kDeviceSoftware, kDeviceSoftwareDate}, false);
    bool ignoreSoftware = (state.updateFlags & kFlagIgnoreSoftware) != 0;
    bool ignoreFirmware = (state.updateFlags & kFlagIgnoreFirmware) != 0;
    if (ignoreSoftware) page.Show({kPackageSoftwareLabel, kPackageSoftware, kPackageSoftwareDate}, false);
    if (ignoreFirmware) page.Show({kPackageFirmwareLabel, kPackageFirmware, kPackageDate}, false);
    if (state.settingsOnly || (ignoreSoftware && ignoreFirmware)) {
      page.Show({kPackageSoftwareLabel, kPackageSoftware, kPackageSoftwareDate, kPackageFirmwareLabel, kPackageFirmware,
                 kPackageDate},
                false);
      page.SetText(kInstruction, Text(1155));
    } else {
      page.SetText(kInstruction, Text(1159));
    }
    SendMessage(DM_SETDEFID, ID_WIZNEXT);
    ::RedrawWindow(page.m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  };

  // Firmware update
  pages_[3] = std::make_unique<WizardPage>(
      111, 0x303,
      PageTemplate(u"Update firmware", {Item(u"Static", 1008, 24, 12, SS_LEFT, u"DO NOT INTERRUPT THE PROCESS."),
                                        Item(u"Static", kError, 40, 12, SS_LEFT, u"Error."),
                                        Item(u"Static", kUpdateStatus, 110, 12, SS_LEFT),
                                        Item(u"msctls_progress32", kUpdateBar, 128, 12, 0)}),
      [](WizardPage& page) -> DWORD { return FirmwareUpdateDo(page.m_hWnd); }, nullptr);
  pages_[3]->onActivate = [](WizardPage& page) {
    ::SendMessageW(::GetDlgItem(page.m_hWnd, kUpdateBar), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::ShowWindow(::GetDlgItem(page.m_hWnd, kError), SW_HIDE);
  };

  // Congratulations
  pages_[4] = std::make_unique<WizardPage>(
      108, 0x1,
      PageTemplate(u"Congratulations", {Item(u"Static", kText, 24, 60, SS_LEFT),
                                        Item(u"Button", kFeedbackBox, 100, 12, BS_AUTOCHECKBOX, u"Send feedback.")}),
      [](WizardPage&) -> DWORD { return CongratulationsDo(); }, nullptr);
  pages_[4]->onActivate = [this](WizardPage& page) {
    const State& state = AppState();
    if (state.powerOffAfterUpdate) {
      page.SetText(kText, Text(1171));
      page.SetText(kFeedbackBox, Text(1172));
      ::CheckDlgButton(page.m_hWnd, kFeedbackBox, BST_CHECKED);
    } else {
      page.SetText(kText, Text(1170));
      CString address = Text(2051);
      if (address.IsEmpty() || address == u"-") ::ShowWindow(::GetDlgItem(page.m_hWnd, kFeedbackBox), SW_HIDE);
    }
    SetWizardButtons(PSWIZB_FINISH);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
  };
  pages_[4]->onFinish = [](WizardPage& page) {
    if (::IsDlgButtonChecked(page.m_hWnd, kFeedbackBox) == BST_CHECKED) CongratulationsFinish();
  };

  for (auto& page : pages_) AddPage(page.get());
}

CSheetMain::~CSheetMain() = default;

BOOL CSheetMain::OnInitDialog() {
  BOOL result = CPropertySheet::OnInitDialog();
  SetTitle(Text(0xE000));
  // A second instance looks for the wizard by its title (CSingleInstance);
  // found only, it takes no message from another process.
  platform::windows::PublishWindow(m_hWnd);
  SetWizardButtons(PSWIZB_NEXT);  // Back stays hidden: the pages go forward only
  ::ShowWindow(::GetDlgItem(m_hWnd, ID_WIZBACK), SW_HIDE);
  for (auto [id, text] : {std::pair<int, UINT>{ID_WIZNEXT, 1187}, {IDCANCEL, 1186}, {ID_WIZFINISH, 1188}}) {
    if (HWND button = ::GetDlgItem(m_hWnd, id); button != nullptr) ::SetWindowTextW(button, Text(text));
  }
  return result;
}

void CSheetMain::OnDestroy() {
  VkHelper().OwnVkUnInitialized();
  CPropertySheet::OnDestroy();
}

LRESULT CSheetMain::OnCardStateChanged(WPARAM, LPARAM) {
  CPropertyPage* active = GetActivePage();
  updater::OnCardStateChanged(true, active != nullptr ? active->m_hWnd : nullptr);
  return 0;
}

UINT CSheetMain::OnPowerBroadcast(UINT event, LPARAM) {
  return event == PBT_APMQUERYSUSPEND ? BROADCAST_QUERY_DENY : TRUE;
}

// WizardUi

int WizardUi::MessageBox(const CString& text, const CString& caption, UINT flags) {
  return ::MessageBoxW(nullptr, text, caption.IsEmpty() ? nullptr : caption.GetString(), flags);
}

LRESULT WizardUi::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(window, message, wParam, lParam);
}

void WizardUi::SetProgress(HWND page, int position) {
  ::SendMessageW(page, kAppFlashEngineNotification, 0, position);
}

void WizardUi::BringToFront(HWND window) {
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void RunWizard() {
  platform::ui::RegisterControlClasses();
  WizardUi ui;
  SetUiApi(&ui);
  {
    CSheetMain sheet;
    sheet.DoModal();
  }
  SetUiApi(nullptr);
}

}  // namespace updater
