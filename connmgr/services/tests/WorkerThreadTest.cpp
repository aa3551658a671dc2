/*
 * Checks CWorkerThread against FakeCx, a fake device library that records calls and returns
 * prepared results. A test prepares the fake, then fires a library event or posts a request to its
 * own thread; PumpQueued handles it there, and the worker updates CachedCorvex and posts to a
 * message-only window, whose procedure stores a Posted entry and frees the record. Time is
 * virtual, so timers fire only when RunFor advances it. Fakes and window must be in place before
 * InitInstance. RunsOnAThreadOfItsOwnUntilStopped alone starts real threads, in real time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/UssdApi.h"
#include "connmgr/services/WorkerThread.h"
#include "connmgr/services/tests/FakeCx.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"

namespace {

// One message the worker posted to the main window, with what its record held.
struct Posted {
  UINT message;
  WPARAM wParam;
  // For a message that carried a record this is the address of freed memory; only plain numbers,
  // such as the detail of an error, may be read from it.
  LPARAM lParam;
  std::u16string text;  // APN of a profile, text of an SMS or USSD answer
  INT index = 0;        // index of a phone-book entry
};

// Null outside a test, which sends every message to the default handling.
std::vector<Posted>* g_posted = nullptr;

// The main window: records every message and frees the records it owns.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // System messages are below WM_APP and would spoil the counts.
  if (message < WM_APP || g_posted == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  Posted p{message, wParam, lParam, {}, 0};
  // A profile message may come with lParam 0 and then owns nothing.
  if (message == WM_APP_PROFILE && lParam != 0) {
    std::unique_ptr<CProfile> profile(reinterpret_cast<CProfile*>(lParam));
    p.text = profile->GetApn().View();
  } else if (message == WM_APP_SMS_EVENT && wParam == SMS_EVENT_CLASS0) {
    std::unique_ptr<CxPhysicalSmsMessage> sms(reinterpret_cast<CxPhysicalSmsMessage*>(lParam));
    p.text = CxFieldText(sms->text);
  } else if (message == WM_APP_PHONEBOOK_EVENT && wParam != 2) {
    // Code 2 is left out above: such an event is recorded without treating lParam as an entry.
    std::unique_ptr<CxSimPhonebookEntry> entry(reinterpret_cast<CxSimPhonebookEntry*>(lParam));
    p.index = entry->index;
  } else if (message == WM_APP_USSD_RESPONSE) {
    // Copied first, because the next call releases the buffer.
    p.text = reinterpret_cast<LPWSTR>(lParam);
    FreePostedText(reinterpret_cast<LPWSTR>(lParam), false);
  }
  g_posted->push_back(p);
  return 0;
}

// What the fake plug-in answers when asked for support; SetUp puts it back to 1 for each test.
int g_ussdSupported = 1;
WORD g_ussdLanguage = 0;
std::u16string g_ussdApplication;
// The table is filled by position, so the order of the functions must follow the members of
// UssdApi. This first one keeps its arguments for the language test at the end.
const UssdApi kUssd = {[](WORD language, const WCHAR* application) {
                         g_ussdLanguage = language;
                         g_ussdApplication = application;
                         return 0;
                       },
                       [] { return 0; },
                       [](const WCHAR*, BOOL* supported) {
                         *supported = g_ussdSupported;
                         return 0;
                       },
                       nullptr, nullptr};

class Worker : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Virtual time and the fake libraries have to be installed before the worker is built, because
    // InitInstance calls the library at once.
    platform::time::UseVirtualTime();
    fake().Reset();
    FakeCx::Install();
    SetUssdApiForTests(&kUssd);
    g_ussdSupported = 1;
    g_posted = &posted_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainWindowProc;
    wc.lpszClassName = u"WorkerTestMainWindow";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"WorkerTestMainWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    CSettings::GetInstance().Load(u"");
    CachedCorvex::GetInstance().Reset();
    CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
      // With the flag off, the first device event opens the unreliable period. Tests that want a
      // reading to be taken as it is set the flag to TRUE first.
      d.deviceStateReliable = FALSE;
      d.suspended = FALSE;
      d.scanList.clear();
    });
    // Takes the place of the question box: the text is kept and answer_ is returned, where true
    // means Yes.
    worker_ = std::make_unique<CWorkerThread>(window_, nullptr, [this](const CString& question) {
      questions_.push_back(std::u16string(question.View()));
      return answer_;
    });
    ASSERT_TRUE(worker_->InitInstance());
    // Start-up posts messages of its own; they are delivered and dropped here, so counts in the
    // tests begin at zero.
    Pump();
    posted_.clear();
  }
  void TearDown() override {
    worker_->ExitInstance();
    Pump();  // hands the main window what was posted, so its records are freed
    worker_.reset();
    DestroyWindow(window_);
    UnregisterClassW(u"WorkerTestMainWindow", nullptr);
    g_posted = nullptr;
    // Checked after the worker is gone, so blocks it gives back at its very end still count as
    // returned. The fake API may be removed only after this.
    EXPECT_EQ(fake().LiveBlocks(), 0u) << "blocks of the library not given back";
    SetUssdApiForTests(nullptr);
    SetCxApi(nullptr);
    platform::time::UseRealTime();
    ServicesTest::TearDown();
  }

  static FakeCx& fake() { return FakeCx::Instance(); }
  void Pump() { worker_->PumpQueued(); }
  // Runs the worker's loop through ms of virtual time, one second at a time.
  void RunFor(platform::time::Ms ms) {
    // Steps of one second with a pump between them let a one-second timer fire once per step; a
    // single long jump could merge its ticks. A time that is no whole second is rounded up: 1500
    // runs as 2000.
    for (platform::time::Ms done = 0; done < ms; done += 1000) {
      platform::time::Advance(1000);
      now_ += 1;
      Pump();
    }
  }
  void Event(DWORD event, UINT_PTR parameter = 0) {
    // Calls the callback the worker registered. It is null after ExitInstance, so events can be
    // fired only while the worker is initialised.
    fake().events(event, parameter);
    Pump();
  }
  void Request(UINT message, WPARAM wParam, LPARAM lParam) {
    // A record whose address is passed here belongs to the worker from then on; the tests do not
    // free it. A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_TRUE(PostMessageW(nullptr, message, wParam, lParam));  // to this thread
    Pump();
  }
  int Count(UINT message, WPARAM wParam) const {
    int n = 0;
    // Each comparison adds 1 or 0.
    for (const auto& p : posted_) n += p.message == message && p.wParam == wParam;
    return n;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& p : posted_) n += p.message == message;
    return n;
  }
  std::vector<Posted> Errors() const {
    std::vector<Posted> out;
    for (const auto& p : posted_) {
      if (p.message == WM_APP_ERROR) out.push_back(p);
    }
    return out;
  }
  CachedCorvexData Cache() const { return CachedCorvex::GetInstance().Read(); }
  // A device that is present and initialised, with the reliable flag set.
  void BringUpDevice() {
    fake().present = TRUE;
    fake().deviceState = DeviceStateInitialized;
    // With the flag set, the event goes straight to the initialisation and opens no unreliable
    // period. What that posts is cleared, so the calling test counts only its own messages.
    CachedCorvex::GetInstance().SetDeviceStateReliable(TRUE);
    Event(EventDeviceStateChanged);
    posted_.clear();
  }

  HWND window_ = nullptr;
  std::unique_ptr<CWorkerThread> worker_;
  std::vector<Posted> posted_;
  std::vector<std::u16string> questions_;
  // Yes unless a test changes it.
  bool answer_ = true;
};

TEST_F(Worker, StartAndEndDriveTheLibrary) {
  EXPECT_EQ(fake().Calls(), "Initialize SetRasEntryName");
  EXPECT_NE(fake().events, nullptr);
  // A position in the call record: Calls(mark) lists only what was called after this point.
  std::size_t mark = fake().calls.size();
  worker_->ExitInstance();
  // The callbacks are withdrawn before the library shuts down, so no event can reach a worker that
  // is ending.
  EXPECT_EQ(fake().Calls(mark), "SetCallbacks Shutdown");
  EXPECT_EQ(fake().events, nullptr);
  // TearDown ends the worker once more, so it has to be running again.
  ASSERT_TRUE(worker_->InitInstance());
}

TEST_F(Worker, RunsOnAThreadOfItsOwnUntilStopped) {
  // The fixture's worker steps aside, so only one worker at a time uses the fake library.
  worker_->ExitInstance();
  // The threads below run and wait by themselves; nobody would advance a virtual clock for them.
  platform::time::UseRealTime();
  for (int round = 0; round < 20; ++round) {
    CWorkerThread thread(window_, nullptr, nullptr);
    ASSERT_TRUE(thread.Start());
    EXPECT_NE(thread.GetThreadId(), 0u);
    thread.Stop();  // returns only once the thread ended: WM_QUIT always finds its queue
  }
  // Each start has its end: 20 rounds plus the fixture's own worker give 21 of both.
  EXPECT_EQ(fake().CallCount("Initialize"), fake().CallCount("Shutdown"));
  platform::time::UseVirtualTime();
  ASSERT_TRUE(worker_->InitInstance());
}

TEST_F(Worker, InitializeResultIsLogged) {
  worker_->ExitInstance();
  // Results are set by function name. A failed Initialize is only logged: InitInstance still
  // returns true and the worker goes on.
  fake().results["Initialize"] = CxMakeLibraryError(CX_E_NOT_INITIALIZED);
  test::LogCapture log;
  ASSERT_TRUE(worker_->InitInstance());
  EXPECT_NE(log.Text().find("Dv: CxInitialize finished with 0x84000001"), std::string::npos) << log.Text();
}

TEST_F(Worker, ADeviceStateRightAfterStartUpOpensAnUnreliablePeriod) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateNotFound;
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.deviceState = DeviceStateNotFound; });
  // Three things meet here: the reliable flag is off, the device is present, and both the cache
  // and the library say NotFound.
  Event(EventDeviceStateChanged);
  EXPECT_EQ(Cache().deviceState, DeviceStateSearching) << "forced from NotFound while present";
  EXPECT_TRUE(worker_->IsUnreliablePeriod());

  // NotFound readings during the period leave the cache alone.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.diagnostics.imsi = u"kept"; });
  // Five more checks read NotFound. Without the period each of them would count as a lost device
  // and wipe the diagnostics, the IMSI included.
  RunFor(5000);
  EXPECT_EQ(Cache().deviceState, DeviceStateSearching);
  EXPECT_EQ(Cache().diagnostics.imsi, CString(u"kept")) << "no reset during the period";

  // An Initialized reading ends the period early, at the next check, and the normal initialisation
  // follows.
  fake().deviceState = DeviceStateInitialized;
  RunFor(1000);
  EXPECT_FALSE(worker_->IsUnreliablePeriod());
  EXPECT_EQ(Cache().deviceState, DeviceStateInitialized);
  EXPECT_EQ(Count(WM_APP_SIM_READY), 1);
}

TEST_F(Worker, ThePeriodEndsAfterTwentySecondsWithoutRegistration) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateFound;
  // With this failure the device never reaches Initialized, so only the time limit can end the
  // period.
  fake().results["InitDevice"] = CxMakeLibraryError(CX_E_ANSWER_TIMEOUT);
  Event(EventDeviceStateChanged);
  ASSERT_TRUE(worker_->IsUnreliablePeriod());
  // The limit is not yet passed at exactly 20 seconds; the checks in the next two seconds end the
  // period.
  RunFor(20000);
  EXPECT_TRUE(worker_->IsUnreliablePeriod());
  EXPECT_EQ(Cache().deviceState, DeviceStateSearching) << "the cache waits while the period runs";
  RunFor(2000);
  EXPECT_FALSE(worker_->IsUnreliablePeriod());
  EXPECT_TRUE(Cache().deviceStateReliable);
  EXPECT_EQ(Cache().deviceState, kDeviceStateInitFailed) << "the check after the period stores what it finds";
  int inits = fake().CallCount("InitDevice");
  // If the check timer were still running, each second would try InitDevice again and raise the
  // count.
  RunFor(5000);
  EXPECT_EQ(fake().CallCount("InitDevice"), inits) << "the check timer is gone";
}

TEST_F(Worker, ARegistrationEndsThePeriod) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateFound;
  fake().results["InitDevice"] = CxMakeLibraryError(CX_E_ANSWER_TIMEOUT);
  Event(EventDeviceStateChanged);
  // Far below the limit of twenty seconds, so the end seen below comes from the registration.
  RunFor(3000);
  ASSERT_TRUE(worker_->IsUnreliablePeriod());
  fake().csState = 1;
  Event(EventCsNetworkStateChanged);
  // The event alone is not expected to end the period; the next check of the timer does.
  RunFor(1000);
  EXPECT_FALSE(worker_->IsUnreliablePeriod()) << "registered: the state can be trusted";
  EXPECT_TRUE(Cache().deviceStateReliable);
}

TEST_F(Worker, NotFoundWhileSuspendedCountsAsSearching) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateNotFound;
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    // Set so that no unreliable period opens: that would also give Searching and hide the effect
    // of the suspended flag.
    d.deviceStateReliable = TRUE;
    d.suspended = TRUE;
    d.diagnostics.imsi = u"kept";
  });
  Event(EventDeviceStateChanged);
  EXPECT_EQ(Cache().deviceState, DeviceStateSearching);
  EXPECT_TRUE(Cache().deviceWasAbsent);
  EXPECT_EQ(Cache().diagnostics.imsi, CString(u"kept")) << "no reset for a PC in standby";
  EXPECT_EQ(Count(WM_APP_DEVICE_NOT_READY), 1);

  // The library's answer is unchanged; only the flag differs, and the same NotFound now counts as
  // a lost device.
  CachedCorvex::GetInstance().SetSuspended(FALSE);
  Event(EventDeviceStateChanged);
  EXPECT_EQ(Cache().deviceState, DeviceStateNotFound);
  EXPECT_TRUE(Cache().diagnostics.imsi.IsEmpty()) << "a device gone for good resets the cache";
}

TEST_F(Worker, WithoutADeviceTheRefusalOfThePortIsReadAndSurvivesTheReset) {
  fake().present = TRUE;
  fake().portDenied = TRUE;
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.deviceStateReliable = TRUE; });
  // Both states mean that no device is usable. NotFound also resets the cache, so the refusal has
  // to be in the cache after that reset.
  for (INT state : {DeviceStateSearching, DeviceStateNotFound}) {
    fake().deviceState = state;
    Event(EventDeviceStateChanged);
    EXPECT_EQ(Cache().deviceState, state);
    EXPECT_TRUE(Cache().portAccessDenied) << "device state " << state;
  }
  fake().portDenied = FALSE;
  Event(EventDeviceStateChanged);
  EXPECT_FALSE(Cache().portAccessDenied) << "the card went";
  fake().portDenied = TRUE;
  Event(EventDeviceStateChanged);
  // portDenied is still TRUE, so the flag falls because of the found device and not because the
  // fake answers differently.
  fake().deviceState = DeviceStateFound;
  Event(EventDeviceStateChanged);
  EXPECT_FALSE(Cache().portAccessDenied) << "a found device's port opened";
}

TEST_F(Worker, FirmwareOfTheWrongKindEndsThePeriodAndIsShownOnce) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateFound;
  fake().results["InitDevice"] = CxMakeLibraryError(CX_E_UNSUPPORTED_FIRMWARE);
  Event(EventDeviceStateChanged);  // opens the period
  RunFor(1000);                    // the check timer runs the initialisation
  ASSERT_EQ(Errors().size(), 1u);
  // The code of the failure travels in wParam.
  EXPECT_EQ(static_cast<DWORD>(Errors()[0].wParam), 0x84000020u);
  EXPECT_FALSE(worker_->IsUnreliablePeriod());
  EXPECT_EQ(Cache().deviceState, kDeviceStateInitFailed);
  EXPECT_TRUE(Cache().deviceStateReliable);
  // Goes past the twenty-second limit as well, to show that neither the check timer nor the end of
  // a period reports the error again.
  RunFor(25000);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(Worker, InitializedSequence) {
  fake().present = TRUE;
  fake().deviceState = DeviceStateInitialized;
  // An empty stored value makes any home network count as a change, which the single
  // WM_APP_HOME_NETWORK_CHANGED below depends on.
  CSettings::GetInstance().SetLastMccMnc(u"");
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    d.deviceStateReliable = TRUE;
    d.deviceWasAbsent = TRUE;
  });
  std::size_t mark = fake().calls.size();
  Event(EventDeviceStateChanged);
  // Compares the whole sequence, so a library call that is added, dropped or moved fails here, and
  // the list has to change together with the worker.
  EXPECT_EQ(fake().Calls(mark),
            "GetDeviceState IsDevicePresent IsSmartAntennaSupported IsSoftwareLedSupported "
            "GetNetworkSelectionMode GetCardInfo IsTechnologySelectionSupported GetTechnologySelectionMode "
            "IsRemovable IsPinPukRetryCountersSupported IsWcdmaSignalStrengthSupported GetPinPukRetryCounters "
            "GetPinPukState GetImsiNumber GetPinMode");
  CachedCorvexData d = Cache();
  EXPECT_EQ(d.deviceState, DeviceStateInitialized);
  EXPECT_TRUE(d.removalWarningPending);
  EXPECT_TRUE(d.cardInfo.has_value());
  EXPECT_EQ(d.pinRetries, 3);
  EXPECT_EQ(d.diagnostics.imsi, CString(u"262011234567890"));
  // The first six digits of the IMSI 262011234567890.
  EXPECT_EQ(CSettings::GetInstance().GetLastMccMnc(), CString(u"262011"));
  EXPECT_EQ(Count(WM_APP_HOME_NETWORK_CHANGED), 1);
  EXPECT_EQ(Count(WM_APP_SIM_READY), 1);
  EXPECT_EQ(Count(WM_APP_PROFILE), 1);
  EXPECT_EQ(Count(WM_APP_SET_PIN_MODE, 0), 1);
  EXPECT_EQ(Count(WM_APP_DIAGNOSTICS, DIAGNOSTICS_AFTER_DEVICE_CHECK), 1);
  EXPECT_EQ(Count(WM_APP_REFRESH_STATUS), 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Worker, PinAndPukStatesAfterInitialisation) {
  struct Row {
    const char* label;
    INT state;
    // A failure here takes the place of the state: the rows for a missing SIM get their meaning
    // from CME error 10, not from state 0.
    HRESULT stateResult;
    BOOL showMissingSim;
    UINT expected;  // 0: none
    size_t errors;
  } rows[] = {
      {"PIN", 2, S_OK, TRUE, WM_APP_PIN_REQUIRED, 0},
      {"PUK", 3, S_OK, TRUE, WM_APP_PUK_REQUIRED, 0},
      {"locked device", 7, S_OK, TRUE, 0, 1},
      {"SIM missing shown", 0, CxMakeCmeError(10), TRUE, 0, 1},
      {"SIM missing not shown", 0, CxMakeCmeError(10), FALSE, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    posted_.clear();
    fake().pinPukState = r.state;
    fake().results["GetPinPukState"] = r.stateResult;
    // The settings are loaded again for each row from a small INI text, so no row inherits the
    // choice of the one before.
    CSettings::GetInstance().Load(u"", CIniHelper(CString(u"[Application]\nShowMissingSimDialog=") +
                                                  (r.showMissingSim ? u"true" : u"false")));
    BringUpDevice();
    // BringUpDevice has cleared its own messages. This second event runs the check again, and the
    // counts below see its messages alone.
    Event(EventDeviceStateChanged);
    if (r.expected != 0) {
      EXPECT_EQ(Count(r.expected), 1);
    }
    EXPECT_EQ(Errors().size(), r.errors);
    if (r.state == 7) {
      // The query itself succeeded for the locked device, so the error carries no code.
      EXPECT_EQ(Errors()[0].wParam, 0u);
    }
    EXPECT_EQ(Count(WM_APP_SIM_READY), 0);
    // The cache notes the missing SIM in both of the last rows; the setting decides only whether
    // an error is posted.
    EXPECT_EQ(Cache().simMissing, r.stateResult == CxMakeCmeError(10));
  }
}

TEST_F(Worker, EventRecordsGoBackToTheLibrary) {
  CxPhysicalSmsMessage sms;
  std::memset(&sms, 0, sizeof sms);
  CxTextOut(sms.text, 161, u"flash");
  CxSmsStatusReport report{};
  CxUssdResult ussdMore{};
  // State 1 marks a result that expects a further answer. Its block has to go back to the library
  // although nothing is shown.
  ussdMore.state = 1;
  CxTextOut(ussdMore.text, 257, u"menu");
  CxUssdResult ussdDone{};
  CxTextOut(ussdDone.text, 257, u"Balance 5 EUR");

  // Hand gives out a block that counts in LiveBlocks until the worker returns it.
  Event(EventTemporaryPhysicalSmsMessageArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&sms, sizeof sms)));
  ASSERT_EQ(Count(WM_APP_SMS_EVENT, SMS_EVENT_CLASS0), 1);
  Event(EventSmsStatusReportArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&report, sizeof report)));
  Event(EventUssdResultArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&ussdMore, sizeof ussdMore)));
  EXPECT_EQ(Count(WM_APP_USSD_RESPONSE), 0) << "a result that wants more is not shown";
  Event(EventUssdResultArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&ussdDone, sizeof ussdDone)));
  ASSERT_EQ(Count(WM_APP_USSD_RESPONSE), 1);
  // From here the plug-in reports no support, so the same result that was shown before is dropped
  // and the count stays at 1.
  g_ussdSupported = 0;
  Event(EventUssdResultArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&ussdDone, sizeof ussdDone)));
  EXPECT_EQ(Count(WM_APP_USSD_RESPONSE), 1);
  EXPECT_EQ(fake().LiveBlocks(), 0u);
  for (const auto& p : posted_) {
    if (p.message == WM_APP_SMS_EVENT) {
      EXPECT_EQ(p.text, u"flash");
    }
    if (p.message == WM_APP_USSD_RESPONSE) {
      EXPECT_EQ(p.text, u"Balance 5 EUR");
    }
  }
  // The five events are one SMS, one status report and three USSD results, among them the two that
  // were not shown.
  EXPECT_EQ(Count(WM_APP_REFRESH_STATUS), 5) << "every event ends with a refresh";
}

TEST_F(Worker, RecordsPostedToAClosedWindowAreFreed) {
  CxPhysicalSmsMessage sms;
  std::memset(&sms, 0, sizeof sms);
  // Posting to a destroyed window fails, so the worker keeps the ownership of each record and must
  // free it itself.
  DestroyWindow(window_);
  Event(EventTemporaryPhysicalSmsMessageArrived, reinterpret_cast<UINT_PTR>(fake().Hand(&sms, sizeof sms)));
  BringUpDevice();  // posts a profile copy
  // Nothing to see: the sanitizer build finds a leak if the records stay.
  window_ = CreateWindowExW(0, u"WorkerTestMainWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST_F(Worker, ErrorCallback) {
  fake().errors(ErrorTypeNdis, CxMakeConnectionError(3), 0);
  Pump();
  ASSERT_EQ(Errors().size(), 1u);
  // The connection errors keep their number in the low part: 3 gives 0x84040003.
  EXPECT_EQ(static_cast<DWORD>(Errors()[0].lParam), 0x84040003u) << "the code is also the detail";

  posted_.clear();
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) {
    // Both values are needed for the silence below: the device has such an antenna and it is still
    // pushed in.
    d.smartAntennaSupported = TRUE;
    d.antennaPulledOut = FALSE;
  });
  // Only the error message is held back for this code. The refresh and the connection message
  // still go out, so the window learns that the attempt ended.
  fake().errors(ErrorTypeRas, HRESULT_FROM_WIN32(678), 0);
  Pump();
  EXPECT_EQ(Count(WM_APP_REFRESH_STATUS), 1);
  EXPECT_EQ(Count(WM_APP_CONNECTION), 1);
  EXPECT_TRUE(Errors().empty()) << "not while the antenna is pushed in";
}

TEST_F(Worker, RadioIsPolledOnlyWithinThirtySecondsOfANetworkChange) {
  BringUpDevice();
  fake().radioState = 2;
  // This event opens the thirty seconds of polling.
  Event(EventCellRadioSwitched);
  RunFor(1000);
  EXPECT_EQ(Cache().radioState, 2);
  int polls = fake().CallCount("GetCurrentRadioState");
  RunFor(40000);
  int later = fake().CallCount("GetCurrentRadioState");
  // One poll per second for 40 seconds would give 40. An upper bound is enough, because part of
  // the thirty seconds has passed before counting starts.
  EXPECT_LE(later - polls, 30);
  std::size_t mark = fake().calls.size();
  RunFor(5000);
  EXPECT_EQ(fake().Calls(mark).find("GetCurrentRadioState"), std::string::npos);
}

TEST_F(Worker, ConnectArguments) {
  struct Row {
    const char* label;
    const char16_t* user;
    const char16_t* password;
    bool userNameSupported;
    bool apnInDevice;
    // Null and empty are different arguments: the second row passes an empty password, while the
    // third passes null for both credentials.
    bool userNull, passwordNull, apnNull;
    // TRUE in the rows where a user name and a non-empty password are both handed over; an empty
    // password alone turns it off.
    BOOL authenticate;
  } rows[] = {
      {"both credentials", u"u", u"p", true, false, false, false, false, TRUE},
      {"empty password", u"u", u"", true, false, false, false, false, FALSE},
      {"user names not supported", u"u", u"p", false, false, true, true, false, FALSE},
      {"APN kept in the device", u"u", u"p", true, true, false, false, true, TRUE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    CSettings::GetInstance().Load(u"", CIniHelper(CString(u"[Application]\nUserNamePasswordSupported=") +
                                                  (r.userNameSupported ? u"true" : u"false")));
    CachedCorvex::GetInstance().Write([&r](CachedCorvexData& d) {
      d.profile = CProfile(0, r.user, r.password, u"web.apn");
      d.cardInfo.emplace();
      // Family 7 together with the capability 0x20 makes the worker leave the APN out. The other
      // rows have neither.
      d.cardInfo->Family = r.apnInDevice ? 7 : 1;
      d.cardInfo->cardDriverCapabilities = r.apnInDevice ? 0x20 : 0;
    });
    // lParam 1 connects and 0 disconnects.
    Request(WM_APP_CONNECTION, 0, 1);
    EXPECT_EQ(fake().connectUserNull, r.userNull);
    EXPECT_EQ(fake().connectPasswordNull, r.passwordNull);
    EXPECT_EQ(fake().connectApnNull, r.apnNull);
    EXPECT_EQ(fake().connectAuthenticate, r.authenticate);
    if (!r.apnNull) {
      EXPECT_EQ(fake().connectApn, u"web.apn");
    }
  }
  EXPECT_TRUE(Errors().empty());
  // Both calls now fail, so the two requests below give one error each, in the order of the
  // requests.
  fake().results["Connect"] = HRESULT_FROM_WIN32(633);
  fake().results["Disconnect"] = CxMakeLibraryError(CX_E_NOT_CONNECTED);
  Request(WM_APP_CONNECTION, 0, 1);
  Request(WM_APP_CONNECTION, 0, 0);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(static_cast<DWORD>(Errors()[0].lParam), static_cast<DWORD>(HRESULT_FROM_WIN32(633)));
  EXPECT_EQ(Errors()[1].lParam, 0) << "a disconnect failure has no detail";
}

TEST_F(Worker, PinEntries) {
  struct Row {
    const char* label;
    UINT request;
    HRESULT result;
    // Given to the fake before the request, because the worker asks for the state again after the
    // entry and chooses its next message from that.
    INT stateAfter;
    // Code 12 for a PIN gives no error, as the request for the PUK already tells the user. For a
    // PUK the same code is an error like any other.
    size_t errors;
    UINT follow;
  } rows[] = {
      {"right PIN", WM_APP_ENTER_PIN, S_OK, 1, 0, WM_APP_SIM_READY},
      {"wrong PIN", WM_APP_ENTER_PIN, CxMakeCmeError(16), 2, 1, WM_APP_PIN_REQUIRED},
      {"last wrong PIN", WM_APP_ENTER_PIN, CxMakeCmeError(12), 3, 0, WM_APP_PUK_REQUIRED},
      {"wrong PUK", WM_APP_ENTER_PUK, CxMakeCmeError(16), 3, 1, WM_APP_PUK_REQUIRED},
      {"PUK failing with 12 is shown", WM_APP_ENTER_PUK, CxMakeCmeError(12), 3, 1, WM_APP_PUK_REQUIRED},
      {"right PUK", WM_APP_ENTER_PUK, S_OK, 1, 0, WM_APP_SIM_READY},
  };
  // Captures all rows, so the search at the end covers accepted as well as refused entries.
  test::LogCapture log;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    posted_.clear();
    // A failure set for the row before must not act on this one.
    fake().results.clear();
    fake().results[r.request == WM_APP_ENTER_PIN ? "EnterPinCode" : "EnterPukCode"] = r.result;
    fake().pinPukState = r.stateAfter;
    if (r.request == WM_APP_ENTER_PIN) {
      Request(WM_APP_ENTER_PIN, 0, reinterpret_cast<LPARAM>(AllocPostedText(u"4711")));
      EXPECT_EQ(fake().lastPin, u"4711");
    } else {
      // The PUK goes in wParam and the new PIN in lParam. Each is a buffer of its own that passes
      // to the worker.
      Request(WM_APP_ENTER_PUK, reinterpret_cast<WPARAM>(AllocPostedText(u"12345678")),
              reinterpret_cast<LPARAM>(AllocPostedText(u"4711")));
      EXPECT_EQ(fake().lastPuk, u"12345678");
    }
    EXPECT_EQ(Errors().size(), r.errors);
    if (r.request == WM_APP_ENTER_PUK && r.errors == 1) {
      EXPECT_EQ(static_cast<DWORD>(Errors()[0].lParam), static_cast<DWORD>(r.result)) << "a PUK failure carries its code";
    }
    EXPECT_EQ(Count(r.follow), 1);
  }
  EXPECT_EQ(log.Text().find("4711"), std::string::npos) << "PIN texts never reach the log";
  EXPECT_EQ(log.Text().find("12345678"), std::string::npos);
}

TEST(PostedText, SecretsAreWipedAndTextsPadded) {
  LPWSTR pin = AllocPostedText(u"4711");
  WipeText(pin);
  // WipeText clears the characters but keeps the buffer, so it can still be read here; after
  // FreePostedText it could not.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pin[i], 0);
  FreePostedText(pin, true);
  LPWSTR answer = AllocPostedText(u"ok", 256);
  EXPECT_EQ(std::u16string(answer), u"ok");
  // The text takes two characters, but the buffer reaches at least to index 256 and is zero there,
  // so a reader may rely on the full length.
  EXPECT_EQ(answer[256], 0);
  FreePostedText(answer, false);
  FreePostedText(nullptr, true);
}

TEST_F(Worker, ProfileWithARefusedApn) {
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.profile = CProfile(0, u"", u"", u"old.apn"); });
  // Only the APN is refused. The user name and password of the same profile are still taken, so
  // the cache ends up with a mix of new and old.
  fake().results["SetApn"] = CxMakeCmeError(25);
  Request(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(new CProfile(1, u"user", u"secret", u"new.apn")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].lParam, 1) << "detail 1: the APN was refused";
  CProfile cached = CachedCorvex::GetInstance().GetProfile();
  EXPECT_EQ(cached.GetApn(), CString(u"old.apn"));
  EXPECT_EQ(cached.GetUserName(), CString(u"user"));
  CProfile stored;
  // Reads the profile back from storage, which shows that the password returns readable although
  // it is scrambled there.
  stored.LoadDefault();
  EXPECT_EQ(stored.GetUserPassword(), CString(u"secret")) << "persisted scrambled";
  // The window gets the resulting profile even after the refusal.
  EXPECT_EQ(Count(WM_APP_PROFILE), 1);

  fake().results.clear();
  Request(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(new CProfile(1, u"", u"", u"new.apn")));
  EXPECT_EQ(CachedCorvex::GetInstance().GetProfile().GetApn(), CString(u"new.apn"));
  // Still the one error from the first request.
  EXPECT_EQ(Errors().size(), 1u);
}

CxPhysicalSmsMessage* Outgoing(INT index, const char16_t* number, const char16_t* text) {
  CSmsMessages messages;
  // Ownership leaves with the raw pointer: the worker takes it over through Request, or the caller
  // has to wrap it again.
  return messages.CreateOutgoingMessage(number, text, SmsCodingGsm7bit, index).release();
}

TEST_F(Worker, SavingStoredMessages) {
  BringUpDevice();
  // The message is copied by value, and the temporary unique_ptr frees the original at the end of
  // the statement.
  CxPhysicalSmsMessage stored = *std::unique_ptr<CxPhysicalSmsMessage>(Outgoing(3, u"+4917", u"hello"));
  CachedCorvex::GetInstance().Write([&stored](CachedCorvexData& d) { d.sms.Add(stored); });

  // Code 0 sends. The worker compares number and text with the cached message of that index before
  // it decides whether to write.
  Request(WM_APP_SMS_REQUEST, 0, reinterpret_cast<LPARAM>(Outgoing(3, u"+4917", u"hello")));
  EXPECT_FALSE(fake().Called("WriteSmsMessage")) << "an unchanged message is sent as stored";
  EXPECT_EQ(fake().sentSms, std::vector<INT>{3});
  EXPECT_EQ(Count(WM_APP_SMS_EVENT, SMS_EVENT_SENT), 1);
  EXPECT_EQ(CachedCorvex::GetInstance().GetSmsMessages().FindByIndex(3)->status, 3);

  posted_.clear();
  // A changed text cannot be sent from the stored copy, so the worker deletes index 3, writes the
  // new message and sends that one.
  Request(WM_APP_SMS_REQUEST, 0, reinterpret_cast<LPARAM>(Outgoing(3, u"+4917", u"changed")));
  EXPECT_EQ(fake().deletedSms, std::vector<INT>{3});
  ASSERT_EQ(posted_.size() >= 3, true);
  std::vector<WPARAM> events;
  for (const auto& p : posted_) {
    if (p.message == WM_APP_SMS_EVENT) events.push_back(p.wParam);
  }
  EXPECT_EQ(events, (std::vector<WPARAM>{SMS_EVENT_DELETED, SMS_EVENT_STORED, SMS_EVENT_SENT}));
  CSmsMessages now = CachedCorvex::GetInstance().GetSmsMessages();
  // The library chooses the new index: the message moved from 3 to 5, and the cache has to follow.
  EXPECT_FALSE(now.FindByIndex(3));
  ASSERT_TRUE(now.FindByIndex(5));
  EXPECT_EQ(CxFieldText(now.FindByIndex(5)->text), u"changed");

  // A failing delete keeps the old message and frees the posted one.
  posted_.clear();
  fake().results["DeleteSmsMessage"] = CxMakeCmsError(321);
  Request(WM_APP_SMS_REQUEST, 1, reinterpret_cast<LPARAM>(Outgoing(5, u"+4917", u"again")));
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(CachedCorvex::GetInstance().GetSmsMessages().FindByIndex(5));
  // The one write is that of the changed message. The failed delete stopped this request before it
  // wrote, so no second copy exists.
  EXPECT_EQ(fake().CallCount("WriteSmsMessage"), 1);

  // Deleting names the message by its index.
  fake().results.clear();
  // Code 2 deletes and needs only the index, so number and text stay empty.
  Request(WM_APP_SMS_REQUEST, 2, reinterpret_cast<LPARAM>(Outgoing(5, u"", u"")));
  EXPECT_FALSE(CachedCorvex::GetInstance().GetSmsMessages().FindByIndex(5));
  Request(WM_APP_SMS_REQUEST, 2, reinterpret_cast<LPARAM>(Outgoing(5, u"", u"")));
  // The list holds 3, 5 and 5 again: the refused delete is not in it, and the repeated one was
  // passed on although the cache no longer had the message.
  EXPECT_EQ(fake().deletedSms.size(), 3u) << "the library decides whether the index exists";
  fake().results["WriteSmsMessage"] = CxMakeCmsError(322);
  // Index -1 stands for a message that is not stored yet, so there is nothing to delete first.
  Request(WM_APP_SMS_REQUEST, 0, reinterpret_cast<LPARAM>(Outgoing(-1, u"+49", u"new")));
  EXPECT_EQ(fake().sentSms.size(), 2u) << "nothing is sent after a failed write";
  // Code 7 names no request. The worker still owns the message, and only the sanitizer build would
  // show that it was kept.
  Request(WM_APP_SMS_REQUEST, 7, reinterpret_cast<LPARAM>(Outgoing(-1, u"+49", u"new")));
}

TEST_F(Worker, PhoneBookRequests) {
  auto entry = [](INT index) {
    // Allocated anew for each request, because the worker or the window procedure frees it.
    auto* e = new CxSimPhonebookEntry{};
    e->index = index;
    CxTextOut(e->number, 65, u"0301234");
    return reinterpret_cast<LPARAM>(e);
  };
  // Code 0 writes the entry and code 1, below, deletes it.
  Request(WM_APP_PHONEBOOK_REQUEST, 0, entry(4));
  ASSERT_EQ(Count(WM_APP_PHONEBOOK_EVENT, 0), 1);
  EXPECT_EQ(posted_.back().index, 4) << "the entry comes back with the answer";
  fake().results["WriteSimPhonebookEntry"] = CxMakeCmeError(20);
  Request(WM_APP_PHONEBOOK_REQUEST, 0, entry(5));
  // Still 1: the refused write answers with an error instead of an event.
  EXPECT_EQ(Count(WM_APP_PHONEBOOK_EVENT, 0), 1);
  EXPECT_EQ(Errors().size(), 1u) << "a refused write is shown and its entry freed";
  Request(WM_APP_PHONEBOOK_REQUEST, 1, entry(4));
  EXPECT_EQ(fake().deletedEntries, std::vector<INT>{4});
  Request(WM_APP_PHONEBOOK_REQUEST, 9, entry(4));
  // One answer for the accepted write and one for the delete; the unknown code 9 gives none.
  EXPECT_EQ(Count(WM_APP_PHONEBOOK_EVENT), 2);
}

TEST_F(Worker, ManualSelectionAsksAfterSixtySecondsWithoutRegistration) {
  BringUpDevice();
  // Builds a new record per call, since each request gives its record away.
  auto network = [] {
    auto* n = new CxNetworkInformation{};
    n->numeric = 26202;
    CxTextOut(n->longName, 33, u"Vodafone.de");
    return reinterpret_cast<LPARAM>(n);
  };
  Request(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, network());
  EXPECT_EQ(CSettings::GetInstance().GetLastSelectedNetworkName(), CString(u"Vodafone.de"));
  EXPECT_EQ(Cache().network.GetSelectionMode(), 1);
  RunFor(40000);
  Request(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, network());  // a second choice restarts the wait
  // 80 seconds after the first choice but only 40 after the second. Had the wait not been
  // restarted, the question would have come by now.
  RunFor(40000);
  EXPECT_TRUE(questions_.empty());
  posted_.clear();
  // Brings the wait since the second choice to 61 seconds, just past the limit.
  RunFor(21000);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].substr(0, 26), u"Could not register on the ");
  EXPECT_EQ(Count(WM_APP_NETWORK_SELECTION, REQUEST_MARKER), 1) << "Yes asks for automatic selection";
  RunFor(61000);
  EXPECT_EQ(questions_.size(), 1u) << "one shot";

  // No record means automatic selection, and the cached mode goes back from 1 to 0.
  Request(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, 0);
  EXPECT_EQ(Cache().network.GetSelectionMode(), 0);
  // Set before the choice, so the worker finds the device registered when the event comes and
  // drops the question.
  fake().csState = 1;
  Request(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, network());
  Event(EventCsNetworkStateChanged);
  RunFor(61000);
  EXPECT_EQ(questions_.size(), 1u) << "registered: no question";
}

TEST_F(Worker, ScanAndDiagnostics) {
  BringUpDevice();
  CxNetworkInformation a{}, b{};
  a.numeric = 26201;
  b.numeric = 26202;
  fake().scan = {a, b};
  Request(WM_APP_NETWORK_SCAN, REQUEST_MARKER, 0);
  EXPECT_EQ(Cache().scanList.size(), 2u);
  // The flag must be off again at the end, or the list would look as if a scan were still running.
  EXPECT_FALSE(Cache().scanBusy);
  EXPECT_EQ(Count(WM_APP_NETWORK_SCAN, REPLY_MARKER), 1);
  EXPECT_EQ(fake().LiveBlocks(), 0u);

  Request(WM_APP_DIAGNOSTICS, REQUEST_MARKER, 0);
  CDiagnostics diagnostics = Cache().diagnostics;
  EXPECT_EQ(diagnostics.driverVersion, CString(u"5.1.2.3"));
  EXPECT_EQ(diagnostics.ownNumbers, CString(u"+491701234567"));
  EXPECT_EQ(diagnostics.iccid, CString(u"8949000000000000001"));
  EXPECT_FALSE(diagnostics.busy);

  // A card whose drivers tell no version: nothing to show, rather than 0.0.0.0.
  fake().driverHigh = 0;
  fake().driverLow = 0;
  Request(WM_APP_DIAGNOSTICS, REQUEST_MARKER, 0);
  EXPECT_EQ(Cache().diagnostics.driverVersion, CString(u""));

  // Plays a request that is still running. The empty call list shows that the second one reaches
  // the library not even once.
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.diagnostics.busy = TRUE; });
  std::size_t mark = fake().calls.size();
  Request(WM_APP_DIAGNOSTICS, REQUEST_MARKER, 0);
  EXPECT_EQ(fake().Calls(mark), "") << "ignored while one runs";
}

TEST_F(Worker, StatisticsWhileConnected) {
  BringUpDevice();
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateConnected);
  fake().bytesSent = 1000;
  Request(WM_APP_STATISTICS, 0, 0);
  Request(WM_APP_STATISTICS, 0, 0);  // restarts the one timer
  // 4 GiB plus 4096 bytes: a counter of 32 bits would keep only 4096.
  fake().bytesSent = 0x1'0000'1000ULL;  // beyond 4 GiB: kept whole in memory
  RunFor(3000);
  EXPECT_EQ(Cache().statistics.GetBytesSent(), 0x1'0000'1000ULL);
  int reads = fake().CallCount("GetConnectionStatistics");
  // Each of the two requests reads once, and three seconds add three ticks. A second timer left
  // running would make it 2 + 6.
  EXPECT_EQ(reads, 2 + 3);
  CachedCorvex::GetInstance().SetConnectionState(ConnectionStateDisconnected);
  // The next tick finds the connection closed, clears the statistics and stops the timer without
  // another read, so the count stays at 5.
  RunFor(1000);
  EXPECT_EQ(Cache().statistics.GetStartTime(), 0);
  EXPECT_GE(Count(WM_APP_STATISTICS), 1);
  RunFor(3000);
  EXPECT_EQ(fake().CallCount("GetConnectionStatistics"), reads) << "the timer stopped itself";
  EXPECT_TRUE(std::filesystem::exists(HistoryFolder()));
}

TEST_F(Worker, SimStateReadsTheMessages) {
  BringUpDevice();
  CxPhysicalSmsMessage unread;
  std::memset(&unread, 0, sizeof unread);
  unread.index = 1;
  unread.type = CxSmsTypeDeliver;
  // The zeroed status together with the deliver type makes this an unread incoming message.
  fake().sms = {unread};
  Event(EventSimStateChanged);
  EXPECT_EQ(Cache().sms.All().size(), 1u);
  EXPECT_EQ(Count(WM_APP_SMS_EVENT, SMS_EVENT_ALL_READ), 1);
  EXPECT_EQ(Count(WM_APP_SMS_EVENT, SMS_EVENT_UNREAD_ARRIVED), 1);
  EXPECT_EQ(Cache().sms.GetServiceCentre(), CString(u"+491710760000"));
  // Here the parameter is a plain number and not a block, so nothing goes back to the library. The
  // message joins the one already cached.
  Event(EventPhysicalSmsMessageArrived, 1);
  EXPECT_EQ(Cache().sms.All().size(), 2u);
  // Without a ready SIM the cached messages are no longer valid: the list is emptied, and the
  // window is told with the same event as after a full read.
  fake().simState = SimStateUninitialized;
  Event(EventSimStateChanged);
  EXPECT_TRUE(Cache().sms.All().empty());
  EXPECT_EQ(Count(WM_APP_SMS_EVENT, SMS_EVENT_ALL_READ), 2);
}

TEST_F(Worker, UssdAndLedRequests) {
  Request(WM_APP_USSD_REQUEST, reinterpret_cast<WPARAM>(AllocPostedText(u"*100#")), 0);
  EXPECT_EQ(fake().ussdSent, u"*100#");
  // An empty text is not sent, so the count stays at 1, but its buffer belongs to the worker all
  // the same.
  Request(WM_APP_USSD_REQUEST, reinterpret_cast<WPARAM>(AllocPostedText(u"")), 0);
  EXPECT_EQ(fake().CallCount("SendUssd"), 1);
  Request(WM_APP_SET_LED, 1, 0);
  EXPECT_FALSE(fake().Called("SetSoftwareLedState")) << "no LED";
  CachedCorvex::GetInstance().Write([](CachedCorvexData& d) { d.softwareLedSupported = TRUE; });
  Request(WM_APP_SET_LED, 1, 0);
  // The LED is already on according to the cache, so the repeated request makes no call.
  Request(WM_APP_SET_LED, 1, 0);
  EXPECT_EQ(fake().CallCount("SetSoftwareLedState"), 1);
  EXPECT_TRUE(Cache().softwareLedOn);
}

// The plug-in is started in the user's interface language, whatever the
// program's own texts are in.
TEST_F(Worker, TheUssdPluginStartsInTheUsersLanguage) {
  WCHAR saved[256] = {};
  DWORD length = GetEnvironmentVariableW(u"LC_ALL", saved, 256);
  ASSERT_TRUE(SetEnvironmentVariableW(u"LC_ALL", u"nl_BE.UTF-8"));
  // The language is handed over when the plug-in starts, so the worker has to start again after
  // the variable has changed.
  worker_->ExitInstance();
  Pump();
  ASSERT_TRUE(worker_->InitInstance());
  Pump();
  // A length of 0 means the variable was not set, and 256 or more that it did not fit. In both
  // cases null removes it instead of restoring a wrong value.
  SetEnvironmentVariableW(u"LC_ALL", length > 0 && length < 256 ? saved : nullptr);
  // The Windows identifier for Dutch in Belgium: sublanguage 2 shifted left by ten bits, plus the
  // primary language 0x13.
  EXPECT_EQ(g_ussdLanguage, 0x0813);
  EXPECT_EQ(g_ussdApplication, u"Wanderhawk Connect");
}

}  // namespace
