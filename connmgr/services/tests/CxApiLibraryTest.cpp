// The worker over the modem access library itself (not the fake).
#include <gtest/gtest.h>

#include <vector>

#include "connmgr/services/CxApiLibrary.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/WorkerThread.h"
#include "connmgr/services/tests/ServicesTestSupport.h"
#include "modem/Cx.h"
#include "platform/time/Clock.h"

namespace {

TEST(CxLibraryTable, EveryEntryIsBound) {
  const CxApi& api = CxLibraryApi();
  // Reads the table as an array of pointers, which holds as long as CxApi has nothing but
  // pointer-sized function pointers. The count comes from sizeof, so an entry added later is
  // checked too.
  const auto* entries = reinterpret_cast<void* const*>(&api);
  for (std::size_t i = 0; i < sizeof(CxApi) / sizeof(void*); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(entries[i], nullptr);
  }
}

TEST(CxLibraryTable, SmsRulesAskTheLibrary) {
  SetCxApi(&CxLibraryApi());
  // The euro sign costs two GSM units: 159 + 2 = 161 is over 160, so the whole sign goes and 159
  // characters stay.
  std::u16string text = std::u16string(159, u'a') + u"€";
  EXPECT_EQ(CCxHelper::TruncateSmsText(text.c_str(), FALSE).GetLength(), 159);
  EXPECT_EQ(CCxHelper::RemoveInvalidSmsChars(u"a日b", FALSE), CString(u"ab"));
  SetCxApi(nullptr);
}

std::vector<MSG>* g_messages = nullptr;
LRESULT CALLBACK Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_APP && g_messages != nullptr) {
    g_messages->push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    // The message hands over a heap profile, so the receiver frees it. The recorded lParam then
    // dangles and must not be followed.
    if (message == WM_APP_PROFILE) delete reinterpret_cast<CProfile*>(lParam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WorkerOverLibrary : public test::ServicesTest {};

// Without a card the library refuses a connect: the worker starts, reports
// the failure once and ends cleanly.
TEST_F(WorkerOverLibrary, StartsRequestsAndEnds) {
  platform::time::VirtualTimeScope virtualTime;
  SetCxApi(&CxLibraryApi());
  std::vector<MSG> messages;
  g_messages = &messages;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &Record;
  wc.lpszClassName = u"WorkerOverLibraryMain";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"WorkerOverLibraryMain", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  {
    test::LogCapture log;
    CWorkerThread worker(main, nullptr, nullptr);
    ASSERT_TRUE(worker.InitInstance());
    EXPECT_NE(log.Text().find("Dv: CxInitialize finished with 0x"), std::string::npos);
    // A null window posts to the calling thread's own queue. The worker runs on the test's thread
    // here, so PumpQueued finds the message there.
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP_CONNECTION, 0, 1));
    worker.PumpQueued();
    worker.ExitInstance();
  }
  std::size_t errors = 0;
  for (const MSG& m : messages) errors += m.message == WM_APP_ERROR;
  EXPECT_EQ(errors, 1u) << "a connect the library refuses is reported once";
  // The window goes first, because a class that still has windows cannot be unregistered. The
  // pointer is cleared before the local vector dies.
  DestroyWindow(main);
  UnregisterClassW(u"WorkerOverLibraryMain", nullptr);
  g_messages = nullptr;
  SetCxApi(nullptr);
}

}  // namespace
