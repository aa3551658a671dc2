// The main window with the headless driver, a recording worker link and
// virtual time: what it posts to the worker, what it shows, and how it ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/ConnectionStatistics.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/UssdApi.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/services/UpdaterThread.h"
#include "connmgr/services/tests/FakeCx.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DlgAbout.h"
#include "connmgr/ui/DlgChangePin.h"
#include "connmgr/ui/DlgCheckForUpdates.h"
#include "connmgr/ui/DlgConnectionHistory.h"
#include "connmgr/ui/DlgDiagnostics.h"
#include "connmgr/ui/DlgError.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/DlgNetworkSelection.h"
#include "connmgr/ui/DlgNewSmsMessage.h"
#include "connmgr/ui/DlgPhoneBook.h"
#include "connmgr/ui/DlgPin.h"
#include "connmgr/ui/DlgPuk.h"
#include "connmgr/ui/DlgSmsCentre.h"
#include "connmgr/ui/DlgWarning.h"
#include "platform/devices/DeviceNotify.h"
#include "platform/files/Files.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CControlBar.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/SessionEnd.h"

namespace {

using test::Narrow;

// The program's application object stands in for the tests: the name the
// main window's texts carry.
CWinApp g_application(u"Wanderhawk Connect");

// One request the main window posted to the worker, with its texts copied.
struct Request {
  UINT message;
  WPARAM wParam;
  // Where wParam or lParam was a pointer, its record has been freed by the time a test looks.
  // Compare these two as numbers only and read texts from the copies below.
  LPARAM lParam;
  std::u16string first;   // text of wParam or the profile's APN
  std::u16string second;  // text of lParam
};

// The worker as the main window sees it: records what it is sent and frees
// the records, as the worker would.
class RecordingLink : public CWorkerLink {
 public:
  // Both pointers lead to members of the fixture, so what was recorded can still be read after the
  // main window has destroyed its link, and a test can change the number of interfaces while the
  // window runs.
  explicit RecordingLink(std::vector<Request>* requests, int* interfaces) : requests_(requests), interfaces_(interfaces) {}
  bool Start(HWND) override { return true; }
  // Copies the texts first and frees the record last. The switch knows which of the two parameters
  // is a text for each message; for a message it does not list, only the numbers are recorded.
  bool PostToWorker(UINT message, WPARAM wParam, LPARAM lParam) override {
    Request r{message, wParam, lParam, {}, {}};
    auto text = [](std::uintptr_t value) {
      return value != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(value)) : std::u16string();
    };
    switch (message) {
      // The PIN travels in lParam for both. With the first message wParam is the mode, 0 or 1, and
      // reading it as a text would follow a number as an address.
      case WM_APP_SET_PIN_MODE:
      case WM_APP_ENTER_PIN: r.second = text(lParam); break;
      case WM_APP_ENTER_PUK:
      case WM_APP_CHANGE_PIN:
        r.first = text(wParam);
        r.second = text(lParam);
        break;
      case WM_APP_USSD_REQUEST: {
        // The buffer is terminated within its 1025 characters.
        auto* buffer = reinterpret_cast<LPCWSTR>(wParam);
        r.first = buffer;
        // Index 1024 is the last of the 1025 characters. A request text of 1024 characters leaves
        // just that place for the terminator, and this records whether it was set.
        r.second = buffer[1024] == 0 ? u"terminated" : u"open";
        break;
      }
      case WM_APP_PROFILE:
        // A profile message may come without a profile; the text then stays empty.
        if (lParam != 0) r.first = reinterpret_cast<CProfile*>(lParam)->GetApn().View();
        break;
      default: break;
    }
    requests_->push_back(r);
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // Ownership of what lParam or wParam points to came with the message, so it ends here.
    // Returning true tells the main window that the link has taken the record over.
    FreePostedRecord(msg);
    return true;
  }
  void Stop() override { ++stops; }
  int GetInterfaceCount() const override { return *interfaces_; }
  int stops = 0;

 private:
  std::vector<Request>* requests_;
  int* interfaces_;
};

// A stand-in for a child dialog: an empty modeless dialog of the test's
// resources, so routing to a dialog that exists can be seen.
class CDlgStandIn : public CDlgBase {
 public:
  explicit CDlgStandIn(CWnd* parent) : CDlgBase(900, parent) {}
  std::vector<std::pair<UINT, WPARAM>> received;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_APP) {
      received.emplace_back(message, wParam);
      MSG msg{};
      msg.hwnd = m_hWnd;
      msg.message = message;
      msg.wParam = wParam;
      msg.lParam = lParam;
      FreePostedRecord(msg);
      return 0;
    }
    return CDlgBase::WindowProc(message, wParam, lParam);
  }
};

class CTestMain : public CDlgMain {
 public:
  std::vector<UINT> made;
  BOOL withDialogs = TRUE;
  // The program's own dialogs instead of stand-ins.
  BOOL realDialogs = FALSE;

 protected:
  CDlgBase* CreateChildDialog(UINT idTemplate) override {
    if (!withDialogs) return nullptr;
    // Noted before the dialog is created and for real dialogs too, so the list counts how often
    // each one was made. Asking again for a dialog that exists must not add to it.
    made.push_back(idTemplate);
    if (realDialogs) return CDlgMain::CreateChildDialog(idTemplate);
    auto* dialog = new CDlgStandIn(this);
    dialog->Create(900, this);
    return dialog;
  }
};

// The settings the tests start from; rows change some of them.
const char16_t kBaseSettings[] =
    u"[Application]\n"
    u"ExtendedSystrayMenu=true\nBasicViewOnly=false\nForeignConnectionFriendlyMode=true\n"
    u"AllowAutoStartChange=true\nAllowAutoConnectChange=true\nAutoConnect=false\nRoamingAware=false\n"
    u"TechnologyPreferencesMode=Auto\nTechnologyPreferencesSupportedDefault=true\nSignalStrengthMode=standard5bars\n"
    u"UserNamePasswordSupported=true\nSmsSupported=true\nConnectionUsageSupported=true\n"
    u"ConnectionHistorySupported=true\nNetworkSelectionSupported=true\nPinChangeSupported=true\n"
    u"CheckForUpdatesSupported=false\nLedEvent=\n";

// Runs the main window against a recording link under virtual time. The usual course of a test is
// LoadSettings, Open, then Registered to describe the device in the cache, a Post to make the
// window look at it, and at last a check of the requests or the controls.
class MainWindowTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Virtual time comes before the window is made, so that its timers count on the clock the
    // tests advance and not on real time.
    platform::time::UseVirtualTime();
    platform::ui::RegisterControlClasses();
    CAppMain::RegisterMainWindowClass();
    // The factory must be in place before Open, since the main window takes its link from it. A
    // real worker thread would otherwise stand behind the window.
    SetWorkerLinkFactory([this] {
      auto link = std::make_unique<RecordingLink>(&requests, &interfaces);
      return link;
    });
    LoadSettings(u"");
    // The cache is one object for the whole program; without the reset a test would begin with the
    // device of the test before.
    CachedCorvex::GetInstance().Reset();
  }
  void TearDown() override {
    // A window the test left open is ended with the silent exit, which asks nothing: a question
    // here would find no queued answer. This comes first, while the link factory and the window
    // class are still there.
    if (main != nullptr && ::IsWindow(hwnd)) {
      ::SendMessageW(hwnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
      driver.PumpUntilIdle();
    }
    SetWorkerLinkFactory(nullptr);
    SetUssdApiForTests(nullptr);
    ::UnregisterClassW(kMainWindowClass, nullptr);
    ServicesTest::TearDown();
  }

  // The extra lines follow the base settings in the same section, and the later of two equal keys
  // wins: RoamingAware=true from a row overrides the false of the base. Each call starts from the
  // base again, so extras of an earlier call do not remain.
  void LoadSettings(const std::u16string& extra) {
    CSettings::GetInstance().Load(u"", CIniHelper(CString((std::u16string(kBaseSettings) + extra).c_str())));
  }

  void Open(BOOL realDialogs = FALSE) {
    main = new CTestMain();
    // Set between construction and Create, so that it holds for dialogs made during creation too.
    main->realDialogs = realDialogs;
    ASSERT_TRUE(main->Create());
    hwnd = main->m_hWnd;
    main->ShowAndActivate();
    driver.PumpUntilIdle();
    // Drops what the window asks of the worker at start-up, so that the counts in a test begin at
    // zero.
    requests.clear();
  }

  // The device as the worker leaves it once registered.
  void Registered(INT psState, INT connection = ConnectionStateDisconnected) {
    CachedCorvex::GetInstance().Write([&](CachedCorvexData& d) {
      d.deviceState = DeviceStateInitialized;
      d.radioState = 1;
      d.pinPukState = 1;
      d.simState = SimStateInitialized;
      d.network.SetPsState(psState);
      d.network.SetCsState(psState);
      CxNetworkInformation info{};
      std::u16string name = u"Wanderhawk Net";
      // Copies without a terminator; info is zero-initialised, so the name still ends properly.
      name.copy(info.longName, name.size());
      d.network.SetNetworkInformation(info);
      d.signal = 20;
      d.connectionState = connection;
    });
  }
  // Returns once the message and what followed from it have been handled, so a test can check the
  // outcome on the next line. A test that needs something to happen in between must post for
  // itself and pump later.
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    ::PostMessageW(hwnd, message, wParam, lParam);
    driver.PumpUntilIdle();
  }
  int Count(UINT message) const {
    int n = 0;
    for (const Request& r : requests) n += r.message == message ? 1 : 0;
    return n;
  }
  // Null when there was no such request. The pointer leads into the vector and is good only until
  // the next request is recorded, so use it before posting or clicking again.
  const Request* Last(UINT message) const {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->message == message) return &*it;
    }
    return nullptr;
  }
  CString Text(int id) {
    CString text;
    main->GetDlgItemText(id, text);
    return text;
  }
  // The control must exist: its window is used without a check for null.
  BOOL Enabled(int id) { return main->GetDlgItem(id)->IsWindowEnabled(); }

  platform::ui::TestDriver driver;
  std::vector<Request> requests;
  int interfaces = 0;
  CTestMain* main = nullptr;
  HWND hwnd = nullptr;
};

// ---- Connect enabling ------------------------------------------------------------------------

struct ConnectRow {
  const char* label;
  const char16_t* settings;
  INT psState;
  // 0 is disconnected, 1 connecting, 2 connected and 3 disconnecting.
  INT connection;
  int interfaces;
  BOOL antennaFolded;
  BOOL enabled;
  const char16_t* text;
};
// Without this the test library would print the bytes of the row in a failure message.
void PrintTo(const ConnectRow& row, std::ostream* os) { *os << row.label; }

class ConnectEnabling : public MainWindowTest, public testing::WithParamInterface<ConnectRow> {};

TEST_P(ConnectEnabling, FollowsRegistrationConnectionAndOtherInterfaces) {
  const ConnectRow& row = GetParam();
  // Settings and interface count come before Open, so that the window starts with them; the device
  // state follows and is taken up by the refresh.
  LoadSettings(row.settings);
  interfaces = row.interfaces;
  Open();
  Registered(row.psState, row.connection);
  CachedCorvex::GetInstance().Write([&](CachedCorvexData& d) {
    d.smartAntennaSupported = row.antennaFolded;
    // The antenna is folded in for each row. It blocks Connect only when the device has such an
    // antenna, and that is the part the row decides.
    d.antennaPulledOut = FALSE;
  });
  Post(WM_APP_REFRESH_STATUS);
  EXPECT_EQ(Enabled(IDC_CONNECT), row.enabled);
  // Both sides are narrowed so that a failure shows readable text. The caption depends on the
  // connection alone: a disabled button still reads Connect or Disconnect.
  EXPECT_EQ(Narrow(Text(IDC_CONNECT).View()), Narrow(row.text));
}

const char16_t kUnfriendly[] = u"ForeignConnectionFriendlyMode=false\n";
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectEnabling,
    testing::Values(ConnectRow{"registered home, idle", u"", 1, 0, 0, FALSE, TRUE, u"Connect"},
                    ConnectRow{"registered roaming, idle", u"", 5, 0, 0, FALSE, TRUE, u"Connect"},
                    ConnectRow{"searching, idle", u"", 2, 0, 0, FALSE, FALSE, u"Connect"},
                    ConnectRow{"not registered, idle", u"", 0, 0, 0, FALSE, FALSE, u"Connect"},
                    ConnectRow{"antenna folded in", u"", 1, 0, 0, TRUE, FALSE, u"Connect"},
                    ConnectRow{"connected", u"", 1, 2, 0, FALSE, TRUE, u"Disconnect"},
                    ConnectRow{"connecting", u"", 1, 1, 0, FALSE, TRUE, u"Disconnect"},
                    ConnectRow{"disconnecting", u"", 1, 3, 0, FALSE, FALSE, u"Disconnect"},
                    ConnectRow{"friendly mode ignores another interface", u"", 1, 0, 1, FALSE, TRUE, u"Connect"},
                    ConnectRow{"another interface blocks a connect", kUnfriendly, 1, 0, 1, FALSE, FALSE, u"Connect"},
                    ConnectRow{"no other interface, unfriendly", kUnfriendly, 1, 0, 0, FALSE, TRUE, u"Connect"},
                    ConnectRow{"disconnect stays possible, unfriendly", kUnfriendly, 1, 2, 1, FALSE, TRUE,
                               u"Disconnect"}),
    [](const testing::TestParamInfo<ConnectRow>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so other characters are
      // replaced: "registered home, idle" becomes registered_home__idle. Two labels must therefore
      // differ in more than their punctuation.
      for (const char* p = info.param.label; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(MainWindowTest, AnotherInterfaceShowsWhyConnectIsOffAndDropsTheConnectionOutsideTheFriendlyMode) {
  LoadSettings(kUnfriendly);
  interfaces = 1;
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  ASSERT_GE(main->GetStatusBar().GetCount(), 2);
  // The notice is the second item of the bar, at index 1. It explains the disabled button while
  // another connection of the computer is up and the friendly mode is off.
  EXPECT_EQ(main->GetStatusBar().GetItemID(1), ID_STATUS_OTHER_CONNECTIONS);

  Registered(1, ConnectionStateConnected);
  // The count rises from 1 to 2 while this program is connected. The window must act on the
  // message alone, without a click.
  interfaces = 2;
  Post(WM_APP_INTERFACE_COUNT);
  ASSERT_EQ(Count(WM_APP_CONNECTION), 1);
  EXPECT_EQ(Last(WM_APP_CONNECTION)->lParam, 0) << "a disconnect";
  // The window writes the new state itself when it sends the request; it does not wait for the
  // worker, which answers nothing in this test.
  EXPECT_EQ(CachedCorvex::GetInstance().GetConnectionState(), ConnectionStateDisconnecting);
}

// ---- Connecting, roaming and exit -----------------------------------------------------------------

TEST_F(MainWindowTest, ConnectWritesConnectingAndAsksTheWorker) {
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CONNECT));
  EXPECT_EQ(CachedCorvex::GetInstance().GetConnectionState(), ConnectionStateConnecting);
  ASSERT_EQ(Count(WM_APP_CONNECTION), 1);
  // The same message asks for both directions: lParam 1 connects, 0 disconnects.
  EXPECT_EQ(Last(WM_APP_CONNECTION)->lParam, 1);
  // The button already offers the way back while the connection is being made, because the state
  // was written before the worker answered.
  EXPECT_EQ(Narrow(Text(IDC_CONNECT).View()), "Disconnect");
}

TEST_F(MainWindowTest, RoamingQuestionCancelledKeepsTheStateAndLogs) {
  LoadSettings(u"RoamingAware=true\n");
  Open();
  // State 5 is a roaming registration, which together with RoamingAware brings up the question
  // about fees.
  Registered(5);
  Post(WM_APP_REFRESH_STATUS);
  test::LogCapture log;
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CONNECT));
  // The refusal has to come before anything is written: a state left at Connecting would show
  // Disconnect with no connection on its way.
  EXPECT_EQ(CachedCorvex::GetInstance().GetConnectionState(), ConnectionStateDisconnected);
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0);
  EXPECT_NE(log.Text().find("RoamingAware. Connection cancelled."), std::string::npos);
  auto boxes = driver.backend().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(Narrow(boxes[0].request.text).find("roaming fees"), std::string::npos);

  // The question is put anew at each attempt, so a refusal does not block a later connect.
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CONNECT));
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1);
}

TEST_F(MainWindowTest, HomeNetworkConnectsWithoutTheRoamingQuestion) {
  LoadSettings(u"RoamingAware=true\n");
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CONNECT));
  // The setting is on as in the test above and only the registration differs, so the question
  // depends on roaming and not on the setting alone.
  EXPECT_TRUE(driver.backend().MessageBoxes().empty());
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1);
}

TEST_F(MainWindowTest, CloseBoxWhileConnectedOnlyHides) {
  Open();
  Registered(1, ConnectionStateConnected);
  main->ShowAndActivate();
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  EXPECT_TRUE(::IsWindow(hwnd));
  // The window lives on hidden, and no disconnect goes to the worker. This is the case with a tray
  // icon from which it can be opened again.
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0);
}

TEST_F(MainWindowTest, WithoutATrayCloseAndEscapeMinimiseTheWindow) {
  Open();
  Registered(1, ConnectionStateConnected);
  driver.backend().SetTrayShown(false);
  // Both ways of closing are tried in turn: a click on the button and the bare command, as the
  // keyboard sends it.
  for (bool button : {true, false}) {
    SCOPED_TRACE(button ? "Close button" : "Escape or the close box");
    // The pass before left the window minimised, so it is shown and restored first; otherwise the
    // second pass would find the expected state without having done anything.
    main->ShowAndActivate();
    ::ShowWindow(hwnd, SW_RESTORE);
    if (button) {
      ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
    } else {
      ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
      driver.PumpUntilIdle();
    }
    EXPECT_TRUE(::IsWindowVisible(hwnd)) << "still on screen, to be had back";
    // Minimised and still visible: with no tray icon a hidden window could not be reached any
    // more.
    EXPECT_TRUE(::IsIconic(hwnd));
  }
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0);
  driver.backend().SetTrayShown(true);
}

TEST_F(MainWindowTest, ExitWhileConnectedAsksAndWaitsForDisconnected) {
  Open();
  Registered(1, ConnectionStateConnected);

  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_EXIT));
  // A refused exit must leave nothing behind, neither a disconnect request nor a pending close
  // that a later state change would carry out.
  EXPECT_TRUE(::IsWindow(hwnd)) << "Cancel keeps the window";
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0) << "and the connection";

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_EXIT));
  EXPECT_TRUE(::IsWindow(hwnd)) << "the window waits for the Disconnected state";
  ASSERT_EQ(Count(WM_APP_CONNECTION), 1);
  EXPECT_EQ(Last(WM_APP_CONNECTION)->lParam, 0);
  // The close is remembered, not carried out: the disconnect has gone to the worker, and the
  // window stays to hear how it ends.
  EXPECT_TRUE(main->IsClosePending());
  auto boxes = driver.backend().MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Narrow(boxes[1].request.text), "Wanderhawk Connect will be closed. The active connection will be terminated.");

  // The order matters. The message carries no state; the window reads it from the cache, so the
  // cache must say Disconnected before the message arrives.
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateDisconnected);
  Post(WM_APP_CONNECTION);
  EXPECT_FALSE(::IsWindow(hwnd));
  // The window is gone, so the pointer is dropped and TearDown leaves it alone.
  main = nullptr;
}

TEST_F(MainWindowTest, SilentExitWhileConnectedDisconnectsAndGoesAtOnce) {
  Open();
  Registered(1, ConnectionStateConnected);
  auto* link = static_cast<RecordingLink*>(main->GetWorkerLink());
  ::SendMessageW(hwnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
  driver.PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  main = nullptr;
  ASSERT_EQ(Count(WM_APP_CONNECTION), 1);
  // The requests are held by the fixture, so they can be read after the window and its link have
  // gone. Nothing may follow the disconnect.
  EXPECT_EQ(requests.back().message, WM_APP_CONNECTION) << "the disconnect is the worker's last request";
  EXPECT_TRUE(driver.backend().MessageBoxes().empty());
  (void)link;
}

TEST_F(MainWindowTest, EndOfSessionEndsTheProgramWithoutAQuestion) {
  Open();
  Registered(1, ConnectionStateConnected);
  // The answer must be TRUE, or the desktop would take it that the program objects to the end of
  // the session. The window itself goes when the queue is handled afterwards.
  EXPECT_TRUE(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0));
  driver.PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  main = nullptr;
  EXPECT_TRUE(driver.backend().MessageBoxes().empty());
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1);
}

// ---- Auto-connect ---------------------------------------------------------------------------------

TEST_F(MainWindowTest, AutoConnectArmsOnTheHomeNetworkAndConnectsAtTheNextTick) {
  LoadSettings(u"AutoConnect=true\n");
  Open();
  Registered(5);
  Post(WM_APP_CONNECTION);
  // Roaming may cost money, so the timer stays off there even though the setting asks for
  // automatic connection.
  EXPECT_FALSE(main->IsAutoConnectTimerArmed()) << "never while roaming";

  Registered(1);
  Post(WM_APP_CONNECTION);
  ASSERT_TRUE(main->IsAutoConnectTimerArmed());
  // One millisecond short of the period nothing may have been sent; the next millisecond completes
  // it. This pins the period exactly, which real time would not allow.
  driver.AdvanceClock(kAutoConnectPeriodMs - 1);
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0);
  driver.AdvanceClock(1);
  driver.PumpUntilIdle();
  ASSERT_EQ(Count(WM_APP_CONNECTION), 1);
  EXPECT_EQ(Last(WM_APP_CONNECTION)->lParam, 1);
}

// Six ticks in all: three while the error is on screen, two that are skipped once it is closed,
// and the sixth, which connects. Ticks during the error do not use up the two to be skipped.
TEST_F(MainWindowTest, AfterAnErrorAutoConnectSkipsTwoTicks) {
  LoadSettings(u"AutoConnect=true\n");
  Open();
  Registered(1);
  Post(WM_APP_CONNECTION);
  ASSERT_TRUE(main->IsAutoConnectTimerArmed());
  Post(WM_APP_ERROR, 0x80004005, 0);
  // The stand-in error dialog is shown: ticks pass while it is up.
  CDlgBase* error = main->GetChildDialog(IDD_ERROR);
  ASSERT_NE(error, nullptr);
  // Advancing the clock makes the timer due and pumping handles it; one call stands for exactly
  // one tick.
  auto tick = [&] {
    driver.AdvanceClock(kAutoConnectPeriodMs);
    driver.PumpUntilIdle();
  };
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0) << "no attempt while the error is shown";
  // Hiding is how a child dialog is closed by the user: the object stays, and the main window goes
  // by its visibility.
  error->ShowWindow(SW_HIDE);
  tick();
  tick();
  EXPECT_EQ(Count(WM_APP_CONNECTION), 0) << "two ticks skipped after the dialog closed";
  tick();
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1);
}

TEST_F(MainWindowTest, DisconnectByTheUserStopsAutoConnectForThisRun) {
  LoadSettings(u"AutoConnect=true\n");
  Open();
  Registered(1, ConnectionStateConnected);
  Post(WM_APP_REFRESH_STATUS);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CONNECT));
  // The argument chooses the value: FALSE gives the one in force for this run, TRUE the stored
  // one. A disconnect by hand changes only the first, so the next start of the program connects
  // automatically again.
  EXPECT_FALSE(CSettings::GetInstance().GetAutoConnect(FALSE));
  EXPECT_TRUE(CSettings::GetInstance().GetAutoConnect(TRUE)) << "the stored value stays";
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateDisconnected);
  // The device is on its home network and disconnected, which would arm the timer if the setting
  // were still in force.
  Post(WM_APP_CONNECTION);
  EXPECT_FALSE(main->IsAutoConnectTimerArmed());
}

// ---- PIN and PUK ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, CodesGoToTheWorkerAsFreshCopiesMadeAtOkAndAreNeverLogged) {
  Open();
  Registered(1);
  test::LogCapture log;
  // Switching the PIN request on: the dialog hands over "2468" at OK ...
  Post(WM_APP_PIN_REQUIRED);
  main->ShowPinDialog(PIN_DIALOG_ENABLE);
  main->StoreEnteredCodes(IDD_PIN_DIALOG, u"2468", nullptr, PIN_DIALOG_ENABLE);
  ::PostMessageW(hwnd, WM_APP_PIN_DIALOG_ANSWER, CODE_ENTERED, 0);
  // ... and a new request resets the dialog before the answer is handled.
  main->ShowPinDialog(PIN_DIALOG_ENTER);
  driver.PumpUntilIdle();
  const Request* pinMode = Last(WM_APP_SET_PIN_MODE);
  ASSERT_NE(pinMode, nullptr);
  // The mode stored with the code decides: it was switching on, so this is a mode request with 1,
  // although the dialog has meanwhile gone over to plain entry.
  EXPECT_EQ(pinMode->wParam, 1u);
  EXPECT_EQ(Narrow(pinMode->second), "2468");

  main->StoreEnteredCodes(IDD_PIN_DIALOG, u"1357", nullptr, PIN_DIALOG_ENTER);
  Post(WM_APP_PIN_DIALOG_ANSWER, CODE_ENTERED, 0);
  ASSERT_NE(Last(WM_APP_ENTER_PIN), nullptr);
  EXPECT_EQ(Narrow(Last(WM_APP_ENTER_PIN)->second), "1357");

  // The first code is the PUK and the second the new PIN; they go out in wParam and lParam in that
  // order.
  main->StoreEnteredCodes(IDD_PUK_DIALOG, u"12345678", u"9999", PIN_DIALOG_ENTER);
  Post(WM_APP_PUK_DIALOG_ANSWER, CODE_ENTERED, 0);
  ASSERT_NE(Last(WM_APP_ENTER_PUK), nullptr);
  EXPECT_EQ(Narrow(Last(WM_APP_ENTER_PUK)->first), "12345678");
  EXPECT_EQ(Narrow(Last(WM_APP_ENTER_PUK)->second), "9999");

  main->StoreEnteredCodes(IDD_CHANGE_PIN_DIALOG, u"1357", u"8642", PIN_DIALOG_ENTER);
  // A change of PIN comes with the same message as an entered PIN. The value in lParam tells them
  // apart and decides which request is sent.
  Post(WM_APP_PIN_DIALOG_ANSWER, CODE_ENTERED, CODE_PIN_CHANGED);
  ASSERT_NE(Last(WM_APP_CHANGE_PIN), nullptr);
  EXPECT_EQ(Narrow(Last(WM_APP_CHANGE_PIN)->first), "1357");
  EXPECT_EQ(Narrow(Last(WM_APP_CHANGE_PIN)->second), "8642");

  std::string text = log.Text();
  // The codes used here are long enough and distinct enough that a hit in the log is the code
  // itself and no chance number.
  for (const char* code : {"2468", "1357", "12345678", "9999", "8642"}) {
    EXPECT_EQ(text.find(code), std::string::npos) << code << " reached the log";
  }
  // The events themselves must be in the log, with the code masked. This also shows that the log
  // was being captured, without which the search above would prove nothing.
  EXPECT_NE(text.find("PIN_ENTERED: XXXX"), std::string::npos);
  EXPECT_NE(text.find("WM_APP_SET_PIN_MODE: [1]"), std::string::npos);
}

TEST_F(MainWindowTest, AnAnswerWithoutCodesPostsNothing) {
  Open();
  Post(WM_APP_PIN_DIALOG_ANSWER, CODE_ENTERED, 0);
  Post(WM_APP_PUK_DIALOG_ANSWER, CODE_ENTERED, 0);
  // 7 is neither an entered nor a cancelled code; an answer the window does not know must do
  // nothing either.
  Post(WM_APP_PIN_DIALOG_ANSWER, 7, 0);
  EXPECT_TRUE(requests.empty());
}

TEST_F(MainWindowTest, CancelledPinSwitchPutsTheRadiosBack) {
  Open();
  Registered(1);
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.pinRequestEnabled = FALSE; });
  // This is the worker's reply, posted to the window as the worker would. It makes the radios
  // follow the cache, where the PIN request is off.
  Post(WM_APP_SET_PIN_MODE, 0, 0);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_PIN_DISABLED), static_cast<UINT>(BST_CHECKED));
  main->ShowSettings(TRUE);
  ASSERT_TRUE(driver.Click(hwnd, IDC_PIN_ENABLED));
  // The click moves the mark at once, before any PIN was given. That is why a cancel has something
  // to undo.
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_PIN_ENABLED), static_cast<UINT>(BST_CHECKED));
  main->StoreEnteredCodes(IDD_PIN_DIALOG, u"", nullptr, PIN_DIALOG_ENABLE);
  Post(WM_APP_PIN_DIALOG_ANSWER, CODE_CANCELLED, 0);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_PIN_DISABLED), static_cast<UINT>(BST_CHECKED));
  // The radios went back by themselves; the worker was not asked, because the SIM was not changed.
  EXPECT_EQ(Count(WM_APP_SET_PIN_MODE), 0);
}

TEST_F(MainWindowTest, DeviceNotReadyHidesTheCodeDialogs) {
  Open();
  Post(WM_APP_PIN_REQUIRED);
  CDlgBase* pin = main->GetChildDialog(IDD_PIN_DIALOG);
  ASSERT_NE(pin, nullptr);
  EXPECT_TRUE(pin->IsWindowVisible());
  Post(WM_APP_DEVICE_NOT_READY);
  // The dialog is hidden and not destroyed, so the pointer taken above is still good.
  EXPECT_FALSE(pin->IsWindowVisible());
}

// A PIN dialog the user left outside the screen: only the setting that lets
// the PIN dialog take the foreground by force brings it back in.
class PinDialogForcedForward : public MainWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(PinDialogForcedForward, OnlyWithForceFocusAllowed) {
  LoadSettings(GetParam() ? u"ForceFocusAllowed=true\n" : u"ForceFocusAllowed=false\n");
  Open();
  Post(WM_APP_PIN_REQUIRED);
  CDlgBase* pin = main->GetChildDialog(IDD_PIN_DIALOG);
  ASSERT_NE(pin, nullptr);
  // 40 pixels past the right edge, so no part of the dialog is on the screen, whatever the
  // screen's width.
  const int outside = ::GetSystemMetrics(SM_CXSCREEN) + 40;
  pin->SetWindowPos(nullptr, outside, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Takes the foreground away from the dialog, so that the check below shows the second request
  // giving it back.
  main->SetForegroundWindow();
  Post(WM_APP_PIN_REQUIRED);
  // Holds with the setting on or off: the dialog comes to the front in both cases. Only its
  // position differs.
  EXPECT_EQ(::GetForegroundWindow(), pin->m_hWnd);
  RECT window{};
  pin->GetWindowRect(&window);
  if (GetParam()) {
    EXPECT_LE(window.right, ::GetSystemMetrics(SM_CXSCREEN)) << "brought back inside";
  } else {
    EXPECT_EQ(window.left, outside) << "left where it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Setting, PinDialogForcedForward, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Allowed" : "NotAllowed");
                         });

// ---- Records that go nowhere ------------------------------------------------------------------------

TEST_F(MainWindowTest, PhoneBookEventWithoutTheSmsCentreIsFreedAndWithItIsPassedOn) {
  Open();
  // Without the SMS Centre the entry is freed here (the sanitizer build
  // catches a leak).
  Post(WM_APP_PHONEBOOK_EVENT, 0, reinterpret_cast<LPARAM>(new CxSimPhonebookEntry{}));
  main->ShowSmsCentre();
  // With the SMS Centre made, its dialog receives the message and becomes the owner of the entry.
  // The value 1 in wParam lets the check below tell this event from the first.
  Post(WM_APP_PHONEBOOK_EVENT, 1, reinterpret_cast<LPARAM>(new CxSimPhonebookEntry{}));
  auto* centre = static_cast<CDlgStandIn*>(main->GetChildDialog(IDD_SMS_CENTRE));
  ASSERT_NE(centre, nullptr);
  bool forwarded = false;
  for (auto& [message, wParam] : centre->received) forwarded |= message == WM_APP_PHONEBOOK_EVENT && wParam == 1;
  EXPECT_TRUE(forwarded);
}

TEST_F(MainWindowTest, ScanAnswerWithoutTheSelectionDialogIsDropped) {
  Open();
  Post(WM_APP_NETWORK_SCAN, REPLY_MARKER, 0);
  Post(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, reinterpret_cast<LPARAM>(new CxNetworkInformation{}));
  EXPECT_TRUE(requests.empty());
  // The records came too late for a dialog that is not there. Making one for them would open a
  // window the user did not ask for.
  EXPECT_TRUE(main->made.empty()) << "no dialog is made to receive them";
}

TEST_F(MainWindowTest, Class0SmsDeclinedIsFreedAndAcceptedGoesToTheWorker) {
  Open();
  Registered(1);
  auto sms = std::make_unique<CxPhysicalSmsMessage>();
  std::u16string text = u"Flash!";
  // The structure was value-initialised by make_unique, so the copied text is followed by zeros
  // and needs no terminator of its own.
  text.copy(sms->text, text.size());
  driver.AnswerNextMessageBox(IDCANCEL);
  // Ownership goes with the message, so the pointer is released. After a refusal the main window
  // has to free the record itself, as no one else receives it.
  Post(WM_APP_SMS_EVENT, SMS_EVENT_CLASS0, reinterpret_cast<LPARAM>(sms.release()));
  EXPECT_EQ(Count(WM_APP_SMS_REQUEST), 0);
  auto boxes = driver.backend().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // A reverse search limited to position 0 means that the text starts so: first the message, an
  // empty line, then the question.
  EXPECT_EQ(Narrow(boxes[0].request.text).rfind("Flash!\n\nSave this temporary SMS", 0), 0u);

  driver.AnswerNextMessageBox(IDOK);
  Post(WM_APP_SMS_EVENT, SMS_EVENT_CLASS0, reinterpret_cast<LPARAM>(new CxPhysicalSmsMessage{}));
  // The count is 1 for both messages together, so the declined one has sent nothing.
  ASSERT_EQ(Count(WM_APP_SMS_REQUEST), 1);
  EXPECT_EQ(Last(WM_APP_SMS_REQUEST)->wParam, 1u);
}

// ---- USSD ----------------------------------------------------------------------------------------

int g_ussdResult = 0;
const UssdApi kUssd = {
    [](WORD, const WCHAR*) { return 0; }, [] { return 0; },
    [](const WCHAR*, BOOL* supported) {
      *supported = TRUE;
      return 0;
    },
    [](HMENU*) { return 1; },
    [](UINT, HWND, WCHAR* buffer) {
      // The plug-in fills the whole buffer without a terminator.
      for (int i = 0; i < 1024; ++i) buffer[i] = u'*';
      return g_ussdResult;
    }};

TEST_F(MainWindowTest, UssdCommandPostsATerminatedBufferAndAFailedOneNothing) {
  SetUssdApiForTests(&kUssd);
  Open();
  // The plug-in fills the buffer even when it fails, so the return value alone must stop the
  // request.
  g_ussdResult = 1;
  ::SendMessageW(hwnd, WM_COMMAND, IDM_USSD_FIRST, 0);
  EXPECT_EQ(Count(WM_APP_USSD_REQUEST), 0);
  g_ussdResult = 0;
  ::SendMessageW(hwnd, WM_COMMAND, IDM_USSD_FIRST, 0);
  ASSERT_EQ(Count(WM_APP_USSD_REQUEST), 1);
  // All 1024 characters arrive: the text is not shortened by one to make room for the terminator.
  EXPECT_EQ(Last(WM_APP_USSD_REQUEST)->first.size(), 1024u);
  EXPECT_EQ(Narrow(Last(WM_APP_USSD_REQUEST)->second), "terminated");
}

// ---- Menus and tray ------------------------------------------------------------------------------

std::vector<UINT> Items(CMenu& menu) {
  std::vector<UINT> ids;
  for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) ids.push_back(menu.GetMenuItemID(static_cast<int>(i)));
  return ids;
}

TEST_F(MainWindowTest, MoreMenuHoldsTheAllowedItemsInOrder) {
  Open();
  CMenu menu;
  menu.CreatePopupMenu();
  main->BuildMoreMenu(menu);
  EXPECT_EQ(Items(menu), (std::vector<UINT>{IDM_SMS_CENTRE, IDM_DIAGNOSTICS, IDM_NETWORK_SELECTION,
                                            IDM_AUTOMATIC_STARTUP, IDM_AUTO_CONNECT, IDM_CONNECTION_HISTORY}))
      << "no Language with English only, no USSD, no Help without a help document";

  LoadSettings(u"SmsSupported=false\nNetworkSelectionSupported=false\nAllowAutoStartChange=false\n"
               u"AllowAutoConnectChange=false\nConnectionHistorySupported=false\nCheckForUpdatesSupported=true\n");
  // The same menu object is filled a second time with other settings. Entries left over from the
  // first call would show up in the list.
  main->BuildMoreMenu(menu);
  EXPECT_EQ(Items(menu), (std::vector<UINT>{IDM_DIAGNOSTICS, IDM_CHECK_FOR_UPDATES})) << "built anew each time";
}

TEST_F(MainWindowTest, AutomaticStartUpTellsTheUserWhenItsEntryCannotBeWritten) {
  // A file stands where the configuration folder would be made.
  WriteFile(dir_ / "not-a-folder", "x");
  {
    // The variable holds only inside this block. As the folder is taken when the settings are
    // loaded, the bad path stays in use after the variable has been put back.
    test::ScopedVariable home(u"XDG_CONFIG_HOME", (dir_ / "not-a-folder" / "config").string());
    LoadSettings(u"");  // the folder is taken at loading
  }
  Open();
  driver.AnswerNextMessageBox(IDOK);
  ::SendMessageW(hwnd, WM_COMMAND, IDM_AUTOMATIC_STARTUP, 0);
  auto boxes = driver.backend().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(Narrow(boxes[0].request.text).find("Automatic start-up could not be changed"), std::string::npos);
  // The message must name the place, so that the user can see what stands in the way: the
  // autostart folder under the path that cannot be made.
  EXPECT_NE(Narrow(boxes[0].request.text).find((dir_ / "not-a-folder" / "config" / "autostart").string()),
            std::string::npos)
      << "where the entry belongs: " << Narrow(boxes[0].request.text);
  // The state is read from the entry itself, so a failed attempt leaves the item off.
  EXPECT_FALSE(CSettings::GetInstance().IsStartupShortcutPresent());

  // Where it can be written, the item turns it on and off without a word.
  {
    test::ScopedVariable home(u"XDG_CONFIG_HOME", (dir_ / "config").string());
    LoadSettings(u"");
  }
  ::SendMessageW(hwnd, WM_COMMAND, IDM_AUTOMATIC_STARTUP, 0);
  EXPECT_TRUE(CSettings::GetInstance().IsStartupShortcutPresent());
  ::SendMessageW(hwnd, WM_COMMAND, IDM_AUTOMATIC_STARTUP, 0);
  EXPECT_FALSE(CSettings::GetInstance().IsStartupShortcutPresent());
  // Still the one box from the failed attempt: the two successful changes added none.
  EXPECT_EQ(driver.backend().MessageBoxes().size(), 1u);
}

TEST_F(MainWindowTest, TrayMenuHasExitOnlyWithTheExtendedMenu) {
  Open();
  CMenu* tray = main->GetTrayMenu();
  ASSERT_NE(tray, nullptr);
  std::vector<UINT> ids;
  for (UINT i = 0; i < tray->GetMenuItemCount(); ++i) ids.push_back(tray->GetMenuItemID(static_cast<int>(i)));
  // Two separators, shown as 0, divide the menu: opening and connecting, the program's windows,
  // then About and Exit. Exit is here because the base settings turn the extended menu on.
  EXPECT_EQ(ids, (std::vector<UINT>{IDM_TRAY_CONNECT, IDM_TRAY_OPEN, 0, IDM_SMS_CENTRE, IDM_DIAGNOSTICS,
                                    IDM_NETWORK_SELECTION, IDM_CONNECTION_HISTORY, 0, IDM_ABOUTBOX, IDM_EXIT}));
  CString open;
  tray->GetMenuString(IDM_TRAY_OPEN, open, MF_BYCOMMAND);
  EXPECT_EQ(Narrow(open.View()), "Open Wanderhawk Connect");
}

TEST_F(MainWindowTest, TrayClicksOpenTheMenuOnceTheDoubleClickTimePassedAndADoubleClickTheWindow) {
  // The desktop's double-click time, not Windows' default.
  constexpr UINT kDoubleClickTimeMs = 300;
  ::SetDoubleClickTime(kDoubleClickTimeMs);
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  ASSERT_TRUE(main->IsTrayIconShown());

  // The 0 closes the menu without a choice; the test only needs to know that it opened. The answer
  // waits in the driver until a menu appears.
  driver.ChooseNextMenuCommand(0);
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_LBUTTONUP));
  EXPECT_TRUE(driver.backend().Menus().empty()) << "not before the double-click time";
  // At 299 ms a second click could still make it a double click, so no menu may appear. The next
  // millisecond ends the wait.
  driver.AdvanceClock(kDoubleClickTimeMs - 1);
  driver.PumpUntilIdle();
  EXPECT_TRUE(driver.backend().Menus().empty()) << "not before the double-click time";
  driver.AdvanceClock(1);
  driver.PumpUntilIdle();
  EXPECT_EQ(driver.backend().Menus().size(), 1u);

  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_LBUTTONUP));
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_LBUTTONDBLCLK));
  // A double click arrives as up, double click, up. Both releases look like single clicks, and
  // neither may leave a timer running that opens the menu later.
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_LBUTTONUP));
  // Twice the double-click time, 600 ms, is long enough for a timer started by any of the three
  // events to run out.
  driver.AdvanceClock(2 * kDoubleClickTimeMs);
  driver.PumpUntilIdle();
  EXPECT_EQ(driver.backend().Menus().size(), 1u) << "a double click opens no menu";
  EXPECT_TRUE(::IsWindowVisible(hwnd));

  driver.ChooseNextMenuCommand(IDM_TRAY_CONNECT);
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_CONTEXTMENU));
  // No clock is advanced in between: the context menu request opens the menu at once, since there
  // is no double click to wait for.
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1) << "the keyboard's menu key opens the menu; Connect connects";
  ::SetDoubleClickTime(0);
}

TEST_F(MainWindowTest, TrayConnectItemReadsDisconnectWhileConnectedAndIsOffWhileAnotherInterfaceIsUp) {
  LoadSettings(kUnfriendly);
  interfaces = 1;
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  UINT state = 0;
  // The function runs while the menu is open, which is when its entries are in the state the user
  // sees. Returning 0 closes it without a command.
  driver.backend().QueueMenuChoice([&](HMENU menu) {
    state = ::GetMenuState(menu, IDM_TRAY_CONNECT, MF_BYCOMMAND);
    return 0u;
  });
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_RBUTTONUP));
  EXPECT_NE(state & MF_GRAYED, 0u);

  // The other interface is still up. It blocks a connect only, so the item changes to the way out
  // of the existing connection.
  Registered(1, ConnectionStateConnected);
  CString text;
  driver.backend().QueueMenuChoice([&](HMENU menu) {
    CMenu::FromHandle(menu)->GetMenuString(IDM_TRAY_CONNECT, text, MF_BYCOMMAND);
    return 0u;
  });
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_RBUTTONUP));
  EXPECT_EQ(Narrow(text.View()), "Disconnect");
}

TEST_F(MainWindowTest, DiagnosticsItemIsEnabledOnlyOnceTheDeviceIsInitialised) {
  Open();
  // The device is found but not yet initialised, the step just before the one that makes
  // diagnostics possible.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.deviceState = DeviceStateFound; });
  Post(WM_APP_REFRESH_STATUS);
  UINT before = 0, after = 0;
  driver.backend().QueueMenuChoice([&](HMENU menu) {
    before = ::GetMenuState(menu, IDM_DIAGNOSTICS, MF_BYCOMMAND);
    return 0u;
  });
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_RBUTTONUP));
  // No refresh is posted after this change. The menu must take the state from the cache when it
  // opens.
  Registered(1);
  driver.backend().QueueMenuChoice([&](HMENU menu) {
    after = ::GetMenuState(menu, IDM_DIAGNOSTICS, MF_BYCOMMAND);
    return 0u;
  });
  ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_RBUTTONUP));
  EXPECT_NE(before & MF_GRAYED, 0u);
  EXPECT_EQ(after & MF_GRAYED, 0u);
}

// ---- Settings controls ----------------------------------------------------------------------------

TEST_F(MainWindowTest, WithoutADeviceTheRadiosAreClearTheEditsEmptyAndThereIsNoTrayIcon) {
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  Post(WM_APP_TECHNOLOGY_MODE, 0, 3);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TECHNOLOGY_AUTOMATIC), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(main->IsTrayIconShown());
  // Empties the cache as if the device had been pulled out, after a state in which a radio was
  // checked and the icon was shown; both have to be taken back.
  CachedCorvex::GetInstance().Reset();
  Post(WM_APP_REFRESH_STATUS);
  for (int id : {IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_UMTS, IDC_TECHNOLOGY_GPRS, IDC_PIN_ENABLED, IDC_PIN_DISABLED}) {
    EXPECT_EQ(main->IsDlgButtonChecked(id), static_cast<UINT>(BST_UNCHECKED)) << id;
  }
  EXPECT_TRUE(Text(IDC_APN).IsEmpty());
  EXPECT_FALSE(Enabled(IDC_APN));
  EXPECT_FALSE(main->IsTrayIconShown());
  EXPECT_EQ(Narrow(main->GetStatusBar().GetStateText().View()), "Device not found");
}

TEST_F(MainWindowTest, TechnologyModeOfTheModemChecksItsRadio) {
  Open();
  Registered(1);
  struct Row {
    INT mode;
    int checked;  // 0: none
  };
  // 5: the modem chooses the technology itself, as the simulated modem does by default.
  for (Row row : {Row{0, IDC_TECHNOLOGY_GPRS}, Row{1, IDC_TECHNOLOGY_UMTS}, Row{2, IDC_TECHNOLOGY_AUTOMATIC},
                  Row{3, IDC_TECHNOLOGY_AUTOMATIC}, Row{5, IDC_TECHNOLOGY_AUTOMATIC}, Row{4, 0}}) {
    Post(WM_APP_TECHNOLOGY_MODE, 0, row.mode);
    for (int id : {IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_UMTS, IDC_TECHNOLOGY_GPRS}) {
      EXPECT_EQ(main->IsDlgButtonChecked(id), static_cast<UINT>(id == row.checked ? BST_CHECKED : BST_UNCHECKED))
          << "mode " << row.mode << ", radio " << id;
    }
  }
}

TEST_F(MainWindowTest, TechnologyChangeAsksAndACheckedRadioDoesNothing) {
  Open();
  Registered(1);
  // The change must be offered by the device state and supported by the card, so both are set
  // before the radios can be used.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    d.technologySelectionOffered = TRUE;
    d.cardInfo = VkCardInfo{};
    d.cardInfo->cardDriverCapabilities = 0x40;  // technology selection
  });
  // Mode 3 marks Automatic, which is the radio clicked first. As it is checked already, there is
  // nothing to ask.
  Post(WM_APP_TECHNOLOGY_MODE, 0, 3);
  main->ShowSettings(TRUE);
  ASSERT_TRUE(driver.Click(hwnd, IDC_TECHNOLOGY_AUTOMATIC));
  EXPECT_TRUE(driver.backend().MessageBoxes().empty());
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, IDC_TECHNOLOGY_GPRS));
  // The click has moved the mark to GPRS, so a refusal must put it back on the mode the modem is
  // in.
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TECHNOLOGY_AUTOMATIC), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(Count(WM_APP_TECHNOLOGY_MODE), 0);
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, IDC_TECHNOLOGY_GPRS));
  ASSERT_EQ(Count(WM_APP_TECHNOLOGY_MODE), 1);
  // 0 is the GPRS mode, as in the table of the test above.
  EXPECT_EQ(Last(WM_APP_TECHNOLOGY_MODE)->lParam, 0);
  EXPECT_EQ(main->IsDlgButtonChecked(IDC_TECHNOLOGY_GPRS), static_cast<UINT>(BST_CHECKED));
}

TEST_F(MainWindowTest, TypedProfileIsKeptUntilSavedAndEnterSavesOnlyThen) {
  Open();
  Registered(1);
  Post(WM_APP_REFRESH_STATUS);
  main->ShowSettings(TRUE);
  // The posted profile is owned by the message; the window copies what it needs into the edits and
  // frees it.
  Post(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(new CProfile(1, u"", u"", u"device.apn")));
  EXPECT_EQ(Narrow(Text(IDC_APN).View()), "device.apn");
  // Filling the edit from the device changes its text too, but must not count as typing. Otherwise
  // Save would be enabled without an edit by the user.
  EXPECT_FALSE(Enabled(IDC_SAVE));
  ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(Count(WM_APP_PROFILE), 0) << "Enter without edits saves nothing";

  ::SetWindowTextW(main->GetDlgItem(IDC_APN)->m_hWnd, u"mine.apn");
  ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_APN, EN_CHANGE), reinterpret_cast<LPARAM>(main->GetDlgItem(IDC_APN)->m_hWnd));
  EXPECT_TRUE(Enabled(IDC_SAVE));
  // The same profile arrives a second time, as it may at any moment while the user is typing.
  Post(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(new CProfile(1, u"", u"", u"device.apn")));
  EXPECT_EQ(Narrow(Text(IDC_APN).View()), "mine.apn") << "the device's profile does not overwrite the edit";

  ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(Count(WM_APP_PROFILE), 1);
  EXPECT_EQ(Narrow(Last(WM_APP_PROFILE)->first), "mine.apn");
  // Saving ends the edited state: the button goes off, and from then on a profile of the device
  // may fill the edits again.
  EXPECT_FALSE(Enabled(IDC_SAVE));
}

TEST_F(MainWindowTest, SettingsToggleShowsAndHidesThePanelAndTheWindowFollows) {
  Open();
  EXPECT_FALSE(main->IsSettingsShown());
  EXPECT_EQ(Narrow(Text(IDC_TOGGLE_SETTINGS).View()), "Show settings");
  EXPECT_FALSE(main->GetDlgItem(IDC_APN)->IsWindowVisible());
  // The size with the panel hidden, kept to compare with the window after the toggle.
  RECT compact{};
  main->GetWindowRect(&compact);

  ASSERT_TRUE(driver.Click(hwnd, IDC_TOGGLE_SETTINGS));
  EXPECT_TRUE(main->IsSettingsShown());
  EXPECT_EQ(Narrow(Text(IDC_TOGGLE_SETTINGS).View()), "Hide settings");
  EXPECT_TRUE(main->GetDlgItem(IDC_APN)->IsWindowVisible());
  RECT full{};
  main->GetWindowRect(&full);
  EXPECT_GT(full.bottom - full.top, compact.bottom - compact.top);

  // The status bar stays at the bottom, the statistics line right above it,
  // below every control of the panel.
  RECT client{}, bar{}, statistics{}, save{};
  main->GetClientRect(&client);
  main->GetStatusBar().GetWindowRect(&bar);
  main->GetDlgItem(IDC_STAT_DURATION)->GetWindowRect(&statistics);
  main->GetDlgItem(IDC_SAVE)->GetWindowRect(&save);
  // Window rectangles come in screen coordinates and the client rectangle starts at 0, so the
  // three are converted before they are compared.
  main->ScreenToClient(&bar);
  main->ScreenToClient(&statistics);
  main->ScreenToClient(&save);
  EXPECT_EQ(bar.bottom, client.bottom);
  // Edges may touch but not overlap: a rectangle's bottom is the first line below it, so equal
  // values mean that one control ends where the next begins.
  EXPECT_LE(statistics.bottom, bar.top);
  EXPECT_LE(save.bottom, statistics.top);
}

TEST_F(MainWindowTest, BasicViewOnlyNeverShowsThePanel) {
  LoadSettings(u"BasicViewOnly=true\n");
  Open();
  EXPECT_FALSE(main->GetDlgItem(IDC_TOGGLE_SETTINGS)->IsWindowVisible());
  // Asked for directly, past the hidden button. The setting must be checked where the panel is
  // shown and not only at the button.
  main->ShowSettings(TRUE);
  EXPECT_FALSE(main->IsSettingsShown());
  EXPECT_FALSE(main->GetDlgItem(IDC_APN)->IsWindowVisible());
}

TEST_F(MainWindowTest, MoreButtonTakesTheCloseButtonsPlace) {
  Open();
  // Both controls exist in the dialog; which of them is visible decides what the user gets in that
  // place.
  EXPECT_FALSE(main->GetDlgItem(IDCANCEL)->IsWindowVisible());
  EXPECT_TRUE(main->GetDlgItem(IDC_MORE)->IsWindowVisible());
}

TEST_F(MainWindowTest, TitleBarShowsTheProgramsIconLargeAndSmall) {
  Open();
  HICON large = main->GetIcon(TRUE);
  HICON small = main->GetIcon(FALSE);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(large, small) << "32 x 32 and 16 x 16";
  EXPECT_EQ(platform::windows::GetWindowIcon(hwnd), large) << "what the desktop shows";
}

// ---- Power ---------------------------------------------------------------------------------------

// Standby and resume as the platform raises them (logind's signal in the
// program, the test's own here).
TEST_F(MainWindowTest, ResumeMakesTheDeviceStateUnreliableUntilCheckedAgain) {
  Open();
  // Set to reliable first, so that FALSE at the end is the work of the resume and not the value
  // after the reset.
  CachedCorvex::GetInstance().SetDeviceStateReliable(TRUE);
  // The count is the number of receivers; at least the main window must have registered for power
  // events. Delivery and handling are separate steps, so both follow.
  EXPECT_GE(platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND), 1u);
  platform::devices::DeliverDeviceMessages();
  driver.PumpUntilIdle();
  EXPECT_TRUE(CachedCorvex::GetInstance().Read().suspended);
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  platform::devices::DeliverDeviceMessages();
  driver.PumpUntilIdle();
  EXPECT_FALSE(CachedCorvex::GetInstance().Read().suspended);
  // The device may have been changed or have lost its state during standby, so the end of the
  // suspension alone does not make the cached state valid again.
  EXPECT_FALSE(CachedCorvex::GetInstance().Read().deviceStateReliable);
}

// ---- The program's dialogs ---------------------------------------------------------------------

// The main window with its real child dialogs; the live-update library is
// absent, so the updates window's thread has nothing to talk to.
class MainWindowDialogsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Installed before the window opens, so that no updates window can look for the library before
    // it. A loader that returns false is the ordinary case of a library that is not there.
    CUpdaterThread::SetLoaderForTests([](RuvoApi&, CString& error) {
      error = u"no library in this test";
      return false;
    });
    Open(TRUE);
    // Everything a menu item waits for is there.
    Registered(1);
    CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.pinRequestEnabled = TRUE; });
    // Lets the radios follow the PIN request just switched on in the cache; changing the PIN is
    // possible only while the SIM asks for one.
    Post(WM_APP_SET_PIN_MODE, 0, 1);
    Post(WM_APP_REFRESH_STATUS);
    main->ShowSettings(TRUE);
    driver.PumpUntilIdle();
  }
  void TearDown() override {
    // The windows go first. While the updates window is alive, its thread may still ask for the
    // loader.
    MainWindowTest::TearDown();
    CUpdaterThread::SetLoaderForTests(nullptr);
  }
  // Counts creations, not openings: a dialog shown three times but made once gives 1.
  int Made(UINT idTemplate) const {
    int n = 0;
    for (UINT id : main->made) n += id == idTemplate ? 1 : 0;
    return n;
  }
};

// How a user reaches a command.
enum class Route {
  kCommand,
  kSystemMenu,
  kAltSpace,         // the system menu opened with Alt+Space
  kRightClick,       // the system menu opened with a right click on the window
  kContextMenuKey,   // the system menu opened with the context-menu key
  kTrayMenu,
  kMoreMenu,
  kButton,
  kSmsTrayIcon
};

struct OpenRow {
  const char* label;
  Route route;
  UINT id;  // command, or the button's control id
  UINT idTemplate;
  // A function pointer and not a type, so that rows for different dialog classes fit in one table;
  // Is below supplies it for each class.
  bool (*isItsClass)(CDlgBase*);
};
void PrintTo(const OpenRow& row, std::ostream* os) { *os << row.label; }

template <class D>
bool Is(CDlgBase* dialog) {
  return dynamic_cast<D*>(dialog) != nullptr;
}

class DialogOpening : public MainWindowDialogsTest, public testing::WithParamInterface<OpenRow> {
 protected:
  // Performs one row's user action. A menu runs its own loop until something is chosen, so for the
  // routes that open one the choice is queued before the key or click. An assertion here ends only
  // this function; the test goes on and fails on the missing dialog.
  void Carry(const OpenRow& row) {
    switch (row.route) {
      case Route::kCommand: ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, row.id)); break;
      case Route::kSystemMenu:
        ::PostMessageW(hwnd, WM_SYSCOMMAND, row.id, 0);
        driver.PumpUntilIdle();
        break;
      case Route::kAltSpace:
        driver.ChooseNextMenuCommand(row.id);
        ASSERT_TRUE(driver.PressAltKey(VK_SPACE));
        break;
      case Route::kRightClick:
        driver.ChooseNextMenuCommand(row.id);
        ASSERT_TRUE(driver.RightClick(hwnd, 0));
        break;
      case Route::kContextMenuKey:
        driver.ChooseNextMenuCommand(row.id);
        ::SetFocus(::GetDlgItem(hwnd, IDC_MORE));
        // The key goes to the control with the focus, not to the main window, so this also shows
        // that a control passes the request on to its window.
        ASSERT_TRUE(driver.PressKey(VK_APPS));
        break;
      case Route::kTrayMenu:
        driver.ChooseNextMenuCommand(row.id);
        ASSERT_TRUE(driver.TrayEvent(hwnd, 1, WM_RBUTTONUP));
        break;
      case Route::kMoreMenu:
        driver.ChooseNextMenuCommand(row.id);
        ASSERT_TRUE(driver.Click(hwnd, IDC_MORE));
        break;
      case Route::kButton:
        // A click on a disabled button would do nothing, and the missing dialog would then point
        // to the wrong cause.
        ASSERT_TRUE(Enabled(static_cast<int>(row.id))) << "the button can be pressed";
        ASSERT_TRUE(driver.Click(hwnd, static_cast<int>(row.id)));
        break;
      case Route::kSmsTrayIcon: Post(WM_APP_SMS_TRAY_ICON, 1, WM_LBUTTONDBLCLK); break;
    }
  }
};

TEST_P(DialogOpening, OpensItsDialogOnceAndBringsItBackAfterwards) {
  const OpenRow& row = GetParam();
  Carry(row);
  CDlgBase* dialog = main->GetChildDialog(row.idTemplate);
  ASSERT_NE(dialog, nullptr) << "no dialog was made";
  EXPECT_TRUE(row.isItsClass(dialog)) << "the program's own dialog, not a stand-in";
  EXPECT_EQ(::GetParent(dialog->m_hWnd), hwnd) << "the main window is its parent";
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(::GetForegroundWindow(), dialog->m_hWnd);

  // Closed by the user, then asked for again: the same window comes back
  // to the front.
  dialog->ShowWindow(SW_HIDE);
  // Gives the foreground to the main window, so that the second round must really bring the dialog
  // forward.
  main->SetForegroundWindow();
  Carry(row);
  EXPECT_EQ(main->GetChildDialog(row.idTemplate), dialog);
  // One creation for two openings. A new dialog each time would lose what the user had in it and
  // leave the old one behind.
  EXPECT_EQ(Made(row.idTemplate), 1);
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(::GetForegroundWindow(), dialog->m_hWnd);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DialogOpening,
    testing::Values(
        OpenRow{"About from the system menu", Route::kSystemMenu, IDM_ABOUTBOX, IDD_ABOUT, &Is<CDlgAbout>},
        OpenRow{"About from the tray menu", Route::kTrayMenu, IDM_ABOUTBOX, IDD_ABOUT, &Is<CDlgAbout>},
        OpenRow{"About from the system menu opened with Alt Space", Route::kAltSpace, IDM_ABOUTBOX, IDD_ABOUT,
                &Is<CDlgAbout>},
        OpenRow{"About from the system menu opened with a right click", Route::kRightClick, IDM_ABOUTBOX, IDD_ABOUT,
                &Is<CDlgAbout>},
        OpenRow{"About from the system menu opened with the context menu key", Route::kContextMenuKey, IDM_ABOUTBOX,
                IDD_ABOUT, &Is<CDlgAbout>},
        OpenRow{"Diagnostics from the system menu opened with Alt Space", Route::kAltSpace, IDM_DIAGNOSTICS,
                IDD_DIAGNOSTICS, &Is<CDlgDiagnostics>},
        OpenRow{"Diagnostics from the More menu", Route::kMoreMenu, IDM_DIAGNOSTICS, IDD_DIAGNOSTICS,
                &Is<CDlgDiagnostics>},
        OpenRow{"Diagnostics from the system menu", Route::kSystemMenu, IDM_DIAGNOSTICS, IDD_DIAGNOSTICS,
                &Is<CDlgDiagnostics>},
        OpenRow{"SMS Centre from its button", Route::kButton, IDC_SMS_CENTRE, IDD_SMS_CENTRE, &Is<CDlgSmsCentre>},
        OpenRow{"SMS Centre from the tray menu", Route::kTrayMenu, IDM_SMS_CENTRE, IDD_SMS_CENTRE, &Is<CDlgSmsCentre>},
        OpenRow{"SMS Centre from the SMS tray icon", Route::kSmsTrayIcon, 0, IDD_SMS_CENTRE, &Is<CDlgSmsCentre>},
        OpenRow{"Network selection from the More menu", Route::kMoreMenu, IDM_NETWORK_SELECTION,
                IDD_NETWORK_SELECTION, &Is<CDlgNetworkSelection>},
        OpenRow{"Connection history from the system menu", Route::kSystemMenu, IDM_CONNECTION_HISTORY,
                IDD_CONNECTION_HISTORY, &Is<CDlgConnectionHistory>},
        OpenRow{"Connection history from the More menu", Route::kMoreMenu, IDM_CONNECTION_HISTORY,
                IDD_CONNECTION_HISTORY, &Is<CDlgConnectionHistory>},
        OpenRow{"Check for updates by command", Route::kCommand, IDM_CHECK_FOR_UPDATES, IDD_CHECK_FOR_UPDATES,
                &Is<CDlgCheckForUpdates>},
        OpenRow{"Change PIN from its button", Route::kButton, IDC_CHANGE_PIN, IDD_CHANGE_PIN_DIALOG,
                &Is<CDlgChangePin>}),
    [](const testing::TestParamInfo<OpenRow>& info) {
      std::string name;
      // Same rule as for the connect rows: what is not a letter or digit becomes an underscore, so
      // labels must remain distinct afterwards.
      for (const char* p = info.param.label; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(MainWindowDialogsTest, DiagnosticsAskTheWorkerForFreshValuesEachTimeTheyAreShown) {
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_DIAGNOSTICS));
  // The window is already open at the second choice and is only brought forward, but its values
  // may be old, so the worker is asked again.
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_DIAGNOSTICS));
  EXPECT_EQ(Count(WM_APP_DIAGNOSTICS), 2);
  EXPECT_EQ(Last(WM_APP_DIAGNOSTICS)->wParam, REQUEST_MARKER);
}

TEST_F(MainWindowDialogsTest, SilentUpdateCheckStaysHiddenAndLaterManualCheckShowsTheSameWindow) {
  // TRUE makes it the silent check, which works in the background and shows itself only if there
  // is reason to.
  main->ShowCheckForUpdates(TRUE);
  driver.PumpUntilIdle();
  auto* updates = dynamic_cast<CDlgCheckForUpdates*>(main->GetChildDialog(IDD_CHECK_FOR_UPDATES));
  ASSERT_NE(updates, nullptr);
  EXPECT_TRUE(updates->IsSilent());
  EXPECT_FALSE(updates->IsWindowVisible());
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CHECK_FOR_UPDATES));
  // The manual check takes over the window of the silent one and shows it; there is no second
  // window and so no second check beside the first.
  EXPECT_EQ(main->GetChildDialog(IDD_CHECK_FOR_UPDATES), updates);
  EXPECT_TRUE(updates->IsWindowVisible());
}

TEST_F(MainWindowDialogsTest, PinRequestTypedCodeReachesTheWorkerAsItsOwnCopyAndNeverTheLog) {
  test::LogCapture log;
  Post(WM_APP_PIN_REQUIRED);
  auto* pin = dynamic_cast<CDlgPin*>(main->GetChildDialog(IDD_PIN_DIALOG));
  ASSERT_NE(pin, nullptr);
  ASSERT_TRUE(pin->IsWindowVisible());
  EXPECT_EQ(::GetForegroundWindow(), pin->m_hWnd);
  ASSERT_TRUE(driver.Type(pin->m_hWnd, 1027, u"1234"));
  // OK posts the answer; a new request resets the dialog before the main
  // window handles it.
  ::SendMessageW(::GetDlgItem(pin->m_hWnd, IDOK), BM_CLICK, 0, 0);
  EXPECT_FALSE(pin->IsWindowVisible());
  // The button was pressed with a sent message and nothing has been pumped since, so the answer is
  // still in the queue. This is the moment in which the reset could take the code away.
  main->ShowPinDialog(PIN_DIALOG_ENTER);
  EXPECT_TRUE(pin->m_pin.IsEmpty()) << "the dialog was reset";
  driver.PumpUntilIdle();
  ASSERT_EQ(Count(WM_APP_ENTER_PIN), 1);
  // The code was copied at OK, so emptying the dialog does not reach the copy.
  EXPECT_EQ(Narrow(Last(WM_APP_ENTER_PIN)->second), "1234");
  EXPECT_EQ(log.Text().find("1234"), std::string::npos);

  // The second request reused the dialog, empty.
  EXPECT_EQ(Made(IDD_PIN_DIALOG), 1);
  CString typed;
  pin->GetDlgItemText(1027, typed);
  EXPECT_TRUE(typed.IsEmpty());
}

TEST_F(MainWindowDialogsTest, PinRequestSwitchedOffThroughTheRadiosSetsThePinDialogsModeAndThePuksToo) {
  // The user switches the SIM's PIN request off: the PIN dialog asks in mode 2 ...
  main->ShowPinDialog(PIN_DIALOG_DISABLE);
  auto* pin = dynamic_cast<CDlgPin*>(main->GetChildDialog(IDD_PIN_DIALOG));
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->m_nMode, PIN_MODE_DISABLE);
  ASSERT_TRUE(driver.Type(pin->m_hWnd, 1027, u"0000"));
  ASSERT_TRUE(driver.Click(pin->m_hWnd, IDOK));
  ASSERT_EQ(Count(WM_APP_SET_PIN_MODE), 1);
  // 0 switches the PIN request off, where 1 switched it on; the typed PIN goes along, since the
  // SIM demands it for the change.
  EXPECT_EQ(Last(WM_APP_SET_PIN_MODE)->wParam, 0u);
  EXPECT_EQ(Narrow(Last(WM_APP_SET_PIN_MODE)->second), "0000");

  // ... a wrong PIN blocks the SIM: the PUK dialog learns that mode.
  Post(WM_APP_PUK_REQUIRED);
  auto* puk = dynamic_cast<CDlgPuk*>(main->GetChildDialog(IDD_PUK_DIALOG));
  ASSERT_NE(puk, nullptr);
  // The PUK dialog takes over what the user was doing when the PIN was refused, so that entering
  // the PUK can complete the switch.
  EXPECT_EQ(puk->m_nPinMode, PIN_MODE_DISABLE);
  EXPECT_TRUE(puk->IsWindowVisible());
}

TEST_F(MainWindowDialogsTest, WorkerErrorsShowTheirTextInTheErrorDialogAndALockedDeviceSaysSo) {
  Post(WM_APP_ERROR, 0x84010010, 0);
  auto* error = dynamic_cast<CDlgError*>(main->GetChildDialog(IDD_ERROR));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->IsWindowVisible());
  CString text;
  error->GetDlgItemText(1118, text);
  // The code posted in wParam is turned into a text by the window; the user sees no number for it.
  EXPECT_EQ(Narrow(text.View()), "Incorrect PIN code.");

  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.pinPukState = 6; });
  // The error code is 0 here, so the text has to come from the device's state in the cache. That
  // state outranks the code.
  Post(WM_APP_ERROR, 0, 0);
  // A second error reuses the dialog and replaces its text.
  EXPECT_EQ(main->GetChildDialog(IDD_ERROR), error);
  error->GetDlgItemText(1118, text);
  EXPECT_EQ(Narrow(text.View()),
            "This device has been locked. Please contact the telecom provider from which you acquired this device.");
}

TEST_F(MainWindowDialogsTest, AnOpenHistoryShowsTheConnectionThatJustEnded) {
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CONNECTION_HISTORY));
  auto* history = dynamic_cast<CDlgConnectionHistory*>(main->GetChildDialog(IDD_CONNECTION_HISTORY));
  ASSERT_NE(history, nullptr);
  HWND list = ::GetDlgItem(history->m_hWnd, CDlgConnectionHistory::kList);
  ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);

  // The worker ends the record and says so.
  CConnectionStatistics(now_, 600, 1000, 2000).SaveToHistory();
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateDisconnected);
  // The statistics message after the end of a connection makes an open history read its file
  // again. The order is record, state, message: the window must find both when it looks.
  Post(WM_APP_STATISTICS);
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
}

// A connection that ended while the history was closed is there when it is
// opened again, whatever month was shown before.
TEST_F(MainWindowDialogsTest, TheHistoryOpenedAgainShowsTheCurrentMonthAsItIsNow) {
  // Begins one minute later than the record saved further down. Both lie in the month shown at the
  // opening.
  CConnectionStatistics(now_ + 60, 60, 10, 20).SaveToHistory();
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CONNECTION_HISTORY));
  auto* history = dynamic_cast<CDlgConnectionHistory*>(main->GetChildDialog(IDD_CONNECTION_HISTORY));
  ASSERT_NE(history, nullptr);
  HWND list = ::GetDlgItem(history->m_hWnd, CDlgConnectionHistory::kList);
  ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
  // Remembered before the user leafs back. The reopened window must return to this month, not stay
  // at the one left behind.
  const int year = history->GetYear(), month = history->GetMonth();
  // Moves to the month before and then closes the window. Had the dialog merely been shown again
  // as it was, the wrong month would appear.
  ASSERT_TRUE(driver.Click(history->m_hWnd, CDlgConnectionHistory::kPrevious));
  ::SendMessageW(history->m_hWnd, WM_COMMAND, IDCANCEL, 0);
  driver.PumpUntilIdle();
  ASSERT_FALSE(history->IsWindowVisible());

  // The worker ends the next record while the history is closed.
  CConnectionStatistics(now_, 600, 1000, 2000).SaveToHistory();
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateDisconnected);
  // The message comes while the history is hidden, so the refresh for an open window cannot be
  // relied on; the opening itself must read the file.
  Post(WM_APP_STATISTICS);

  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CONNECTION_HISTORY));
  EXPECT_EQ(main->GetChildDialog(IDD_CONNECTION_HISTORY), history) << "the same window";
  EXPECT_TRUE(history->IsWindowVisible());
  EXPECT_EQ(history->GetYear(), year);
  EXPECT_EQ(history->GetMonth(), month);
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2) << "both records of the file";
}

TEST_F(MainWindowDialogsTest, TheSecondlyStatisticsRepaintOnlyTheTextsThatChanged) {
  auto statistics = [](connmgr::Time64 duration) {
    CachedCorvex::GetInstance().Write([&](CachedCorvexData& d) { d.statistics = CConnectionStatistics(0, duration, 1000, 2000); });
  };
  statistics(61);
  // Post pumps until the queue is empty, so the texts are painted and no part of them waits for a
  // repaint when the second round begins.
  Post(WM_APP_STATISTICS);  // shown and painted
  CString text;
  main->GetDlgItemText(IDC_STAT_DURATION, text);
  ASSERT_EQ(Narrow(text.View()), "00:01:01");

  // A second later only the duration differs.
  statistics(62);
  ::SendMessageW(hwnd, WM_APP_STATISTICS, 0, 0);
  main->GetDlgItemText(IDC_STAT_DURATION, text);
  EXPECT_EQ(Narrow(text.View()), "00:01:02");
  // A non-empty update region means that the control was marked for repainting. Passing FALSE
  // leaves the region as it is, so the question does not change the answer.
  auto waiting = [&](int id) { return ::GetUpdateRect(::GetDlgItem(hwnd, id), nullptr, FALSE) != FALSE; };
  EXPECT_TRUE(waiting(IDC_STAT_DURATION));
  // Setting the same text again would mark these controls too and make them flicker every second,
  // so unchanged texts must be left alone.
  for (int id : {IDC_STAT_VOLUME, IDC_STAT_SPEED_UP, IDC_STAT_SPEED_DOWN}) EXPECT_FALSE(waiting(id)) << id;
}

TEST_F(MainWindowDialogsTest, ActivationGivesTheFocusToConnectWhenNothingHasIt) {
  // A disabled button could not take the focus, so this is a condition of the test and not its
  // result.
  ASSERT_TRUE(Enabled(IDC_CONNECT));
  // The control that had the focus went away meanwhile (as a dialog on top
  // was closed): the window's activation finds none to give it back to.
  HWND settings = ::GetDlgItem(hwnd, IDC_MORE);
  ::SetFocus(settings);
  ::EnableWindow(settings, FALSE);
  ::SetFocus(nullptr);
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(::GetFocus(), ::GetDlgItem(hwnd, IDC_CONNECT));
  ::EnableWindow(settings, TRUE);
}

TEST_F(MainWindowDialogsTest, PhoneBookEventsWithoutTheSmsCentreReachTheCache) {
  auto* entry = new CxSimPhonebookEntry{};
  entry->index = 7;
  std::u16string name = u"Ada";
  name.copy(entry->name, name.size());
  Post(WM_APP_PHONEBOOK_EVENT, 0, reinterpret_cast<LPARAM>(entry));
  // Looks in the cache each time it is called, so the same check serves before and after the
  // removal.
  auto find = [] { return CachedCorvex::GetInstance().GetPhoneBook().FindByIndex(7).has_value(); };
  EXPECT_TRUE(find());
  auto* gone = new CxSimPhonebookEntry{};
  gone->index = 7;
  // wParam 0 brings an entry and 1 takes it away. For the removal the index is enough to find it.
  Post(WM_APP_PHONEBOOK_EVENT, 1, reinterpret_cast<LPARAM>(gone));
  EXPECT_FALSE(find());
}

TEST_F(MainWindowDialogsTest, ConnectedRemovableDeviceShowsTheWarningWindowOnce) {
  LoadSettings(u"AutoConnect=true\n");
  Registered(1, ConnectionStateConnected);
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    // The warning needs all of this at once: a connection, a device that can be removed, and the
    // flag that says it has not been given yet.
    d.removalWarningPending = TRUE;
    d.removability = 2;
  });
  Post(WM_APP_CONNECTION);
  CDlgWarning* warning = CDlgWarning::Current();
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->IsWindowVisible());
  CString text;
  warning->GetDlgItemText(1088, text);
  EXPECT_EQ(Narrow(text.View()), "Please do not remove the device whilst connected.");
  EXPECT_TRUE(driver.backend().MessageBoxes().empty()) << "the warning window, not a message box";
  // The window takes the flag back when it shows the warning; the messages that follow during the
  // same connection find it cleared.
  EXPECT_FALSE(CachedCorvex::GetInstance().Read().removalWarningPending) << "once per connection";
}

// The phone-book entry dialog runs its own loop beneath the phone-book
// window's handler: an exit that arrives meanwhile (tray menu, system menu,
// end of the session) cancels the entry and destroys the windows only once
// that handler has returned.
struct ExitRoute {
  const char* label;
  UINT message;
  WPARAM wParam;
};
void PrintTo(const ExitRoute& row, std::ostream* os) { *os << row.label; }

// The exit arrives two loops deep: the test's click runs the phone book's handler, which runs the
// entry dialog's loop. Destroying the phone book from in there would return into an object that no
// longer exists.
class ExitDuringPhoneBookEntry : public MainWindowDialogsTest, public testing::WithParamInterface<ExitRoute> {};

TEST_P(ExitDuringPhoneBookEntry, CancelsTheEntryAndDestroysTheWindowsAfterItsLoop) {
  LoadSettings(u"PhoneBookSupported=true\n");
  FakeCx::Install();  // the new-message window checks its text through the library
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    // The phone book must be ready and have room for an entry, or New would not open the entry
    // dialog.
    d.phoneBook.SetState(1);
    d.phoneBook.SetInformation({10, 0, 20, 14});
  });
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_SMS_CENTRE));
  auto* centre = dynamic_cast<CDlgSmsCentre*>(main->GetChildDialog(IDD_SMS_CENTRE));
  ASSERT_NE(centre, nullptr);
  centre->ShowNewMessageDialog(197, u"555", u"hi", -1);
  CDlgNewSmsMessage* message = centre->GetNewMessageDialog();
  ASSERT_NE(message, nullptr);
  ASSERT_TRUE(driver.Click(message->m_hWnd, 1073));
  CDlgPhoneBook* book = message->GetPhoneBookDialog();
  ASSERT_NE(book, nullptr);
  HWND bookWindow = book->m_hWnd;

  bool entryWasOpen = false;
  bool bookLivedOn = false;
  // Queued before the click, because the click does not return until the entry dialog has closed.
  // The function then runs inside that dialog's loop.
  driver.Then([&] {
    CDlgPhoneBookEntry* entry = book->GetEntryDialog();
    entryWasOpen = entry != nullptr && ::IsWindow(entry->m_hWnd);
    ::SetDlgItemTextW(entry->m_hWnd, 1080, u"Dave");
    ::SetDlgItemTextW(entry->m_hWnd, 1081, u"400");
    ::SendMessageW(hwnd, GetParam().message, GetParam().wParam, 0);
    driver.PumpUntilIdle();
    // Pumping has just given the exit a chance to be carried out too early; the phone book must
    // have survived it.
    bookLivedOn = ::IsWindow(bookWindow) != FALSE;
  });
  ASSERT_TRUE(driver.Click(bookWindow, CDlgPhoneBook::kNew));
  driver.PumpUntilIdle();
  EXPECT_TRUE(entryWasOpen);
  EXPECT_TRUE(bookLivedOn) << "nothing is destroyed while the entry dialog's loop runs";
  EXPECT_FALSE(::IsWindow(hwnd)) << "the exit is carried out afterwards";
  EXPECT_FALSE(::IsWindow(bookWindow));
  // The window ended within the test, so TearDown must not send it an exit.
  main = nullptr;
  EXPECT_EQ(Count(WM_APP_PHONEBOOK_REQUEST), 0) << "the cancelled entry is not written";
  // Takes the fake library out again, as it was installed by this test and not by the fixture.
  SetCxApi(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Routes, ExitDuringPhoneBookEntry,
                         testing::Values(ExitRoute{"TrayMenuExit", WM_COMMAND, IDM_EXIT},
                                         ExitRoute{"SilentExit", WM_COMMAND, IDM_SILENT_EXIT},
                                         ExitRoute{"EndOfSession", WM_QUERYENDSESSION, 0}),
                         [](const testing::TestParamInfo<ExitRoute>& info) { return std::string(info.param.label); });

TEST_F(MainWindowDialogsTest, EveryDialogAndTheWarningGoWithTheMainWindow) {
  for (UINT id : {IDM_ABOUTBOX, IDM_DIAGNOSTICS, IDM_SMS_CENTRE, IDM_NETWORK_SELECTION, IDM_CONNECTION_HISTORY,
                  IDM_CHECK_FOR_UPDATES}) {
    ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, id));
  }
  // The code dialogs and the error dialog have no menu command; they are brought up by the
  // messages the worker would send.
  Post(WM_APP_PIN_REQUIRED);
  Post(WM_APP_PUK_REQUIRED);
  Post(WM_APP_ERROR, 0x84010003, 0);
  ASSERT_TRUE(driver.Click(hwnd, IDC_CHANGE_PIN));
  std::vector<HWND> windows;
  for (UINT id : {IDD_ABOUT, IDD_DIAGNOSTICS, IDD_SMS_CENTRE, IDD_NETWORK_SELECTION, IDD_CONNECTION_HISTORY,
                  IDD_CHECK_FOR_UPDATES, IDD_PIN_DIALOG, IDD_PUK_DIALOG, IDD_ERROR, IDD_CHANGE_PIN_DIALOG}) {
    CDlgBase* dialog = main->GetChildDialog(id);
    ASSERT_NE(dialog, nullptr) << id;
    // The handles are collected, not the dialogs: afterwards the objects may be gone, while a
    // handle can still be asked whether its window exists.
    windows.push_back(dialog->m_hWnd);
  }
  ASSERT_TRUE(CDlgWarning::ShowWarning(u"Please do not remove the device whilst connected."));
  // The warning is not among the main window's child dialogs, so it is checked for itself, both
  // its window and the pointer to the current one.
  HWND warning = CDlgWarning::Current()->m_hWnd;

  ::SendMessageW(hwnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
  driver.PumpUntilIdle();
  EXPECT_FALSE(::IsWindow(hwnd));
  main = nullptr;
  for (HWND window : windows) EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(::IsWindow(warning));
  EXPECT_EQ(CDlgWarning::Current(), nullptr);
}

}  // namespace

namespace {

// ---- The program ends while a box or dialog of a child window is open ----------------------------

// Where a child window opens a box (or a modal dialog) of its own, inside
// one of its handlers.
enum class LoopSite {
  kSmsCentreDelete,
  kNewMessageCharacterSet,
  kHistoryDelete,
  kHistoryDeleteFailed,
  kUpdatesCancel,
  kUpdatesNothingThere,
  kUpdatesInstall,
  kPinCancel,
  kPukCancel,
  kPhoneBookEntryRefusedCharacter
};

struct LoopSiteRow {
  const char* label;
  LoopSite site;
  // Only the start is compared, so the rest of a text may change, but the box must be recognisably
  // the one meant and not some other that came first.
  const char16_t* boxText;  // how the box's text starts
};
void PrintTo(const LoopSiteRow& row, std::ostream* os) { *os << row.label; }

// How the program is told to end.
enum class EndRoute { kSilentExit, kEndOfSession };

// Ends the program from inside the answer to a box, once for each pair of a site and a way to end.
// Reach opens the site's window and causes the box; the function queued by the test calls End
// while the box is up.
class ExitUnderABox : public MainWindowDialogsTest,
                      public testing::WithParamInterface<std::tuple<LoopSiteRow, EndRoute>> {
 protected:
  void SetUp() override {
    MainWindowDialogsTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so without this the lines
    // below would use a window that was not made.
    if (HasFatalFailure()) return;
    LoadSettings(u"PhoneBookSupported=true\nAllowSmsCharSetChange=true\n");
    // The question about the character set comes on the change from GSM to Unicode, so the
    // messages must start in GSM.
    CSettings::GetInstance().SetSmsCharSet(SmsCharSetGsm);
    // Connected, so that the end of the program has a connection to close and its last request can
    // be checked.
    Registered(1, ConnectionStateConnected);
  }

  void End(EndRoute route) {
    if (route == EndRoute::kSilentExit)
      ::SendMessageW(hwnd, WM_COMMAND, IDM_SILENT_EXIT, 0);
    else
      ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
    // Pumping here, still inside the box, is what gives a premature destruction the chance to
    // happen.
    driver.PumpUntilIdle();
  }

  // Opens the site's window and does what makes it ask; `ask` queues the
  // answer to the box in question (after any boxes the way there needs).
  void Reach(LoopSite site, const std::function<void()>& ask) {
    switch (site) {
      case LoopSite::kSmsCentreDelete: {
        CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
          CxPhysicalSmsMessage m{};
          m.location = 1;
          m.index = 4;
          m.type = CxSmsTypeDeliver;
          m.status = 1;
          // The message was zero-initialised, so number and text end after the copied characters.
          std::char_traits<char16_t>::copy(m.number, u"100", 3);
          std::char_traits<char16_t>::copy(m.text, u"hello", 5);
          d.sms.Add(m);
        });
        ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_SMS_CENTRE));
        owner = main->GetChildDialog(IDD_SMS_CENTRE);
        ASSERT_NE(owner, nullptr);
        ask();
        ASSERT_TRUE(driver.ClickToolBarButton(owner->m_hWnd, AFX_IDW_TOOLBAR, CDlgSmsCentre::kDelete));
        break;
      }
      case LoopSite::kNewMessageCharacterSet: {
        FakeCx::Install();  // the new-message window checks its text through the library
        ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_SMS_CENTRE));
        auto* centre = dynamic_cast<CDlgSmsCentre*>(main->GetChildDialog(IDD_SMS_CENTRE));
        ASSERT_NE(centre, nullptr);
        // 100 characters fit into one message in the GSM alphabet, which holds 160, but not in
        // Unicode, where one message holds 70.
        centre->ShowNewMessageDialog(197, u"123", std::u16string(100, u'a').c_str(), -1);
        owner = centre->GetNewMessageDialog();
        ASSERT_NE(owner, nullptr);
        ask();
        ASSERT_TRUE(driver.Click(owner->m_hWnd, 1052));  // the Unicode check box
        break;
      }
      case LoopSite::kHistoryDelete:
      case LoopSite::kHistoryDeleteFailed: {
        CConnectionHistory january;
        // The start lies on 12 January 2009, so it belongs to the month under which the file is
        // stored.
        january.Records().push_back(CConnectionStatistics(1231800000, 60, 1, 1));
        ASSERT_TRUE(january.StoreMonth(2009u << 16 | 1u));
        if (site == LoopSite::kHistoryDeleteFailed) {
          // A month file that cannot be deleted: the second box says so.
          ASSERT_TRUE(::SetFileAttributesW(CConnectionStatistics::GetSerializationFileName(2009u << 16 | 1u),
                                           FILE_ATTRIBUTE_READONLY));
          // Answers are used in the order they were queued. The first box is the question and gets
          // a plain yes, so the answer queued by ask meets the failure message.
          driver.AnswerNextMessageBox(IDYES);
        }
        ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CONNECTION_HISTORY));
        owner = main->GetChildDialog(IDD_CONNECTION_HISTORY);
        ASSERT_NE(owner, nullptr);
        ask();
        ASSERT_TRUE(driver.Click(owner->m_hWnd, CDlgConnectionHistory::kDelete));
        break;
      }
      case LoopSite::kUpdatesCancel:
      case LoopSite::kUpdatesNothingThere:
      case LoopSite::kUpdatesInstall: {
        ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_CHECK_FOR_UPDATES));
        owner = main->GetChildDialog(IDD_CHECK_FOR_UPDATES);
        ASSERT_NE(owner, nullptr);
        ask();
        // What the live-update library's thread posts to the window.
        if (site == LoopSite::kUpdatesCancel) {
          ASSERT_TRUE(driver.Click(owner->m_hWnd, IDCANCEL));
        } else if (site == LoopSite::kUpdatesNothingThere) {
          ::PostMessageW(owner->m_hWnd, WM_RUVO_UPDATES_COUNT, 0, 0);
        } else {
          ::PostMessageW(owner->m_hWnd, WM_RUVO_UPDATE_INFO, 0,
                         reinterpret_cast<LPARAM>(new RuvoUpdateInfo{u"2.1.0", u"11.608"}));
          ::PostMessageW(owner->m_hWnd, WM_RUVO_DOWNLOAD_END, 0, 0);
        }
        driver.PumpUntilIdle();
        break;
      }
      case LoopSite::kPinCancel:
      case LoopSite::kPukCancel: {
        // Both dialogs ask the same kind of question when they are cancelled, so they share the
        // code and differ only in template and message.
        UINT idTemplate = site == LoopSite::kPinCancel ? IDD_PIN_DIALOG : IDD_PUK_DIALOG;
        Post(site == LoopSite::kPinCancel ? WM_APP_PIN_REQUIRED : WM_APP_PUK_REQUIRED);
        owner = main->GetChildDialog(idTemplate);
        ASSERT_NE(owner, nullptr);
        ask();
        ASSERT_TRUE(driver.Click(owner->m_hWnd, IDCANCEL));
        break;
      }
      case LoopSite::kPhoneBookEntryRefusedCharacter: {
        FakeCx::Install();  // the new-message window checks its text through the library
        CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
          d.phoneBook.SetState(1);
          d.phoneBook.SetInformation({10, 0, 20, 14});
        });
        ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_SMS_CENTRE));
        auto* centre = dynamic_cast<CDlgSmsCentre*>(main->GetChildDialog(IDD_SMS_CENTRE));
        ASSERT_NE(centre, nullptr);
        centre->ShowNewMessageDialog(197, u"555", u"hi", -1);
        CDlgNewSmsMessage* message = centre->GetNewMessageDialog();
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(driver.Click(message->m_hWnd, 1073));  // Phone book
        CDlgPhoneBook* book = message->GetPhoneBookDialog();
        ASSERT_NE(book, nullptr);
        // The phone book and not the entry dialog is the owner: the handler of its New button is
        // what still has to return when the program is told to end.
        owner = book;
        ask();
        // The entry dialog's own loop runs beneath the phone book's New.
        driver.Then([this, book] {
          CDlgPhoneBookEntry* entry = book->GetEntryDialog();
          ASSERT_NE(entry, nullptr);
          ::SetDlgItemTextW(entry->m_hWnd, 1080, u"Dave \"the modem\"");
          ::SetDlgItemTextW(entry->m_hWnd, 1081, u"400");
          driver.Click(entry->m_hWnd, IDOK);
        });
        ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kNew));
        break;
      }
    }
  }

  // Set by Reach before it calls ask; before that there is no window to look at.
  CWnd* owner = nullptr;  // the window whose handler opens the box
};

TEST_P(ExitUnderABox, EndsTheBoxFirstThenTheProgramAndWritesTheConnectionToTheHistory) {
  const auto& [row, route] = GetParam();
  HWND ownerWindow = nullptr;
  bool asked = false;
  bool ownerLivedOn = false;
  std::size_t requestsBefore = 0;
  ASSERT_NO_FATAL_FAILURE(Reach(row.site, [&] {
    ownerWindow = owner->m_hWnd;
    // This function is called while the box is on screen. It notes which box it is, ends the
    // program, checks that the owner is still there, and only then gives an answer.
    driver.AnswerNextMessageBox([&](const platform::ui::MessageBoxRequest& box) {
      asked = box.text.rfind(row.boxText, 0) == 0;
      // Taken just before the exit, so that requests sent on the way to the box are not mistaken
      // for the disconnect.
      requestsBefore = requests.size();
      End(route);
      ownerLivedOn = ::IsWindow(ownerWindow) != FALSE;
      // What a person would have pressed had the box stayed: it must not count.
      return platform::ui::MessageBoxButtons(box.type).front();
    });
  }));
  driver.PumpUntilIdle();

  EXPECT_TRUE(asked) << "the site's own box was open";
  EXPECT_TRUE(ownerLivedOn) << "no window goes while its handler's box is open";
  EXPECT_FALSE(::IsWindow(hwnd)) << "the program ended once the box had returned";
  EXPECT_FALSE(::IsWindow(ownerWindow));
  main = nullptr;
  // The disconnect is what has the worker write the connection to the
  // history before it stops; nothing the box asked about was done.
  ASSERT_GT(requests.size(), requestsBefore);
  EXPECT_EQ(requests.back().message, WM_APP_CONNECTION);
  // lParam 0 is the disconnect. As it is the last request, nothing came after it that the worker
  // would no longer handle.
  EXPECT_EQ(requests.back().lParam, 0);
  // Neither the deletion of the message nor the new phone-book entry was sent, although the box
  // was answered with its first button.
  EXPECT_EQ(Count(WM_APP_SMS_REQUEST) + Count(WM_APP_PHONEBOOK_REQUEST), 0);
  SetCxApi(nullptr);
}

// Ten sites with two ways to end give twenty tests, named for example PinCancel_SilentExit.
INSTANTIATE_TEST_SUITE_P(
    Sites, ExitUnderABox,
    testing::Combine(
        testing::Values(
            LoopSiteRow{"SmsCentreDelete", LoopSite::kSmsCentreDelete, u"The SMS message will be permanently deleted!"},
            LoopSiteRow{"NewMessageCharacterSet", LoopSite::kNewMessageCharacterSet, u"In the UNICODE mode"},
            LoopSiteRow{"HistoryDelete", LoopSite::kHistoryDelete, u"This will delete connection history"},
            LoopSiteRow{"HistoryDeleteFailed", LoopSite::kHistoryDeleteFailed, u"An error occured during deleting"},
            LoopSiteRow{"UpdatesCancel", LoopSite::kUpdatesCancel, u"Do you want to cancel the software update?"},
            LoopSiteRow{"UpdatesNothingThere", LoopSite::kUpdatesNothingThere, u"No update available."},
            LoopSiteRow{"UpdatesInstall", LoopSite::kUpdatesInstall, u"New version of the product is downloaded"},
            LoopSiteRow{"PinCancel", LoopSite::kPinCancel, u"If you do not enter your PIN code"},
            LoopSiteRow{"PukCancel", LoopSite::kPukCancel, u"If you do not enter your PUK code"},
            LoopSiteRow{"PhoneBookEntryRefusedCharacter", LoopSite::kPhoneBookEntryRefusedCharacter,
                        u"A name cannot hold the character \""}),
        testing::Values(EndRoute::kSilentExit, EndRoute::kEndOfSession)),
    [](const testing::TestParamInfo<std::tuple<LoopSiteRow, EndRoute>>& info) {
      return std::string(std::get<0>(info.param).label) +
             (std::get<1>(info.param) == EndRoute::kSilentExit ? "_SilentExit" : "_EndOfSession");
    });

}  // namespace

namespace {

// ---- Keys go where they went before a box ----------------------------------------------------------

// A box a window opens closes: the window is active again and the control
// that had the focus has it again, so what the person types next arrives.
TEST_F(MainWindowDialogsTest, AfterThePinDialogsCancelQuestionTypedDigitsReachThePinEdit) {
  Post(WM_APP_PIN_REQUIRED);
  CDlgBase* pin = main->GetChildDialog(IDD_PIN_DIALOG);
  ASSERT_NE(pin, nullptr);
  HWND edit = ::GetDlgItem(pin->m_hWnd, 1027);
  // The starting point must be right: if the focus were elsewhere before the box, finding it there
  // afterwards would say nothing about its return.
  ASSERT_EQ(::GetFocus(), edit) << "the PIN dialog opens ready for the PIN";
  // Cancel refuses to give up the PIN entry, so the dialog stays open and goes on being used.
  driver.AnswerNextMessageBox(IDCANCEL);
  ::PostMessageW(pin->m_hWnd, WM_COMMAND, IDCANCEL, 0);  // Escape
  driver.PumpUntilIdle();
  ASSERT_EQ(driver.backend().MessageBoxes().size(), 1u) << "the question came";
  EXPECT_TRUE(pin->IsWindowVisible());
  EXPECT_EQ(::GetActiveWindow(), pin->m_hWnd);
  EXPECT_EQ(::GetFocus(), edit);
  // The digits go to whatever has the focus and not to the edit directly, as a keyboard would send
  // them. They arrive in the edit only if the focus has really returned.
  for (char16_t digit : std::u16string(u"12")) ::PostMessageW(::GetFocus(), WM_CHAR, digit, 0);
  driver.PumpUntilIdle();
  WCHAR typed[16] = {};
  ::GetWindowTextW(edit, typed, 16);
  EXPECT_EQ(std::u16string(typed), u"12");
}

TEST_F(MainWindowDialogsTest, AfterTheExitQuestionIsRefusedTheMainWindowsControlHasTheFocusAgain) {
  Registered(1, ConnectionStateConnected);
  Post(WM_APP_REFRESH_STATUS);
  ::SetFocus(::GetDlgItem(hwnd, IDC_CONNECT));
  // The refusal keeps the program running, so the window has to be as usable as before the
  // question.
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.ChooseMenuCommand(hwnd, IDM_EXIT));
  ASSERT_EQ(driver.backend().MessageBoxes().size(), 1u);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(::GetActiveWindow(), hwnd);
  // The window being active is not enough: without the focus on the control, keys would go to the
  // window itself and do nothing.
  EXPECT_EQ(::GetFocus(), ::GetDlgItem(hwnd, IDC_CONNECT)) << "Space presses Connect again";
}

}  // namespace
