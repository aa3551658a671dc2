// Every call that acts on a window of this process refuses a handle that is
// no window the same way: its failure value and ERROR_INVALID_WINDOW_HANDLE.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/core/LastError.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Menus.h"
#include "platform/windows/Windows.h"

namespace {

// A handle no window has.
const HWND kNoWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x7FFFFFF0));

// Each row wraps its call in a function, so calls that fail with FALSE, null or 0 can all answer
// the same yes-or-no question.
struct HandleCase {
  const char* label;
  std::function<bool()> failed;  // calls with kNoWindow; true when it reported failure
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would show raw bytes.
void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.label; }

class RefusedHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(RefusedHandle, FailsWithInvalidWindowHandle) {
  // A marker that differs from the expected code, so the last check passes only if the call itself
  // set the error.
  SetLastError(0xDEADu);
  EXPECT_TRUE(GetParam().failed());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// At namespace scope, so lambdas without captures can use it. Its contents are not checked.
RECT g_rect{0, 0, 10, 10};

// Labels become test names, so they must be unique and hold only letters, digits and underscores.
// EnableWindow returns the former disabled state, which makes its FALSE ambiguous, so that case
// asks IsWindowEnabled too.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedHandle,
    ::testing::Values(
        HandleCase{"InvalidateRect", [] { return !InvalidateRect(kNoWindow, nullptr, TRUE); }},
        HandleCase{"ValidateRect", [] { return !ValidateRect(kNoWindow, &g_rect); }},
        HandleCase{"GetUpdateRect", [] { return !GetUpdateRect(kNoWindow, &g_rect, FALSE); }},
        HandleCase{"UpdateWindow", [] { return !UpdateWindow(kNoWindow); }},
        HandleCase{"BeginPaint",
                   [] {
                     PAINTSTRUCT ps;
                     return BeginPaint(kNoWindow, &ps) == nullptr;
                   }},
        HandleCase{"SetFocus", [] { return SetFocus(kNoWindow) == nullptr; }},
        HandleCase{"SetCapture", [] { return SetCapture(kNoWindow) == nullptr; }},
        HandleCase{"EnableWindow", [] { return !EnableWindow(kNoWindow, TRUE) && !IsWindowEnabled(kNoWindow); }},
        HandleCase{"GetClientRect", [] { return !GetClientRect(kNoWindow, &g_rect); }},
        HandleCase{"MoveWindow", [] { return !MoveWindow(kNoWindow, 0, 0, 5, 5, TRUE); }},
        HandleCase{"SetMenu", [] { return !SetMenu(kNoWindow, nullptr); }},
        HandleCase{"GetSystemMenu", [] { return GetSystemMenu(kNoWindow, FALSE) == nullptr; }},
        HandleCase{"SetLayeredWindowAttributes",
                   [] { return !SetLayeredWindowAttributes(kNoWindow, 0, 128, LWA_ALPHA); }},
        HandleCase{"DispatchMessageW",
                   [] {
                     MSG msg{kNoWindow, WM_USER, 0, 0, 0, {}};
                     // A window procedure may also return 0, so the last-error check in the test
                     // body is what proves the refusal.
                     return DispatchMessageW(&msg) == 0;
                   }}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.label); });

}  // namespace
