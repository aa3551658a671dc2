/*
 * Checks menus without a person at the screen: SetMenuTracker installs a callback that receives
 * the menu, its owner and the point, and returns the picked id, or 0 for none. The first tests
 * build or load menus and follow their handles until they are destroyed. PopupTracking calls
 * TrackPopupMenu directly, while the system menu suites send key and mouse messages to windows run
 * by SystemMenuWindow::Proc and look at what the menu offers or which WM_SYSCOMMAND comes back.
 * The tracker outlives a test and its lambdas refer to test locals, so the test or its TearDown
 * clears it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/files/Resources.h"
#include "platform/windows/Menus.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::TestWindow;

// Holds up to 63 characters, since the 64 include the terminator. The flags decide whether item is
// a command id or a position.
std::u16string Text(HMENU menu, UINT item, UINT flags) {
  WCHAR buffer[64];
  GetMenuStringW(menu, item, buffer, 64, flags);
  return buffer;
}

TEST(Menu, ItemsStatesAndSubmenus) {
  HMENU popup = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 100, u"&Connect"));
  ASSERT_TRUE(AppendMenuW(popup, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(sub, MF_STRING | MF_CHECKED, 512, u"English"));
  ASSERT_TRUE(AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Language"));
  // Inserting at 0 moves the rest down: First is 0, Connect 1, the separator 2 and Language 3, the
  // positions used from here on.
  ASSERT_TRUE(InsertMenuW(popup, 0, MF_BYPOSITION | MF_GRAYED, 99, u"First"));
  EXPECT_EQ(GetMenuItemCount(popup), 4);
  EXPECT_EQ(GetMenuItemID(popup, 0), 99u);
  EXPECT_EQ(GetMenuItemID(popup, 3), static_cast<UINT>(-1));  // a popup
  EXPECT_EQ(GetSubMenu(popup, 3), sub);
  EXPECT_EQ(Text(popup, 512, MF_BYCOMMAND), u"English");  // found in the submenu
  // With no buffer the call only measures: "&Connect" has 8 characters, the ampersand included.
  EXPECT_EQ(GetMenuStringW(popup, 100, nullptr, 0, MF_BYCOMMAND), 8);

  // The return value is the state before the change, so MF_CHECKED here and MF_UNCHECKED on the
  // next line together prove the switch. The id is looked up through the parent but changes the
  // item in sub.
  EXPECT_EQ(CheckMenuItem(popup, 512, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION), MF_UNCHECKED);
  EXPECT_EQ(EnableMenuItem(popup, 99, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  // No item has this id, and -1 sets that apart from 0, which would mean "was enabled".
  EXPECT_EQ(EnableMenuItem(popup, 12345, MF_BYCOMMAND), -1);
  // For an item that opens a submenu, the low byte holds the flags and the next byte the number of
  // items inside: one entry, English, gives 1 << 8.
  EXPECT_EQ(GetMenuState(popup, 3, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (1u << 8)));
  // Replaces the id along with the text, so the item answers to 101 from now on and no longer to
  // 100.
  EXPECT_TRUE(ModifyMenuW(popup, 100, MF_BYCOMMAND | MF_STRING, 101, u"&Disconnect"));
  EXPECT_EQ(Text(popup, 101, MF_BYCOMMAND), u"&Disconnect");
  EXPECT_TRUE(SetMenuDefaultItem(popup, 101, FALSE));
  EXPECT_EQ(GetMenuState(popup, 101, MF_BYCOMMAND) & MF_DEFAULT, static_cast<UINT>(MF_DEFAULT));

  // cbSize has to be filled in before the call, and fMask names the fields wanted. The TRUE below
  // makes 3 a position rather than an id.
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 3, TRUE, &info));
  EXPECT_EQ(info.hSubMenu, sub);

  // Deleting the popup item destroys the submenu; its handle then fails.
  EXPECT_TRUE(DeleteMenu(popup, 3, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  // Clears the error left by earlier calls, so that the code checked below must come from this
  // one.
  SetLastError(0);
  EXPECT_EQ(GetMenuItemCount(sub), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_TRUE(DestroyMenu(popup));
  EXPECT_FALSE(DestroyMenu(popup));
  EXPECT_FALSE(AppendMenuW(popup, MF_STRING, 1, u"x"));
}

TEST(Menu, LoadedFromResources) {
  // The resource is an outer menu whose first entry opens the popup under test. Only the outer one
  // is destroyed; the popup goes with it, as the IsMenu check shows.
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(135));
  ASSERT_NE(menu, nullptr);
  HMENU tray = GetSubMenu(menu, 0);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(GetMenuItemCount(tray), 4);
  EXPECT_EQ(GetMenuState(tray, 32778, MF_BYCOMMAND) & MF_DEFAULT, static_cast<UINT>(MF_DEFAULT));
  EXPECT_EQ(GetMenuState(tray, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(tray, 512, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(tray, 32, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  DestroyMenu(menu);
  EXPECT_FALSE(IsMenu(tray));
  SetLastError(0);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(136)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

// Loads the menu afresh for each test, so an item enabled by one test is grayed again in the next.
// tray belongs to menu and must not be destroyed separately. The owner window is a member, so it
// exists before SetUp and is still there in TearDown.
class PopupTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(135));
    tray = GetSubMenu(menu, 0);
  }
  void TearDown() override {
    platform::windows::SetMenuTracker(nullptr);
    DestroyMenu(menu);
  }
  HMENU menu = nullptr;
  HMENU tray = nullptr;
  TestWindow owner{nullptr};
};

TEST_F(PopupTracking, ReturnsThePickedCommandAfterInitialisingEachPopup) {
  std::vector<std::pair<WPARAM, LPARAM>> inits;
  // Item 32 is grayed in the resource, and picking a grayed item counts as no pick. The tracker's
  // 32 is therefore returned only because this handler enables the item first, which proves that
  // WM_INITMENUPOPUP is sent before the tracker is asked.
  owner.SetHandler([&](HWND, UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_INITMENUPOPUP) {
      inits.emplace_back(w, l);
      // The owner's update handlers run here and may change the items.
      EnableMenuItem(reinterpret_cast<HMENU>(w), 32, MF_BYCOMMAND | MF_ENABLED);
    }
    return std::nullopt;
  });
  POINT at{};
  platform::windows::SetMenuTracker([&](HMENU m, HWND o, POINT p) -> UINT {
    EXPECT_EQ(m, tray);
    EXPECT_EQ(o, owner.hwnd());
    at = p;
    return 32;
  });
  EXPECT_EQ(TrackPopupMenu(tray, TPM_RETURNCMD | TPM_RIGHTBUTTON, 50, 60, 0, owner.hwnd(), nullptr), 32);
  EXPECT_EQ(at.x, 50);
  ASSERT_EQ(inits.size(), 2u);  // the popup, then its Language submenu
  EXPECT_EQ(inits[0].first, reinterpret_cast<WPARAM>(tray));
  EXPECT_EQ(inits[1].first, reinterpret_cast<WPARAM>(GetSubMenu(tray, 2)));
  EXPECT_EQ(inits[1].second, MAKELPARAM(0, FALSE));
  EXPECT_TRUE(platform::windows::PumpUntilIdle() == 0);  // nothing posted with TPM_RETURNCMD
}

TEST_F(PopupTracking, PostsTheCommandWithoutReturnCmd) {
  // Without TPM_RETURNCMD the return value only says that the call worked. The picked 512 travels
  // as a posted WM_COMMAND, which reaches the owner in the pump.
  platform::windows::SetMenuTracker([](HMENU, HWND, POINT) -> UINT { return 512; });
  EXPECT_TRUE(TrackPopupMenu(tray, 0, 0, 0, 0, owner.hwnd(), nullptr));
  platform::windows::PumpUntilIdle();
  auto seen = owner.Messages(true);
  // Searches by message because the owner may have received others around the command.
  auto command = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.msg == WM_COMMAND; });
  ASSERT_NE(command, seen.end());
  EXPECT_EQ(command->wParam, 512u);
}

TEST_F(PopupTracking, GrayedUnknownOrNoPickIsDismissal) {
  // Each pick is an answer that cannot be carried out, and TrackPopupMenu has to turn it into 0,
  // the same result as closing the menu. Nothing enables item 32 here, unlike in the first
  // PopupTracking test.
  struct Row {
    const char* name;
    UINT pick;
  } rows[] = {{"grayed item", 32}, {"not in the menu", 4242}, {"a separator's id", 0}};
  for (const auto& r : rows) {
    platform::windows::SetMenuTracker([&](HMENU, HWND, POINT) -> UINT { return r.pick; });
    EXPECT_EQ(TrackPopupMenu(tray, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, 0, owner.hwnd(), nullptr), 0) << r.name;
  }
  // With no tracker there is nobody to pick, which also counts as dismissal.
  platform::windows::SetMenuTracker(nullptr);
  EXPECT_EQ(TrackPopupMenu(tray, TPM_RETURNCMD, 0, 0, 0, owner.hwnd(), nullptr), 0);
  SetLastError(0);
  EXPECT_FALSE(TrackPopupMenu(tray, TPM_RETURNCMD, 0, 0, 0, reinterpret_cast<HWND>(0x4444), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Menu, SystemMenuBelongsToTheWindow) {
  HMENU system;
  {
    TestWindow w(nullptr);
    // FALSE asks for the window's own menu, and repeated calls give the same handle, so items
    // appended through it stay.
    system = GetSystemMenu(w.hwnd(), FALSE);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(GetSystemMenu(w.hwnd(), FALSE), system);
    EXPECT_EQ(GetMenuItemCount(system), 7);
    // Close is the last of the seven, at index 6. The separator and About then bring the count to
    // 9.
    EXPECT_EQ(GetMenuItemID(system, 6), static_cast<UINT>(SC_CLOSE));
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(system, MF_STRING, 64, u"&About");
    EXPECT_EQ(GetMenuItemCount(GetSystemMenu(w.hwnd(), FALSE)), 9);
    // TRUE resets the menu: the call returns null and the old handle dies with its additions. The
    // next call with FALSE makes a new menu of 7 items, so a handle kept from before the reset is
    // of no use.
    EXPECT_EQ(GetSystemMenu(w.hwnd(), TRUE), nullptr);
    EXPECT_FALSE(IsMenu(system));
    system = GetSystemMenu(w.hwnd(), FALSE);
    EXPECT_EQ(GetMenuItemCount(system), 7);
  }
  EXPECT_FALSE(IsMenu(system));  // destroyed with its window
}

// The ways a person opens a window's system menu, each from a control of the
// window or the window itself; the command chosen comes back to the window
// as WM_SYSCOMMAND.
struct SystemMenuWay {
  // Also becomes the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  bool toControl;  // the input reaches the control (it has the focus, or is under the mouse)
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool shiftDown;
  DWORD windowStyle;
  bool controlHasItsOwnMenu;  // the control answers WM_CONTEXTMENU itself
  // Where the menu should appear: not at all, at the window's left edge level with the top of its
  // client area, or at the clicked point.
  enum { kNoMenu, kBelowCorner, kAtClick } shown;
};
// GoogleTest finds this overload by its name and prints the label in failure messages instead of
// the struct's bytes.
void PrintTo(const SystemMenuWay& way, std::ostream* os) { *os << way.label; }

// Windows uses the four low bits of a WM_SYSCOMMAND id itself, so an added item needs an id with
// those bits clear, as 16 has.
constexpr UINT kAboutCommand = 16;

// Records what the procedure receives. The window and its control share one instance through
// GWLP_USERDATA, so commands sent to either land in the same list. The instance must outlive both
// windows.
struct SystemMenuWindow {
  std::vector<std::pair<UINT, LPARAM>> commands;  // WM_SYSCOMMAND: id, lParam
  std::vector<LPARAM> menuInits;                  // WM_INITMENUPOPUP's lParam
  bool controlHasItsOwnMenu = false;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until the test stores the pointer after creating the window, so messages sent during
    // creation are handled but not recorded.
    auto* self = reinterpret_cast<SystemMenuWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      // Recording does not consume the message: it still goes on to DefWindowProcW, whose handling
      // is what these tests are about.
      if (msg == WM_SYSCOMMAND) self->commands.emplace_back(static_cast<UINT>(wParam), lParam);
      if (msg == WM_INITMENUPOPUP) self->menuInits.push_back(lParam);
      // Returning 0 keeps the request from DefWindowProcW, which would pass it on to the parent.
      // The WS_CHILD test is needed because the main window shares this procedure and flag.
      if (msg == WM_CONTEXTMENU && self->controlHasItsOwnMenu && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
};

class SystemMenuWays : public ::testing::TestWithParam<SystemMenuWay> {
 protected:
  void SetUp() override {
    // Each case registers the same class name again and ignores the result; the class from an
    // earlier case has the same procedure and serves as well.
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SystemMenuWindow::Proc;
    wc.lpszClassName = u"WhSystemMenuTest";
    RegisterClassW(&wc);
    const SystemMenuWay& way = GetParam();
    state.controlHasItsOwnMenu = way.controlHasItsOwnMenu;
    window = CreateWindowExW(0, u"WhSystemMenuTest", u"Main", way.windowStyle, 100, 50, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    control = CreateWindowExW(0, u"WhSystemMenuTest", u"", WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, window, nullptr,
                              nullptr, nullptr);
    // Checking the control is enough, since a WS_CHILD window cannot be created without its
    // parent.
    ASSERT_NE(control, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    HMENU system = GetSystemMenu(window, FALSE);
    // These additions exist only in this window's menu, so picking About shows that the program's
    // own items can be chosen.
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(system, MF_STRING, kAboutCommand, u"&About Wanderhawk Connect...");
  }
  // The tracker and the Shift state would carry over into the next test. Destroying the window
  // takes the control with it, while state is still alive.
  void TearDown() override {
    platform::windows::SetMenuTracker(nullptr);
    platform::windows::SetKeyState(VK_SHIFT, false);
    DestroyWindow(window);
  }
  SystemMenuWindow state;
  HWND window = nullptr;
  HWND control = nullptr;
};

TEST_P(SystemMenuWays, ShowTheWindowsOwnSystemMenuAndPostTheChoice) {
  const SystemMenuWay& way = GetParam();
  int shown = 0;
  HMENU menuShown = nullptr;
  HWND ownerShown = nullptr;
  POINT at{};
  platform::windows::SetMenuTracker([&](HMENU m, HWND owner, POINT p) -> UINT {
    ++shown;
    menuShown = m;
    ownerShown = owner;
    at = p;
    return kAboutCommand;
  });
  platform::windows::SetKeyState(VK_SHIFT, way.shiftDown);
  // The menu may open during this call or in the pump below, and the posted choice is delivered by
  // the pump, so nothing is checked before both are done.
  SendMessageW(way.toControl ? control : window, way.msg, way.wParam, way.lParam);
  platform::windows::PumpUntilIdle();

  if (way.shown == SystemMenuWay::kNoMenu) {
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(state.commands.empty());
    return;
  }
  ASSERT_EQ(shown, 1);
  EXPECT_EQ(menuShown, GetSystemMenu(window, FALSE)) << "the window's own menu, with the program's items";
  EXPECT_EQ(ownerShown, window);
  // The system menu has no submenus here, hence a single initialisation. In TrackPopupMenu's test
  // the same high word is FALSE.
  ASSERT_EQ(state.menuInits.size(), 1u);
  EXPECT_EQ(HIWORD(state.menuInits[0]), TRUE) << "initialised as a system menu";
  POINT clientOrigin{0, 0};
  ClientToScreen(window, &clientOrigin);
  // The click at (5, 6) is relative to the control, which sits at (10, 20) in the client area, so
  // the menu belongs 15 right of and 26 below the client origin. For the keyboard, x is 100, the
  // window's left edge, and y is the top of the client area.
  POINT expected = way.shown == SystemMenuWay::kAtClick ? POINT{clientOrigin.x + 10 + 5, clientOrigin.y + 20 + 6}
                                                         : POINT{100, clientOrigin.y};
  EXPECT_EQ(at.x, expected.x);
  EXPECT_EQ(at.y, expected.y);
  // Only the choice comes back (a SC_KEYMENU may come first).
  ASSERT_FALSE(state.commands.empty());
  EXPECT_EQ(state.commands.back().first, kAboutCommand);
  // A mouse choice carries the screen point in lParam, a keyboard choice 0.
  EXPECT_EQ(state.commands.back().second,
            way.shown == SystemMenuWay::kAtClick ? MAKELPARAM(expected.x, expected.y) : 0);
}

constexpr LPARAM kAltDown = 0x20000001;  // repeat count 1, context code (Alt held)
// WS_OVERLAPPEDWINDOW includes WS_SYSMENU. The rows that expect no menu for lack of one use
// WS_CAPTION alone.
constexpr DWORD kCaptioned = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
// Most rows without a menu differ from a working row in one respect: F10 without Shift, a letter
// instead of the space, a style without WS_SYSMENU, or a control that answers WM_CONTEXTMENU. The
// last row shows that such a control does not stop Alt+Space, which opens the menu without asking
// for a context menu.
INSTANTIATE_TEST_SUITE_P(
    Rows, SystemMenuWays,
    testing::Values(
        SystemMenuWay{"Alt_Space_on_a_control", true, WM_SYSCHAR, VK_SPACE, kAltDown, false, kCaptioned, false,
                      SystemMenuWay::kBelowCorner},
        SystemMenuWay{"Alt_Space_on_the_window", false, WM_SYSCHAR, VK_SPACE, kAltDown, false, kCaptioned, false,
                      SystemMenuWay::kBelowCorner},
        SystemMenuWay{"Right_click_on_a_control", true, WM_RBUTTONUP, 0, MAKELPARAM(5, 6), false, kCaptioned, false,
                      SystemMenuWay::kAtClick},
        SystemMenuWay{"Context_menu_key", true, WM_KEYUP, VK_APPS, static_cast<LPARAM>(0xC0000001u), false, kCaptioned,
                      false, SystemMenuWay::kBelowCorner},
        SystemMenuWay{"Shift_F10", true, WM_SYSKEYDOWN, VK_F10, 1, true, kCaptioned, false,
                      SystemMenuWay::kBelowCorner},
        SystemMenuWay{"F10_alone_is_no_menu_key", true, WM_SYSKEYDOWN, VK_F10, 1, false, kCaptioned, false,
                      SystemMenuWay::kNoMenu},
        SystemMenuWay{"Alt_with_a_letter", true, WM_SYSCHAR, 'x', kAltDown, false, kCaptioned, false,
                      SystemMenuWay::kNoMenu},
        SystemMenuWay{"Window_without_a_system_menu", true, WM_SYSCHAR, VK_SPACE, kAltDown, false,
                      WS_CAPTION | WS_VISIBLE, false, SystemMenuWay::kNoMenu},
        SystemMenuWay{"Right_click_without_a_system_menu", true, WM_RBUTTONUP, 0, MAKELPARAM(5, 6), false,
                      WS_CAPTION | WS_VISIBLE, false, SystemMenuWay::kNoMenu},
        SystemMenuWay{"Control_with_its_own_context_menu", true, WM_RBUTTONUP, 0, MAKELPARAM(5, 6), false,
                      kCaptioned, true, SystemMenuWay::kNoMenu},
        SystemMenuWay{"Alt_Space_despite_the_controls_own_context_menu", true, WM_SYSCHAR, VK_SPACE, kAltDown, false,
                      kCaptioned, true, SystemMenuWay::kBelowCorner}),
    [](const testing::TestParamInfo<SystemMenuWay>& info) { return std::string(info.param.label); });

TEST(Menu, SystemMenuDismissedSendsNothing) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &SystemMenuWindow::Proc;
  wc.lpszClassName = u"WhSystemMenuTest";
  RegisterClassW(&wc);
  SystemMenuWindow state;
  HWND window = CreateWindowExW(0, u"WhSystemMenuTest", u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  int shown = 0;
  // Returning 0 closes the menu without a choice. The one command recorded is then the SC_KEYMENU
  // that Alt+Space itself caused; a second would mean that the dismissal was reported as a pick.
  platform::windows::SetMenuTracker([&](HMENU, HWND, POINT) -> UINT {
    ++shown;
    return 0;
  });
  SendMessageW(window, WM_SYSCHAR, VK_SPACE, kAltDown);
  platform::windows::PumpUntilIdle();
  platform::windows::SetMenuTracker(nullptr);
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(state.commands.size(), 1u);
  EXPECT_EQ(state.commands[0].first, static_cast<UINT>(SC_KEYMENU)) << "only the request that opened it";
  DestroyWindow(window);
}

// The system menu offers what the window can do now, as the desktop's does:
// each row a window's style and state and the items left enabled.
struct SystemMenuOffer {
  const char* label;
  DWORD style;
  bool minimised;
  // Whether each command should be enabled. Close has no field because it is expected to be
  // enabled in every row.
  bool restore, move, size, minimize, maximize;
};
void PrintTo(const SystemMenuOffer& offer, std::ostream* os) { *os << offer.label; }

class SystemMenuOffers : public ::testing::TestWithParam<SystemMenuOffer> {};

TEST_P(SystemMenuOffers, GreyWhatTheWindowCannotDo) {
  const SystemMenuOffer& offer = GetParam();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &SystemMenuWindow::Proc;
  wc.lpszClassName = u"WhSystemMenuTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"WhSystemMenuTest", u"Main", offer.style | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  if (offer.minimised) ShowWindow(window, SW_MINIMIZE);
  // The states are read inside the tracker, at the moment the menu is shown, because the greying
  // has to be done by then. The window gets no user data, so Proc records nothing here.
  std::vector<std::pair<UINT, bool>> enabled;
  platform::windows::SetMenuTracker([&](HMENU menu, HWND, POINT) -> UINT {
    for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
      enabled.emplace_back(command, (GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) == 0);
    return 0;
  });
  SendMessageW(window, WM_SYSCHAR, VK_SPACE, kAltDown);
  platform::windows::PumpUntilIdle();
  platform::windows::SetMenuTracker(nullptr);
  DestroyWindow(window);
  // Comparing the whole list also checks that the menu was shown exactly once: no call would leave
  // it empty, two would give twelve entries.
  EXPECT_EQ(enabled, (std::vector<std::pair<UINT, bool>>{{SC_RESTORE, offer.restore},
                                                         {SC_MOVE, offer.move},
                                                         {SC_SIZE, offer.size},
                                                         {SC_MINIMIZE, offer.minimize},
                                                         {SC_MAXIMIZE, offer.maximize},
                                                         {SC_CLOSE, true}}));
}

// Has neither a sizing border nor a maximize box, so Size and Maximize must be gray whatever the
// window's state.
constexpr DWORD kFixedDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Restore is enabled only for minimised windows, while Size and Minimize go gray once the window
// is minimised. Move stays enabled throughout. Maximize follows the style: the sizable window
// keeps it when minimised, the fixed one never has it.
INSTANTIATE_TEST_SUITE_P(
    Menu, SystemMenuOffers,
    ::testing::Values(
        SystemMenuOffer{"Fixed_size_window_moves_and_minimises_only", kFixedDialog, false, false, true, false, true,
                        false},
        SystemMenuOffer{"Fixed_size_window_minimised_restores", kFixedDialog, true, true, true, false, false, false},
        SystemMenuOffer{"Without_a_minimize_box_it_only_moves", WS_POPUP | WS_CAPTION | WS_SYSMENU, false, false,
                        true, false, false, false},
        SystemMenuOffer{"Sizing_border_and_both_boxes", WS_OVERLAPPEDWINDOW, false, false, true, true, true, true},
        SystemMenuOffer{"Sizable_window_minimised", WS_OVERLAPPEDWINDOW, true, true, true, false, false, true}),
    [](const testing::TestParamInfo<SystemMenuOffer>& info) { return std::string(info.param.label); });

}  // namespace
