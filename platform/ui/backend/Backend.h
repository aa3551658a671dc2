// The user-interface backend: what shows the layer's windows to a person, or
// stands in for one in tests.
//
// The models of platform/ui (windows, controls, menus, tray icons, message
// boxes) live in the process whatever the backend; the backend shows them
// and turns a person's actions into the Windows messages the models expect.
// One backend serves the process, chosen at start (ChooseBackend): "headless"
// (HeadlessBackend.h) in tests and without a display, an on-screen one where
// a display is present. Every call comes on the thread that owns the window
// or icon concerned (the user-interface thread).
//
// What a backend must do:
// - the cursor: show the one SetCursor set (CursorChanged), and before it
//   posts a person's mouse move or press let the window under the pointer set
//   it (platform::windows::SendSetCursor);
// - top-level windows: show, hide, move and repaint them from the window's
//   GDI surface when the window layer reports a change (TopLevelChanged);
// - tray icons: add, change and remove them (NotifyIcon); a person's clicks
//   come back through platform::ui::PostTrayEvent (framework/NotifyIcon.h);
// - popup menus: show one and return the command chosen (TrackPopupMenu);
// - message boxes and file dialogs: run them modally and return the answer;
// - loops: when a message loop of the user-interface thread has nothing to do
//   it calls Idle, which waits for the person (on screen) or runs the next
//   scripted step (headless).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

namespace platform::ui {

// A message box to run: MessageBoxW's arguments.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;  // MB_* flags
};

// A tray icon's state as Shell_NotifyIconW left it.
struct TrayIconState {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::u16string tip;
  std::u16string balloonTitle;
  std::u16string balloonText;
  DWORD balloonFlags = 0;
  bool hidden = false;
};

enum class TrayAction { kAdd, kModify, kDelete };

// What happened to a top-level window.
// kOpacity: its opacity changed (platform::windows::GetWindowOpacity);
// kIcon: its icon (platform::windows::GetWindowIcon);
// kMinimized: minimised or restored (IsIconic).
enum class WindowChange { kShown, kHidden, kMoved, kInvalidated, kDestroyed, kRaised, kOpacity, kIcon, kMinimized };

// A file dialog to run (GetOpenFileNameW, GetSaveFileNameW).
struct FileDialogRequest {
  HWND owner = nullptr;
  bool save = false;
  std::u16string title;
  std::u16string filter;  // "name|pattern|...", as the caller gave it
  std::u16string defaultExtension;
  std::u16string initialName;
  DWORD flags = 0;  // OFN_* flags
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual const char* Name() const = 0;

  // A top-level window was shown, hidden, moved, invalidated, destroyed,
  // raised, or changed its opacity or icon.
  virtual void TopLevelChanged(HWND hwnd, WindowChange change) = 0;

  // Adds, changes or removes a tray icon; false when the backend has no tray
  // (the caller reports failure).
  virtual bool NotifyIcon(TrayAction action, const TrayIconState& icon) = 0;
  // Whether a tray shows the icons to the person (a desktop may run none:
  // the icons are then kept but not seen).
  virtual bool TrayShown() const { return true; }

  // Shows popup menu `menu` at the screen point for `owner` and returns the
  // command id chosen, 0 when none.
  virtual UINT TrackPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner) = 0;

  // Runs a message box and returns the button chosen (IDOK, IDCANCEL, ...).
  virtual int MessageBox(const MessageBoxRequest& request) = 0;

  // Runs a file dialog; true with the chosen path, false when cancelled.
  virtual bool FileDialog(const FileDialogRequest& request, std::u16string& path) = 0;

  // The cursor changed (SetCursor; NULL hides it): an on-screen backend shows
  // it over the thread's windows at once, as a wait cursor is set just
  // before the thread goes busy.
  virtual void CursorChanged(HCURSOR /*cursor*/) {}

  // A loop of the calling thread has nothing to do; modalWindow is the window
  // of a modal loop, null for the thread's main loop. Returns true when the
  // loop should look at its queue again, false when nothing will ever come
  // (headless with nothing scripted: the loop then ends with -1).
  virtual bool Idle(HWND modalWindow) = 0;
};

// The buttons of a message box type (its low four bits), left to right, as
// IDOK, IDCANCEL, ... values; empty for a type that has no such set.
std::vector<int> MessageBoxButtons(UINT type);
// The button that Enter chooses: MB_DEFBUTTON1..4 (bits 8-11) when the box
// has that many buttons, else the first; 0 for a type without buttons.
int MessageBoxDefaultButton(UINT type);
// The answer of a box that ends without a person's choice (the program ends,
// or its loop meets WM_QUIT): Cancel when it has one, else No, else the
// button Enter chooses; 0 for a type without buttons.
int MessageBoxEndAnswer(UINT type);

// The process's backend, made by ChooseBackend on first use.
Backend& CurrentBackend();

// Installs a backend (tests) and returns the previous one; null goes back to
// choosing at the next use.
std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend);

// Makes the on-screen backend; null when it cannot start (no display).
using BackendFactory = std::unique_ptr<Backend> (*)();
// A program that links an on-screen backend installs its factory here before
// its first window (platform/ui/backend/gtk/GtkBackend.h); tests never do.
void SetOnScreenBackendFactory(BackendFactory factory);

// WH_UI_BACKEND=headless chooses headless; otherwise the on-screen backend
// when one is installed, DISPLAY or WAYLAND_DISPLAY is set and it starts;
// else headless.
std::unique_ptr<Backend> ChooseBackend();

}  // namespace platform::ui
