/*
 * Exercises window classes and the life of a window: registration, creation, destruction, window
 * longs, titles and lookup by class or title. Calls are checked by their result and, on failure,
 * by the thread's last error, which is often preset to 0 so that a stale code cannot satisfy the
 * check. Tests that register a class unregister it at the end, because classes outlive a test and
 * a repeated run would otherwise meet a duplicate. Unregistering works only once the class has no
 * windows, so it also shows that none was left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::LoopThread;
using testwin::Seen;
using testwin::TestWindow;
using testwin::ThisThread;

// Adds no behaviour of its own, so tests that use it see the default handling of every message.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Fills in just the two fields that registration needs and zeroes the rest. The name is stored as
// a pointer, so the text must outlive the returned structure; callers pass literals, null or an
// atom.
WNDCLASSW ClassNamed(LPCWSTR name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = name;
  return wc;
}

TEST(WindowClass, RegisterFindUnregister) {
  WNDCLASSW wc = ClassNamed(u"WhClassOne");
  wc.style = 0x20;
  ATOM atom = RegisterClassW(&wc);
  // Atoms of registered names start at 0xC000, so this also catches 0, the failure value.
  ASSERT_GE(atom, 0xC000);

  SetLastError(0);
  WNDCLASSW again = ClassNamed(u"WHCLASSONE");  // names ignore case
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSW info;
  // Fills the structure with a pattern first, so a field that GetClassInfoW did not write cannot
  // match by chance.
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_TRUE(GetClassInfoW(nullptr, u"whclassone", &info));
  EXPECT_EQ(info.lpfnWndProc, &PlainProc);
  EXPECT_EQ(info.style, 0x20u);
  // The name comes back as spelled in the query, not as it was registered.
  EXPECT_EQ(std::u16string(info.lpszClassName), u"whclassone");

  // The atom stands in for the class name here. The window is kept alive so that the next call has
  // a reason to refuse.
  HWND w = CreateWindowExW(0, MAKEINTATOM(atom), u"by atom", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(UnregisterClassW(u"WhClassOne", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassW(u"WhClassOne", nullptr));
  // A second removal fails, which shows that the first really took the class away.
  EXPECT_FALSE(UnregisterClassW(u"WhClassOne", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_FALSE(GetClassInfoW(nullptr, u"WhClassOne", &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST(WindowClass, RegisterClassExChecksItsSize) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"WhClassEx";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  EXPECT_TRUE(UnregisterClassW(u"WhClassEx", nullptr));
  // The size of the smaller structure is refused. The class was unregistered just before, so the
  // failure cannot come from a duplicate name.
  wc.cbSize = sizeof(WNDCLASSW);
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// One class that must not register, with the label that names its test.
struct BadClassRow {
  const char* label;
  WNDCLASSW wc;
};

class BadClasses : public ::testing::TestWithParam<BadClassRow> {};

TEST_P(BadClasses, AreRefused) {
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&GetParam().wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each row breaks one thing: the first three have a procedure but an unusable name, the last a
// good name but no procedure. An atom is a small integer in a pointer, so it cannot serve as the
// text of a new name.
INSTANTIATE_TEST_SUITE_P(Table, BadClasses,
                         ::testing::Values(BadClassRow{"no_name", ClassNamed(nullptr)},
                                           BadClassRow{"empty_name", ClassNamed(u"")},
                                           BadClassRow{"atom_as_name", ClassNamed(MAKEINTATOM(0xC001))},
                                           BadClassRow{"no_procedure", WNDCLASSW{0, nullptr, 0, 0, nullptr, nullptr,
                                                                                 nullptr, nullptr, nullptr, u"WhNoProc"}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Window, CreationSendsNcCreateThenCreateWithTheParameter) {
  TestWindow w(HWND_MESSAGE, u"title");
  ASSERT_NE(w.hwnd(), nullptr);
  auto seen = w.Messages(true);
  // Stops the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_CREATE));
  // TestWindow::Proc took `this` from lpCreateParams of WM_NCCREATE.
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&w));
  EXPECT_TRUE(IsWindow(w.hwnd()));
  WCHAR text[16];
  // The result counts the characters copied without the terminator, so "title" gives 5.
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_EQ(std::u16string(text), u"title");
}

TEST(Window, DestroySendsDestroyThenNcDestroyAndChildrenGoToo) {
  TestWindow parent;
  HWND parentHwnd = parent.hwnd();
  // On the heap so that the object outlives its window: destroying the parent ends the child
  // window first, and the object is deleted at the end.
  auto* child = new TestWindow(parentHwnd);
  HWND childHwnd = child->hwnd();
  std::vector<std::pair<HWND, UINT>> order;
  // Both windows share this recorder, so one list holds the order across them. It refers to local
  // variables and must not run after the test returns.
  auto record = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_DESTROY || msg == WM_NCDESTROY) order.emplace_back(h, msg);
    if (msg == WM_DESTROY) {
      EXPECT_TRUE(IsWindow(h));  // still a window while it is told
    }
    return std::nullopt;
  };
  parent.SetHandler(record);
  child->SetHandler(record);
  ASSERT_TRUE(DestroyWindow(parentHwnd));
  // WM_DESTROY goes from parent to child, WM_NCDESTROY from child to parent, so a parent is told
  // first and finished last.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parentHwnd, WM_DESTROY},
                                                        {childHwnd, WM_DESTROY},
                                                        {childHwnd, WM_NCDESTROY},
                                                        {parentHwnd, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(parentHwnd));
  EXPECT_FALSE(IsWindow(childHwnd));
  // A destroyed handle is refused like one that never existed.
  EXPECT_FALSE(DestroyWindow(parentHwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  delete child;
}

TEST(Window, ProcedureCanRefuseCreation) {
  struct Row {
    UINT refuseAt;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  // Refusing WM_NCCREATE takes FALSE and skips WM_DESTROY, while refusing WM_CREATE takes -1 and
  // brings both destroy messages.
  for (const Row& row : {Row{WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
                         Row{WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}}}) {
    // Static because a lambda turned into a plain function pointer cannot capture; the list is
    // therefore cleared for each row.
    static std::vector<UINT> seen;
    static Row current;
    seen.clear();
    current = row;
    WNDCLASSW wc = ClassNamed(u"WhRefusing");
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      seen.push_back(msg);
      if (msg == current.refuseAt) return current.answer;
      return DefWindowProcW(h, msg, w, l);
    };
    ASSERT_NE(RegisterClassW(&wc), 0);
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"WhRefusing", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(seen, row.expected);
    // The next row registers the same name, so the class must be gone by then.
    EXPECT_TRUE(UnregisterClassW(u"WhRefusing", nullptr));  // no window left behind
  }
}

TEST(Window, CreateErrors) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // The class exists here, so the bad parent handle is what makes the call fail.
  EXPECT_EQ(CreateWindowExW(0, TestWindow::ClassName(), nullptr, 0, 0, 0, 0, 0, reinterpret_cast<HWND>(0x4444),
                            nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Window, OnlyTheOwnerThreadDestroysIt) {
  LoopThread owner;
  // The window belongs to the loop's thread, so this thread may not destroy it and it must survive
  // the attempt.
  EXPECT_FALSE(DestroyWindow(owner.hwnd()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(owner.hwnd()));
  // WM_CLOSE's default handling destroys it on its own thread.
  SendMessageW(owner.hwnd(), WM_CLOSE, 0, 0);
  // SendMessageW returns only after the owner thread has handled the message, so no wait is
  // needed.
  EXPECT_FALSE(IsWindow(owner.hwnd()));
}

TEST(Window, WindowLongs) {
  TestWindow w;
  EXPECT_EQ(SetWindowLongPtrW(w.hwnd(), GWLP_USERDATA, 1234), reinterpret_cast<LONG_PTR>(&w));
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd(), GWLP_USERDATA), 1234);
  // Puts the object pointer back before messages reach TestWindow::Proc again.
  SetWindowLongPtrW(w.hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));

  static int subclassed;
  subclassed = 0;  // a static keeps its count when the test repeats
  // Counts WM_APP and returns the new count; everything else goes on to the replaced procedure.
  WNDPROC sub = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_APP) return ++subclassed;
    return TestWindow::Proc(h, msg, wp, lp);
  };
  LONG_PTR old = SetWindowLongPtrW(w.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&TestWindow::Proc));
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(sub));
  // The sent message runs at once and returns 1. The posted one waits in the queue until the pump
  // runs it, which brings the count to 2.
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_APP, 0, 0), 1);
  PostMessageW(w.hwnd(), WM_APP, 0, 0);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(subclassed, 2);

  // 0 can be a valid stored value, so the last error has to tell failure apart.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(w.hwnd(), -30), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(SetWindowLongPtrW(w.hwnd(), GWLP_WNDPROC, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(0x4444), GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Window, ThreadAndProcessOfAWindow) {
  LoopThread owner;
  DWORD pid = 0xAAAA;
  EXPECT_EQ(GetWindowThreadProcessId(owner.hwnd(), &pid), owner.tid());
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  // Reset to the marker, so the last check can show that a failed call leaves the output alone.
  pid = 0xAAAA;
  EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(0x4444), &pid), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(pid, 0xAAAAu);
}

TEST(Window, DefaultProcedureKeepsTheTitle) {
  TestWindow w(HWND_MESSAGE, u"first");
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_GETTEXTLENGTH, 0, 0), 5);
  EXPECT_TRUE(SendMessageW(w.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"second one")));
  WCHAR text[8];
  std::fill(std::begin(text), std::end(text), u'#');
  // The size of 4 includes the terminator: "sec" plus a null are written, 3 is returned, and
  // text[4] keeps its filler.
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), 3);  // cut to the buffer
  EXPECT_EQ(std::u16string(text), u"sec");
  EXPECT_EQ(text[4], u'#');
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_QUERYENDSESSION, 0, 0), TRUE);
}

TEST(FindWindow, FindsTopLevelWindowsOfThisProcessButNotMessageOnlyOnes) {
  WNDCLASSW wc = ClassNamed(u"WhFindLocal");
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Created before any other window of the class, so the first search can match nothing else and
  // must fail.
  HWND hidden = CreateWindowExW(0, u"WhFindLocal", u"hidden", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  EXPECT_EQ(FindWindowW(u"WhFindLocal", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HWND older = CreateWindowExW(0, u"WhFindLocal", u"Older", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND newer = CreateWindowExW(0, u"WhFindLocal", u"Newer", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"WhFindLocal", u"Child", 0, 0, 0, 0, 0, newer, nullptr, nullptr, nullptr);
  // With two matches, the window created last is found; the class name ignores case, and so does
  // the title below.
  EXPECT_EQ(FindWindowW(u"whfindlocal", nullptr), newer);
  EXPECT_EQ(FindWindowW(nullptr, u"OLDER"), older);
  EXPECT_EQ(FindWindowW(u"WhFindLocal", u"Older"), older);
  // A child is not a top-level window, so the search passes it over.
  EXPECT_EQ(FindWindowW(u"WhFindLocal", u"Child"), nullptr);
  EXPECT_EQ(FindWindowW(u"WhFindLocal", u"hidden"), nullptr);
  SendMessageW(older, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Renamed"));
  EXPECT_EQ(FindWindowW(nullptr, u"Renamed"), older);
  // Takes the child along and leaves the older window as the only match.
  DestroyWindow(newer);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(FindWindowW(u"WhFindLocal", nullptr), older);
  DestroyWindow(older);
  DestroyWindow(hidden);
  EXPECT_TRUE(UnregisterClassW(u"WhFindLocal", nullptr));
}

}  // namespace
