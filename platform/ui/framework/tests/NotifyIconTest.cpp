// Tray icons: the record's rules (sizes, add twice, modify a missing icon),
// what the backend is handed, and clicks posted back as the callback message.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/LastError.h"
#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/NotifyIcon.h"

namespace {

// Drives Shell_NotifyIconW against a headless backend and checks what it stores, refuses and posts
// back. The fixture installs a fresh backend and creates the window that owns the icons; Record
// fills a structure for that window, and each test then changes the fields it is about. An icon is
// found by its window and id together, so later calls must repeat both. Clicks are simulated with
// PostTrayEvent and read from the window's message queue.
class TrayIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), u"tray owner", 0, 0, 0, 1, 1, nullptr, nullptr));
  }
  void TearDown() override {
    // The window goes first, while the backend it was used with is still installed.
    wnd.DestroyWindow();
    platform::ui::SetBackend(std::move(previous));
  }
  NOTIFYICONDATAW Record(UINT id, UINT flags) {
    NOTIFYICONDATAW data;
    // Clears the text fields too, so that whatever a test leaves unset is zero and not stack
    // contents.
    std::memset(&data, 0, sizeof data);
    data.cbSize = 968;  // the size the program passes
    data.hWnd = wnd.m_hWnd;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = WM_APP + 1;
    return data;
  }
  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
  CWnd wnd;
};

TEST_F(TrayIcons, AddModifyDeleteReachTheBackend) {
  NOTIFYICONDATAW data = Record(1, NIF_MESSAGE | NIF_ICON);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  ASSERT_TRUE(backend->TrayIcon(wnd.m_hWnd, 1));
  EXPECT_EQ(backend->TrayIcon(wnd.m_hWnd, 1)->callbackMessage, static_cast<UINT>(WM_APP + 1));

  // A tip of 127 characters fills the field with its terminator.
  data.uFlags = NIF_TIP;
  // Fills indexes 0 to 126 with the alphabet over and over, which leaves the last of the 128
  // places for the terminator.
  for (int i = 0; i < 127; ++i) data.szTip[i] = u'a' + i % 26;
  data.szTip[127] = 0;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
  EXPECT_EQ(backend->TrayIcon(wnd.m_hWnd, 1)->tip.size(), 127u);
  EXPECT_EQ(backend->TrayIcon(wnd.m_hWnd, 1)->callbackMessage, static_cast<UINT>(WM_APP + 1));  // kept

  data.uFlags = NIF_INFO;
  // The sizes are in bytes of two-byte characters with the terminator: (4 + 1) * 2 = 10 here and
  // (5 + 1) * 2 = 12 for the title.
  std::memcpy(data.szInfo, u"Text", 10);
  std::memcpy(data.szInfoTitle, u"Title", 12);
  data.dwInfoFlags = NIIF_WARNING;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
  EXPECT_EQ(backend->TrayIcon(wnd.m_hWnd, 1)->balloonTitle, u"Title");
  EXPECT_EQ(backend->TrayIcon(wnd.m_hWnd, 1)->balloonFlags, NIIF_WARNING);

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(backend->TrayIcon(wnd.m_hWnd, 1));
}

TEST_F(TrayIcons, RefusedCalls) {
  struct Row {
    const char* label;
    DWORD message;
    DWORD size;
    UINT id;
  } rows[] = {
      {"second add of one id", NIM_ADD, 968, 1},
      {"modify of an icon not there", NIM_MODIFY, 968, 2},
      {"delete of an icon not there", NIM_DELETE, 968, 2},
      {"size that is no version's", NIM_MODIFY, 500, 1},
      {"unknown message", 9, 968, 1},
  };
  NOTIFYICONDATAW first = Record(1, NIF_MESSAGE);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &first));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    NOTIFYICONDATAW data = Record(row.id, NIF_TIP);
    data.cbSize = row.size;
    ::SetLastError(0);
    EXPECT_FALSE(Shell_NotifyIconW(row.message, &data));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The refused calls neither added a second icon nor removed the first.
  EXPECT_EQ(backend->TrayIconCount(), 1u);
  NOTIFYICONDATAW gone = Record(3, 0);
  gone.hWnd = nullptr;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &gone));  // no window
  Shell_NotifyIconW(NIM_DELETE, &first);
}

TEST_F(TrayIcons, PersonsClickComesBackAsTheCallbackMessage) {
  NOTIFYICONDATAW data = Record(2, NIF_MESSAGE);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_TRUE(platform::ui::PostTrayEvent(wnd.m_hWnd, 2, WM_LBUTTONDBLCLK));
  EXPECT_FALSE(platform::ui::PostTrayEvent(wnd.m_hWnd, 3, WM_LBUTTONDBLCLK));  // no such icon
  MSG msg;
  // The click is posted, not sent, so it has to be fetched from the queue. The icon's id arrives
  // in wParam and the mouse message in lParam.
  ASSERT_TRUE(::PeekMessageW(&msg, wnd.m_hWnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_EQ(msg.lParam, WM_LBUTTONDBLCLK);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace
