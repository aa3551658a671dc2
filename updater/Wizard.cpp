/*
 * Builds and runs the five-page wizard: Welcome, Preparation, Confirmation, Firmware update and
 * Congratulations. RunWizard loads the theme, provides the interface functions if none are set and
 * shows the sheet; CSheetMain makes each page from a template in memory, a work function and
 * handlers. Work can run on a thread of its own: it reaches its page by sent messages, and its
 * result comes back as a posted kAppComplete that the page passes to its action object. Boxes
 * asked for by another thread are shown by the sheet's own thread. What the pages show comes from
 * AppState(), so each page relies on the steps before it.
 */
#include "updater/Wizard.h"

#include <atomic>

#include "platform/devices/DeviceNotify.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/framework/CException.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "updater/AppMain.h"
#include "updater/DeviceAccess.h"
#include "updater/Installer.h"
#include "updater/PageActions.h"
#include "updater/PageTexts.h"
#include "updater/Resolver.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

// Control ids of the pages.
constexpr int kPicture = 1000;
// Several pages share these ids. Lookups go through the window of one page, so they do not clash.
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
constexpr int kUpdateCaution = 1008;
constexpr int kUpdateStatus = 1010;
constexpr int kUpdateBar = 1009;
constexpr int kFeedbackText = 3000;
// The message map takes clicks from kFeedbackBox up to kLogBox as one range, so this id must stay
// the lower of the two.
constexpr int kFeedbackBox = 3001;

// The test dialog's controls.
constexpr int kTestOk = 1001;
constexpr int kTestFirmware = 1002;
constexpr int kTestSoftware = 1003;
constexpr int kTestApply = 1004;

// Page layout in dialog units: the side picture on the left, the page's
// controls right of it.
constexpr short kPageWidth = 340;
constexpr short kPageHeight = 180;
constexpr short kLeft = 72;
constexpr short kWidth = 260;
// Value fields start at 72 + 70 = 142 and are 260 - 70 = 190 wide. They end at 332 like the
// full-width items, inside the 340-unit page.
constexpr short kValueLeft = kLeft + 70;
constexpr short kValueWidth = kWidth - 70;

CString Text(UINT id) {
  CString text;
  if (!LoadUiString(id, text)) {
    XLogEx(XLOG_ERROR, u"CPageBase::LoadString, LoadString: %d, NOK.", id);
    // A text that cannot be loaded shows as "-" and the page goes on. Unlike PageText, this
    // function does not try the program's own strings.
    text = u"-";
  }
  return text;
}

// A text of the pages themselves (titles, labels, the interruption
// question): from the language library in force, or the program's own when
// the library lacks it.
CString PageText(UINT id) {
  CString text;
  // The second try asks the program itself. With no language library loaded, both tries go to the
  // same place.
  if (LoadUiString(id, text) || text.LoadString(nullptr, id)) return text;
  XLogEx(XLOG_ERROR, u"CPageBase::LoadString, LoadString: %d, NOK.", id);
  return u"-";
}

DialogItemTemplate Item(const char16_t* cls, int id, short y, short cy, DWORD style, const CString& text = {},
                        short x = kLeft, short cx = kWidth) {
  DialogItemTemplate item;
  item.className = cls;
  // kUnnamed (-1) becomes 0xFFFFFFFF here; such labels are not looked up later.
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
  // DS_CONTROL with WS_CHILD lets the page live inside the sheet and take part in its keyboard
  // navigation.
  t.style = static_cast<DWORD>(WS_CHILD | DS_CONTROL);
  t.cx = kPageWidth;
  t.cy = kPageHeight;
  // "#131" names the bitmap resource by number. The picture is 64 units wide and ends left of the
  // controls, which start at 72. It and the title come first in each page's item list.
  t.items.push_back(Item(u"Static", kPicture, 0, kPageHeight, SS_BITMAP, u"#131", 0, 64));
  t.items.push_back(Item(u"Static", kTitle, 4, 16, SS_LEFT, title));
  for (auto& item : items) t.items.push_back(std::move(item));
  return t;
}

std::vector<ThemedLabel> Labels(std::initializer_list<ThemedLabel> labels) { return labels; }

// The numbers of registered messages are known only at run time, so the message maps below refer
// to these variables instead of constants.
UINT g_uwmCardStateChanged = UwmCardStateChanged();
UINT g_uwmAppSend = UwmAppSend();
UINT g_uwmCardDetectionState = UwmCardDetectionStateMsg();
UINT g_uwmBringForward = UwmBringForward();
// The wizard's sheet while it exists (the window an exception closes).
std::atomic<HWND> g_sheet{nullptr};

// The language library's side picture, loaded once for every page.
HBITMAP g_sidePicture = nullptr;

// The dialog class under the wizard's own name (CSingleInstance finds the
// wizard by it).
bool RegisterWizardWindowClass() {
  WNDCLASSW wizardClass{};
  // Already registered: nothing to do, so a second sheet in the same process can call this again.
  if (::GetClassInfoW(nullptr, kWizardWindowClass, &wizardClass)) return true;
  // The system's dialog class is copied and only its name is changed, so the window still behaves
  // as a dialog.
  if (!::GetClassInfoW(nullptr, u"#32770", &wizardClass)) {
    XLogEx(XLOG_WARNING, u"CSheetMain::CSheetMain, GetClassInfo: 0x%x.", XGetLastError());
    return false;
  }
  wizardClass.lpszClassName = kWizardWindowClass;
  // A class that exists by now serves just as well, so that error counts as success.
  if (!::RegisterClassW(&wizardClass) && XGetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    XLogEx(XLOG_WARNING, u"CSheetMain::CSheetMain, RegisterClass: 0x%x.", XGetLastError());
    return false;
  }
  return true;
}

int ShowBoxOver(HWND owner, const BoxRequest& box) {
  // An empty caption goes in as null, for which Windows puts its own default title.
  return ::MessageBoxW(owner, box.text, box.caption.IsEmpty() ? nullptr : box.caption.GetString(), box.flags);
}

}  // namespace

// WizardPage

BEGIN_MESSAGE_MAP(WizardPage, CPropertyPage)
  ON_MESSAGE(kAppComplete, &WizardPage::OnAppComplete)
  ON_MESSAGE(kAppSend, &WizardPage::OnAppSend)
  ON_REGISTERED_MESSAGE(g_uwmAppSend, &WizardPage::OnAppSend)
  ON_REGISTERED_MESSAGE(g_uwmCardDetectionState, &WizardPage::OnAppSend)
  ON_MESSAGE(kAppFlashEngineNotification, &WizardPage::OnFlashNotice)
  ON_MESSAGE(kAppInstallerMessages, &WizardPage::OnInstallerMessages)
  ON_CONTROL_RANGE(BN_CLICKED, kFeedbackBox, kLogBox, &WizardPage::OnBoxClicked)
END_MESSAGE_MAP()

WizardPage::WizardPage(UINT id, DWORD flags, DialogTemplate pageTemplate, std::vector<ThemedLabel> labels,
                       DoFn work, SendFn onSend)
    : CPropertyPage(&template_, id),
      template_(std::move(pageTemplate)),
      labelSpecs_(std::move(labels)),
      work_(std::move(work)),
      onSend_(std::move(onSend)),
      action_(*this, flags) {}

WizardPage::~WizardPage() = default;

BOOL WizardPage::OnInitDialog() {
  BOOL result = CPropertyPage::OnInitDialog();
  for (const ThemedLabel& spec : labelSpecs_) {
    auto label = std::make_unique<CStaticThemed>(spec.style, spec.flags);
    // A label is kept only if its control exists and could be subclassed; otherwise it is dropped,
    // and SetText later treats the control as a plain one.
    if (label->SubclassDlgItem(static_cast<UINT>(spec.id), this)) labels_.push_back(std::move(label));
  }
  ControlPicture();
  // Runs last, so the handler finds the themed labels and the picture in place and can change
  // them.
  if (onInit) onInit(*this);
  return result;
}

void WizardPage::ControlPicture() {
  HMODULE language = AppState().resourceModule;
  if (language == nullptr) return;  // the template's own picture stays
  if (g_sidePicture == nullptr) {
    g_sidePicture = LoadBitmapW(language, MAKEINTRESOURCEW(131));
    // A failed load leaves the variable null, so the next page tries again; until then the picture
    // from the template stays.
    if (g_sidePicture == nullptr) {
      XLogEx(XLOG_WARNING, u"CPageBase::ControlPicture, LoadBitmap: %d", XGetLastError());
      return;
    }
  }
  ::SendMessageW(::GetDlgItem(m_hWnd, kPicture), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_sidePicture));
}

// Finds a themed label by control id among those that were subclassed. Null means a plain control,
// and SetText depends on that answer.
CStaticThemed* WizardPage::Label(int id) {
  for (auto& label : labels_)
    if (label->m_hWnd != nullptr && ::GetDlgCtrlID(label->m_hWnd) == id) return label.get();
  return nullptr;
}

BOOL WizardPage::OnSetActive() {
  CPropertyPage::OnSetActive();
  // Comes before the action is told of the activation, so what the handler sets up is there when
  // the page's work starts.
  if (onActivate) onActivate(*this);
  return action_.OnSetActive();
}

// The action is asked first; if it refuses to leave the page, the base class is not told.
BOOL WizardPage::OnKillActive() { return action_.OnKillActive() && CPropertyPage::OnKillActive(); }

LRESULT WizardPage::OnWizardNext() { return action_.OnWizardNext(); }

BOOL WizardPage::OnQueryCancel() { return action_.OnQueryCancel(); }

BOOL WizardPage::OnWizardFinish() {
  // Runs while the page's controls still exist, so the handler can read them; TRUE then lets the
  // wizard close.
  if (onFinish) onFinish(*this);
  return TRUE;
}

// Sent, not posted: a work thread waits here until the page's thread has handled the message, so
// the texts are in place before the work returns.
void WizardPage::Send(WPARAM wParam, LPARAM lParam) { ::SendMessageW(m_hWnd, kAppSend, wParam, lParam); }

void WizardPage::SetText(int id, const CString& text) {
  // A themed label receives the text with its placeholders still in it. For any other control they
  // are replaced here first.
  if (CStaticThemed* label = Label(id); label != nullptr) return label->SetText(text);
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
  // PostComplete put a DWORD into lParam; cutting it back to 32 bits restores codes such as
  // 0xE0FF1001 whole.
  action_.OnAppComplete(static_cast<DWORD>(result));
  return 0;
}

LRESULT WizardPage::OnAppSend(WPARAM wParam, LPARAM lParam) {
  // Three messages lead here: the page's own kAppSend and two registered ones. The Firmware update
  // and Congratulations pages give no handler, and for them the message is dropped.
  if (onSend_) onSend_(*this, wParam, lParam);
  return 0;
}

LRESULT WizardPage::OnInstallerMessages(WPARAM state, LPARAM) {
  if (onInstaller) onInstaller(*this, state);
  return 0;
}

LRESULT WizardPage::OnFlashNotice(WPARAM wParam, LPARAM lParam) {
  // wParam tells what lParam holds: 0 a bar position, 1 a stage number. WizardUi::SetProgress uses
  // the first form.
  if (wParam == 0) {
    ::SendMessageW(::GetDlgItem(m_hWnd, kUpdateBar), PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
    XLogEx(XLOG_ERROR, u"ProgressBar received following walue: %d", static_cast<int>(lParam));
  } else if (wParam == 1) {
    int stage = static_cast<int>(lParam);
    SetText(kUpdateStatus, Text(StageStringId(stage)));
    // Stages 1 to 11 are the expected ones. Another number still sets a status text but is logged
    // as a warning.
    XLogEx(stage >= 1 && stage <= 11 ? XLOG_DETAIL : XLOG_WARNING,
           u"CPageFirmwareUpdate::OnAppFlashEngineNotification: status = %d.", stage);
  } else {
    XLogEx(XLOG_WARNING, u"CPageFirmwareUpdate::OnAppFlashEngineNotification: ntf = %d.", static_cast<int>(wParam));
  }
  return 0;
}

DWORD WizardPage::EnableButtons(DWORD mask, bool enable) {
  DWORD wasDisabled = 0;
  // Walks the mask bit by bit up to kButtonBack, which must stay the highest button bit: a mask of
  // 5 handles bits 1 and 4.
  for (DWORD bit = 1; bit <= kButtonBack; bit <<= 1) {
    if (!(mask & bit)) continue;
    HWND button = ::GetDlgItem(Sheet()->m_hWnd, static_cast<int>(GetButtonId(bit)));
    if (button == nullptr) continue;
    // EnableWindow returns nonzero when the window was disabled before the call. The returned mask
    // thus names the buttons that were off, so that a caller can put them back.
    if (::EnableWindow(button, enable ? TRUE : FALSE)) wasDisabled |= bit;
  }
  return wasDisabled;
}

bool WizardPage::StartThread(std::function<void()> work) {
  // The work goes to the heap because the new thread may start after this function has returned.
  // One pointer carries it across, and exactly one side frees it.
  auto* job = new std::function<void()>(std::move(work));
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        // From here the thread owns the record, which is freed when this function ends.
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(parameter));
        (*owned)();
        return 0;
      },
      job, 0, nullptr);
  if (thread == nullptr) {
    delete job;  // the thread never started: the record is still ours
    return false;
  }
  // Closing the handle does not stop the thread. Nobody waits on it; the page learns of the end
  // through PostComplete.
  if (!CloseHandle(thread)) XLogEx(XLOG_WARNING, u"CPageWizard::CloseHandle: 0x%x.", XGetLastError());
  return true;
}

bool WizardPage::PostComplete(DWORD result) {
  // Posted, so the work thread can end without waiting for the page. False means that the message
  // could not be queued and the page will not hear of the result.
  return ::PostMessageW(m_hWnd, kAppComplete, 0, static_cast<LPARAM>(result)) != FALSE;
}

// Posted, so the page change happens after the handler that asked for it has returned.
bool WizardPage::PressNext() { return Sheet()->PostMessage(WM_COMMAND, ID_WIZNEXT, 0) != FALSE; }

int WizardPage::ConfirmInterrupt() {
  return ::MessageBoxW(Sheet()->m_hWnd, PageText(1244), PageText(1245), MB_OKCANCEL);
}

void WizardPage::EndSheet(int result) { Sheet()->EndDialog(result); }

// CSheetMain

BEGIN_MESSAGE_MAP(CSheetMain, CPropertySheet)
  ON_REGISTERED_MESSAGE(g_uwmCardStateChanged, &CSheetMain::OnCardStateChanged)
  ON_WM_POWERBROADCAST()
  ON_MESSAGE(kAppShowSlowly, &CSheetMain::OnAppShowSlowly)
  ON_MESSAGE(DM_SETDEFID, &CSheetMain::OnSetDefId)
  ON_REGISTERED_MESSAGE(g_uwmBringForward, &CSheetMain::OnBringForward)
  ON_MESSAGE(kAppShowBox, &CSheetMain::OnShowBox)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSheetMain::CSheetMain() : CPropertySheet(static_cast<UINT>(0xE000)) {
  SetWizardMode();
  // If the class cannot be registered, the sheet keeps its default one; the wizard works, but
  // cannot be found by its class name.
  if (RegisterWizardWindowClass()) SetWindowClass(kWizardWindowClass);
  icon_ = LoadIconW(AppState().resourceModule, MAKEINTRESOURCEW(128));
  if (icon_ == nullptr && AppState().resourceModule != nullptr) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  // A sheet without an icon is not built: the exception leaves the constructor before any page is
  // made.
  if (icon_ == nullptr) AfxThrowResourceException();
  // The Welcome page copies welcomeFlags while it is being built, so that word must be final
  // before the sheet is constructed.
  const State& state = AppState();

  // Welcome
  pages_[0] = std::make_unique<WizardPage>(
      107, state.welcomeFlags,
      PageTemplate(PageText(1230),
                   {Item(u"Static", kText, 24, 100, SS_LEFT), Item(u"Static", kInstruction, 128, 24, SS_LEFT),
                    Item(u"Button", kLogBox, 160, 12, BS_AUTOCHECKBOX, PageText(1231))}),
      Labels({{kTitle, kStyleTitle}, {kText, kStyleNormal}, {kInstruction, kStyleNormal, kFitTop}}),
      [](WizardPage& page) -> DWORD {
        // A failure returns before the message below, so the page texts are composed only after
        // WelcomeDo has succeeded.
        if (DWORD r = WelcomeDo(); r != 0) return r;
        page.Send(1, 0);
        return 0;
      },
      [](WizardPage& page, WPARAM wParam, LPARAM) {
        // 1 is the one value this page sends itself; it means that the work is done and the texts
        // can be filled in.
        if (wParam != 1) {
          XLogEx(XLOG_WARNING, u"CPageWelcome::OnSend: unexpected value: %d.", static_cast<int>(wParam));
          return;
        }
        WelcomeTexts texts = ComposeWelcome();
        page.SetText(kText, texts.welcome);
        page.SetText(kInstruction, Text(texts.instruction));
        ::CheckDlgButton(page.m_hWnd, kLogBox, AppState().logWanted ? BST_CHECKED : 0);
        // The value "0" in string 2059 takes the log choice away from the user.
        if (Text(2059) == u"0") ::ShowWindow(::GetDlgItem(page.m_hWnd, kLogBox), SW_HIDE);
      });

  // The id is checked because the message map passes on a whole range of ids, not just this box.
  pages_[0]->onClick = [](WizardPage& page, UINT id) {
    if (id == kLogBox) LogBoxChanged(::IsDlgButtonChecked(page.m_hWnd, kLogBox) == BST_CHECKED);
  };

  // Preparation
  pages_[1] = std::make_unique<WizardPage>(
      109, 0x303,
      PageTemplate(PageText(1232),
                   {Item(u"Static", kText, 24, 40, SS_LEFT, PageText(1233)),
                    Item(u"Static", kError, 70, 30, SS_LEFT), Item(u"Static", kPrepStatusId, 110, 12, SS_LEFT),
                    Item(u"msctls_progress32", kPrepBar, 128, 12, 0)}),
      Labels({{kTitle, kStyleTitle}, {kText, kStyleNormal}, {kError, kStyleError}}),
      [](WizardPage& page) -> DWORD { return PreparationDo(page.m_hWnd); },
      [this](WizardPage& page, WPARAM wParam, LPARAM lParam) {
        HWND error = ::GetDlgItem(page.m_hWnd, kError);
        HWND bar = ::GetDlgItem(page.m_hWnd, kPrepBar);
        // An error turns the bar's background red and stays in view until the next status hides it
        // and restores the colour.
        if (wParam == kPrepError) {
          page.SetText(kError, Text(static_cast<UINT>(lParam)));
          ::ShowWindow(error, SW_SHOW);
          ::SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(255, 0, 0));
        } else if (wParam == kPrepStatus) {
          // Status 1209 is also the moment when the card helper gets its window. m_hWnd is the
          // sheet's here, through the captured this, and not the page's; OnDestroy undoes the
          // step.
          if (lParam == 1209) VkHelper().OwnVkInitialize(m_hWnd);
          ::ShowWindow(error, SW_HIDE);
          ::SendMessageW(bar, PBM_SETBKCOLOR, 0, CLR_DEFAULT);
          page.SetText(kPrepStatusId, Text(static_cast<UINT>(lParam)));
        } else if (wParam == kPrepProgress) {
          ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        } else {
          XLogEx(XLOG_WARNING, u"CPagePreparation::OnSend: unexpected value: %d.", static_cast<int>(wParam));
        }
      });
  // Progress positions sent to this page count from 0 to 31. The error line starts hidden, since
  // its control is created visible.
  pages_[1]->onInit = [](WizardPage& page) {
    ::SendMessageW(::GetDlgItem(page.m_hWnd, kPrepBar), PBM_SETRANGE, 0, MAKELPARAM(0, 31));
    ::ShowWindow(::GetDlgItem(page.m_hWnd, kError), SW_HIDE);
  };

  // Confirmation
  pages_[2] = std::make_unique<WizardPage>(
      110, 0x1000001,
      PageTemplate(PageText(1234),
                   {Item(u"Static", kText, 24, 10, SS_LEFT, PageText(1235)),
                    Item(u"Static", kUnnamed, 36, 10, SS_LEFT, PageText(1236)),
                    Item(u"Static", kDeviceFirmware, 36, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kDeviceDate, 46, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kDeviceSoftwareLabel, 58, 10, SS_LEFT, PageText(1237)),
                    Item(u"Static", kDeviceSoftware, 58, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kDeviceSoftwareDate, 68, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kInstruction, 82, 10, SS_LEFT),
                    Item(u"Static", kPackageFirmwareLabel, 94, 10, SS_LEFT, PageText(1236)),
                    Item(u"Static", kPackageFirmware, 94, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kPackageDate, 104, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kPackageSoftwareLabel, 116, 10, SS_LEFT, PageText(1237)),
                    Item(u"Static", kPackageSoftware, 116, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kPackageSoftwareDate, 126, 10, SS_LEFT, {}, kValueLeft, kValueWidth),
                    Item(u"Static", kCaution, 140, 36, SS_LEFT)}),
      Labels({{kTitle, kStyleTitle},
       {kText, kStyleNormal},
       {kDeviceFirmware, kStyleNormal},
       {kDeviceDate, kStyleNormal},
       {kInstruction, kStyleNormal},
       {kPackageFirmware, kStyleNormal},
       {kPackageDate, kStyleNormal},
       {kCaution, kStyleCaution, kFitTop}}),
      [](WizardPage& page) -> DWORD {
        // The work only sends this message; the decision and the texts are made in the handler
        // below, on the page's own thread.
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
        // An empty version needs no text, as onInit has hidden the software lines in that case.
        if (!state.deviceSoftwareVersion.IsEmpty()) page.SetText(kDeviceSoftware, state.deviceSoftwareVersion);
        // Must come before the tests below: state is a reference, so they see the decision words
        // as they stand after this call.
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
          // With no firmware image in the package there is nothing to say about a date, so the
          // field is hidden instead of filled.
          if (state.firmwareImagePresent)
            page.SetText(kPackageDate, Text(1178));
          else
            page.Show({kPackageDate}, false);
        }
        page.SetText(kCaution, caution);
      });
  // Chooses which lines to show from the device texts and the update flags, so the page must not
  // be created before Preparation has filled them in.
  pages_[2]->onInit = [this](WizardPage& page) {
    const State& state = AppState();
    // CheckDevice sets this placeholder only when the device gave a product name; otherwise the
    // template's general text stays.
    if (Placeholders().Has(u"{InsertedCardName}")) page.SetText(kText, Text(1151));
    if (state.deviceSoftwareVersion.IsEmpty())
      page.Show({kDeviceSoftwareLabel, kDeviceSoftware, kDeviceSoftwareDate}, false);
    bool ignoreSoftware = (state.updateFlags & kFlagIgnoreSoftware) != 0;
    bool ignoreFirmware = (state.updateFlags & kFlagIgnoreFirmware) != 0;
    if (ignoreSoftware) page.Show({kPackageSoftwareLabel, kPackageSoftware, kPackageSoftwareDate}, false);
    if (ignoreFirmware) page.Show({kPackageFirmwareLabel, kPackageFirmware, kPackageDate}, false);
    // Each ignore flag has hidden its own lines above. This case hides both groups again, for
    // settingsOnly can be set without those flags, and changes the instruction as well.
    if (state.settingsOnly || (ignoreSoftware && ignoreFirmware)) {
      page.Show({kPackageSoftwareLabel, kPackageSoftware, kPackageSoftwareDate, kPackageFirmwareLabel, kPackageFirmware,
                 kPackageDate},
                false);
      page.SetText(kInstruction, Text(1155));
    } else {
      page.SetText(kInstruction, Text(1159));
    }
    if (state.uiMode == kUiTpw) PostMessage(kAppShowSlowly, 0, 0);
    // This makes Next the default button, so Enter accepts the update on this page.
    SendMessage(DM_SETDEFID, ID_WIZNEXT);
    ::RedrawWindow(page.m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  };

  // Firmware update
  pages_[3] = std::make_unique<WizardPage>(
      111, 0x303,
      PageTemplate(PageText(1238), {Item(u"Static", kUpdateCaution, 24, 12, SS_LEFT, PageText(1239)),
                                        Item(u"Static", kError, 40, 12, SS_LEFT, PageText(1240)),
                                        Item(u"Static", kUpdateStatus, 110, 12, SS_LEFT),
                                        Item(u"msctls_progress32", kUpdateBar, 128, 12, 0)}),
      Labels({{kTitle, kStyleTitle}, {kUpdateCaution, kStyleCaution}, {kError, kStyleError}}),
      [](WizardPage& page) -> DWORD { return FirmwareUpdateDo(page.m_hWnd); }, nullptr);
  // Positions on this page run from 0 to 100, and OnFlashNotice passes them to the bar unchanged.
  pages_[3]->onInit = [](WizardPage& page) {
    ::SendMessageW(::GetDlgItem(page.m_hWnd, kUpdateBar), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::ShowWindow(::GetDlgItem(page.m_hWnd, kError), SW_HIDE);
  };

  // Congratulations
  pages_[4] = std::make_unique<WizardPage>(
      108, 0x1,
      PageTemplate(PageText(1241),
                   {Item(u"Static", kText, 24, 60, SS_LEFT),
                    Item(u"Static", kFeedbackText, 96, 20, SS_LEFT, PageText(1242)),
                    Item(u"Button", kFeedbackBox, 120, 12, BS_AUTOCHECKBOX, PageText(1243))}),
      Labels({{kTitle, kStyleTitle}, {kText, kStyleNormal}, {kFeedbackText, kStyleNormal}}),
      [](WizardPage& page) -> DWORD { return CongratulationsDo(page.m_hWnd); }, nullptr);
  pages_[4]->onInit = [this](WizardPage& page) {
    const State& state = AppState();
    // The first text depends on how the installer stands when the page opens; onInstaller replaces
    // it as the state changes.
    page.SetText(kText, Text(CongratulationsTextId(ListenToInstaller())));
    if (state.powerOffAfterUpdate) {
      // The box is used for a second purpose here: it carries string 1172 and starts checked, so
      // onFinish acts unless the user clears it.
      page.SetText(kFeedbackBox, Text(1172));
      page.Show({kFeedbackText}, false);
      ::CheckDlgButton(page.m_hWnd, kFeedbackBox, BST_CHECKED);
    } else {
      CString address;
      if (!LoadUiString(2051, address)) {
        XLogEx(XLOG_ERROR, u"CPageCongratulations::OnInitDialog(), LoadString: NOK.");
        address.Empty();
      }
      // No address, an empty one or "-" means that there is nothing to offer. The hidden box stays
      // unchecked, so onFinish does nothing.
      if (address.IsEmpty() || address == u"-") page.Show({kFeedbackText, kFeedbackBox}, false);
    }
    // Finish alone, where Cancel was.
    SetWizardButtons(PSWIZB_FINISH);
    HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH);
    // Both buttons are needed to work out the new place; if one is absent, the layout stays as it
    // is.
    if (cancel == nullptr || finish == nullptr) {
      XLogEx(XLOG_WARNING, u"CPageCongratulations::SetWizardButtons: Unexpected state, %d, %d.", cancel != nullptr,
             finish != nullptr);
      return;
    }
    RECT cancelRect{}, finishRect{};
    ::GetWindowRect(cancel, &cancelRect);
    ::GetWindowRect(finish, &finishRect);
    ::ShowWindow(cancel, SW_HIDE);
    // Window rectangles are in screen coordinates, but a child is moved in those of its parent, so
    // the corner is converted first. Finish keeps its own width and ends where Cancel ended: a
    // right edge of 300 and a width of 50 put it at 250.
    POINT topRight{cancelRect.right, cancelRect.top};
    ::ScreenToClient(m_hWnd, &topRight);
    int width = finishRect.right - finishRect.left;
    ::MoveWindow(finish, topRight.x - width, topRight.y, width, finishRect.bottom - finishRect.top, TRUE);
  };
  pages_[4]->onInstaller = [this](WizardPage& page, WPARAM installerState) {
    // Higher values do not concern this page and leave the button and the text alone.
    if (installerState > kInstallerActionEnded) return;
    // Depends on the order of the installer states: from kInstallerFinished upward the user may
    // leave, below it Finish is disabled while the installer works.
    bool enable = installerState >= kInstallerFinished;
    XLogEx(XLOG_DETAIL, enable ? u"CPageCongratulations::OnInstallerMessages: Finish button is going to be enabled."
                               : u"CPageCongratulations::OnInstallerMessages: Finish button is going to be disabled.");
    if (installerState == kInstallerStarted) page.SetText(kText, Text(1179));
    if (installerState == kInstallerFinished) page.SetText(kText, Text(1170));
    if (installerState == kInstallerFailed) page.SetText(kText, Text(1181));
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_WIZFINISH), enable ? TRUE : FALSE);
    if (installerState == kInstallerFailed)
      XLogEx(XLOG_DETAIL, u"CPageCongratulations::OnInstallerMessages: EnableWindow caused error: %d", XGetLastError());
    ::RedrawWindow(page.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  };
  pages_[4]->onFinish = [](WizardPage& page) {
    if (::IsDlgButtonChecked(page.m_hWnd, kFeedbackBox) == BST_CHECKED) CongratulationsFinish();
  };

  // The order in the array is the order of the pages, and OnSetDefId counts on Preparation having
  // index 1. The sheet gets plain pointers; pages_ keeps the ownership.
  for (auto& page : pages_) AddPage(page.get());
}

CSheetMain::~CSheetMain() = default;

BYTE CSheetMain::Alpha() const { return platform::windows::GetWindowOpacity(m_hWnd); }

BOOL CSheetMain::OnInitDialog() {
  // The first page's action may already show a box owned by the sheet.
  g_sheet.store(m_hWnd);
  BOOL result = CPropertySheet::OnInitDialog();
  // TRUE sets the large icon and FALSE the small one; both come from the same resource.
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  SetTitle(Text(0xE000));
  // A second instance looks for the wizard by its window class and asks it
  // to come forward (CSingleInstance); that is the one message it takes from
  // another process.
  platform::windows::PublishWindow(m_hWnd, {UwmBringForward()});
  for (auto [id, text] : {std::pair<int, UINT>{ID_WIZNEXT, 1187}, {IDCANCEL, 1186}, {ID_WIZFINISH, 1188}}) {
    CString caption;
    // A caption that cannot be loaded leaves the button with the text it already has.
    if (!LoadUiString(text, caption)) {
      XLogEx(XLOG_ERROR, u"CSheetMain::SetButtonCaptions(), LoadString, 0x%x.", XGetLastError());
    } else if (HWND button = ::GetDlgItem(m_hWnd, id); button == nullptr) {
      XLogEx(XLOG_WARNING, u"CSheetMain::SetButtonCaptions: Unexpected state.");
    } else {
      ::SetWindowTextW(button, caption);
    }
  }
  // Back stays hidden: the pages go forward only.
  if (HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK); back != nullptr)
    ::ShowWindow(back, SW_HIDE);
  else
    XLogEx(XLOG_WARNING, u"CSheetMain::OnInitDialog: Unexpected state.");
  // The keyboard starts on Next, not on the hidden Back the dialog would
  // choose as its first control: Enter then presses Next.
  if (HWND next = ::GetDlgItem(m_hWnd, ID_WIZNEXT); next != nullptr && ::IsWindowEnabled(next)) {
    // With TRUE as the last value the message takes a window handle, and the dialog also updates
    // its default button, which plain SetFocus would not do.
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    result = FALSE;  // the focus is set
  }
  // The layered style must be on before an opacity can be set. 64 of 255 is also where
  // OnAppShowSlowly begins, so the fade starts without a jump.
  if (!ModifyStyleEx(0, WS_EX_LAYERED))
    XLogEx(XLOG_ERROR, u"CSheetMain::OnInitDialog, ModifyStyleEx: NOK.");
  else if (!::SetLayeredWindowAttributes(m_hWnd, 0, 64, LWA_ALPHA))
    XLogEx(XLOG_ERROR, u"CSheetMain::OnInitDialog, SetLayeredWindowAttributes: 0x%d.", XGetLastError());
  // Posted, so the fade starts from the message loop after this function has returned.
  PostMessage(kAppShowSlowly, 0, 0);
  return result;
}

LRESULT CSheetMain::OnAppShowSlowly(WPARAM, LPARAM) {
  for (int alpha = 64;; alpha += 16) {
    // The steps run 64, 80 and so on to 240, then 256, which is capped at 255. Without the cap the
    // cast to BYTE would turn 256 into 0 and make the window invisible.
    if (alpha > 255) alpha = 255;
    if (!::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(alpha), LWA_ALPHA))
      XLogEx(XLOG_ERROR, u"CSheetMain::OnAppShowSlowly, SetLayeredWindowAttributes: 0x%x.", XGetLastError());
    if (alpha == 255) break;
    // Twelve pauses of 32 ms make a fade of about 0.4 seconds, during which the wizard's thread
    // handles no posted messages.
    Sleep(32);
  }
  if (!ModifyStyleEx(WS_EX_LAYERED, 0)) XLogEx(XLOG_ERROR, u"CSheetMain::OnAppShowSlowly, ModifyStyleEx: NOK.");
  return 0;
}

LRESULT CSheetMain::OnSetDefId(WPARAM id, LPARAM lParam) {
  // While the modem is being prepared Enter means Next, whatever asked.
  return DefWindowProc(DM_SETDEFID, GetActiveIndex() == 1 ? static_cast<WPARAM>(ID_WIZNEXT) : id, lParam);
}

LRESULT CSheetMain::OnShowBox(WPARAM, LPARAM box) {
  // The pointer leads to a local variable of the sender. It stays valid because the sender uses
  // SendMessage and waits for the answer; a posted message would break this.
  return ShowBoxOver(m_hWnd, *reinterpret_cast<const BoxRequest*>(box));
}

LRESULT CSheetMain::OnBringForward(WPARAM, LPARAM) {
  ComeForward(m_hWnd);
  return 0;
}

void CSheetMain::OnDestroy() {
  // Cleared first, so a box asked for from now on no longer picks this window as its owner.
  g_sheet.store(nullptr);
  // Ends what the Preparation page began at status 1209, while the window still exists.
  VkHelper().OwnVkUnInitialized();
  CPropertySheet::OnDestroy();
}

LRESULT CSheetMain::OnCardStateChanged(WPARAM, LPARAM) {
  CPropertyPage* active = GetActivePage();
  // The namespace is needed: inside this class the plain name means the member function, which
  // would call itself. With no active page the window is null.
  updater::OnCardStateChanged(true, active != nullptr ? active->m_hWnd : nullptr);
  return 0;
}

UINT CSheetMain::OnPowerBroadcast(UINT event, LPARAM) {
  // A request to suspend is refused on whichever page the wizard stands; other power events are
  // let through.
  return event == PBT_APMQUERYSUSPEND ? BROADCAST_QUERY_DENY : TRUE;
}

// CTestDialog

BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
  ON_EN_CHANGE(kTestFirmware, &CTestDialog::OnEditChanged)
  ON_EN_CHANGE(kTestSoftware, &CTestDialog::OnEditChanged)
  ON_BN_CLICKED(kTestApply, &CTestDialog::OnApply)
  ON_BN_CLICKED(kTestOk, &CTestDialog::OnOkButton)
END_MESSAGE_MAP()

CTestDialog::CTestDialog() {
  template_.style = static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU);
  template_.title = u"Test parameters";
  template_.cx = 220;
  template_.cy = 96;
  // The items follow the order in which Tab visits them. Apply starts disabled until one of the
  // fields changes.
  template_.items = {
      Item(u"Static", kUnnamed, 8, 10, SS_LEFT, u"Firmware:", 8, 60),
      Item(u"Edit", kTestFirmware, 8, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {}, 70, 142),
      Item(u"Static", kUnnamed, 26, 10, SS_LEFT, u"Software:", 8, 60),
      Item(u"Edit", kTestSoftware, 26, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {}, 70, 142),
      Item(u"Button", kTestApply, 74, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, u"Apply", 100, 50),
      Item(u"Button", kTestOk, 74, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, u"OK", 162, 50),
  };
}

// Creates the dialog without a modal loop of its own; RunWizard keeps it open beside the wizard.
BOOL CTestDialog::Create(CWnd* parent) { return CreateIndirect(&template_, parent); }

void CTestDialog::OnEditChanged() { ::EnableWindow(::GetDlgItem(m_hWnd, kTestApply), TRUE); }

void CTestDialog::OnApply() { ::EnableWindow(::GetDlgItem(m_hWnd, kTestApply), FALSE); }

// Posted, so the dialog closes after the button's own handling is over.
void CTestDialog::OnOkButton() { PostMessage(WM_CLOSE, 0, 0); }

// WizardUi

int WizardUi::MessageBox(const CString& text, const CString& caption, UINT flags) {
  // A box concerns the wizard while it is there: modal to it, so the wizard
  // takes no click that would cover the box. A page's action asks from its
  // own thread; the wizard's thread shows the box (and waits with it).
  HWND owner = g_sheet.load();
  // The sheet may have gone since the handle was stored; the box then appears without an owner.
  if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
  // A box without a caption of its own carries the program's title, in the
  // language of the run.
  BoxRequest box{text, caption.IsEmpty() ? Text(0xE000) : caption, flags};
  // Compares the window's thread with the calling one. From another thread the call waits until
  // the user has answered, so the local box outlives its use and the pressed button comes back as
  // the result.
  if (owner != nullptr && ::GetWindowThreadProcessId(owner, nullptr) != ::GetCurrentThreadId())
    return static_cast<int>(::SendMessageW(owner, kAppShowBox, 0, reinterpret_cast<LPARAM>(&box)));
  // Reached on the wizard's own thread, or without a sheet; the calling thread shows the box
  // itself.
  return ShowBoxOver(owner, box);
}

LRESULT WizardUi::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(window, message, wParam, lParam);
}

bool WizardUi::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

void WizardUi::SetProgress(HWND page, int position) {
  ::SendMessageW(page, kAppFlashEngineNotification, 0, position);
}

void WizardUi::BringToFront(HWND window) { ComeForward(window); }

namespace {

class WizardThread : public CWinThread {
 public:
  void Attach() { AttachToCurrentThread(); }
  // Takes exceptions that leave a window procedure, so that they do not travel through the
  // system's message code. The sheet handed over is null when no wizard is open.
  LRESULT ProcessWndProcException(CException*, const MSG* msg) override {
    XLogEx(XLOG_ERROR, u"CAppMain::ProcessWndProcException: message 0x%x.", msg != nullptr ? msg->message : 0u);
    OnWindowProcedureException(g_sheet.load());
    // -1 makes the creation of the window fail, as WM_CREATE demands; for other messages 0 means
    // handled.
    return msg != nullptr && msg->message == WM_CREATE ? -1 : 0;
  }
};

}  // namespace

void InstallWindowExceptionHandler() {
  static WizardThread* thread = [] {
    auto* t = new WizardThread;  // lives as long as the process
    // The framework must not delete the object when the thread ends, because the static pointer
    // still refers to it.
    t->m_bAutoDelete = FALSE;
    return t;
  }();
  // The object is made once, but each call attaches it to the calling thread, so this belongs on
  // the thread that runs the wizard.
  thread->Attach();
}

void RunWizard() {
  // The control classes and the theme come before the sheet, whose page templates and themed
  // labels use them.
  platform::ui::RegisterControlClasses();
  CTheme::Load(&Placeholders());
  UiApi* before = Ui();
  WizardUi own;
  // An interface that is already set is kept; the local one steps in only when there is none.
  if (before == nullptr) SetUiApi(&own);
  {
    // The inner block makes the sheet and the test dialog end before the interface is put back and
    // the theme is unloaded.
    CSheetMain sheet;
    std::unique_ptr<CTestDialog> test;
    if (AppState().testMode) {
      test = std::make_unique<CTestDialog>();
      // The test dialog has no parent and gets its messages from the loop that DoModal runs.
      if (test->Create(nullptr)) test->ShowWindow(SW_SHOWNORMAL);
    }
    sheet.DoModal();
    // The handle is null if the user closed the dialog earlier or it could not be created.
    if (test && test->m_hWnd != nullptr) test->DestroyWindow();
  }
  // `own` dies when this function returns, so the global pointer must stop referring to it first.
  SetUiApi(before);
  CTheme::Unload();
}

}  // namespace updater
