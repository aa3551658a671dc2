// Native text entry for the edit controls of windows shown by the GTK
// backend.
//
// Each visible edit control (a child that answers WM_GETDLGCODE with
// DLGC_HASSETSEL) gets a native widget over its client area, without a frame
// (the control's own border stays painted by the drawing layer), in the
// dialog font: a single-line edit a GtkEntry, a multi-line one (ES_MULTILINE)
// a GtkTextView in a scrolled window (its scroll bars as WS_VSCROLL and
// WS_HSCROLL ask, wrapping words unless ES_AUTOHSCROLL or WS_HSCROLL), whose
// caret is kept in view. The model stays the truth: what a person types or
// pastes into the widget does not change it, but goes to the control as
// Windows would send it (WM_KEYDOWN, WM_CHAR, WM_KEYUP; WM_PASTE with the
// desktop's clipboard text put on the process's clipboard; text from an
// input method or a middle click as WM_CHAR, a line break as Enter), so the
// control's filters and subclasses decide; then Sync shows the control's
// text, selection, password character, read-only and enabled state, in the
// colours the drawing layer paints the edit with (its background as the
// parent's WM_CTLCOLOR* answer gave it, grey text when disabled). Copy and
// cut put the control's selection on the desktop's clipboard too. Clicks and
// selection in the widget move the control's selection (EM_SETSEL) and focus.
// Everything runs on the user-interface thread.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "platform/windows/Windows.h"

namespace platform::ui::gtk {

class NativeEdits {
 public:
  NativeEdits() = default;
  ~NativeEdits();
  NativeEdits(const NativeEdits&) = delete;
  NativeEdits& operator=(const NativeEdits&) = delete;

  // Brings the entries over `top`'s edit controls in line with them; `fixed`
  // is the container of top's client area.
  void Sync(HWND top, GtkWidget* fixed);
  // Forgets the entries of a window whose GtkWindow goes.
  void Forget(HWND top);
  // The client rectangles of top covered by native entries (top's client
  // coordinates).
  std::vector<RECT> Covered(HWND top) const;
  // The GtkEntry or GtkTextView shown for an edit control, null when none.
  GtkWidget* EntryOf(HWND edit) const;

  struct Entry;

 private:
  std::map<HWND, Entry*> entries_;  // by edit control
};

}  // namespace platform::ui::gtk
