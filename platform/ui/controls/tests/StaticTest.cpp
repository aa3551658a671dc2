#include <gtest/gtest.h>

#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"

namespace {

using controltest::Parent;

TEST(Static, NotifiesOnlyWithSsNotify) {
  Parent parent;
  HWND quiet = parent.Create(WC_STATICW, SS_LEFT, 5, u"Text");
  HWND loud = parent.Create(WC_STATICW, SS_LEFT | SS_NOTIFY, 6, u"Link");
  controltest::Click(quiet, 1, 1);
  EnableWindow(quiet, FALSE);
  EXPECT_EQ(SendMessageW(quiet, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_TRUE(parent.Take().empty());

  controltest::DoubleClick(loud, 1, 1);
  EnableWindow(loud, FALSE);
  EnableWindow(loud, TRUE);
  EXPECT_EQ(SendMessageW(loud, WM_NCHITTEST, 0, 0), HTCLIENT);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 6 0", "command 6 1", "command 6 0", "command 6 3",
                                                     "command 6 2"}));
  EXPECT_EQ(SendMessageW(loud, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  WCHAR text[8];
  GetWindowTextW(loud, text, 8);
  EXPECT_EQ(std::u16string(text), u"Link");
}

TEST(Static, ImagesFromTheLoaderAndSetLater) {
  std::vector<std::pair<WORD, UINT>> asked;
  platform::ui::SetStaticImageLoader([&](HINSTANCE, WORD id, UINT type) {
    asked.emplace_back(id, type);
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1000 + id));
  });
  Parent parent;
  HWND bitmap = parent.Create(WC_STATICW, SS_BITMAP, 1, u"#132");
  HWND icon = parent.Create(WC_STATICW, SS_ICON, 2, u"#128");
  HWND text = parent.Create(WC_STATICW, SS_LEFT, 3, u"#5");  // a text kind: "#5" is its text
  platform::ui::SetStaticImageLoader(nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<WORD, UINT>>{{132, IMAGE_BITMAP}, {128, IMAGE_ICON}}));
  EXPECT_EQ(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0), 0x1000 + 132);
  EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), 0x1000 + 128);
  EXPECT_EQ(GetWindowTextLengthW(bitmap), 0);
  EXPECT_EQ(GetWindowTextLengthW(text), 2);

  auto other = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x2222));
  EXPECT_EQ(SendMessageW(bitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(other)), 0x1000 + 132);
  EXPECT_EQ(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(other));
  EXPECT_EQ(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(other), 0), 0x1000 + 128);
}

}  // namespace
