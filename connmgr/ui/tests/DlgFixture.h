// What the dialog tests share: the headless driver on virtual time, the fake
// modem library, an application object, and a stand-in main window that
// records the messages the dialogs post to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "platform/core/CString.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/windows/Dialogs.h"

// Test output shows the text, not the object's bytes.
void PrintTo(const CString& text, std::ostream* out);

struct PostedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A plain window standing in for the main window: it keeps every WM_APP
// message that reaches it.
class RecordingWindow : public CDialog {
 public:
  BOOL Make();
  std::vector<PostedMessage> posted;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  DialogTemplate template_;
};

class DlgTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CString Text(HWND dialog, int id) const;
  bool IsEnabled(HWND dialog, int id) const;
  bool IsVisible(HWND dialog, int id) const;
  // Sets an edit's text and tells its dialog, as typing would (a multi-line
  // edit does not notify a WM_SETTEXT).
  void SetEditText(HWND dialog, int id, const char16_t* text);
  // The texts of the message boxes shown so far.
  std::vector<std::u16string> Boxes();
  // Writes the window as a PNG in the folder "dialogs" beside the test program
  // (kept as test output, not compared).
  void Render(HWND hwnd, const char* name);
  // Changes the state cache the way the worker does.
  template <class F>
  void WriteCache(F&& change) {
    CachedCorvex::GetInstance().Write([&](CachedCorvexData& data) {
      change(data);
      return 0;
    });
  }

  platform::time::VirtualTimeScope virtualTime;
  platform::ui::TestDriver driver;
  RecordingWindow* main = nullptr;
};
