// GDI objects through the framework: ownership of handles, the bold copy of a
// control's font, control colours answered by the dialog or reflected to the
// control's own object, and painting through CPaintDC.
#include <gtest/gtest.h>

#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CGdiObject.h"

namespace {

// Exercises the GDI wrapper classes by creating real objects and asking the system what became of
// them. The first two tests read objects back with GetObjectW. The colour test sends WM_CTLCOLOR
// messages to a ColourDialog, whose handler calls the base class first, so that a subclassed
// static can answer through ColourStatic, and then picks the brush to return. The painting test
// draws through a window's WM_PAINT handler and reads a pixel back.
TEST(GdiObjects, ObjectOwnsItsHandleUnlessDetached) {
  HGDIOBJ kept = nullptr;
  HGDIOBJ deleted = nullptr;
  {
    CBrush a(RGB(1, 2, 3));
    CBrush b;
    ASSERT_TRUE(b.CreateSolidBrush(RGB(4, 5, 6)));
    EXPECT_FALSE(b.CreateSolidBrush(RGB(7, 8, 9)));  // holds one already
    deleted = a.m_hObject;
    kept = b.Detach();
  }
  LOGBRUSH brush{};
  // The destructor of a has deleted its brush by now, so GetObjectW fails with 0. The handle
  // detached from b outlived its wrapper and is the test's to delete.
  EXPECT_EQ(::GetObjectW(deleted, sizeof brush, &brush), 0);
  EXPECT_EQ(::GetObjectW(kept, sizeof brush, &brush), static_cast<int>(sizeof brush));
  EXPECT_EQ(brush.lbColor, RGB(4, 5, 6));
  ::DeleteObject(kept);
}

TEST(GdiObjects, BoldCopyOfAFont) {
  LOGFONTW regular{};
  regular.lfHeight = -11;
  regular.lfWeight = FW_NORMAL;
  // 13 is the 12 characters of the name plus the terminator.
  std::copy_n(u"MS Shell Dlg", 13, regular.lfFaceName);
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirect(&regular));
  LOGFONTW read{};
  ASSERT_NE(font.GetLogFont(&read), 0);
  read.lfWeight = 600;
  CFont bold;
  ASSERT_TRUE(bold.CreateFontIndirect(&read));
  LOGFONTW boldRead{};
  bold.GetLogFont(&boldRead);
  EXPECT_EQ(boldRead.lfWeight, 600);
  EXPECT_EQ(boldRead.lfHeight, -11);
}

// The dialog colours itself and its statics; one static answers for itself.
class ColourStatic : public CWnd {
 public:
  afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(RGB(120, 60, 0));
    return own;
  }
  // The brush is a member because the sender uses the returned handle after CtlColor has returned;
  // a local brush would be deleted by then.
  CBrush own{RGB(0, 0, 255)};
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColourStatic, CWnd)
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ColourDialog : public CDialog {
 public:
  ColourDialog() {
    template_.style = WS_POPUP;
    template_.cx = 50;
    template_.cy = 30;
    DialogItemTemplate item;
    item.style = WS_CHILD | WS_VISIBLE;
    item.cx = 20;
    item.cy = 10;
    item.className = AfxRegisterWndClass(0);
    for (DWORD id : {1051u, 1052u}) {
      item.id = id;
      template_.items.push_back(item);
    }
  }
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
    // The base call has to come first: it gives the control's own object its chance to answer, and
    // its result is compared with that object's brush below.
    HBRUSH brush = CDialog::OnCtlColor(dc, control, ctlColor);
    if (ctlColor == CTLCOLOR_DLG) return white;
    if (ctlColor == CTLCOLOR_STATIC && brush == own.own) return brush;  // the control's own answer stands
    if (ctlColor == CTLCOLOR_STATIC) return white;
    return brush;
  }
  DialogTemplate template_;
  CBrush white{RGB(255, 255, 255)};
  ColourStatic own;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColourDialog, CDialog)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST(GdiObjects, ControlColoursFromTheDialogOrReflectedToTheControl) {
  ColourDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(&dialog.template_));
  ASSERT_TRUE(dialog.own.SubclassDlgItem(1052, &dialog));
  // One device context serves all rows, so what a handler sets in it can still be read after the
  // loop.
  HDC dc = ::GetDC(dialog.m_hWnd);
  struct Row {
    const char* label;
    UINT message;
    HWND control;
    HBRUSH expected;
  } rows[] = {
      {"the dialog itself", WM_CTLCOLORDLG, dialog.m_hWnd, dialog.white},
      {"a plain static", WM_CTLCOLORSTATIC, ::GetDlgItem(dialog.m_hWnd, 1051), dialog.white},
      {"a static that answers for itself", WM_CTLCOLORSTATIC, dialog.own.m_hWnd, dialog.own.own},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(dialog.m_hWnd, row.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(row.control)));
    EXPECT_EQ(brush, row.expected);
  }
  EXPECT_EQ(::GetTextColor(dc), RGB(120, 60, 0));  // set by the reflected handler
  ::ReleaseDC(dialog.m_hWnd, dc);
  dialog.DestroyWindow();
}

class PaintedWnd : public CWnd {
 public:
  afx_msg void OnPaint() {
    // Constructing CPaintDC begins the paint and its destructor ends it, which validates the
    // window. Without that, WM_PAINT would keep coming.
    CPaintDC dc(this);
    RECT all{};
    GetClientRect(&all);
    dc.FillSolidRect(&all, RGB(200, 0, 0));
    ++paints;
  }
  int paints = 0;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PaintedWnd, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(GdiObjects, PaintThroughCPaintDC) {
  PaintedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), u"painted", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                           nullptr));
  wnd.Invalidate();
  // UpdateWindow sends WM_PAINT directly instead of waiting for a message loop, so the count can
  // be checked on the next line.
  wnd.UpdateWindow();
  EXPECT_EQ(wnd.paints, 1);
  CClientDC dc(&wnd);
  EXPECT_EQ(::GetPixel(dc, 5, 5), RGB(200, 0, 0));
  wnd.DestroyWindow();
}

}  // namespace
