// Styles, geometry, showing, focus, painting and relatives of windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/LastError.h"
#include "platform/windows/Painter.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::TestWindow;

// Makes a real WS_CHILD window with the id in the menu argument, as Win32 has it for children. The
// last argument is null, so TestWindow::Proc finds no object and nothing is recorded for it.
HWND Child(HWND parent, int id, DWORD style, int x, int y, int cx, int cy, DWORD exStyle = 0) {
  return CreateWindowExW(exStyle, TestWindow::ClassName(), u"child", WS_CHILD | style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Keeps arrival order and repeats, so a test can compare the exact sequence of the messages it
// cares about and ignore the rest.
std::vector<UINT> Only(const TestWindow& w, std::initializer_list<UINT> wanted) {
  std::vector<UINT> out;
  for (UINT m : w.Ids(true))
    if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
  return out;
}

TEST(WindowGeometry, FramesClientAreasAndCoordinates) {
  HWND top = CreateWindowExW(0, TestWindow::ClassName(), u"top", WS_POPUP | WS_CAPTION | WS_DLGFRAME, 100, 50, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  RECT rc;
  ASSERT_TRUE(GetClientRect(top, &rc));
  // Dialog frame 3 on each side, caption 20.
  EXPECT_EQ(rc.right, 300 - 6);
  EXPECT_EQ(rc.bottom, 200 - 6 - 20);
  // The reverse of the sums above: a client area of 294 by 174 grows by 6 and by 26. WS_DLGFRAME
  // need not be named, since WS_CAPTION contains its bit.
  RECT adjusted{0, 0, 294, 174};
  AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 300);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 200);

  HWND child = Child(top, 5, WS_VISIBLE, 10, 20, 50, 30, WS_EX_CLIENTEDGE);
  HWND grandchild = Child(child, 6, WS_VISIBLE, 1, 1, 5, 5);
  GetWindowRect(child, &rc);
  // A child's position counts from the parent's client origin, which is (103, 73) on the screen,
  // so the child starts at (113, 93).
  EXPECT_EQ(rc.left, 100 + 3 + 10);
  EXPECT_EQ(rc.top, 50 + 23 + 20);
  GetClientRect(child, &rc);
  EXPECT_EQ(rc.right, 46);  // client edge 2 on each side
  POINT p{0, 0};
  ClientToScreen(grandchild, &p);
  // The child's client edge adds 2 and the grandchild's own offset 1, giving (116, 96). The
  // grandchild has no frame, so its client origin is its corner.
  EXPECT_EQ(p.x, 100 + 3 + 10 + 2 + 1);
  EXPECT_EQ(p.y, 50 + 23 + 20 + 2 + 1);
  ScreenToClient(top, &p);
  // Taking the top window's client origin away again: 116 - 103 and 96 - 73.
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 23);
  POINT pts[2] = {{0, 0}, {1, 1}};
  // All points move by the same (13, 23), so {1, 1} becomes {14, 24}. The result packs that shift,
  // x in the low word and y in the high word; the SHORT casts below keep a negative shift
  // negative.
  int offset = MapWindowPoints(grandchild, top, pts, 2);
  EXPECT_EQ(pts[1].x, 14);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(offset)), 13);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(offset)), 23);
  // In the top window's client coordinates the grandchild spans 13 to 18 by 23 to 28, so the
  // search goes down past the direct child. The next point, (11, 21), lies on the child's edge,
  // before its client area begins at (12, 22).
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), grandchild);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{11, 21}), child);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{200, 150}), top);
  // A point outside the client area gives null, unlike one over its bare part, which gives the
  // window itself.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{-1, 0}), nullptr);
  DestroyWindow(top);
  // Cleared so that the error checked below can come only from the failing call.
  SetLastError(0);
  EXPECT_FALSE(GetWindowRect(top, &rc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowGeometry, MovingSendsMoveAndSizeOnlyForChanges) {
  TestWindow parent(nullptr);
  HWND c = Child(parent.hwnd(), 1, WS_VISIBLE, 0, 0, 10, 10);
  // Record through a subclass (the child has no recording TestWindow behind it).
  static std::vector<std::pair<UINT, LPARAM>> seen;
  // Static because the lambda below has to become a plain function pointer and so can't capture;
  // cleared because it outlives a single run of the test.
  seen.clear();
  SetWindowLongPtrW(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_MOVE || m == WM_SIZE) seen.emplace_back(m, l);
                      return DefWindowProcW(h, m, w, l);
                    }));
  MoveWindow(c, 5, 6, 10, 10, TRUE);
  // SWP_NOMOVE makes the zeros for the position ignored. Only the size changes, so WM_SIZE comes
  // without WM_MOVE.
  SetWindowPos(c, nullptr, 0, 0, 20, 30, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(c, nullptr, 5, 6, 20, 30, SWP_NOZORDER);  // no change
  ASSERT_EQ(seen.size(), 2u);
  // The child has no frame, so its client position in the message equals the window position given
  // to MoveWindow.
  EXPECT_EQ(seen[0], std::make_pair(static_cast<UINT>(WM_MOVE), MAKELPARAM(5, 6)));
  EXPECT_EQ(seen[1], std::make_pair(static_cast<UINT>(WM_SIZE), MAKELPARAM(20, 30)));
}

TEST(WindowRelatives, ZOrderIsTabOrderAndCanChange) {
  TestWindow parent(nullptr);
  HWND a = Child(parent.hwnd(), 1, 0, 0, 0, 1, 1);
  HWND b = Child(parent.hwnd(), 2, 0, 0, 0, 1, 1);
  HWND c = Child(parent.hwnd(), 3, 0, 0, 0, 1, 1);
  // New children go behind their siblings, so creation order a, b, c is also the Z order from the
  // top.
  EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
  // The order becomes c, a, b.
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), c);
  // The second argument is the window to be placed behind, which gives a, b, c again.
  SetWindowPos(c, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // behind b
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), c);
  EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
  // The order becomes b, c, a, which the checks down to the walk rely on.
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Asked of the parent, this looks among the parent's own siblings, not among its children.
  EXPECT_EQ(GetWindow(parent.hwnd(), GW_HWNDFIRST), parent.hwnd());
  EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);

  // Two controls with one id: GetDlgItem finds the first in Z order.
  HWND twin = Child(parent.hwnd(), 2, 0, 0, 0, 1, 1);
  // The twin was created last and so stands behind b.
  EXPECT_EQ(GetDlgItem(parent.hwnd(), 2), b);
  SetWindowPos(twin, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetDlgItem(parent.hwnd(), 2), twin);
  // Removed so that the walk below sees b, c, a without it.
  DestroyWindow(twin);

  HWND grand = Child(b, 4, 0, 0, 0, 1, 1);
  std::vector<HWND> walked;
  EnumChildWindows(
      parent.hwnd(),
      [](HWND h, LPARAM lp) -> BOOL {
        // The callback can't capture, so the vector's address comes in through the LPARAM.
        // Returning FALSE would end the walk.
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walked));
  // The walk goes depth first: a window is reported, then its descendants, then its next sibling,
  // which puts grand between b and c.
  EXPECT_EQ(walked, (std::vector<HWND>{b, grand, c, a}));
  EXPECT_EQ(GetParent(grand), b);
  EXPECT_EQ(GetAncestor(grand, GA_ROOT), parent.hwnd());
  EXPECT_TRUE(IsChild(parent.hwnd(), grand));
  EXPECT_FALSE(IsChild(grand, parent.hwnd()));
  EXPECT_EQ(GetWindowLongPtrW(grand, GWLP_ID), 4);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(grand, GWL_STYLE)) & WS_CHILD, static_cast<DWORD>(WS_CHILD));

  // An owned popup: GetParent gives the owner, but it is no child.
  HWND popup = CreateWindowExW(0, TestWindow::ClassName(), u"popup", WS_POPUP, 0, 0, 1, 1, parent.hwnd(), nullptr,
                               nullptr, nullptr);
  EXPECT_EQ(GetParent(popup), parent.hwnd());
  EXPECT_EQ(GetWindow(popup, GW_OWNER), parent.hwnd());
  EXPECT_FALSE(IsChild(parent.hwnd(), popup));
  // The popup has not entered the parent's list of children, so b still heads it.
  EXPECT_EQ(GetWindow(parent.hwnd(), GW_CHILD), b);
}

TEST(WindowShow, VisibilityFollowsAncestorsAndNotifies) {
  TestWindow top(nullptr);
  HWND child = Child(top.hwnd(), 1, WS_VISIBLE, 0, 0, 5, 5);
  EXPECT_FALSE(IsWindowVisible(child));  // the parent is hidden
  // ShowWindow returns whether the window was visible before, not whether the call worked, so
  // FALSE is right for the first show.
  EXPECT_FALSE(ShowWindow(top.hwnd(), SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), top.hwnd());
  EXPECT_TRUE(ShowWindow(top.hwnd(), SW_SHOW));  // it was visible
  // Sent to a child that records nothing, so it adds nothing to the list checked at the end.
  EXPECT_TRUE(ShowWindow(child, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(top.hwnd(), SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(top.hwnd()));
  ShowWindow(top.hwnd(), SW_RESTORE);
  EXPECT_FALSE(IsIconic(top.hwnd()));
  ShowWindow(top.hwnd(), SW_HIDE);
  // The first show gives WM_SHOWWINDOW and WM_ACTIVATE, and the second show gives nothing.
  // Minimizing and restoring give one WM_SIZE each, and hiding gives the last WM_SHOWWINDOW.
  EXPECT_EQ(Only(top, {WM_SHOWWINDOW, WM_SIZE, WM_ACTIVATE}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SIZE, WM_SIZE, WM_SHOWWINDOW}));
}

TEST(WindowText, GoesThroughTheProcedure) {
  TestWindow w(nullptr, u"first");
  WCHAR buffer[4];
  // Filled with a visible character so that a missing terminator would show in the comparison
  // below.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(GetWindowTextLengthW(w.hwnd()), 5);
  // The size counts the terminator: 4 units hold "fir" and a null, and the result 3 leaves the
  // null out.
  EXPECT_EQ(GetWindowTextW(w.hwnd(), buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"fir");
  EXPECT_TRUE(SetWindowTextW(w.hwnd(), u"second"));
  EXPECT_EQ(GetWindowTextLengthW(w.hwnd()), 6);
  // One message for each call, in call order. The title given at creation does not appear as a
  // WM_SETTEXT.
  EXPECT_EQ(Only(w, {WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH}),
            (std::vector<UINT>{WM_GETTEXTLENGTH, WM_GETTEXT, WM_SETTEXT, WM_GETTEXTLENGTH}));
  // A result of 0 also stands for an empty title, so the last error is what tells a bad handle
  // apart.
  SetLastError(0);
  EXPECT_EQ(GetWindowTextW(reinterpret_cast<HWND>(0x4242), buffer, 4), 0);
  // On failure the buffer is emptied, so the earlier text can't be taken for this window's.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowFocus, KillBeforeSetAndNoneForDisabled) {
  TestWindow top(nullptr);
  TestWindow a(top.hwnd());
  TestWindow b(top.hwnd());
  // TestWindow makes owned windows; focus works the same for them.
  EXPECT_EQ(SetFocus(a.hwnd()), nullptr);
  EXPECT_EQ(GetFocus(), a.hwnd());
  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(SetFocus(b.hwnd()), a.hwnd());
  auto killed = a.Messages(true);
  auto kill = std::find_if(killed.begin(), killed.end(), [](const auto& s) { return s.msg == WM_KILLFOCUS; });
  ASSERT_NE(kill, killed.end());
  // Each side is told of the other: WM_KILLFOCUS names the window that gains the focus,
  // WM_SETFOCUS below the one that lost it.
  EXPECT_EQ(kill->wParam, reinterpret_cast<WPARAM>(b.hwnd()));
  auto got = b.Messages(true);
  auto set = std::find_if(got.begin(), got.end(), [](const auto& s) { return s.msg == WM_SETFOCUS; });
  ASSERT_NE(set, got.end());
  EXPECT_EQ(set->wParam, reinterpret_cast<WPARAM>(a.hwnd()));

  EnableWindow(a.hwnd(), FALSE);
  // Here null means refusal, and the focus stays where it was, as the next check shows.
  EXPECT_EQ(SetFocus(a.hwnd()), nullptr);
  EXPECT_EQ(GetFocus(), b.hwnd());
  EnableWindow(b.hwnd(), FALSE);  // disabling the focus window takes the focus away
  EXPECT_EQ(GetFocus(), nullptr);

  HWND child = Child(top.hwnd(), 9, WS_VISIBLE, 0, 0, 1, 1);
  SetFocus(child);
  // Destroying the focus window must clear the focus, or GetFocus would hand out a dead handle.
  DestroyWindow(child);
  EXPECT_EQ(GetFocus(), nullptr);

  SetCapture(top.hwnd());
  EXPECT_EQ(GetCapture(), top.hwnd());
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  // WM_CAPTURECHANGED goes to the window that loses the capture, so taking and releasing it leaves
  // exactly one.
  EXPECT_EQ(Only(top, {WM_CAPTURECHANGED}), std::vector<UINT>{WM_CAPTURECHANGED});
}

// A painter that records what it was asked.
class RecordingPainter : public platform::windows::Painter {
 public:
  // The handle is made from the number of opens so far, starting at 0x1001, so it is never null
  // and differs for each open in a list. Nothing may use it as a real device context.
  HDC OpenDC(HWND hwnd, const RECT& clip, bool) override {
    opened.push_back({hwnd, clip});
    return reinterpret_cast<HDC>(static_cast<INT_PTR>(0x1000 + opened.size()));
  }
  void CloseDC(HWND, HDC) override { ++closed; }
  void FillRect(HDC, const RECT&, HBRUSH brush) override { fills.push_back(brush); }
  // Brushes are the index plus 0x500, so a test can tell from the value alone which colour was
  // asked for. DefaultControlColor uses the same scheme with the control type.
  HBRUSH SysColorBrush(int index) override { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(0x500 + index)); }
  HBRUSH DefaultControlColor(HDC, int type) override { return SysColorBrush(type); }
  HFONT DialogFont(std::u16string_view, int, int, bool) override { return nullptr; }

  std::vector<std::pair<HWND, RECT>> opened;
  std::vector<HBRUSH> fills;
  int closed = 0;
};

TEST(WindowPaint, UpdateRegionsBecomeOnePaintEach) {
  RecordingPainter painter;
  // The painter is a local object, so the previous one is kept and put back before this function
  // returns.
  auto* before = platform::windows::SetPainter(&painter);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  // A class may name a system colour in place of a brush, as its index plus one; the one keeps
  // index 0 apart from "no brush".
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = u"WhPaintTest";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"WhPaintTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  HWND child = CreateWindowExW(0, u"WhPaintTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top, nullptr, nullptr,
                               nullptr);
  HWND hidden = CreateWindowExW(0, u"WhPaintTest", u"", WS_CHILD, 50, 50, 20, 20, top, nullptr, nullptr, nullptr);
  // Windows created visible need painting as a whole, so no invalidation is needed for this first
  // round.
  platform::windows::PumpUntilIdle();
  ASSERT_EQ(painter.opened.size(), 2u);  // the hidden child is not painted
  // The parent paints before its child, so its background can't cover what the child draws.
  EXPECT_EQ(painter.opened[0].first, top);
  EXPECT_EQ(painter.opened[1].first, child);
  EXPECT_EQ(painter.fills.size(), 2u);  // erased with the class brush
  EXPECT_EQ(painter.closed, 2);

  // Two invalidations make one paint of their bounding box; a part of the
  // parent over the child reaches the child too.
  painter.opened.clear();
  RECT a{0, 0, 5, 5}, b{12, 12, 15, 15};
  InvalidateRect(top, &a, FALSE);
  InvalidateRect(top, &b, FALSE);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
  // The box around a and b; it holds points that are in neither, such as (8, 8).
  RECT expected{0, 0, 15, 15};
  EXPECT_TRUE(EqualRect(&update, &expected));
  EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
  // The child sits at (10, 10), so b, {12, 12, 15, 15} in the parent, is {2, 2, 5, 5} in the
  // child's own coordinates.
  expected = RECT{2, 2, 5, 5};
  EXPECT_TRUE(EqualRect(&update, &expected));
  EXPECT_FALSE(GetUpdateRect(hidden, &update, FALSE));
  platform::windows::PumpUntilIdle();
  // One open for the parent and one for the child, although the parent was invalidated twice.
  EXPECT_EQ(painter.opened.size(), 2u);
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));

  // UpdateWindow paints at once; ValidateRect takes the need away.
  painter.opened.clear();
  InvalidateRect(child, nullptr, FALSE);
  UpdateWindow(child);
  EXPECT_EQ(painter.opened.size(), 1u);
  InvalidateRect(child, nullptr, FALSE);
  ValidateRect(child, nullptr);
  // Zero means the loop dispatched nothing, so no WM_PAINT was left over from the validated
  // region.
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 0u);

  // The default WM_CTLCOLOR* answer comes from the painter.
  EXPECT_EQ(DefWindowProcW(top, WM_CTLCOLOREDIT, 0, 0), 0x500 + CTLCOLOR_EDIT);
  // The order matters: a class can't be unregistered while it has windows, and the painter stays
  // set until they are gone.
  DestroyWindow(top);
  UnregisterClassW(u"WhPaintTest", nullptr);
  platform::windows::SetPainter(before);
}

TEST(WindowPaint, InvalidatingWhilePaintingPaintsAgain) {
  TestWindow w(nullptr);
  int paints = 0;
  w.SetHandler([&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    // Paints nothing (no BeginPaint), but asks once for another paint.
    if (++paints == 1) InvalidateRect(h, nullptr, FALSE);
    // An engaged 0 ends the message here, so DefWindowProcW never gets to paint or validate on the
    // handler's behalf.
    return 0;
  });
  // TestWindow creates its window with no size, so it needs an area before there is anything to
  // paint.
  MoveWindow(w.hwnd(), 0, 0, 50, 50, FALSE);
  ShowWindow(w.hwnd(), SW_SHOW);
  platform::windows::PumpUntilIdle();
  // Showing the window causes the first paint, and the handler's invalidation during it causes the
  // second.
  EXPECT_EQ(paints, 2);  // and not more: an unpainted region is validated after WM_PAINT
}

TEST(WindowPaint, WithoutPainterPaintingValidates) {
  auto* before = platform::windows::SetPainter(nullptr);
  TestWindow w(nullptr);
  ShowWindow(w.hwnd(), SW_SHOW);
  PAINTSTRUCT ps;
  // No device context is to be had without a painter, but the BeginPaint and EndPaint pair still
  // completes, and the pump below finds no paint waiting.
  EXPECT_EQ(BeginPaint(w.hwnd(), &ps), nullptr);
  EXPECT_TRUE(EndPaint(w.hwnd(), &ps));
  EXPECT_EQ(GetDC(w.hwnd()), nullptr);
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 0u);
  platform::windows::SetPainter(before);
}

// What the top-level hook reported, in order.
std::vector<std::pair<HWND, platform::windows::TopLevelChange>> g_topLevelSeen;
// The hook is a plain function pointer with no context argument, so its log is global and each
// test clears it before installing the hook.
void RecordTopLevel(HWND hwnd, platform::windows::TopLevelChange change) { g_topLevelSeen.emplace_back(hwnd, change); }

TEST(WindowTopLevelHook, ReportsShowMovePaintAndDestroyOfTopLevelWindowsOnly) {
  using Change = platform::windows::TopLevelChange;
  RecordingPainter painter;
  auto* before = platform::windows::SetPainter(&painter);
  g_topLevelSeen.clear();
  platform::windows::SetTopLevelHook(&RecordTopLevel);
  HWND top = CreateWindowExW(0, TestWindow::ClassName(), u"top", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  // Has WS_VISIBLE itself but a hidden parent, so nothing is shown and nothing reported yet.
  HWND child = Child(top, 3, WS_VISIBLE, 10, 10, 20, 20);
  HWND messageOnly = CreateWindowExW(0, TestWindow::ClassName(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                     nullptr);
  ShowWindow(messageOnly, SW_SHOW);
  EXPECT_TRUE(g_topLevelSeen.empty()) << "nothing is reported for a hidden or message-only window";

  ShowWindow(top, SW_SHOW);
  ShowWindow(top, SW_SHOW);  // already shown: no report
  platform::windows::PumpUntilIdle();  // the window and its child paint
  MoveWindow(child, 5, 5, 20, 20, FALSE);  // a child's move is no top-level move
  MoveWindow(top, 10, 0, 100, 100, FALSE);
  MoveWindow(top, 10, 0, 100, 100, FALSE);  // unchanged: no report
  // Drawing outside WM_PAINT counts too: this pair on the child is reported as one paint of the
  // top-level window.
  HDC dc = GetDC(child);
  ReleaseDC(child, dc);
  ShowWindow(top, SW_HIDE);
  DestroyWindow(top);
  DestroyWindow(messageOnly);

  // The two paints after kShown are the window's own and its child's, both reported under the
  // top-level handle. The third comes from the GetDC and ReleaseDC pair. Destroying the
  // message-only window adds nothing.
  std::vector<std::pair<HWND, Change>> expected{{top, Change::kShown},   {top, Change::kPainted},
                                                {top, Change::kPainted}, {top, Change::kMoved},
                                                {top, Change::kPainted}, {top, Change::kHidden},
                                                {top, Change::kDestroyed}};
  EXPECT_EQ(g_topLevelSeen, expected);
  // Taken out so that later tests don't write to this log, and before the local painter goes away.
  platform::windows::SetTopLevelHook(nullptr);
  platform::windows::SetPainter(before);
}

TEST(WindowTopLevelHook, ForegroundAndBringToTopRaiseTheTopLevelWindow) {
  using Change = platform::windows::TopLevelChange;
  HWND first = CreateWindowExW(0, TestWindow::ClassName(), u"first", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, TestWindow::ClassName(), u"second", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
  HWND child = Child(second, 4, WS_VISIBLE, 10, 10, 20, 20);
  std::vector<std::pair<HWND, Change>> raised;
  g_topLevelSeen.clear();
  platform::windows::SetTopLevelHook(&RecordTopLevel);
  // Returns the raises since the last call and empties the log, so each check sees just its own
  // step. Other changes, which may come along with a raise, are dropped.
  auto take = [&] {
    raised.clear();
    for (auto& seen : g_topLevelSeen)
      if (seen.second == Change::kRaised) raised.push_back(seen);
    g_topLevelSeen.clear();
    return raised;
  };
  ASSERT_TRUE(SetForegroundWindow(first));
  EXPECT_EQ(take(), (std::vector<std::pair<HWND, Change>>{{first, Change::kRaised}}));
  ASSERT_TRUE(BringWindowToTop(second));
  EXPECT_EQ(take(), (std::vector<std::pair<HWND, Change>>{{second, Change::kRaised}}));
  ASSERT_TRUE(SetForegroundWindow(child));
  EXPECT_EQ(take(), (std::vector<std::pair<HWND, Change>>{{second, Change::kRaised}})) << "its top-level window";
  // The log was emptied by the take above, so a raise found now could only come from this call.
  SetActiveWindow(first);
  EXPECT_TRUE(take().empty()) << "activating alone raises nothing";
  // Removed before the windows are destroyed, so their end is not logged.
  platform::windows::SetTopLevelHook(nullptr);
  DestroyWindow(first);
  DestroyWindow(second);
}

// Layered windows keep their opacity for the backend; a window that stops
// being layered is opaque again. Each change of what is shown is reported.
TEST(WindowTopLevelHook, LayeredOpacityIsKeptAndReportedUntilTheStyleGoes) {
  using Change = platform::windows::TopLevelChange;
  HWND top = CreateWindowExW(0, TestWindow::ClassName(), u"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
  // Cleared after creation, so the list at the end starts with the first change of opacity.
  g_topLevelSeen.clear();
  platform::windows::SetTopLevelHook(&RecordTopLevel);
  // Recognizable start values, which show whether a failing call writes to its outputs.
  COLORREF key = 0xDEAD;
  BYTE alpha = 0x5A;
  DWORD flags = 0xDEAD;
  SetLastError(0);
  EXPECT_FALSE(SetLayeredWindowAttributes(top, 0, 64, LWA_ALPHA)) << "not layered";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The style alone changes nothing on the screen: opacity stays at 255 and no report is made
  // until attributes are set.
  SetWindowLongW(top, GWL_EXSTYLE, WS_EX_LAYERED);
  SetLastError(0);
  EXPECT_FALSE(GetLayeredWindowAttributes(top, &key, &alpha, &flags)) << "nothing set yet";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(alpha, 0x5A) << "outputs untouched";
  EXPECT_EQ(platform::windows::GetWindowOpacity(top), 255);

  ASSERT_TRUE(SetLayeredWindowAttributes(top, RGB(1, 2, 3), 64, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(top, &key, &alpha, &flags));
  // The colour key is stored and given back although the flags name only LWA_ALPHA.
  EXPECT_EQ(key, RGB(1, 2, 3));
  EXPECT_EQ(alpha, 64);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
  EXPECT_EQ(platform::windows::GetWindowOpacity(top), 64);
  // The key goes from RGB(1, 2, 3) to 0, but the opacity shown stays at 64, and that is what
  // decides about a report.
  ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 64, LWA_ALPHA));  // unchanged: no report
  ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 200, LWA_COLORKEY));
  EXPECT_EQ(platform::windows::GetWindowOpacity(top), 255) << "the alpha counts only with LWA_ALPHA";
  ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 128, LWA_ALPHA));
  EXPECT_FALSE(SetLayeredWindowAttributes(top, 0, 128, 0x10)) << "an unknown flag";

  SetWindowLongW(top, GWL_EXSTYLE, 0);
  EXPECT_EQ(platform::windows::GetWindowOpacity(top), 255);
  // Null outputs are allowed, so the call can serve just to ask whether attributes are set.
  EXPECT_FALSE(GetLayeredWindowAttributes(top, nullptr, nullptr, nullptr)) << "forgotten with the style";
  SetWindowLongW(top, GWL_EXSTYLE, WS_EX_LAYERED);
  EXPECT_EQ(platform::windows::GetWindowOpacity(top), 255) << "layered again, not yet set";

  // The four reports follow the opacity: 255 to 64, 64 to 255 with the colour key, 255 to 128, and
  // 128 to 255 when the style goes. The refused flag and the style's return change nothing.
  std::vector<std::pair<HWND, Change>> expected{{top, Change::kOpacity}, {top, Change::kOpacity},
                                                {top, Change::kOpacity}, {top, Change::kOpacity}};
  EXPECT_EQ(g_topLevelSeen, expected);
  platform::windows::SetTopLevelHook(nullptr);
  DestroyWindow(top);
}

TEST(WindowTopLevelHook, IconsOfTheWindowAndItsClass) {
  using Change = platform::windows::TopLevelChange;
  // Invented handle values; they are stored and compared here, not drawn.
  auto big = reinterpret_cast<HICON>(0x1000);
  auto small = reinterpret_cast<HICON>(0x2000);
  auto classIcon = reinterpret_cast<HICON>(0x3000);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hIcon = classIcon;
  wc.lpszClassName = u"WhIconTestWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = CreateWindowExW(0, u"WhIconTestWindow", u"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
  g_topLevelSeen.clear();
  platform::windows::SetTopLevelHook(&RecordTopLevel);
  EXPECT_EQ(platform::windows::GetWindowIcon(top), classIcon) << "the class's until the window has its own";
  // WM_SETICON returns the icon it replaces, so 0 means that the window had none of this size. The
  // class icon doesn't count.
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(platform::windows::GetWindowIcon(top), small);
  // ICON_SMALL2 was never set itself; the answer is the small icon.
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  // Setting the same icon again returns that icon as the previous one and must not be reported.
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(platform::windows::GetWindowIcon(top), big) << "the big one first";
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(top, WM_SETICON, 7, reinterpret_cast<LPARAM>(big)), 0) << "no such icon";
  // One report for the small icon and one for the big one; the repeat and the unknown kind 7 add
  // none.
  std::vector<std::pair<HWND, Change>> expected{{top, Change::kIcon}, {top, Change::kIcon}};
  EXPECT_EQ(g_topLevelSeen, expected) << "setting the same icon again changes nothing";
  platform::windows::SetTopLevelHook(nullptr);
  DestroyWindow(top);
  // Comes after DestroyWindow, because a class with a living window can't be unregistered.
  UnregisterClassW(u"WhIconTestWindow", nullptr);
}

}  // namespace
