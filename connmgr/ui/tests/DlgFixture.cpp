/*
 * Builds the environment the dialog tests run in and gives them helpers to read and change
 * controls by window handle and control id. SetUp installs the fake library and the control
 * classes, resets the process-wide state cache, and only then creates the main window and
 * publishes it as the application's main window. TearDown withdraws that pointer before the window
 * goes. The helpers keep no state of their own; Boxes and Render read what the driver has
 * gathered.
 */
#include "connmgr/ui/tests/DlgFixture.h"

#include <filesystem>
#include <ostream>

#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/tests/FakeCx.h"
#include "platform/files/Files.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/framework/CWinApp.h"

namespace {

// The process's application object: this one, unless another test of the
// program made its own first (the first one made is the application).
CWinApp& TestApp() {
  static CWinApp app(u"Wanderhawk Connect");
  return AfxGetApp() != nullptr ? *AfxGetApp() : app;
}

}  // namespace

void PrintTo(const CString& text, std::ostream* out) {
  for (int i = 0; i < text.GetLength(); ++i) {
    char16_t ch = text[i];
    if (ch < 0x80) {
      *out << static_cast<char>(ch);
    } else {
      *out << "\\u" << std::hex << static_cast<unsigned>(ch) << std::dec;
    }
  }
}

BOOL RecordingWindow::Make() {
  template_.style = WS_POPUP | WS_CAPTION;
  template_.cx = 100;
  template_.cy = 40;
  template_.title = u"Main";
  return CreateIndirect(&template_);
}

LRESULT RecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Takes 0x8000 up to 0xBFFF. Messages from 0xC000 on are registered by name and still belong to
  // the framework. A recorded lParam is kept as it came; nothing is freed here.
  if (message >= WM_APP && message < 0xC000) {
    posted.push_back({message, wParam, lParam});
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void DlgTest::SetUp() {
  FakeCx::Install();
  platform::ui::RegisterControlClasses();
  CachedCorvex::GetInstance().Write([](CachedCorvexData& data) {
    data = CachedCorvexData{};
    return 0;
  });
  main = new RecordingWindow();
  ASSERT_TRUE(main->Make());
  TestApp().m_pMainWnd = main;
}

void DlgTest::TearDown() {
  TestApp().m_pMainWnd = nullptr;
  // A test may have destroyed the window already, so the handle is checked; the C++ object is
  // deleted here in either case.
  if (main != nullptr && ::IsWindow(main->m_hWnd)) main->DestroyWindow();
  delete main;
  driver.PumpUntilIdle();
}

CString DlgTest::Text(HWND dialog, int id) const {
  CString text;
  if (CWnd* wnd = CWnd::FromHandle(dialog)) wnd->GetDlgItemText(id, text);
  return text;
}

bool DlgTest::IsEnabled(HWND dialog, int id) const { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

bool DlgTest::IsVisible(HWND dialog, int id) const { return ::IsWindowVisible(::GetDlgItem(dialog, id)) != FALSE; }

void DlgTest::SetEditText(HWND dialog, int id, const char16_t* text) {
  HWND edit = ::GetDlgItem(dialog, id);
  ::SetWindowTextW(edit, text);
  if ((::GetWindowLongPtrW(edit, GWL_STYLE) & ES_MULTILINE) != 0) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
  }
}

std::vector<std::u16string> DlgTest::Boxes() {
  std::vector<std::u16string> texts;
  for (const auto& box : driver.backend().MessageBoxes()) texts.push_back(box.request.text);
  return texts;
}

void DlgTest::Render(HWND hwnd, const char* name) {
  // Beside the test program, in the build tree, whatever the current folder.
  std::filesystem::path folder = platform::files::NativePath(connmgr::GetProgramFolder());
  std::filesystem::path file = folder / "dialogs" / (std::string(name) + ".png");
  EXPECT_TRUE(driver.SaveWindowAsPng(hwnd, file)) << file;
}
