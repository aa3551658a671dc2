// Message boxes on the X server: a program's first box, before it has any
// window, and the standard icons the box's type asks for.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/backend/gtk/tests/XvfbDesktop.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Windows.h"

namespace {

using wh_gtk_test::Toplevels;
using wh_gtk_test::WhenReady;
using wh_gtk_test::XvfbEnvironment;

// What a box looked like on the screen when it was answered.
struct SeenBox {
  bool shown = false;
  std::string title;
  std::string text;
  bool iconShown = false;
  COLORREF iconCentre = CLR_INVALID;  // the centre of the icon beside the text
};

// The centre of a standard icon as the drawing layer draws it at 32 x 32.
COLORREF IconCentre(LPCWSTR name) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(32, 32, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DrawIconEx(dc, 0, 0, LoadIconW(nullptr, name), 32, 32, 0, nullptr, DI_NORMAL);
  COLORREF centre = GetPixel(dc, 16, 16) & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return centre;
}

// Answers the next message box with `response` once it is on the screen
// (and, when `ready` is given, once it says so or GLib's loop has turned
// 1000 times without: what it waits for is not coming).
void AnswerNextBox(SeenBox& seen, int response, std::function<bool()> ready = nullptr) {
  WhenReady([&seen, response, ready, turns = 0]() mutable {
    std::vector<GtkWidget*> boxes = Toplevels(GTK_TYPE_MESSAGE_DIALOG);
    if (boxes.empty() || (ready && !ready() && ++turns < 1000)) return false;
    seen.shown = gtk_widget_get_mapped(boxes[0]);
    seen.title = gtk_window_get_title(GTK_WINDOW(boxes[0]));
    gchar* text = nullptr;
    g_object_get(boxes[0], "text", &text, nullptr);
    seen.text = text != nullptr ? text : "";
    g_free(text);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(boxes[0]));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (image != nullptr && GTK_IS_IMAGE(image) && gtk_widget_get_mapped(image) &&
        gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_PIXBUF) {
      GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image));
      const guchar* at = gdk_pixbuf_get_pixels(pixbuf) + 16 * gdk_pixbuf_get_rowstride(pixbuf) +
                         16 * gdk_pixbuf_get_n_channels(pixbuf);
      seen.iconShown = true;
      seen.iconCentre = RGB(at[0], at[1], at[2]);
    }
    gtk_dialog_response(GTK_DIALOG(boxes[0]), response);
    return true;
  });
}

// A program that checks what it needs before it makes its window, and says
// what is missing in a box.
class StartupCheckApp : public CWinApp {
 public:
  StartupCheckApp() : CWinApp(u"Start-up check") {}
  BOOL InitInstance() override {
    windowsBefore = platform::windows::GetThreadTopLevelWindows().size();
    answer = AfxMessageBox(u"Administrator rights are needed.", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  std::size_t windowsBefore = 99;
  int answer = 0;
};

// The process chooses its backend at the first box, as a program does that
// has called UseGtkWhenDisplayed and made no window yet.
class FirstBox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (XvfbEnvironment::TheBackend() == nullptr) GTEST_SKIP() << "Xvfb is not installed or GTK cannot open its display";
    shared_ = platform::ui::SetBackend(nullptr);
    platform::ui::gtk::UseGtkWhenDisplayed();
  }
  void TearDown() override {
    if (shared_) platform::ui::SetBackend(std::move(shared_));
    platform::ui::SetOnScreenBackendFactory(nullptr);
  }
  std::unique_ptr<platform::ui::Backend> shared_;
};

// The box is also what scripts/screenshot pictures: the screen is saved while
// it is open.
TEST_F(FirstBox, ABoxFromInitInstanceShowsOnScreenBeforeAnyWindow) {
  std::filesystem::path picture =
      std::filesystem::temp_directory_path() / ("wh-first-box-" + std::to_string(getpid()) + ".png");
  setenv("WH_UI_SCREENSHOT", picture.c_str(), 1);
  setenv("WH_UI_SCREENSHOT_DELAY", "0", 1);
  StartupCheckApp app;
  SeenBox seen;
  AnswerNextBox(seen, IDOK, [&] { return std::filesystem::exists(picture); });
  AfxWinMain(nullptr, nullptr, const_cast<LPWSTR>(u""), 1);
  unsetenv("WH_UI_SCREENSHOT");
  unsetenv("WH_UI_SCREENSHOT_DELAY");
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_regular_file(picture, error)) << "the screen was saved while the box was open";
  std::filesystem::remove(picture, error);
  EXPECT_EQ(app.windowsBefore, 0u);
  EXPECT_EQ(app.answer, IDOK);
  EXPECT_STREQ(platform::ui::CurrentBackend().Name(), "gtk");
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Start-up check");
  EXPECT_EQ(seen.text, "Administrator rights are needed.");
  EXPECT_TRUE(seen.iconShown);
  EXPECT_EQ(seen.iconCentre, IconCentre(IDI_EXCLAMATION));
}

TEST_F(FirstBox, ABoxWithoutOwnerOrApplicationIsAnsweredOnScreen) {
  SeenBox seen;
  AnswerNextBox(seen, IDNO);
  EXPECT_EQ(::MessageBoxW(nullptr, u"Continue without the log file?", nullptr, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Error");
}

struct IconCase {
  const char* label;
  UINT type;
  LPCWSTR icon;  // null: none
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.label; }

class BoxIcon : public ::testing::TestWithParam<IconCase> {
 protected:
  void SetUp() override {
    if (XvfbEnvironment::TheBackend() == nullptr) GTEST_SKIP() << "Xvfb is not installed or GTK cannot open its display";
  }
};

// Each icon the type asks for stands beside the text, drawn as the drawing
// layer draws the standard icon; a type without one shows none.
TEST_P(BoxIcon, TheTypesStandardIconStandsBesideTheText) {
  const IconCase& c = GetParam();
  SeenBox seen;
  AnswerNextBox(seen, IDOK);
  EXPECT_EQ(::MessageBoxW(nullptr, u"The update failed.", u"Main", MB_OK | c.type), IDOK);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.iconShown, c.icon != nullptr);
  if (c.icon != nullptr) {
    EXPECT_EQ(seen.iconCentre, IconCentre(c.icon));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, BoxIcon,
                         ::testing::Values(IconCase{"warning", MB_ICONWARNING, IDI_WARNING},
                                           IconCase{"error", MB_ICONERROR, IDI_ERROR},
                                           IconCase{"stop is the error icon", MB_ICONSTOP, IDI_ERROR},
                                           IconCase{"question", MB_ICONQUESTION, IDI_QUESTION},
                                           IconCase{"information", MB_ICONINFORMATION, IDI_INFORMATION},
                                           IconCase{"none asked", 0, nullptr},
                                           IconCase{"unknown icon bits", 0x50, nullptr}),
                         [](const ::testing::TestParamInfo<IconCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
