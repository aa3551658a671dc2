// The program end to end: its main window and dialogs, the worker, the modem
// access library and the simulated modem on an in-memory line, with the
// simulated dial-up backend, all in virtual time. A card whose SIM asks for
// its PIN arrives, the user types the PIN, the modem registers, the user
// connects and disconnects, and the program ends.
//
// The worker runs on the test's thread: the main window's requests wait in
// the link's queue until the test hands them over, and every step that may
// reach the modem runs while the modem tests' driver lets virtual time pass
// for the library's waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/CxApiLibrary.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/services/WorkerThread.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "connmgr/ui/AppMain.h"
#include "connmgr/ui/DlgDiagnostics.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/DlgPin.h"
#include "modem/CxLibrary.h"
#include "modem/tests/DeviceTestSupport.h"
#include "platform/net/RasDial.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CListCtrl.h"
#include "platform/ui/framework/CWinApp.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace {

using GSM::testing_support::DriveDevice;
using GSM::testing_support::FakeCardLayer;
using GSM::testing_support::StartedCard;
using GSM::testing_support::UniqueLinkName;
using test::Narrow;

constexpr int kPinEdit = 1027;

// The worker as the program runs it, but on the test's thread.
class InlineWorkerLink : public CWorkerLink {
 public:
  bool Start(HWND mainWindow) override {
    worker_ = std::make_unique<CWorkerThread>(mainWindow, AfxGetInstanceHandle(), [](const CString&) { return false; });
    return true;
  }
  bool PostToWorker(UINT message, WPARAM wParam, LPARAM lParam) override {
    queue_.push_back(MSG{nullptr, message, wParam, lParam, 0, {}});
    return true;
  }
  // The worker handles what is queued before it ends, as its thread would
  // before its WM_QUIT.
  void Stop() override {
    RunQueued();
    if (started_) worker_->ExitInstance();
    started_ = false;
  }
  int GetInterfaceCount() const override { return 0; }

  BOOL InitWorker() {
    started_ = worker_->InitInstance() != FALSE;
    return started_;
  }
  // Hands the queued requests to the worker; false when there were none.
  bool RunQueued() {
    bool any = false;
    while (!queue_.empty()) {
      MSG msg = queue_.front();
      queue_.pop_front();
      any = true;
      if (!started_ || !worker_->HandleThreadMessage(msg)) FreePostedRecord(msg);
    }
    return any;
  }

 private:
  std::unique_ptr<CWorkerThread> worker_;
  std::deque<MSG> queue_;
  bool started_ = false;
};

class ProgramEndToEnd : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    platform::ui::RegisterControlClasses();
    CAppMain::RegisterMainWindowClass();
    CSettings::GetInstance().Load(
        u"", CIniHelper(CString(u"[Application]\n"
                                u"ForeignConnectionFriendlyMode=true\nAutoConnect=false\nRoamingAware=false\n"
                                u"BasicViewOnly=false\nSmsSupported=true\nCheckForUpdatesSupported=false\n"
                                u"UserNamePasswordSupported=true\nPinChangeSupported=true\n")));
    CachedCorvex::GetInstance().Reset();
    GSM::CxUseCardLayerForTesting(&card_);
    SetCxApi(&CxLibraryApi());
    // The library lives for the process: what it heard from an earlier test's modem counts.
    baseline_ = GSM::Library().device.BytesReceived();
    platform::net::SetRasBackend(backend_);
    SetWorkerLinkFactory([this] {
      auto link = std::make_unique<InlineWorkerLink>();
      link_ = link.get();
      return link;
    });
  }
  void TearDown() override {
    if (main_ != nullptr && ::IsWindow(hwnd_)) Exit();
    SetWorkerLinkFactory(nullptr);
    platform::net::SetRasBackend(nullptr);
    SetCxApi(nullptr);
    GSM::CxUseCardLayerForTesting(nullptr);
    ::UnregisterClassW(kMainWindowClass, nullptr);
    ServicesTest::TearDown();
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, GSM::Library().device, std::forward<Fn>(fn), baseline_);
  }
  // The worker's requests and the windows' messages until both are idle.
  void Settle() {
    Drive([this] {
      for (bool busy = true; busy;) {
        busy = link_->RunQueued();
        busy |= driver_.PumpUntilIdle() > 0;
      }
      return 0;
    });
  }
  // Settles, then lets virtual time pass in steps until `done` holds; at most
  // `limitMs` of it.
  bool RunUntil(const std::function<bool()>& done, int limitMs = 60000) {
    for (int waited = 0;; waited += 250) {
      Settle();
      if (done()) return true;
      if (waited >= limitMs) return false;
      platform::time::Advance(250);
    }
  }
  void Open() {
    main_ = new CDlgMain();
    ASSERT_TRUE(main_->Create());
    hwnd_ = main_->m_hWnd;
    main_->ShowAndActivate();
    ASSERT_NE(link_, nullptr);
    ASSERT_TRUE(Drive([this] { return link_->InitWorker(); }));
  }
  void Exit() {
    Drive([this] {
      ::SendMessageW(hwnd_, WM_COMMAND, IDM_SILENT_EXIT, 0);
      return driver_.PumpUntilIdle();
    });
    main_ = nullptr;
  }
  // The simulated SIM asks for PIN 1234; the card arrives and the user types it.
  void CardWithPinArrivesAndThePinIsTyped() {
    sim_.WithState([](modemsim::ModemState& s) {
      s.sim.pinEnabled = true;
      s.sim.lock = modemsim::SimCard::Lock::kPin;
    });
    // Card detection names the card's modem; the dial-up entry uses it.
    VkCardInfo card = StartedCard(line_.Path());
    CxTextOut(card.ModemName, VK_NAME_CHARS, u"Wanderhawk HSPA Modem");
    card_.SetCard(card);
    Open();
    // The SIM asks for its PIN: the PIN dialog comes up.
    CDlgPin* pin = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      pin = dynamic_cast<CDlgPin*>(main_->GetChildDialog(IDD_PIN_DIALOG));
      return pin != nullptr && pin->IsWindowVisible();
    })) << log_.Text();
    EXPECT_EQ(Cache().deviceState, DeviceStateInitialized);
    EXPECT_EQ(Cache().pinPukState, 2);
    ASSERT_TRUE(Drive([&] { return driver_.Type(pin->m_hWnd, kPinEdit, u"1234"); }));
    ASSERT_TRUE(Drive([&] { return driver_.Click(pin->m_hWnd, IDOK); }));
    EXPECT_FALSE(pin->IsWindowVisible());
    ASSERT_TRUE(RunUntil([&] { return Cache().network.GetPsState() == 1; })) << log_.Text();
  }
  CString Text(int id) {
    CString text;
    main_->GetDlgItemText(id, text);
    return text;
  }
  bool Enabled(int id) { return main_->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  static CachedCorvexData Cache() { return CachedCorvex::GetInstance().Read(); }

  platform::time::VirtualTimeScope virtualTime_;
  test::LogCapture log_;
  std::shared_ptr<platform::net::SimulatedRasBackend> backend_ = std::make_shared<platform::net::SimulatedRasBackend>();
  FakeCardLayer card_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink line_{sim_, UniqueLinkName("program")};
  platform::ui::TestDriver driver_;
  std::uint64_t baseline_ = 0;
  InlineWorkerLink* link_ = nullptr;
  CDlgMain* main_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(ProgramEndToEnd, CardArrivesThePinIsTypedTheUserConnectsAndDisconnects) {
  ASSERT_NO_FATAL_FAILURE(CardWithPinArrivesAndThePinIsTyped());

  // Registered on the home network: Connect may be pressed.
  ASSERT_TRUE(RunUntil([&] { return Cache().network.GetPsState() == 1 && Enabled(IDC_CONNECT); })) << log_.Text();
  EXPECT_EQ(Cache().pinPukState, 1);
  EXPECT_EQ(Narrow(Text(IDC_CONNECT).View()), "Connect");

  ASSERT_TRUE(Drive([&] { return driver_.Click(hwnd_, IDC_CONNECT); }));
  ASSERT_TRUE(RunUntil([&] { return Cache().connectionState == ConnectionStateConnected; })) << log_.Text();
  EXPECT_EQ(Narrow(Text(IDC_CONNECT).View()), "Disconnect");
  EXPECT_TRUE(Enabled(IDC_CONNECT));
  EXPECT_EQ(backend_->Dials(), 1);
  for (int id : {IDC_APN, IDC_USER_NAME, IDC_PASSWORD}) EXPECT_FALSE(Enabled(id)) << "the profile waits while connected";
  EXPECT_EQ(Narrow(backend_->LastRequest().entryName), "Wanderhawk Connect");
  // The profile of the SIM's operator went to the modem before the call.
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.data.contexts[1].apn; }),
            Narrow(Cache().profile.GetApn().View()));
  EXPECT_NE(Narrow(main_->GetStatusBar().GetStateText().View()).find("Connected"), std::string::npos)
      << Narrow(main_->GetStatusBar().GetStateText().View());

  ASSERT_TRUE(Drive([&] { return driver_.Click(hwnd_, IDC_CONNECT); }));
  ASSERT_TRUE(RunUntil([&] { return Cache().connectionState == ConnectionStateDisconnected; })) << log_.Text();
  EXPECT_EQ(Narrow(Text(IDC_CONNECT).View()), "Connect");
  EXPECT_TRUE(Enabled(IDC_CONNECT));
  EXPECT_EQ(backend_->LiveCalls(), 0);

  Exit();
  EXPECT_FALSE(::IsWindow(hwnd_));
  EXPECT_EQ(log_.Text().find("1234"), std::string::npos) << "the PIN never reaches the log";
}

TEST_F(ProgramEndToEnd, TheConnectionUpWhenTheProgramEndsIsWrittenToTheHistory) {
  ASSERT_NO_FATAL_FAILURE(CardWithPinArrivesAndThePinIsTyped());
  ASSERT_TRUE(RunUntil([&] { return Enabled(IDC_CONNECT); })) << log_.Text();
  ASSERT_TRUE(Drive([&] { return driver_.Click(hwnd_, IDC_CONNECT); }));
  ASSERT_TRUE(RunUntil([&] { return Cache().connectionState == ConnectionStateConnected; })) << log_.Text();
  ASSERT_TRUE(RunUntil([&] { return Cache().statistics.GetStartTime() != 0; })) << log_.Text();
  connmgr::Time64 start = Cache().statistics.GetStartTime();

  // Exit while connected (the end of the session, a second start's "stop").
  Exit();
  ASSERT_FALSE(::IsWindow(hwnd_));
  EXPECT_EQ(backend_->LiveCalls(), 0);

  connmgr::LocalTime local = connmgr::ToLocalTime(start);
  CConnectionHistory history;
  ASSERT_EQ(history.LoadMonth((static_cast<DWORD>(local.year) << 16) | static_cast<DWORD>(local.month)),
            CConnectionHistory::LoadResult::Loaded);
  ASSERT_EQ(history.Records().size(), 1u);
  EXPECT_EQ(history.Records()[0].GetStartTime(), start);
}

TEST_F(ProgramEndToEnd, DiagnosticsFromTheMoreMenuShowWhatTheModemSays) {
  ASSERT_NO_FATAL_FAILURE(CardWithPinArrivesAndThePinIsTyped());
  driver_.ChooseNextMenuCommand(IDM_DIAGNOSTICS);
  ASSERT_TRUE(Drive([&] { return driver_.Click(hwnd_, IDC_MORE); }));
  auto* diagnostics = dynamic_cast<CDlgDiagnostics*>(main_->GetChildDialog(IDD_DIAGNOSTICS));
  ASSERT_NE(diagnostics, nullptr);
  EXPECT_TRUE(diagnostics->IsWindowVisible());
  std::string imei = sim_.WithState([](modemsim::ModemState& s) { return s.identity.imei; });
  // The worker gathers the values from the modem; the report lists them.
  auto listed = [&] {
    auto* list = static_cast<CListCtrl*>(diagnostics->GetDlgItem(CDlgDiagnostics::kList));
    for (int row = 0; row < list->GetItemCount(); ++row) {
      if (Narrow(list->GetItemText(row, 1).View()) == imei) return true;
    }
    return false;
  };
  EXPECT_TRUE(RunUntil(listed)) << log_.Text();
}

TEST_F(ProgramEndToEnd, ACardWhosePortTheUserMayNotOpenIsShownWithWhatToDo) {
  const std::string kRefused = "No permission to open the device's port";
  auto stateText = [&] { return Narrow(main_->GetStatusBar().GetStateText().View()); };
  // Card detection has found the card and looks for its port.
  VkCardInfo card = StartedCard(line_.Path());
  card.State = CardStateStarting;
  card_.SetCard(card);
  Open();
  ASSERT_TRUE(RunUntil([&] { return stateText() == "Waiting for device..."; })) << stateText();

  // The port is there but this user may not open it: the card stays starting.
  card_.portDenied = true;
  card_.Notify(VkEventReasonCardEvent);
  ASSERT_TRUE(RunUntil([&] { return stateText() == kRefused; })) << stateText() << "\n" << log_.Text();
  const std::string tip = Narrow(main_->GetStatusBar().GetPaneTip(0).View());
  EXPECT_NE(tip.find("udev rule"), std::string::npos) << tip;
  EXPECT_NE(tip.find("'dialout' group"), std::string::npos) << tip;
  EXPECT_FALSE(Enabled(IDC_CONNECT));

  // Card detection gives up on the card; it is still plugged and refused.
  card_.SetNoCard();
  card_.Notify(VkEventReasonCardEvent);
  ASSERT_TRUE(RunUntil([&] { return Cache().deviceState == DeviceStateNotFound; })) << log_.Text();
  EXPECT_EQ(stateText(), kRefused);

  // With the rule installed the card is plugged again and comes up.
  card_.portDenied = false;
  card_.SetCard(StartedCard(line_.Path()));
  card_.Notify(VkEventReasonCardEvent);
  ASSERT_TRUE(RunUntil([&] { return Cache().deviceState == DeviceStateInitialized; })) << log_.Text();
  ASSERT_TRUE(RunUntil([&] { return stateText() != kRefused && !stateText().empty(); })) << stateText();
  EXPECT_FALSE(Cache().portAccessDenied);
  Exit();
}

}  // namespace
