/*
 * Edits one outgoing message and turns it into records for the main window to send or store. Text
 * changes run through OnEnChangeText, which drops characters the coding cannot carry, cuts the
 * text to one message, and works out the counter and the edit's limit. m_recipients and m_text are
 * copies of the edits, and CanSend and CanSave judge these copies, so ReadEdits has to run first.
 * Sending, saving and cancelling hide the window; Initialize fills it again and needs the window
 * to exist already.
 */
#include "connmgr/ui/DlgNewSmsMessage.h"

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgPhoneBook.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"

namespace {

constexpr int kRecipientLabel = 1087;
constexpr int kRecipients = 1046;
constexpr int kText = 1044;
constexpr int kCounter = 1049;
constexpr int kUnicode = 1052;
constexpr int kPhoneBookButton = 1073;
constexpr int kOneNumberChars = 21;
constexpr int kHiddenUnicodeBoxHeight = 17;
constexpr UINT IDS_TRUNCATE_FOR_UNICODE = 212;
constexpr UINT IDS_DROP_FOR_GSM = 213;
constexpr INT kCodingGsm = 0;
constexpr INT kCodingUcs2 = 2;

BOOL AskOkCancel(HWND owner, UINT id) {
  // Cancel is the default button, so pressing Enter without reading keeps the text as it is.
  return ::MessageBoxW(owner, CDlgBase::LoadString(id), AfxGetAppName(),
                       MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgNewSmsMessage, CDlgBase)
  ON_COMMAND(CDlgNewSmsMessage::kSend, &CDlgNewSmsMessage::OnSendCommand)
  ON_COMMAND(CDlgNewSmsMessage::kSave, &CDlgNewSmsMessage::OnSaveCommand)
  ON_UPDATE_COMMAND_UI(CDlgNewSmsMessage::kSend, &CDlgNewSmsMessage::OnUpdateSendCommand)
  ON_UPDATE_COMMAND_UI(CDlgNewSmsMessage::kSave, &CDlgNewSmsMessage::OnUpdateSaveCommand)
  ON_EN_CHANGE(kRecipients, &CDlgNewSmsMessage::OnEnChangeRecipients)
  ON_EN_CHANGE(kText, &CDlgNewSmsMessage::OnEnChangeText)
  ON_BN_CLICKED(kUnicode, &CDlgNewSmsMessage::OnBnClickedUnicode)
  ON_BN_CLICKED(kPhoneBookButton, &CDlgNewSmsMessage::OnBnClickedPhoneBook)
  ON_MESSAGE(WM_APP_SMS_EVENT, &CDlgNewSmsMessage::OnWmAppSmsEventMessage)
  ON_MESSAGE(WM_APP_PHONEBOOK_EVENT, &CDlgNewSmsMessage::OnWmAppPhonebookEventMessage)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgNewSmsMessage::CDlgNewSmsMessage(CWnd* parent) : CDlgBase(CDlgNewSmsMessage::IDD, parent) {}

CDlgNewSmsMessage::~CDlgNewSmsMessage() = default;

BOOL CDlgNewSmsMessage::OnInitDialog() {
  CDlgBase::OnInitDialog();
  const CSettings& settings = CSettings::GetInstance();
  // Both template texts are kept because the controls are overwritten later: the label by a
  // contact's name, the counter by the formatted number of places left.
  GetDlgItemText(kRecipientLabel, m_recipientLabel);
  GetDlgItemText(kCounter, m_counterFormat);
  m_recipientsEdit.SubclassDlgItem(kRecipients, this);
  m_textEdit.SubclassDlgItem(kText, this);
  if (settings.GetMultipleRecipientsSupported()) {
    m_recipientsEdit.SetInputMode(CEdtBase::kRecipientList);
  } else {
    m_recipientsEdit.LimitText(kOneNumberChars);
    m_recipientsEdit.SetInputMode(CEdtBase::kPhoneNumber);
  }
  m_textEdit.SetInputMode(CEdtBase::kSmsText);
  static const UINT kCommands[] = {kSend, kSave, 0};
  if (m_toolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY, kToolBar, kToolBarDisabled,
                       kCommands)) {
    m_controlBars.push_back(&m_toolBar);
  }
  RepositionControlBars();
  if (!settings.GetAllowSmsCharSetChange()) {
    GetDlgItem(kUnicode)->ShowWindow(SW_HIDE);
    RECT window{};
    GetWindowRect(&window);
    // Only the height shrinks: a window 300 pixels high becomes 283. It is centred again
    // afterwards because its size has changed.
    SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top - kHiddenUnicodeBoxHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
  }
  CheckDlgButton(kUnicode, settings.GetSmsCharSet() == SmsCharSetUnicode ? BST_CHECKED : BST_UNCHECKED);
  CWnd* phoneBook = GetDlgItem(kPhoneBookButton);
  if (settings.GetPhoneBookSupported()) {
    phoneBook->EnableWindow(CachedCorvex::GetInstance().Read().phoneBook.GetState() != 0);
  } else {
    phoneBook->ShowWindow(SW_HIDE);
    RECT button{};
    RECT edit{};
    phoneBook->GetWindowRect(&button);
    m_recipientsEdit.GetWindowRect(&edit);
    // Window rectangles are in screen coordinates but MoveWindow takes the parent's client
    // coordinates, so both are converted first. The edit then grows over the hidden button's
    // place: an edit from 10 to 200 beside a button ending at 230 becomes 220 wide.
    ScreenToClient(&edit);
    ScreenToClient(&button);
    m_recipientsEdit.MoveWindow(edit.left, edit.top, button.right - edit.left, edit.bottom - edit.top);
  }
  // Until this is set the change handlers return at once, so notifications raised during the setup
  // do nothing. The call below then shows the first count.
  m_bInitialized = TRUE;
  OnEnChangeText();
  return TRUE;
}

void CDlgNewSmsMessage::OnDestroy() {
  if (m_pPhoneBook && ::IsWindow(m_pPhoneBook->m_hWnd)) m_pPhoneBook->DestroyWindow();
  m_pPhoneBook.reset();
  CDlgBase::OnDestroy();
}

void CDlgNewSmsMessage::Initialize(LPCWSTR title, LPCWSTR recipients, LPCWSTR text, INT index) {
  m_initialRecipients = recipients;
  // The text is kept in the CR LF form that the edit gives back. CanSave compares the two, and a
  // draft with bare line feeds would otherwise count as changed without being touched.
  m_initialText = CCxHelper::NormalizeLineBreaks(text);
  m_nIndex = index;
  CheckDlgButton(kUnicode, CSettings::GetInstance().GetSmsCharSet() == SmsCharSetUnicode ? BST_CHECKED : BST_UNCHECKED);
  SetWindowText(title);
  m_recipientsEdit.SetWindowText(recipients);
  m_textEdit.SetWindowText(m_initialText);
  OnEnChangeText();
  // OnEnChangeText has just read the edits, so m_recipients is current here. The focus goes to the
  // recipients when there are none, otherwise to the text.
  if (m_recipients.IsEmpty()) {
    m_recipientsEdit.SetFocus();
  } else {
    m_textEdit.SetFocus();
  }
}

BOOL CDlgNewSmsMessage::IsUnicode() const { return IsDlgButtonChecked(kUnicode) == BST_CHECKED; }

void CDlgNewSmsMessage::ReadEdits() {
  m_recipientsEdit.GetWindowText(m_recipients);
  m_textEdit.GetWindowText(m_text);
}

BOOL CDlgNewSmsMessage::ConfirmCharSetChange(LPCWSTR text, BOOL unicode) {
  // Nothing is changed here, only asked. The length is tested on the filtered text, so characters
  // that would be dropped anyway do not cause a second question.
  CString filtered = CCxHelper::RemoveInvalidSmsChars(text, unicode);
  if (filtered != CString(text) && !AskOkCancel(m_hWnd, IDS_DROP_FOR_GSM)) return FALSE;
  if (CCxHelper::TruncateSmsText(filtered, unicode) != filtered && !AskOkCancel(m_hWnd, IDS_TRUNCATE_FOR_UNICODE)) {
    return FALSE;
  }
  return TRUE;
}

void CDlgNewSmsMessage::OnEnChangeText() {
  if (!m_bInitialized) return;
  ReadEdits();
  BOOL unicode = IsUnicode();
  m_textEdit.SetUnicode(unicode ? kCodingUcs2 : kCodingGsm);
  CString filtered = CCxHelper::RemoveInvalidSmsChars(m_text, unicode);
  CString fitted = CCxHelper::TruncateSmsText(filtered, unicode);
  const INT limit = unicode ? 70 : 160;
  INT extended = unicode ? 0 : CCxHelper::CountExtendedChars(fitted);
  INT lineBreaks = CCxHelper::CountCrLf(fitted);
  // Under GSM coding an extended character takes two places, and a CR LF pair takes one under
  // either coding. A GSM text of 10 characters with one extended character and one line break uses
  // 10 + 1 - 1 = 10 of 160 places.
  INT used = fitted.GetLength() + extended - lineBreaks;
  CString counter;
  counter.Format(m_counterFormat, limit - used);
  SetDlgItemText(kCounter, counter);
  // One place more than the text needs lets an Enter (two characters, one
  // place) be typed when one place is left.
  BOOL full = used == limit || fitted != filtered;
  // The edit counts characters, not places, so the sum is turned round: one extended character and
  // one line break give 160 - 1 + 1 = 160, and 161 while the message is not full.
  m_textEdit.SetLimitText(static_cast<UINT>(limit - extended + lineBreaks + (full ? 0 : 1)));
  // The edit is rewritten only when something was removed. Setting the text resets the caret, so
  // the selection is saved and put back, and m_text is updated for the toolbar check below.
  if (fitted != m_text) {
    int start = 0;
    int end = 0;
    m_textEdit.GetSel(start, end);
    m_text = fitted;
    m_textEdit.SetWindowText(fitted);
    m_textEdit.SetSel(start, end);
  }
  UpdateToolbar();
}

void CDlgNewSmsMessage::OnBnClickedUnicode() {
  BOOL unicode = IsUnicode();
  ReadEdits();
  if (ConfirmCharSetChange(m_text, unicode)) {
    OnEnChangeText();
  } else {
    // The click has already switched the box, so a refusal sets it to the opposite of the state
    // read above. On acceptance, OnEnChangeText does the dropping and cutting.
    CheckDlgButton(kUnicode, unicode ? BST_UNCHECKED : BST_CHECKED);
  }
}

void CDlgNewSmsMessage::OnEnChangeRecipients() {
  if (!m_bInitialized) return;
  ReadEdits();
  UpdateToolbar();
  if (!CSettings::GetInstance().GetPhoneBookSupported()) return;
  CString label = m_recipientLabel;
  // A name can stand for one number only, so a list of recipients, like an unknown number, gets
  // the template's label back.
  if (m_recipients.Find(u';') < 0) {
    if (auto entry = CachedCorvex::GetInstance().Read().phoneBook.FindByNumber(m_recipients)) label = entry->name;
  }
  SetDlgItemText(kRecipientLabel, label);
}

BOOL CDlgNewSmsMessage::CanSend() const {
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  // On a device with a smart antenna, sending needs the antenna pulled out. Other devices are not
  // held back, and saving does not depend on it.
  BOOL antennaIn = cache.smartAntennaSupported && !cache.antennaPulledOut;
  return cache.simState == SimStateInitialized && !m_recipients.IsEmpty() && !m_text.IsEmpty() && !antennaIn;
}

BOOL CDlgNewSmsMessage::CanSave() const {
  // A new message (-1) always counts as changed; a draft only when its recipients or text differ
  // from what Initialize set.
  BOOL changed = m_nIndex == -1 || m_recipients != m_initialRecipients || m_text != m_initialText;
  return CachedCorvex::GetInstance().Read().simState == SimStateInitialized && !m_recipients.IsEmpty() &&
         !m_text.IsEmpty() && changed;
}

void CDlgNewSmsMessage::UpdateToolbar() { UpdateControlBars(); }

void CDlgNewSmsMessage::SendOrSave(BOOL send) {
  ReadEdits();
  // The test is repeated on the edits just read, as the toolbar's state may be older than the
  // text.
  if (send ? !CanSend() : !CanSave()) return;
  CWnd* main = ApplicationMainWindow();
  BOOL unicode = IsUnicode();
  CSettings::GetInstance().SetSmsCharSet(unicode ? SmsCharSetUnicode : SmsCharSetGsm);
  CString text = CCxHelper::CrLfToLf(m_text);
  INT coding = unicode ? kCodingUcs2 : kCodingGsm;
  CSmsMessages sms = CachedCorvex::GetInstance().Read().sms;
  // Only the first record replaces the draft; the others are new messages.
  INT index = m_nIndex;
  int start = 0;
  // For "0123;;0456" the parts are 0 to 4, an empty one at 5 that is skipped, and 6 to 10; start
  // then becomes 11, past the length of 10, and the loop ends.
  while (start <= m_recipients.GetLength()) {
    int end = m_recipients.Find(u';', start);
    if (end < 0) end = m_recipients.GetLength();
    CString recipient = m_recipients.Mid(start, end - start);
    recipient.Trim();
    start = end + 1;
    if (recipient.IsEmpty()) continue;
    std::unique_ptr<CxPhysicalSmsMessage> record = sms.CreateOutgoingMessage(recipient, text, coding, index);
    if (!record) continue;
    // This is reached only once a record was made, so if the first recipient's record fails, the
    // next one takes over the draft's index.
    index = -1;
    // The record is given up only when the post succeeded; otherwise the unique_ptr frees it.
    if (main != nullptr && main->PostMessage(WM_APP_SMS_REQUEST, send ? 0 : 1, reinterpret_cast<LPARAM>(record.get()))) {
      record.release();
    }
  }
  ShowWindow(SW_HIDE);
}

LRESULT CDlgNewSmsMessage::OnWmAppSmsEventMessage(WPARAM, LPARAM) {
  UpdateToolbar();
  return 0;
}

LRESULT CDlgNewSmsMessage::OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam) {
  if (CWnd* button = GetDlgItem(kPhoneBookButton)) {
    button->EnableWindow(CachedCorvex::GetInstance().Read().phoneBook.GetState() != 0);
  }
  // The record in lParam may be taken only once. An existing phone book window gets the message
  // and applies it; without one it is applied here, so that the cache is updated either way.
  if (m_pPhoneBook && ::IsWindow(m_pPhoneBook->m_hWnd)) {
    m_pPhoneBook->PostMessage(WM_APP_PHONEBOOK_EVENT, wParam, lParam);
  } else {
    ApplyPhonebookEvent(wParam, lParam);
  }
  return 0;
}

void CDlgNewSmsMessage::OnBnClickedPhoneBook() {
  if (!m_pPhoneBook) {
    auto phoneBook = std::make_unique<CDlgPhoneBook>(this);
    if (!phoneBook->Create(CDlgPhoneBook::IDD, this)) return;
    m_pPhoneBook = std::move(phoneBook);
  }
  // The list is rebuilt at each opening, which also clears the check marks of an earlier choice.
  m_pPhoneBook->Refresh();
  m_pPhoneBook->ShowWindow(SW_SHOW);
  m_pPhoneBook->SetForegroundWindow();
}
