// What reaches the screen after many partial refreshes equals the window's
// headless rendering drawn afresh, on a bare X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/backend/gtk/tests/XvfbDesktop.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Windows.h"

namespace {

using wh_gtk_test::XvfbEnvironment;

// A picture: a red field with a blue bar, drawn whole at every paint.
LRESULT CALLBACK PictureProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 200));
    FillRect(dc, &client, red);
    RECT bar{client.right / 3, 0, client.right * 2 / 3, client.bottom};
    FillRect(dc, &bar, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The statistics line of a main window: texts that change once a second
// with a picture between them, on a parent that draws its own background
// (no WS_CLIPCHILDREN) and repaints what stands behind a changed text.
class Refreshes : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = XvfbEnvironment::TheBackend();
    if (backend_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or GTK cannot open its display";
    platform::ui::RegisterControlClasses();
    WNDCLASSW picture{};
    picture.lpfnWndProc = PictureProc;
    picture.lpszClassName = u"GtkScreenTestPicture";
    RegisterClassW(&picture);
    WNDCLASSW top{};
    top.lpfnWndProc = DefWindowProcW;
    top.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    top.lpszClassName = u"GtkScreenTestWindow";
    RegisterClassW(&top);
    window_ = CreateWindowExW(0, u"GtkScreenTestWindow", u"Statistics", WS_POPUP | WS_CAPTION | WS_SYSMENU, 60, 60,
                              300, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    left_ = CreateWindowExW(0, WC_STATICW, u"0 B", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 20, 60, 16, window_, nullptr,
                            nullptr, nullptr);
    CreateWindowExW(0, u"GtkScreenTestPicture", u"", WS_CHILD | WS_VISIBLE, 80, 18, 24, 20, window_, nullptr, nullptr,
                    nullptr);
    right_ = CreateWindowExW(0, WC_STATICW, u"0 b/s", WS_CHILD | WS_VISIBLE | SS_LEFT, 120, 20, 80, 16, window_,
                             nullptr, nullptr, nullptr);
    ShowWindow(window_, SW_SHOW);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  GtkWidget* Area() {
    auto* shown = static_cast<GtkWidget*>(platform::ui::gtk::ShownWindow(*backend_, window_));
    if (shown == nullptr) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(shown))));
    GtkWidget* area = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return area;
  }

  // Serves the queue and GLib's loop until `done`.
  void RunUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        continue;
      }
      g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer) -> gboolean {
            PostMessageW(nullptr, WM_NULL, 0, 0);
            return G_SOURCE_REMOVE;
          },
          nullptr, nullptr);
      ASSERT_TRUE(backend_->Idle(nullptr));
    }
  }

  // One refresh: both texts change, the parent repaints what stands behind
  // them, and the frame reaches the screen.
  void Refresh(int second) {
    std::u16string bytes = std::u16string(u"") + static_cast<char16_t>(u'0' + second % 10) + u" kB";
    std::u16string rate = std::u16string(u"") + static_cast<char16_t>(u'0' + (second * 7) % 10) + u" kb/s";
    for (auto [text, value] : {std::pair{left_, bytes}, std::pair{right_, rate}}) {
      SetWindowTextW(text, value.c_str());
      RECT behind;
      GetWindowRect(text, &behind);
      MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&behind), 2);
      InvalidateRect(window_, &behind, TRUE);
    }
    int draws = platform::ui::gtk::DrawCount(*backend_);
    RunUntil([&] { return platform::ui::gtk::DrawCount(*backend_) > draws; });
  }

  // Pixels of the client area that differ between the screen and the
  // window's rendering drawn afresh.
  int DifferentPixels(POINT& first) {
    GtkWidget* area = Area();
    RECT window{}, client{};
    GetWindowRect(window_, &window);
    GetClientRect(window_, &client);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0, client.right, client.bottom);
    if (screen == nullptr) return -1;
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    int different = 0;
    platform::gdi::UseWindowPixels(window_, [&](const unsigned char* pixels, int, int, int stride) {
      const guchar* shot = gdk_pixbuf_get_pixels(screen);
      int shotStride = gdk_pixbuf_get_rowstride(screen), channels = gdk_pixbuf_get_n_channels(screen);
      for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
          const unsigned char* model =
              pixels + (y + origin.y - window.top) * stride + (x + origin.x - window.left) * 4;  // B G R A
          const guchar* seen = shot + y * shotStride + x * channels;                            // R G B
          if (seen[0] != model[2] || seen[1] != model[1] || seen[2] != model[0]) {
            if (different++ == 0) first = POINT{x, y};
          }
        }
      }
    });
    g_object_unref(screen);
    return different;
  }

  void RefreshAndCompare() {
    GtkWidget* area = Area();
    ASSERT_NE(area, nullptr);
    RunUntil([&] { return gtk_widget_get_mapped(area) && platform::ui::gtk::DrawCount(*backend_) > 0; });
    for (int second = 1; second <= 20; ++second) Refresh(second);
    POINT first{-1, -1};
    EXPECT_EQ(DifferentPixels(first), 0) << "first at " << first.x << "," << first.y;
  }

  platform::ui::Backend* backend_ = nullptr;
  HWND window_ = nullptr;
  HWND left_ = nullptr;
  HWND right_ = nullptr;
};

TEST_F(Refreshes, OnABareXServerTheScreenIsTheFreshRendering) { RefreshAndCompare(); }

}  // namespace
